/*
 * Shows a category's thumbnails in a grid and, once a tintable image is selected, a header with a
 * tinted preview and a colour strip. firstWillAppear builds the grid, then a task on the main
 * queue highlights startIndex and connects the grid's callback. From then on a moved highlight
 * goes through manuallySetCurrentView, updatePreview and imageChangedBlock, while a double tap or
 * the Choose button ends in imagePickedBlock. updatePreview builds the header on demand through
 * createFillPicker, and a chosen swatch comes back to it through fillChanged. These steps read
 * m_image and m_currentView, so the selection must be stored before they run.
 */
#include "sources/PackageImagePickerViewController.h"

#include "color/ColorPickerScrollView.h"
#include "color/ColorView.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/NavigationController.h"
#include "base/Analytics.h"
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "base/DeviceHardware.h"
#include "ui/Helpers.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QLabel>

namespace inkora {

namespace {

// The theme's background (a plain colour or a tiled pattern).
QBrush themeBackgroundBrush()
{
    // With no theme colour, or a pattern whose image is absent or null, the brush is plain white.
    const std::optional<platform::Color> c = GetThemeBackgroundColor();
    if (!c)
        return QBrush(Qt::white);
    if (c->isPattern()) {
        if (const auto& image = c->patternImage(); image && !image->isNull()) {
            QImage tile = image->uprightQImage().copy();
            // Carries the image's scale over to the tile: 64 pixels at scale 2 count as 32 points.
            tile.setDevicePixelRatio(image->scale());
            return QBrush(tile);
        }
        return QBrush(Qt::white);
    }
    return QBrush(c->toQColor());
}

} // namespace

PackageImagePickerViewController::PackageImagePickerViewController() = default;

double PackageImagePickerViewController::headerHeight()
{
    return DeviceHardware::isIPad() ? 112 : 60;
}

void PackageImagePickerViewController::setHideHighlight(bool hide)
{
    // Kept in the member as well, because the grid does not exist before firstWillAppear, which
    // then applies the stored value.
    m_hideHighlight = hide;
    if (m_grid)
        m_grid->setHideHighlight(hide);
}

void PackageImagePickerViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    view()->installEventFilter(this);
}

bool PackageImagePickerViewController::eventFilter(QObject* watched, QEvent* e)
{
    // Only reacts to the resize; the event still goes on to the base class, whose answer is
    // returned.
    if (isViewLoaded() && watched == view() && e->type() == QEvent::Resize)
        layout();
    return BaseViewController::eventFilter(watched, e);
}

void PackageImagePickerViewController::layout()
{
    // A resize can arrive after viewDidLoad has installed the filter but before firstWillAppear
    // has created the grid.
    if (!m_grid)
        return;
    const QSizeF size = view()->size();
    if (m_header) {
        const double h = headerHeight();
        m_header->setGeometry(0, 0, int(size.width()), int(h));
        // The grid gives up the header's height at its top: a 600 by 800 view with a 112 point
        // header leaves it 600 by 688, starting at y 112.
        m_grid->setFrame(QRectF(0, h, size.width(), size.height() - h));
        if (m_headerShadow)
            setupHeaderShadow();
        if (m_fillPicker && m_preview) {
            // The strip starts right of the preview, which is 4 points narrower than the header is
            // high: 108 + 4 = 112 with the large header, 56 + 4 = 60 with the small one.
            const double x = m_preview->width() + 4;
            const double rows = PickerScrollView::heightForRows(m_fillPicker->numberOfRows(),
                                                                m_fillPicker->pageHeight(), 0);
            // A quarter of the spare height goes above the swatches: rows 80 high in a 112 point
            // header start at y 8.
            m_fillPicker->setFrame(QRectF(x, (h - rows) * 0.25, size.width() - x, h));
        }
    } else {
        m_grid->setFrame(QRectF(QPointF(0, 0), size));
    }
}

void PackageImagePickerViewController::firstWillAppear()
{
    BaseViewController::firstWillAppear();
    if (auto* nav = navigationController())
        nav->setToolbarHidden(true, false);
    const bool pad = DeviceHardware::isIPad();
    m_grid = new ImageListView(QRectF(QPointF(0, 0), view()->size()), pad ? 90 : 60, pad ? 90 : 50, pad ? 8 : 10,
                               pad ? 8 : 10, view());
    m_grid->setObjectName(QStringLiteral("PackageImageGrid"));
    m_grid->setHideHighlight(m_hideHighlight);
    m_grid->show();
    m_dataSource = std::make_shared<PackageImagesDataSource>(packageId, images);
    m_grid->setDataSource(m_dataSource);
    m_grid->loadDataWithBlock(nullptr);
    QPointer<PackageImagePickerViewController> self(this);
    // Thumbnails can arrive after their cell was highlighted, so the preview is drawn again then.
    // Only the highlighted cell matters here; the others do not appear in the header.
    m_grid->setImageDidLoadBlock([self](ImageListImageView* cell) {
        if (self && cell && self->m_grid && cell == self->m_grid->highlightedImageView())
            self->updatePreview();
    });
    layout();
    // Deferred to the main queue, so the screen may be gone by the time this runs; the QPointer
    // check covers that. An empty grid has nothing to highlight and ends here.
    platform::Dispatch::main([self] {
        if (!self || !self->m_grid || self->m_grid->allViews().isEmpty())
            return;
        self->m_grid->highlightViewAtIndex(self->startIndex, true);
        self->manuallySetCurrentView(self->m_grid->highlightedImageView());
        // Connected only after the starting highlight, whose selection was copied by hand above,
        // so that opening the screen is not reported to imageChangedBlock as a change.
        self->wireUpViewChanged();
    });
}

void PackageImagePickerViewController::manuallySetCurrentView(ImageListImageView* cell)
{
    // A null cell keeps the previous selection instead of clearing it.
    if (!cell)
        return;
    m_image = PackageImagesDataSource::entryOf(cell->file());
    // startIndex doubles as the current index after opening; picks and change reports pass it on.
    startIndex = cell->index();
    m_currentView = cell;
}

void PackageImagePickerViewController::wireUpViewChanged()
{
    QPointer<PackageImagePickerViewController> self(this);
    m_grid->setViewChanged([self](PickerScrollView&, QWidget* view, bool doubleTapped) {
        if (!self)
            return;
        self->manuallySetCurrentView(qobject_cast<ImageListImageView*>(view));
        // A double tap reports a pick alone: it returns before the preview and the change report.
        if (doubleTapped) {
            self->pickImage(self->m_image, self->startIndex, true);
            return;
        }
        self->updatePreview();
        if (self->m_image && self->imageChangedBlock)
            self->imageChangedBlock(self->m_image, self->startIndex);
        if (!self->m_image)
            Analytics::logEvent(QStringLiteral("Error"),
                                QVariantList{QStringLiteral("Type"),
                                             QStringLiteral("PackageImagePickerViewController nil image")});
    });
}

void PackageImagePickerViewController::pickImage(const PackageImagePtr& image, int index, bool doubleTap)
{
    (void)index;
    if (image && imagePickedBlock)
        imagePickedBlock(m_image, startIndex, doubleTap);
}

void PackageImagePickerViewController::addTapped()
{
    pickImage(m_image, startIndex, false);
}

void PackageImagePickerViewController::updatePreview()
{
    // The button is added at most once, either on request or at the first tintable image, since a
    // tint needs a way to confirm it. It stays when the highlight moves on to an image that cannot
    // be tinted.
    if (!m_chooseShown && (showChooseButton || (m_image && m_image->canTint))) {
        m_chooseShown = true;
        QPointer<PackageImagePickerViewController> self(this);
        navigationItem().setRightBarButtonItem(Helpers::barItemWithTitle(platform::localized(QStringLiteral("Choose")),
                                                                         [self](platform::BarButtonItem&) {
                                                                             if (self)
                                                                                 self->addTapped();
                                                                         }));
    }
    if (!createFillPicker())
        return;
    setupHeaderShadow();
    fillColor = m_fillColorSaved;
    QImage thumb = m_currentView ? m_currentView->image() : QImage();
    // Without a loaded thumbnail the label is emptied, so it does not go on showing the image
    // selected before.
    if (thumb.isNull()) {
        m_preview->clear();
        return;
    }
    platform::ImagePtr img = platform::Image::fromQImage(thumb);
    platform::ImagePtr tinted = Helpers::resizeImage(img, img->size(), 0, fillColor);
    platform::ImagePtr shadowed = tinted ? Helpers::shadowedImage(tinted.get(), 2) : nullptr;
    // Each step that yields nothing falls back to the one before it: shadowed, then tinted, then
    // the bare thumbnail.
    const QImage shown = (shadowed ? shadowed : (tinted ? tinted : img))->uprightQImage();
    // Fits the picture into the square label with its proportions kept: 90 by 60 pixels become 108
    // by 72 in a label of side 108.
    m_preview->setPixmap(QPixmap::fromImage(shown).scaled(m_preview->size(), Qt::KeepAspectRatio,
                                                          Qt::SmoothTransformation));
}

namespace {

// A grey shadow of radius 1 at opacity 0.8, one point below the header's lower
// edge, falling on the grid.
class HeaderShadow : public QWidget {
public:
    explicit HeaderShadow(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("PackageImageHeaderShadow"));
        // The strip lies over the top of the grid, so clicks on it must pass through to the cells
        // below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    static constexpr int kDepth = 3; // offset 1 plus the blur of radius 1 on both sides

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(128, 128, 128, int(0.8 * 255)));
        g.setColorAt(1, QColor(128, 128, 128, 0));
        p.fillRect(rect(), g);
    }
};

} // namespace

void PackageImagePickerViewController::setupHeaderShadow()
{
    if (!m_header)
        return;
    if (!m_headerShadow)
        m_headerShadow = new HeaderShadow(view());
    // QRect::bottom() is the last row inside the rectangle, hence the 1: a header 112 high has
    // bottom 111, and the shadow starts at 112.
    m_headerShadow->setGeometry(0, m_header->geometry().bottom() + 1, m_header->width(), HeaderShadow::kDepth);
    m_headerShadow->show();
    // The grid is a sibling in the same view and would cover the shadow if it were stacked higher.
    m_headerShadow->raise();
}

bool PackageImagePickerViewController::createFillPicker()
{
    // The result tells updatePreview whether there is a preview to draw: false for no image or one
    // that cannot be tinted, true when the header exists or has just been built.
    if (!m_image || !m_image->canTint)
        return false;
    // m_fillPicker is assigned before its first highlight below, so an updatePreview set off by
    // that highlight returns here instead of building a second header.
    if (m_fillPicker)
        return true;
    const double h = headerHeight();
    m_header = new QWidget(view());
    m_header->setObjectName(QStringLiteral("PackageImageTintHeader"));
    m_header->setAutoFillBackground(true);
    {
        QPalette pal = m_header->palette();
        pal.setBrush(QPalette::Window, themeBackgroundBrush());
        m_header->setPalette(pal);
    }
    m_previewContainer = new QWidget(m_header);
    m_previewContainer->setGeometry(2, 2, int(h - 4), int(h - 4));
    m_preview = new QLabel(m_previewContainer);
    m_preview->setGeometry(0, 0, int(h - 4), int(h - 4));
    m_preview->setAlignment(Qt::AlignCenter);
    auto* shadow = new QGraphicsDropShadowEffect(m_preview);
    // Grey at opacity 0.8, radius 1, one point to the right.
    shadow->setColor(QColor(128, 128, 128, int(0.8 * 255)));
    shadow->setBlurRadius(1);
    shadow->setOffset(1, 0);
    m_previewContainer->setGraphicsEffect(shadow);

    m_fillPicker = new ColorPickerScrollView(false, true, true, m_header);
    m_fillPicker->setObjectName(QStringLiteral("PackageImageFillStrip"));
    m_fillPicker->setCustomColorFileName(QStringLiteral("CollageCustomImage.png"));
    QPointer<PackageImagePickerViewController> self(this);
    m_fillPicker->setViewChanged([self](PickerScrollView&, QWidget* v, bool doubleTapped) {
        if (self)
            self->fillChanged(qobject_cast<ColorView*>(v), doubleTapped);
    });
    // Set before layout(), which works out the strip's position from the number of rows.
    m_fillPicker->setNumberOfRows(DeviceHardware::isIPad() ? 2 : 1);
    const SelectedColor stored = UserSettings::sharedInstance().collageColor();
    m_fillPicker->setColorWheelColor(stored);
    m_header->show();
    m_fillPicker->show();
    layout();
    // The first highlight fills the saved colour; only then may the wheel swatch
    // open the full picker.
    m_fillPicker->highlightViewAtIndex(int(stored.selectedIndex()), true);
    m_fillPicker->setVc(this);
    // The header has just taken height from the grid, so the current cell is highlighted again
    // within the smaller frame.
    m_grid->highlightViewAtIndex(m_grid->highlightedViewIndex(), true);
    return true;
}

void PackageImagePickerViewController::fillChanged(ColorView* swatch, bool doubleTapped)
{
    // A swatch without a colour leaves the saved fill untouched, though a double tap on it still
    // finishes the screen.
    if (swatch && swatch->color()) {
        CustomColor& c = *swatch->color();
        // Stored before updatePreview, which copies it to fillColor and tints with it.
        m_fillColorSaved = c.color();
        UserSettings::sharedInstance().setCollageColor(swatch->selectedColor());
        updatePreview();
    }
    if (doubleTapped)
        doneTapped();
}

} // namespace inkora
