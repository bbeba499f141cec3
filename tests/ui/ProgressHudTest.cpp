/*
 * Checks how a progress HUD follows a piece of work: it may wait for a grace time before it
 * appears, stays up for a minimum time once shown, and then removes itself from its host. Time
 * comes from a virtual clock while the work runs on a real thread, so a test first ends the work
 * and then moves the clock to let the hide request through. Further tests cover the cancel image,
 * the painted result and the place of a HUD above or below a presented sheet.
 */
#include "TestSupport.h"

#include "platform/foundation/Dispatch.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/UikitTestSupport.h"
#include "platform/uikit/Window.h"
#include "ui/ProgressHudExtension.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace inkora;

namespace {

struct HudFixture : ::testing::Test {
    HudFixture()
    {
        test::useVirtualClock();
        host.resize(400, 300);
        host.show();
    }
    // After finishWork the thread is no longer joinable and this does nothing. A std::thread that
    // is destroyed while still joinable ends the program.
    ~HudFixture() override
    {
        if (worker.joinable())
            worker.join();
    }
    platform::Animation::ImmediateScope immediate;
    QWidget host;
    // A promise can be fulfilled once and hands out its future once, so waitingWork and finishWork
    // are each good for one call per test.
    std::promise<void> release;
    std::thread worker;

    // Work that ends when the test says so, on a thread the test can join.
    ProgressHud::Queue controlledQueue()
    {
        // There is one thread slot, so a test can start one task through this queue.
        return [this](std::function<void()> task) { worker = std::thread(std::move(task)); };
    }
    ProgressHudExtension::WorkBlock waitingWork()
    {
        // A plain future can't be copied, but a task stored in a std::function has to be; the
        // shared future makes that possible.
        auto f = release.get_future().share();
        return [f] { f.wait(); };
    }
    void finishWork()
    {
        release.set_value();
        worker.join(); // its hide request is now queued on the main thread
    }
    // A widget given to deleteLater only goes away when its delete event is handled. Calling this
    // first lets a QPointer show whether the HUD was really removed.
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

} // namespace

// The HUD shows at 0 s and the work ends at 0.1 s, but the minimum show time is 0.33 s. It is
// therefore still up at 0.3 s and gone at 0.34 s, which spares the user a brief flash.
TEST_F(HudFixture, ShortWorkKeepsTheHudUpForTheMinimumShowTime)
{
    QPointer<ProgressHud> hud = ProgressHudExtension::showHUDAnimated(true, {}, waitingWork(), 0, controlledQueue(), &host);
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->parentWidget(), &host);
    EXPECT_EQ(hud->geometry(), host.rect());
    EXPECT_TRUE(hud->isShowing());
    test::runFor(0.1);
    finishWork();
    test::runFor(0.2); // 0.3 s after showing
    ASSERT_TRUE(hud);
    EXPECT_TRUE(hud->isShowing());
    test::runFor(0.04); // 0.34 s
    flushDeletes();
    EXPECT_FALSE(hud) << "hidden and removed from its host once the minimum show time is over";
}

// The work ends at 0.1 s, well inside the 0.5 s of grace, so the HUD is removed without ever
// having been shown.
TEST_F(HudFixture, WorkEndingWithinTheGraceTimeShowsNoHud)
{
    QPointer<ProgressHud> hud =
        ProgressHudExtension::showHUDAnimated(true, {}, waitingWork(), 0.5, controlledQueue(), &host);
    // The HUD object exists from the start, even while it is still waiting to appear.
    ASSERT_TRUE(hud);
    EXPECT_FALSE(hud->isShowing());
    test::runFor(0.1);
    EXPECT_FALSE(hud->isShowing());
    finishWork();
    test::runPending();
    flushDeletes();
    EXPECT_FALSE(hud);
    // Goes past the moment when the grace time would have run out, to show that no HUD turns up
    // late.
    test::runFor(1.0);
    EXPECT_TRUE(host.findChildren<ProgressHud*>().isEmpty());
}

TEST_F(HudFixture, LongWorkShowsAfterTheGraceTime)
{
    QPointer<ProgressHud> hud =
        ProgressHudExtension::showHUDAnimated(false, {}, waitingWork(), 0.5, controlledQueue(), &host);
    test::runFor(0.49);
    EXPECT_FALSE(hud->isShowing());
    test::runFor(0.02);
    EXPECT_TRUE(hud->isShowing());
    finishWork();
    test::runFor(0.30);
    EXPECT_TRUE(hud && hud->isShowing());
    test::runFor(0.04);
    flushDeletes();
    EXPECT_FALSE(hud);
}

TEST_F(HudFixture, WorkRunsOffTheMainThreadByDefaultAndSetupRunsFirst)
{
    // Starts as true, so work that never ran couldn't pass for work done off the main thread.
    std::atomic<bool> onMain{true};
    std::promise<void> ran;
    QStringList order;
    QPointer<ProgressHud> hud = ProgressHudExtension::showHUDAnimated(
        false,
        [&](ProgressHud& h) {
            order << "setup";
            h.setLabelText("Saving");
        },
        [&] {
            onMain = platform::Dispatch::isMainThread();
            ran.set_value();
        });
    EXPECT_EQ(order, QStringList{"setup"});
    // Waits in real time for the worker. The main thread handles no events meanwhile, so the
    // request to hide the HUD is still pending and its settings can be read below.
    ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(onMain);
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->labelText(), "Saving");
    EXPECT_DOUBLE_EQ(hud->minShowTime(), 0.33);
    EXPECT_TRUE(hud->removeFromSuperViewOnHide());
}

// With no work to wait for, nothing ends the HUD by itself; it stays until the caller hides it,
// and then removes itself from the host.
TEST_F(HudFixture, WithoutWorkTheCallerHidesIt)
{
    QPointer<ProgressHud> hud = ProgressHudExtension::showHUDAnimated(false, {}, {}, 0, {}, &host);
    test::runFor(5);
    ASSERT_TRUE(hud);
    EXPECT_TRUE(hud->isShowing());
    host.resize(640, 480);
    EXPECT_EQ(hud->geometry(), host.rect()) << "the HUD keeps covering its host";
    hud->hide(false);
    test::runFor(0.5);
    flushDeletes();
    EXPECT_FALSE(hud);
    EXPECT_TRUE(host.findChildren<ProgressHud*>().isEmpty());
}

TEST_F(HudFixture, CancelImageOnlyWithTargetActionAndImage)
{
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    QObject target;
    int cancelled = 0;
    auto action = [&] { ++cancelled; };
    ProgressHud* hud = ProgressHudExtension::showHUDAnimated(false, {}, {}, 0, {}, &host);
    // Each of these three calls lacks one thing: the target, the action or the image. Any one of
    // them missing means no cancel image.
    ProgressHudExtension::makeHUDCancellable(hud, nullptr, action, image);
    ProgressHudExtension::makeHUDCancellable(hud, &target, {}, image);
    ProgressHudExtension::makeHUDCancellable(hud, &target, action, QImage());
    EXPECT_EQ(hud->findChild<QWidget*>("hudCancelImage"), nullptr);

    ProgressHudExtension::makeHUDProgress(hud, &target, action, "Uploading", image);
    EXPECT_EQ(hud->mode(), ProgressHud::Mode::Determinate);
    EXPECT_EQ(hud->labelText(), "Uploading");
    QWidget* cancel = hud->findChild<QWidget*>("hudCancelImage");
    ASSERT_TRUE(cancel);
    // On the box's top right corner, clear of the window's corner (and the toolbar
    // button there), as the host changes size too.
    for (const QSize size : {host.size(), QSize(900, 700)}) {
        host.resize(size);
        const QRectF box = hud->boxRect();
        EXPECT_EQ(cancel->size(), QSize(24, 24));
        const QPointF centre = QRectF(cancel->geometry()).center();
        // Whole-pixel positions can be off by a fraction, hence the margin of one.
        EXPECT_NEAR(centre.x(), box.right(), 1);
        EXPECT_NEAR(centre.y(), box.top(), 1);
        EXPECT_FALSE(cancel->geometry().intersects(QRect(0, 0, 60, 60)));
    }
    QTest::mouseClick(cancel, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(cancelled, 1);
    hud->setProgress(0.4);
    EXPECT_DOUBLE_EQ(hud->progress(), 0.4);
    test::grabAndSave(&host, "progress_hud_ring.png");
}

TEST_F(HudFixture, ScreenshotOfTheSpinnerWithALabel)
{
    host.setStyleSheet("background: #7aa6c9;");
    ProgressHud* hud = ProgressHudExtension::showHUDAnimated(false, {}, {}, 0, {}, &host);
    hud->setLabelText("Saving to the sketchbook");
    const QImage shot = test::grabAndSave(&host, "progress_hud_spinner.png");
    // The box is dark in the middle, the host shows around it.
    const QColor centre = shot.pixelColor(shot.width() / 2, shot.height() / 2 + 40);
    // value() is the brightest colour channel. The bare host has 201 there, so a missing box would
    // fail this check.
    EXPECT_LT(centre.value(), 90);
    // The blue of the host's background is 0xc9, which is 201; the limit of 150 leaves some room.
    EXPECT_GT(shot.pixelColor(5, 5).blue(), 150);
}

// childAt gives the innermost widget at a point, which may be a part of the HUD instead of the HUD
// itself, or null where there is no child.
static bool isWithinHud(QWidget* hit, ProgressHud* hud)
{
    return hit && (hit == hud || hud->isAncestorOf(hit));
}

// A HUD made before a sheet is presented (a login that shows its page) rises
// after its grace time below that sheet: presses on the sheet reach it. A HUD
// made while the sheet is up (work the sheet started) covers it.
TEST(HudOverSheets, TheHudStaysBelowASheetPresentedAfterItAndCoversOneShownBefore)
{
    test::useVirtualClock();
    platform::Animation::ImmediateScope immediate;
    auto root = platform::ViewController::create<platform::ViewController>();
    auto window = test::shownWindow(root);
    QPointer<ProgressHud> early = ProgressHudExtension::showHUDAnimated(true, 0.5);
    ASSERT_TRUE(early);
    auto sheet = platform::ViewController::create<platform::ViewController>();
    auto* button = new QPushButton(QStringLiteral("Cancel"), sheet->view());
    int pressed = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++pressed; });
    sheet->setModalPresentationStyle(platform::ModalPresentationStyle::FormSheet);
    ASSERT_TRUE(root->presentViewController(sheet, false));
    button->setGeometry(20, 20, 120, 40);
    button->show();
    // The grace time of 0.5 s runs out while the sheet is up, which is when the HUD could wrongly
    // rise above it.
    test::runFor(1.5);
    ASSERT_TRUE(early->isShowing());
    const QPoint global = button->mapToGlobal(button->rect().center());
    QWidget* hit = window->childAt(window->mapFromGlobal(global));
    // childAt finds the front-most widget, so a HUD lying over the sheet would be found here in
    // place of the button.
    ASSERT_EQ(hit, button);
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFromGlobal(global));
    EXPECT_EQ(pressed, 1);

    QPointer<ProgressHud> late = ProgressHudExtension::showHUDAnimated(true);
    ASSERT_TRUE(late && late->isShowing());
    // The same point as before now belongs to the HUD, since this one was made with the sheet
    // already up.
    EXPECT_TRUE(isWithinHud(window->childAt(window->mapFromGlobal(global)), late));
    late->hide(false);
    early->hide(false);
    root->dismissViewController(false);
    // Lets the hiding finish while the window and its screens still exist.
    test::runFor(0.5);
}
