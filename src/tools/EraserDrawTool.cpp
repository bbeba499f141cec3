#include "tools/EraserDrawTool.h"

#include "tools/EraserFastDrawTool.h"

namespace inkora {

void EraserDrawTool::initWithDelegate(DrawToolDelegate* delegate)
{
    SoftDrawTool::initWithDelegate(delegate);
    m_fastEraser = BaseDrawTool::create<EraserFastDrawTool>(delegate);
    std::shared_ptr<EraserDrawTool> self = std::static_pointer_cast<EraserDrawTool>(shared_from_this());
    m_fastEraser->setDrawDelegate(std::shared_ptr<DrawToolActionDelegate>(self));
    m_fastEraser->setWidth(width());
    m_fastEraser->setAdjustedWidth(adjustedWidth());
    m_fastEraser->setIsAutomated(isAutomated());
    m_fastEraser->setStylusIsDown(stylusIsDown());
    m_fastEraser->setPressure(pressure());
}

void EraserDrawTool::setupDefaults()
{
    SoftDrawTool::setupDefaults();
    setColor(platform::Color::whiteColor());
    setBlendMode(23);
    setSpacingModifier(static_cast<double>(0.1f));
    setMaxSpacing(12);
}

bool EraserDrawTool::usesFastEraser() const
{
    return softness() <= static_cast<double>(0.01f) || opacity() >= static_cast<double>(0.99f);
}

void EraserDrawTool::beginAtPoint(QPointF point, bool isTap)
{
    if (usesFastEraser())
        m_fastEraser->beginAtPoint(point, isTap);
    else
        SoftDrawTool::beginAtPoint(point, isTap);
}

void EraserDrawTool::moved(QPointF point)
{
    if (usesFastEraser())
        m_fastEraser->moved(point);
    else
        SoftDrawTool::moved(point);
}

void EraserDrawTool::moveEnded()
{
    if (usesFastEraser())
        m_fastEraser->moveEnded();
    else
        SoftDrawTool::moveEnded();
}

void EraserDrawTool::tapped(QPointF point)
{
    if (usesFastEraser())
        m_fastEraser->tapped(point);
    else
        SoftDrawTool::tapped(point);
}

void EraserDrawTool::setOpacity(double opacity)
{
    SoftDrawTool::setOpacity(1 - opacity);
}

void EraserDrawTool::setIsAutomated(bool automated)
{
    SoftDrawTool::setIsAutomated(automated);
    if (m_fastEraser)
        m_fastEraser->setIsAutomated(automated);
}

void EraserDrawTool::setWidth(double width)
{
    SoftDrawTool::setWidth(width);
    if (m_fastEraser)
        m_fastEraser->setWidth(width);
}

void EraserDrawTool::setAdjustedWidth(double width)
{
    SoftDrawTool::setAdjustedWidth(width);
    if (m_fastEraser)
        m_fastEraser->setAdjustedWidth(width);
}

void EraserDrawTool::setDelegate(DrawToolDelegate* delegate)
{
    SoftDrawTool::setDelegate(delegate);
    if (m_fastEraser)
        m_fastEraser->setDelegate(delegate);
}

void EraserDrawTool::setStylusIsDown(bool down)
{
    SoftDrawTool::setStylusIsDown(down);
    if (m_fastEraser)
        m_fastEraser->setStylusIsDown(down);
}

void EraserDrawTool::setPressure(double pressure)
{
    SoftDrawTool::setPressure(pressure);
    if (m_fastEraser)
        m_fastEraser->setPressure(pressure);
}

void EraserDrawTool::drawToolBeginAtPoint(BaseDrawTool&, QPointF point)
{
    if (auto observer = drawDelegate())
        observer->drawToolBeginAtPoint(*this, point);
}

void EraserDrawTool::drawToolMoved(BaseDrawTool&, QPointF point)
{
    if (auto observer = drawDelegate())
        observer->drawToolMoved(*this, point);
}

void EraserDrawTool::drawToolMoveEnded(BaseDrawTool&)
{
    if (auto observer = drawDelegate())
        observer->drawToolMoveEnded(*this);
}

void EraserDrawTool::drawToolTapped(BaseDrawTool&, QPointF point)
{
    if (auto observer = drawDelegate())
        observer->drawToolTapped(*this, point);
}

} // namespace inkora
