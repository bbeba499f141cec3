#include "tools/FillDrawTool.h"

#include "base/MutableUIImage.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Geometry.h"
#include "tools/DrawToolDelegate.h"

#include <QLocale>

#include <mutex>
#include <vector>

namespace inkora {

using platform::Color;

const QString FillDrawTool::kEmptyForegroundTitle = QStringLiteral("*** Important ***");
const QString FillDrawTool::kEmptyForegroundMessage = QStringLiteral(
    "The paint bucket only works on the foreground. Your image is on the background. If you meant to fill in part of "
    "your image, tap the undo button, then tap the layers button, then tap 'merge to foreground', then try and fill "
    "again.\n\nYou can ignore this message if you know what you are doing.");

namespace {

std::mutex& alertMutex()
{
    static std::mutex m;
    return m;
}

std::function<void(const QString&, const QString&)>& alertSlot()
{
    static std::function<void(const QString&, const QString&)> alert;
    return alert;
}

const QString kThemeChanged = QStringLiteral("kNotificationAppThemeChanged");

} // namespace

void FillDrawTool::setEmptyForegroundAlert(std::function<void(const QString&, const QString&)> alert)
{
    std::lock_guard<std::mutex> lock(alertMutex());
    alertSlot() = std::move(alert);
}

bool FillDrawTool::warnsForLanguage(const QString& firstPreferredLanguage)
{
    return firstPreferredLanguage.toUpper() == QLatin1String("EN");
}

FillDrawTool::~FillDrawTool()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void FillDrawTool::setupDefaults()
{
    BaseDrawTool::setupDefaults();
    auto& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(this, kThemeChanged);
    center.addObserver(kThemeChanged, this, [this](const platform::Notification&) { themeChanged(); });
    m_fillTolerance = 0.2f;
    m_colorReplace = false;
    m_preview.reset();
}

void FillDrawTool::themeChanged()
{
    // The panel leaves the screen and is built again; a preview stays.
    m_toleranceViewShowing = false;
    if (m_host.rebuildToleranceView)
        m_host.rebuildToleranceView();
}

void FillDrawTool::beginAtPoint(QPointF point, bool isTap)
{
    BaseDrawTool::beginAtPoint(point, isTap);
    if (!isTap) {
        handleMove(point);
        showToleranceView();
    }
}

void FillDrawTool::moved(QPointF point)
{
    if (isAutomated())
        return;
    BaseDrawTool::moved(point);
    handleMove(point);
}

void FillDrawTool::tapped(QPointF point)
{
    handleTap(point, false);
}

void FillDrawTool::handleTap(QPointF point, bool forceFill)
{
    // A replayed tap always fills: the local panel has nothing to do with a peer's fill.
    if (!m_toleranceViewShowing || forceFill || isAutomated()) {
        BaseDrawTool::tapped(point);
        floodFillAtPoint(point, true);
    } else {
        moved(point);
    }
}

void FillDrawTool::freeMask()
{
    m_mask = platform::ImageMask();
}

void FillDrawTool::checkEmptyForeground()
{
#if !defined(INKORA_EXTENSION)
    const QStringList languages = QLocale().uiLanguages();
    if (languages.isEmpty() || !warnsForLanguage(languages.first()))
        return;
    std::shared_ptr<MutableUIImage> foreground = delegate() ? delegate()->getContextImage() : nullptr;
    if (!foreground)
        return;
    if (QSizeF(foreground->width(), foreground->height()) != m_maskRect.size())
        return;
    if (foreground->hasNonTransparentPixel())
        return;
    std::function<void(const QString&, const QString&)> alert;
    {
        std::lock_guard<std::mutex> lock(alertMutex());
        alert = alertSlot();
    }
    if (alert)
        alert(kEmptyForegroundTitle, kEmptyForegroundMessage);
#endif
}

void FillDrawTool::floodFillAtPoint(QPointF point, bool burn)
{
    freeMask();
    DrawToolDelegate* canvas = delegate();
    if (!canvas)
        return;
    m_maskRect = QRectF();
    const double tolerance = static_cast<float>(m_fillTolerance * 0.5f);
    m_mask = canvas->newMaskFromPoint(point, tolerance, m_colorReplace, &m_maskRect, false);
    checkEmptyForeground();
    if (burn && !m_mask.isNull() && m_maskRect.width() > 0 && m_maskRect.height() > 0)
        canvas->drawToolDidUpdateRect(*this, m_maskRect, true);
}

platform::ImageMask FillDrawTool::selectedPixelsOnly(const platform::ImageMask& mask)
{
    if (mask.isNull() || mask.kind() != platform::ImageMask::Kind::ImageMask)
        return mask;
    const std::size_t n = std::size_t(mask.width()) * std::size_t(mask.height());
    std::vector<std::uint8_t> samples(mask.samples(), mask.samples() + n);
    for (std::uint8_t& b : samples)
        b = b < 128 ? 0 : 255;
    return platform::ImageMask::adopt(mask.width(), mask.height(), std::move(samples), mask.kind());
}

void FillDrawTool::drawToContext(platform::GraphicsContext& context)
{
    DrawToolDelegate* canvas = delegate();
    if (!m_mask.isNull() && canvas && context.isValid()) {
        const QRectF whole(QPointF(0, 0), canvas->size());
        context.saveGState();
        context.setBlendMode(blendMode());
        // The mask lies pixel on pixel: an unfiltered clip of the selected pixels only.
        // The selection marks the neighbours it examined with a byte that would let
        // 1/255 of the paint through; the fill keeps off them, so that it stays inside
        // its rectangle and its undo step restores everything it touched.
        context.setInterpolationQuality(platform::InterpolationQuality::None);
        context.clipToMask(whole, selectedPixelsOnly(m_mask));
        if (color().alpha() <= static_cast<double>(0.01f)) {
            context.clearRect(m_maskRect);
        } else {
            context.setFillColorWithColor(color());
            context.fillRect(whole);
        }
        context.restoreGState();
    }
    freeMask();
    finish();
}

void FillDrawTool::handleMove(QPointF point)
{
    if (isAutomated() || m_disableDynamicTolerance)
        return;
    floodFillAtPoint(point, false);
    DrawToolDelegate* canvas = delegate();
    Preview p;
    p.mask = m_mask;
    p.frame = QRectF(QPointF(0, 0), canvas ? canvas->size() : QSizeF());
    p.flipped = color().isPattern();
    p.color = color();
    if (p.color.alpha() <= static_cast<double>(0.05f))
        p.color = p.color.withAlphaComponent(static_cast<double>(0.05f));
    m_preview = p;
    if (m_host.previewChanged)
        m_host.previewChanged(m_preview);
    setLastPoint(point);
}

void FillDrawTool::toleranceSliderChanged(double value)
{
    m_fillTolerance = static_cast<float>(value);
    handleMove(lastPoint());
}

void FillDrawTool::doneTapped()
{
    handleTap(lastPoint(), true);
    reset();
}

void FillDrawTool::cancelTapped()
{
    reset();
}

void FillDrawTool::showToleranceView()
{
    if (isAutomated() || m_disableDynamicTolerance)
        return;
    // Without a screen to show the panel on, none is showing: taps keep filling.
    if (m_toleranceViewShowing || !m_host.showToleranceView)
        return;
    m_toleranceViewShowing = true;
    m_host.showToleranceView(m_fillTolerance);
}

void FillDrawTool::hideToleranceView()
{
    if (!m_toleranceViewShowing)
        return;
    m_toleranceViewShowing = false;
    if (m_host.hideToleranceView)
        m_host.hideToleranceView();
}

void FillDrawTool::reset()
{
    BaseDrawTool::reset();
    if (m_preview) {
        m_preview.reset();
        if (m_host.previewChanged)
            m_host.previewChanged(m_preview);
    }
    hideToleranceView();
    freeMask();
}

} // namespace inkora
