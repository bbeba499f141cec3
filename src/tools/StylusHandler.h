#pragma once
#include <QPointer>

#include <memory>

class QEvent;
class QObject;
class QTabletEvent;

namespace inkora {

// One touch as the drawing gestures see it: the input event that moved or ended it
// (a mouse, touch or tablet event), or none.
struct StylusTouch {
    const QEvent* event = nullptr;
};

// Answers whether a touch comes from a pressure stylus and how hard it presses.
class StylusHandlerProtocol {
public:
    virtual ~StylusHandlerProtocol() = default;
    virtual bool touchIsStylus(const StylusTouch& touch) const = 0;
    virtual double pressureForTouch(const StylusTouch& touch) const = 0;
};

// The plain handler: no touch is a stylus, every pressure is 1. The class keeps one
// current handler for the whole program, a plain one until a pen connects.
class StylusHandler : public StylusHandlerProtocol {
public:
    bool touchIsStylus(const StylusTouch& touch) const override;
    double pressureForTouch(const StylusTouch& touch) const override;

    // The handler in use; never null.
    static std::shared_ptr<StylusHandlerProtocol> currentHandler();
    // Makes the handler current; null installs a new plain handler.
    static void setCurrentHandler(std::shared_ptr<StylusHandlerProtocol> handler);
};

// The desktop's pen: a touch is the stylus when its event is a QTabletEvent from a pen
// (or eraser) pointer; its pressure is the tablet's, limited to at most 1 and raised to
// 0.01 when it is 0.01 or less (both bounds in single precision).
class TabletStylusHandler : public StylusHandlerProtocol {
public:
    bool touchIsStylus(const StylusTouch& touch) const override;
    double pressureForTouch(const StylusTouch& touch) const override;

    // The clamp applied to a tablet's raw pressure.
    static double clampPressure(double raw);
};

} // namespace inkora
