#pragma once
// The appearance defaults a theme sets for the controls of every screen: bars,
// tables, switches, sliders, activity indicators, page dots, outlined list
// captions and screen backgrounds. Screens and controls made after a theme
// change read these values; open screens read them again when they restyle on
// "kNotificationAppThemeChanged". The same values reach Qt's own widgets
// through the application palette and style sheet
// (ApplyThemeAppearanceToApplication).
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

#include <QFont>
#include <QMarginsF>
#include <QString>

class QWidget;

#include <optional>

namespace inkora {

struct ThemeBarLook {
    bool blackStyle = false;             // bar style black (image themes) or default (light)
    platform::Color tintColor;           // items
    platform::Color barTintColor;
    platform::Color backgroundColor;
    platform::ImagePtr backgroundImage;  // a 1 by 1 image of the bar's colour
    platform::ImagePtr shadowImage;      // the hairline between bar and screen
};

struct ThemeSliderLook {
    platform::ImagePtr minimumTrack;     // stretchable, caps below
    QMarginsF minimumTrackCaps;          // left, top, right, bottom
    platform::ImagePtr maximumTrack;
    platform::ImagePtr thumb;            // for every state
    // The files behind the three images (for Qt's style sheets); empty when missing.
    QString minimumTrackFile;
    QString maximumTrackFile;
    QString thumbFile;
};

enum class ActivityIndicatorStyle { WhiteLarge = 0, White = 1, Gray = 2 };

struct ThemeAppearance {
    qint64 theme = -1;                   // -1 until a theme is applied

    // Tables of the table screen bases.
    QMarginsF tableSeparatorInsets;      // 0 on all sides
    bool tableSeparatorSingleLine = true;
    platform::Color tableSeparatorColor;
    // Tables of the peer browser (image themes only): inset left 16.
    std::optional<QMarginsF> peerBrowserSeparatorInsets;
    platform::Color tableCellTintColor;
    platform::Color tableCellBackgroundColor;

    platform::Color switchTintColor;

    ActivityIndicatorStyle activityIndicatorStyle = ActivityIndicatorStyle::White;
    platform::Color activityIndicatorColor;
    ActivityIndicatorStyle hudActivityIndicatorStyle = ActivityIndicatorStyle::WhiteLarge;

    platform::Color pageIndicatorTintColor;
    platform::Color currentPageIndicatorTintColor;

    // Set for linen, dark and light; the modern theme keeps the platform's sliders.
    std::optional<ThemeSliderLook> slider;

    // Captions of image lists (outlined labels without colours of their own).
    platform::Color outlineLabelTextColor;
    platform::Color outlineLabelShadowColor;

    // The background of base screens (the pattern of theme image 0).
    std::optional<platform::Color> screenBackgroundColor;

    ThemeBarLook toolbar;
    ThemeBarLook navigationBar;
    // Bars inside the document menu have no background colour (light theme).
    bool documentMenuBarsClearBackground = false;
    // Systems before version 8 only: the navigation bars of the peer browser.
    std::optional<ThemeBarLook> peerBrowserNavigationBar;
    platform::Color peerBrowserTitleColor;

    QFont navigationTitleFont;           // system 16
    platform::Color navigationTitleColor; // grey 0.7 (image themes) / 0.3 (light)
    QFont barButtonFont;                 // system 14, normal state
    QFont segmentedControlFont;          // system 14, normal state
};

// The defaults of the theme applied last (theme -1 and empty values before).
const ThemeAppearance& CurrentThemeAppearance();
void SetCurrentThemeAppearance(const ThemeAppearance& look);

// Gives the values to the application's own widgets: palette (window, text,
// base, highlight) and a style sheet for bars, tables, switches and sliders.
// Does nothing without a QApplication.
void ApplyThemeAppearanceToApplication(const ThemeAppearance& look);
// Gives the bars already shown under `root` (navigation bars and toolbars of the
// screen layer) the current appearance again: what open screens call when they
// restyle on "kNotificationAppThemeChanged".
void RestyleBarsUnder(QWidget* root);
// The style sheet ApplyThemeAppearanceToApplication installs (for tests and diagnostics).
QString ThemeStyleSheet(const ThemeAppearance& look);

} // namespace inkora
