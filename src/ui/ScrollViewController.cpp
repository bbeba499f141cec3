/*
 * Turns raw mouse and stylus events into taps, double taps, triple taps and long presses for a
 * screen built around a scroll view. An application-wide event filter, installed when the view
 * loads, feeds pressed, moved and released; a clean release goes on to tapRecognised, which counts
 * taps and delays the shorter gestures. Timers cannot be withdrawn here, so each one carries a
 * serial number and does nothing if m_pressSerial or m_tapSerial has moved on. The scroll view
 * comes from a replaceable factory, with a plain scroll area as the fallback.
 */
#include "ui/ScrollViewController.h"

#include "platform/foundation/Dispatch.h"
#include "settings/UserSettings.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTabletEvent>

#include <cmath>

namespace inkora {

namespace {

// The stand-in scroll view: a scroll area that centres its content.
class PlainScrollView : public ZoomingScrollView {
public:
    PlainScrollView() : m_area(new QScrollArea())
    {
        m_area->setAlignment(Qt::AlignCenter);
        m_area->setFrameShape(QFrame::NoFrame);
        m_area->setWidgetResizable(false);
        m_area->viewport()->setAutoFillBackground(false);
    }
    ~PlainScrollView() override
    {
        // Once viewDidLoad has given the area a parent, Qt's widget tree deletes it; before that
        // it belongs to this object. The QPointer turns null if the tree went first.
        if (m_area && !m_area->parent())
            delete m_area.data();
    }
    QWidget* widget() override { return m_area; }
    void displayView(QWidget* view, bool ownView) override
    {
        if (!m_area)
            return;
        // takeWidget hands ownership back to the caller, so the old view is deleted here if it was
        // taken in as owned, and otherwise left hidden and without a parent.
        if (QWidget* old = m_area->takeWidget()) {
            old->hide();
            old->setParent(nullptr);
            if (m_owned)
                delete old;
        }
        m_owned = ownView && view;
        if (view) {
            // The area does not resize its content, so a view with an empty size would stay
            // invisible.
            if (view->size().isEmpty())
                view->adjustSize();
            m_area->setWidget(view);
            view->show();
        }
    }
    QWidget* imageView() const override { return m_area ? m_area->widget() : nullptr; }
    bool isScrollEnabled() const override { return true; }
    void handleDoubleTap(const QPointF&) override {}
    void handleTripleTap(const QPointF&) override {}

private:
    QPointer<QScrollArea> m_area;
    bool m_owned = false;
};

ScrollViewController::ScrollViewFactory& factory()
{
    // Built on first use, so it exists even if a factory is installed during static
    // initialisation.
    static ScrollViewController::ScrollViewFactory f;
    return f;
}

} // namespace

void ScrollViewController::setScrollViewFactory(ScrollViewFactory f)
{
    factory() = std::move(f);
}

ScrollViewController::ScrollViewController()
{
    // The factory may be unset or return null; either way the fallback keeps m_scrollView non-null
    // for the other methods.
    if (factory())
        m_scrollView = factory()();
    if (!m_scrollView)
        m_scrollView = std::make_unique<PlainScrollView>();
}

ScrollViewController::ScrollViewController(const QImage& image) : ScrollViewController()
{
    m_initialImage = image;
}

ScrollViewController::ScrollViewController(QWidget* view) : ScrollViewController()
{
    m_initialView = view;
}

ScrollViewController::~ScrollViewController()
{
    if (auto* app = QCoreApplication::instance())
        app->removeEventFilter(this);
    // Reached with a view still held when viewDidLoad has not run; after loading, the scroll view
    // owns it and m_initialView is null.
    if (m_initialView && !m_initialView->parent())
        delete m_initialView.data();
}

void ScrollViewController::viewDidLoad()
{
    BaseViewController::viewDidLoad();
    QWidget* v = view();
    QWidget* sv = m_scrollView->widget();
    sv->setParent(v);
    sv->setGeometry(v->rect());
    sv->show();
    // Presses anywhere in the screen's tree reach the recognisers.
    QCoreApplication::instance()->installEventFilter(this);
    // The user's setting replaces any value given to setMultipleTapGesturesEnabled before the view
    // loaded.
    m_multipleTaps = UserSettings::sharedInstance().enableDoubleTapToZoom();
    if (!m_initialImage.isNull()) {
        auto* label = new QLabel();
        label->setPixmap(QPixmap::fromImage(m_initialImage));
        label->resize(m_initialImage.size());
        m_scrollView->displayView(label, true);
    } else if (m_initialView) {
        m_scrollView->displayView(m_initialView, true);
    }
    m_initialImage = QImage();
    m_initialView = nullptr;
}

void ScrollViewController::setLongTapEnabled(bool on)
{
    m_longTapEnabled = on;
    // A long press in progress is closed with Cancelled, so a subclass that saw Began also sees an
    // end. The later release makes no tap, because Began already cleared m_tapPossible.
    if (!on && m_longPressing) {
        m_longPressing = false;
        longTap(TapInfo{m_pressPos}, GestureState::Cancelled);
    }
}

void ScrollViewController::displayView(QWidget* v)
{
    m_scrollView->displayView(v);
    if (v)
        v->updateGeometry();
}

QWidget* ScrollViewController::displayedView() const
{
    return m_scrollView->imageView();
}

void ScrollViewController::tapped(const TapInfo& tap)
{
    if (m_tappedBlock)
        m_tappedBlock(tap);
}

void ScrollViewController::doubleTapped(const TapInfo& tap)
{
    // Tap locations are in the screen's view, while the scroll view expects content coordinates,
    // hence the mapping.
    if (QWidget* shown = displayedView(); shown && m_scrollView->isScrollEnabled())
        m_scrollView->handleDoubleTap(QPointF(shown->mapFrom(view(), tap.location.toPoint())));
}

void ScrollViewController::tripleTapped(const TapInfo& tap)
{
    if (QWidget* shown = displayedView(); shown && m_scrollView->isScrollEnabled())
        m_scrollView->handleTripleTap(QPointF(shown->mapFrom(view(), tap.location.toPoint())));
}

void ScrollViewController::longTap(const TapInfo& where, GestureState state)
{
    longTapState(where, state);
}

bool ScrollViewController::shouldReceiveTouch(const QWidget* w)
{
    return !(qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
             qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
             qobject_cast<const QAbstractSpinBox*>(w));
}

bool ScrollViewController::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if (type == QEvent::Resize && watched == viewIfLoaded()) {
        if (QWidget* sv = m_scrollView->widget())
            sv->setGeometry(viewIfLoaded()->rect());
        return BaseViewController::eventFilter(watched, event);
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick && type != QEvent::TabletPress)
        return BaseViewController::eventFilter(watched, event);
    QWidget* target = qobject_cast<QWidget*>(watched);
    QWidget* root = viewIfLoaded();
    // The filter sees the events of the whole application, so those outside this screen's tree are
    // dropped here.
    if (!target || !root || !(target == root || root->isAncestorOf(target)))
        return false;
    if (type == QEvent::TabletPress) {
        // The mouse press Qt makes from this stylus press follows.
        m_tabletPress = true;
        m_tabletPressure = static_cast<QTabletEvent*>(event)->pressure();
        return false;
    }
    auto* me = static_cast<QMouseEvent*>(event);
    // Qt reports no button for a move, so moves are exempt here and checked through buttons()
    // below.
    if (me->button() != Qt::LeftButton && type != QEvent::MouseMove)
        return false;
    // An event a child leaves unhandled comes round again for each parent.
    if (int(type) == m_lastType && me->globalPosition() == m_lastGlobal && type == QEvent::MouseMove)
        return false;
    m_lastType = int(type);
    m_lastGlobal = me->globalPosition();
    const QPointF pos = QPointF(root->mapFromGlobal(me->globalPosition().toPoint()));
    switch (type) {
    case QEvent::MouseButtonPress:
    // Qt sends a double-click event in place of the second press, so it must count as a press or
    // the second tap would be lost.
    case QEvent::MouseButtonDblClick: {
        const bool stylus = m_tabletPress && me->source() != Qt::MouseEventNotSynthesized;
        m_tabletPress = false;
        pressed(target, pos, stylus, m_tabletPressure);
        break;
    }
    case QEvent::MouseMove:
        if (me->buttons() & Qt::LeftButton)
            moved(pos);
        break;
    default:
        released(pos);
        break;
    }
    return false;
}

void ScrollViewController::pressed(QWidget* target, const QPointF& pos, bool stylus, double pressure)
{
    // The innermost widget gets the press first, so its target decides whether a tap is possible;
    // repeats for its parents end here.
    if (m_down)
        return;
    m_down = true;
    m_tapPossible = shouldReceiveTouch(target);
    m_longPressing = false;
    m_pressPos = pos;
    m_pressTime = platform::Dispatch::now();
    const quint64 serial = ++m_pressSerial;
    m_pendingTap = TapInfo{pos, 1, stylus, stylus ? pressure : 1.0};
    if (!m_longTapEnabled)
        return;
    QPointer<ScrollViewController> self(this);
    // The serial ties the timer to its own press. Press at 0 s (serial 1), release at 0.4 (2),
    // press again at 0.6 (3): the first timer fires at 1.0, finds 3 instead of 1 and does nothing,
    // though the button is down.
    platform::Dispatch::mainAfter(kLongPressDuration, [self, serial] {
        if (!self || !self->m_down || self->m_pressSerial != serial || !self->m_longTapEnabled)
            return;
        self->m_longPressing = true;
        self->m_tapPossible = false;
        self->m_tapCount = 0;
        self->longTap(TapInfo{self->m_pressPos}, GestureState::Began);
    });
}

void ScrollViewController::moved(const QPointF& pos)
{
    if (!m_down)
        return;
    if (m_longPressing) {
        longTap(TapInfo{pos}, GestureState::Changed);
        return;
    }
    // A move of (6, 8) is exactly 10 points and can still be a tap; (8, 8) is about 11.3 and is a
    // drag. Coming back to the start does not restore the tap, and the new serial voids the
    // waiting long press.
    if (std::hypot(pos.x() - m_pressPos.x(), pos.y() - m_pressPos.y()) > kTapSlop) {
        // A drag: neither a tap nor a long press.
        m_tapPossible = false;
        ++m_pressSerial;
    }
}

void ScrollViewController::released(const QPointF& pos)
{
    if (!m_down)
        return;
    m_down = false;
    ++m_pressSerial;
    if (m_longPressing) {
        m_longPressing = false;
        longTap(TapInfo{pos}, GestureState::Ended);
        return;
    }
    // The distance is tested again because the release may lie further away than the last move
    // seen.
    const bool tap = m_tapPossible && std::hypot(pos.x() - m_pressPos.x(), pos.y() - m_pressPos.y()) <= kTapSlop;
    m_tapPossible = false;
    if (tap)
        tapRecognised(m_pendingTap);
}

void ScrollViewController::tapRecognised(const TapInfo& tapIn)
{
    const double now = platform::Dispatch::now();
    // Time runs from one recognised tap to the next, and the position may stray up to 30 points
    // from the previous tap.
    const bool continues = m_tapCount > 0 && now - m_lastTapTime <= kMultipleTapInterval &&
                           std::hypot(tapIn.location.x() - m_lastTapPos.x(), tapIn.location.y() - m_lastTapPos.y()) <= 3 * kTapSlop;
    m_tapCount = continues ? m_tapCount + 1 : 1;
    m_lastTapTime = now;
    m_lastTapPos = tapIn.location;
    TapInfo tap = tapIn;
    tap.taps = m_tapCount;
    // A new serial silences the timer of the tap before, so a series ends in one call.
    const quint64 serial = ++m_tapSerial;
    if (!m_multipleTaps) {
        m_tapCount = 0;
        tap.taps = 1;
        tapped(tap);
        return;
    }
    if (m_tapCount >= 3) {
        m_tapCount = 0;
        tripleTapped(tap);
        return;
    }
    // The single tap waits for the double tap to fail, the double for the triple.
    QPointer<ScrollViewController> self(this);
    // Taps at 0 and 0.2 s: the first timer fires at 0.3 and finds a newer serial, the second
    // reports a double tap at 0.5. A third tap at 0.4 would have reported a triple at once.
    platform::Dispatch::mainAfter(kMultipleTapInterval, [self, serial, tap] {
        if (!self || self->m_tapSerial != serial)
            return;
        self->m_tapCount = 0;
        if (tap.taps == 1)
            self->tapped(tap);
        else
            self->doubleTapped(tap);
    });
}

} // namespace inkora
