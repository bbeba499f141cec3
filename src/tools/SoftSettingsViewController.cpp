/*
 * Builds the controls of a stamping tool's settings screen once, then lays them out as table rows
 * as often as the table is rebuilt. firstWillAppear creates the controls from the stored values
 * and connects them; after that, each control's change is written back to the matching field, and
 * colour and opacity also update the size preview. createBlocks only places existing controls into
 * rows. Subclasses set the hide flags and texts in their constructors, before any control exists,
 * and the clone stamp adds its mode buttons through the custom row.
 */
#include "tools/SoftSettingsViewController.h"

#include "color/ColorPickerScrollView.h"
#include "color/ColorView.h"
#include "color/CustomColor.h"
#include "platform/foundation/Strings.h"
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "ui/CustomSlider.h"
#include "ui/SizePicker.h"
#include "tools/ToolSettingsUpdate.h"
#include "base/DeviceHardware.h"
#include "ui/ViewControllerExtensions.h"
#include "ui/ViewExtensions.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace inkora {

namespace {

QString L(const char* key)
{
    return platform::localized(QString::fromLatin1(key));
}

double finiteOr(double v, double fallback)
{
    return std::isfinite(v) ? v : fallback;
}

platform::Color eraserPreviewColor()
{
    return GetThemeEraserSettingsColor().value_or(platform::Color::grayColor());
}

} // namespace

// The help text is kept as a key and looked up when its row is filled, whereas the softness label
// is stored already localized.
SoftSettingsViewController::SoftSettingsViewController() : ToolSettingsScreen(TableViewStyle::Plain)
{
    m_hideOpacity = true;
    m_softnessText = L("Softness");
    m_helpText = QStringLiteral("Text_SoftHelp");
}

SoftSettingsViewController::~SoftSettingsViewController() = default;

// The order of the tests matters: a tablet has 2 rows in either orientation, and a 4-inch phone
// has 1 in landscape but 3 in portrait. While no view is loaded, the orientation test is passed
// over.
int SoftSettingsViewController::getColorRows() const
{
    if (DeviceHardware::isIPad())
        return 2;
    QWidget* v = viewIfLoaded();
    if (v && v->width() > v->height())
        return 1;
    if (DeviceHardware::isPhone4Inch())
        return 3;
    return 2;
}

// Values must be set before this runs, because the setters for softness and the hide flags only
// store a field and do not move or remove a control that already exists.
void SoftSettingsViewController::firstWillAppear()
{
    // The table base builds no rows yet: the size picker does not exist.
    ToolSettingsScreen::firstWillAppear();
    // 1. The colour strip.
    if (!m_hideColor) {
        m_colorPicker = new ColorPickerScrollView(false, false, false, parking());
        // The callback can outlive the screen, so it holds a guarded pointer and tests it before
        // use.
        QPointer<SoftSettingsViewController> self(this);
        m_colorPicker->setViewChanged([self](PickerScrollView&, QWidget* view, bool doubleTapped) {
            if (!self)
                return;
            // The pick is stored before the double tap triggers Done, so whatever handles Done
            // reads the new colour.
            self->refreshWithColorView(qobject_cast<ColorView*>(view));
            if (doubleTapped && self->parentViewController())
                if (ScreenHooks* hooks = ViewControllerExtensions::hooks(*self->parentViewController()))
                    hooks->doneTapped();
        });
        m_colorPicker->setNumberOfRows(getColorRows());
        m_colorPicker->setColorWheelColor(m_selectedColor);
    }
    // 2. The size picker (made before the strip reports, so the preview takes the colour).
    m_sizePicker = new SizePicker(parking());
    // The range is set before the value, and the value is read back below, so that m_brushWidth
    // agrees with what the picker really holds.
    m_sizePicker->slider()->setMinimumValue(float(minWidth()));
    m_sizePicker->slider()->setMaximumValue(float(maxWidth()));
    m_sizePicker->setValue(m_brushWidth);
    m_brushWidth = m_sizePicker->value();
    // setPreviewAlpha looks this effect up on the size view and changes nothing if it is absent.
    // The widget takes ownership of it.
    m_sizePicker->sizeView()->setGraphicsEffect(new QGraphicsOpacityEffect(m_sizePicker->sizeView()));
    m_sizePicker->setSizeTintColor(m_hideColor ? eraserPreviewColor() : m_brushColor);
    m_sizePicker->slider()->setText(L("Size"));
    connect(m_sizePicker.data(), &SizePicker::valueChanged, this, [this] { sizeSliderValueChanged(); });
    // The index is limited before it is narrowed to int, so a negative one such as −1 highlights
    // the first entry.
    if (m_colorPicker)
        m_colorPicker->highlightViewAtIndex(int(std::clamp<qint64>(m_selectedColor.selectedIndex(), 0, INT_MAX)),
                                            true);
    // 3. Softness.
    if (!m_hideSoftness) {
        m_softnessPicker = new CustomSlider(parking());
        m_softnessPicker->setMinimumValue(float(minSoftness()));
        m_softnessPicker->setMaximumValue(float(maxSoftness()));
        m_softnessPicker->setValue(float(m_brushSoftness));
        m_softnessPicker->setText(m_softnessText);
        // Connected after the starting value is set, so filling in the slider does not run the
        // handler.
        connect(m_softnessPicker.data(), &CustomSlider::valueChanged, this, [this] { softnessSliderValueChanged(); });
    }
    // 4. Opacity, pinned into its range at once.
    if (!m_hideOpacity) {
        m_opacitySlider = new CustomSlider(parking());
        m_opacitySlider->setMinimumValue(float(minOpacity()));
        m_opacitySlider->setMaximumValue(float(maxOpacity()));
        m_opacitySlider->setText(L("Opacity"));
        m_opacitySlider->setValue(float(m_brushOpacity));
        connect(m_opacitySlider.data(), &CustomSlider::valueChanged, this, [this] { opacitySliderValueChanged(); });
        // Called by hand because the connection came after setValue; it reads the slider's value
        // back and gives the preview its first alpha.
        opacitySliderValueChanged();
    }
    // 5. Done and Cancel.
    ViewControllerExtensions::addDoneButton(*this);
    ViewControllerExtensions::addCancelButton(*this);
    // 6. An empty help text becomes the soft brush's.
    if (m_helpText.isEmpty())
        m_helpText = QStringLiteral("Text_SoftHelp");
    // 7. The rows.
    reloadData();
}

void SoftSettingsViewController::createBlocks()
{
    beginRows({m_colorPicker, m_sizePicker, m_softnessPicker, m_opacitySlider});
    if (!m_sizePicker)
        return;
    auto add = [this](const QString& name, double height, CellBlock block) { addRow(name, height, std::move(block)); };
    auto control = [](QWidget* w, double height) { return controlRow(w, height); };
    if (!m_hideColor && m_colorPicker) {
        // The row count is worked out anew on each rebuild because it depends on the view's
        // orientation, and it has to be set before the strip is asked for its height. The width
        // falls back to 320 while no view is loaded.
        m_colorPicker->setNumberOfRows(getColorRows());
        const double width = viewIfLoaded() ? viewIfLoaded()->width() : 320;
        const double h = m_colorPicker->heightForWidth(width);
        add(QStringLiteral("color"), h, control(m_colorPicker, h));
    }
    add(QStringLiteral("size"), 110, control(m_sizePicker, 110));
    if (!m_hideSoftness && m_softnessPicker)
        add(QStringLiteral("softness"), 55, control(m_softnessPicker, 55));
    if (!m_hideOpacity && m_opacitySlider)
        add(QStringLiteral("opacity"), 55, control(m_opacitySlider, 55));
    // This row is added for every screen, even where addCustomInRow leaves it blank.
    add(QStringLiteral("custom"), customRowHeight(), [this](TableViewCell* cell, const IndexPath&) {
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
        addCustomInRow(cell);
    });
    if (!m_helpText.isEmpty())
        add(QStringLiteral("help"), helpRowHeight(), [this](TableViewCell* cell, const IndexPath&) {
            // The text is read when the cell is filled, not when the row is registered.
            cell->setSelectionStyle(TableViewCellSelectionStyle::None);
            BaseLabel* label = labelForCell(cell, platform::localized(m_helpText), TableViewCellAccessoryType::None);
            label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            label->setGeometry(getCellItemFrame(cell).toRect());
        });
}

// A view without a colour object leaves the current choice alone; a colour object without a value
// gives the clear colour. The size picker is tested because the strip is created before it.
void SoftSettingsViewController::refreshWithColorView(ColorView* view)
{
    if (!view || !view->color())
        return;
    m_selectedColor = view->selectedColor();
    m_brushColor = view->color()->color().value_or(platform::Color::clearColor());
    if (m_sizePicker)
        m_sizePicker->setSizeTintColor(m_brushColor);
}

void SoftSettingsViewController::setPreviewAlpha(double alpha)
{
    // A NaN would pass through the clamp, since its comparisons are all false, so non-finite
    // values become 1 first.
    m_previewAlpha = std::clamp(finiteOr(alpha, 1), 0.0, 1.0);
    if (m_sizePicker)
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_sizePicker->sizeView()->graphicsEffect()))
            effect->setOpacity(m_previewAlpha);
}

void SoftSettingsViewController::sizeSliderValueChanged()
{
    if (m_sizePicker)
        m_brushWidth = m_sizePicker->value();
}

void SoftSettingsViewController::softnessSliderValueChanged()
{
    if (m_softnessPicker)
        m_brushSoftness = m_softnessPicker->value();
}

void SoftSettingsViewController::opacitySliderValueChanged()
{
    if (!m_opacitySlider)
        return;
    m_brushOpacity = m_opacitySlider->value();
    // With the preview alpha switched off, the opacity is still stored but the size preview stays
    // as it is.
    if (!m_disableSizeAlpha)
        setPreviewAlpha(m_brushOpacity);
}

// --- eraser ---

EraserSettingsViewController::EraserSettingsViewController()
{
    // These assignments run after the base constructor and so replace its defaults.
    m_hideColor = true;
    m_hideOpacity = false;
    m_disableSizeAlpha = true;
    // A single space is not empty, so firstWillAppear does not put the soft brush's help in its
    // place.
    m_helpText = QStringLiteral(" ");
}

// Only the fields are filled here, so this belongs before the screen first appears, when the
// controls take their values from them.
void EraserSettingsViewController::updateFromSettings(const UserSettings& s)
{
    m_brushWidth = s.eraserWidth();
    m_brushSoftness = s.eraserSoftness();
    m_brushOpacity = s.eraserOpacity();
}

void EraserSettingsViewController::updateSettings(UserSettings& s) const
{
    s.setEraserWidth(float(m_brushWidth));
    s.setEraserSoftness(float(m_brushSoftness));
    s.setEraserOpacity(float(m_brushOpacity));
}

void EraserSettingsViewController::updateEraserDrawTool(BaseDrawTool& tool, const UserSettings& settings)
{
    EraserSettingsToolUpdate::updateEraserDrawTool(tool, settings);
}

// --- clone stamp ---

CloneStampSettingsViewController::CloneStampSettingsViewController()
{
    m_hideColor = true;
    m_hideOpacity = false;
    m_helpText = QStringLiteral("Text_CloneStampHelp");
}

int CloneStampSettingsViewController::selectedSegment() const
{
    // The answer is −1 both before the buttons exist and while none of them is checked.
    return m_modeControl ? m_modeControl->checkedId() : -1;
}

void CloneStampSettingsViewController::cloneStampModeChanged(int segment)
{
    m_cloneStampMode = segment;
}

void CloneStampSettingsViewController::firstWillAppear()
{
    // The mode view is made before the base call because the base ends by building the rows, and
    // addCustomInRow leaves its row blank without it.
    m_modeView = new QWidget(view());
    m_modeView->hide();
    auto* layout = new QHBoxLayout(m_modeView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_modeControl = new QButtonGroup(m_modeView);
    m_modeControl->setExclusive(true);
    const QStringList titles = {L("Normal"), L("Label_Locked"), L("Label_Anchor")};
    for (int i = 0; i < titles.size(); ++i) {
        auto* b = new QToolButton(m_modeView);
        b->setText(titles[i]);
        b->setCheckable(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(b);
        m_modeControl->addButton(b, i);
    }
    SoftSettingsViewController::firstWillAppear();
    // A stored mode outside 0 and 1 checks the third button, yet the stored number is kept until a
    // button is clicked: 7 shows segment 2 and stays 7. Checking a button from code does not emit
    // idClicked.
    if (QAbstractButton* b = m_modeControl->button(segmentForMode(m_cloneStampMode)))
        b->setChecked(true);
    connect(m_modeControl, &QButtonGroup::idClicked, this, [this](int id) { cloneStampModeChanged(id); });
}

void CloneStampSettingsViewController::createBlocks()
{
    // The mode control waits outside the cells while they are made anew.
    if (m_modeView && parking() && m_modeView->parentWidget() != parking()) {
        // A Qt parent deletes its children, so a mode view left inside a cell would be destroyed
        // along with it.
        m_modeView->hide();
        m_modeView->setParent(parking());
    }
    SoftSettingsViewController::createBlocks();
}

void CloneStampSettingsViewController::addCustomInRow(TableViewCell* cell)
{
    if (!m_modeView)
        return;
    QWidget* content = cell->contentView();
    auto* label = new BaseLabel(content);
    label->setText(L("Label_Mode"));
    label->setWordWrap(false);
    // The label takes its text width plus 2, but at most the content width less 100, which is 220
    // in a 320-wide cell.
    const int fitting = QFontMetrics(label->font()).horizontalAdvance(label->text()) + 2;
    label->setGeometry(20, 4, std::min(std::max(0, content->width() - 100), fitting), 24);
    label->show();
    m_modeView->setParent(content);
    // The width never falls below 292: a 320-wide cell gives max(92, 292) = 292, a 768-wide one
    // gives 540.
    m_modeView->setGeometry(14, 34, std::max(content->width() - 228, 292), 32);
    // Changing a widget's parent hides it, so it has to be shown again.
    m_modeView->show();
}

// --- blur, smudge, recolour ---

BlurSettingsViewController::BlurSettingsViewController()
{
    // The inherited softness field carries the intensity here, on a scale of 3 to 50 instead of 0
    // to 1.
    m_hideColor = true;
    m_disableSizeAlpha = true;
    m_softnessText = L("Intensity");
    m_helpText = QStringLiteral("Text_BlurHelp");
}

SmudgeSettingsViewController::SmudgeSettingsViewController()
{
    // The size and softness ranges are the base's own, 4 to 48 and 0 to 1.
    m_hideColor = true;
    m_helpText = QStringLiteral("Text_SmudgeHelp");
}

RecolorSettingsViewController::RecolorSettingsViewController()
{
    // The softness field serves as the tolerance, still from 0 to 1, and the colour strip stays
    // visible.
    m_softnessText = L("Tolerance");
    m_helpText = QStringLiteral("Text_RecolorHelp");
}

} // namespace inkora
