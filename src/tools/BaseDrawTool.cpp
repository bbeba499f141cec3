/*
 * Carries one drawing gesture from first touch to end and keeps the stroke state that tools share.
 * Set-up stores the canvas and applies the defaults; beginAtPoint then fixes the start point and
 * the zoom-corrected width, moved tracks the latest point, and moveEnded closes the stroke through
 * finish. These steps also queue reports for an observer, which run later on the main queue.
 * Tinting is separate: it replaces a texture colour by a tinted pattern of the same alpha.
 */
#include "tools/BaseDrawTool.h"

#include "platform/foundation/Dispatch.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIGraphics.h"
#include "tools/DrawToolActionDelegate.h"
#include "tools/DrawToolDelegate.h"
#include "tools/SelectionBuilder.h"
#include "ui/Helpers.h"

#include <cmath>

namespace inkora {

using platform::Color;

BaseDrawTool::~BaseDrawTool() = default;

void BaseDrawTool::initWithDelegate(DrawToolDelegate* delegate)
{
    // The canvas's fill entry points need the selection builder from the first tool on.
    SelectionBuilder::installAsFloodFillEngine();
    // The canvas is stored before the defaults, so a subclass setter called by setupDefaults can
    // already reach it.
    m_delegate = delegate;
    setupDefaults();
}

void BaseDrawTool::setupDefaults()
{
    setColor(Color::whiteColor());
    setWidth(10.0);
    setPressure(1.0);
    setBlendMode(0);
    setOpacity(1.0);
}

void BaseDrawTool::report(Report kind, QPointF point)
{
    if (m_isAutomated)
        return;
    std::weak_ptr<DrawToolActionDelegate> weakObserver = m_drawDelegate;
    if (weakObserver.expired())
        return;
    std::shared_ptr<BaseDrawTool> self = weak_from_this().lock();
    if (!self)
        return; // a tool not made by create() cannot be kept alive for a later report
    platform::Dispatch::main([self, weakObserver, kind, point] {
        // The observer is held weakly and locked again here: if it died between queueing and
        // delivery, the report is dropped.
        std::shared_ptr<DrawToolActionDelegate> observer = weakObserver.lock();
        if (!observer)
            return;
        switch (kind) {
        case Report::Begin:
            observer->drawToolBeginAtPoint(*self, point);
            break;
        case Report::Move:
            observer->drawToolMoved(*self, point);
            break;
        case Report::End:
            observer->drawToolMoveEnded(*self);
            break;
        case Report::Tap:
            observer->drawToolTapped(*self, point);
            break;
        }
    });
}

void BaseDrawTool::beginAtPoint(QPointF point, bool)
{
    // The last point is not touched here, so it keeps the previous gesture's value until moved
    // runs.
    m_firstPoint = point;
    calculateAdjustedWidth();
    report(Report::Begin, point);
}

void BaseDrawTool::moved(QPointF point)
{
    m_lastPoint = point;
    report(Report::Move, point);
}

void BaseDrawTool::moveEnded()
{
    // The canvas hears of the end first. When the queued End report runs, pressure and stylus are
    // already reset.
    finish();
    report(Report::End);
}

void BaseDrawTool::tapped(QPointF point)
{
    beginAtPoint(point, true);
    report(Report::Tap, point);
}

void BaseDrawTool::longTapped(QPointF, int)
{
    calculateAdjustedWidth();
}

void BaseDrawTool::finish()
{
    // The canvas is called before the resets, so it still sees the pressure and stylus state of
    // the stroke.
    if (m_delegate)
        m_delegate->drawToolDidFinish(*this);
    setPressure(1.0);
    setStylusIsDown(false);
}

void BaseDrawTool::calculateAdjustedWidth()
{
    // Width 10 at zoom 4 gives 2.5; at zoom 20 it gives 0.5, which is raised to 1.
    double a = m_width;
    if (m_delegate && !m_isAutomated) {
        const float z = static_cast<float>(m_delegate->zoomScaleForDrawTool(*this));
        a = m_width / static_cast<double>(z);
    }
    setAdjustedWidth(a > 1 ? a : 1.0); // NaN fails the test and gives 1
}

void BaseDrawTool::setTintColor(const std::optional<Color>& tint)
{
    m_tintColor = tint;
    changeColorTinted();
}

void BaseDrawTool::changeColorTinted()
{
    // A zero colour size means there is no texture tile to tint. This and the other early returns
    // leave the colour as it was.
    if (m_colorSize.width() == 0 && m_colorSize.height() == 0)
        return;
    if (!m_tintColor || m_tintColor->alpha() == 0)
        return;
    // Read before setColor replaces the colour, so that the pattern can be given the same alpha.
    const double alpha = m_color.alpha();
    platform::ImagePtr tile;
    {
        platform::UIGraphics::ImageContext ic(m_colorSize, false, 1.0);
        platform::GraphicsContext* ctx = ic.context();
        if (!ctx || !ctx->isValid())
            return;
        ctx->setBlendMode(platform::BlendMode::Color);
        ctx->setFillColorWithColor(m_color);
        ctx->fillRect(QRectF(QPointF(0, 0), m_colorSize));
        tile = ic.image();
    }
    if (!tile)
        return;
    platform::ImagePtr tinted = Helpers::tintedImageFromImage(tile.get(), *m_tintColor);
    if (!tinted)
        return;
    setColor(Color::pattern(tinted).withAlphaComponent(alpha));
}

} // namespace inkora
