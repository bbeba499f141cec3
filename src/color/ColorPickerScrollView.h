#pragma once
// The colour strip: a picker strip of swatches of the built-in list (the
// colour-wheel swatch, the transparent entry, twelve plain colours and a hundred
// textures, chosen by three options fixed at creation). Its class methods hold the
// built-in list and are the only place where a stored SelectedColor becomes the
// colour tools draw with; they also paint the current-tool button.
//
// Positions count the swatches actually shown: position 0 is always the colour
// wheel; without the transparent entry every later position is one below its list
// index, so readers pass a skip-transparency flag (its value 1 is added from
// position 1 up). Main thread only.
#include "color/ColorView.h"
#include "color/CustomColor.h"
#include "base/SelectedColor.h"
#include "ui/PickerScrollView.h"

#include "platform/uikit/BarButtonItem.h"

#include <QSizeF>

#include <memory>
#include <vector>

namespace inkora {

class VMColorPickerColor;

class ColorPickerScrollView : public PickerScrollView {
    Q_OBJECT
public:
    static constexpr int kColorCount = 114;
    static constexpr double kPageWidth = 40;
    static constexpr double kPageHeight = 36;
    static constexpr double kPadding = 5;

    ColorPickerScrollView(bool outlineMode, bool transparentOption, bool extendedMode, QWidget* parent = nullptr);
    // With the transparent entry and the textures.
    explicit ColorPickerScrollView(bool outlineMode, QWidget* parent = nullptr);

    bool outlineMode() const { return m_outlineMode; }
    bool transparentOption() const { return m_transparentOption; }
    bool extendedMode() const { return m_extendedMode; }
    // The number of swatches added so far (the next swatch's position).
    int index() const { return m_index; }
    ColorView* colorWheelView() const { return m_colorWheelView; }
    const SelectedColor& colorWheelColor() const { return m_colorWheelColor; }
    void setColorWheelColor(const SelectedColor& c) { m_colorWheelColor = c; }
    const CustomColor::Ptr& highlightedColor() const { return m_highlightedColor; }
    const QString& customColorFileName() const { return m_customColorFileName; }
    void setCustomColorFileName(const QString& name) { m_customColorFileName = name; }

    // A swatch for an entry (nullptr: the colour-wheel swatch); nullptr when asked
    // for a second colour-wheel swatch.
    ColorView* addColor(const CustomColor::Ptr& color);

    bool highlightView(QWidget* cell, bool force) override;
    using PickerScrollView::highlightView;

    // --- the colour-wheel flow ---
    // Opens the full picker for the wheel swatch. The full picker is not part of
    // the program yet: until it is, this does nothing.
    void showColorWheel(QWidget* cell);
    // What the full picker hands back: a colour, an image colour, or nothing
    // (cancelled: the swatch highlighted before is highlighted again).
    void fullPickerFinished(const VMColorPickerColor* picked, QWidget* previousCell, QWidget* wheelCell);
    void colorWheelColorPicked(const std::optional<platform::Color>& color);
    void handlePickedImage(const VMColorPickerColor* color);
    CustomColor::Ptr getColorWheelColor(const SelectedColor& choice);

    // --- class methods ---
    // The 114 entries in their stored order.
    static const std::vector<CustomColor::Ptr>& globalColors();
    // The entry at a position (nullptr for position 0); past the end, or negative,
    // gives the last texture.
    static CustomColor::Ptr getCustomColorAtIndex(qint64 position, bool skipTransparency);
    // The drawing colour of a stored choice and the size of its pattern (zero for a
    // plain colour). A choice at position 0 without a colour is made black.
    static platform::Color getSelectedColor(SelectedColor& choice, bool skipTransparency, QSizeF* size);
    static platform::Color getSelectedColor(SelectedColor& choice, bool skipTransparency);
    static platform::Color getSelectedColor(const SelectedColor& choice, bool skipTransparency, QSizeF* size);
    // A plain colour as a 128 × 128 point pattern (unchanged when transparent or
    // already a pattern).
    static platform::Color getPatternColor(const platform::Color& color);
    static void expelCachedTextureWithFileName(const QString& name);

    // What updateDrawToolImage painted behind the icon.
    struct ToolButtonLook {
        enum class Kind { None, Thumbnail, Image, Plain } kind = Kind::None;
        std::optional<platform::Color> plain;
    };
    // Sets the icon into the button's image view and paints its holder: the rounded
    // thumbnail of the strip entry at the choice's position, else the choice's image
    // file sized to the holder, else its plain colour (nothing without a choice).
    static ToolButtonLook updateDrawToolImage(const platform::ConstImagePtr& icon, const platform::BarButtonItem::Ptr& button,
                                              const SelectedColor* choice, bool skipTransparency);

protected:
    bool canSelectViewAtIndex(int) const override { return true; }
    bool canCallbackViewAtIndex(int index) const override { return index != 0; }

private:
    void fill();
    void report(QWidget* view);

    bool m_outlineMode = false;
    bool m_transparentOption = true;
    bool m_extendedMode = true;
    int m_index = 0;
    ColorView* m_colorWheelView = nullptr;
    SelectedColor m_colorWheelColor;
    CustomColor::Ptr m_highlightedColor;
    QString m_customColorFileName;
};

} // namespace inkora
