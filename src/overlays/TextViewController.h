#pragma once
// TextViewController: the text panel of the side panel. A fixed header holds the
// sample (an OutlineLabel that shows the text with every chosen effect) and the
// text editor; the table below offers, in three segments, the font, the size, six
// colour strips, ten sliders, the shine switch and the alignment strip. Every
// control stores its value in the user settings at once, applies it to the sample
// and reports the change; updateOverlay copies the sample onto the overlay's label.
#include "overlays/TextOverlay.h"
#include "ui/BaseTableViewController.h"

#include "color/ColorPickerScrollView.h"
#include "text/JustifyView.h"
#include "ui/OutlineLabel.h"
#include "ui/CustomSlider.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPointer>

#include <functional>
#include <memory>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QPlainTextEdit;

namespace inkora {

class ColorPickerScrollView;
class CustomSlider;
class FontJustifyPickerScrollView;
class FontPickerViewController;
class OutlineLabel;
class PickerScrollView;

class TextViewController : public BaseTableViewController, public TextOverlayEditor {
    Q_OBJECT
public:
    using ChangedBlock = std::function<void(TextViewController& panel)>;
    static constexpr double kOutlineUpdateDelay = 0.33;
    static constexpr double kKeyboardDelay = 0.2;
    static constexpr double kToastSeconds = 5;

    TextViewController();
    ~TextViewController() override;

    // --- set by the creator before the panel is first shown ---
    void setTextChangedBlock(ChangedBlock block) { m_textChanged = std::move(block); }
    bool hideSampleTextInitially() const { return m_hideSampleInitially; }
    void setHideSampleTextInitially(bool on) { m_hideSampleInitially = on; }
    const QString& fontsPath() const { return m_fontsPath; }
    void setFontsPath(const QString& path) { m_fontsPath = path; }

    // --- TextOverlayEditor ---
    void setOverlay(TextOverlay* overlay) override;
    void updateOverlay() override;
    TextOverlay* overlay() const { return m_overlay; }

    // Focuses the editor a moment later (unless it has the focus already).
    void showKeyboard();
    void queueChange(bool endEditing = false);

    // Builds the controls (the first appearance does it; nothing once built).
    void createControls();
    bool controlsCreated() const { return m_sample != nullptr; }
    // How far a text's outline reaches beyond its glyphs: what its label keeps free
    // on every side so that nothing of the outline is cut.
    static double textEffectMargin(double outlineSize);

    // --- parts (tests and the text mode) ---
    int currentOptions() const { return m_currentOptions; }
    void selectSegment(int segment);
    int rowCount(int segment) const;
    double rowHeight(int segment, int row) const;
    OutlineLabel* sampleText() const { return m_sample; }
    OutlineLabel* fontLabel() const { return m_fontLabel; }
    QPlainTextEdit* textView() const { return m_textView; }
    QWidget* editorToolbar() const { return m_editorBar; }
    CustomSlider* fontSizeSlider() const { return m_fontSizeSlider; }
    CustomSlider* outlineSizeSlider() const { return m_outlineSizeSlider; }
    CustomSlider* threeDSlider() const { return m_threeDSlider; }
    CustomSlider* glowOffsetXSlider() const { return m_glowOffsetXSlider; }
    CustomSlider* glowOffsetYSlider() const { return m_glowOffsetYSlider; }
    CustomSlider* opacitySlider() const { return m_opacitySlider; }
    ColorPickerScrollView* fillColorPicker() const { return m_fillColorPicker; }
    ColorPickerScrollView* outlineColorPicker() const { return m_outlineColorPicker; }
    ColorPickerScrollView* threeDColorPicker() const { return m_threeDColorPicker; }
    QCheckBox* shineSwitch() const { return m_shineSwitch; }
    const std::shared_ptr<FontPickerViewController>& fontPicker() const { return m_fontPicker; }
    // The font row: pushes the picker (only while this panel is the top screen).
    void fontRowTapped();
    // What the picker's end does with its result.
    void fontPickerEnded(bool cancelled);
    // Runs a slider's handler as a user move to `value` does.
    void moveSlider(CustomSlider* slider, float value);

    // --- the editor and its toolbar ---
    void editingBegan();
    void editingEnded();
    void editorCancel();
    void editorDone();
    void editorClear();

    // --- table ---
    int numberOfRowsInSection(TableView&, int) override;
    TableViewCell* cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    double heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) override;
    double heightForHeaderInSection(TableView&, int) override { return 0; }
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;

    void firstWillAppear() override;

protected:
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CustomSlider* makeSlider(float min, float max, float stored, const QString& caption, bool textLeft,
                             void (TextViewController::*handler)());
    ColorPickerScrollView* makeStrip(bool outlineMode, bool transparent, bool textures, const QString& customFile,
                                     qint64 storedIndex, void (TextViewController::*picked)(QWidget*));
    void reload();
    void park();
    double sizeCap() const;
    QFont sampleFont(double size) const;
    // The sample shows the chosen size where the text, its outline and its 3-D fit
    // the header, and a smaller one where they would not.
    void fitSample();
    void placeControl(QWidget* control, TableViewCell* cell, double height);
    void captionCell(TableViewCell* cell, const char* key);

    // slider handlers
    void sizeChanged();
    void outlineChanged();
    void threeDChanged();
    void glowSizeChanged();
    void glowOffsetChanged();
    void borderWidthChanged();
    void cornerRadiusChanged();
    void opacityChanged();
    void backgroundOpacityChanged();
    // strip picks
    void fillPicked(QWidget* view);
    void outlinePicked(QWidget* view);
    void threeDPicked(QWidget* view);
    void glowPicked(QWidget* view);
    void backgroundPicked(QWidget* view);
    void borderPicked(QWidget* view);
    void shineChanged();
    void justifyPicked(QWidget* view);
    void reportChange();

    QPointer<TextOverlay> m_overlay;
    ChangedBlock m_textChanged;
    bool m_hideSampleInitially = false;
    QString m_fontsPath;
    QList<double> m_rowHeights[3];
    int m_currentOptions = 0;
    double m_textHeight = 80;
    int m_rowsWidth = -1;
    bool m_editing = false;
    bool m_creating = false;
    std::shared_ptr<FontPickerViewController> m_fontPicker;
    QPointer<QWidget> m_parking;
    QPointer<QWidget> m_segmentView;
    QButtonGroup* m_segments = nullptr;
    QPointer<QWidget> m_sampleContainer;
    QPointer<OutlineLabel> m_sample;
    QPointer<OutlineLabel> m_fontLabel;
    QPointer<QPlainTextEdit> m_textView;
    QPointer<QWidget> m_editorBar;
    QPointer<CustomSlider> m_fontSizeSlider, m_outlineSizeSlider, m_threeDSlider, m_glowSizeSlider,
        m_glowOffsetXSlider, m_glowOffsetYSlider, m_borderWidthSlider, m_cornerRadiusSlider, m_opacitySlider,
        m_backgroundOpacitySlider;
    QPointer<ColorPickerScrollView> m_fillColorPicker, m_outlineColorPicker, m_threeDColorPicker,
        m_glowColorPicker, m_backgroundColorPicker, m_borderColorPicker;
    QPointer<QCheckBox> m_shineSwitch;
    QPointer<FontJustifyPickerScrollView> m_justifyPicker;
};

} // namespace inkora
