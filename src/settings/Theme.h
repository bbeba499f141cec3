#pragma once
// The four interface themes: which one is current, its images (by id, from the
// resource bundle), its colours and fonts, and applying one for the whole
// process. Main thread only.
//
//   0 linen   images/theme/linen/theme_linen_<name>
//   1 modern  images/theme/modern/theme_modern_<name>
//   2 dark    images/theme/dark/theme_dark_<name>
//   3 light   images/theme/light/theme_light_<name>
//
// After every applied theme "kNotificationAppThemeChanged" is posted on the
// default centre, from a task queued on the main thread (so it arrives after the
// caller of SetInkoraTheme has finished its own turn); the theme number is in
// the notification's userInfo under "object" (ThemeNumberOf reads it).
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "settings/ThemeColors.h"

#include <QFont>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace inkora {

inline const QString kNotificationAppThemeChanged = QStringLiteral("kNotificationAppThemeChanged");

enum : qint64 { kThemeLinen = 0, kThemeModern = 1, kThemeDark = 2, kThemeLight = 3 };
inline constexpr int kThemeCount = 4;
inline constexpr int kThemeImageCount = 152;

// --- applying ---

// Applies theme 0 … 3 (any other number is ignored: nothing changes, nothing is
// posted). Every call with a valid number rebuilds the whole state, also when it
// equals the current one.
void SetInkoraTheme(qint64 theme);
// Back to no theme applied, as at the start of the program (tests: one process
// runs many).
void ResetThemeForTesting();
// The current theme number; 0 until a theme is applied.
qint64 InkoraTheme();

// Stores the image prefix and the colour set, then makes the background colour
// the pattern of image 0 read under the new prefix.
void SetThemePrefixAndColors(const QString& prefix, ThemeColors::Ptr colors);
// Builds one of the image themes (linen, modern, dark).
void ApplyImageTheme(const QString& prefix, bool sliderImages, bool darkCells);

#ifndef INKORA_EXTENSION
// Hides or shows the status bar, then sets its style: dark content under the
// light theme, light content otherwise.
enum class StatusBarStyle { Default = 0, LightContent = 1 };
void SetThemeStatusBarHidden(bool hidden);
bool ThemeStatusBarHidden();
StatusBarStyle ThemeStatusBarStyle();
#endif

// The theme number carried by a "kNotificationAppThemeChanged" notification
// (-1 when it carries none).
qint64 ThemeNumberOf(const platform::Notification& n);

// --- images ---

// The theme's image by id 0 … 151: nullptr outside the table, an empty image (no
// size, no pixels) when the file cannot be read.
platform::ImagePtr GetThemeImage(qint64 imageId);
// The file name of an id ("brush.png"); empty outside the table.
QString ThemeImageName(qint64 imageId);
// The folder name of a theme number ("dark"); empty outside 0 … 3.
QString ThemeFolderName(qint64 theme);
// The prefix of a theme number ("theme_dark_"); empty outside 0 … 3.
QString ThemeImagePrefixFor(qint64 theme);
// The prefix in use ("theme_light_" until a theme is applied).
QString ThemeImagePrefix();
// The bundle-relative path GetThemeImage reads for an id under the current theme
// ("images/theme/dark/theme_dark_brush.png"); empty outside the table.
QString ThemeImagePath(qint64 imageId);
// The file on disk behind ThemeImagePath (the program's own bundle first, then
// the application's seen from the photo-editing program; the "@2x" file when it
// is the only one); empty when there is none.
QString ThemeImageFile(qint64 imageId);
// The same for any theme (what the resource generator writes).
QString ThemeImagePathFor(qint64 theme, qint64 imageId);

// --- colours (nothing until a theme is applied) ---

ThemeColors::Ptr CurrentThemeColors();
std::optional<platform::Color> GetThemeBackgroundColor();
std::optional<platform::Color> GetThemeLabelColor();
std::optional<platform::Color> GetThemeSectionColor();
std::optional<platform::Color> GetThemeLabelShadowColor();
std::optional<platform::Color> GetThemeTableCellLabelColor();
std::optional<platform::Color> GetThemeTableCellLabelShadowColor();
std::optional<platform::Color> GetThemePlainTableCellLabelColor();
std::optional<platform::Color> GetThemePlainTableCellLabelShadowColor();
#ifndef INKORA_EXTENSION
std::optional<platform::Color> GetThemeTitleLabelColor();
#endif
std::optional<platform::Color> GetThemeTextEditorColor();
std::optional<platform::Color> GetThemeEraserSettingsColor();
std::optional<platform::Color> GetThemePopupBackgroundColor();

// --- fonts (the same in every theme) ---

// The system font of `points` points (one point is one pixel at scale 1).
QFont GetThemeFontOfSize(double points);
QFont GetBoldThemeFontOfSize(double points);

} // namespace inkora
