/*
 * Drives the text panel through its sliders, editor and font list, and checks what reaches the
 * user settings, the panel's sample label and the overlay's label. The settings are a singleton
 * shared by all tests, so the fixture rewrites the ones used here before each test. A test that
 * needs other stored values sets them before show(), because the controls take them over when they
 * are built. Slider moves and typing change the sample and the settings, while updateOverlay()
 * carries the sample to the overlay, so it is called before the overlay's label is read.
 */
#include "TestSupport.h"

#include "overlays/TextOverlay.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "services/AppStartup.h"
#include "settings/AppConstants.h"
#include "settings/UserSettings.h"
#include "text/FontHelper.h"
#include "text/FontPickerViewController.h"
#include "ui/OutlineLabel.h"
#include "overlays/TextViewController.h"
#include "ui/CustomSlider.h"

#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace inkora;
using platform::ViewController;

namespace {

// The three pointers stay empty until a test calls show(), so settings can still be changed at the
// start of the test body.
class TextPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppStartup::setup();
        UserSettings& s = UserSettings::sharedInstance();
        s.setSelectedFontName(QStringLiteral("Helvetica"));
        s.setFontSize(40);
        s.setFontOutlineSize(0);
        s.setFont3DSize(0);
        s.setFontGlowSize(0);
        s.setFontGlowOffsetX(0);
        s.setFontGlowOffsetY(0);
        s.setFontOpacity(1);
        s.setTextGlowOffsetTooltipShown(false);
        s.setLastText(QStringLiteral("Sample"));
        // With confirmations off, editorClear() acts at once and no dialog has to be answered.
        s.setShowConfirmationDialogs(false);
    }
    // The panel shown in a window (so it has appeared).
    std::shared_ptr<TextViewController> show()
    {
        panel = ViewController::create<TextViewController>();
        nav = ViewController::create<platform::NavigationController>(panel);
        window = std::make_unique<platform::Window>();
        window->resize(320, 640);
        window->setRootViewController(nav);
        window->show();
        // Work queued while the window appears has to run before a test looks at the controls.
        test::runPending();
        return panel;
    }
    void TearDown() override
    {
        // Releases from the outside in: the window, then the navigation controller it shows, then
        // the panel inside that.
        window.reset();
        nav.reset();
        panel.reset();
    }
    std::shared_ptr<TextViewController> panel;
    std::shared_ptr<platform::NavigationController> nav;
    std::unique_ptr<platform::Window> window;
};

TEST_F(TextPanelTest, StoredValuesAreAppliedRoundedAndClampedWhenTheControlsAreBuilt)
{
    UserSettings& s = UserSettings::sharedInstance();
    s.setFontSize(40.4f);
    s.setFont3DSize(7.9f);
    s.setFontOutlineSize(999);                                        // above the range
    s.setFontGlowSize(std::numeric_limits<float>::quiet_NaN());       // not a number
    s.setFontOpacity(0.01f);                                          // below the range
    s.setFontGlowOffsetX(-1e30f);
    show();
    ASSERT_TRUE(panel->controlsCreated());
    EXPECT_FLOAT_EQ(panel->fontSizeSlider()->value(), 40.4f);
    EXPECT_EQ(s.fontSize(), 41.0f) << "the size is stored rounded up";
    EXPECT_EQ(panel->sampleText()->threeDSize(), 7) << "3-D is truncated";
    // Bad values don't simply go to the nearest end. An outline of 999 and a glow that is not a
    // number are both stored as 50, but an opacity of 0.01 becomes 1 and an offset of -1e30
    // becomes 20, although a small offset such as 3 is kept in a later test.
    EXPECT_EQ(s.fontOutlineSize(), 50.0f);
    EXPECT_EQ(s.fontGlowSize(), 50.0f);
    EXPECT_EQ(s.fontOpacity(), 1.0f);
    EXPECT_EQ(s.fontGlowOffsetX(), 20.0f);
    // The outline was stored as 50 just above, so redraws of the sample are delayed; moving the
    // outline to 0 further down removes the delay.
    EXPECT_DOUBLE_EQ(panel->sampleText()->updateDelay(), TextViewController::kOutlineUpdateDelay);
    EXPECT_EQ(panel->sampleText()->text(), QStringLiteral("Sample"));
    // A later move stores whole sizes too; outline 0 draws at once.
    panel->moveSlider(panel->fontSizeSlider(), 72.2f);
    EXPECT_EQ(s.fontSize(), 73.0f);
    panel->moveSlider(panel->outlineSizeSlider(), 0);
    EXPECT_DOUBLE_EQ(panel->sampleText()->updateDelay(), 0);
    // Segments: row counts of the three tables, shown from the top.
    EXPECT_EQ(panel->rowCount(0), 12);
    EXPECT_EQ(panel->rowCount(1), 8);
    EXPECT_EQ(panel->rowCount(2), 9);
    panel->selectSegment(2);
    EXPECT_EQ(panel->tableView()->numberOfRowsInSection(0), 9);
}

TEST_F(TextPanelTest, AFreshStartWritesBlackText)
{
    // Nothing chosen yet: the fill strip opens on black, and black is what is kept.
    show();
    const SelectedColor& kept = UserSettings::sharedInstance().fontFillColor();
    EXPECT_EQ(kept.selectedIndex(), 3);
    ASSERT_TRUE(kept.rgbColor().has_value());
    EXPECT_EQ(kept.rgbColor()->toQColor().rgba(), QColor(Qt::black).rgba());
    const auto shown = panel->sampleText()->textColor();
    ASSERT_TRUE(shown.has_value());
    // The text colour may be a plain colour or a pattern image, so black is checked in whichever
    // form it has. Both branches ignore alpha, as QColor built from a pixel value and rgb() are
    // opaque; the stored colour above is compared with its alpha.
    if (shown->isPattern()) {
        ASSERT_TRUE(shown->patternImage());
        EXPECT_EQ(QColor(shown->patternImage()->uprightQImage().pixel(4, 4)), QColor(Qt::black));
    } else {
        EXPECT_EQ(shown->toQColor().rgb(), QColor(Qt::black).rgb());
    }
}

TEST_F(TextPanelTest, UpdateOverlayCopiesTheSampleAndGrowsToFitOnlyAtTheMaximum)
{
    show();
    TextOverlay overlay(QRectF(0, 0, 300, 300));
    overlay.viewControllerCreated(panel.get());
    EXPECT_EQ(panel->overlay(), &overlay);
    panel->moveSlider(panel->threeDSlider(), 7.9f);
    panel->updateOverlay();
    // The label is fetched once and read through this pointer to the end of the test, so each
    // later updateOverlay() has to change this same label and not replace it.
    OutlineLabel* label = overlay.label();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->threeDSize(), 7);
    EXPECT_EQ(label->numberOfLines(), 0);
    EXPECT_FALSE(label->adjustFontSizeBiggerToFitFrame());
    // Growing is tied to the slider standing at its maximum, and each update decides it anew: on
    // here, then off again once the size is 299.
    panel->moveSlider(panel->fontSizeSlider(), panel->fontSizeSlider()->maximumValue());
    panel->updateOverlay();
    EXPECT_TRUE(label->adjustFontSizeBiggerToFitFrame());
    EXPECT_DOUBLE_EQ(label->fontPointSize(), panel->fontSizeSlider()->maximumValue());
    panel->moveSlider(panel->fontSizeSlider(), 299);
    panel->updateOverlay();
    EXPECT_FALSE(label->adjustFontSizeBiggerToFitFrame());

    // A new overlay starts without text; typed text reaches the overlay; Cancel
    // restores the text from before the edit while the typed text stays stored.
    EXPECT_TRUE(panel->sampleText()->text().isEmpty());
    panel->editingBegan();
    panel->textView()->setPlainText(QStringLiteral("Typed"));
    panel->updateOverlay();
    EXPECT_EQ(label->text(), QStringLiteral("Typed"));
    panel->editorDone();
    EXPECT_EQ(panel->sampleText()->text(), QStringLiteral("Typed"));
    panel->editingBegan();
    panel->textView()->setPlainText(QStringLiteral("Other"));
    // Read before Done or Cancel, so it is the typing itself that stores the text. Cancel then
    // brings back "Typed", the text accepted by the Done before, and leaves "Other" stored.
    EXPECT_EQ(UserSettings::sharedInstance().lastText(), QStringLiteral("Other"));
    panel->editorCancel();
    panel->updateOverlay();
    EXPECT_EQ(label->text(), QStringLiteral("Typed"));
    EXPECT_EQ(UserSettings::sharedInstance().lastText(), QStringLiteral("Other"));
    // Clear without confirmation empties the text but not the stored text.
    panel->editorClear();
    panel->updateOverlay();
    EXPECT_TRUE(label->text().isEmpty());
    EXPECT_EQ(UserSettings::sharedInstance().lastText(), QStringLiteral("Other"));
}

TEST_F(TextPanelTest, GlowOffsetHintShowsOncePerInstallationAndNeverAtCreation)
{
    UserSettings& s = UserSettings::sharedInstance();
    show();
    EXPECT_FALSE(s.textGlowOffsetTooltipShown()) << "the handlers' first run shows nothing";
    int reports = 0;
    // Installed after show(), so reports made while the panel was being built aren't counted.
    panel->setTextChangedBlock([&reports](TextViewController&) { ++reports; });
    panel->moveSlider(panel->glowOffsetXSlider(), 3);
    EXPECT_TRUE(s.textGlowOffsetTooltipShown());
    EXPECT_GE(reports, 1);
    EXPECT_EQ(s.fontGlowOffsetX(), 3.0f);
    // The y part is the 0 written by SetUp; moving the x slider must not disturb it.
    EXPECT_EQ(panel->sampleText()->shadowOffset(), QSizeF(3, 0));
    // The block refers to the local counter, while the panel lives on until TearDown, so it is
    // removed before the counter goes out of scope.
    panel->setTextChangedBlock({});
}

TEST_F(TextPanelTest, PickingAFontRecordsItAndGoingBackChangesNothing)
{
    show();
    FontPickerViewController* picker = panel->fontPicker().get();
    ASSERT_NE(picker, nullptr);
    panel->fontRowTapped();
    // Gives the push time to finish before the top controller is read; the same wait follows each
    // later change of screen.
    test::runFor(0.5);
    EXPECT_EQ(nav->topViewController(), picker);
    panel->fontRowTapped(); // another screen on top: nothing
    EXPECT_EQ(nav->viewControllers().size(), 2);
    // Back without a pick.
    nav->popViewController(false);
    test::runFor(0.5);
    EXPECT_EQ(UserSettings::sharedInstance().selectedFontName(), QStringLiteral("Helvetica"));

    panel->fontRowTapped();
    test::runFor(0.5);
    const auto& list = FontHelper::sharedInstance().fontInfo();
    ASSERT_GE(list.size(), 3);
    // The name is copied because the list is a reference to the helper's own data, and picking a
    // font moves that font to the front. After the tap list[2] may be another font.
    const QString name = list[2].fontName;
    // Row 3 of the table belongs to list[2], one place further down than its index in the list.
    picker->tableView()->tapRowAtIndexPath(IndexPath{0, 3});
    test::runFor(0.5);
    EXPECT_EQ(UserSettings::sharedInstance().selectedFontName(), name);
    EXPECT_EQ(panel->fontLabel()->text(), name);
    EXPECT_EQ(FontHelper::sharedInstance().fontInfo().first().fontName, name) << "the used font comes first";
    EXPECT_EQ(UserSettings::sharedInstance().recentFontNames().first(), name);
    // A pick closes the picker without a call to popViewController here.
    EXPECT_EQ(nav->topViewController(), panel.get());
}

} // namespace
