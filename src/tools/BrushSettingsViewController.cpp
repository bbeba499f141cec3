/*
 * Runs the settings screens of the brush, flood fill, spray and calligraphy tools on one set of
 * fields and controls. updateFromSettings loads stored values into the fields, createUI builds the
 * controls from them, and createBlocks places those controls in table rows, which can be rebuilt
 * at will because the controls outlive the cells. Control callbacks write back into the fields and
 * refresh the size preview, and updateSettings stores the fields. Subclasses change the visibility
 * flags, the texts and the settings they read and write, so the flags must be set before the
 * controls are created.
 */
#include "tools/BrushSettingsViewController.h"

#include "color/ColorPickerScrollView.h"
#include "color/ColorView.h"
#include "color/CustomColor.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/Popover.h"
#include "settings/UserSettings.h"
#include "tools/BlendModesTableViewController.h"
#include "ui/CustomSlider.h"
#include "ui/SizePicker.h"
#include "tools/ToolSettingsUpdate.h"
#include "base/DeviceHardware.h"
#include "ui/Helpers.h"
#include "ui/ViewControllerExtensions.h"
#include "ui/ViewExtensions.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>

#include <algorithm>
#include <cmath>

namespace inkora {

namespace {

constexpr double kStripRowHeight = 46;
// These tell makeStrip's callback which strip was double tapped; the glow strip is the one treated
// differently.
enum { kMainStrip = 0, kGlowStrip = 1, kTintStrip = 2 };

QString L(const char* key)
{
    return platform::localized(QString::fromLatin1(key));
}

// A stored number the screen can hold: NaN and infinities become `fallback`.
double finiteOr(double v, double fallback)
{
    return std::isfinite(v) ? v : fallback;
}

platform::Color drawingColor(const SelectedColor& c, bool skipTransparency)
{
    return ColorPickerScrollView::getSelectedColor(c, skipTransparency, nullptr);
}

// Sends Done to the screen's parent when it has one that answers it.
void parentDone(platform::ViewController* screen)
{
    if (!screen || !screen->parentViewController())
        return;
    // A parent that offers no hooks is left alone.
    if (ScreenHooks* hooks = ViewControllerExtensions::hooks(*screen->parentViewController()))
        hooks->doneTapped();
}

} // namespace

BrushSettingsViewController::BrushSettingsViewController() : ToolSettingsScreen(TableViewStyle::Plain) {}

BrushSettingsViewController::~BrushSettingsViewController() = default;

void BrushSettingsViewController::viewDidLoad()
{
    ToolSettingsScreen::viewDidLoad();
    // Subclasses call this method first and then set the flags their own way, so these values are
    // defaults that must not be applied later.
    m_showBlendModes = true;
    m_showToggle = true;
}

// --- settings ---

void BrushSettingsViewController::updateFromSettings(const UserSettings& s)
{
    // Each colour is held twice: the selected choice, which is what updateSettings stores again,
    // and a drawing colour derived from it, which is not saved.
    m_selectedColor = s.brushColor();
    m_brushColor = drawingColor(s.brushColor(), true);
    m_brushWidth = s.brushWidth();
    m_brushOpacity = s.brushOpacity();
    m_glowAmount = s.brushGlowAmount();
    m_selectedGlowColor = s.brushGlowColor();
    m_glowColor = drawingColor(s.brushGlowColor(), false);
    m_selectedTintColor = s.brushTintColor();
    m_tintColor = drawingColor(s.brushTintColor(), false);
    m_toggleOn = s.brushSmoothEdge();
    // Clamped before narrowing, so a huge stored number becomes INT_MAX or INT_MIN instead of
    // wrapping round to an unrelated mode.
    m_blendMode = int(std::clamp<long long>(static_cast<long long>(s.brushBlendMode()), INT_MIN, INT_MAX));
}

void BrushSettingsViewController::updateSettings(UserSettings& s) const
{
    s.setBrushColor(m_selectedColor);
    s.setBrushWidth(float(m_brushWidth));
    s.setBrushOpacity(float(m_brushOpacity));
    s.setBrushGlowAmount(float(m_glowAmount));
    s.setBrushGlowColor(m_selectedGlowColor);
    s.setBrushTintColor(m_selectedTintColor);
    s.setBrushSmoothEdge(m_toggleOn);
    s.setBrushBlendMode(m_blendMode);
}

void BrushSettingsViewController::updateStrokeDrawTool(BaseDrawTool& tool, const UserSettings& settings)
{
    BrushSettingsToolUpdate::updateStrokeDrawTool(tool, settings);
}

// --- rows ---

int BrushSettingsViewController::baseColorRows() const
{
    // Tested before the orientation, so a tablet has 6 rows in landscape too. The phones follow by
    // screen size, and showing the glow controls costs each of them two rows, for example 7 down
    // to 5.
    if (DeviceHardware::isIPad())
        return 6;
    // viewIfLoaded may give null before the view exists; the count is then the portrait one.
    QWidget* v = viewIfLoaded();
    if (v && v->width() > v->height())
        return 1;
    if (DeviceHardware::isPhone5_5Inch())
        return m_showGlow ? 7 : 9;
    if (DeviceHardware::isPhone4_7Inch())
        return m_showGlow ? 5 : 7;
    if (DeviceHardware::isPhone4Inch())
        return m_showGlow ? 4 : 6;
    return m_showGlow ? 3 : 5;
}

int BrushSettingsViewController::getColorRows() const
{
    // Each optional row in the list is paid for with one strip row, but the strip keeps at least
    // one. With blend, tint and switch shown, a base of 7 becomes 6, 5, then 4. A base of 3
    // becomes 2, then 1, and returns before the switch is counted.
    int rows = baseColorRows();
    QWidget* v = viewIfLoaded();
    if (!DeviceHardware::isIPad() && v && v->width() > v->height())
        return 1;
    if (rows > 1 && m_showBlendModes)
        --rows;
    if (rows < 2)
        return rows;
    if (m_showTint) {
        --rows;
        if (rows < 2)
            return rows;
    }
    if (m_showToggle)
        --rows;
    return rows;
}

QString BrushSettingsViewController::toggleText() const
{
    return L("Label_SmoothEdge");
}

// --- controls ---

ColorPickerScrollView* BrushSettingsViewController::makeStrip(bool transparentOption, bool extendedMode, int rows,
                                                              const SelectedColor& choice, int which)
{
    // The strip starts in the parking view and moves into a table cell when the rows are built.
    auto* strip = new ColorPickerScrollView(false, transparentOption, extendedMode, parking());
    strip->setNumberOfRows(rows);
    // Rows and wheel colour are set before the callback is installed, so they cannot report a
    // change.
    strip->setColorWheelColor(choice);
    QPointer<BrushSettingsViewController> self(this);
    strip->setViewChanged([self, which](PickerScrollView& picker, QWidget* view, bool doubleTapped) {
        if (!self)
            return;
        // The choice is stored before a double tap is handled, so closing the screen already sees
        // the new colour. A view that is not a ColorView becomes null here and is ignored by
        // refreshWithColorView.
        self->refreshWithColorView(qobject_cast<ColorView*>(view), &picker);
        if (!doubleTapped)
            return;
        // A double tap in the glow strip finishes this screen itself; in the other strips Done
        // goes to the parent screen.
        if (which == kGlowStrip)
            self->doneTapped();
        else
            parentDone(self.data());
    });
    return strip;
}

void BrushSettingsViewController::createUI()
{
    // 1. The size picker.
    m_sizePicker = new SizePicker(parking());
    m_sizePicker->slider()->setText(L("Size"));
    // A width that is NaN or infinite shows as the slider's minimum. The value is set before the
    // signal is connected, so loading it does not run the handler and m_brushWidth keeps its
    // stored value.
    m_sizePicker->setValue(finiteOr(m_brushWidth, m_sizePicker->slider()->minimumValue()));
    connect(m_sizePicker.data(), &SizePicker::valueChanged, this, [this] { sizeSliderValueChanged(); });
    // The effect lets the preview show the brush opacity. setPreviewAlpha finds it again through
    // the size view, which owns it.
    m_sizePicker->sizeView()->setGraphicsEffect(new QGraphicsOpacityEffect(m_sizePicker->sizeView()));
    // 2. The main colour strip.
    m_fillColorPicker = makeStrip(showTransparentOption(), true, 1, m_selectedColor, kMainStrip);
    m_fillColorPicker->setCustomColorFileName(className() + QStringLiteral("ToolCustomImage.png"));
    m_fillColorPicker->setNumberOfRows(getColorRows());
    // 3. The opacity slider (made before the strip reports, so the colour takes its alpha).
    m_opacitySlider = new CustomSlider(parking());
    m_opacitySlider->setMinimumValue(0.01f);
    m_opacitySlider->setMaximumValue(1);
    m_opacitySlider->setText(L("Opacity"));
    // Also set before its connect: a stored opacity below the slider's minimum of 0.01 stays in
    // m_brushOpacity until the slider is moved.
    m_opacitySlider->setValue(float(m_brushOpacity));
    connect(m_opacitySlider.data(), &CustomSlider::valueChanged, this, [this] { opacitySliderValueChanged(); });
    // The stored index is 64-bit and may be negative; clamping turns −1 into 0, the first swatch,
    // and keeps large values inside int.
    m_fillColorPicker->highlightViewAtIndex(int(std::clamp<qint64>(m_selectedColor.selectedIndex(), 0, INT_MAX)),
                                            true);
    // 4. The switch.
    if (m_showToggle) {
        m_toggleSwitch = new QCheckBox(parking());
        // Set before the connect, so showing the stored state does not count as a toggle.
        m_toggleSwitch->setChecked(m_toggleOn);
        connect(m_toggleSwitch.data(), &QCheckBox::toggled, this, [this] { toggleChanged(); });
    }
    // 5. Glow amount and colour.
    if (m_showGlow) {
        m_glowSlider = new CustomSlider(parking());
        m_glowSlider->setMinimumValue(0);
        m_glowSlider->setMaximumValue(30);
        m_glowSlider->setValue(float(m_glowAmount));
        m_glowSlider->setText(L("Glow"));
        connect(m_glowSlider.data(), &CustomSlider::valueChanged, this, [this] { glowSliderValueChanged(); });
        m_glowColorPicker = makeStrip(true, false, 1, m_selectedGlowColor, kGlowStrip);
        m_glowColorPicker->highlightViewAtIndex(
            int(std::clamp<qint64>(m_selectedGlowColor.selectedIndex(), 0, INT_MAX)), true);
    }
    // 6. Tint colour.
    if (m_showTint) {
        // Made after the main strip, because a report from the tint strip reads the main strip's
        // highlighted swatch to redraw the preview.
        m_tintColorPicker = makeStrip(true, false, 1, m_selectedTintColor, kTintStrip);
        m_tintColorPicker->highlightViewAtIndex(
            int(std::clamp<qint64>(m_selectedTintColor.selectedIndex(), 0, INT_MAX)), true);
    }
    // 7. Done and Cancel.
    ViewControllerExtensions::addDoneButton(*this);
    ViewControllerExtensions::addCancelButton(*this);
    setPreviewAlpha(m_brushOpacity);
}

void BrushSettingsViewController::firstWillAppear()
{
    // The controls come before the base class's work, since createBlocks adds no rows while the
    // size picker or the main strip is missing.
    createUI();
    ToolSettingsScreen::firstWillAppear();
}

QList<ColorPickerScrollView*> BrushSettingsViewController::colorStrips() const
{
    // Entries are null for strips that were not created, so callers have to check each one.
    return {m_fillColorPicker.data(), m_glowColorPicker.data(), m_tintColorPicker.data()};
}

void BrushSettingsViewController::createBlocks()
{
    // The controls wait in the parking view while the table makes its cells anew.
    beginRows({m_sizePicker, m_opacitySlider, m_glowSlider, m_toggleSwitch, m_fillColorPicker, m_glowColorPicker,
               m_tintColorPicker});
    if (!m_sizePicker || !m_fillColorPicker)
        return;
    auto add = [this](const QString& name, double height, CellBlock block, SelectBlock onSelect = SelectBlock()) {
        addRow(name, height, std::move(block), std::move(onSelect));
    };
    auto control = [](QWidget* w, double height) { return controlRow(w, height); };

    // Counted again at every rebuild, because the orientation may have changed. Four rows make the
    // cell 4 × 46 = 184 high; in landscape on a phone it is 46.
    m_fillColorPicker->setNumberOfRows(getColorRows());
    const double mainHeight = m_fillColorPicker->numberOfRows() * kStripRowHeight;
    add(QStringLiteral("color"), mainHeight, control(m_fillColorPicker, mainHeight));
    if (m_showBlendModes) {
        add(
            QStringLiteral("blend"), 44,
            [this](TableViewCell* cell, const IndexPath&) {
                BaseLabel* label = labelForCell(cell, blendModeLabelText(m_blendMode));
                label->move(label->x() + 8, label->y());
                // Remembered so that openBlendModes can find the cell the list should point at.
                m_blendLabel = label;
            },
            [this](const IndexPath&) { openBlendModes(); });
    }
    add(QStringLiteral("space"), 10, [](TableViewCell* cell, const IndexPath&) {
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    });
    add(QStringLiteral("opacity"), 55, control(m_opacitySlider, 55));
    if (showSize())
        add(QStringLiteral("size"), 80, control(m_sizePicker, 80));
    if (m_showGlow && m_glowSlider && m_glowColorPicker) {
        add(QStringLiteral("glow"), 47, control(m_glowSlider, 47));
        const double h = m_glowColorPicker->numberOfRows() * kStripRowHeight;
        add(QStringLiteral("glowColor"), h, control(m_glowColorPicker, h));
    }
    if (m_showTint && m_tintColorPicker) {
        add(QStringLiteral("tintLabel"), 18, [this](TableViewCell* cell, const IndexPath&) {
            cell->setSelectionStyle(TableViewCellSelectionStyle::None);
            auto* label = new BaseLabel(cell->contentView());
            label->setText(L("Filter_Tint"));
            // The text starts at 20 and leaves 10 free at the right: in a cell 320 wide it is 290
            // wide and ends at 310.
            label->setGeometry(10 + 10, 0, std::max(0, cell->contentView()->width() - 30), 18);
            label->show();
        });
        const double h = m_tintColorPicker->numberOfRows() * kStripRowHeight;
        add(QStringLiteral("tintColor"), h, control(m_tintColorPicker, h));
    }
    if (m_showToggle && m_toggleSwitch) {
        add(QStringLiteral("toggle"), 64, [this](TableViewCell* cell, const IndexPath&) {
            cell->setSelectionStyle(TableViewCellSelectionStyle::None);
            QWidget* content = cell->contentView();
            auto* label = new BaseLabel(content);
            label->setText(toggleText());
            label->setWordWrap(false);
            // Keeps 100 of the row's width out of the label, for the margins and the switch.
            const int maxWidth = std::max(0, content->width() - 100);
            // The size drops in half points and stops at 8 or just under it. Text that is still
            // too wide is limited to maxWidth below.
            QFont font = label->font();
            // One line: the font shrinks until the text fits.
            while (OutlineTextLayout::pointSize(font) > 8 && QFontMetrics(font).horizontalAdvance(label->text()) > maxWidth)
                font = OutlineTextLayout::fontWithPointSize(font, OutlineTextLayout::pointSize(font) - 0.5);
            label->setFont(font);
            const int fitting = QFontMetrics(font).horizontalAdvance(label->text()) + 2;
            label->setGeometry(20, 24, std::min(maxWidth, fitting), 24);
            label->show();
            m_toggleSwitch->setParent(content);
            // QRect::right() is x + width − 1, hence the + 1: a label at 20 with width 120 ends at
            // 140, and the switch starts at 160.
            m_toggleSwitch->setGeometry(label->geometry().right() + 1 + 20, 20, 100, 44);
            m_toggleSwitch->show();
        });
    }
}

// --- actions ---

void BrushSettingsViewController::refreshWithColorView(ColorView* view, PickerScrollView* picker)
{
    // An entry without a colour changes nothing, so the earlier choice stays.
    if (!view || !view->color())
        return;
    CustomColor& color = *view->color();
    const platform::Color drawing = color.color().value_or(platform::Color::clearColor());
    // The null test matters while createUI is running: a strip that does not exist yet is a null
    // pointer and must not match a missing picker. A glow choice does not touch the size preview.
    if (picker && picker == m_glowColorPicker) {
        m_selectedGlowColor = view->selectedColor();
        m_glowColor = drawing;
        return;
    }
    if (picker && picker == m_tintColorPicker) {
        m_selectedTintColor = view->selectedColor();
        // Empty when the choice has no plain RGB value; the preview then shows a texture untinted.
        m_tintColor = color.rgbColor();
        // A new tint changes how a texture looks, so the main strip's highlighted colour is sent
        // through the preview again. The selected main colour itself stays as it is.
        if (m_fillColorPicker)
            if (auto* main = qobject_cast<ColorView*>(m_fillColorPicker->viewAtIndex(
                    m_fillColorPicker->highlightedViewIndex())))
                if (main->color())
                    updateBrushColorWithColor(main->color()->color().value_or(platform::Color::clearColor()),
                                              main->color()->rgbColor(), main->color()->fullImage());
        return;
    }
    m_selectedColor = view->selectedColor();
    // The stored brush colour carries the opacity as its alpha. The preview gets the colour
    // without it, because the opacity effect applies it there and it would otherwise count twice.
    m_brushColor = drawing.withAlphaComponent(m_brushOpacity);
    updateBrushColorWithColor(drawing, color.rgbColor(), color.fullImage());
}

void BrushSettingsViewController::updateBrushColorWithColor(const platform::Color& color,
                                                            const std::optional<platform::Color>& rgbColor,
                                                            const platform::ImagePtr& image)
{
    if (!m_sizePicker)
        return;
    // A plain RGB value wins even when an image is present. Only an image without one is shown as
    // a texture, tinted if the tint is not fully transparent.
    if (!image || rgbColor) {
        m_sizePicker->setSizeTintColor(color);
        m_previewKind = PreviewKind::Color;
    } else if (m_tintColor && m_tintColor->alpha() != 0) {
        platform::ImagePtr tinted = Helpers::tintedImageFromImage(image.get(), *m_tintColor);
        // If tinting fails, the untinted texture is shown.
        m_sizePicker->setSizeTintImage(tinted ? tinted : image);
        m_previewKind = PreviewKind::TintedImage;
    } else {
        m_sizePicker->setSizeTintImage(image);
        m_previewKind = PreviewKind::Image;
    }
    setPreviewAlpha(m_brushOpacity);
}

void BrushSettingsViewController::setPreviewAlpha(double alpha)
{
    // The preview alone is limited: NaN becomes 1 and 1.4 becomes 1, while m_brushOpacity keeps
    // its value.
    m_previewAlpha = std::clamp(finiteOr(alpha, 1), 0.0, 1.0);
    if (m_sizePicker)
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_sizePicker->sizeView()->graphicsEffect()))
            effect->setOpacity(m_previewAlpha);
}

void BrushSettingsViewController::sizeSliderValueChanged()
{
    if (m_sizePicker)
        m_brushWidth = m_sizePicker->value();
}

void BrushSettingsViewController::opacitySliderValueChanged()
{
    if (!m_opacitySlider)
        return;
    m_brushOpacity = m_opacitySlider->value();
    setPreviewAlpha(m_brushOpacity);
    // The colour's alpha has to follow the slider here, since no strip reports a change when only
    // the opacity moves.
    m_brushColor = m_brushColor.withAlphaComponent(m_brushOpacity);
}

void BrushSettingsViewController::glowSliderValueChanged()
{
    if (m_glowSlider)
        m_glowAmount = m_glowSlider->value();
}

void BrushSettingsViewController::toggleChanged()
{
    if (m_toggleSwitch)
        m_toggleOn = m_toggleSwitch->isChecked();
}

void BrushSettingsViewController::openBlendModes()
{
    // While a list is open, a second tap on the row opens no other.
    if (m_blendList)
        return;
    auto list = platform::ViewController::create<BlendModesTableViewController>(TableViewStyle::Grouped);
    list->setBlendMode(m_blendMode);
    list->setPreferredContentSize(QSizeF(300, 750));
    list->setModalPresentationStyle(platform::ModalPresentationStyle::Popover);
    QRectF rowRect;
    // Finds the cell that holds the blend label and converts its position to this view's
    // coordinates, which the popover's source rectangle uses. If no cell matches, the rectangle
    // stays empty at the origin.
    for (TableViewCell* cell : tableView()->contentWidget()->findChildren<TableViewCell*>())
        if (m_blendLabel && m_blendLabel->parentWidget() && cell->isAncestorOf(m_blendLabel))
            rowRect = QRectF(cell->mapTo(view(), QPoint(0, 0)), cell->size());
    if (auto* popover = list->popoverPresentationController()) {
        popover->setSourceView(view());
        // A strip one unit wide and as high as the row is enough for the popover, whose arrow may
        // only be on its left side.
        popover->setSourceRect(QRectF(DeviceHardware::isIPad() ? 110 : 10, rowRect.y(), 1, rowRect.height()));
        popover->setPermittedArrowDirections(platform::PopoverArrowLeft);
        popover->setDelegate(this);
    }
    QPointer<BrushSettingsViewController> self(this);
    // The list stores this block, so a strong pointer to the list inside it would keep the list
    // alive through itself.
    std::weak_ptr<BlendModesTableViewController> weakList = list;
    list->setBlendModeSelected([self, weakList] {
        auto picked = weakList.lock();
        if (!self || !picked)
            return;
        self->m_blendMode = picked->blendMode();
        // picked still holds the list here, so letting go of m_blendList does not destroy it in
        // the middle of its own callback.
        self->m_blendList.reset();
        self->dismissViewController(true);
        // Rebuilds the rows so that the blend label shows the new name.
        self->reloadData();
    });
    // Kept only when the list was really presented; after a failure the next tap can try again.
    if (presentViewController(list, true))
        m_blendList = list;
}

// --- flood fill ---

void FloodFillSettingsViewController::viewDidLoad()
{
    BrushSettingsViewController::viewDidLoad();
    // Set after the base call and before createUI, which makes the tint strip and the switch only
    // if these flags are on.
    m_showTint = true;
    m_showToggle = true;
}

int FloodFillSettingsViewController::getColorRows() const
{
    // A tablet gets a fixed 5 rows, without the deductions of the base method.
    return DeviceHardware::isIPad() ? 5 : BrushSettingsViewController::getColorRows();
}

QString FloodFillSettingsViewController::toggleText() const
{
    return L("Label_ColorReplace");
}

void FloodFillSettingsViewController::firstWillAppear()
{
    BrushSettingsViewController::firstWillAppear();
    // The size picker serves as the tolerance control, so its text is replaced once the base class
    // has created it.
    if (m_sizePicker)
        m_sizePicker->slider()->setText(L("Tolerance"));
}

void FloodFillSettingsViewController::updateFromSettings(const UserSettings& s)
{
    m_selectedColor = s.fillColor();
    m_brushColor = drawingColor(s.fillColor(), false);
    // m_brushWidth holds the fill tolerance in this screen; updateSettings writes it back as such.
    // The switch likewise stands for colour replacement. The glow fields are not loaded.
    m_brushWidth = s.fillTolerance();
    m_brushOpacity = s.fillOpacity();
    m_selectedTintColor = s.fillTintColor();
    m_tintColor = drawingColor(s.fillTintColor(), false);
    m_toggleOn = s.fillColorReplace();
    m_blendMode = int(std::clamp<long long>(static_cast<long long>(s.fillBlendMode()), INT_MIN, INT_MAX));
}

void FloodFillSettingsViewController::updateSettings(UserSettings& s) const
{
    s.setFillColor(m_selectedColor);
    s.setFillTolerance(float(m_brushWidth));
    s.setFillOpacity(float(m_brushOpacity));
    s.setFillTintColor(m_selectedTintColor);
    s.setFillColorReplace(m_toggleOn);
    s.setFillBlendMode(m_blendMode);
}

// --- spray and chalk ---

void SpraySettingsViewController::viewDidLoad()
{
    BrushSettingsViewController::viewDidLoad();
    // The base call has just turned the blend row and the switch on, so turning them off has to
    // come after it.
    m_showBlendModes = false;
    m_showTint = true;
    m_showToggle = false;
}

int SpraySettingsViewController::getColorRows() const
{
    // With the blend row and the switch off, a phone loses one strip row for the tint alone: a
    // base of 5 becomes 4.
    return DeviceHardware::isIPad() ? 6 : BrushSettingsViewController::getColorRows();
}

void SpraySettingsViewController::firstWillAppear()
{
    BrushSettingsViewController::firstWillAppear();
    // The slider shows at least 4; the property keeps a smaller stored width until
    // the slider moves.
    if (m_sizePicker) {
        // Read before the minimum is raised, then set again so that the slider shows the value
        // within its new range.
        const double shown = m_sizePicker->value();
        m_sizePicker->slider()->setMinimumValue(4);
        m_sizePicker->setValue(shown);
    }
}

// --- calligraphy pen ---

void CalligraphyPenSettingsViewController::updateFromSettings(const UserSettings& s)
{
    // Fills the same fields as the brush from the calligraphy settings, so the inherited controls
    // work unchanged. updateSettings must write the same group back, or this pen's changes would
    // land in the brush settings.
    m_selectedColor = s.calligraphyColor();
    m_brushColor = drawingColor(s.calligraphyColor(), true);
    m_brushWidth = s.calligraphyWidth();
    m_brushOpacity = s.calligraphyOpacity();
    m_glowAmount = s.calligraphyGlowAmount();
    m_selectedGlowColor = s.calligraphyGlowColor();
    m_glowColor = drawingColor(s.calligraphyGlowColor(), false);
    m_selectedTintColor = s.calligraphyTintColor();
    m_tintColor = drawingColor(s.calligraphyTintColor(), false);
    m_toggleOn = s.calligraphySmoothEdge();
    m_blendMode = int(std::clamp<long long>(static_cast<long long>(s.calligraphyBlendMode()), INT_MIN, INT_MAX));
}

void CalligraphyPenSettingsViewController::updateSettings(UserSettings& s) const
{
    s.setCalligraphyColor(m_selectedColor);
    s.setCalligraphyWidth(float(m_brushWidth));
    s.setCalligraphyOpacity(float(m_brushOpacity));
    s.setCalligraphyGlowAmount(float(m_glowAmount));
    s.setCalligraphyGlowColor(m_selectedGlowColor);
    s.setCalligraphyTintColor(m_selectedTintColor);
    s.setCalligraphySmoothEdge(m_toggleOn);
    s.setCalligraphyBlendMode(m_blendMode);
}

void CalligraphyPenSettingsViewController::updateStrokeDrawTool(BaseDrawTool& tool, const UserSettings& settings)
{
    // The tool update has its own calligraphy path, to match the settings group this screen edits.
    BrushSettingsToolUpdate::updateCalligraphyDrawTool(tool, settings);
}

} // namespace inkora
