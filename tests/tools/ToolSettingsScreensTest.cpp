/*
 * Drives the tool settings screens as real widgets in a window and checks their rows, values and
 * effect on the drawing tools. Values travel from a UserSettings object into a screen, are changed
 * there by setters, sliders or clicks, and go back into settings; static methods then copy those
 * settings into a tool without needing a screen. Most tests create a screen, set it up, show it
 * and let pending events run before they look, since first appearance builds the rows and pins
 * values into range. The device profile is shared state, replaced for a scope and then reset.
 */
#include "TestSupport.h"

#include "RecordingCanvas.h"

#include "color/ColorPickerScrollView.h"
#include "color/ColorView.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/Popover.h"
#include "platform/uikit/Window.h"
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "tools/BlendModesTableViewController.h"
#include "tools/BrushSettingsViewController.h"
#include "tools/CalligraphyStrokeDrawTool.h"
#include "tools/ColorPickerSettingsViewController.h"
#include "ui/CustomSlider.h"
#include "tools/EraserDrawTool.h"
#include "tools/PenDrawTool.h"
#include "tools/ScissorsSettingsViewController.h"
#include "ui/SizePicker.h"
#include "tools/SoftSettingsViewController.h"
#include "tools/ToolTable.h"
#include "ui/BaseViewController.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace inkora;
using platform::DeviceProfile;
using platform::ViewController;

namespace {

// A phone of a longer side (0: the desktop's pad profile).
struct ScopedProfile {
    // Zero or less leaves the current profile alone, which is how the tables ask for the desktop.
    // A phone is the desktop profile with its idiom and screen bounds replaced; the shorter side
    // is fixed at 320.
    explicit ScopedProfile(double longerSide)
    {
        if (longerSide <= 0)
            return;
        DeviceProfile p = DeviceProfile::desktop();
        p.idiom = DeviceProfile::Idiom::Phone;
        p.screenBounds = QSizeF(320, longerSide);
        DeviceProfile::setCurrent(p);
    }
    // Resets even when the constructor changed nothing, so a profile does not leak into the next
    // test. Scopes do not nest: the inner one's end would also drop the outer one's profile.
    ~ScopedProfile() { DeviceProfile::resetToDesktop(); }
};

// Shows a screen as a window's root at a size and runs its first appearance.
struct Shown {
    // Declared before the window so that it is in force while the window is built and shown, and
    // ends only after the window is destroyed, as members go in reverse order.
    platform::Animation::ImmediateScope immediate;
    platform::Window window;
    template <class T>
    explicit Shown(const std::shared_ptr<T>& screen, QSize size = QSize(540, 820))
    {
        // The size is set before the screen becomes the root, so its first layout already sees the
        // final width and orientation. The pending events are run last, and the tests read rows
        // and values only after that.
        window.resize(size);
        window.setRootViewController(screen);
        window.show();
        test::runPending();
    }
};

template <class T>
std::shared_ptr<T> make()
{
    return ViewController::create<T>();
}

// The pen screen the way the tool panel sets it up.
std::shared_ptr<BrushSettingsViewController> penScreen()
{
    auto s = make<BrushSettingsViewController>();
    s->setShowGlow(true);
    s->setShowTint(true);
    return s;
}

// Returned as the base type so that it can stand in one table with the pen screen; the calls on it
// still reach the overrides of the calligraphy class where the methods are virtual.
std::shared_ptr<BrushSettingsViewController> calligraphyScreen()
{
    std::shared_ptr<BrushSettingsViewController> s = make<CalligraphyPenSettingsViewController>();
    s->setShowGlow(true);
    s->setShowTint(true);
    return s;
}

// Asks the screen for each height, as the table would, instead of measuring cell widgets, so rows
// scrolled out of sight count too. Only section 0 is read.
std::vector<double> rowHeights(BlocksTableViewController& screen)
{
    std::vector<double> out;
    TableView* t = screen.tableView();
    for (int r = 0; r < t->numberOfRowsInSection(0); ++r)
        out.push_back(screen.heightForRowAtIndexPath(*t, {0, r}));
    return out;
}

} // namespace

// --- colour-strip rows ---

TEST(ToolSettingsRows, MainStripRowsFollowTheDeviceAndOrientation)
{
    // The counts are for portrait, and a longer side of 0 stands for the desktop. A longer side of
    // 736, for example, expects 4 rows on the pen screen in portrait, which makes its first table
    // row 4 * 46 = 184 high, and 1 row of 46 in landscape.
    struct Case {
        double longer;
        int pen, fill, spray, soft;
    } cases[] = {
        {0, 3, 5, 6, 2}, {736, 4, 6, 8, 3}, {667, 2, 4, 6, 3}, {568, 1, 3, 5, 3}, {480, 1, 2, 4, 2},
    };
    for (const Case& c : cases) {
        for (bool landscape : {false, true}) {
            // Made before the screens and destroyed after them, so each is created, shown and
            // released under the same profile. It is renewed on each pass, which keeps one case's
            // phone out of the next case.
            ScopedProfile profile(c.longer);
            const QSize size = c.longer <= 0 ? (landscape ? QSize(1024, 700) : QSize(700, 1024))
                                             : (landscape ? QSize(int(c.longer), 320) : QSize(320, int(c.longer)));
            // Landscape cuts the strip to a single row on phones alone; the desktop keeps the
            // table's count either way round.
            const bool phoneLandscape = landscape && c.longer > 0;
            SCOPED_TRACE(testing::Message() << "longer side " << c.longer << (landscape ? " landscape" : " portrait"));
            auto pen = penScreen();
            auto calligraphy = calligraphyScreen();
            auto fill = make<FloodFillSettingsViewController>();
            auto spray = make<SpraySettingsViewController>();
            auto chalk = make<ChalkSettingsViewController>();
            auto soft = make<SoftSettingsViewController>();
            auto recolor = make<RecolorSettingsViewController>();
            const int penRows = phoneLandscape ? 1 : c.pen;
            {
                // The count is checked in three places that have to agree: what the screen works
                // out, what the strip was built with, and the height the table reserves for it.
                Shown shown(pen, size);
                EXPECT_EQ(pen->getColorRows(), penRows);
                EXPECT_EQ(pen->fillColorPicker()->numberOfRows(), penRows);
                EXPECT_DOUBLE_EQ(rowHeights(*pen)[0], penRows * 46.0);
            }
            {
                Shown shown(calligraphy, size);
                EXPECT_EQ(calligraphy->getColorRows(), penRows);
            }
            {
                Shown shown(fill, size);
                EXPECT_EQ(fill->getColorRows(), phoneLandscape ? 1 : c.fill);
            }
            // Both pointers are cast to the base class because a braced list in a range loop needs
            // one element type. Spray and chalk share the same expected counts.
            for (auto& s : {std::static_pointer_cast<BrushSettingsViewController>(spray),
                            std::static_pointer_cast<BrushSettingsViewController>(chalk)}) {
                Shown shown(s, size);
                EXPECT_EQ(s->getColorRows(), phoneLandscape ? 1 : c.spray);
            }
            // The recolor screen is expected to follow the soft screen's counts, and the strip
            // itself is checked along with the number the screen computes.
            for (auto& s : {std::static_pointer_cast<SoftSettingsViewController>(soft),
                            std::static_pointer_cast<SoftSettingsViewController>(recolor)}) {
                Shown shown(s, size);
                EXPECT_EQ(s->getColorRows(), phoneLandscape ? 1 : c.soft);
                EXPECT_EQ(s->colorPicker()->numberOfRows(), phoneLandscape ? 1 : c.soft);
            }
        }
    }
}

// The device profile stays the same throughout and only the window is resized, so the change of
// rows has to come from the new window size. The pen has a single row in portrait on this phone
// and could not show a turn; the spray goes from 5 rows to 1 and back to 5.
TEST(ToolSettingsRows, TurningAPhoneRebuildsTheRows)
{
    ScopedProfile profile(568);
    auto pen = penScreen();
    Shown shown(pen, QSize(320, 568));
    ASSERT_EQ(pen->fillColorPicker()->numberOfRows(), 1);
    auto spray = make<SpraySettingsViewController>();
    Shown shownSpray(spray, QSize(320, 568));
    ASSERT_EQ(spray->fillColorPicker()->numberOfRows(), 5);
    shownSpray.window.resize(568, 320);
    // The rows are read only once pending events have run, so a rebuild put off until after the
    // resize is covered as well.
    test::runPending();
    EXPECT_EQ(spray->fillColorPicker()->numberOfRows(), 1);
    EXPECT_DOUBLE_EQ(rowHeights(*spray)[0], 46);
    shownSpray.window.resize(320, 568);
    test::runPending();
    EXPECT_EQ(spray->fillColorPicker()->numberOfRows(), 5);
}

// --- rows and heights ---

TEST(ToolSettingsRows, BrushScreensListTheirRows)
{
    // Names and heights run in parallel, one height for each row name. The plain screen, with
    // neither glow nor tint switched on, is the base list; the pen adds glow and tint rows to it,
    // calligraphy drops the size row, fill has tint without glow, and spray has neither blend row
    // nor toggle.
    struct Case {
        const char* name;
        std::shared_ptr<BrushSettingsViewController> screen;
        QStringList rows;
        std::vector<double> heights; // with the main strip's rows on the desktop
    } cases[] = {
        {"pen", penScreen(),
         {"color", "blend", "space", "opacity", "size", "glow", "glowColor", "tintLabel", "tintColor", "toggle"},
         {3 * 46., 44, 10, 55, 80, 47, 46, 18, 46, 64}},
        {"calligraphy", calligraphyScreen(),
         {"color", "blend", "space", "opacity", "glow", "glowColor", "tintLabel", "tintColor", "toggle"},
         {3 * 46., 44, 10, 55, 47, 46, 18, 46, 64}},
        {"fill", make<FloodFillSettingsViewController>(),
         {"color", "blend", "space", "opacity", "size", "tintLabel", "tintColor", "toggle"},
         {5 * 46., 44, 10, 55, 80, 18, 46, 64}},
        {"spray", make<SpraySettingsViewController>(),
         {"color", "space", "opacity", "size", "tintLabel", "tintColor"},
         {6 * 46., 10, 55, 80, 18, 46}},
        {"plain", make<BrushSettingsViewController>(),
         {"color", "blend", "space", "opacity", "size", "toggle"},
         {4 * 46., 44, 10, 55, 80, 64}},
    };
    // No profile is set here, so the desktop's strip counts apply: 3 rows for the pen give a first
    // height of 138, and 6 for the spray give 276.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Shown shown(c.screen);
        EXPECT_EQ(c.screen->rowNames(), c.rows);
        EXPECT_EQ(rowHeights(*c.screen), c.heights);
    }
}

TEST(ToolSettingsRows, SoftScreensListTheirRowsRangesAndCaptions)
{
    // The colour row is left out of the heights because its height depends on the width of the
    // view; the loop checks it separately. Blur is the odd one out: its second slider runs over 3
    // to 50, the same range as its size, where the others run from 0 to 1.
    struct Case {
        const char* name;
        std::shared_ptr<SoftSettingsViewController> screen;
        QStringList rows;
        std::vector<double> heightsAfterColor;
        float sizeMin, sizeMax;
        QString caption;
        float softMin, softMax;
        QString help;
    } cases[] = {
        {"soft", make<SoftSettingsViewController>(), {"color", "size", "softness", "custom", "help"},
         {110, 55, 44, 100}, 4, 48, "Softness", 0, 1, "Paint with a soft, airbrushed edge."},
        {"eraser", make<EraserSettingsViewController>(), {"size", "softness", "opacity", "custom", "help"},
         {110, 55, 55, 44, 100}, 1, 100, "Softness", 0, 1, " "},
        {"clone", make<CloneStampSettingsViewController>(), {"size", "softness", "opacity", "custom", "help"},
         {110, 55, 55, 90, 150}, 4, 48, "Softness", 0, 1,
         "Touch and hold to pick the spot to copy from, then paint to copy it elsewhere."},
        {"blur", make<BlurSettingsViewController>(), {"size", "softness", "custom", "help"}, {110, 55, 44, 100}, 3,
         50, "Intensity", 3, 50, "Paint over the places you want to soften."},
        {"smudge", make<SmudgeSettingsViewController>(), {"size", "softness", "custom", "help"}, {110, 55, 44, 100},
         4, 48, "Softness", 0, 1, "Drag over the picture to smear its colours."},
        {"recolor", make<RecolorSettingsViewController>(), {"color", "size", "softness", "custom", "help"},
         {110, 55, 44, 100}, 1, 100, "Tolerance", 0, 1, "Paint over a colour to replace it with the current one."},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Shown shown(c.screen);
        EXPECT_EQ(c.screen->rowNames(), c.rows);
        std::vector<double> heights = rowHeights(*c.screen);
        // Only screens whose list starts with a colour row own a strip. Its height is compared
        // with what the strip asks for at the current width and then removed, so that the
        // remaining heights line up with the table. The other screens must return null for the
        // strip.
        if (c.rows.first() == "color") {
            EXPECT_DOUBLE_EQ(heights[0], c.screen->colorPicker()->heightForWidth(c.screen->view()->width()));
            heights.erase(heights.begin());
        } else {
            EXPECT_EQ(c.screen->colorPicker(), nullptr);
        }
        EXPECT_EQ(heights, c.heightsAfterColor);
        EXPECT_FLOAT_EQ(c.screen->sizePicker()->slider()->minimumValue(), c.sizeMin);
        EXPECT_FLOAT_EQ(c.screen->sizePicker()->slider()->maximumValue(), c.sizeMax);
        EXPECT_EQ(c.screen->softnessPicker()->text(), c.caption);
        EXPECT_FLOAT_EQ(c.screen->softnessPicker()->minimumValue(), c.softMin);
        EXPECT_FLOAT_EQ(c.screen->softnessPicker()->maximumValue(), c.softMax);
        // Help is the last row in each list, so its index is the number of rows less one: 4 for
        // the soft screen's five rows.
        TableViewCell* help = c.screen->tableView()->cellForRowAtIndexPath({0, int(c.rows.size()) - 1});
        auto labels = help->findChildren<BaseLabel*>();
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels[0]->text(), c.help);
        EXPECT_EQ(help->accessoryType(), TableViewCellAccessoryType::None);
    }
}

// --- settings round trips ---

TEST(ToolSettingsValues, BrushScreensRoundTripTheirSettingsInSinglePrecision)
{
    // Each value differs from its counterpart on the other screens, so a screen that reads or
    // writes the wrong tool's setting is noticed. The numbers are compared exactly, against float
    // literals: 12.3f widened to double is about 12.3000002, not 12.3, so a screen has to hand
    // back the very float it was given.
    UserSettings in;
    in.setBrushColor(SelectedColor(std::nullopt, 7, QString()));
    in.setBrushWidth(12.3f);
    in.setBrushOpacity(0.37f);
    in.setBrushGlowAmount(7.7f);
    in.setBrushGlowColor(SelectedColor(std::nullopt, 5, QString()));
    in.setBrushTintColor(SelectedColor(std::nullopt, 6, QString()));
    in.setBrushSmoothEdge(false);
    in.setBrushBlendMode(9);
    in.setCalligraphyColor(SelectedColor(std::nullopt, 8, QString()));
    in.setCalligraphyWidth(3.3f);
    in.setCalligraphyOpacity(0.51f);
    in.setCalligraphyGlowAmount(2.2f);
    in.setCalligraphySmoothEdge(false);
    in.setCalligraphyBlendMode(4);
    in.setFillColor(SelectedColor(std::nullopt, 1, QString()));
    in.setFillTolerance(33.3f);
    in.setFillOpacity(0.66f);
    in.setFillColorReplace(true);
    in.setFillBlendMode(2);
    in.setFillTintColor(SelectedColor(std::nullopt, 9, QString()));

    // One output object is shared by all the screens below, which shows that a screen writes its
    // own tool's settings and leaves those written earlier as they were.
    UserSettings out;
    auto pen = make<BrushSettingsViewController>();
    pen->updateFromSettings(in);
    EXPECT_EQ(pen->brushWidth(), double(12.3f));
    pen->updateSettings(out);
    EXPECT_EQ(out.brushColor().selectedIndex(), 7);
    EXPECT_EQ(out.brushWidth(), 12.3f);
    EXPECT_EQ(out.brushOpacity(), 0.37f);
    EXPECT_EQ(out.brushGlowAmount(), 7.7f);
    EXPECT_EQ(out.brushGlowColor().selectedIndex(), 5);
    EXPECT_EQ(out.brushTintColor().selectedIndex(), 6);
    EXPECT_FALSE(out.brushSmoothEdge());
    EXPECT_EQ(out.brushBlendMode(), 9);

    auto calligraphy = make<CalligraphyPenSettingsViewController>();
    calligraphy->updateFromSettings(in);
    // Replaces the 3.3f just loaded. The write that follows must store what the screen holds now
    // and not what it was loaded with.
    calligraphy->setBrushWidth(4.1); // stored as a float
    calligraphy->updateSettings(out);
    EXPECT_EQ(out.calligraphyColor().selectedIndex(), 8);
    EXPECT_EQ(out.calligraphyWidth(), 4.1f);
    EXPECT_EQ(out.calligraphyOpacity(), 0.51f);
    EXPECT_EQ(out.calligraphyGlowAmount(), 2.2f);
    EXPECT_FALSE(out.calligraphySmoothEdge());
    EXPECT_EQ(out.calligraphyBlendMode(), 4);
    EXPECT_EQ(out.brushWidth(), 12.3f); // the pen's stay

    auto fill = make<FloodFillSettingsViewController>();
    fill->updateFromSettings(in);
    // The fill reads its colour without skipping the transparent swatch.
    EXPECT_EQ(fill->brushColor().alpha(), 0);
    fill->updateSettings(out);
    EXPECT_EQ(out.fillColor().selectedIndex(), 1);
    EXPECT_EQ(out.fillTolerance(), 33.3f);
    EXPECT_EQ(out.fillOpacity(), 0.66f);
    EXPECT_TRUE(out.fillColorReplace());
    EXPECT_EQ(out.fillBlendMode(), 2);
    EXPECT_EQ(out.fillTintColor().selectedIndex(), 9);

    in.setEraserWidth(55.5f);
    in.setEraserSoftness(0.25f);
    in.setEraserOpacity(0.75f);
    auto eraser = make<EraserSettingsViewController>();
    eraser->updateFromSettings(in);
    // Changed between loading and writing: the softness comes out as 0.3f in place of the 0.25f
    // read in, while width and opacity, left untouched, pass through unchanged.
    eraser->setBrushSoftness(0.3);
    eraser->updateSettings(out);
    EXPECT_EQ(out.eraserWidth(), 55.5f);
    EXPECT_EQ(out.eraserSoftness(), 0.3f);
    EXPECT_EQ(out.eraserOpacity(), 0.75f);
}

TEST(ToolSettingsValues, StrokeToolsTakeTheStoredSettings)
{
    // No screen is created in this test. The update methods are static and need just a tool and
    // the settings, so a tool can be set up without its settings screen ever being opened.
    UserSettings s;
    s.setBrushColor(SelectedColor(std::nullopt, 3, QString()));
    s.setBrushOpacity(0.4f);
    s.setBrushWidth(17);
    s.setBrushGlowAmount(12);
    s.setBrushGlowColor(SelectedColor(platform::Color::rgb(0, 1, 0), 0, QString()));
    s.setBrushTintColor(SelectedColor(platform::Color::rgb(0, 0, 1), 0, QString()));
    s.setBrushSmoothEdge(false);
    s.setBrushBlendMode(5);
    PenDrawTool pen;
    BrushSettingsViewController::updateStrokeDrawTool(pen, s);
    // The stored opacity ends up as the alpha of the tool's colour. The tolerance is there because
    // 0.4f is not exactly 0.4 once widened to double.
    EXPECT_NEAR(pen.color().alpha(), 0.4, 1e-6);
    // A plain colour leaves the texture fields empty: zero size and no image.
    EXPECT_EQ(pen.colorSize(), QSizeF(0, 0));
    EXPECT_EQ(pen.colorImage(), nullptr);
    EXPECT_DOUBLE_EQ(pen.width(), 17);
    EXPECT_DOUBLE_EQ(pen.glowAmount(), 12);
    EXPECT_EQ(pen.glowColor(), platform::Color::rgb(0, 1, 0));
    EXPECT_EQ(pen.tintColor(), platform::Color::rgb(0, 0, 1));
    EXPECT_FALSE(pen.smoothEdge());
    EXPECT_EQ(pen.blendMode(), 5);

    // A fully transparent colour keeps alpha 0; a blend mode out of range is normal.
    s.setBrushColor(SelectedColor(platform::Color::clearColor(), 0, QString()));
    // The stored opacity is still 0.4 at this point, yet the alpha has to stay 0. A clear colour
    // is not turned into a visible one by the opacity setting.
    s.setBrushBlendMode(40);
    BrushSettingsViewController::updateStrokeDrawTool(pen, s);
    EXPECT_EQ(pen.color().alpha(), 0);
    EXPECT_EQ(pen.blendMode(), 0);

    // A texture passes its size.
    s.setBrushColor(SelectedColor(std::nullopt, 40, QString()));
    BrushSettingsViewController::updateStrokeDrawTool(pen, s);
    EXPECT_FALSE(pen.colorSize().isEmpty());

    // The calligraphy pen reads its own settings; the canvas helper's table uses the same.
    s.setCalligraphyGlowAmount(3);
    s.setCalligraphyWidth(9);
    CalligraphyStrokeDrawTool calligraphy;
    CalligraphyPenSettingsViewController::updateStrokeDrawTool(calligraphy, s);
    EXPECT_DOUBLE_EQ(calligraphy.glowAmount(), 3);
    EXPECT_DOUBLE_EQ(calligraphy.width(), 9);
    // A fresh tool, so the values checked below can only have come through the tool table. It has
    // to give the same glow, edge and tint as the screen's static method.
    PenDrawTool viaTable;
    toolRow(ToolNumber::Pen).copySettings(viaTable, s);
    EXPECT_DOUBLE_EQ(viaTable.glowAmount(), 12);
    EXPECT_FALSE(viaTable.smoothEdge());
    EXPECT_EQ(viaTable.tintColor(), platform::Color::rgb(0, 0, 1));

    // Hand-edited numbers do not reach the tools.
    s.setEraserWidth(40);
    // A width of 40 is valid and has to get through even though its neighbours are not: one bad
    // number does not stop the others from being copied.
    s.setEraserSoftness(std::numeric_limits<float>::quiet_NaN());
    s.setEraserOpacity(7);
    auto eraser = BaseDrawTool::create<EraserDrawTool>(nullptr);
    toolRow(ToolNumber::Eraser).copySettings(*eraser, s);
    EXPECT_DOUBLE_EQ(eraser->width(), 40);
    EXPECT_TRUE(std::isfinite(eraser->opacity()));
    s.setEraserSoftness(0.5f);
    s.setEraserOpacity(0.25f);
    EraserSettingsViewController::updateEraserDrawTool(*eraser, s);
    EXPECT_DOUBLE_EQ(eraser->softness(), 0.5);
    // The tool's value is one less the setting: 0.25 stored becomes 1 - 0.25 = 0.75.
    EXPECT_DOUBLE_EQ(eraser->opacity(), 0.75); // stored inverted by the eraser
}

// --- pinning ---

TEST(ToolSettingsValues, FirstAppearancePinsValuesIntoTheRanges)
{
    // Out-of-range values are set before any screen is shown, because pinning happens at first
    // appearance. The cases cover a value above the range, one below it, NaN and infinity.
    auto soft = make<SoftSettingsViewController>();
    soft->setBrushWidth(60);
    auto eraser = make<EraserSettingsViewController>();
    eraser->setBrushOpacity(1);
    auto spray = make<SpraySettingsViewController>();
    spray->setBrushWidth(2);
    auto nanWidth = make<SmudgeSettingsViewController>();
    nanWidth->setBrushWidth(std::numeric_limits<double>::quiet_NaN());
    nanWidth->setBrushSoftness(-3);
    auto blur = make<BlurSettingsViewController>();
    blur->setBrushSoftness(std::numeric_limits<double>::infinity());
    {
        // All five are shown at once, each in its own window, and the windows are gone at the end
        // of this block. The screens outlive them through the shared pointers, which is why the
        // soft screen can still be read below.
        Shown a(soft), b(eraser), c(spray), d(nanWidth), e(blur);
        EXPECT_DOUBLE_EQ(soft->brushWidth(), 48);
        EXPECT_FLOAT_EQ(soft->sizePicker()->slider()->value(), 48);
        // The top of the eraser's range is 0.99f, so a full opacity of 1 is pulled down to it.
        EXPECT_NEAR(eraser->brushOpacity(), 0.99, 1e-6);
        EXPECT_FLOAT_EQ(eraser->opacitySlider()->maximumValue(), 0.99f);
        // The eraser's opacity does not fade its preview.
        EXPECT_DOUBLE_EQ(eraser->previewAlpha(), 1);
        // The slider and the stored width may differ: the slider can go no lower than 4 and shows
        // that, while the screen keeps the 2 it was given until something changes it.
        EXPECT_FLOAT_EQ(spray->sizePicker()->slider()->value(), 4);
        EXPECT_DOUBLE_EQ(spray->brushWidth(), 2);
        // A NaN width has no nearest limit and becomes the minimum of the smudge range, 4. The
        // softness of -3 is an ordinary number below the range and is raised to 0.
        EXPECT_DOUBLE_EQ(nanWidth->brushWidth(), 4);
        EXPECT_FLOAT_EQ(nanWidth->softnessPicker()->value(), 0);
        // Infinity is no number: the slider shows its minimum.
        EXPECT_FLOAT_EQ(blur->softnessPicker()->value(), 3);
    }
    // The soft brush has no opacity row: its opacity stays.
    EXPECT_EQ(soft->opacitySlider(), nullptr);
    EXPECT_DOUBLE_EQ(soft->brushOpacity(), 1);
}

TEST(ToolSettingsValues, CloneStampModeSelectsASegment)
{
    // Modes 0 and 1 select the segment of the same number, and the other values tried here, 2, 255
    // and -1, all select the last one. The expected segment is checked both on the shown control
    // and in the static mapping.
    for (auto [mode, segment] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}, {255, 2}, {-1, 2}}) {
        auto clone = make<CloneStampSettingsViewController>();
        clone->setCloneStampMode(mode);
        Shown shown(clone);
        EXPECT_EQ(clone->selectedSegment(), segment) << mode;
        EXPECT_EQ(CloneStampSettingsViewController::segmentForMode(mode), segment);
    }
    auto clone = make<CloneStampSettingsViewController>();
    Shown shown(clone);
    QAbstractButton* locked = clone->modeControl()->button(1);
    // Qt does not deliver a test click to a hidden widget properly, so visibility is asserted
    // before the click. The mode after the click equals the id of the button, 1.
    ASSERT_TRUE(locked && locked->isVisible());
    QTest::mouseClick(locked, Qt::LeftButton);
    EXPECT_EQ(clone->cloneStampMode(), 1);
    EXPECT_EQ(clone->modeControl()->button(0)->text(), "Normal");
    EXPECT_EQ(clone->modeControl()->button(2)->text(), "Anchored");
}

// --- the size preview ---

TEST(ToolSettingsValues, PreviewShowsTexturesTintedOnlyByAVisibleTint)
{
    // Walks through the three kinds of preview. A texture under a clear tint is a plain image, a
    // texture with a visible tint is a tinted one, and a plain colour ignores the tint altogether,
    // although the red tint is still set when swatch 3 is chosen.
    auto pen = make<BrushSettingsViewController>();
    pen->setSelectedColor(SelectedColor(std::nullopt, 40, QString()));
    pen->setBrushOpacity(0.5);
    pen->setTintColor(platform::Color::clearColor());
    Shown shown(pen);
    EXPECT_EQ(pen->previewKind(), BrushSettingsViewController::PreviewKind::Image);
    EXPECT_DOUBLE_EQ(pen->previewAlpha(), 0.5);
    pen->setTintColor(platform::Color::rgb(1, 0, 0, 0.8));
    // Highlighting a swatch through the strip stands in for a tap and makes the screen take the
    // new colour, so the preview kind is read after it and not straight after the tint is set.
    pen->fillColorPicker()->highlightViewAtIndex(41, true);
    EXPECT_EQ(pen->previewKind(), BrushSettingsViewController::PreviewKind::TintedImage);
    pen->fillColorPicker()->highlightViewAtIndex(3, true);
    EXPECT_EQ(pen->previewKind(), BrushSettingsViewController::PreviewKind::Color);

    // Dragging the opacity slider moves the preview's alpha and the colour's together.
    CustomSlider* slider = pen->opacitySlider();
    ASSERT_TRUE(slider->isVisible());
    const QRect r = slider->rect();
    // The press has to land on the thumb to begin a drag. The pointer then goes to 3 pixels from
    // the left edge, which takes the opacity below the 0.5 it started at. The exact value depends
    // on the slider's geometry, so the test compares the alphas with each other and not with a
    // fixed number.
    QTest::mousePress(slider, Qt::LeftButton, {}, slider->thumbRect().center().toPoint());
    QTest::mouseMove(slider, QPoint(r.left() + 3, r.center().y()));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(r.left() + 3, r.center().y()));
    EXPECT_LT(pen->brushOpacity(), 0.5);
    EXPECT_DOUBLE_EQ(pen->previewAlpha(), pen->brushOpacity());
    EXPECT_NEAR(pen->brushColor().alpha(), pen->brushOpacity(), 1e-9);
}

// --- the blend-mode row and list ---

TEST(ToolSettingsBlend, TheBlendRowOpensTheListAndAPickRelabelsIt)
{
    auto pen = penScreen();
    pen->setBlendMode(1);
    Shown shown(pen, QSize(700, 1000));
    ASSERT_TRUE(pen->blendModeLabel());
    EXPECT_EQ(pen->blendModeLabel()->text(), "Blend Mode: Multiply");
    // Row 1 is the blend row in the pen's list, right after the colour strip.
    TableViewCell* row = pen->tableView()->cellForRowAtIndexPath({0, 1});
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    // The list is looked up only after pending events have run, so presenting it may be deferred.
    // From here on the pen screen owns the open list, and it hands back null once the list has
    // closed.
    test::runPending();
    auto* list = pen->blendModesList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->preferredContentSize(), QSizeF(300, 750));
    EXPECT_EQ(list->popoverPresentationController()->permittedArrowDirections(), platform::PopoverArrowLeft);
    EXPECT_DOUBLE_EQ(list->popoverPresentationController()->sourceRect().x(), 110);
    // The list opens with the pen's current mode ticked: mode 1 is row 1, since row and mode share
    // the same number.
    EXPECT_EQ(list->tableView()->cellForRowAtIndexPath({0, 1})->accessoryType(),
              TableViewCellAccessoryType::Checkmark);

    // This first pick is row 3, but row 4 is tapped before events run. The pen therefore ends with
    // mode 4 and the label "Darken", not with the row clicked first.
    TableViewCell* overlay = list->tableView()->cellForRowAtIndexPath({0, 3});
    QTest::mouseClick(overlay, Qt::LeftButton, {}, overlay->rect().center());
    // A second pick before the list has closed changes the list's mode and calls
    // nothing more: the one call takes the mode the list holds then.
    list->tableView()->tapRowAtIndexPath({0, 4});
    test::runPending();
    EXPECT_EQ(pen->blendModesList(), nullptr);
    EXPECT_EQ(pen->blendMode(), 4);
    EXPECT_EQ(pen->presentedViewController(), nullptr);
    ASSERT_TRUE(pen->blendModeLabel());
    EXPECT_EQ(pen->blendModeLabel()->text(), "Blend Mode: Darken");
}

TEST(ToolSettingsBlend, TheListHasSixteenRowsAndOneBlockCall)
{
    auto list = ViewController::create<BlendModesTableViewController>(TableViewStyle::Grouped);
    int calls = 0;
    // The callback gets no argument, so whoever installs it asks the list for its mode when the
    // call comes. It is counted through a reference, and the counter has to outlive the list's
    // pending call.
    list->setBlendModeSelected([&] { ++calls; });
    list->setBlendMode(15);
    Shown shown(list, QSize(300, 750));
    TableView* t = list->tableView();
    ASSERT_EQ(t->numberOfRowsInSection(0), 16);
    EXPECT_DOUBLE_EQ(list->heightForHeaderInSection(*t, 0), 44);
    EXPECT_EQ(list->headerText(), "Blend Mode: Luminosity");
    EXPECT_EQ(t->cellForRowAtIndexPath({0, 15})->accessoryType(), TableViewCellAccessoryType::Checkmark);
    // Two taps in one event give a single call, and the mode then is that of the later tap, 6.
    t->tapRowAtIndexPath({0, 2});
    t->tapRowAtIndexPath({0, 6});
    EXPECT_EQ(calls, 0); // after the current event
    test::runPending();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(list->blendMode(), 6);

    // Valid modes run from 0 to 15. The values just past the end, far past it and below zero must
    // give a title with no mode name and leave all sixteen rows unticked.
    for (int bad : {16, 255, -1}) {
        auto other = ViewController::create<BlendModesTableViewController>(TableViewStyle::Grouped);
        other->setBlendMode(bad);
        Shown s(other, QSize(300, 750));
        EXPECT_EQ(other->headerText(), "Blend Mode: ");
        for (int r = 0; r < 16; ++r)
            EXPECT_NE(other->tableView()->cellForRowAtIndexPath({0, r})->accessoryType(),
                      TableViewCellAccessoryType::Checkmark);
    }
}

TEST(ToolSettingsBlend, HelpPagesShowOneCentredRow)
{
    auto scissors = make<ScissorsSettingsViewController>();
    auto dropper = make<ColorPickerSettingsViewController>();
    Shown a(scissors), b(dropper);
    // The tuple names the common base class, because the two screens have different types and a
    // braced list needs a single one. The raw pointers stay valid as both shared pointers live
    // until the end of the test.
    for (auto [screen, height, text] :
         {std::tuple<ToolHelpViewController*, double, QString>{scissors.get(), 240, "Text_ScissorsHelp"},
          {dropper.get(), 100, "Text_EyeDropperHelp"}}) {
        TableView* t = screen->tableView();
        ASSERT_EQ(t->numberOfRowsInSection(0), 1);
        EXPECT_DOUBLE_EQ(screen->heightForRowAtIndexPath(*t, {0, 0}), height);
        TableViewCell* cell = t->cellForRowAtIndexPath({0, 0});
        EXPECT_EQ(cell->accessoryType(), TableViewCellAccessoryType::None);
        auto labels = cell->findChildren<BaseLabel*>();
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels[0]->text(), platform::localized(text));
        // Comparing with the localized text alone would not notice a key shown as it stands, so
        // the label must also differ from its key.
        EXPECT_NE(labels[0]->text(), text);
    }
}

// --- strips inside a parent ---

namespace {
// Records how often Done reaches the parent, which is the only trace a double click on a main
// swatch leaves there.
struct CountingParent : BaseViewController {
    int done = 0;
    void doneTapped() override { ++done; }
};

// A double click as the platform delivers it to the strip's viewport.
void doubleClick(QWidget* viewport, QPointF at)
{
    // The second press of a double click arrives as the double-click event itself, so the order is
    // press, release, double click, release. The release events report no buttons held, because
    // that state describes the mouse after the event. Sending is synchronous: each event has been
    // handled before the next is built.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, at, viewport->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &e);
    }
}
} // namespace

TEST(ToolSettingsStrips, ADoubleClickOnAMainSwatchRunsTheParentsDone)
{
    auto parent = make<CountingParent>();
    auto pen = penScreen();
    // The parent is linked before the screen is shown. The pen is also the window's root, so the
    // parent is known to it only through this link.
    parent->addChildViewController(pen);
    Shown shown(pen, QSize(700, 1000));
    ColorPickerScrollView* strip = pen->fillColorPicker();
    ASSERT_TRUE(strip && strip->isVisible());
    QWidget* swatch = strip->pickerViews().at(5);
    // Swatch coordinates are mapped to the viewport, the widget that receives the mouse events; a
    // position within the swatch itself would hit another place in the strip.
    const QPoint at = swatch->mapTo(strip->viewport(), swatch->rect().center());
    doubleClick(strip->viewport(), at);
    test::runPending();
    EXPECT_EQ(parent->done, 1);
    // The double click also selects: swatch 5 is the pen's colour by the time the parent's Done
    // has run.
    EXPECT_EQ(pen->selectedColor().selectedIndex(), 5);

    // The glow strip's double click runs the screen's own Done, not the parent's.
    int own = 0;
    // Counts only dismissals that were not cancelled, so the 1 expected below means Done and not
    // Cancel. The parent's count must stay at the 1 it had from the main strip.
    pen->setDismissed([&](BaseTableViewController&, bool cancelled) { own += cancelled ? 0 : 1; });
    ColorPickerScrollView* glow = pen->glowColorPicker();
    QWidget* glowSwatch = glow->pickerViews().at(3);
    doubleClick(glow->viewport(), glowSwatch->mapTo(glow->viewport(), glowSwatch->rect().center()));
    test::runPending();
    EXPECT_EQ(parent->done, 1);
    EXPECT_EQ(own, 1);
}

// Glow and its colour chosen on the shown pen screen reach a stroke: the settings
// written by the screen go into the pen through the screen's class method, and the
// pixels beside the line take the glow colour (none without a glow).
TEST(ToolSettingsValues, GlowChosenOnThePenScreenShowsInTheStroke)
{
    platform::Animation::ImmediateScope immediate;
    SetInkoraTheme(3);
    test::runPending();
    auto screen = platform::ViewController::create<BrushSettingsViewController>();
    screen->setShowGlow(true);
    screen->setShowTint(true);
    platform::Window window;
    window.resize(540, 820);
    window.setRootViewController(screen);
    window.show();
    test::runPending();
    ASSERT_TRUE(screen->glowSlider() && screen->glowColorPicker());

    // Draws the same line on a new canvas for each call, so that the settings are the only
    // difference between two results, and returns one pixel from beside the line.
    auto strokeWith = [](const UserSettings& s) {
        test::RecordingCanvas canvas(128, 64);
        QImage img = canvas.foreground->pixels()->qimage();
        // The ground is painted straight into the image, behind the context's back, so the context
        // is marked dirty afterwards.
        img.fill(QColor(40, 40, 80));
        canvas.foreground->getContext().markDirty();
        auto pen = BaseDrawTool::create<PenDrawTool>(&canvas);
        BrushSettingsViewController::updateStrokeDrawTool(*pen, s);
        // Colour and width are set after the settings are copied, as the copy would overwrite
        // them. Only the glow is left to come from the screen.
        pen->setColor(platform::Color::rgb(1, 1, 1, 1));
        pen->setWidth(4);
        std::vector<QPointF> line;
        for (int x = 10; x <= 118; x += 2)
            line.emplace_back(x, 32);
        test::drag(*pen, line);
        // Six pixels beside the line's middle: glow, not the line itself.
        const std::uint8_t* p = canvas.foreground->getPixelAt(64, 38);
        return QColor(p[2], p[1], p[0]);
    };

    UserSettings plain;
    // The baseline is written by the same screen before anything on it is touched, and so goes
    // through the same path as the glowing settings.
    screen->updateSettings(plain);
    const QColor without = strokeWith(plain);

    // A glow of 10 and the strip's yellow swatch, as a person sets them.
    screen->glowSlider()->setValue(10);
    // The change handler is called by hand after the value is set, as the slider's own signal
    // would do during a drag.
    screen->glowSliderValueChanged();
    // The swatch is found by its colour and not by a fixed index, so the test does not depend on
    // the order of the palette. Views that are not colour swatches, and swatches without a plain
    // colour, are passed over. If none matches, the index stays -1 and the assertion ends the
    // test.
    int yellow = -1;
    for (int i = 0; i < screen->glowColorPicker()->pickerViews().size() && yellow < 0; ++i)
        if (auto* v = qobject_cast<ColorView*>(screen->glowColorPicker()->viewAtIndex(i)))
            if (v->color() && v->color()->rgbColor() &&
                v->color()->rgbColor()->toQColor() == QColor(255, 255, 0))
                yellow = i;
    ASSERT_GE(yellow, 0);
    screen->glowColorPicker()->highlightViewAtIndex(yellow, true);
    UserSettings glowing;
    screen->updateSettings(glowing);
    EXPECT_EQ(glowing.brushGlowAmount(), 10.0f);
    const QColor with = strokeWith(glowing);

    // The three channel differences are added up, so small rounding is allowed but no tint: a
    // pixel of 42, 41, 80 gives 3 and passes, while one of 48, 40, 80 gives 8 and fails.
    EXPECT_LE(std::abs(without.red() - 40) + std::abs(without.green() - 40) + std::abs(without.blue() - 80), 6)
        << without.name().toStdString();
    // The glow is yellow: red and green rise over the dark blue ground, blue does not.
    EXPECT_GT(with.red(), without.red() + 30) << with.name().toStdString();
    EXPECT_GT(with.green(), without.green() + 30) << with.name().toStdString();
    EXPECT_LE(with.blue(), without.blue() + 10) << with.name().toStdString();
}
