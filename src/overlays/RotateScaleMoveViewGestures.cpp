// The overlay's recognisers: creation, arbitration, actions and detaching.
#include "overlays/IconImageView.h"
#include "overlays/OneFingerRotationGestureRecognizer.h"
#include "overlays/RotateScaleMoveView.h"
#include "platform/uikit/GestureRecognizer.h"
#include "ui/OutlineLabel.h"

#include <cmath>

namespace inkora {

using platform::GestureRecognizer;
using State = platform::GestureRecognizerState;

namespace {
constexpr double kRadiansToDegrees = 57.29577951308232;
}

// The handle icons get their own drags and taps, the overlay itself the content gestures. The
// handles must exist by now, since recognisers are attached to them. The closing loop decides who
// runs together and who waits for the pan, so it has to follow the last creation.
void RotateScaleMoveView::createRecognizers()
{
    // The filter accepts a touch only when hitForTouch() finds the wanted part under it, so a
    // touch on the resize handle does not start the content's pan.
    auto receiveFor = [this](Hit wanted) {
        return [this, wanted](GestureRecognizer&, const platform::Touch& t) { return hitForTouch(t) == wanted; };
    };
    auto simultaneous = [this](GestureRecognizer& a, GestureRecognizer& b) { return shouldRecognizeSimultaneously(a, b); };

    m_iconRotate = new OneFingerRotationGestureRecognizer([this](GestureRecognizer& r) { handleDragged(r); });
    m_iconRotate->setRotatingView(this);
    m_iconRotate->rotatingCenter = [this] { return m_center; };
    m_iconPan = new platform::PanGestureRecognizer([this](GestureRecognizer& r) { handleDragged(r); });
    m_iconPan->maximumNumberOfTouches = 1;
    m_iconPan->hysteresis = 2;
    m_tapMore = new platform::TapGestureRecognizer([this](GestureRecognizer& r) {
        if (r.state() == State::Ended)
            showActionsPopover();
    });
    m_tapRotate = new platform::TapGestureRecognizer([this](GestureRecognizer& r) {
        if (r.state() == State::Ended && !disableTapRotation)
            showRotationPopover();
    });
    m_tapResize = new platform::TapGestureRecognizer([this](GestureRecognizer& r) {
        if (r.state() == State::Ended && !disableTapScale)
            showResizePopover();
    });
    m_iconRotate->shouldReceiveTouch = receiveFor(Hit::RotateHandle);
    m_tapRotate->shouldReceiveTouch = receiveFor(Hit::RotateHandle);
    m_iconPan->shouldReceiveTouch = receiveFor(Hit::ResizeHandle);
    m_tapResize->shouldReceiveTouch = receiveFor(Hit::ResizeHandle);
    m_tapMore->shouldReceiveTouch = receiveFor(Hit::MoreHandle);
    platform::addGestureRecognizer(m_rotateIcon, m_iconRotate);
    platform::addGestureRecognizer(m_rotateIcon, m_tapRotate);
    platform::addGestureRecognizer(m_resizeIcon, m_iconPan);
    platform::addGestureRecognizer(m_resizeIcon, m_tapResize);
    platform::addGestureRecognizer(m_moreIcon, m_tapMore);

    m_pinch = new platform::PinchGestureRecognizer([this](GestureRecognizer& r) { twoFingerGesture(r); });
    m_rotate = new platform::RotationGestureRecognizer([this](GestureRecognizer& r) { twoFingerGesture(r); });
    m_pan = new platform::PanGestureRecognizer([this](GestureRecognizer& r) { panned(r); });
    m_pan->maximumNumberOfTouches = 2;
    m_longPress = new platform::LongPressGestureRecognizer([this](GestureRecognizer& r) {
        if (r.state() != State::Began)
            return;
        // Superview units less the frame's corner give overlay coordinates: a press at (130, 90)
        // on a frame starting at (100, 50) is passed as (30, 40).
        const QPointF p = r.locationInView(parentWidget()) - frame().topLeft();
        if (longTapBlock)
            longTapBlock(*this, p);
        else
            sendToBack();
    });
    m_longPress->minimumPressDuration = 1.0;
    m_reset = new platform::TapGestureRecognizer([this](GestureRecognizer& r) {
        if (r.state() == State::Ended)
            reset();
    });
    m_reset->numberOfTapsRequired = 3;
    m_tap = new platform::TapGestureRecognizer([this](GestureRecognizer& r) {
        if (r.state() == State::Ended && tappedBlock)
            tappedBlock(*this, r.locationInView(parentWidget()) - frame().topLeft());
    });
    // Without this a triple tap would also call tappedBlock. The price is that a single tap is
    // reported only once the triple tap has failed.
    m_tap->requireGestureRecognizerToFail(m_reset);
    for (GestureRecognizer* r : std::initializer_list<GestureRecognizer*>{m_pinch, m_rotate, m_pan, m_longPress, m_reset, m_tap}) {
        r->shouldReceiveTouch = receiveFor(Hit::Content);
        platform::addGestureRecognizer(this, r);
    }
    for (GestureRecognizer* r : allRecognizers()) {
        r->shouldRecognizeSimultaneously = simultaneous;
        // Everything of this overlay but the long press and the two-finger gestures
        // waits for the overlay's pan to fail.
        if (shouldBeRequiredToFailBy(*m_pan, *r))
            r->requireGestureRecognizerToFail(m_pan);
    }
}

// Climbs from the superview up to and including the window. Without a pan, as after detaching,
// there is nothing to wait for and it returns. Recognisers added above later are picked up only by
// another call.
void RotateScaleMoveView::arbitrateWithSuperview()
{
    // The canvas's drawing and scrolling (every recogniser above the overlay) wait
    // for the overlay's pan, and its handle drags, to fail.
    if (!m_pan)
        return;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        for (GestureRecognizer* r : platform::gestureRecognizers(w)) {
            // Each recogniser carries a list of the overlays it already waits for, keyed by
            // address. Repeated calls add the requirements once per overlay, and several overlays
            // can register with the same recogniser.
            if (r->property("inkoraWaitsForOverlay").toList().contains(QVariant::fromValue<qulonglong>(quintptr(this))))
                continue;
            QVariantList marks = r->property("inkoraWaitsForOverlay").toList();
            marks << QVariant::fromValue<qulonglong>(quintptr(this));
            r->setProperty("inkoraWaitsForOverlay", marks);
            r->requireGestureRecognizerToFail(m_pan);
            r->requireGestureRecognizerToFail(m_iconPan);
            r->requireGestureRecognizerToFail(m_iconRotate);
        }
        if (w->isWindow())
            break;
    }
}

std::vector<GestureRecognizer*> RotateScaleMoveView::allRecognizers() const
{
    std::vector<GestureRecognizer*> out;
    for (GestureRecognizer* r : std::initializer_list<GestureRecognizer*>{
             m_pinch, m_rotate, m_pan, m_iconRotate, m_iconPan, m_longPress, m_tapRotate, m_tapResize, m_tapMore,
             m_reset, m_tap})
        if (r)
            out.push_back(r);
    return out;
}

// Both sides have to be among pinch, rotation and pan: pinch with rotation gives true, pinch with
// the long press false. Two fingers can thus move, scale and turn at once.
bool RotateScaleMoveView::shouldRecognizeSimultaneously(GestureRecognizer& a, GestureRecognizer& b) const
{
    auto twoOrPan = [this](GestureRecognizer* r) { return r && (r == m_pinch || r == m_rotate || r == m_pan); };
    return twoOrPan(&a) && twoOrPan(&b);
}

// Only the pan is waited for. It cannot wait for itself, and pinch and rotation have to run beside
// it; the taps and the handle drags do wait.
bool RotateScaleMoveView::shouldBeRequiredToFailBy(GestureRecognizer& a, GestureRecognizer& b) const
{
    return &a == m_pan && &b != m_pan && &b != m_longPress && &b != m_pinch && &b != m_rotate;
}

void RotateScaleMoveView::detachRecognizers()
{
    for (GestureRecognizer* r : allRecognizers()) {
        r->shouldRecognizeSimultaneously = nullptr;
        r->shouldReceiveTouch = nullptr;
        if (QWidget* v = r->view())
            platform::removeGestureRecognizer(v, r);
        // Deletion is left to the event loop, because the call may come from within an action of
        // the very recogniser being removed.
        r->deleteLater();
    }
    // Other methods test these members for null, so none may keep pointing at a recogniser due for
    // deletion. The active set holds raw pointers too and is emptied for the same reason.
    m_pinch = nullptr;
    m_rotate = nullptr;
    m_pan = nullptr;
    m_iconRotate = nullptr;
    m_iconPan = nullptr;
    m_longPress = nullptr;
    m_tapRotate = nullptr;
    m_tapResize = nullptr;
    m_tapMore = nullptr;
    m_reset = nullptr;
    m_tap = nullptr;
    m_activeRecognizers.clear();
}

void RotateScaleMoveView::twoFingerGesture(GestureRecognizer& r)
{
    switch (r.state()) {
    case State::Began:
        // Only the first of the two gestures records the starting values. If rotation starts at Z
        // = 30 and the pinch joins later, 30 stays the base, and a turn of 0.5 radians gives about
        // 58.65 degrees.
        if (m_activeRecognizers.empty()) {
            scaleStartX = m_scaleX;
            scaleStartY = m_scaleY;
            rotationStartZ = m_rotationZ;
        }
        m_activeRecognizers.insert(&r);
        contentEnabled(false);
        break;
    case State::Changed:
        // A change in either gesture applies the current values of all active ones, and the
        // transform is rebuilt once afterwards.
        for (GestureRecognizer* g : m_activeRecognizers) {
            if (auto* rot = qobject_cast<platform::RotationGestureRecognizer*>(g)) {
                const double z = rotationStartZ + rot->rotation() * kRadiansToDegrees;
                // A non-finite angle, or one beyond ten million degrees, is dropped and the
                // previous angle stays.
                if (std::isfinite(z) && std::abs(z) <= 1e7)
                    m_rotationZ = z;
            } else if (auto* pinch = qobject_cast<platform::PinchGestureRecognizer*>(g)) {
                applyDeltaScaleX(pinch->scale());
                applyDeltaScaleY(pinch->scale());
            }
        }
        updateTransform();
        break;
    case State::Ended:
    case State::Cancelled:
        m_activeRecognizers.erase(&r);
        contentEnabled(true);
        break;
    default:
        break;
    }
}

void RotateScaleMoveView::panned(GestureRecognizer& r)
{
    QWidget* sup = parentWidget();
    if (!sup)
        return;
    const QPointF loc = r.locationInView(sup);
    switch (r.state()) {
    case State::Began:
        // The handles and their drags are shut during the pan, so a second finger cannot start
        // turning or resizing meanwhile. Ended and Cancelled both have to switch them on again.
        for (IconImageView* h : {m_rotateIcon, m_resizeIcon, m_moreIcon})
            if (h)
                h->setUserInteractionEnabled(false);
        if (m_iconRotate)
            m_iconRotate->setEnabled(false);
        if (m_iconPan)
            m_iconPan->setEnabled(false);
        m_panLocationStart = loc;
        // With anchorUI the content moves inside the overlay, otherwise the overlay moves. The
        // start must come from the same centre that Changed sets.
        centerStart = anchorUI ? contentCenter() : m_center;
        raise();
        if (broughtToFrontBlock)
            broughtToFrontBlock(*this);
        break;
    case State::Changed: {
        const QPointF d = loc - m_panLocationStart;
        // The offset counts from the start of the pan, so the cut to whole units does not add up
        // from step to step: 100.5 moved by 3.7 is 104.2 and becomes 104.
        const QPointF c(std::trunc(centerStart.x() + d.x()), std::trunc(centerStart.y() + d.y()));
        if (anchorUI)
            setContentCenter(c);
        else
            setCenter(c);
        break;
    }
    case State::Ended:
    case State::Cancelled:
        for (IconImageView* h : {m_rotateIcon, m_resizeIcon, m_moreIcon})
            if (h)
                h->setUserInteractionEnabled(true);
        if (m_iconRotate)
            m_iconRotate->setEnabled(true);
        if (m_iconPan)
            m_iconPan->setEnabled(true);
        break;
    default:
        break;
    }
}

void RotateScaleMoveView::handleDragged(GestureRecognizer& r)
{
    QWidget* sup = parentWidget();
    if (!sup)
        return;
    const QPointF loc = r.locationInView(sup);
    switch (r.state()) {
    case State::Began:
        centerStart = m_center;
        panStart = loc;
        rotationStartZ = m_rotationZ;
        scaleStartX = m_scaleX;
        scaleStartY = m_scaleY;
        break;
    case State::Changed:
        // Both handle drags share this action: the rotate handle's recogniser turns, the other one
        // scales.
        if (&r == m_iconRotate) {
            const double z = rotationStartZ + m_iconRotate->rotation() * kRadiansToDegrees;
            if (std::isfinite(z))
                m_rotationZ = z;
        } else {
            contentEnabled(false);
            // The factor compares the finger's distance from the centre now with that at the
            // start: from 50 to 75 units gives 1.5 for both axes. A drag begun exactly on the
            // centre has nothing to divide by and leaves the scale alone.
            const double d0 = std::hypot(panStart.x() - centerStart.x(), panStart.y() - centerStart.y());
            const double d1 = std::hypot(loc.x() - centerStart.x(), loc.y() - centerStart.y());
            if (d0 > 0) {
                applyDeltaScaleX(d1 / d0);
                applyDeltaScaleY(d1 / d0);
            }
        }
        updateTransform();
        break;
    case State::Ended:
    case State::Cancelled:
        contentEnabled(true);
        break;
    default:
        break;
    }
}

} // namespace inkora
