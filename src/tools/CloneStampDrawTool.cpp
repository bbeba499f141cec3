/*
 * Paints by copying pixels of the canvas layer from a source point to the stroke. A long press
 * picks the source and drives a preview indicator; when it ends, drawing is enabled, and until
 * then moves and taps are ignored. For each stamp the pixels around the source are copied into one
 * sample image, which is then drawn through the brush shape as a mask. The clone mode decides how
 * the source follows the stroke. The host shows the indicator and the anchor line through
 * callbacks, so this code only fills in their geometry.
 */
#include "tools/CloneStampDrawTool.h"

#include "base/MutableUIImage.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "tools/DrawToolDelegate.h"
#include "base/DeviceHardware.h"

#include <algorithm>
#include <cmath>

namespace inkora {

namespace {

// Marks that no stroke has started since the source was picked.
const QPointF kNoAnchor(-1, -1);

} // namespace

void CloneStampDrawTool::setupDefaults()
{
    SoftDrawTool::setupDefaults();
    m_baseSize = DeviceHardware::isIPad() ? 128 : 64;
    m_animationDuration = 0.5;
    setStampAtEndPoint(true);
    setSpacing(2);
}

// Drops the anchor and leaves drawing mode, so a new long press is needed before moves or taps
// paint again.
void CloneStampDrawTool::reset()
{
    SoftDrawTool::reset();
    hidePreviewView();
    m_isLongTapping = false;
    m_isDrawing = false;
    m_cloneAnchorPoint = kNoAnchor;
    removeAnchorLine();
}

void CloneStampDrawTool::setAdjustedWidth(double width)
{
    const double before = adjustedWidth();
    SoftDrawTool::setAdjustedWidth(width);
    // Compares the width the base class ended up with, not the argument. The side is truncated to
    // whole pixels: a width of 64.7 gives a 64 by 64 image.
    if (adjustedWidth() != before || !m_imageRef) {
        const int side = static_cast<int>(adjustedWidth());
        m_imageRef = MutableUIImage::create(side, side);
    }
}

// A real mode change resets the tool, because the modes use the clone point and the anchor
// differently.
void CloneStampDrawTool::setCloneStampMode(int mode)
{
    if (mode == m_cloneStampMode)
        return;
    m_cloneStampMode = mode;
    reset();
}

// The scale is 1 during a long press, so callers that need the canvas zoom must ask before
// m_isLongTapping is set or after it is cleared.
double CloneStampDrawTool::zoomScale() const
{
    if (m_isLongTapping)
        return 1;
    DrawToolDelegate* canvas = delegate();
    return canvas ? canvas->zoomScaleForDrawTool(const_cast<CloneStampDrawTool&>(*this)) : 1;
}

void CloneStampDrawTool::longTapped(QPointF point, int state)
{
    SoftDrawTool::longTapped(point, state);
    m_clonePoint = point;
    if (state == 1)
        createPreviewView();
    // Must be set before the two updates: while picking, no anchor line is drawn and the clone
    // point is not clamped. It stays set until the first accepted move or tap.
    m_picking = true;
    updateImageRefAtPoint(point);
    updateClonePoint();
    if (state == 3)
        movePreviewViewToCloneStart();
}

void CloneStampDrawTool::beginAtPoint(QPointF point, bool isTap)
{
    // Only the first stroke after a pick sets the anchor, so later strokes keep the same offset to
    // the source.
    if (m_cloneAnchorPoint == kNoAnchor)
        m_cloneAnchorPoint = point;
    SoftDrawTool::beginAtPoint(point, isTap);
}

void CloneStampDrawTool::moved(QPointF point)
{
    if (!m_isDrawing)
        return;
    SoftDrawTool::moved(point);
    m_picking = false;
    updateClonePoint();
}

void CloneStampDrawTool::tapped(QPointF point)
{
    if (!m_isDrawing)
        return;
    m_picking = false;
    updateClonePoint();
    SoftDrawTool::tapped(point);
}

void CloneStampDrawTool::stampInContext(platform::GraphicsContext& context, QPointF from, QPointF to)
{
    context.setBlendMode(blendMode());
    if (opacity() != 1)
        context.setAlpha(opacity());
    doStampsFrom(from, to, [&](double x, double y, double dx, double dy) {
        QPointF source;
        switch (m_cloneStampMode) {
        case Normal:
            // The clone point itself travels with the stamps, so the next stroke continues from
            // where the source stopped.
            m_clonePoint += QPointF(dx, dy);
            source = m_clonePoint;
            break;
        case Anchor:
            // The clone point stays fixed and the offset from the anchor is added. With anchor
            // (100,100) and clone point (30,40), a stamp at (110,105) reads from (40,45).
            source = QPointF(x - m_cloneAnchorPoint.x() + m_clonePoint.x(), y - m_cloneAnchorPoint.y() + m_clonePoint.y());
            break;
        default:
            source = m_clonePoint;
            break;
        }
        updateImageRefAtPoint(source);
        renderInContext(context, QPointF(x, y));
    });
}

void CloneStampDrawTool::renderInContext(platform::GraphicsContext& context, QPointF point)
{
    const std::shared_ptr<MutableUIImage>& shape = shapeImage();
    const double w = shape ? shape->width() : 0, h = shape ? shape->height() : 0;
    const QPointF origin = stampOrigin(point, w, h);
    // While the last render point is (0,0) nothing is drawn; the origin is still stored below, so
    // the following stamp can draw.
    if (shape && m_imageRef && lastRenderPoint() != QPointF(0, 0)) {
        const QRectF rect(origin, QSizeF(w, h));
        context.saveGState();
        context.clipToMask(rect, *shape);
        context.drawImage(rect, *m_imageRef);
        context.restoreGState();
    }
    setLastRenderPoint(origin);
}

QRectF CloneStampDrawTool::updateImageRefAtPoint(QPointF s)
{
    if (!m_imageRef)
        return {};
    const double w = m_imageRef->width(), h = m_imageRef->height();
    // Centres the sample on the point and rounds its corner up: a 64 wide sample at x 100.5 starts
    // at 69, not 68.5.
    const QRectF rect(std::ceil(static_cast<float>(s.x() - w / 2)), std::ceil(static_cast<float>(s.y() - h / 2)), w, h);
    updateImageRefWithRect(rect, shapeImage().get());
    return rect;
}

void CloneStampDrawTool::updateImageRefWithRect(const QRectF& rect, const MutableUIImage*)
{
    const QRectF r = platform::rectIntegral(rect);
    DrawToolDelegate* canvas = delegate();
    const std::shared_ptr<MutableUIImage> layer = canvas ? canvas->getContextImage() : nullptr;
    if (layer && m_imageRef) {
        layer->getContext().flush();
        layer->copyRect(r, *m_imageRef, QRectF(0, 0, m_imageRef->width(), m_imageRef->height()));
        m_imageRef->getContext().markDirty();
    }
    m_sourceRect = r;
    if (m_cloneStampMode == Anchor && !m_picking && !isAutomated())
        drawAnchorLine();
}

void CloneStampDrawTool::drawAnchorLine()
{
    const QPointF centre = m_sourceRect.center();
    m_anchorLineShown = true;
    if (m_host.anchorLine)
        m_host.anchorLine(AnchorLine{centre, m_clonePoint, zoomScale()});
    m_indicator.center = centre;
    tell(Event::Update);
}

void CloneStampDrawTool::removeAnchorLine()
{
    if (!m_anchorLineShown)
        return;
    m_anchorLineShown = false;
    if (m_host.anchorLine)
        m_host.anchorLine(std::nullopt);
}

void CloneStampDrawTool::updateClonePoint()
{
    m_indicator.image = m_imageRef;
    if (!m_picking) {
        DrawToolDelegate* canvas = delegate();
        const QSizeF bounds = canvas ? canvas->size() : QSizeF(0, 0);
        // The inner max keeps the upper bound from falling below 0, which std::clamp requires.
        m_clonePoint.setX(std::clamp(m_clonePoint.x(), 0.0, std::max(0.0, bounds.width())));
        m_clonePoint.setY(std::clamp(m_clonePoint.y(), 0.0, std::max(0.0, bounds.height())));
        // In Anchor mode drawAnchorLine places the indicator instead, at the centre of the sampled
        // area.
        if (m_cloneStampMode != Anchor)
            m_indicator.center = m_clonePoint;
    }
    tell(Event::Update);
}

void CloneStampDrawTool::updateSize()
{
    refresh();
    m_indicator.startSide = m_indicator.side;
    m_indicator.startCornerRadius = m_indicator.cornerRadius;
    m_indicator.side = adjustedWidth();
    m_indicator.cornerRadius = adjustedWidth() / 2;
    m_indicator.image = m_imageRef;
    tell(Event::Resize);
}

void CloneStampDrawTool::createPreviewView()
{
    if (isAutomated())
        return;
    startPreviewView();
}

void CloneStampDrawTool::startPreviewView()
{
    // Reads the drawing flag and the zoom before both change below. A 20 wide brush at zoom 2
    // starts 40 wide; without drawing, the preview grows from half its base size.
    const double a = m_isDrawing ? adjustedWidth() * zoomScale() : m_baseSize;
    Indicator& v = m_indicator;
    if (m_isDrawing) {
        v.startSide = a;
        v.startCenter = v.center; // where the indicator stands on the canvas
        v.startCornerRadius = adjustedWidth() * 0.5 * zoomScale();
    } else {
        v.startSide = a / 2;
        v.startCenter = m_clonePoint;
        v.startCornerRadius = a / 4;
    }
    v.image = m_imageRef;
    v.borderWidth = 2;
    v.side = m_baseSize;
    v.cornerRadius = m_baseSize / 2;
    v.center = QPointF(m_baseSize / 2 + 4, m_baseSize / 2 + 4); // the top-left corner, 4 points in
    v.duration = m_animationDuration;
    m_previewShown = true;
    tell(Event::StartPicking);
    m_isLongTapping = true;
    m_isDrawing = false;
    removeAnchorLine();
}

void CloneStampDrawTool::movePreviewViewToCloneStart()
{
    // Cleared first so that zoomScale returns the canvas zoom again.
    m_isLongTapping = false;
    m_isDrawing = true;
    Indicator& v = m_indicator;
    const double zoom = zoomScale();
    v.startCenter = v.center; // the magnifier's place in the host screen
    v.startSide = v.side;
    v.startCornerRadius = m_baseSize * 0.5 / zoom;
    v.borderWidth = std::min(adjustedWidth() * 0.1, 2.0);
    v.side = adjustedWidth();
    v.center = m_clonePoint;
    v.cornerRadius = adjustedWidth() / 2;
    v.image = m_imageRef;
    v.duration = m_animationDuration;
    tell(Event::MoveToCloneStart);
    // The next beginAtPoint pairs its own point with the newly picked source.
    m_cloneAnchorPoint = kNoAnchor;
}

void CloneStampDrawTool::hidePreviewView()
{
    if (!m_previewShown)
        return;
    m_previewShown = false;
    m_indicator.duration = 0.5;
    tell(Event::Hide);
}

void CloneStampDrawTool::tell(Event event)
{
    // Hide must pass because hidePreviewView clears the flag before sending it.
    if (!m_previewShown && event != Event::Hide)
        return;
    if (m_host.indicator)
        m_host.indicator(event, m_indicator);
}

} // namespace inkora
