/*
 * Switches the program between four looks and answers what the current one consists of.
 * SetInkoraTheme stores the theme number, then buildTheme installs the image prefix and colours,
 * fills a ThemeAppearance from them and applies it; the colour picker's globals and a notification
 * on the main queue follow. The getters read the single ThemeState that these steps write, so the
 * order matters: number first, then prefix and colours, then whatever loads an image.
 */
#include "settings/Theme.h"

#include "platform/foundation/Dispatch.h"
#include "settings/ThemeAppearance.h"
#include "settings/ThemeImageNames.h"
#include "settings/AppearanceProxies.h"
#include "settings/VMColorPickerLook.h"
#include "base/DeviceHardware.h"
#include "base/FreeFunctions.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>

#include <algorithm>
#include <array>
#include <cmath>

namespace inkora {

namespace {

using platform::Color;

// Image numbers are checked against kThemeImageCount but index the name table, so the two sizes
// must agree.
static_assert(kThemeImageNameCount == kThemeImageCount);
constexpr const auto& kImageNames = kThemeImageNames;

// Both tables are indexed by theme number, and the entries at one index together form an image
// path. Raising kThemeCount needs a new entry in each; otherwise the last one is a null pointer.
constexpr std::array<const char*, kThemeCount> kFolders = {"linen", "modern", "dark", "light"};
constexpr std::array<const char*, kThemeCount> kPrefixes = {"theme_linen_", "theme_modern_", "theme_dark_",
                                                            "theme_light_"};

// Until a theme is set, the colours are null and the background is empty, so the colour getters
// answer nullopt.
struct ThemeState {
    qint64 theme = 0;
    QString prefix = QStringLiteral("theme_light_");
    ThemeColors::Ptr colors;
    std::optional<Color> background;
#ifndef INKORA_EXTENSION
    bool statusBarHidden = false;
    StatusBarStyle statusBarStyle = StatusBarStyle::Default;
#endif
};

ThemeState& state()
{
    static ThemeState s;
    return s;
}

Color grey(double w)
{
    return Color::white(w, 1.0);
}

// The steps shared by the image themes and the light theme.
void buildTheme(const QString& prefix, ThemeColors::Ptr colors, bool imageTheme, bool sliderImages, bool darkCells)
{
    // Filled locally and published at the end, so CurrentThemeAppearance readers don't meet a
    // half-built look. The theme number must already be stored, and `colors` must not be null.
    ThemeAppearance look;
    look.theme = state().theme;
    const bool light = !imageTheme;

    // Tables of the table screens, and of the peer browser.
    look.tableSeparatorInsets = QMarginsF(0, 0, 0, 0);
    look.tableSeparatorSingleLine = true;
    look.tableSeparatorColor = grey(darkCells ? 0.1 : 0.9);
    if (imageTheme)
        look.peerBrowserSeparatorInsets = QMarginsF(16, 0, 0, 0);
    look.tableCellTintColor = darkCells ? Color::whiteColor() : Color::blackColor();
    look.tableCellBackgroundColor = darkCells ? Color::blackColor() : Color::whiteColor();

    look.switchTintColor = light ? Color::lightGrayColor() : Color::darkGrayColor();

    look.activityIndicatorStyle = ActivityIndicatorStyle::White;
    look.activityIndicatorColor = light ? Color::blackColor() : Color::whiteColor();
    look.hudActivityIndicatorStyle = ActivityIndicatorStyle::WhiteLarge;

    look.pageIndicatorTintColor = grey(0.5);
    look.currentPageIndicatorTintColor = light ? Color::blackColor() : Color::whiteColor();

    // From here on images come under the new prefix and the getters answer the
    // new set.
    SetThemePrefixAndColors(prefix, colors);

    // Of the four themes, just modern fails this test, because it is an image theme that passes
    // false for sliderImages. Its look.slider keeps the default value.
    if (sliderImages || light) {
        ThemeSliderLook slider;
        slider.minimumTrack = GetThemeImage(114);
        slider.minimumTrackCaps = QMarginsF(4, 0, 4, 0);
        slider.maximumTrack = GetThemeImage(115);
        slider.thumb = GetThemeImage(116);
        slider.minimumTrackFile = ThemeImageFile(114);
        slider.maximumTrackFile = ThemeImageFile(115);
        slider.thumbFile = ThemeImageFile(116);
        look.slider = slider;
    }

    look.outlineLabelTextColor = colors->labelColor();
    look.outlineLabelShadowColor = colors->labelShadowColor();
    // Outlined labels made from now on without colours of their own take these.
    appearanceProxies().outlineLabelTextColor = look.outlineLabelTextColor;
    appearanceProxies().outlineLabelShadowColor = look.outlineLabelShadowColor;
    // Must come after SetThemePrefixAndColors, which makes the background from image 0 of the new
    // theme; read earlier, it would be the previous theme's.
    look.screenBackgroundColor = state().background;

    const Color barColor = light ? Color::whiteColor() : Color::blackColor();
    const Color itemColor = light ? Color::blackColor() : Color::whiteColor();
    const platform::ImagePtr shadow = ImageFromColor(grey(light ? 0.8 : 0.2));
    const platform::ImagePtr barImage = ImageFromColor(barColor);
    // The toolbar and the navigation bar get identical settings: white with black items in the
    // light theme, black with white items in the image themes.
    for (ThemeBarLook* bar : {&look.toolbar, &look.navigationBar}) {
        bar->blackStyle = !light;
        bar->tintColor = itemColor;
        bar->barTintColor = barColor;
        bar->backgroundColor = barColor;
        bar->backgroundImage = barImage;
        bar->shadowImage = shadow;
    }
    // When isIOS8 is false, the peer browser gets its own bar look, with the plain style and a
    // black title even in the image themes.
    if (!DeviceHardware::isIOS8()) {
        ThemeBarLook peer;
        peer.blackStyle = false;
        peer.tintColor = itemColor;
        look.peerBrowserNavigationBar = peer;
        look.peerBrowserTitleColor = Color::white(0, 1);
    }

    look.navigationTitleFont = GetThemeFontOfSize(16);
    look.navigationTitleColor = grey(light ? 0.3 : 0.7);
    look.barButtonFont = GetThemeFontOfSize(14);
    look.segmentedControlFont = GetThemeFontOfSize(14);
    look.documentMenuBarsClearBackground = light && DeviceHardware::isIOS8();

    SetCurrentThemeAppearance(look);
    ApplyThemeAppearanceToApplication(look);
}

void applyLightTheme()
{
    ThemeColors::Ptr colors = ThemeColors::forTheme(kThemeLight);
    buildTheme(QString::fromLatin1(kPrefixes[kThemeLight]), colors, false, true, false);
}

QFont systemFontOfSize(double points, bool bold)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Points of the interface are pixels at scale 1.
    const double size = std::isfinite(points) ? points : 0.0;
    f.setPixelSize(std::max(1, int(std::lround(std::clamp(size, 1.0, 4096.0)))));
    f.setBold(bold);
    return f;
}

} // namespace

void ResetThemeForTesting()
{
    // Clears the state and the current appearance. The colour picker's globals and the outline
    // label proxies keep the values of the last theme.
    state() = ThemeState{};
    SetCurrentThemeAppearance(ThemeAppearance{});
}

// A number out of range is ignored, with no change and no notification. Setting the current theme
// again rebuilds everything and notifies again.
void SetInkoraTheme(qint64 theme)
{
    if (theme < 0 || theme >= kThemeCount)
        return;
    // Image paths use the number, so it is stored before anything is built.
    state().theme = theme;
    switch (theme) {
    case kThemeLinen:
        ApplyImageTheme(QString::fromLatin1(kPrefixes[kThemeLinen]), true, false);
        break;
    case kThemeModern:
        ApplyImageTheme(QString::fromLatin1(kPrefixes[kThemeModern]), false, false);
        break;
    case kThemeDark:
        ApplyImageTheme(QString::fromLatin1(kPrefixes[kThemeDark]), true, true);
        break;
    default:
        applyLightTheme();
        break;
    }

    // The picker's globals hold their own values and don't follow the state, so they are written
    // again at every switch. This has to follow the build, which sets the colours and background
    // read here.
    const ThemeColors::Ptr colors = CurrentThemeColors();
    VMColorPickerThumbnailSizeInPointsPhone = 44.0;
    VMColorPickerFont = GetThemeFontOfSize(16);
    VMColorPickerLabelColor = colors->labelColor();
    VMColorPickerBackgroundColor = state().background;
    VMColorPickerBorderColor = colors->plainTableCellLabelColor();
    VMColorPickerShowSaturationBar = true;
    VMColorPickerHighlightLastHue = true;
    VMColorPickerSharedAppGroup = AppGroupName();

    // The number is captured by value, so the notification reports the theme of this call even if
    // another switch has changed the state by then.
    platform::Dispatch::main([theme] {
        platform::NotificationCenter::defaultCenter().post(kNotificationAppThemeChanged, nullptr,
                                                           {{QStringLiteral("object"), theme}});
#ifndef INKORA_EXTENSION
        // Only the style changes: the bar stays as hidden as it is.
        SetThemeStatusBarHidden(ThemeStatusBarHidden());
#endif
    });
}

qint64 InkoraTheme()
{
    return state().theme;
}

void ApplyImageTheme(const QString& prefix, bool sliderImages, bool darkCells)
{
    // Linen, modern and dark share linen's colour set and differ here in the cell label: white on
    // dark's black cells, black on the white cells of the others. Plain table labels are white in
    // all three.
    ThemeColors::Ptr colors = ThemeColors::forTheme(kThemeLinen);
    colors->setTableCellLabelColor(darkCells ? Color::rgb(1, 1, 1) : Color::rgb(0, 0, 0));
    colors->setPlainTableCellLabelColor(Color::rgb(1, 1, 1));
    buildTheme(prefix, colors, true, sliderImages, darkCells);
}

void SetThemePrefixAndColors(const QString& prefix, ThemeColors::Ptr colors)
{
    // The prefix is stored before GetThemeImage(0) runs, because the image path is made from the
    // state; in the other order the old theme's background would load.
    ThemeState& s = state();
    s.prefix = prefix;
    s.colors = std::move(colors);
    // A missing background image still gives a (transparent) pattern colour.
    s.background = Color::pattern(GetThemeImage(0));
}

#ifndef INKORA_EXTENSION
void SetThemeStatusBarHidden(bool hidden)
{
    ThemeState& s = state();
    s.statusBarHidden = hidden;
    // The style is worked out again from the current theme at each call. That is why
    // SetInkoraTheme calls this with the unchanged hidden flag.
    s.statusBarStyle = s.theme == kThemeLight ? StatusBarStyle::Default : StatusBarStyle::LightContent;
}

bool ThemeStatusBarHidden()
{
    return state().statusBarHidden;
}

StatusBarStyle ThemeStatusBarStyle()
{
    return state().statusBarStyle;
}
#endif

qint64 ThemeNumberOf(const platform::Notification& n)
{
    // The number travels under "object", as SetInkoraTheme posts it. A missing or non-numeric
    // value gives -1, which is no valid theme and which SetInkoraTheme would ignore.
    const QVariant v = n.userInfo.value(QStringLiteral("object"));
    bool ok = false;
    const qint64 theme = v.toLongLong(&ok);
    return ok ? theme : -1;
}

QString ThemeImageName(qint64 imageId)
{
    // The lower bound matters as much as the upper one: cast to size_t, -1 would become a huge
    // index.
    if (imageId < 0 || imageId >= kThemeImageCount)
        return {};
    return QString::fromLatin1(kImageNames[size_t(imageId)]);
}

QString ThemeFolderName(qint64 theme)
{
    if (theme < 0 || theme >= kThemeCount)
        return {};
    return QString::fromLatin1(kFolders[size_t(theme)]);
}

QString ThemeImagePrefixFor(qint64 theme)
{
    if (theme < 0 || theme >= kThemeCount)
        return {};
    return QString::fromLatin1(kPrefixes[size_t(theme)]);
}

QString ThemeImagePrefix()
{
    return state().prefix;
}

QString ThemeImagePath(qint64 imageId)
{
    if (imageId < 0 || imageId >= kThemeImageCount)
        return {};
    // The folder follows the theme number and the prefix comes from the state, so the dark theme
    // gives "images/theme/dark/theme_dark_" plus the name. Passing the three parts in one arg call
    // keeps a % in one of them from being taken as a placeholder.
    return QStringLiteral("images/theme/%1/%2%3")
        .arg(ThemeFolderName(state().theme), state().prefix, ThemeImageName(imageId));
}

QString ThemeImagePathFor(qint64 theme, qint64 imageId)
{
    if (imageId < 0 || imageId >= kThemeImageCount || theme < 0 || theme >= kThemeCount)
        return {};
    // Uses the given theme for both folder and prefix, so it can name images of a theme that isn't
    // current.
    return QStringLiteral("images/theme/%1/%2%3")
        .arg(ThemeFolderName(theme), ThemeImagePrefixFor(theme), ThemeImageName(imageId));
}

QString ThemeImageFile(qint64 imageId)
{
    const QString path = ThemeImagePath(imageId);
    if (path.isEmpty())
        return {};
    const QString doubled = QString(path).replace(QStringLiteral(".png"), QStringLiteral("@2x.png"));
    // The search tries the plain name and then the @2x name in the program's own bundle, then both
    // in the parent bundle. A plain file in the first therefore wins over a doubled one, and an
    // empty text means none of the four exists.
    for (const QString& bundle : {ResourceBundlePath(), ParentResourceBundlePath()}) {
        for (const QString& name : {path, doubled}) {
            const QString file = bundle + QLatin1Char('/') + name;
            if (QFileInfo(file).isFile())
                return file;
        }
    }
    return {};
}

platform::ImagePtr GetThemeImage(qint64 imageId)
{
    const QString path = ThemeImagePath(imageId);
    // Null is returned just for an image number out of range; an image that can't be loaded gives
    // an empty Image instead.
    if (path.isEmpty())
        return nullptr;
    platform::ImagePtr image = KRIMG(path);
    // Callers put the answer straight into buttons and image views.
    return image ? image : std::make_shared<platform::Image>();
}

ThemeColors::Ptr CurrentThemeColors()
{
    // The pointer leads to the live colour set, not a copy: a colour changed through it also shows
    // in the getters below.
    return state().colors;
}

std::optional<Color> GetThemeBackgroundColor()
{
    return state().background;
}

// Generates getters that differ only in name and property. Each tests for a missing colour set, so
// calling one before the first SetInkoraTheme gives nullopt.
#define INKORA_THEME_GETTER(name, prop)                                                                                \
    std::optional<Color> name()                                                                                        \
    {                                                                                                                  \
        const ThemeColors::Ptr& c = state().colors;                                                                    \
        if (!c)                                                                                                        \
            return std::nullopt;                                                                                       \
        return c->prop();                                                                                              \
    }
INKORA_THEME_GETTER(GetThemeLabelColor, labelColor)
INKORA_THEME_GETTER(GetThemeSectionColor, sectionColor)
INKORA_THEME_GETTER(GetThemeLabelShadowColor, labelShadowColor)
INKORA_THEME_GETTER(GetThemeTableCellLabelColor, tableCellLabelColor)
INKORA_THEME_GETTER(GetThemeTableCellLabelShadowColor, tableCellLabelShadowColor)
INKORA_THEME_GETTER(GetThemePlainTableCellLabelColor, plainTableCellLabelColor)
INKORA_THEME_GETTER(GetThemePlainTableCellLabelShadowColor, plainTableCellLabelShadowColor)
#ifndef INKORA_EXTENSION
INKORA_THEME_GETTER(GetThemeTitleLabelColor, titleLabelColor)
#endif
INKORA_THEME_GETTER(GetThemeTextEditorColor, textEditorColor)
INKORA_THEME_GETTER(GetThemeEraserSettingsColor, eraserSettingsColor)
INKORA_THEME_GETTER(GetThemePopupBackgroundColor, popupBackgroundColor)
#undef INKORA_THEME_GETTER

QFont GetThemeFontOfSize(double points)
{
    return systemFontOfSize(points, false);
}

QFont GetBoldThemeFontOfSize(double points)
{
    return systemFontOfSize(points, true);
}

} // namespace inkora
