/*
 * Fills a scrolling grid with a cell per remote file and keeps thumbnails in memory for the rows
 * near the viewport. A listing from the data source, whole or page by page, becomes cells through
 * addFiles; updateVisibleViews then compares the index range on screen with the previous one,
 * starting loads for cells that enter and dropping pictures of cells that leave. A cell asks the
 * list's shared byte-bounded cache first and the data source second, and stores what it decodes
 * for its next appearance. When scrolling settles at the bottom, a paging source is asked for its
 * next page.
 */
#include "sources/ImageListView.h"

#include "platform/foundation/Dispatch.h"
#include "platform/graphics/ImageIO.h"
#include "platform/uikit/Animation.h"
#include "settings/Theme.h"
#include "sources/RemoteImageSources.h"
#include "ui/OutlineLabel.h"
#include "ui/WebViewViewController.h"

#include <QFileInfo>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

namespace inkora {

// --- one cell ---

QString ImageListImageView::captionForFile(const UserFile& file)
{
    if (file.remotePath.isEmpty())
        return {};
    if (!file.title.isEmpty())
        return file.title;
    // Empty sections are skipped, so a trailing slash does no harm: "/a/b/" gives "b".
    return file.remotePath.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
}

ImageListImageView::ImageListImageView(UserFile file, ImageListView* parent)
    : m_file(std::move(file))
    , m_parent(parent)
{
    const double w = parent ? parent->pageWidth() : 90;
    const double h = parent ? parent->pageHeight() : 120;
    resize(int(w), int(h));
    if (!m_file.remotePath.isEmpty()) {
        // The picture takes a square of side w at the top and the caption the strip below it: a 90
        // by 120 cell leaves 90 by 30 starting at y = 90.
        m_caption = new OutlineLabel(QRectF(0, w, w, h - w), this);
        m_caption->setText(captionForFile(m_file));
        m_caption->setTextAlignment(1);
        m_caption->setNumberOfLines(2);
        m_caption->setShadowOffset(QSizeF(0, 1));
        m_caption->setFont(GetThemeFontOfSize(12));
        if (auto c = GetThemeLabelColor())
            m_caption->setTextColor(c);
        if (auto c = GetThemeLabelShadowColor())
            m_caption->setShadowColor(c);
    }
    m_activity = new ActivityIndicatorView(this);
    m_activity->setGeometry(rect());
    m_activity->hide();
}

void ImageListImageView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void ImageListImageView::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(m_alpha);
    const QRectF box(0, 0, width(), width());
    const int mode = m_parent ? m_parent->imageContentMode() : ImageListView::AspectFit;
    QSizeF s = m_image.deviceIndependentSize();
    if (s.isEmpty())
        return;
    if (mode == ImageListView::ScaleToFill) {
        p.drawImage(box, m_image);
        return;
    }
    // AspectFill takes the larger ratio and AspectFit the smaller. For a 200 by 100 picture in a
    // 90 box the ratios are 0.45 and 0.9: fit draws 90 by 45, fill draws 180 by 90 centred at x =
    // -45, which is why fill needs the clip.
    const double k = mode == ImageListView::AspectFill ? std::max(box.width() / s.width(), box.height() / s.height())
                                                       : std::min(box.width() / s.width(), box.height() / s.height());
    s *= k;
    const QRectF target(box.center().x() - s.width() / 2, box.center().y() - s.height() / 2, s.width(), s.height());
    if (mode == ImageListView::AspectFill)
        p.setClipRect(box);
    p.drawImage(target, m_image);
}

// Does nothing while the cell still holds a picture. A cache hit is shown at once without a fade,
// and the load block then runs inside this call; otherwise the block runs later on the main queue.
void ImageListImageView::beginLoading()
{
    if (!m_image.isNull())
        return;
    ImageListView* list = m_parent;
    if (!list)
        return;
    if (!m_file.localThumbnailPath.isEmpty()) {
        if (std::optional<QImage> hit = list->cachedImage(m_file.localThumbnailPath)) {
            setImage(*hit);
            if (auto b = list->imageDidLoadBlock())
                b(this);
            return;
        }
    }
    auto source = list->dataSource();
    if (!source)
        return;
    m_activity->show();
    m_activity->raise();
    m_activity->startAnimating();
    QPointer<ImageListImageView> self(this);
    source->downloadThumbnailForUserFile(m_file, [self](const platform::OptionalError&, const QString& path) {
        // Any thread: decode here, touch views on the main queue.
        QImage decoded;
        if (!path.isEmpty()) {
            // The deep copy gives the main queue pixels that no longer depend on the platform
            // image, which is released at the end of this scope.
            if (platform::ImagePtr img = platform::ImageIO::readFile(path); img && !img->isNull())
                decoded = img->uprightQImage().copy();
        }
        platform::Dispatch::main([self, decoded, path] {
            if (!self)
                return;
            if (!decoded.isNull()) {
                // A file without a thumbnail path adopts the delivered one, because that path is
                // the cache key beginLoading looks up when the cell comes back on screen.
                if (self->m_file.localThumbnailPath.isEmpty())
                    self->m_file.localThumbnailPath = path;
                if (self->m_parent)
                    self->m_parent->cacheImage(self->m_file.localThumbnailPath, decoded);
                // Opacity drops to zero before the picture is set, so the first repaint cannot
                // flash it at full strength ahead of the fade.
                self->m_alpha = 0;
                self->setImage(decoded);
                QPointer<ImageListImageView> cell = self;
                self->m_fade = platform::Animation::animateValue(0.33, 0, 1, [cell](double v) {
                    if (cell) {
                        cell->m_alpha = v;
                        cell->update();
                    }
                });
                if (self->m_parent)
                    if (auto b = self->m_parent->imageDidLoadBlock())
                        b(self);
            }
            // Reached after a failure too. The picture then stays null, so the download is tried
            // again the next time the cell enters the visible range.
            self->m_activity->stopAnimating();
            self->m_activity->hide();
        });
    });
}

void ImageListImageView::unload()
{
    // The highlighted cell keeps its picture even when it scrolls out of range.
    if (m_parent && m_parent->highlightedImageView() == this)
        return;
    m_image = QImage();
    update();
}

// --- the grid ---

ImageListView::ImageListView(QWidget* parent)
    : PickerScrollView(QRectF(), 90, 120, 6, 6, parent)
{
    setUpList();
}

ImageListView::ImageListView(const QRectF& frame, double pageWidth, double pageHeight, double horizontalPadding,
                             double verticalPadding, QWidget* parent)
    : PickerScrollView(frame, pageWidth, pageHeight, horizontalPadding, verticalPadding, parent)
{
    setUpList();
}

ImageListView::~ImageListView()
{
    *m_alive = false;
}

void ImageListView::setUpList()
{
    // Costs are counted in bytes; the limit is clamped because it is passed as an int.
    m_cache.setMaxCost(int(std::min<qint64>(kCacheBytes, INT_MAX)));
    setNumberOfRows(0);
}

std::optional<QImage> ImageListView::cachedImage(const QString& key) const
{
    // Lookups need the lock as well, since QCache updates its recency order on a read. The image
    // is returned by value because a later insert may delete the cached object.
    std::lock_guard lock(m_cacheMutex);
    if (const QImage* img = m_cache.object(key))
        return *img;
    return std::nullopt;
}

void ImageListView::cacheImage(const QString& key, const QImage& image)
{
    if (key.isEmpty() || image.isNull())
        return;
    std::lock_guard lock(m_cacheMutex);
    // The cache owns the new QImage and deletes it on eviction, or immediately if its cost alone
    // exceeds the limit.
    m_cache.insert(key, new QImage(image), int(std::min<qint64>(image.sizeInBytes(), INT_MAX)));
}

ImageListImageView* ImageListView::createImageViewForFile(const UserFile& file)
{
    return new ImageListImageView(file, this);
}

ImageListImageView* ImageListView::highlightedImageView() const
{
    if (highlightedViewIndex() < 0 || pickerViews().isEmpty())
        return nullptr;
    return qobject_cast<ImageListImageView*>(viewAtIndex(highlightedViewIndex()));
}

void ImageListView::addFiles(const QList<UserFile>& files)
{
    for (const UserFile& f : files) {
        ImageListImageView* cell = createImageViewForFile(f);
        // Taken before the append, so the index equals the cell's position in m_all and keeps
        // counting across pages.
        cell->setIndex(int(m_all.size()));
        addPickableView(cell);
        m_all.append(cell);
    }
}

// Appends to the cells already there, so a second call on a non-paging source adds its files
// again. Once the list is destroyed, a late answer is dropped and the block is not called.
void ImageListView::loadDataWithBlock(FilesBlock block)
{
    auto source = dataSource();
    if (!source) {
        // Nothing to list: the caller still hears an answer (its HUD goes).
        if (block)
            block(RemoteImageSources::notAvailableError(), {});
        return;
    }
    if (source->supportsPaging()) {
        loadPagedDataWithBlock(std::move(block));
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    QPointer<ImageListView> self(this);
    source->getFilesMetadata(
        [self, alive, block](const platform::OptionalError& error, const QList<UserFile>& files) {
            if (!alive.lock() || !self)
                return;
            if (!error) {
                self->addFiles(files);
                self->setNumberOfRows(0);
                if (!self->m_all.isEmpty())
                    self->highlightViewAtIndex(0);
                self->updateVisibleViews();
            }
            if (block)
                block(error, files);
        },
        m_path);
}

void ImageListView::loadPagedDataWithBlock(FilesBlock block)
{
    auto source = dataSource();
    if (!source) {
        if (block)
            block(RemoteImageSources::notAvailableError(), {});
        return;
    }
    // Set before the request, so that a source answering inside the call can clear it again.
    m_pagingInProgress = true;
    QPointer<ImageListView> self(this);
    source->getFilesMetadataPaged(
        m_nextPageId, [self, block](const platform::OptionalError& error,
                                    const std::optional<RemoteFilesDataSourcePagingResult>& page) {
            if (!self)
                return;
            const QList<UserFile> items = page ? page->items : QList<UserFile>();
            self->m_nextPageId = page ? page->pagingToken : QVariant();
            const qsizetype before = self->m_all.size();
            if (!error)
                self->addFiles(items);
            // An error or an empty page ends paging even if a token came with it; otherwise paging
            // goes on while the token is a valid, non-null value.
            if (error || items.isEmpty())
                self->m_noMorePages = true;
            else
                self->m_noMorePages = !self->m_nextPageId.isValid() || self->m_nextPageId.isNull();
            self->setNumberOfRows(0);
            // Only the first cells to arrive move the highlight; later pages leave the user's
            // choice alone.
            if (before == 0 && !self->m_all.isEmpty())
                self->highlightViewAtIndex(0);
            self->updateVisibleViews();
            self->m_pagingInProgress = false;
            if (block)
                block(std::nullopt, error ? QList<UserFile>() : items);
        });
}

// Cells of 90 by 120 with padding 6 have pitches of 102 and 132. A 320 by 480 view scrolled to 300
// then has n = 3 columns, v = 4 rows and f = 2 as first row, giving indexes 6 up to but not
// including 21.
ImageListView::Range ImageListView::visibleRange(double width, double height, double offsetY, double pageWidth,
                                                 double pageHeight, double horizontalPadding, double verticalPadding)
{
    const int rowPitch = int(pageHeight + 2 * verticalPadding);
    const int colPitch = int(pageWidth + 2 * horizontalPadding);
    if (rowPitch <= 0 || colPitch <= 0)
        return {};
    const int n = int(width / colPitch);
    const int v = int(std::ceil(float(height) / float(rowPitch)));
    const int f = std::max(0, int(offsetY / rowPitch));
    // The extra row covers the one partly showing at the bottom when the top row is partly
    // scrolled away. The end may pass the last cell, so the caller bounds it.
    return {n * f, n * (f + v + 1)};
}

void ImageListView::updateVisibleViews()
{
    const QPointF offset = contentOffset();
    const Range r = visibleRange(viewport()->width(), viewport()->height(), offset.y(), pageWidth(), pageHeight(),
                                 horizontalPadding(), verticalPadding());
    QList<ImageListImageView*> now;
    for (int i = std::max(0, r.first); i < r.end && i < m_all.size(); ++i) {
        ImageListImageView* cell = m_all[i];
        now.append(cell);
        // Cells that stay in range are not asked again, which avoids repeating a download still
        // under way on every scroll step.
        if (!m_visible.contains(cell))
            cell->beginLoading();
    }
    for (ImageListImageView* old : std::as_const(m_visible))
        if (!now.contains(old))
            old->unload();
    m_visible = now;
}

void ImageListView::resizeEvent(QResizeEvent* e)
{
    PickerScrollView::resizeEvent(e);
    updateVisibleViews();
}

void ImageListView::didScroll()
{
    updateVisibleViews();
    // Qt scrolls without a separate deceleration phase: when the scrolling
    // comes to rest (after the queued events), the end-of-scroll check runs once.
    if (m_endCheckQueued)
        return;
    m_endCheckQueued = true;
    QPointer<ImageListView> self(this);
    platform::Dispatch::mainAfter(0.15, [self] {
        if (!self)
            return;
        // Cleared before the check, so scrolling that continues can queue another one.
        self->m_endCheckQueued = false;
        self->scrollViewDidEndDecelerating();
    });
}

void ImageListView::scrollViewDidEndDecelerating()
{
    auto source = dataSource();
    // The in-progress flag keeps a second scroll end from requesting the same page token twice.
    if (!source || !source->supportsPaging() || m_noMorePages || m_pagingInProgress)
        return;
    // With 1000 of content in a 400 high view, the next page is requested from offset 600 on.
    if (contentSize().height() <= contentOffset().y() + viewport()->height())
        loadPagedDataWithBlock(nullptr);
}

} // namespace inkora
