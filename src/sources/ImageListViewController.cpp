/*
 * Takes one picture from a remote folder. The grid lists the files, a change of its view after the
 * listing starts a download, and the downloaded file becomes the picture with which the screen
 * ends. Listing and download answer later, so their callbacks hold guarded pointers and test
 * m_closed or m_downloadGeneration before they act on the screen. m_request also serves as the
 * busy flag from the start of a download to its completion. Files that do not decode as images go
 * to two static renderers, which use no state of the screen.
 */
#include "sources/ImageListViewController.h"

#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/ImageIO.h"
#include "services/ServiceRequest.h"
#include "settings/Theme.h"
#include "ui/Helpers.h"
#include "ui/PopupManager.h"
#include "ui/ProgressHudExtension.h"
#include "ui/ViewControllerExtensions.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QMimeDatabase>
#include <QPainter>
#include <QStringDecoder>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <optional>

#ifdef INKORA_HAVE_POPPLER
#include <poppler-qt6.h>
#endif

namespace inkora {

ImageListViewController::ImageListViewController() = default;

// A download still running has no taker any more. A completion that arrives after destruction
// finds its QPointer to the screen null and at most hides its HUD.
ImageListViewController::~ImageListViewController()
{
    if (m_request)
        m_request->cancel();
    hideHuds();
}

void ImageListViewController::hideHuds()
{
    // The HUDs cover the window, not this screen: closing the screen while the
    // listing or a download runs must take them along.
    for (QPointer<ProgressHud>* hud : {&m_listHud, &m_hud}) {
        // A HUD that is already deleted reads as null here, so a second call, as when the screen
        // closes and is then destroyed, does nothing.
        if (*hud)
            (*hud)->hide(false);
        *hud = nullptr;
    }
}

void ImageListViewController::viewWillDisappear(bool animated)
{
    BaseViewController::viewWillDisappear(animated);
    // The object can outlive its time on screen, so the listing callback needs this flag as well
    // as its null check.
    m_closed = true;
    hideHuds();
}

ImageListView* ImageListViewController::imageListView()
{
    if (!m_grid) {
        m_grid = new ImageListView(view());
        m_grid->setObjectName(QStringLiteral("ImageListView"));
        m_grid->setImageContentMode(ImageListView::AspectFill);
        // The source may arrive before the grid exists, as in showFolder, or after it;
        // setDataSource covers the second order.
        if (m_source)
            m_grid->setDataSource(m_source);
    }
    return m_grid;
}

void ImageListViewController::setDataSource(std::shared_ptr<RemoteFilesDataSource> source)
{
    m_source = std::move(source);
    if (m_grid)
        m_grid->setDataSource(m_source);
}

void ImageListViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    // Resizes of the view reach eventFilter this way and keep the grid as large as the view.
    view()->installEventFilter(this);
}

bool ImageListViewController::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_grid || (isViewLoaded() && watched == view() && e->type() == QEvent::Resize))
        layoutGrid();
    // The event goes on to the base class, so watching the view does not swallow its resize.
    return BaseViewController::eventFilter(watched, e);
}

void ImageListViewController::layoutGrid()
{
    if (m_grid && isViewLoaded())
        m_grid->setFrame(QRectF(QPointF(0, 0), view()->size()));
}

void ImageListViewController::firstWillAppear()
{
    BaseViewController::firstWillAppear();
    ViewControllerExtensions::addCancelButton(*this);
    ImageListView* grid = imageListView();
    // The grid may have been created just now, after the view's last resize, so it gets its frame
    // here before it is shown.
    layoutGrid();
    grid->show();
    ProgressHud* hud = ProgressHudExtension::showHUDAnimated(true);
    m_listHud = hud;
    // HUD and screen are guarded separately: either can go first, and the HUD has to be hidden
    // even when the screen is gone.
    QPointer<ProgressHud> hudGuard(hud);
    QPointer<ImageListViewController> self(this);
    grid->loadDataWithBlock([self, hudGuard](const platform::OptionalError& error, const QList<UserFile>&) {
        if (hudGuard)
            hudGuard->hide(true);
        // A listing that answers after the screen closed shows nothing.
        if (!self || self->m_closed)
            return;
        if (error)
            PopupManager::sharedInstance().showError(error);
        // Set only once the listing has answered, so view changes during loading start no
        // download. A failed listing gets the handler too, after its error is shown.
        self->m_grid->setViewChanged([self](PickerScrollView&, QWidget*, bool) {
            if (self)
                self->selectCurrentImage();
        });
    });
}

void ImageListViewController::selectCurrentImage()
{
    // One download at a time: a pick while one runs is refused.
    if (m_request || !m_grid)
        return;
    ImageListImageView* cell = m_grid->highlightedImageView();
    std::shared_ptr<RemoteFilesDataSource> source = m_grid->dataSource();
    if (!cell || !source)
        return;
    ProgressHud* hud = ProgressHudExtension::showHUDAnimated(true);
    m_hud = hud;
    QPointer<ImageListViewController> self(this);
    ProgressHudExtension::makeHUDProgress(
        hud, this, [self] { if (self) self->cancelHudTapped(); }, platform::localized(QStringLiteral("Downloading")),
        m_cancelHudImage);
    // The completion keeps this number. If download 1 answered once more while download 2 runs, it
    // would compare 1 with 2 and be dropped, leaving the newer m_request alone.
    const quint64 generation = ++m_downloadGeneration;
    // A copy, so the completion reports the file that was picked, whatever the grid highlights by
    // then.
    const UserFile file = cell->file();
    QPointer<ProgressHud> hudGuard(hud);
    m_request = source->downloadUserFile(
        file,
        [self, generation, file, hudGuard](const platform::OptionalError& error, const QString& path) {
            if (hudGuard)
                hudGuard->hide(true);
            // Each completion answers the download it started.
            if (!self || generation != self->m_downloadGeneration)
                return;
            // An empty m_request lets selectCurrentImage accept another pick, which matters when
            // downloadFinished shows an error and leaves the grid open.
            self->m_request.reset();
            self->downloadFinished(error, path, file);
        },
        [hudGuard](const std::shared_ptr<ServiceRequest>&, double fraction) {
            if (hudGuard)
                hudGuard->setProgress(fraction);
        });
}

void ImageListViewController::downloadFinished(const platform::OptionalError& error, const QString& path,
                                               const UserFile& file)
{
    if (error) {
        PopupManager::sharedInstance().showError(error);
        return;
    }
    // Decoding is tried first whatever the suffix. Only a file that fails and has no image suffix
    // is treated as a document, so a damaged picture goes straight to the error message. The
    // rectangle must be usable for a PDF too, although only the text branch takes its size from
    // it.
    platform::ImagePtr picture = platform::ImageIO::readFile(path);
    const QString suffix = QFileInfo(path).suffix();
    if ((!picture || picture->isNull()) && isUsableRect(m_rect) && !Helpers::isImageExtension(suffix)) {
        const QImage page = suffix.toUpper() == QLatin1String("PDF") ? imageFromPdfDocument(path)
                                                                      : imageFromWebViewDocument(path, m_rect.size());
        if (!page.isNull())
            picture = platform::Image::fromQImage(page);
    }
    // Only pictures and PDF, text and HTML pages are taken; anything else leaves
    // the grid open.
    if (!picture || picture->isNull()) {
        PopupManager::sharedInstance().showErrorMessage(platform::localized(QStringLiteral("Error_ImageLoadFailed")));
        return;
    }
    // Picture and name must be in place before doneTapped, because the handler set in showFolder
    // reads both. The name is the remote path, not that of the downloaded copy.
    m_image = picture;
    m_fileName = file.remotePath;
    doneTapped();
}

void ImageListViewController::cancelHudTapped()
{
    // This only asks the request to stop. m_request stays set, and new picks stay refused, until
    // the completion clears it.
    if (m_request)
        m_request->cancel();
}

bool ImageListViewController::isUsableRect(const QRectF& r)
{
    constexpr double kMax = 2147483646;
    // The origin may be zero or negative: (-10, 0, 2048, 2048) passes, while (0, 0, 0, 2048) fails
    // at the last test. NaN and infinity fail in the loop.
    for (double v : {r.x(), r.y(), r.width(), r.height()})
        if (!std::isfinite(v) || v > kMax)
            return false;
    return r.width() > 0 && r.height() > 0;
}

namespace {

// A page's own resources only: nothing outside the document is read.
class SelfContainedDocument : public QTextDocument {
protected:
    // QTextDocument asks here for the images and style sheets a page names, and its own version
    // can read local files. The invalid answer leaves them out.
    QVariant loadResource(int, const QUrl&) override { return QVariant(); }
};

} // namespace

QImage ImageListViewController::imageFromWebViewDocument(const QString& path, const QSizeF& size)
{
    // The cap applies before the conversion, so the widest rectangle isUsableRect accepts becomes
    // 8192 instead of a huge image. The height of size is not used.
    const int width = int(std::min(size.width(), 8192.0));
    if (width < 1 || !platform::Paths::isRegularFile(path))
        return {};
    QFile file(path);
    // The size is tested before reading, so a larger file never fills memory; one of exactly
    // 4194304 bytes still passes.
    if (file.size() > kMaxDocumentBytes || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const QMimeDatabase mimes;
    const QMimeType type = mimes.mimeTypeForFileNameAndData(path, bytes);
    // inherits also accepts subtypes, so formats derived from plain text, such as source code, are
    // laid out as text.
    const bool html = type.inherits(QStringLiteral("text/html")) || type.inherits(QStringLiteral("application/xhtml+xml"));
    if (!html && !type.inherits(QStringLiteral("text/plain")))
        return {};
    SelfContainedDocument doc;
    doc.setDocumentMargin(24);
    QFont font(QStringLiteral("DejaVu Sans"));
    // The text grows with the page: a width of 2048 gives 2048 / 48 = 42 pixels, while 480 would
    // give 10 and is raised to 12.
    font.setPixelSize(std::max(12, width / 48));
    doc.setDefaultFont(font);
    if (html) {
        doc.setHtml(QString::fromUtf8(bytes));
    } else {
        // A byte order mark chooses the encoding; without one the text is read as UTF-8.
        const std::optional<QStringConverter::Encoding> bom = QStringConverter::encodingForData(bytes);
        QStringDecoder decode(bom.value_or(QStringConverter::Utf8));
        doc.setPlainText(decode(bytes));
    }
    // Setting the width wraps the text, so it has to come before the height is read. At a width of
    // 2048 the picture ends at 2048 * 8 = 16384 pixels and longer text is cut off there.
    doc.setTextWidth(width);
    const int height = int(std::clamp(std::ceil(doc.size().height()), 1.0, double(width) * kMaxDocumentHeightFactor));
    QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return {};
    out.fill(Qt::white);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    doc.drawContents(&p, QRectF(0, 0, width, height));
    p.end();
    return out;
}

QImage ImageListViewController::imageFromPdfDocument(const QString& path)
{
#ifdef INKORA_HAVE_POPPLER
    // Damaged files are expected here; their parser messages are not.
    static const bool quiet = [] {
        // Poppler keeps one handler for the whole process, so the static initialiser installs it
        // on the first call only.
        Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant());
        return true;
    }();
    (void)quiet;
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
    if (!doc || doc->isLocked() || doc->numPages() < 1)
        return {};
    std::unique_ptr<Poppler::Page> page = doc->page(0);
    if (!page)
        return {};
    const QSizeF box = page->pageSizeF(); // points
    const double longer = std::max(box.width(), box.height());
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
    if (!(longer > 0) || !std::isfinite(longer))
        return {};
    // At 72 dpi one point is one pixel, so s scales the resolution. A page of 595 by 842 points
    // gives s = 2048 / 842, about 2.43, hence about 175 dpi and a picture of roughly 1447 by 2048.
    const double s = kPdfLongerSide / longer;
    doc->setRenderHint(Poppler::Document::Antialiasing);
    doc->setRenderHint(Poppler::Document::TextAntialiasing);
    doc->setPaperColor(Qt::white);
    QImage img = page->renderToImage(72.0 * s, 72.0 * s);
    if (img.isNull())
        return {};
    // On white, whatever the page leaves transparent.
    QImage out(img.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(0, 0, img);
    p.end();
    return out;
#else
    (void)path;
    // Built without Poppler, a PDF yields no picture and downloadFinished shows its load error.
    return {};
#endif
}

std::shared_ptr<ImageListViewController>
ImageListViewController::showFolder(const std::shared_ptr<RemoteFilesDataSource>& source, const QString& title,
                                    const QRectF& rect, PickedBlock picked)
{
    auto vc = platform::ViewController::create<ImageListViewController>();
    vc->setRect(rect);
    if (platform::ImagePtr cancel = GetThemeImage(48))
        vc->setCancelHudImage(cancel->uprightQImage());
    // Must precede the presentation, since firstWillAppear starts the listing from this source.
    vc->setDataSource(source);
    // The screen stores this handler, so a shared pointer in it would keep the screen alive for
    // good.
    std::weak_ptr<ImageListViewController> weak = vc;
    vc->setDismissed([weak, picked](BaseViewController&, bool cancelled) {
        // The locked pointer holds the screen through its dismissal, so the picture and name can
        // still be read for the caller afterwards.
        auto self = weak.lock();
        if (self)
            PopupManager::sharedInstance().dismissViewController(self.get(), true);
        if (!cancelled && self && self->image() && picked)
            picked(self->image(), self->fileName());
    });
    PopupManager::sharedInstance().presentViewController(vc, title, true);
    return vc;
}

} // namespace inkora
