// The canvas helper on a real drawing screen: the working drawing at start (blank,
// reopened, unreadable), the storage warning, the status text, the tool table and
// the settings copy, the eye dropper, the change reports and the peer session.
#include "ShellTestSupport.h"

#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "base/SelectedColor.h"
#include "shell/helpers/DrawPeerHelper.h"
#include "peer/MultiPeerInterface.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/AlertView.h"
#include "settings/UserSettings.h"
#include "ui/RootViewController.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/ToolHelper.h"
#include "shell/helpers/ToolAids.h"
#include "PixelProbe.h"
#include "platform/uikit/Animation.h"
#include "sources/BlankPage.h"
#include "ui/ImageScrollView.h"
#include "tools/BaseDrawTool.h"
#include "tools/CalligraphyStrokeDrawTool.h"
#include "tools/EraserDrawTool.h"
#include "tools/EyeDropperDrawTool.h"
#include "tools/CloneStampDrawTool.h"
#include "tools/FillDrawTool.h"
#include "tools/ScissorsDrawTool.h"
#include "tools/StylusHandler.h"
#include "tools/PenDrawTool.h"
#include "tools/RecolorDrawTool.h"
#include "tools/SoftDrawTool.h"
#include "base/FreeFunctions.h"

#include <QDir>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <QFile>

using namespace inkora;
using inkora::test::ShellTest;

namespace {

// Builds the root controller with a factory for the main one, so each object is a complete new
// drawing screen. Destroying it and making another stands for leaving and starting the program
// again.
struct Screens {
    std::shared_ptr<RootViewController> root = platform::ViewController::create<RootViewController>(
        [](RootViewController& r) { return platform::ViewController::create<MainViewController>(&r); }, true, true);
    // The cast is valid because the factory given to the root controller creates a
    // MainViewController and nothing else.
    MainViewController* main() const { return static_cast<MainViewController*>(root->mainViewController().get()); }
    DrawHelper* draw() const { return main()->drawHelper(); }
};

// Keeps duplicates, so a test can count how often the same message is on screen and not just
// whether it is.
QStringList visibleMessages()
{
    QStringList out;
    for (platform::AlertView* alert : platform::AlertView::visibleAlerts())
        out << alert->message();
    return out;
}

// Tests name messages by key; the lookup is the same one the program uses, so the language does
// not matter.
QString text(const char* key)
{
    return platform::localized(QString::fromLatin1(key));
}

// A session with nearby devices as a test drives it: state set by hand, frames kept.
class TestTransport : public MultiPeerInterface {
public:
    // Puts the session into a given state without announcing it; beginSession() does that. The
    // order matters to callers: the blocks that run at the start look at the host and control
    // flags set here.
    void set(bool host, bool inControl, int peers)
    {
        setHost(host);
        // A session start puts the host in control: this device is the host when host.
        auto me = std::make_shared<MultiPeerPeer>(QStringLiteral("me"), std::make_shared<int>(1));
        setPeer(me);
        setHostPeer(host ? me : std::make_shared<MultiPeerPeer>(QStringLiteral("host"), std::make_shared<int>(2)));
        setInControl(inControl);
        // Only adds peers. A second call with the same number leaves the list as it is, and a
        // smaller number removes nobody.
        while (connectedPeerCount() < peers)
            addPeer(std::make_shared<MultiPeerPeer>(QStringLiteral("peer"), std::make_shared<int>(0)));
    }
    void start() override { ++starts; }
    void stop() override { ++stops; }
    using MultiPeerInterface::sendStreamWithType;
    using MultiPeerInterface::sendType;
    // Records the type and drops the content, which is enough to check what is sent and in which
    // order. Overriding one overload hides the others of the same name, so the using lines above
    // keep them callable.
    void sendType(std::uint32_t type, std::uint32_t, const void*, const MultiPeerPeers&, bool, bool) override
    {
        types.push_back(type);
    }
    void sendStreamWithType(std::uint32_t type, std::uint32_t, const void*, const MultiPeerPeers&) override
    {
        types.push_back(type);
    }
    void beginSession()
    {
        // Runs the blocks registered for the start of a session. What they put on the main queue
        // happens in runPending(), so the frames are recorded when this returns.
        notifySessionStarted();
        inkora::test::runPending();
    }
    void endSession()
    {
        notifySessionEnded();
        inkora::test::runPending();
    }
    // Filled by both send methods, in the order of the calls. Tests clear it before a step to see
    // that step alone.
    std::vector<quint32> types;
    int starts = 0;
    int stops = 0;
};

// A drawing screen whose canvas helper a test starts: for a returning user (no
// tutorial), on the virtual clock, optionally with a session transport.
class DrawHelperTest : public ShellTest {
protected:
    void TearDown() override
    {
        // The screens go first, while the application that the base class sets up is still there.
        screens.reset();
        ShellTest::TearDown();
    }
    // Makes the screens; `start` starts the canvas helper and runs what it queued.
    DrawableImageView* startDrawing(const std::shared_ptr<TestTransport>& transport = nullptr, bool start = true)
    {
        // The virtual clock and the tutorial flag are set before any screen exists, since the
        // helper's start depends on both: with the tutorial still due it would raise a welcome
        // alert over the page.
        inkora::test::useVirtualClock();
        UserSettings::sharedInstance().setShowTutorial(false);
        screens = std::make_unique<Screens>();
        // Has to be set before a session is opened, because the helper asks this factory for its
        // transport. The lambda holds a shared pointer, so test and helper work on the same
        // object.
        if (transport)
            draw()->makePeerTransport = [transport] { return transport; };
        // Without the start there is no canvas yet, so null is returned. The caller can prepare
        // files or a drawing first and then has to call start() itself.
        if (!start)
            return nullptr;
        draw()->start();
        inkora::test::runFor(0.2); // the first page comes 0.1 s after its HUD
        return draw()->drawableImage();
    }
    DrawHelper* draw() const { return screens->draw(); }

    std::unique_ptr<Screens> screens;
};

} // namespace

TEST_F(DrawHelperTest, FirstStartMakesTheBlankPageAndSaysGetStartedOnce)
{
    inkora::test::useVirtualClock();
    UserSettings& settings = UserSettings::sharedInstance();
    // The test is about the first start only, so it stops here if the flag has already been used
    // up.
    ASSERT_TRUE(settings.showTutorial());
    {
        Screens s;
        s.draw()->start();
        inkora::test::runFor(0.5);
        DrawableImageView* canvas = s.draw()->drawableImage();
        ASSERT_TRUE(canvas);
        const QSize blank = BlankPage::blankSize();
        EXPECT_EQ(int(canvas->info()->width()), blank.width());
        EXPECT_EQ(int(canvas->info()->height()), blank.height());
        EXPECT_EQ(canvas->info()->backingFileName(), settings.autosaveFile());
        // The first byte of the pixel in the middle is 255 on the white page; a layer that was
        // never filled would read 0.
        EXPECT_EQ(canvas->info()->background()->getPixelAt(blank.width() / 2, blank.height() / 2)[0], 255);
        EXPECT_EQ(visibleMessages().count(text("Text_GetStarted")), 1);
        EXPECT_FALSE(settings.showTutorial());
        s.draw()->pause();
        // Alerts are listed for the whole program and not per screen, so one left open here would
        // be found again by the check after the second start.
        for (platform::AlertView* alert : platform::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
    }
    // The next start reopens the same file and says nothing.
    Screens again;
    again.draw()->start();
    inkora::test::runFor(0.5);
    ASSERT_TRUE(again.draw()->drawableImage());
    EXPECT_EQ(again.draw()->info()->backingFileName(), settings.autosaveFile());
    EXPECT_FALSE(visibleMessages().contains(text("Text_GetStarted")));
}

TEST_F(DrawHelperTest, AnUnreadableWorkingDrawingIsKeptAsideAndABlankOneOpens)
{
    const QString path = UserSettings::sharedInstance().autosaveFile();
    // Nothing has started yet, so the folder of the autosave file may not exist.
    QDir().mkpath(QFileInfo(path).path());
    const QByteArray junk("not a drawing at all, but someone's bytes");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(junk);
    }
    startDrawing(nullptr, false);
    draw()->start();
    inkora::test::runFor(0.5);
    // The old bytes are kept under a new name, untouched.
    const QString aside = draw()->movedAsidePath();
    // The path is only set when a file was moved away, and the comparison below proves that the
    // move kept every byte.
    ASSERT_FALSE(aside.isEmpty());
    QFile kept(aside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), junk);
    // A blank drawing is open on the working path, and the user was told once.
    ASSERT_TRUE(draw()->drawableImage());
    EXPECT_EQ(QSize(int(draw()->info()->width()), int(draw()->info()->height())), BlankPage::blankSize());
    // Opens the working path a second time from disk: there must be a readable drawing again, not
    // just one in memory.
    EXPECT_TRUE(DrawingInfo::createWithBackingFile(path));
    // The message names the file the old bytes were moved to, so the expected text is built with
    // that name. The count of 1 rules out a second alert.
    const QString told = text("Text_DrawingCouldNotBeOpened").arg(QFileInfo(aside).fileName());
    EXPECT_EQ(visibleMessages().count(told), 1);
}

TEST_F(DrawHelperTest, LowDiskSpaceAlertAtStartBelow350MBAndOnAFullDisk)
{
    inkora::test::useVirtualClock();
    UserSettings::sharedInstance().setShowTutorial(false);
    // Zero and nothing are different cases: 0 MB is a reading and warns, an unreadable figure is
    // not a reading and stays silent. 349 and 350 stand on both sides of the limit, which itself
    // does not warn.
    struct Case {
        std::optional<quint64> free; // nothing: the figure cannot be read
        bool warns;
    };
    for (const Case c : {Case{0u, true}, Case{349u, true}, Case{350u, false}, Case{std::nullopt, false}}) {
        SCOPED_TRACE(c.free ? std::to_string(*c.free) : std::string("unreadable"));
        Screens s;
        // Replaces the reading of the real disk and has to be in place before start(), where the
        // check is made. The case is captured by value, so the lambda does not depend on the loop
        // variable.
        s.draw()->freeDiskSpaceMB = [c] { return c.free; };
        s.draw()->start();
        inkora::test::runFor(0.5);
        int warnings = 0;
        for (platform::AlertView* alert : platform::AlertView::visibleAlerts()) {
            // The figure is looked for with a space on each side, so it must stand alone: " 0 "
            // does not match a message that says 350.
            if (alert->title() == text("Warning") && c.free
                && alert->message().contains(QStringLiteral(" %1 ").arg(*c.free)))
                ++warnings;
            alert->dismissWithClickedButtonIndex(0, false);
        }
        EXPECT_EQ(warnings, c.warns ? 1 : 0);
        s.draw()->pause();
    }
}

TEST_F(DrawHelperTest, StatusTextShowsSizeAndZoom)
{
    // The percentage is the product of the two scales times 100. Here 0.5 × 2.0 gives 100%, the
    // same as 1.0 × 1.0 in the next line.
    EXPECT_EQ(DrawHelper::statusText(1024, 768, 0.5, 2.0), "1024x768 - 100%");
    EXPECT_EQ(DrawHelper::statusText(1024, 768, 1.0, 1.0), "1024x768 - 100%");
    EXPECT_EQ(DrawHelper::statusText(1024, 768, 0.333, 1.0), "1024x768 - 33%");
    EXPECT_EQ(DrawHelper::statusText(1024, 768, 0.125, 1.0), "1024x768 - 13%"); // halves away from zero
    // A drawing of 1 × 1 gets an empty text instead of a size.
    EXPECT_EQ(DrawHelper::statusText(1, 1, 1.0, 1.0), "");
    ASSERT_TRUE(startDrawing());
    const QSize blank = BlankPage::blankSize();
    // Only the size is compared, because the zoom depends on how large the window happens to be.
    EXPECT_TRUE(draw()->statusLabelText().startsWith(QStringLiteral("%1x%2 - ").arg(blank.width()).arg(blank.height())))
        << draw()->statusLabelText().toStdString();
}

TEST_F(DrawHelperTest, CurrentToolNumbersSelectTheCanvasTools)
{
    UserSettings& settings = UserSettings::sharedInstance();
    DrawableImageView* v = startDrawing();
    ASSERT_TRUE(v);
    // Setting number -> slot of the canvas's tool array (4 is the smudge's slot 8,
    // not the spray's slot 4).
    const std::vector<std::pair<int, int>> table{{0, 0}, {1, 1},  {2, 2},  {3, 3},   {4, 8},   {5, 7}, {6, 9},
                                                 {7, 11}, {8, 10}, {9, 4}, {10, 5}, {11, 6}, {12, 12}};
    // The numbers in the settings and the slots in the canvas do not run in parallel: setting 9
    // selects slot 4 and setting 4 selects slot 8. Comparing the pointer with the slot catches a
    // tool that was merely put in the wrong place.
    for (const auto& [number, slot] : table) {
        settings.setCurrentTool(number);
        draw()->updateCurrentDrawToolAndRefresh(true);
        ASSERT_TRUE(v->toolAtIndex(slot)) << slot;
        EXPECT_EQ(v->currentDrawTool(), v->toolAtIndex(slot).get()) << number;
    }
    settings.setCurrentTool(4);
    draw()->updateCurrentDrawToolAndRefresh(true);
    EXPECT_EQ(v->currentDrawTool(), v->smudgeDrawTool().get());
    // Out of range keeps the tool; the settings are still copied.
    settings.setCurrentTool(13);
    // Set together with the bad tool number to show that updateDrawToolsFromSettings() copies the
    // values even when it leaves the selected tool alone: 13 is one past the last number in the
    // table.
    settings.setSmudgeWidth(33);
    draw()->updateDrawToolsFromSettings();
    EXPECT_EQ(v->currentDrawTool(), v->smudgeDrawTool().get());
    EXPECT_NEAR(v->smudgeDrawTool()->width(), 33, 1.0); // the smudge keeps an even width
}

TEST_F(DrawHelperTest, FillOpacityReachesOnlyAVisibleFillColour)
{
    UserSettings& settings = UserSettings::sharedInstance();
    DrawableImageView* v = startDrawing();
    ASSERT_TRUE(v);
    settings.setFillOpacity(0.5);
    // A fill colour with alpha 0 means no fill. An opacity of 0.5 must not turn it into something
    // visible, so the tool's alpha stays 0.
    settings.setFillColor(SelectedColor(platform::Color::rgb(0, 0, 0, 0), 1, QString()));
    draw()->updateDrawToolsFromSettings();
    EXPECT_EQ(v->fillDrawTool()->color().alpha(), 0);
    settings.setFillColor(SelectedColor(platform::Color::rgb(1, 0, 0), 3, QString()));
    // A value different from the fill's 0.5, so a mix-up of the two opacities would show in the
    // checks below.
    settings.setSprayOpacity(0.25);
    draw()->updateDrawToolsFromSettings();
    // The fill keeps the transparent entry, so position 3 is the black swatch,
    // drawn as the pattern of its image at the fill's opacity.
    const platform::Color fill = v->fillDrawTool()->color();
    // patternImage() is used right after this, so a plain colour has to stop the test here.
    ASSERT_TRUE(fill.isPattern());
    EXPECT_DOUBLE_EQ(fill.alpha(), 0.5);
    EXPECT_EQ(QColor(fill.patternImage()->uprightQImage().pixel(4, 4)), QColor(Qt::black));
    EXPECT_DOUBLE_EQ(v->sprayDrawTool()->color().alpha(), 0.25);
}

namespace {

void mouseAt(QWidget* w, QEvent::Type type, QPointF p, Qt::MouseButton button = Qt::LeftButton)
{
    // Follows Qt's rules for mouse events: a move has no button of its own but reports the held
    // one in `buttons`, and at a release nothing is held any more. Tools that look at `buttons`
    // would otherwise not see a drag.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, p, w->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : button, buttons,
                  Qt::NoModifier);
    // sendEvent() delivers before it returns, so the effect can be checked on the next line
    // without running the event loop.
    QApplication::sendEvent(w, &e);
}

// The moves are evenly spaced and the last one lands on `to`. From (40, 40) to (200, 40) in ten
// moves the pointer goes to x = 56, 72 and so on up to 200.
void dragOn(QWidget* w, QPointF from, QPointF to, int moves = 10)
{
    mouseAt(w, QEvent::MouseButtonPress, from);
    for (int i = 1; i <= moves; ++i)
        mouseAt(w, QEvent::MouseMove, from + (to - from) * (double(i) / moves));
    mouseAt(w, QEvent::MouseButtonRelease, to);
}

// Null stands both for a widget that does not exist and for one that is hidden. isVisible() is
// also false while a parent is hidden, so tests that use this show the root view first.
QWidget* visibleChild(QWidget* in, const char* name)
{
    QWidget* w = in->findChild<QWidget*>(QString::fromLatin1(name));
    return w && w->isVisible() ? w : nullptr;
}

} // namespace

TEST_F(DrawHelperTest, TheFillDragShowsItsPreviewAndPanelAndTapsStillFill)
{
    UserSettings& settings = UserSettings::sharedInstance();
    DrawableImageView* v = startDrawing();
    ASSERT_TRUE(v);
    // Positions at the bottom edge and isVisible() only mean something once the screen has a size
    // and is shown.
    screens->root->view()->resize(900, 700);
    screens->root->view()->show();
    QWidget* screen = screens->main()->view();
    settings.setCurrentTool(3);
    draw()->updateCurrentDrawToolAndRefresh(true);
    auto fill = v->fillDrawTool();
    ASSERT_EQ(v->currentDrawTool(), fill.get());
    // The reference is kept through the whole test: the fills and the undo change the pixels of
    // this layer, they do not open another drawing.
    const MutableUIImage& fg = *v->info()->foreground();
    const double s = v->contentScale();

    // A drag: the preview over the canvas and the panel at the bottom of the screen.
    dragOn(v, QPointF(40, 40), QPointF(200, 40));
    inkora::test::runFor(0.5);
    ASSERT_TRUE(visibleChild(v, "FillPreview")) << "the preview shows";
    QWidget* panel = visibleChild(screen, "FillTolerancePanel");
    ASSERT_TRUE(panel) << "the tolerance panel shows";
    // QRect::bottom() is the last row inside, so one is added to get the edge. The panel hangs 4
    // points over the lower end of the screen.
    EXPECT_EQ(panel->geometry().bottom() + 1, screen->height() + 4) << "at the bottom edge";
    const QPoint tap(100, 100);
    // Mouse positions are in canvas points and pixels in drawing units, so the tap is divided by
    // the content scale: at a scale of 0.5 the tap at (100, 100) reads pixel (200, 200).
    const QPoint tapped = (QPointF(tap) / s).toPoint();
    EXPECT_EQ(fg.getPixelAt(tapped.x(), tapped.y())[3], 0) << "a preview paints nothing";

    // Cancel drops both; a tap then fills at once.
    QPushButton* cancel = nullptr;
    // The panel's buttons are found by their localized caption, which is what the user sees.
    for (QPushButton* b : panel->findChildren<QPushButton*>())
        if (b->text() == platform::localized(QStringLiteral("Cancel")))
            cancel = b;
    ASSERT_TRUE(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(visibleChild(v, "FillPreview"));
    EXPECT_FALSE(visibleChild(screen, "FillTolerancePanel"));
    EXPECT_FALSE(fill->isToleranceViewShowing());
    // A press and a release at one place are a tap. It only fills because Cancel has ended the
    // tolerance view; the preview must not swallow it.
    mouseAt(v, QEvent::MouseButtonPress, tap);
    mouseAt(v, QEvent::MouseButtonRelease, tap);
    inkora::test::runFor(1.0);
    EXPECT_GT(fg.getPixelAt(tapped.x(), tapped.y())[3], 0) << "the tap filled";

    // Another drag, then OK fills at the preview's point.
    v->undo();
    inkora::test::runFor(0.5);
    ASSERT_EQ(fg.getPixelAt(tapped.x(), tapped.y())[3], 0);
    dragOn(v, QPointF(40, 40), QPointF(200, 40));
    panel = visibleChild(screen, "FillTolerancePanel");
    ASSERT_TRUE(panel);
    QPushButton* ok = nullptr;
    for (QPushButton* b : panel->findChildren<QPushButton*>())
        if (b->text() == platform::localized(QStringLiteral("OK")))
            ok = b;
    ASSERT_TRUE(ok);
    // The pixel is read directly after the click, so OK has to fill before it returns and not on a
    // timer.
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_GT(fg.getPixelAt(tapped.x(), tapped.y())[3], 0) << "OK filled";
    EXPECT_FALSE(visibleChild(screen, "FillTolerancePanel"));
    // Filling the whole empty layer may have warned that the fill works on the
    // foreground only; that warning is not this test's business.
    for (platform::AlertView* alert : platform::AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(0, false);
    inkora::test::runFor(0.5);
}

TEST_F(DrawHelperTest, TheCloneSourceAndTheScissorsMagnifierShow)
{
    UserSettings& settings = UserSettings::sharedInstance();
    DrawableImageView* v = startDrawing();
    ASSERT_TRUE(v);
    screens->root->view()->resize(900, 700);
    screens->root->view()->show();
    QWidget* screen = screens->main()->view();

    // The scissors: a magnifier in the top-left corner while the lasso is drawn.
    settings.setCurrentTool(6);
    draw()->updateCurrentDrawToolAndRefresh(true);
    ASSERT_EQ(v->currentDrawTool(), v->scissorsDrawTool().get());
    mouseAt(v, QEvent::MouseButtonPress, QPointF(40, 40));
    // Each move goes 10 right and 8 down and the last reaches (140, 120). The button stays
    // pressed, because the magnifier is only there during the drag.
    for (int i = 1; i <= 10; ++i)
        mouseAt(v, QEvent::MouseMove, QPointF(40 + 10 * i, 40 + 8 * i));
    QWidget* magnifier = visibleChild(screen, "ScissorsMagnifier");
    ASSERT_TRUE(magnifier) << "shown while dragging";
    EXPECT_EQ(magnifier->geometry(), QRect(4, 4, 80, 80));
    mouseAt(v, QEvent::MouseButtonRelease, QPointF(140, 120));
    EXPECT_FALSE(visibleChild(screen, "ScissorsMagnifier")) << "gone when the drag ends";

    // The clone stamp: a long press picks the source; the marker stays at it.
    settings.setCurrentTool(8);
    draw()->updateCurrentDrawToolAndRefresh(true);
    // The canvas returns a more general tool type, so the cast both checks the kind and gives
    // access to the clone stamp itself.
    auto clone = std::dynamic_pointer_cast<CloneStampDrawTool>(v->cloneStampDrawTool());
    ASSERT_TRUE(clone);
    ASSERT_EQ(v->currentDrawTool(), clone.get());
    mouseAt(v, QEvent::MouseButtonPress, QPointF(100, 100));
    // The pointer is held still for longer than a long press takes; a move in between would make
    // it a stroke.
    inkora::test::runFor(1.5);
    QWidget* picker = visibleChild(screen, "CloneSourceIndicator");
    ASSERT_TRUE(picker) << "the magnifier while picking";
    mouseAt(v, QEvent::MouseButtonRelease, QPointF(100, 100));
    inkora::test::runFor(0.2);
    // Searched under the canvas and no longer under the whole screen: after the release the marker
    // is a child of the canvas, so it can stay at its source there.
    QWidget* marker = v->findChild<QWidget*>(QStringLiteral("CloneSourceIndicator"));
    ASSERT_TRUE(marker && marker->isVisible()) << "the source marker on the canvas";
    EXPECT_NEAR(marker->geometry().center().x(), 100, 2) << "under the press";
    EXPECT_NEAR(marker->geometry().center().y(), 100, 2);
}

TEST_F(DrawHelperTest, TheTolerancePanelSlidesUpFromBelowAndDownAgainInAThirdOfASecond)
{
    // Lets animations run over time instead of jumping to their end, so the positions in between
    // can be read as the virtual clock moves.
    platform::Animation::setImmediate(false);
    UserSettings::sharedInstance().setCurrentTool(3);
    DrawableImageView* v = startDrawing();
    ASSERT_TRUE(v);
    screens->root->view()->resize(900, 700);
    screens->root->view()->show();
    inkora::test::runFor(0.5);
    draw()->updateCurrentDrawToolAndRefresh(true);
    QWidget* screen = screens->main()->view();
    // findChild() also finds a hidden widget, so the panel can be measured before it has been
    // shown. The pointer is used for the whole test, which sees the same panel come and go.
    auto* panel = screen->findChild<QWidget*>(QStringLiteral("FillTolerancePanel"));
    ASSERT_TRUE(panel);
    // Both positions are top edges. On a screen 700 high with a panel of 100 the shown one is 604
    // (4 over the edge) and the one below is 750, where the panel's centre lies at 800.
    const int shownTop = screen->height() - panel->height() + 4;
    const int belowTop = screen->height() + panel->height() / 2; // its centre a panel height below the edge
    const int x = (screen->width() - panel->width()) / 2;

    dragOn(v, QPointF(40, 40), QPointF(200, 40));
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->pos(), QPoint(x, belowTop)) << "it starts below the bottom edge";
    // Easing out: past three quarters of the way at half the time.
    inkora::test::runFor(0.165);
    // A quadratic ease-out has covered 1 - 0.5² = 0.75 of the way at half the time. The check asks
    // for more than 0.7, which a linear slide with its 0.5 would miss.
    EXPECT_LT(panel->y(), belowTop - (belowTop - shownTop) * 0.7);
    EXPECT_GT(panel->y(), shownTop);
    // Together with the 0.165 before this makes 0.365 s, a little more than the 0.33 s the slide
    // takes.
    inkora::test::runFor(0.2);
    EXPECT_EQ(panel->pos(), QPoint(x, shownTop)) << "in place after 0.33 s";
    // What the screen shows: the panel's buttons inside the window, its bottom 4 points below.
    const QImage shot = screen->grab().toImage();
    // A pixel 20 above the panel gives the colour of the uncovered screen, to compare with the
    // strip across the panel.
    const QColor page = shot.pixelColor(x + panel->width() / 2, shownTop - 20);
    EXPECT_GT(inkora::test::colorDistance(
                  inkora::test::dominantColor(shot, QRect(x + 70, shownTop + 4, panel->width() - 140, 50)), page),
              0)
        << "the panel covers the bottom of the screen";

    // Cancel: it slides down, easing in (a quarter of the way at half the time), then goes.
    QPushButton* cancel = nullptr;
    for (QPushButton* b : panel->findChildren<QPushButton*>())
        if (b->text() == platform::localized(QStringLiteral("Cancel")))
            cancel = b;
    ASSERT_TRUE(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    // Directly after the click the panel has not moved: the slide begins where it stands and does
    // not jump.
    EXPECT_EQ(panel->y(), shownTop);
    inkora::test::runFor(0.165);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_GT(panel->y(), shownTop);
    // An ease-in has covered 0.5² = 0.25 of the way at half the time, so the panel must be past
    // the start but short of 0.3.
    EXPECT_LT(panel->y(), shownTop + (belowTop - shownTop) * 0.3);
    inkora::test::runFor(0.2);
    EXPECT_FALSE(panel->isVisible()) << "gone once below the edge";
    EXPECT_EQ(panel->y(), belowTop);

    // A new drag while it slides away brings it back up.
    dragOn(v, QPointF(40, 40), QPointF(200, 40));
    QTest::mouseClick(cancel, Qt::LeftButton);
    // Stops in the middle of the slide down. The drag that follows must also cancel the hiding at
    // the end of that slide, or the panel would vanish after it had come back.
    inkora::test::runFor(0.1);
    dragOn(v, QPointF(40, 40), QPointF(200, 40));
    inkora::test::runFor(0.5);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->pos(), QPoint(x, shownTop));
    // Leaves the panel closed and the slide finished before the screen is destroyed.
    QTest::mouseClick(cancel, Qt::LeftButton);
    inkora::test::runFor(0.5);
}

TEST_F(DrawHelperTest, TheFillPreviewCoversExactlyTheScreenPixelsOfItsRegionAtAnyZoom)
{
    UserSettings::sharedInstance().setCurrentTool(3);
    DrawableImageView* v = startDrawing();
    ASSERT_TRUE(v);
    screens->root->view()->resize(900, 700);
    screens->root->view()->show();
    draw()->updateCurrentDrawToolAndRefresh(true);
    // The canvas sits in a content widget and that one in the scroll view, so the scroll view is
    // two parents up.
    auto* scroll = qobject_cast<ImageScrollView*>(v->parentWidget()->parentWidget());
    ASSERT_TRUE(scroll);
    // A black block on the transparent foreground: the fill's region.
    MutableUIImage& fg = *v->info()->foreground();
    // The odd origin and size make the block's edges fall between screen pixels at most of the
    // zooms: at 0.51 the left edge is at 51.51. That is where a preview rounded differently from
    // the canvas would be off by one.
    const QRect block(101, 61, 120, 77);
    for (int y = block.top(); y <= block.bottom(); ++y)
        for (int x = block.left(); x <= block.right(); ++x) {
            std::uint8_t* p = fg.getPixelAt(x, y);
            p[0] = p[1] = p[2] = 0;
            p[3] = 255;
        }
    // The pixels were written straight into the layer's memory, so the drawing and the view have
    // to be told before the canvas shows them.
    v->info()->flush();
    v->refreshRect();
    for (const double zoom : {0.51, 0.77, 1.0, 1.96, 3.3}) {
        SCOPED_TRACE(zoom);
        // The limits are widened before the zoom is set, otherwise values such as 0.51 or 3.3
        // could be held back by the old ones. The check on contentScale() makes sure the wanted
        // zoom is in force.
        scroll->setMinimumZoomScale(0.25);
        scroll->setMaximumZoomScale(4);
        scroll->setZoomScale(zoom, false);
        inkora::test::runPending();
        ASSERT_DOUBLE_EQ(v->contentScale(), zoom);
        // Around the block, on screen.
        const QRect area = QRectF(QPointF(block.adjusted(-20, -20, 20, 20).topLeft()) * zoom,
                                  QSizeF(block.adjusted(-20, -20, 20, 20).size()) * zoom)
                               .toAlignedRect();
        // Taken before the drag, as the reference for which screen pixels show the block. The area
        // is 20 drawing units larger on each side, so paint outside the block would be seen as
        // well.
        const QImage before = v->grab(area).toImage();
        const QPointF inside = QPointF(block.center()) * zoom;
        // Starts and ends 8 units inside the block, so the fill takes the black region and not the
        // transparent one around it.
        dragOn(v, QPointF(block.topLeft() + QPoint(8, 8)) * zoom, QPointF(block.bottomRight() - QPoint(8, 8)) * zoom,
               2);
        ASSERT_TRUE(visibleChild(v, "FillPreview"));
        const QImage after = v->grab(area).toImage();
        // Down a column and along a row through the block: the preview's red lies on
        // exactly the screen pixels that show the black block.
        auto black = [](QColor c) { return c.red() < 40 && c.green() < 40 && c.blue() < 40; };
        auto red = [](QColor c) { return c.red() > 200 && c.green() < 40 && c.blue() < 40; };
        // The grabbed image begins at the area's corner, so the canvas position is moved by that
        // much.
        const int column = int(inside.x()) - area.x(), row = int(inside.y()) - area.y();
        int blackRows = 0;
        for (int y = 0; y < before.height(); ++y) {
            const bool wasBlack = black(before.pixelColor(column, y));
            // Counts the black pixels met on the way. Without them the comparison could pass with
            // no red and no black at all.
            blackRows += wasBlack;
            EXPECT_EQ(red(after.pixelColor(column, y)), wasBlack) << "screen row " << y;
        }
        EXPECT_GT(blackRows, 0);
        for (int x = 0; x < before.width(); ++x)
            EXPECT_EQ(red(after.pixelColor(x, row)), black(before.pixelColor(x, row)))
                << "screen column " << x;
        // Ends the preview, so that the next zoom's reference picture shows the bare block again.
        v->fillDrawTool()->cancelTapped();
    }
}

TEST_F(DrawHelperTest, TheCloneSourceMarkerGrowsPulsesShrinksToTheBrushAndFadesOut)
{
    platform::Animation::setImmediate(false);
    UserSettings& settings = UserSettings::sharedInstance();
    settings.setCurrentTool(8);
    DrawableImageView* v = startDrawing();
    ASSERT_TRUE(v);
    screens->root->view()->resize(900, 700);
    screens->root->view()->show();
    inkora::test::runFor(0.5);
    QWidget* screen = screens->main()->view();
    auto clone = std::dynamic_pointer_cast<CloneStampDrawTool>(v->cloneStampDrawTool());
    ASSERT_TRUE(clone);
    // The same widget serves as magnifier over the screen and as marker on the canvas and only
    // changes its parent, so one pointer is enough for the whole test.
    auto* marker = screen->findChild<Magnifier*>(QStringLiteral("CloneSourceIndicator"));
    ASSERT_TRUE(marker);
    // The rim's colour where the marker meets its left edge, halfway down.
    auto rimColour = [&] {
        // One pixel in from the left at half height lies on the rim even where the rim is thin.
        const QImage shot = marker->grab().toImage();
        return shot.pixelColor(1, shot.height() / 2);
    };
    auto isRed = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
    auto isYellow = [](QColor c) { return c.red() > 200 && c.green() > 200 && c.blue() < 60; };

    // The two widths take the two sides of the rim's rule: 0.1 × 10 gives a rim of 1, while 0.1 ×
    // 40 would give 4 and is held at 2.
    for (const double width : {10.0, 40.0}) {
        SCOPED_TRACE(width);
        settings.setCloneStampWidth(float(width));
        draw()->updateCurrentDrawToolAndRefresh(true);
        ASSERT_EQ(v->currentDrawTool(), clone.get());
        const double base = clone->baseSize();
        const QPoint press(200, 150);
        const QPointF pressOnScreen = QPointF(v->mapTo(screen, press));

        // The long press: the marker appears at the press, half the magnifier's size.
        mouseAt(v, QEvent::MouseButtonPress, press);
        // Goes on in steps of 10 ms, for 2 s at most, and stops as soon as the long press is
        // recognised. The times that follow are therefore counted from the start of the animation
        // and not from the press.
        for (int i = 0; i < 200 && !clone->isLongTapping(); ++i)
            inkora::test::runFor(0.01);
        ASSERT_TRUE(clone->isLongTapping());
        ASSERT_TRUE(marker->isVisible());
        EXPECT_EQ(marker->parentWidget(), screen);
        EXPECT_NEAR(marker->width(), base / 2, 2);
        EXPECT_NEAR(marker->geometry().center().x(), pressOnScreen.x(), 2);
        EXPECT_NEAR(marker->geometry().center().y(), pressOnScreen.y(), 2);
        EXPECT_EQ(marker->rim(), QColor(Qt::red)) << "the rim starts red";
        // Halfway: on its way to the top-left corner; after half a second, there.
        inkora::test::runFor(0.25);
        // Strictly between the two sizes, with 4 points to spare, so neither a jump to the end nor
        // an animation that has not begun would pass.
        EXPECT_GT(marker->width(), base / 2 + 4);
        EXPECT_LT(marker->width(), base - 4);
        EXPECT_LT(marker->x(), pressOnScreen.x() - base / 4);
        // 0.25 and 0.3 make 0.55 s, just past the half second the move takes; the rim is near its
        // yellow peak at the same moment.
        inkora::test::runFor(0.3);
        EXPECT_EQ(marker->geometry(), QRect(4, 4, int(base), int(base)));
        // The rim pulses: yellow after half a second, red again after a whole one.
        EXPECT_TRUE(isYellow(rimColour())) << rimColour().name().toStdString();
        // Brings the time since the long press to a whole second, where the pulse is back at red.
        inkora::test::runFor(0.45);
        EXPECT_TRUE(isRed(rimColour())) << rimColour().name().toStdString();
        EXPECT_EQ(marker->background().alpha(), 255) << "a black magnifier";

        // The press ends: the marker moves onto the canvas where it stood on screen and
        // shrinks over half a second into a brush-sized marker at the source.
        mouseAt(v, QEvent::MouseButtonRelease, press);
        // Changing the parent changes what the marker's position refers to. The next check maps it
        // back to the screen to prove that it did not jump while moving over.
        EXPECT_EQ(marker->parentWidget(), v);
        EXPECT_EQ(QRect(v->mapTo(screen, marker->pos()), marker->size()), QRect(4, 4, int(base), int(base)));
        inkora::test::runFor(0.25);
        EXPECT_LT(marker->width(), base - 4);
        inkora::test::runFor(0.3);
        const double s = v->contentScale();
        // The brush width is in drawing units, so the size on screen is that width times the
        // content scale.
        const double side = clone->adjustedWidth() * s;
        EXPECT_NEAR(marker->width(), side, 1.5);
        EXPECT_NEAR(QRectF(marker->geometry()).center().x(), press.x(), 1.5);
        EXPECT_NEAR(QRectF(marker->geometry()).center().y(), press.y(), 1.5);
        EXPECT_EQ(marker->background().alpha(), 0) << "see-through on the canvas";
        // Its rim is min(0.1 × width, 2) drawing units wide: count the rim's pixels in
        // from the left edge along the middle row (the page under it is white).
        const double rim = std::min(0.1 * clone->adjustedWidth(), 2.0) * s;
        const QImage shot = marker->grab().toImage();
        int rimPixels = 0;
        // Only the left half of the row is counted, or the rim on the right side would double the
        // number.
        for (int x = 0; x < shot.width() / 2; ++x) {
            const QColor c = shot.pixelColor(x, shot.height() / 2);
            // Accepts any phase of the pulse, since red and yellow both have much red and little
            // blue. The white page fails on its blue and a transparent pixel on its alpha.
            if (c.alpha() > 128 && c.blue() < 128 && c.red() > 128)
                ++rimPixels;
        }
        EXPECT_NEAR(rimPixels, rim, 1.0);

        // A reset fades it out over half a second, then it goes.
        clone->reset();
        inkora::test::runFor(0.25);
        EXPECT_TRUE(marker->isVisible());
        // Half of the fade is over, so the opacity must be near 0.5; the wide bounds leave room
        // for easing and clock steps.
        EXPECT_GT(marker->opacity(), 0.3);
        EXPECT_LT(marker->opacity(), 0.7);
        inkora::test::runFor(0.3);
        EXPECT_FALSE(marker->isVisible());
    }
}

TEST_F(DrawHelperTest, ABlankPageWhileZoomedInIsFittedAndCentred)
{
    DrawableImageView* v = startDrawing();
    ASSERT_TRUE(v);
    screens->root->view()->resize(900, 700);
    screens->root->view()->show();
    auto* scroll = qobject_cast<ImageScrollView*>(v->parentWidget()->parentWidget());
    ASSERT_TRUE(scroll);
    const double fit = scroll->fitScale();
    // Ctrl+wheel over the right of the page: zoomed in and scrolled.
    const QPointF at(scroll->width() * 0.8, scroll->height() * 0.8);
    for (int i = 0; i < 2; ++i) {
        // 120 is one notch of a wheel. The event needs the place both in the canvas and on the
        // screen, and the canvas position is worked out again for each notch because the first has
        // already moved the canvas.
        QWheelEvent wheel(v->mapFrom(scroll, at.toPoint()), scroll->mapToGlobal(at), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(v, &wheel);
    }
    // Makes sure the view really is zoomed and scrolled; otherwise the checks after the new page
    // would pass without anything having been reset.
    ASSERT_GT(scroll->zoomScale(), fit * 1.2);
    ASSERT_NE(scroll->contentOffset(), QPointF());

    screens->main()->toolHelper()->confirmStartOverBlank();
    inkora::test::runFor(0.5);
    // The old pointer `v` is not used from here on, because starting over opens another drawing.
    DrawableImageView* page = draw()->drawableImage();
    ASSERT_TRUE(page);
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), scroll->fitScale());
    EXPECT_EQ(scroll->contentOffset(), QPointF());
    // The page's rectangle in the coordinates of the scroll view, so it can be compared with the
    // visible area whatever lies between the two widgets.
    const QRect shown(page->mapTo(scroll, QPoint(0, 0)), page->geometry().size());
    EXPECT_NEAR(shown.center().x(), scroll->width() / 2.0, 8) << "centred across";
    EXPECT_NEAR(shown.center().y(), scroll->height() / 2.0, 8) << "and down";
    EXPECT_GE(shown.left(), 0);
    EXPECT_GE(shown.top(), 0);
    EXPECT_TRUE(draw()->statusLabelText().contains(QStringLiteral("%1%").arg(qRound(scroll->zoomScale() * 100))))
        << draw()->statusLabelText().toStdString();
}

TEST_F(DrawHelperTest, MiddleDragAndSpaceDragPanTheViewWithoutDrawing)
{
    DrawableImageView* v = startDrawing();
    ASSERT_TRUE(v);
    screens->root->view()->resize(900, 700);
    screens->root->view()->show();
    auto* scroll = qobject_cast<ImageScrollView*>(v->parentWidget()->parentWidget());
    ASSERT_TRUE(scroll);
    const QPointF centre(scroll->width() / 2.0, scroll->height() / 2.0);
    // Three notches make the page larger than the view. Fitted, it would have nothing to pan.
    for (int i = 0; i < 3; ++i) {
        QWheelEvent wheel(v->mapFrom(scroll, centre.toPoint()), scroll->mapToGlobal(centre), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(v, &wheel);
    }
    const MutableUIImage& fg = *v->info()->foreground();
    // The pointer moves over the screen; the canvas may move under it.
    auto send = [&](QEvent::Type type, QPointF inScroll, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const QPointF global = scroll->mapToGlobal(inScroll);
        // The canvas position is worked out from the global one for every event, because panning
        // moves the canvas under a pointer that follows the screen.
        QMouseEvent e(type, v->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(v, &e);
    };
    auto drag = [&](Qt::MouseButton button, QPointF by) {
        send(QEvent::MouseButtonPress, centre, button, button);
        for (int i = 1; i <= 10; ++i)
            send(QEvent::MouseMove, centre + by * (i / 10.0), Qt::NoButton, button);
        send(QEvent::MouseButtonRelease, centre + by, button, Qt::NoButton);
    };
    // The zoom has to come to rest before the offset is noted, or its own movement would be
    // counted as panning.
    inkora::test::runFor(1.0); // the wheel's zoom ends
    const QPointF before = scroll->contentOffset();
    drag(Qt::MiddleButton, QPointF(-60, -40));
    // Content follows the pointer, so the offset changes the other way: a drag by (-60, -40) adds
    // (60, 40).
    EXPECT_EQ(scroll->contentOffset(), before + QPointF(60, 40)) << "the middle button pans";

    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(v, &space);
    drag(Qt::LeftButton, QPointF(30, 20));
    QKeyEvent spaceUp(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(v, &spaceUp);
    // The drag by (30, 20) takes that much from the (60, 40) before, which leaves (30, 20).
    EXPECT_EQ(scroll->contentOffset(), before + QPointF(30, 20)) << "Space with the left button pans back";
    // Checked before the tool is selected and used below, so a single pixel here can only come
    // from one of the two pans.
    EXPECT_FALSE(fg.hasNonTransparentPixel()) << "neither drag drew";
    EXPECT_FALSE(v->canUndo());

    // Space let go: the left button draws again.
    UserSettings::sharedInstance().setCurrentTool(0);
    draw()->updateCurrentDrawToolAndRefresh(true);
    drag(Qt::LeftButton, QPointF(60, 0));
    inkora::test::runFor(0.2);
    // The same kind of drag as before, but now the offset has to stay and the layer to change: the
    // Space state must end with the key's release.
    EXPECT_EQ(scroll->contentOffset(), before + QPointF(30, 20));
    EXPECT_TRUE(fg.hasNonTransparentPixel());
}

TEST_F(DrawHelperTest, ATabletPenDrawsWithItsPressureFromTheStart)
{
    DrawableImageView* v = startDrawing();
    ASSERT_TRUE(v);
    screens->root->view()->resize(900, 700);
    screens->root->view()->show();
    UserSettings::sharedInstance().setCurrentTool(0);
    draw()->updateCurrentDrawToolAndRefresh(true);
    // Static, so the device is made once and outlives the events that refer to it. It declares
    // position and pressure, the two values this test sends.
    static QPointingDevice* pen = new QPointingDevice(
        QStringLiteral("helper test pen"), 4343, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    auto tablet = [&](QEvent::Type type, QPointF p, double pressure) {
        // Same rule as for the mouse: a move names no button of its own, and after the release
        // none is held.
        const Qt::MouseButton button = type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons = type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton;
        QTabletEvent e(type, pen, p, v->mapToGlobal(p), pressure, 0, 0, 0, 0, 0, Qt::NoModifier, button, buttons);
        QApplication::sendEvent(v, &e);
    };
    // No connect step: the pen is known as a pen, so even a 4-point move draws
    // (a mouse would need 12), at the pen's pressure.
    tablet(QEvent::TabletPress, QPointF(100, 100), 0.4);
    // Only 4 points from the press, and the pen tool must already be drawing with it; the pressure
    // is read here, while the pen is still down.
    tablet(QEvent::TabletMove, QPointF(104, 100), 0.4);
    EXPECT_TRUE(v->penDrawTool()->stylusIsDown());
    EXPECT_NEAR(v->penDrawTool()->pressure(), 0.4, 0.01);
    for (int x = 108; x <= 160; x += 4)
        tablet(QEvent::TabletMove, QPointF(x, 100), 0.4);
    tablet(QEvent::TabletRelease, QPointF(160, 100), 0);
    inkora::test::runFor(0.2);
    EXPECT_TRUE(v->canUndo()) << "the pen drew";
}

TEST_F(DrawHelperTest, TheEyeDropperSetsTheSevenToolColours)
{
    UserSettings& s = UserSettings::sharedInstance();
    DrawableImageView* v = startDrawing();
    ASSERT_TRUE(v);
    // The eraser is the one tool setting watched here that has nothing to do with colour and so
    // must come through unchanged.
    const auto eraserBefore = s.eraserWidth();
    const auto green = platform::Color::rgb(0, 1, 0);
    // Calls the report directly, as the canvas would after a pick, so the test does not depend on
    // what is painted.
    draw()->drawableImageViewDidSelectColor(*v, green);
    for (const SelectedColor& c : {s.recolorColor(), s.chalkColor(), s.sprayColor(), s.softColor(), s.fillColor(),
                                   s.calligraphyColor(), s.brushColor()}) {
        // The colour is dereferenced in the next line, so a setting without one has to end the
        // test.
        ASSERT_TRUE(c.rgbColor());
        EXPECT_EQ(*c.rgbColor(), green);
        EXPECT_EQ(c.selectedIndex(), 0);
    }
    EXPECT_EQ(s.eraserWidth(), eraserBefore);
    // The tools have the colour at once: the strokes as the colour strip's
    // pattern of a wheel colour, the recolour brush as the plain colour.
    for (const platform::Color& c : {v->penDrawTool()->color(), v->calligraphyPenDrawTool()->color()}) {
        ASSERT_TRUE(c.isPattern());
        EXPECT_EQ(QColor(c.patternImage()->uprightQImage().pixel(64, 64)), QColor(0, 255, 0));
    }
    EXPECT_EQ(v->recolorDrawTool()->color(), green);
}

TEST_F(DrawHelperTest, ChangeReportsKeepTheUndoButtonsAndReachThePeers)
{
    auto transport = std::make_shared<TestTransport>();
    DrawableImageView* v = startDrawing(transport);
    ASSERT_TRUE(v);
    DrawHelper* draw = this->draw();

    // Without a session only the buttons follow.
    draw->drawableImageViewDidSaveUndo(*v);
    EXPECT_TRUE(draw->isUndoEnabled());
    // Every report sets both buttons: saving a step makes undo possible and drops redo, while undo
    // and redo each trade one for the other. Swapping the layers ends the history altogether.
    EXPECT_FALSE(draw->isRedoEnabled());
    draw->drawableImageViewDidUndo(*v, false);
    EXPECT_FALSE(draw->isUndoEnabled());
    EXPECT_TRUE(draw->isRedoEnabled());
    draw->drawableImageViewDidRedo(*v, false);
    EXPECT_TRUE(draw->isUndoEnabled());
    EXPECT_FALSE(draw->isRedoEnabled());
    draw->drawableImageViewDidSwapForegroundAndBackground(*v);
    EXPECT_FALSE(draw->isUndoEnabled());
    EXPECT_FALSE(draw->isRedoEnabled());

    // With a session as host in control: the start clears the history and sends
    // the drawing; every report becomes one frame.
    draw->showMultiPeer();
    ASSERT_TRUE(draw->drawPeerHelper());
    EXPECT_EQ(transport->starts, 1);
    // Set before the session starts, because only a host in control sends its drawing at the
    // start.
    transport->set(true, true, 1);
    // Turns the undo button on, so that its going off at the session's start is a visible change.
    draw->drawableImageViewDidSaveUndo(*v);
    transport->beginSession();
    EXPECT_FALSE(draw->isUndoEnabled());
    ASSERT_EQ(transport->types.size(), 1u);
    EXPECT_EQ(transport->types[0], DrawPeerProtocol::kNewDrawing);
    // Drops the frame for the drawing itself, so the comparison below covers the eleven reports
    // and nothing else.
    transport->types.clear();
    auto image = ImageFromColorAndSize(platform::Color::rgb(1, 0, 0), QSizeF(4, 4));
    draw->drawableImageViewDidUndo(*v, true);
    draw->drawableImageViewDidRedo(*v, true);
    draw->drawableImageViewDidMergeToForeground(*v);
    draw->drawableImageViewDidMergeToBackground(*v);
    draw->drawableImageViewForegroundDidChange(*v, image);
    draw->drawableImageViewBackgroundDidChange(*v, image);
    draw->drawableImageViewDidChangeForegroundWithRect(*v, QRectF(0, 0, 4, 4), image);
    draw->drawableImageViewDidSwapForegroundAndBackground(*v);
    draw->drawableImageViewDidMaskToForeground(*v);
    draw->drawableImageViewBackgroundOnTopDidChange(*v);
    draw->drawableImageViewFlipped(*v, true, false, 90, QRectF(), QSizeF());
    // They leave on the main queue, behind any stroke reported before them.
    inkora::test::runPending();
    // The reports were made in the order of their type numbers, so the list runs without a gap
    // from 0x10006 to 0x10010. A report that is lost, doubled or out of order breaks the
    // comparison.
    EXPECT_EQ(transport->types, (std::vector<quint32>{0x10006, 0x10007, 0x10008, 0x10009, 0x1000A, 0x1000B, 0x1000C,
                                                      0x1000D, 0x1000E, 0x1000F, 0x10010}));
    // Out of control nothing is sent.
    transport->types.clear();
    // Still host and still with a peer; control alone is taken away, so that is what stops the
    // sending.
    transport->set(true, false, 1);
    draw->drawableImageViewDidUndo(*v, true);
    inkora::test::runPending();
    EXPECT_TRUE(transport->types.empty());

    // Leaving with peers connected asks first; No keeps the session.
    draw->showMultiPeer();
    // This second call finds a session running and therefore asks about leaving it instead of
    // starting another.
    inkora::test::runFor(0.5);
    const auto alerts = platform::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0]->message(), text("Text_ConfirmLeaveSession"));
    // The cancel button is the No of this question, so the transport must not have been stopped
    // afterwards.
    alerts[0]->dismissWithClickedButtonIndex(alerts[0]->cancelButtonIndex(), false);
    inkora::test::runFor(0.5);
    EXPECT_EQ(transport->stops, 0);
    // The session's end tears it down and forgets its blocks.
    transport->endSession();
    EXPECT_FALSE(draw->drawPeerHelper());
    EXPECT_EQ(transport->stops, 1);
    // The test still holds the transport after the helper is gone. Blocks left registered there
    // could call into the destroyed helper at the next notification.
    EXPECT_EQ(transport->sessionStartedBlockCount(), 0u);
    EXPECT_EQ(transport->sessionEndedBlockCount(), 0u);
}

TEST_F(DrawHelperTest, AReceivedDrawingReplacesTheCurrentOneOnlyOnceItIsKept)
{
    auto transport = std::make_shared<TestTransport>();
    ASSERT_TRUE(startDrawing(transport));
    DrawHelper* draw = this->draw();
    const QSize before(int(draw->info()->width()), int(draw->info()->height()));
    draw->setupMultiPeer();
    // A guest that is in control would be allowed to send. That nothing is sent further down is
    // therefore due to the drawing having been received, not to missing control.
    transport->set(false, true, 1);
    auto received = DrawingInfo::create(ImageFromColorAndSize(platform::Color::rgb(0, 0, 1), QSizeF(64, 48)), nullptr,
                                        QString(), QString());
    ASSERT_TRUE(received);

    // The previous-drawing file cannot be written: the received drawing is dropped.
    const QString recent = BlankPage::recentImagePath();
    // A folder at the very path where the file should go makes writing it fail, whatever rights
    // the test runs with.
    ASSERT_TRUE(QDir().mkpath(recent));
    draw->drawPeerHelper()->receivedInfo(received);
    inkora::test::runFor(0.5);
    // The old size shows that keeping the previous drawing comes first: if that fails, the
    // received one is not installed.
    EXPECT_EQ(QSize(int(draw->info()->width()), int(draw->info()->height())), before);
    ASSERT_TRUE(QDir(recent).removeRecursively());

    // Once it can be kept, the received one becomes the working drawing and is not sent back.
    draw->drawPeerHelper()->receivedInfo(received);
    inkora::test::runFor(0.5);
    EXPECT_EQ(draw->info()->width(), 64u);
    // The received drawing had no file of its own; on arrival it is given the autosave path, so it
    // is the one the next start reopens.
    EXPECT_EQ(draw->info()->backingFileName(), UserSettings::sharedInstance().autosaveFile());
    EXPECT_TRUE(transport->types.empty());
    auto kept = DrawingInfo::createWithBackingFile(recent);
    ASSERT_TRUE(kept);
    EXPECT_EQ(QSize(int(kept->width()), int(kept->height())), before);
    // The kept copy has no undo history with it, only the drawing.
    EXPECT_FALSE(kept->props().contains("undoState"));
}

TEST_F(DrawHelperTest, TheCollageSnapshotComesBackOverTheWorkingDrawing)
{
    ASSERT_TRUE(startDrawing());
    DrawHelper* draw = this->draw();
    ASSERT_TRUE(draw->saveTempImage());
    const QSize before(int(draw->info()->width()), int(draw->info()->height()));
    // The new drawing is 30 × 20, clearly not the size of the page, so the size alone tells which
    // of the two is open.
    ASSERT_TRUE(draw->newDrawingWithBackground(ImageFromColorAndSize(platform::Color::rgb(0, 1, 0), QSizeF(30, 20))));
    EXPECT_EQ(draw->info()->width(), 30u);
    EXPECT_TRUE(draw->loadTempImage());
    ASSERT_TRUE(draw->drawableImage());
    EXPECT_EQ(QSize(int(draw->info()->width()), int(draw->info()->height())), before);
    EXPECT_EQ(draw->info()->backingFileName(), UserSettings::sharedInstance().autosaveFile());
    // The snapshot is used up by the restore; its file has moved to the working path and must not
    // be left to be loaded again.
    EXPECT_FALSE(QFile::exists(DrawHelper::tempImageFileName()));
    EXPECT_TRUE(visibleMessages().isEmpty());
}

// A snapshot that is missing, unreadable or cannot be moved never costs the drawing
// being worked on: it stays open and on disk, byte for byte.
TEST_F(DrawHelperTest, AFailedSnapshotRestoreKeepsTheWorkingDrawing)
{
    ASSERT_TRUE(startDrawing());
    DrawHelper* draw = this->draw();
    const QString path = UserSettings::sharedInstance().autosaveFile();
    const QString snapshot = DrawHelper::tempImageFileName();
    // An unreadable file gives empty bytes, so the comparison below would fail if the working file
    // had disappeared.
    auto readAll = [](const QString& p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // `prepare` damages the snapshot, `failRename` breaks the last step with a good one, and
    // `told` says whether the user gets a message. Only the missing snapshot is passed over in
    // silence.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        bool failRename;
        bool told;
    };
    const std::vector<Case> cases = {
        {"missing", [&] { QFile::remove(snapshot); }, false, false},
        {"unreadable",
         [&] {
             QFile f(snapshot);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write("not a drawing at all");
         },
         false, true},
        {"truncated",
         [&] {
             ASSERT_TRUE(draw->saveTempImage());
             QFile f(snapshot);
             // Half of a real snapshot starts like a proper drawing, so it tests that the whole
             // content is checked and not just the beginning.
             ASSERT_TRUE(f.resize(f.size() / 2));
         },
         false, true},
        {"good, but the rename fails", [&] { ASSERT_TRUE(draw->saveTempImage()); }, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a drawing that differs from any snapshot taken before.
        ASSERT_TRUE(draw->newDrawingWithBackground(ImageFromColorAndSize(platform::Color::rgb(0, 0, 1), QSizeF(40, 24))));
        // Runs after the new drawing has been made, so a snapshot taken here holds the blue 40 ×
        // 24 drawing.
        c.prepare();
        if (c.failRename)
            draw->replaceFile = [](const QString&, const QString&) { return false; };
        // Writes out what is still in memory before the bytes are read. Otherwise a later write of
        // the same drawing would look like a change made by the restore.
        draw->info()->flush();
        const QByteArray onDisk = readAll(path);
        DrawableImageView* open = draw->drawableImage();

        EXPECT_FALSE(draw->loadTempImage());
        inkora::test::runFor(0.2);

        // The very same view has to be there, not an equal one reopened from the file.
        EXPECT_EQ(draw->drawableImage(), open) << "the open drawing stays";
        EXPECT_EQ(draw->info()->width(), 40u);
        EXPECT_EQ(readAll(path), onDisk) << "and so does its file";
        EXPECT_TRUE(DrawingInfo::createWithBackingFile(path));
        const QStringList told = visibleMessages();
        EXPECT_EQ(told.count(text("Text_SnapshotCouldNotBeRestored")), c.told ? 1 : 0);
        for (platform::AlertView* alert : platform::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        inkora::test::runFor(0.2);
        // Puts a working rename back for the next case. std::rename() reports success as 0, hence
        // the comparison.
        draw->replaceFile = [](const QString& from, const QString& to) {
            return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
        };
    }
}

TEST_F(DrawHelperTest, FlipKeepsThePreviousDrawingOnlyWhenItChangesSomething)
{
    startDrawing(nullptr, false);
    DrawHelper* draw = this->draw();
    // Made before start(), so that the helper opens this small drawing of known size instead of a
    // blank page.
    ASSERT_TRUE(draw->newDrawingWithBackground(ImageFromColorAndSize(platform::Color::rgb(0, 0, 1), QSizeF(40, 20))));
    draw->start(); // the drawing just made is the working one
    inkora::test::runPending();
    // Removes any earlier copy, so a file found at this path afterwards was written by the flip.
    QFile::remove(BlankPage::recentImagePath());
    DrawableImageView* v = draw->drawableImage();
    ASSERT_TRUE(v);
    draw->drawableImageViewDidSaveUndo(*v);
    // Nothing to change: no previous drawing, buttons as they were.
    draw->flipHorizontal(false, false, 0, QRectF(), QSizeF(0, 0));
    // Waits as long as after the real turn below, so a copy written late would be noticed as well.
    inkora::test::runFor(0.5);
    EXPECT_FALSE(QFile::exists(BlankPage::recentImagePath()));
    EXPECT_TRUE(draw->isUndoEnabled());
    // A quarter turn: the drawing as it was is kept, the history is gone.
    draw->flipHorizontal(false, false, 90, QRectF(), QSizeF(0, 0));
    inkora::test::runFor(0.5);
    EXPECT_FALSE(draw->isUndoEnabled());
    EXPECT_FALSE(draw->isRedoEnabled());
    // Turned on its side (the editor's size limits may scale it).
    EXPECT_LT(draw->info()->width(), draw->info()->height());
    // The copy has the old 40 × 20, so it was taken before the turn and not from its result.
    auto kept = DrawingInfo::createWithBackingFile(BlankPage::recentImagePath());
    ASSERT_TRUE(kept);
    EXPECT_EQ(QSize(int(kept->width()), int(kept->height())), QSize(40, 20));
    EXPECT_TRUE(draw->statusLabelText().startsWith(
        QStringLiteral("%1x%2 - ").arg(draw->info()->width()).arg(draw->info()->height())))
        << draw->statusLabelText().toStdString();
}

TEST_F(DrawHelperTest, AFlipThatCannotBeMadeLeavesTheDrawingAndItsUndoButtons)
{
    startDrawing(nullptr, false);
    DrawHelper* draw = this->draw();
    ASSERT_TRUE(draw->newDrawingWithBackground(ImageFromColorAndSize(platform::Color::rgb(0, 0, 1), QSizeF(40, 20))));
    draw->start();
    inkora::test::runPending();
    DrawableImageView* v = draw->drawableImage();
    ASSERT_TRUE(v);
    // Gives the drawing an undo step to lose: the failed edit has to leave the button on, where a
    // successful one turns it off.
    draw->drawableImageViewDidSaveUndo(*v);
    ASSERT_TRUE(draw->isUndoEnabled());
    // No bitmap can be 40000 pixels wide: the edit fails.
    draw->flipHorizontal(false, false, 0, QRectF(), QSizeF(40000, 1));
    inkora::test::runFor(0.5);
    EXPECT_EQ(QSize(int(draw->info()->width()), int(draw->info()->height())), QSize(40, 20));
    EXPECT_TRUE(draw->isUndoEnabled()) << "the step before the flip can still be undone";
    EXPECT_FALSE(draw->isRedoEnabled());
}

TEST_F(DrawHelperTest, AMergeAsksFirstAndACancelLeavesTheLayers)
{
    DrawableImageView* v = startDrawing();
    ASSERT_TRUE(v);
    DrawHelper* draw = this->draw();
    // A red dot on the foreground over the white page.
    v->drawImage(ImageFromColorAndSize(platform::Color::rgb(1, 0, 0), QSizeF(4, 4)), QRectF(0, 0, 4, 4), 0, true);
    // Reads a point outside the 4 × 4 dot. Its alpha is 0 as long as the layers are separate and
    // 255 once the page has been merged in.
    auto fgAlpha = [&] { return int(draw->info()->foreground()->getPixelAt(10, 10)[3]); };
    ASSERT_EQ(fgAlpha(), 0);
    // The refusal comes first, while the layers are still untouched; after the accepted merge
    // there would be nothing left to compare.
    for (bool accept : {false, true}) {
        draw->mergeToForegroundWithConfirm(true);
        inkora::test::runFor(0.5);
        const auto alerts = platform::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts[0]->message(), text("Text_ConfirmFlattenToForeground"));
        // The buttons are taken by their role, not by a fixed number: cancel declines and the
        // first other button accepts.
        alerts[0]->dismissWithClickedButtonIndex(accept ? alerts[0]->firstOtherButtonIndex()
                                                        : alerts[0]->cancelButtonIndex(),
                                                 false);
        inkora::test::runFor(1.0);
        // Flattened to the foreground, the white page is in the foreground.
        EXPECT_EQ(fgAlpha(), accept ? 255 : 0) << accept;
    }
    EXPECT_FALSE(draw->isUndoEnabled());
}
