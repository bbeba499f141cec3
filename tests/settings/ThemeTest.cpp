/*
 * Checks what SetInkoraTheme leaves behind for each theme number: the colour set, the appearance
 * defaults, image paths, the status bar style, the colour picker's globals and Qt's own palette
 * and style sheet. The current theme is process-wide state, so tests set the theme they need
 * before they read anything, and the first one expects that none has been applied. Colours,
 * appearance and paths can be read as soon as the call returns. The change notification arrives
 * later, so tests that count notifications turn on the virtual clock and call test::runPending.
 */
#include "TestSupport.h"

#include "platform/foundation/NotificationCenter.h"
#include "settings/Theme.h"
#include "settings/ThemeAppearance.h"
#include "settings/VMColorPickerLook.h"
#include "platform/uikit/Bars.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"
#include "base/FreeFunctions.h"
#include "ui/ViewControllerExtensions.h"

#include <QApplication>
#include <QCheckBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QFileInfo>
#include <QPalette>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace inkora;
using platform::Color;

namespace {

// Collects the theme numbers of change notifications in the order they are delivered. The observer
// is registered under this and its lambda writes through this, so the destructor has to remove it.
// Otherwise a later theme change would push into a vector that no longer exists.
struct Recorder {
    std::vector<qint64> themes;
    Recorder()
    {
        platform::NotificationCenter::defaultCenter().addObserver(
            kNotificationAppThemeChanged, this, [this](const platform::Notification& n) { themes.push_back(ThemeNumberOf(n)); });
    }
    ~Recorder() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
};

// Opaque unless a fourth component is given, so the tables below spell out alpha just for the
// popup backgrounds and the clear colour.
Color rgb(double r, double g, double b, double a = 1)
{
    return Color::rgb(r, g, b, a);
}

} // namespace

// Before a theme is applied the image path mixes two themes: the linen folder with the light
// prefix. Once theme 0 is really applied, the same image 1 becomes "theme_linen_brush.png", as the
// image path test below shows.
TEST(Theme, StartsUnappliedWithLinenFolderAndLightPrefix)
{
    EXPECT_EQ(InkoraTheme(), 0);
    EXPECT_EQ(ThemeImagePrefix(), "theme_light_");
    EXPECT_EQ(ThemeImagePath(1), "images/theme/linen/theme_light_brush.png");
    EXPECT_FALSE(CurrentThemeColors());
    EXPECT_FALSE(GetThemeLabelColor());
    EXPECT_FALSE(GetThemeTableCellLabelColor());
    EXPECT_FALSE(GetThemePopupBackgroundColor());
    EXPECT_FALSE(GetThemeBackgroundColor());
    EXPECT_FALSE(ThemeColors::themePopupTitleColor());
    // InkoraTheme() already answers 0 here, which is also a valid theme number, so the -1 is what
    // tells "nothing applied" from theme 0.
    EXPECT_EQ(CurrentThemeAppearance().theme, -1);
}

// Nine of the thirteen colours vary by theme and sit in the table. The other four are the same in
// every theme: three clear shadows and the eraser colour.
TEST(Theme, ThirteenColoursOfEveryTheme)
{
    const Color white = rgb(1, 1, 1), black = rgb(0, 0, 0), clear = rgb(0, 0, 0, 0);
    const Color g7 = rgb(0.7, 0.7, 0.7), g3 = rgb(0.3, 0.3, 0.3), eraser = rgb(0.95, 0.75, 0.85);
    // Themes 0 and 1 share one set. Theme 2 differs from them just in its table cell label, white
    // instead of black. Theme 3 turns to dark text on a light popup, while its cell label stays
    // black as in 0 and 1.
    struct Row {
        qint64 theme;
        Color label, labelShadow, section, cell, plainCell, title, editor, popupBg, popupTitle;
    } rows[] = {
        {0, white, black, g7, black, white, g7, white, rgb(0, 0, 0, 0.9), white},
        {1, white, black, g7, black, white, g7, white, rgb(0, 0, 0, 0.9), white},
        {2, white, black, g7, white, white, g7, white, rgb(0, 0, 0, 0.9), white},
        {3, black, white, g3, black, black, g3, black, rgb(1, 1, 1, 0.9), black},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.theme);
        SetInkoraTheme(r.theme);
        const ThemeColors::Ptr c = CurrentThemeColors();
        // Fatal, because the lines below dereference the set.
        ASSERT_TRUE(c);
        EXPECT_EQ(c->labelColor(), r.label);
        EXPECT_EQ(c->labelShadowColor(), r.labelShadow);
        EXPECT_EQ(c->sectionColor(), r.section);
        EXPECT_EQ(c->tableCellLabelColor(), r.cell);
        EXPECT_EQ(c->tableCellLabelShadowColor(), clear);
        EXPECT_EQ(c->plainTableCellLabelColor(), r.plainCell);
        EXPECT_EQ(c->plainTableCellLabelShadowColor(), clear);
        EXPECT_EQ(c->titleLabelColor(), r.title);
        EXPECT_EQ(c->titleLabelShadowColor(), clear);
        EXPECT_EQ(c->textEditorColor(), r.editor);
        EXPECT_EQ(c->popupBackgroundColor(), r.popupBg);
        EXPECT_EQ(c->popupTitleColor(), r.popupTitle);
        EXPECT_EQ(c->eraserSettingsColor(), eraser);
        // The free getters and the class methods answer the same set.
        EXPECT_EQ(*GetThemeLabelColor(), r.label);
        EXPECT_EQ(*GetThemeSectionColor(), r.section);
        EXPECT_EQ(*GetThemeTableCellLabelColor(), r.cell);
        EXPECT_EQ(*GetThemePlainTableCellLabelColor(), r.plainCell);
        EXPECT_EQ(*GetThemeTitleLabelColor(), r.title);
        EXPECT_EQ(*GetThemeTextEditorColor(), r.editor);
        EXPECT_EQ(*GetThemeEraserSettingsColor(), eraser);
        EXPECT_EQ(*GetThemePopupBackgroundColor(), r.popupBg);
        EXPECT_EQ(*ThemeColors::themePopupTitleColor(), r.popupTitle);
        EXPECT_EQ(*ThemeColors::themeLabelShadowColor(), r.labelShadow);
        // The background is an image pattern without a plain colour value to compare, so its kind
        // is checked instead.
        EXPECT_TRUE(GetThemeBackgroundColor()->isPattern());
    }
}

// Follows one theme switch through its three receivers: the ThemeAppearance record, the defaults
// that new bars and screens pick up, and Qt's application-wide style sheet and palette.
TEST(Theme, AppearanceDefaultsPerTheme)
{
    // The separator is a grey level, 0.9 on white cells and 0.1 on the black cells of theme 2.
    // Theme 1 is the one row without slider images.
    struct Row {
        qint64 theme;
        double separator;
        bool sliderImages;
        Color cellTint, cellBackground, bar, items, switchTint;
    } rows[] = {
        {0, 0.9, true, Color::blackColor(), Color::whiteColor(), Color::blackColor(), Color::whiteColor(), Color::darkGrayColor()},
        {1, 0.9, false, Color::blackColor(), Color::whiteColor(), Color::blackColor(), Color::whiteColor(), Color::darkGrayColor()},
        {2, 0.1, true, Color::whiteColor(), Color::blackColor(), Color::blackColor(), Color::whiteColor(), Color::darkGrayColor()},
        {3, 0.9, true, Color::blackColor(), Color::whiteColor(), Color::whiteColor(), Color::blackColor(), Color::lightGrayColor()},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.theme);
        SetInkoraTheme(r.theme);
        const ThemeAppearance& a = CurrentThemeAppearance();
        EXPECT_EQ(a.theme, r.theme);
        EXPECT_EQ(a.tableSeparatorColor, Color::white(r.separator));
        EXPECT_EQ(a.tableSeparatorInsets, QMarginsF(0, 0, 0, 0));
        // Theme 3 leaves these insets unset, while the other three themes carry a value.
        EXPECT_EQ(a.peerBrowserSeparatorInsets.has_value(), r.theme != 3);
        EXPECT_EQ(a.tableCellTintColor, r.cellTint);
        EXPECT_EQ(a.tableCellBackgroundColor, r.cellBackground);
        EXPECT_EQ(a.switchTintColor, r.switchTint);
        EXPECT_EQ(a.toolbar.barTintColor, r.bar);
        EXPECT_EQ(a.navigationBar.tintColor, r.items);
        EXPECT_EQ(a.navigationBar.blackStyle, r.theme != 3);
        EXPECT_EQ(a.navigationTitleColor, Color::white(r.theme == 3 ? 0.3 : 0.7));
        EXPECT_EQ(a.navigationTitleFont.pixelSize(), 16);
        EXPECT_EQ(a.barButtonFont.pixelSize(), 14);
        EXPECT_EQ(a.documentMenuBarsClearBackground, r.theme == 3);
        // Theme 1 has an empty optional here, so the slider details are read just for the themes
        // that have one. A mismatch ends the test before they are looked at.
        ASSERT_EQ(a.slider.has_value(), r.sliderImages);
        if (a.slider) {
            EXPECT_EQ(a.slider->minimumTrackCaps, QMarginsF(4, 0, 4, 0));
            EXPECT_FALSE(a.slider->thumb->isNull());
            // The folder and the prefix change with the theme, so the check stops at the common
            // end of the path.
            EXPECT_TRUE(a.slider->thumbFile.endsWith("slider_button.png")) << a.slider->thumbFile.toStdString();
        }
        // The screen layer's bars and base screens take them for what they make next.
        EXPECT_EQ(platform::NavigationBar::appearance().barTintColor, r.bar.toQColor());
        EXPECT_EQ(platform::NavigationBar::appearance().tintColor, r.items.toQColor());
        EXPECT_EQ(platform::NavigationBar::appearance().titleFont->pixelSize(), 16);
        EXPECT_EQ(platform::Toolbar::appearance().backgroundColor, r.bar.toQColor());
        EXPECT_FALSE(platform::Toolbar::appearance().shadowImage.isNull());
        // Fatal, because the next line dereferences the brush.
        ASSERT_TRUE(ViewControllerExtensions::screenBackground());
        EXPECT_EQ(ViewControllerExtensions::screenBackground()->style(), Qt::TexturePattern);
        // Qt's own widgets get the same look.
        EXPECT_EQ(qApp->styleSheet(), ThemeStyleSheet(a));
        // The slider rules appear in the style sheet exactly when the theme has slider images, so
        // under theme 1 the sheet must not mention the handle.
        EXPECT_EQ(qApp->styleSheet().contains("QSlider::handle"), r.sliderImages);
        EXPECT_EQ(qApp->palette().color(QPalette::Text), r.cellTint.toQColor());
    }
}

// Tries the first number past the end (4), one below the start (-1) and one far outside (100). An
// ignored number must leave the theme, the colour set and the observers untouched.
TEST(Theme, NumbersOutsideTheFourAreIgnored)
{
    test::useVirtualClock();
    SetInkoraTheme(2);
    // Delivers the notification of theme 2 before the recorder registers. Left pending, it would
    // arrive during the loop and look as if an ignored number had posted it.
    test::runPending();
    Recorder r;
    const ThemeColors::Ptr before = CurrentThemeColors();
    for (qint64 n : {4, -1, 100}) {
        SetInkoraTheme(n);
        test::runPending();
    }
    EXPECT_EQ(InkoraTheme(), 2);
    // Compares pointers: even an identical set built anew would fail here.
    EXPECT_EQ(CurrentThemeColors(), before);
    EXPECT_TRUE(r.themes.empty());
}

TEST(Theme, NotificationArrivesAfterTheCallWithTheThemeNumber)
{
    test::useVirtualClock();
    Recorder r;
    SetInkoraTheme(3);
    EXPECT_TRUE(r.themes.empty()) << "posted during SetInkoraTheme";
    SetInkoraTheme(1);
    EXPECT_TRUE(r.themes.empty());
    test::runPending();
    // Both changes arrive, in call order and not merged into one. The first still carries 3
    // although theme 1 is current by the time it is delivered.
    EXPECT_EQ(r.themes, (std::vector<qint64>{3, 1}));
    // Applying the current theme again rebuilds and posts again.
    const ThemeColors::Ptr before = CurrentThemeColors();
    SetInkoraTheme(1);
    test::runPending();
    EXPECT_EQ(r.themes.back(), 1);
    // before still holds the old set, so a new one cannot reuse its address and a rebuild must
    // show as a different pointer.
    EXPECT_NE(CurrentThemeColors(), before);
    EXPECT_TRUE(before); // an old set stays valid for whoever holds it
}

// The style comes from the theme and the hidden flag from its own setter. The flag is set to true
// before one switch and to false before the other, so a theme change that overwrote it would show
// in one of the two halves.
TEST(Theme, StatusBarStyleFollowsTheThemeAndKeepsItsVisibility)
{
    test::useVirtualClock();
    SetThemeStatusBarHidden(true);
    SetInkoraTheme(3);
    test::runPending();
    EXPECT_TRUE(ThemeStatusBarHidden());
    EXPECT_EQ(ThemeStatusBarStyle(), StatusBarStyle::Default);
    SetThemeStatusBarHidden(false);
    SetInkoraTheme(0);
    test::runPending();
    EXPECT_FALSE(ThemeStatusBarHidden());
    EXPECT_EQ(ThemeStatusBarStyle(), StatusBarStyle::LightContent);
}

// A path is the theme's folder, its prefix and the name from the table. Several ids may share one
// file, as 55 and 56 do. An id outside the table, such as 152 or -1, gives an empty path or a null
// image.
TEST(Theme, ImagePathsFollowTheTableAndTheCurrentTheme)
{
    SetInkoraTheme(2);
    EXPECT_EQ(ThemeImagePath(1), "images/theme/dark/theme_dark_brush.png");
    EXPECT_EQ(ThemeImagePath(151), "images/theme/dark/theme_dark_calligraphy_pen_small.png");
    EXPECT_EQ(ThemeImagePath(0), "images/theme/dark/theme_dark_background.png");
    for (auto [a, b] : {std::pair{55, 56}, {57, 89}, {58, 107}})
        EXPECT_EQ(ThemeImagePath(a), ThemeImagePath(b));
    EXPECT_EQ(ThemeImageName(56), "scissors_small.png");
    EXPECT_EQ(GetThemeImage(55), GetThemeImage(56)); // one file, one cached image
    EXPECT_TRUE(ThemeImagePath(152).isEmpty());
    EXPECT_EQ(GetThemeImage(152), nullptr);
    EXPECT_EQ(GetThemeImage(-1), nullptr);
    SetInkoraTheme(0);
    EXPECT_EQ(ThemeImagePath(1), "images/theme/linen/theme_linen_brush.png");
    // Takes the theme as an argument, so it answers for theme 3 while theme 0 is current.
    EXPECT_EQ(ThemeImagePathFor(3, 116), "images/theme/light/theme_light_slider_button.png");
}

// Covers a valid id whose file cannot be found. That gives an image object without content, unlike
// an id outside the table, which gives a null pointer.
TEST(Theme, MissingImageIsEmptyNotNull)
{
    QTemporaryDir elsewhere;
    // The redirect and the cache clearing both come before the theme is set and the image fetched.
    // Otherwise an image loaded by an earlier test could be served and the missing file would go
    // unnoticed.
    qputenv("INKORA_RESOURCES", elsewhere.path().toUtf8());
    ClearResourceImageCaches();
    SetInkoraTheme(1);
    const platform::ImagePtr image = GetThemeImage(14);
    // Restored before the first ASSERT, since a failing ASSERT leaves the test at once and would
    // keep later tests pointed at the empty folder.
    qunsetenv("INKORA_RESOURCES");
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->isNull());
    EXPECT_EQ(image->size(), QSizeF(0, 0));
    // The background pattern is still a pattern colour, of nothing.
    ASSERT_TRUE(GetThemeBackgroundColor());
    EXPECT_TRUE(GetThemeBackgroundColor()->isPattern());
}

// Collects every failure instead of stopping at the first, so one run lists all the files to
// supply.
TEST(Theme, EveryImageOfEveryThemeIsThereAtBothScales)
{
    QStringList missing;
    for (qint64 theme = 0; theme < kThemeCount; ++theme) {
        SetInkoraTheme(theme);
        for (qint64 id = 0; id < kThemeImageCount; ++id) {
            const QString path = ThemeImagePath(id);
            const QString file = ResourceBundlePath() + "/" + path;
            const QString doubled = QString(file).replace(".png", "@2x.png");
            if (!QFileInfo(file).isFile() || !QFileInfo(doubled).isFile())
                missing << path;
            else if (GetThemeImage(id)->isNull())
                missing << path + " (unreadable)";
        }
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join("\n").toStdString();
}

namespace {
// The look as the program starts, read before main and so before any theme has
// written it (the value is constant-initialised).
const double thumbnailSideBeforeAnyTheme = VMColorPickerThumbnailSizeInPointsPhone;
} // namespace

// Applying a theme also writes the colour picker's global look. The thumbnail side goes from its
// initial 42 to 44, and label and border take the theme's label colour, black in theme 3 and white
// in theme 2.
TEST(Theme, ColourPickerLookFollowsTheTheme)
{
    EXPECT_EQ(thumbnailSideBeforeAnyTheme, 42.0);
    // Comes before the theme call so that the name is in place when the look is written. It is
    // checked below through VMColorPickerSharedAppGroup.
    SetAppGroupName("group.test.themes");
    SetInkoraTheme(3);
    EXPECT_EQ(VMColorPickerThumbnailSizeInPointsPhone, 44.0);
    ASSERT_TRUE(VMColorPickerFont);
    EXPECT_EQ(VMColorPickerFont->pixelSize(), 16);
    EXPECT_EQ(*VMColorPickerLabelColor, rgb(0, 0, 0));
    EXPECT_EQ(*VMColorPickerBorderColor, rgb(0, 0, 0));
    EXPECT_TRUE(VMColorPickerBackgroundColor->isPattern());
    EXPECT_TRUE(VMColorPickerShowSaturationBar);
    EXPECT_TRUE(VMColorPickerHighlightLastHue);
    EXPECT_EQ(VMColorPickerSharedAppGroup, "group.test.themes");
    SetInkoraTheme(2);
    EXPECT_EQ(*VMColorPickerBorderColor, rgb(1, 1, 1));
}

// Sizes are pixels, not points, and stay within 1 to 4096 here: NaN ends up at 1 and 1e9 at 4096.
TEST(Theme, FontsAreTheSystemFontInPixelsOfTheSize)
{
    EXPECT_EQ(GetThemeFontOfSize(16).pixelSize(), 16);
    EXPECT_FALSE(GetThemeFontOfSize(16).bold());
    EXPECT_EQ(GetBoldThemeFontOfSize(14).pixelSize(), 14);
    EXPECT_TRUE(GetBoldThemeFontOfSize(14).bold());
    EXPECT_EQ(GetThemeFontOfSize(std::nan("")).pixelSize(), 1);
    EXPECT_EQ(GetThemeFontOfSize(1e9).pixelSize(), 4096);
}

// Bars read the appearance defaults when they are made, so a later theme change reaches open ones
// through RestyleBarsUnder, which is given the window's host widget.
TEST(Theme, OpenBarsTakeTheNewLookWhenRestyled)
{
    SetInkoraTheme(2);
    auto root = platform::ViewController::create<platform::ViewController>();
    auto nav = platform::ViewController::create<platform::NavigationController>(root);
    nav->setToolbarHidden(false);
    platform::Window window;
    window.setRootViewController(nav);
    window.show();
    EXPECT_EQ(nav->navigationBar()->barAppearance().barTintColor, QColor(Qt::black));
    SetInkoraTheme(3);
    // Open bars keep their look until they restyle.
    EXPECT_EQ(nav->navigationBar()->barAppearance().barTintColor, QColor(Qt::black));
    RestyleBarsUnder(window.host());
    EXPECT_EQ(nav->navigationBar()->barAppearance().barTintColor, QColor(Qt::white));
    EXPECT_EQ(nav->navigationBar()->barAppearance().titleColor, Color::white(0.3).toQColor());
    EXPECT_EQ(nav->toolbar()->barAppearance().tintColor, QColor(Qt::black));
}

// Renders a real check box in both states and counts knob pixels, so the result depends on what
// the style sheet draws and not on its text.
TEST(Theme, SwitchesShowTheirKnobOnTheSideOfTheirState)
{
    test::useVirtualClock();
    for (qint64 theme : {qint64(kThemeLight), qint64(kThemeDark), qint64(kThemeLinen)}) {
        SCOPED_TRACE(theme);
        SetInkoraTheme(theme);
        test::runPending();
        QWidget window;
        // Owned by the window, which deletes it at the end of each round. The next theme therefore
        // gets a freshly styled box.
        auto* box = new QCheckBox(&window);
        box->move(10, 10);
        window.resize(120, 60);
        window.show();
        test::runPending();
        for (bool on : {false, true}) {
            box->setChecked(on);
            test::runPending();
            QStyleOptionButton option;
            option.initFrom(box);
            const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            // The counts below need this width. At 30 pixels the scan covers 24 columns, 7 of them
            // in each outer third, and 5 rows make 35 pixels a side, enough to pass the limit of
            // 20.
            ASSERT_GE(indicator.width(), 30);
            const QImage shot = box->grab().toImage();
            test::grabAndSave(box, QStringLiteral("switch-%1-%2").arg(theme).arg(on ? "on" : "off"));
            // White knob pixels along the middle of the pill, left third against right third.
            int left = 0, right = 0;
            // Five rows around the centre line, leaving out 3 pixels at each end so that the rim
            // of the pill is not counted.
            for (int y = indicator.center().y() - 2; y <= indicator.center().y() + 2; ++y)
                for (int x = indicator.left() + 3; x <= indicator.right() - 3; ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    // The lowest channel decides, so a bright but tinted pixel is not taken for
                    // the white knob.
                    if (std::min({c.red(), c.green(), c.blue()}) >= 245) {
                        if (x < indicator.left() + indicator.width() / 3)
                            ++left;
                        else if (x > indicator.right() - indicator.width() / 3)
                            ++right;
                    }
                }
            // The knob has to fill most of its side, while up to four stray light pixels are
            // tolerated on the other.
            EXPECT_GT(on ? right : left, 20) << (on ? "on" : "off");
            EXPECT_LT(on ? left : right, 5) << (on ? "on" : "off");
        }
    }
}
