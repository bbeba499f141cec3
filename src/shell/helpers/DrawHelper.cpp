#include "shell/helpers/DrawHelper.h"

#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "canvas/MutableUIImage.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "settings/AppConstants.h"
#include "settings/UserSettings.h"
#include "shell/MainViewController.h"
#include "color/SelectedColor.h"
#include "shell/helpers/ImagePickerHelper.h"
#include "tools/BaseDrawTool.h"
#include "tools/ToolNumbering.h"
#include "ui/DeviceHardware.h"
#include "ui/FreeFunctions.h"
#include "ui/PopupManager.h"

#include <QFile>
#include <QWidget>

#include <cmath>

namespace inkora {

DrawHelper::DrawHelper(MainViewController* vc) : BaseHelper(vc)
{
    warn = [](const QString& title, const QString& message) { PopupManager::sharedInstance().showAlert(title, message); };
    freeDiskSpaceMB = [] { return DeviceHardware::freeDiskSpaceMB(); };
}

DrawHelper::~DrawHelper()
{
    delete m_view;
}

QVariantMap DrawHelper::getUndoState() const
{
    return m_view ? m_view->getUndoState() : QVariantMap();
}

DrawableImageView* DrawHelper::drawableImage() const
{
    return m_view;
}

void DrawHelper::start()
{
    if (m_started)
        return;
    m_started = true;
    openOrCreateDocument();
    setupDrawableImage();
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
    // A new document is written beside the open one and moved over it; the
    // open mapping stays valid until the old canvas lets go of it.
    auto info = DrawingInfo::create(background, foreground, QString(), settings().autosaveFile());
    if (!info)
        return false;
    if (m_view)
        m_view->resetUndoState();
    m_info = info;
    if (m_started)
        setupDrawableImage();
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

void DrawHelper::setupDrawableImage()
{
    if (!m_info)
        return;
    auto* canvas = new DrawableImageView(m_info);
    canvas->setViewController(vc());
    // Keeping the replaced drawing as the previous one comes with the
    // new-drawing commands; until then a received drawing simply replaces it.
    canvas->setKeepPreviousDrawingHook([](DrawableImageView&) { return true; });
    DrawableImageView* old = m_view;
    m_view = canvas;
    vc()->displayView(canvas);
    delete old;
    updateDrawToolsFromSettings();
}

void DrawHelper::updateCurrentDrawToolAndRefresh(bool refresh)
{
    if (!m_view)
        return;
    if (const auto index = canvasIndexForToolNumber(int(settings().currentTool())))
        if (auto tool = m_view->toolAtIndex(*index))
            m_view->setCurrentDrawTool(tool);
    BaseDrawTool* current = m_view->currentDrawTool();
    vc()->setLongTapEnabled(current && current->usesLongTap());
    if (refresh && current)
        current->refresh();
}

void DrawHelper::updateDrawToolsFromSettings()
{
    if (!m_view)
        return;
    const UserSettings& s = settings();
    auto stroke = [](BaseDrawTool* tool, const SelectedColor& color, double width, double opacity, int blend) {
        if (!tool)
            return;
        if (color.rgbColor())
            tool->setColor(*color.rgbColor());
        tool->setWidth(width);
        tool->setOpacity(opacity);
        tool->setBlendMode(blend);
    };
    stroke(m_view->toolAtIndex(0).get(), s.brushColor(), s.brushWidth(), s.brushOpacity(), int(s.brushBlendMode()));
    stroke(m_view->toolAtIndex(12).get(), s.calligraphyColor(), s.calligraphyWidth(), s.calligraphyOpacity(),
           int(s.calligraphyBlendMode()));
    if (auto eraser = m_view->toolAtIndex(1))
        eraser->setWidth(s.eraserWidth());
    updateCurrentDrawToolAndRefresh(true);
}

void DrawHelper::pause()
{
    if (m_paused)
        return;
    m_paused = true;
    if (m_view)
        m_view->pause();
    else if (m_info)
        m_info->flush();
}

void DrawHelper::resume()
{
    if (!m_paused)
        return;
    m_paused = false;
    if (m_view)
        m_view->resume();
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

namespace {
// A point of the screen's view in drawing pixels.
QPointF canvasPoint(DrawableImageView* canvas, QWidget* screen, const QPointF& location)
{
    const QPointF inCanvas = canvas->mapFrom(screen, location.toPoint());
    const double scale = canvas->contentScale() > 0 ? canvas->contentScale() : 1.0;
    return inCanvas / scale;
}
} // namespace

void DrawHelper::tapped(const TapInfo& tap)
{
    // Collage holes take the taps once collages are installed here.
    if (!m_view || vc()->imageHelper()->imagePickerMode() == 3)
        return;
    m_view->tapped(canvasPoint(m_view, vc()->view(), tap.location), tap.stylus, tap.pressure);
}

void DrawHelper::longTap(const TapInfo& where, GestureState state)
{
    if (!m_view || vc()->imageHelper()->imagePickerMode() == 3)
        return;
    m_view->longTap(canvasPoint(m_view, vc()->view(), where.location), int(state));
}

} // namespace inkora
