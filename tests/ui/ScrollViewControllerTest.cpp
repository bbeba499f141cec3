/*
 * Feeds mouse events to a ScrollViewController and checks whether they come out as taps, zoom
 * requests or long press states. The fixture installs a factory whose scroll views write into the
 * same log as the controller's tapped block, so one list shows both what was reported and what was
 * suppressed. Gestures are settled by time, so a test sends its events and then advances the
 * virtual clock with runFor() before reading the log. The last test runs outside the fixture and
 * covers the controller without a factory.
 */
#include "TestSupport.h"

#include "platform/uikit/Animation.h"
#include "platform/uikit/Window.h"
#include "settings/UserSettings.h"
#include "ui/ScrollViewController.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace inkora;
using platform::ViewController;

namespace {

// Stands in for the image sources' zooming scroll view: records the zoom requests.
class RecordingScrollView : public ZoomingScrollView {
public:
    explicit RecordingScrollView(QStringList* log) : m_log(log), m_widget(new QWidget()) {}
    // The widget starts without a parent and belongs to this object until something parents it;
    // from then on the parent deletes it. The QPointer turns null if Qt destroyed the widget
    // first, so it is not deleted twice.
    ~RecordingScrollView() override
    {
        if (m_widget && !m_widget->parent())
            delete m_widget.data();
    }
    QWidget* widget() override { return m_widget; }
    void displayView(QWidget* view, bool) override
    {
        // A null view clears m_shown, so imageView() returns null afterwards.
        m_shown = view;
        if (view) {
            view->setParent(m_widget);
            // setParent() leaves a widget hidden, so it has to be shown again.
            view->show();
        }
    }
    QWidget* imageView() const override { return m_shown; }
    bool isScrollEnabled() const override { return scrollEnabled; }
    void handleDoubleTap(const QPointF&) override { *m_log << "zoom"; }
    void handleTripleTap(const QPointF&) override { *m_log << "pixels"; }
    bool scrollEnabled = true;

private:
    QStringList* m_log;
    QPointer<QWidget> m_widget;
    QPointer<QWidget> m_shown;
};

class LongPressScreen : public ScrollViewController {
public:
    using ScrollViewController::ScrollViewController;
    QStringList states;
    // Keeps the numeric value of each state; the long press test reads 1, 2, 3 as began, changed,
    // ended.
    void longTapState(const TapInfo&, GestureState s) override { states << QString::number(int(s)); }
};

struct ScrollFixture : ::testing::Test {
    platform::Animation::ImmediateScope immediate;
    // Declared before the window and so destroyed after it: the recording scroll views hold a
    // pointer to this list.
    QStringList log;
    platform::Window window;
    ScrollFixture()
    {
        test::useVirtualClock();
        ScrollViewController::setScrollViewFactory(
            [this] { return std::make_unique<RecordingScrollView>(&log); });
        window.resize(600, 400);
    }
    // The factory is static and its lambda captures this fixture, so it must be cleared before the
    // fixture goes. ScrollViewControllerPlain also counts on finding no factory.
    ~ScrollFixture() override { ScrollViewController::setScrollViewFactory({}); }

    // Creates a controller of type T, hooks its single taps to the log as "tap" plus the tap
    // count, and makes it the root of a visible window. The arguments go on to T's constructor.
    template <class T = ScrollViewController, class... A>
    std::shared_ptr<T> shown(A&&... args)
    {
        auto s = ViewController::create<T>(std::forward<A>(args)...);
        s->setTappedBlock([this](const TapInfo& t) { log << QStringLiteral("tap%1").arg(t.taps); });
        window.setRootViewController(s);
        window.show();
        return s;
    }
    static void send(QWidget* w, QEvent::Type type, QPoint p)
    {
        // Gives the buttons still held after the event: none on release, the left one on press and
        // during a drag.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, QPointF(p), QPointF(w->mapTo(w->window(), p)), QPointF(w->mapToGlobal(p)),
                      Qt::LeftButton, buttons, Qt::NoModifier);
        // Delivers synchronously and straight to w, with no search for the widget under the point,
        // so a test picks the receiver itself.
        QApplication::sendEvent(w, &e);
    }
    static void click(QWidget* w, QPoint p = QPoint(50, 50))
    {
        send(w, QEvent::MouseButtonPress, p);
        send(w, QEvent::MouseButtonRelease, p);
    }
};

} // namespace

TEST_F(ScrollFixture, TheInitialViewIsShownOnceTheViewLoads)
{
    auto* content = new QLabel("picture");
    auto s = ViewController::create<ScrollViewController>(content);
    // The content given to the constructor is not put on show until the view is loaded.
    EXPECT_EQ(s->displayedView(), nullptr);
    s->loadViewIfNeeded();
    EXPECT_EQ(s->displayedView(), content);
    EXPECT_EQ(s->scrollView()->widget()->parentWidget(), s->view());

    QImage img(40, 30, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::red);
    // An image is wrapped in a view of its own size, here 40 by 30.
    auto fromImage = ViewController::create<ScrollViewController>(img);
    fromImage->loadViewIfNeeded();
    ASSERT_TRUE(fromImage->displayedView());
    EXPECT_EQ(fromImage->displayedView()->size(), QSize(40, 30));
}

TEST_F(ScrollFixture, SingleTapWaitsForTheDoubleTapToFail)
{
    auto s = shown();
    s->displayView(new QLabel("content"));
    click(s->view());
    // Nothing is reported yet, because a second click could still turn this one into a double tap.
    EXPECT_TRUE(log.isEmpty());
    test::runFor(0.5);
    EXPECT_EQ(log, QStringList{"tap1"});
    log.clear();
    click(s->view());
    // A gap of 0.1 s still counts as one double tap.
    test::runFor(0.1);
    click(s->view());
    test::runFor(0.5);
    EXPECT_EQ(log, QStringList{"zoom"}); // a double tap is not also a single tap
    log.clear();
    click(s->view());
    click(s->view());
    click(s->view());
    test::runFor(0.5);
    // Three quick clicks give the triple tap alone, so the double tap in turn waits for a third
    // click.
    EXPECT_EQ(log, QStringList{"pixels"});
}

TEST_F(ScrollFixture, DoubleTapZoomFollowsTheSettingAndTheContent)
{
    UserSettings::sharedInstance().setEnableDoubleTapToZoom(false);
    auto s = shown();
    // The setting is back on before the clicks, yet the controller stays off: it took the value
    // while it was being created and shown. Restoring it here also keeps the shared settings
    // unchanged for other tests.
    UserSettings::sharedInstance().setEnableDoubleTapToZoom(true);
    s->displayView(new QLabel("content"));
    EXPECT_FALSE(s->multipleTapGesturesEnabled());
    click(s->view());
    click(s->view());
    test::runFor(0.5);
    EXPECT_EQ(log, (QStringList{"tap1", "tap1"})); // no zoom while it is off
    log.clear();
    s->setMultipleTapGesturesEnabled(true); // the settings screen turns it back on
    click(s->view());
    click(s->view());
    test::runFor(0.5);
    EXPECT_EQ(log, QStringList{"zoom"});

    log.clear();
    // The cast holds because the fixture's factory makes nothing but RecordingScrollView.
    static_cast<RecordingScrollView*>(s->scrollView())->scrollEnabled = false;
    click(s->view());
    click(s->view());
    test::runFor(0.5);
    // The log lacks "tap1" too: a double tap that may not zoom is dropped, not split into two
    // single taps.
    EXPECT_TRUE(log.isEmpty()); // drawing modes disable scrolling: no zoom
    static_cast<RecordingScrollView*>(s->scrollView())->scrollEnabled = true;
    s->displayView(nullptr);
    click(s->view());
    click(s->view());
    test::runFor(0.5);
    EXPECT_TRUE(log.isEmpty()); // nothing shown: nothing to zoom
}

TEST_F(ScrollFixture, TapsOnControlsDoNotReachTheScreen)
{
    auto s = shown();
    auto* content = new QWidget();
    content->resize(200, 200);
    auto* button = new QPushButton("OK", content);
    button->setGeometry(10, 10, 80, 30);
    s->displayView(content);
    click(button, QPoint(5, 5));
    test::runFor(0.5);
    EXPECT_TRUE(log.isEmpty());
    // The button covers x 10 to 89 and y 10 to 39, so (150, 150) is bare content and counts as a
    // tap on the screen.
    click(content, QPoint(150, 150));
    test::runFor(0.5);
    EXPECT_EQ(log, QStringList{"tap1"});
}

TEST_F(ScrollFixture, LongPressReportsBeganChangedEndedAndIsNoTap)
{
    auto s = shown<LongPressScreen>();
    send(s->view(), QEvent::MouseButtonPress, QPoint(40, 40));
    // The press is held for 0.5 s without a report and for 1.1 s in total with one, so the long
    // press begins somewhere between the two.
    test::runFor(0.5);
    EXPECT_TRUE(s->states.isEmpty());
    test::runFor(0.6);
    EXPECT_EQ(s->states, QStringList{"1"});
    send(s->view(), QEvent::MouseMove, QPoint(60, 45));
    send(s->view(), QEvent::MouseButtonRelease, QPoint(60, 45));
    // Leaves time for a late single tap to show up; the empty log proves that the long press used
    // up the click.
    test::runFor(0.5);
    EXPECT_EQ(s->states, (QStringList{"1", "2", "3"}));
    EXPECT_TRUE(log.isEmpty());

    // A drag is neither; with the long press off nothing is reported.
    s->states.clear();
    send(s->view(), QEvent::MouseButtonPress, QPoint(40, 40));
    // Moving 50 points before the long press has begun rules out both gestures, however long the
    // button stays down.
    send(s->view(), QEvent::MouseMove, QPoint(90, 40));
    test::runFor(1.5);
    send(s->view(), QEvent::MouseButtonRelease, QPoint(90, 40));
    test::runFor(0.5);
    EXPECT_TRUE(s->states.isEmpty());
    EXPECT_TRUE(log.isEmpty());
    s->setLongTapEnabled(false);
    send(s->view(), QEvent::MouseButtonPress, QPoint(40, 40));
    test::runFor(1.5);
    send(s->view(), QEvent::MouseButtonRelease, QPoint(40, 40));
    EXPECT_TRUE(s->states.isEmpty());
}

// Uses plain TEST, so no zooming view is supplied; displayedView() must still follow the content,
// including back to null.
TEST(ScrollViewControllerPlain, WithoutAZoomingViewItStillShowsItsContent)
{
    auto* content = new QLabel("plain");
    content->resize(120, 80);
    auto s = ViewController::create<ScrollViewController>(content);
    s->loadViewIfNeeded();
    EXPECT_EQ(s->displayedView(), content);
    s->displayView(nullptr);
    EXPECT_EQ(s->displayedView(), nullptr);
}
