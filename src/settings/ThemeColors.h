#pragma once
// The thirteen colours of a theme. A new set is made for every theme that is
// applied; whoever still holds an older set keeps it alive (shared_ptr).
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

#include <QtGlobal>

#include <memory>
#include <optional>

namespace inkora {

class ThemeColors {
public:
    using Ptr = std::shared_ptr<ThemeColors>;
    using Color = platform::Color;

    ThemeColors() = default;

    // The set of one theme (0 linen, 1 modern, 2 dark, 3 light) with the values
    // of its table; nullptr for any other number.
    static Ptr forTheme(qint64 theme);

#define INKORA_THEME_COLOR(prop, Setter)                                                                               \
    const Color& prop() const { return m_##prop; }                                                                     \
    void Setter(const Color& c) { m_##prop = c; }
    INKORA_THEME_COLOR(labelColor, setLabelColor)
    INKORA_THEME_COLOR(labelShadowColor, setLabelShadowColor)
    INKORA_THEME_COLOR(sectionColor, setSectionColor)
    INKORA_THEME_COLOR(tableCellLabelColor, setTableCellLabelColor)
    INKORA_THEME_COLOR(tableCellLabelShadowColor, setTableCellLabelShadowColor)
    INKORA_THEME_COLOR(plainTableCellLabelColor, setPlainTableCellLabelColor)
    INKORA_THEME_COLOR(plainTableCellLabelShadowColor, setPlainTableCellLabelShadowColor)
    INKORA_THEME_COLOR(titleLabelColor, setTitleLabelColor)
    INKORA_THEME_COLOR(titleLabelShadowColor, setTitleLabelShadowColor)
    INKORA_THEME_COLOR(textEditorColor, setTextEditorColor)
    INKORA_THEME_COLOR(popupBackgroundColor, setPopupBackgroundColor)
    INKORA_THEME_COLOR(popupTitleColor, setPopupTitleColor)
    INKORA_THEME_COLOR(eraserSettingsColor, setEraserSettingsColor)
#undef INKORA_THEME_COLOR

    // The same answers as the free getters of Theme.h (nothing before the first
    // theme is applied).
    static platform::ImagePtr themeImage(qint64 imageId);
    static std::optional<Color> themeBackgroundColor();
    static std::optional<Color> themeLabelColor();
    static std::optional<Color> themeSectionColor();
    static std::optional<Color> themeLabelShadowColor();
    static std::optional<Color> themeTableCellLabelColor();
    static std::optional<Color> themeTableCellLabelShadowColor();
    static std::optional<Color> themeTitleLabelColor();
    static std::optional<Color> themeTitleLabelShadowColor();
    static std::optional<Color> themeTextEditorColor();
    static std::optional<Color> themeEraserSettingsColor();
    static std::optional<Color> themePopupBackgroundColor();
    static std::optional<Color> themePopupTitleColor();

private:
    Color m_labelColor;
    Color m_labelShadowColor;
    Color m_sectionColor;
    Color m_tableCellLabelColor;
    Color m_tableCellLabelShadowColor;
    Color m_plainTableCellLabelColor;
    Color m_plainTableCellLabelShadowColor;
    Color m_titleLabelColor;
    Color m_titleLabelShadowColor;
    Color m_textEditorColor;
    Color m_popupBackgroundColor;
    Color m_popupTitleColor;
    Color m_eraserSettingsColor;
};

} // namespace inkora
