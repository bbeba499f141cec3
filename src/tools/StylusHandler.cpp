/*
 * Decides whether a touch comes from a pressure pen and how hard it presses, and holds the one
 * handler the program uses at the moment. Callers fetch it with currentHandler() and then put
 * their questions to it; the tablet version reads its answers from the touch's Qt event. The slot
 * and its mutex are built on first use, and both static accessors take the lock before they touch
 * the slot.
 */
#include "tools/StylusHandler.h"

#include <QEvent>
#include <QPointingDevice>
#include <QTabletEvent>

#include <mutex>

namespace inkora {

namespace {

std::mutex& handlerMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<StylusHandlerProtocol>& handlerSlot()
{
    static std::shared_ptr<StylusHandlerProtocol> current = std::make_shared<StylusHandler>();
    return current;
}

const QTabletEvent* tabletEvent(const StylusTouch& touch)
{
    if (!touch.event)
        return nullptr;
    switch (touch.event->type()) {
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        return static_cast<const QTabletEvent*>(touch.event);
    default:
        return nullptr;
    }
}

} // namespace

bool StylusHandler::touchIsStylus(const StylusTouch&) const
{
    return false;
}

double StylusHandler::pressureForTouch(const StylusTouch&) const
{
    return 1.0;
}

std::shared_ptr<StylusHandlerProtocol> StylusHandler::currentHandler()
{
    std::lock_guard<std::mutex> lock(handlerMutex());
    // The pointer is copied under the lock, so a caller's handler stays alive even if another
    // thread replaces it.
    return handlerSlot();
}

void StylusHandler::setCurrentHandler(std::shared_ptr<StylusHandlerProtocol> handler)
{
    std::lock_guard<std::mutex> lock(handlerMutex());
    handlerSlot() = handler ? std::move(handler) : std::make_shared<StylusHandler>();
}

bool TabletStylusHandler::touchIsStylus(const StylusTouch& touch) const
{
    const QTabletEvent* e = tabletEvent(touch);
    if (!e)
        return false;
    const QPointingDevice::PointerType type = e->pointerType();
    return type == QPointingDevice::PointerType::Pen || type == QPointingDevice::PointerType::Eraser;
}

double TabletStylusHandler::pressureForTouch(const StylusTouch& touch) const
{
    if (!touchIsStylus(touch))
        return 1.0;
    // touchIsStylus() has already ruled out a null result from tabletEvent().
    return clampPressure(tabletEvent(touch)->pressure());
}

double TabletStylusHandler::clampPressure(double raw)
{
    float p = static_cast<float>(raw);
    if (!(p <= 1.0f)) // also catches NaN
        p = 1.0f;
    if (p <= 0.01f)
        p = 0.01f;
    return p;
}

} // namespace inkora
