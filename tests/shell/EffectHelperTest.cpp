// Effect mode on the launched program: Done replaces a layer (the foreground as one
// undo step), Cancel changes nothing, the faults (a failed rendering, Done twice) and
// the analytics events.
#include "ShellTestSupport.h"

#include "canvas/DrawableImageView.h"
#include "base/MutableUIImage.h"
#include "effects/EffectViewController.h"
#include "effects/ImageFilterView.h"
#include "platform/foundation/Dispatch.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/AlertView.h"
#include "base/Analytics.h"
#include "settings/UserSettings.h"
#include "ui/RootViewController.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/EffectHelper.h"
#include "shell/helpers/ToolHelper.h"
#include "ui/PopupManager.h"
#include "ui/UIToolbarWrapper.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cstring>

using namespace inkora;
using inkora::test::ShellTest;

namespace {

// Copies the whole buffer, row padding included, because the length is the height times
// bytesPerRow. The copy is independent of the layer, so a snapshot taken before an effect still
// holds the old bytes when the layer is changed or replaced. The layer must not be null.
QByteArray bytesOf(const MutableUIImagePtr& layer)
{
    return QByteArray(reinterpret_cast<const char*>(layer->bytes()), layer->pixelHeight() * layer->bytesPerRow());
}

// Reads the file afresh on each call. A file that cannot be opened gives an empty string, so the
// contains() checks fail in the ordinary way.
QString analyticsText()
{
    QFile f(Analytics::filePath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Paints a pattern into the foreground the way a tool would (through the canvas, so
// the undo history knows it).
void paintForeground(DrawableImageView& canvas)
{
    // The bytes are written in place, so the tests that undo later call saveUndoImage over the
    // full bounds right after this. The right half stays as it was.
    MutableUIImagePtr fg = canvas.foreground();
    for (int y = 0; y < fg->pixelHeight(); ++y)
        for (int x = 0; x < fg->pixelWidth() / 2; ++x) {
            // Rows are bytesPerRow apart, which may be more than width times 4. The column and row
            // numbers wrap at 256 (x = 300 is stored as 44). As the second byte follows y, a layer
            // that came back upside down would not compare equal.
            std::uint8_t* p = const_cast<std::uint8_t*>(fg->bytes()) + y * fg->bytesPerRow() + x * 4;
            p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = 180, p[3] = 255;
        }
}

} // namespace

// Runs effect mode on a launched program, using the canvas and the effect helper that SetUp looks
// up. A test normally goes through start(), pick() and done(), each of which waits for the
// rendering before it returns, and then compares layer bytes with snapshots taken earlier.
class EffectModeTest : public ShellTest {
protected:
    // The profile has to be set before launch(), so that the program starts up on that device.
    // profile() is virtual, and SetUp runs on the finished object, so a derived fixture's device
    // is used. If an assertion fails here, googletest skips the test body but still runs TearDown.
    void SetUp() override
    {
        ShellTest::SetUp();
        platform::DeviceProfile::setCurrent(profile());
        launch();
        ASSERT_TRUE(main());
        canvas = main()->drawHelper()->drawableImage();
        ASSERT_TRUE(canvas);
        effects = main()->effectHelper();
        UserSettings::sharedInstance().setSelectedEffectIndex(0);
    }
    // The program is taken down while its own device profile is still in force; the desktop
    // profile comes back afterwards for the next test.
    void TearDown() override
    {
        ShellTest::TearDown();
        platform::DeviceProfile::resetToDesktop();
    }
    // The device the program is launched on.
    virtual platform::DeviceProfile profile() const { return platform::DeviceProfile::desktop(); }
    // Waits until the panel is gone or its preview has no rendering pending. A panel that has no
    // filter view yet counts as not ready. After five seconds the wait ends without a failure of
    // its own, and the caller's checks show what is missing.
    void settle()
    {
        // QElapsedTimer measures real time, so the limit works even when the test runs on the
        // virtual clock.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000) {
            inkora::test::runPending();
            QCoreApplication::processEvents();
            auto panel = effects->effectVC();
            if (!panel || (panel->filterView() && !panel->filterView()->renderPending()))
                break;
            // Gives up the processor for a moment on each turn instead of spinning while the
            // rendering is unfinished.
            QThread::msleep(1);
        }
        inkora::test::runFor(0.5);
    }
    // Enters the mode on one of the canvas's own layers and returns the helper's answer. It
    // settles even after a refusal, which costs little, as without a panel the wait loop ends on
    // its first turn.
    bool start(bool foreground)
    {
        // Both branches are converted to the same const pointer type, which the conditional
        // operator needs.
        const platform::ConstImagePtr layer = foreground ? platform::ConstImagePtr(canvas->foreground())
                                                         : platform::ConstImagePtr(canvas->background());
        const bool ok = effects->startEffectWithImage(layer, foreground, false);
        settle();
        return ok;
    }
    // Finds a thumbnail by its caption, so the tests do not depend on the order of the strip. A
    // failed assertion in here returns from this helper and not from the test, so the test body
    // goes on with whatever effect was selected before.
    void pick(const char* caption)
    {
        auto panel = effects->effectVC();
        ASSERT_TRUE(panel && panel->effectsPicker());
        auto* strip = panel->effectsPicker();
        for (int i = 0; i < strip->pickerViews().size(); ++i)
            if (qstrcmp(strip->filterViewAtIndex(i)->info().caption, caption) == 0) {
                // The second argument tells a double tap from a single one: false selects the
                // effect and leaves the mode open, while true would also finish it.
                panel->picked(strip->viewAtIndex(i), false);
                settle();
                return;
            }
        FAIL() << caption;
    }
    // Finishes the mode as Done does. The second of run time lets the final rendering and the
    // closing of the panel go through before settle() looks for a panel.
    void done()
    {
        effects->pickEffect();
        inkora::test::runFor(1.0);
        settle();
    }
    // Both pointers are borrowed from the running program and valid between SetUp and TearDown.
    // Layers are fetched from the canvas again after each effect, since Done may put a new object
    // in place of the old one.
    DrawableImageView* canvas = nullptr;
    EffectHelper* effects = nullptr;
};

// Follows one effect from entry to undo: the mode locks drawing and opens the side panel, the
// slider reaches the filter, and Done reverses the lock and the panel. The background snapshot
// shows that the other layer is left alone.
TEST_F(EffectModeTest, SepiaOnTheForegroundIsOneUndoStep)
{
    inkora::test::useVirtualClock();
    paintForeground(*canvas);
    // Brings the undo history up to date with the painted bytes, so that the single undo at the
    // end can be expected to land on the painting.
    canvas->saveUndoImage(QRectF(canvas->bounds()));
    const QByteArray before = bytesOf(canvas->foreground());
    const QByteArray background = bytesOf(canvas->background());

    ASSERT_TRUE(start(true));
    EXPECT_FALSE(canvas->enableDrawing());
    EXPECT_TRUE(main()->rootViewController()->sideViewControllerShowing());
    auto panel = effects->effectVC();
    ASSERT_TRUE(panel);
    // The foreground keeps its rows bottom-up, so its preview has to be turned over; the
    // background test expects the opposite.
    EXPECT_TRUE(panel->filterView()->flippedVertically());
    EXPECT_EQ(panel->filterView()->parentWidget(), canvas);
    pick("Filter_Sepia");
    ASSERT_TRUE(panel->slider1());
    panel->slider1()->setValue(0.6f);
    // The signal is emitted by hand to run the panel's handler as a drag of the slider would. The
    // value is compared exactly, so it must reach the filter without being rounded on the way.
    emit panel->slider1()->valueChanged(panel->slider1()->value());
    EXPECT_EQ(panel->filterView()->filter()->filterValue1(), 0.6f);
    done();

    EXPECT_FALSE(effects->effectVC());
    EXPECT_TRUE(canvas->enableDrawing());
    EXPECT_FALSE(main()->rootViewController()->sideViewControllerShowing());
    const QByteArray after = bytesOf(canvas->foreground());
    EXPECT_NE(after, before);
    EXPECT_EQ(bytesOf(canvas->background()), background);
    ASSERT_TRUE(canvas->canUndo());
    ASSERT_TRUE(canvas->undo());
    EXPECT_EQ(bytesOf(canvas->foreground()), before);

    const QString log = analyticsText();
    EXPECT_TRUE(log.contains("EffectTapped"));
    EXPECT_TRUE(log.contains("EffectPicked"));
    EXPECT_TRUE(log.contains("Filter_Sepia"));
}

// Takes the same route through preview and Done as a real effect, so a lost bit, a missed flip or
// a changed alpha anywhere on that route would show as a difference in the bytes.
TEST_F(EffectModeTest, OriginalLeavesTheForegroundByteIdentical)
{
    inkora::test::useVirtualClock();
    paintForeground(*canvas);
    const QByteArray before = bytesOf(canvas->foreground());
    ASSERT_TRUE(start(true));
    pick("Original");
    done();
    EXPECT_EQ(bytesOf(canvas->foreground()), before);
}

TEST_F(EffectModeTest, BackgroundChangesWithoutAnUndoStep)
{
    inkora::test::useVirtualClock();
    const QByteArray background = bytesOf(canvas->background());
    // Compared with the state before the effect instead of with false, so the test does not rely
    // on how much history the launch leaves.
    const bool couldUndo = canvas->canUndo();
    ASSERT_TRUE(start(false));
    EXPECT_FALSE(effects->effectVC()->filterView()->flippedVertically());
    pick("Filter_Invert");
    done();
    EXPECT_NE(bytesOf(canvas->background()), background);
    EXPECT_EQ(canvas->canUndo(), couldUndo);
}

TEST_F(EffectModeTest, CancelLeavesBothLayersAndDoneAfterCancelDoesNothing)
{
    inkora::test::useVirtualClock();
    paintForeground(*canvas);
    const QByteArray fg = bytesOf(canvas->foreground());
    const QByteArray bg = bytesOf(canvas->background());
    ASSERT_TRUE(start(true));
    pick("Filter_Invert");
    effects->effectCancel();
    // Called straight after Cancel, with no time run in between, so Done arrives while the mode
    // may still be closing. It must neither replace a layer nor bring the panel back.
    effects->pickEffect();
    inkora::test::runFor(1.0);
    EXPECT_FALSE(effects->effectVC());
    EXPECT_TRUE(canvas->enableDrawing());
    EXPECT_EQ(bytesOf(canvas->foreground()), fg);
    EXPECT_EQ(bytesOf(canvas->background()), bg);
    EXPECT_TRUE(analyticsText().contains("EffectCancel"));
}

TEST_F(EffectModeTest, DoneTwiceReplacesOnce)
{
    inkora::test::useVirtualClock();
    paintForeground(*canvas);
    canvas->saveUndoImage(QRectF(canvas->bounds()));
    ASSERT_TRUE(start(true));
    pick("Filter_Invert");
    // Three calls in a row without a turn of the event loop. The first one decides; the second
    // Done must not apply the effect again, and the late Cancel must not take the accepted result
    // back.
    effects->pickEffect();
    effects->pickEffect();
    effects->effectCancel();
    inkora::test::runFor(1.0);
    settle();
    // Inverted once: the first pixel's red went from 180 to 75.
    MutableUIImagePtr fg = canvas->foreground();
    // A second inversion would give 255 - 75 = 180 again and look like no change at all, which is
    // why the exact value is checked.
    EXPECT_EQ(fg->bytes()[2], 255 - 180);
    // One undo step takes it back to the painting.
    ASSERT_TRUE(canvas->undo());
    EXPECT_EQ(canvas->foreground()->bytes()[2], 180);
}

TEST_F(EffectModeTest, FailedRenderKeepsTheLayerAndSaysSo)
{
    inkora::test::useVirtualClock();
    paintForeground(*canvas);
    const QByteArray fg = bytesOf(canvas->foreground());
    ASSERT_TRUE(start(true));
    pick("Filter_Invert");
    // The preview loses its model: the final rendering makes no picture.
    effects->effectVC()->filterView()->cleanup();
    // Done still ends the mode when the rendering fails: the panel closes and drawing is enabled
    // again, while the layer keeps its bytes and an alert gives the reason.
    done();
    EXPECT_FALSE(effects->effectVC());
    EXPECT_TRUE(canvas->enableDrawing());
    EXPECT_EQ(bytesOf(canvas->foreground()), fg);
    QStringList messages;
    for (platform::AlertView* alert : platform::AlertView::visibleAlerts())
        messages << alert->message();
    // The expected text is looked up by its key, so the check holds in whichever language the
    // program runs. On a failure the messages that were on screen are printed.
    const QString text = platform::localized(QStringLiteral("Error_ImageLoadFailed"));
    EXPECT_TRUE(messages.join("|").contains(text)) << messages.join("|").toStdString();
}

// A null pointer and an image object without pixels are both refused with false. The helper is
// called directly because start() passes real layers. A refusal must come before the canvas is
// locked, or the user could no longer draw.
TEST_F(EffectModeTest, NoModeForAnEmptyPicture)
{
    EXPECT_FALSE(effects->startEffectWithImage(nullptr, true, false));
    EXPECT_FALSE(effects->startEffectWithImage(std::make_shared<platform::Image>(), true, false));
    EXPECT_FALSE(effects->effectVC());
    EXPECT_TRUE(canvas->enableDrawing());
}

TEST_F(EffectModeTest, DoubleTapOnAThumbnailIsDone)
{
    inkora::test::useVirtualClock();
    paintForeground(*canvas);
    const QByteArray fg = bytesOf(canvas->foreground());
    ASSERT_TRUE(start(true));
    auto panel = effects->effectVC();
    auto* strip = panel->effectsPicker();
    // The index counts from the end of the strip, so thumbnails added behind this one shift it.
    // Passing true selects and finishes in one call, so neither pick() nor done() follows.
    panel->picked(strip->viewAtIndex(strip->pickerViews().size() - 8), true); // "Invert"
    inkora::test::runFor(1.0);
    settle();
    EXPECT_FALSE(effects->effectVC());
    EXPECT_NE(bytesOf(canvas->foreground()), fg);
}

// --- per device ---------------------------------------------------------------------

struct DeviceCase {
    // One device and one way through the mode. The name becomes the suffix of the test's name and
    // part of the screenshot's file name, so it must be unique and keep to letters, digits and
    // underscores. The screen is in points; multiplied by screenScale it gives pixels.
    const char* name;
    bool phone;
    QSizeF screen;
    double screenScale;
    bool foreground;
    bool done;
};

// googletest finds this function through the argument's type and prints the case name; without it
// a failure would show the struct as raw bytes.
void PrintTo(const DeviceCase& c, std::ostream* os)
{
    *os << c.name;
}

// The mode on each kind of device, ended through its own Done or Cancel item: on a
// pad the panel is in the side panel, the preview over the canvas and the items on
// the main toolbar; on a phone the panel is presented with the preview in its
// header and the items in its navigation bar.
class EffectModeDeviceTest : public EffectModeTest, public ::testing::WithParamInterface<DeviceCase> {
protected:
    // Starts from the desktop profile and changes just the fields that tell the devices apart. The
    // parameter is already set when SetUp asks for the profile.
    platform::DeviceProfile profile() const override
    {
        platform::DeviceProfile p = platform::DeviceProfile::desktop();
        p.idiom = GetParam().phone ? platform::DeviceProfile::Idiom::Phone : platform::DeviceProfile::Idiom::Pad;
        p.screenBounds = GetParam().screen;
        p.screenScale = GetParam().screenScale;
        return p;
    }
};

TEST_P(EffectModeDeviceTest, PanelPreviewAndItemsWhereTheDeviceHasThem)
{
    const DeviceCase& c = GetParam();
    inkora::test::useVirtualClock();
    paintForeground(*canvas);
    canvas->saveUndoImage(QRectF(canvas->bounds()));
    const QByteArray fg = bytesOf(canvas->foreground());
    const QByteArray bg = bytesOf(canvas->background());
    const bool couldUndo = canvas->canUndo();
    UIToolbarWrapper* toolbar = main()->toolHelper()->toolbar();
    ASSERT_TRUE(toolbar);
    // The baseline for the toolbar: a pad adds one set of items while the mode is open, a phone
    // adds none, and both must be back at this number at the end.
    const auto toolbarSets = toolbar->itemHistory().size();
    RootViewController* root = main()->rootViewController();
    PopupManager& popups = PopupManager::sharedInstance();

    ASSERT_TRUE(start(c.foreground));
    auto panel = effects->effectVC();
    ASSERT_TRUE(panel);
    ImageFilterView* preview = panel->filterView();
    ASSERT_TRUE(preview);
    EXPECT_EQ(panel->title(), platform::localized(QStringLiteral("Title_Effects")));
    EXPECT_FALSE(canvas->enableDrawing());
    EXPECT_TRUE(canvas->drawingViewsHidden());
    EXPECT_EQ(preview->flippedVertically(), c.foreground);
    EXPECT_TRUE(analyticsText().contains("EffectTapped"));
    const double longSide = std::max(c.screen.width(), c.screen.height()) * c.screenScale;
    // The preview's longer side is capped by the screen and by the kind of device. A pad of 1024
    // by 768 at scale 2 has 2048 pixels and gets 1024; a phone of 320 by 568 at scale 2 has 1136
    // and gets 640.
    const double limit = std::min(longSide, c.phone ? 640.0 : 1024.0);
    EXPECT_EQ(ImageFilterView::previewLimit(), limit);
    ASSERT_FALSE(preview->outputSize().isEmpty());
    EXPECT_LE(std::max(preview->outputSize().width(), preview->outputSize().height()), limit);
    // Taken while the mode is open and triggered near the end in place of a direct helper call, so
    // the wiring of the button is tested too.
    const platform::BarButtonItem::Ptr endItem = c.done ? effects->doneItem() : effects->cancelItem();
    ASSERT_TRUE(endItem);
    if (c.phone) {
        EXPECT_TRUE(popups.isModal(panel.get()));
        EXPECT_FALSE(root->sideViewControllerShowing());
        EXPECT_EQ(toolbar->itemHistory().size(), toolbarSets) << "nothing pushed onto the main toolbar";
        EXPECT_EQ(panel->navigationItem().leftBarButtonItem().get(), effects->cancelItem().get());
        EXPECT_EQ(panel->navigationItem().rightBarButtonItem().get(), effects->doneItem().get());
        // The preview fills the panel's 220-point header (beside the table when
        // the panel is wider than high).
        ASSERT_TRUE(panel->staticHeader());
        EXPECT_EQ(preview->parentWidget(), panel->staticHeader());
        EXPECT_EQ(panel->staticHeaderHeight(), EffectViewController::kPhoneHeaderHeight);
        EXPECT_TRUE(panel->allowStaticHeaderLandscapeSide());
        QWidget* v = panel->view();
        const QSize header = panel->staticHeader()->size();
        // The fixed side depends on the panel's shape: one that is 320 wide and 568 high has its
        // header on top and 220 is the height, while in a wider panel 220 is the width.
        EXPECT_EQ(v->width() > v->height() ? header.width() : header.height(), 220);
        EXPECT_EQ(preview->size(), header);
        // At a screen scale of 3 the 220-point header is more than 640 pixels.
        if (c.screenScale == 3) {
            // 220 points at scale 3 are 660 pixels, so the output is held at exactly 640. At scale
            // 2 they are 440, and the upper bound checked earlier is enough.
            EXPECT_EQ(std::max(preview->outputSize().width(), preview->outputSize().height()), 640);
        }
        // The toggle is the pad's.
        effects->toggle();
        EXPECT_FALSE(root->sideViewControllerShowing());
        EXPECT_TRUE(popups.isModal(panel.get()));
    } else {
        EXPECT_FALSE(popups.isModal(panel.get()));
        EXPECT_TRUE(root->sideViewControllerShowing());
        EXPECT_EQ(preview->parentWidget(), canvas);
        EXPECT_EQ(preview->geometry(), canvas->rect());
        EXPECT_FALSE(panel->staticHeader());
        ASSERT_EQ(toolbar->itemHistory().size(), toolbarSets + 1);
        const platform::BarButtonItems items = toolbar->itemHistory().last();
        // Cancel, Done and the toggle are expected at positions 0, 2 and 4, so a new item in this
        // set means changing these indexes.
        ASSERT_EQ(items.size(), 5);
        EXPECT_EQ(items[0].get(), effects->cancelItem().get());
        EXPECT_EQ(items[2].get(), effects->doneItem().get());
        ASSERT_TRUE(effects->toggleItem());
        EXPECT_EQ(panel->navigationItem().leftBarButtonItem().get(), effects->toggleItem().get());
        // The toggle hides the side panel; the preview and the items stay.
        items[4]->trigger();
        inkora::test::runFor(0.5);
        EXPECT_FALSE(root->sideViewControllerShowing());
        EXPECT_EQ(preview->parentWidget(), canvas);
        EXPECT_TRUE(preview->isVisible());
        EXPECT_EQ(toolbar->itemHistory().size(), toolbarSets + 1);
        // The panel was hidden with the toolbar's item and is brought back with the one in its own
        // navigation bar, so both must drive the same state.
        effects->toggleItem()->trigger();
        inkora::test::runFor(0.5);
        EXPECT_TRUE(root->sideViewControllerShowing());
    }

    pick("Filter_Invert");
    inkora::test::grabAndSave(delegate->window(), QStringLiteral("effect_mode_%1.png").arg(QLatin1String(c.name)));
    endItem->trigger();
    inkora::test::runFor(1.0);
    settle();

    EXPECT_FALSE(effects->effectVC());
    // The local variable still refers to the closed panel here, although the helper has already
    // let go of it.
    EXPECT_FALSE(popups.isModal(panel.get()));
    EXPECT_FALSE(root->sideViewControllerShowing());
    EXPECT_EQ(toolbar->itemHistory().size(), toolbarSets);
    EXPECT_TRUE(canvas->enableDrawing());
    EXPECT_FALSE(canvas->drawingViewsHidden());
    EXPECT_TRUE(canvas->findChildren<ImageFilterView*>().isEmpty()) << "no preview left over the canvas";
    // At most one of these is true, and both are false after Cancel. Comparing "bytes differ" with
    // them checks in one line that the chosen layer changed and that the other did not.
    const bool changedFg = c.done && c.foreground, changedBg = c.done && !c.foreground;
    EXPECT_EQ(bytesOf(canvas->foreground()) != fg, changedFg);
    EXPECT_EQ(bytesOf(canvas->background()) != bg, changedBg);
    EXPECT_TRUE(analyticsText().contains(c.done ? "EffectPicked" : "EffectCancel"));
    if (changedFg) {
        ASSERT_TRUE(canvas->undo());
        EXPECT_EQ(bytesOf(canvas->foreground()), fg);
    } else {
        // A background effect and a cancelled one add no undo step, so the answer must be the same
        // as before the mode.
        EXPECT_EQ(canvas->canUndo(), couldUndo);
    }
}

// Five cases rather than all combinations: each kind of device is ended with Done and with Cancel,
// and each edits both layers. The scales 1, 2 and 3 all occur, the last one for the capped phone
// preview.
INSTANTIATE_TEST_SUITE_P(
    Devices, EffectModeDeviceTest,
    ::testing::Values(DeviceCase{"pad_foreground_done", false, {1024, 768}, 1, true, true},
                      DeviceCase{"pad_background_cancel", false, {1024, 768}, 2, false, false},
                      DeviceCase{"phone4inch_background_done", true, {320, 568}, 2, false, true},
                      DeviceCase{"phone5_5inch_foreground_done", true, {414, 736}, 3, true, true},
                      DeviceCase{"phone4_7inch_foreground_cancel", true, {375, 667}, 2, true, false}),
    [](const ::testing::TestParamInfo<DeviceCase>& info) { return std::string(info.param.name); });
