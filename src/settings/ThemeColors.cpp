/*
 * Builds the colour set of a theme from a few light and dark levels, and answers colour questions
 * for the theme in use. forTheme makes a fresh set on each call and stores it nowhere; making it
 * the current one is up to the theme functions. The static getters ask CurrentThemeColors at every
 * call, so their answers follow a theme change without any cache to refresh.
 */
#include "settings/ThemeColors.h"

#include "settings/Theme.h"

namespace inkora {

namespace {

using platform::Color;

Color rgb(double r, double g, double b, double a = 1.0)
{
    return Color::rgb(r, g, b, a);
}

} // namespace

ThemeColors::Ptr ThemeColors::forTheme(qint64 theme)
{
    if (theme < 0 || theme >= kThemeCount)
        return nullptr;
    auto c = std::make_shared<ThemeColors>();
    const bool light = theme == kThemeLight;
    const bool dark = theme == kThemeDark;
    // Most colours are greys that follow from these three levels. Light gives text 0, shadow 1 and
    // muted 0.3; the other themes give 1, 0 and 0.7. Linen and modern therefore get equal sets,
    // and dark differs from them only in its grouped cells.
    const double fg = light ? 0.0 : 1.0; // label and title text
    const double bg = light ? 1.0 : 0.0; // its shadow and the popup behind it
    const double muted = light ? 0.3 : 0.7;
    c->setLabelColor(rgb(fg, fg, fg));
    c->setLabelShadowColor(rgb(bg, bg, bg));
    c->setSectionColor(rgb(muted, muted, muted));
    // Grouped table cells are white on black in the dark theme and black on
    // white elsewhere; plain tables lie on the theme's background.
    const double cell = dark ? 1.0 : 0.0;
    // In linen a grouped cell's text is black (0) while a plain cell's text is white (1), so the
    // two are not interchangeable.
    c->setTableCellLabelColor(rgb(cell, cell, cell));
    // Alpha 0 makes the shadow invisible while the colour still has a value.
    c->setTableCellLabelShadowColor(rgb(0, 0, 0, 0));
    c->setPlainTableCellLabelColor(rgb(fg, fg, fg));
    c->setPlainTableCellLabelShadowColor(rgb(0, 0, 0, 0));
    c->setTitleLabelColor(rgb(muted, muted, muted));
    c->setTitleLabelShadowColor(rgb(0, 0, 0, 0));
    c->setTextEditorColor(rgb(fg, fg, fg));
    c->setPopupBackgroundColor(rgb(bg, bg, bg, 0.9));
    c->setPopupTitleColor(rgb(fg, fg, fg));
    c->setEraserSettingsColor(rgb(0.95, 0.75, 0.85));
    return c;
}

platform::ImagePtr ThemeColors::themeImage(qint64 imageId)
{
    return GetThemeImage(imageId);
}

// The local shared pointer keeps the set alive while the colour is copied into the result, so the
// caller never holds a reference into a set that may be replaced.
#define INKORA_FORWARD(method, prop)                                                                                   \
    std::optional<platform::Color> ThemeColors::method()                                                               \
    {                                                                                                                  \
        const Ptr c = CurrentThemeColors();                                                                            \
        if (!c)                                                                                                        \
            return std::nullopt;                                                                                       \
        return c->prop();                                                                                              \
    }
INKORA_FORWARD(themeLabelColor, labelColor)
INKORA_FORWARD(themeSectionColor, sectionColor)
INKORA_FORWARD(themeLabelShadowColor, labelShadowColor)
INKORA_FORWARD(themeTableCellLabelColor, tableCellLabelColor)
INKORA_FORWARD(themeTableCellLabelShadowColor, tableCellLabelShadowColor)
INKORA_FORWARD(themeTitleLabelColor, titleLabelColor)
INKORA_FORWARD(themeTitleLabelShadowColor, titleLabelShadowColor)
INKORA_FORWARD(themeTextEditorColor, textEditorColor)
INKORA_FORWARD(themeEraserSettingsColor, eraserSettingsColor)
INKORA_FORWARD(themePopupBackgroundColor, popupBackgroundColor)
INKORA_FORWARD(themePopupTitleColor, popupTitleColor)
#undef INKORA_FORWARD

std::optional<platform::Color> ThemeColors::themeBackgroundColor()
{
    // The background is not one of the set's colours, so it cannot go through the macro.
    return GetThemeBackgroundColor();
}

} // namespace inkora
