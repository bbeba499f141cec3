#include "shell/helpers/DrawHelper.h"

#include "canvas/DrawingInfo.h"
#include "canvas/MutableUIImage.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "settings/AppConstants.h"
#include "settings/UserSettings.h"
#include "shell/MainViewController.h"
#include "shell/helpers/ImagePickerHelper.h"
#include "ui/DeviceHardware.h"
#include "ui/FreeFunctions.h"

#include <QFile>
#include <QEvent>
#include <QPainter>
#include <QWidget>

#include <cmath>

namespace inkora {

// Shows the document's layers, background first, scaled to fit.
class DocumentView : public QWidget {
public:
    explicit DocumentView(std::shared_ptr<DrawingInfo> info) : m_info(std::move(info))
    {
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }
    void setInfo(std::shared_ptr<DrawingInfo> info)
    {
        m_info = std::move(info);
        update();
    }
    // Fills the area it is shown in (the drawing is fitted inside).
    void follow(QWidget* area)
    {
        if (m_area)
            m_area->removeEventFilter(this);
        m_area = area;
        if (area) {
            area->installEventFilter(this);
            fitToArea();
        }
    }
    QSize sizeHint() const override { return m_area ? m_area->size() - QSize(2, 2) : QSize(1, 1); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_area && event->type() == QEvent::Resize)
            fitToArea();
        return false;
    }

    void paintEvent(QPaintEvent*) override
    {
        if (!m_info)
            return;
        QPainter painter(this);
        const QSizeF size(m_info->width(), m_info->height());
        const QRectF target = fitted(size);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const auto& bottom = m_info->backgroundOnTop() ? m_info->foreground() : m_info->background();
        const auto& top = m_info->backgroundOnTop() ? m_info->background() : m_info->foreground();
        if (bottom)
            painter.drawImage(target, bottom->qimage());
        if (top)
            painter.drawImage(target, top->qimage());
    }

private:
    void fitToArea() { resize(sizeHint().expandedTo(QSize(1, 1))); }

    QRectF fitted(const QSizeF& size) const
    {
        if (size.isEmpty())
            return {};
        const double scale = std::min(width() / size.width(), height() / size.height());
        const QSizeF shown = size * scale;
        return QRectF(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
    }

    std::shared_ptr<DrawingInfo> m_info;
    QPointer<QWidget> m_area;
};

DrawHelper::DrawHelper(MainViewController* vc) : BaseHelper(vc)
{
    warn = [](const QString& title, const QString& message) {
        INKORA_LOG(title + QStringLiteral(": ") + message);
    };
    freeDiskSpaceMB = [] { return DeviceHardware::freeDiskSpaceMB(); };
}

DrawHelper::~DrawHelper()
{
    delete m_view;
}

QVariantMap DrawHelper::getUndoState() const
{
    // No undo history is kept until the drawing canvas keeps one: answer the
    // one the document came with.
    if (m_info)
        return m_info->props().value(QStringLiteral("undoState")).toMap();
    return {};
}

QWidget* DrawHelper::drawableImage() const
{
    return m_view;
}

void DrawHelper::start()
{
    if (m_started)
        return;
    m_started = true;
    openOrCreateDocument();
    showDocument();
    if (vc()->launchImageUrl().isValid()) {
        const QUrl url = vc()->launchImageUrl();
        vc()->setLaunchImageUrl({});
        QFile file(url.toLocalFile());
        if (file.open(QIODevice::ReadOnly)) {
            if (auto image = ImagePickerHelper::decodeImage(file.readAll())) {
                vc()->imageHelper()->setImagePickerMode(1);
                vc()->imageHelper()->showImageEditorForImage(image);
            }
        }
    }
    checkDiskSpace();
}

bool DrawHelper::openOrCreateDocument()
{
    const QString path = settings().autosaveFile();
    if (QFile::exists(path)) {
        platform::OptionalError error;
        m_info = DrawingInfo::createWithBackingFile(path, false, true, &error);
        if (m_info)
            return true;
        INKORA_LOG(QStringLiteral("autosave file unreadable: ") + (error ? error->description : QString()));
    }
    // A blank white page of the largest suggested size, shaped like the screen.
    const QSizeF screen = platform::DeviceProfile::current().screenBounds;
    const double maxSide = DeviceHardware::maxSuggestedImageSize();
    const double scale = maxSide / std::max(screen.width(), screen.height());
    const QSizeF size(std::floor(screen.width() * scale), std::floor(screen.height() * scale));
    return resetDocument(ImageFromColorAndSize(platform::Color::whiteColor(), size), nullptr);
}

bool DrawHelper::resetDocument(const platform::ImagePtr& background, const platform::ImagePtr& foreground)
{
    const QString path = settings().autosaveFile();
    if (m_info && m_info->isMapped() && m_info->resetWithForeground(foreground, background)) {
        m_info->props().remove(QStringLiteral("undoState"));
        m_info->flush();
        if (m_view)
            m_view->setInfo(m_info);
        return true;
    }
    m_info.reset();
    auto info = DrawingInfo::create(background, foreground, QString(), path);
    if (!info)
        return false;
    m_info = info;
    if (m_view)
        m_view->setInfo(m_info);
    return true;
}

bool DrawHelper::newDrawingWithForeground(const platform::ImagePtr& image)
{
    if (!image)
        return false;
    auto white = ImageFromColorAndSize(platform::Color::whiteColor(), QSizeF(image->pixelWidth(), image->pixelHeight()));
    return resetDocument(white, image);
}

bool DrawHelper::newDrawingWithBackground(const platform::ImagePtr& image)
{
    return image && resetDocument(image, nullptr);
}

void DrawHelper::showDocument()
{
    if (!m_view)
        m_view = new DocumentView(m_info);
    else
        m_view->setInfo(m_info);
    vc()->displayView(m_view);
    m_view->follow(vc()->scrollView() ? vc()->scrollView()->widget() : nullptr);
}

void DrawHelper::pause()
{
    if (m_paused)
        return;
    m_paused = true;
    if (m_info)
        m_info->flush();
}

void DrawHelper::resume()
{
    if (!m_paused)
        return;
    m_paused = false;
    checkDiskSpace();
}

void DrawHelper::stop()
{
    if (m_info)
        m_info->flush();
}

void DrawHelper::checkDiskSpace()
{
    const quint64 freeMB = freeDiskSpaceMB ? freeDiskSpaceMB() : 0;
    if (freeMB == 0 || freeMB >= kLowDiskSpaceMB || !warn)
        return;
    QString text = platform::localized(QStringLiteral("Text_DiskSpaceLow"));
    if (const auto at = text.indexOf(QStringLiteral("%@")); at >= 0)
        text.replace(at, 2, AppConstants::appName());
    text.replace(QStringLiteral("%@"), QString::number(freeMB));
    warn(platform::localized(QStringLiteral("Warning")), text);
}

void DrawHelper::tapped(const TapInfo&) {}

void DrawHelper::longTap(const TapInfo&, GestureState) {}

} // namespace inkora
