/*
 * Builds the controls of the shape panel, lays them out as table rows and carries a change from a
 * control to the settings and to the owner's blocks. loadFromSettings fills the value fields and
 * createUIElements seeds the controls from them, so loading has to come first. From then on a
 * control calls its action method, which reads the control back, stores the value and calls
 * changed(). A picked thumbnail goes through shapePicked instead, because the type decides which
 * rows exist. The controls outlive the cells that show them: createBlocks moves them to the hidden
 * m_parking widget before it describes the rows anew.
 */
#include "overlays/ShapeViewController.h"

#include "color/ColorPickerScrollView.h"
#include "color/ColorView.h"
#include "overlays/CAShapeLayerWithType.h"
#include "color/CustomColor.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ViewAutoresizing.h"
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "ui/CustomSlider.h"
#include "ui/SizePicker.h"
#include "base/DeviceHardware.h"
#include "ui/PickerScrollView.h"
#include "ui/ToastView.h"
#include "ui/ViewExtensions.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace inkora {

namespace {

QString L(const char* key)
{
    return platform::localized(QString::fromLatin1(key));
}

// Brings a stored number into a range. The finite test comes first because clamping cannot repair
// NaN: with the border width's range of 1 to 100 and fallback 5, 250 becomes 100, 0 becomes 1 and
// NaN becomes 5.
double held(double v, double lo, double hi, double fallback)
{
    return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}

// One thumbnail: the picture aspect-fitted into the view.
class ShapeThumbnailView : public QWidget {
public:
    ShapeThumbnailView(platform::ImagePtr image, QWidget* parent) : QWidget(parent), m_image(std::move(image))
    {
        // The same 56 by 56 that createHeaderWithShapes passes to the picker; change them
        // together.
        resize(56, 56);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // A missing theme image leaves the thumbnail blank, but it keeps its tag and can still be
        // picked.
        if (!m_image || m_image->isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Fits the picture without distortion and centres what is left over: a 112 by 56 image
        // becomes 56 by 28 and is drawn at y = (56 - 28) / 2 = 14.
        const QSizeF s = m_image->size().scaled(QSizeF(size()), Qt::KeepAspectRatio);
        p.drawImage(QRectF(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s), m_image->qimage());
    }

private:
    platform::ImagePtr m_image;
};

// The position in this table is the shape type: entry i becomes the thumbnail tagged i, which
// shapePicked receives as the type. Reordering the entries would make a thumbnail select a
// different shape.
constexpr qint64 kShapeThemeImages[kShapeTypeCount] = {44, 43, 42, 46, 47, 45};

} // namespace

ShapeViewController::ShapeViewController() : BlocksTableViewController(TableViewStyle::Plain) {}

ShapeViewController::~ShapeViewController() = default;

// Writes the fields and leaves existing controls alone, so it must run before createUIElements and
// createOpacitySlider copy the fields into sliders and strips.
void ShapeViewController::loadFromSettings(const UserSettings& s)
{
    m_borderWidth = held(s.selectedShapeBorderWidth(), kMinWidth, kMaxWidth, 5);
    m_fillWidth = held(s.selectedShapeFillWidth(), kMinWidth, kMaxWidth, 4);
    // A custom image colour whose file cannot be read falls back to the default.
    auto readable = [](const SelectedColor& c, const SelectedColor& fallback) {
        // The || binds tighter than the ?:, so the choice is kept when it names no file or when
        // its image loads. The lambda returns a copy, which is why the temporary fallbacks passed
        // below may die after the call.
        return c.fileName().isEmpty() || c.imageFromFileName() ? c : fallback;
    };
    m_selectedBorderColor = readable(s.shapeOutlineColor(), SelectedColor(platform::Color::blackColor(), 3, QString()));
    m_selectedFillColor = readable(s.shapeFillColor(), SelectedColor(platform::Color::whiteColor(), 2, QString()));
    // Taken without the file check, since the panel draws the glow from its rgbColor and falls
    // back to clear when there is none.
    m_selectedGlowColor = s.shapeGlowColor();
    m_shapeOpacity = held(s.shapeOpacity(), kMinOpacity, kMaxOpacity, 1);
    m_glowAmount = held(s.shapeGlowAmount(), 0, kMaxGlow, 0);
    m_glowOffsetX = held(s.shapeGlowOffsetX(), -kMaxGlowOffset, kMaxGlowOffset, 0);
    m_glowOffsetY = held(s.shapeGlowOffsetY(), -kMaxGlowOffset, kMaxGlowOffset, 0);
    // The drawing colours until the strips report theirs.
    m_borderColor = ColorPickerScrollView::getSelectedColor(m_selectedBorderColor, false);
    m_fillColor = ColorPickerScrollView::getSelectedColor(m_selectedFillColor, false);
    // The glow is always a plain colour.
    m_glowColor = m_selectedGlowColor.rgbColor().value_or(platform::Color::clearColor());
}

void ShapeViewController::setShapeType(int type)
{
    // A type outside 0 to kShapeTypeCount - 1 becomes 0, which keeps it usable as a thumbnail
    // index. The rows are not rebuilt here; shapePicked does that.
    m_shapeType = type >= 0 && type < kShapeTypeCount ? type : 0;
}

// --- appearance ---

void ShapeViewController::firstWillAppear()
{
    // The controls come before the base class's work because createBlocks captures their pointers:
    // a row described while its control is null would stay empty.
    createUIElements();
    BlocksTableViewController::firstWillAppear();
}

void ShapeViewController::firstDidAppear()
{
    BlocksTableViewController::firstDidAppear();
    createHeaderWithShapes();
    // The strips were built in createUIElements without a controller; they get it here, once the
    // panel is on screen.
    for (ColorPickerScrollView* strip : {m_borderColorPicker.data(), m_fillColorPicker.data(), m_glowColorPicker.data()})
        if (strip)
            strip->setVc(this);
    // Done after createHeaderWithShapes, which creates the picker, so a type set before the panel
    // appeared shows as chosen.
    if (m_shapePicker)
        m_shapePicker->highlightViewAtIndex(m_shapeType);
    UserSettings& s = UserSettings::sharedInstance();
    if (!s.showedShapeTooltip()) {
        // Marked as shown before the toast is made, so the tip appears once and not again on a
        // later panel.
        s.setShowedShapeTooltip(true);
        // rootView is a QPointer: if the host was never set or has been deleted, the toast falls
        // back to the panel's own view, as it does off the pad.
        QWidget* host = DeviceHardware::isIPad() && rootView ? rootView.data() : view();
        ToastView::showToast(host, L("Text_ShapeTooltip"), 5, QStringLiteral("center"));
    }
}

void ShapeViewController::viewWillAppear(bool animated)
{
    BlocksTableViewController::viewWillAppear(animated);
    if (platform::NavigationController* nav = navigationController())
        nav->setToolbarHidden(true, animated);
}

// --- controls ---

CustomSlider* ShapeViewController::createSliderWithValue(double value, double min, double max,
                                                         void (ShapeViewController::*action)())
{
    // The slider starts in m_parking, so createUIElements must have made that widget. It stays
    // hidden there until a cell block places it in a row.
    auto* slider = new CustomSlider(m_parking);
    slider->setMinimumValue(float(min));
    slider->setMaximumValue(float(max));
    slider->setValue(float(value));
    // Connected after setValue, so giving the slider its starting value does not run the action,
    // which would write to the settings and report a change.
    connect(slider, &CustomSlider::valueChanged, this, [this, action] { (this->*action)(); });
    return slider;
}

SizePicker* ShapeViewController::createSizePickerWithValue(double value, const QString& text,
                                                           void (ShapeViewController::*action)())
{
    auto* picker = new SizePicker(m_parking);
    picker->slider()->setText(text);
    picker->setValue(value);
    // As with the sliders, the starting value is set before the connection and is therefore not
    // reported.
    connect(picker, &SizePicker::valueChanged, this, [this, action] { (this->*action)(); });
    return picker;
}

// Makes a colour strip whose picks end in the given refresh method. An empty file name leaves the
// strip without a custom image file, as for the glow, which is drawn as a plain colour.
ColorPickerScrollView* ShapeViewController::createColorPicker(bool outline, bool extended, const SelectedColor& color,
                                                              const QString& customImageFileName,
                                                              void (ShapeViewController::*refresh)(ColorView*))
{
    auto* strip = new ColorPickerScrollView(outline, true, extended, m_parking);
    // The row count goes with the height in createBlocks: 3 rows of 46 make 138 on a pad, 1 row
    // makes 46 elsewhere.
    strip->setNumberOfRows(DeviceHardware::isIPad() ? 3 : 1);
    strip->setColorWheelColor(color);
    if (!customImageFileName.isEmpty())
        strip->setCustomColorFileName(customImageFileName);
    QPointer<ShapeViewController> self(this);
    // The callback holds a QPointer, so a strip that outlives the panel does nothing. A view that
    // is not a ColorView arrives in the refresh method as null and is ignored there.
    strip->setViewChanged([self, refresh](PickerScrollView&, QWidget* view, bool) {
        if (self)
            ((*self).*refresh)(qobject_cast<ColorView*>(view));
    });
    return strip;
}

void ShapeViewController::createUIElements()
{
    // Made once and kept as a child of the view. It gives the controls a parent while no table
    // cell holds them.
    if (!m_parking) {
        m_parking = new QWidget(view());
        m_parking->hide();
    }
    // The size pickers are made before the strips are highlighted at the end of this method, so
    // the first colour reports can already tint them.
    m_borderSizePicker =
        createSizePickerWithValue(m_borderWidth, L("Label_OuterWidth"), &ShapeViewController::borderSizeSliderValueChanged);
    m_fillSizePicker =
        createSizePickerWithValue(m_fillWidth, L("Label_InnerWidth"), &ShapeViewController::fillSizeSliderValueChanged);
    m_fillColorPicker = createColorPicker(false, true, m_selectedFillColor, QStringLiteral("ShapeFillCustomImage.png"),
                                          &ShapeViewController::refreshFillColorWithColorView);
    m_borderColorPicker = createColorPicker(true, true, m_selectedBorderColor,
                                            QStringLiteral("ShapeBorderCustomImage.png"),
                                            &ShapeViewController::refreshBorderColorWithColorView);
    m_glowColorPicker = createColorPicker(false, false, m_selectedGlowColor, QString(),
                                          &ShapeViewController::refreshGlowColorWithColorView);
    m_glowAmountSlider =
        createSliderWithValue(m_glowAmount, 0, kMaxGlow, &ShapeViewController::glowAmountSliderValueChanged);
    m_glowOffsetXSlider = createSliderWithValue(m_glowOffsetX, -kMaxGlowOffset, kMaxGlowOffset,
                                                &ShapeViewController::glowOffsetXSliderValueChanged);
    m_glowOffsetYSlider = createSliderWithValue(m_glowOffsetY, -kMaxGlowOffset, kMaxGlowOffset,
                                                &ShapeViewController::glowOffsetYSliderValueChanged);
    // Named where the user reads them: three sliders in a row look alike otherwise.
    m_glowAmountSlider->setText(L("Glow"));
    m_glowOffsetXSlider->setText(L("Label_GlowOffsetX"));
    m_glowOffsetYSlider->setText(L("Label_GlowOffsetY"));
    QPointer<ShapeViewController> self(this);
    // Axis 0 is X and axis 1 is Y. A separate recognizer is made for the two sliders, with the
    // axis captured by value so that the handler knows which offset to reset.
    for (int axis = 0; axis < 2; ++axis) {
        auto* twoTaps = new platform::TapGestureRecognizer([self, axis](platform::GestureRecognizer&) {
            if (!self)
                return;
            if (axis == 0)
                self->glowOffsetXSliderDoubleTapped();
            else
                self->glowOffsetYSliderDoubleTapped();
        });
        twoTaps->numberOfTapsRequired = 2;
        platform::addGestureRecognizer(axis == 0 ? m_glowOffsetXSlider.data() : m_glowOffsetYSlider.data(), twoTaps);
    }
    // Highlighted with force: the blocks report the colours before the first shape.
    for (auto [strip, choice] : {std::pair{m_fillColorPicker.data(), &m_selectedFillColor},
                                 std::pair{m_borderColorPicker.data(), &m_selectedBorderColor},
                                 std::pair{m_glowColorPicker.data(), &m_selectedGlowColor}})
        strip->highlightViewAtIndex(int(std::clamp<qint64>(choice->selectedIndex(), 0, INT_MAX)), true);
}

// Separate from createUIElements but dependent on it for m_parking. createHeaderWithShapes calls
// this before reloading, so that the opacity row finds its slider.
void ShapeViewController::createOpacitySlider()
{
    m_opacitySlider =
        createSliderWithValue(m_shapeOpacity, kMinOpacity, kMaxOpacity, &ShapeViewController::opacitySliderValueChanged);
    m_opacitySlider->setText(L("Opacity"));
}

void ShapeViewController::createHeaderWithShapes()
{
    createStaticHeaderWithHeight(82);
    QWidget* header = staticHeader();
    if (header) {
        // Leaves 10 pixels free below the thumbnails: a header 82 high gives a picker 72 high,
        // which is 56 for a thumbnail plus 8 above and below. The max keeps a very low header from
        // giving a negative height.
        const QRectF frame(0, 0, header->width(), std::max(0, header->height() - 10));
        auto* picker = new PickerScrollView(frame, 56, 56, 8, 8, header);
        picker->setNumberOfRows(1);
        picker->setVc(this);
        ViewAutoresizing::setMask(picker, ViewAutoresizing::FlexibleWidth | ViewAutoresizing::FlexibleHeight);
        ViewAutoresizing::follow(header);
        for (int i = 0; i < kShapeTypeCount; ++i) {
            auto* thumb = new ShapeThumbnailView(GetThemeImage(kShapeThemeImages[i]), picker);
            // The tag carries the shape type to the callback below, which reads it from the picked
            // view.
            PickerScrollView::setTag(thumb, i);
            picker->addPickableView(thumb);
        }
        QPointer<ShapeViewController> self(this);
        picker->setViewChanged([self](PickerScrollView&, QWidget* view, bool doubleTapped) {
            if (self && view)
                self->shapePicked(PickerScrollView::tag(view), doubleTapped);
        });
        picker->show();
        picker->doLayout();
        m_shapePicker = picker;
    }
    // The slider must exist before the reload, or the opacity row would be described with a null
    // control.
    createOpacitySlider();
    reloadData();
}

void ShapeViewController::shapePicked(int type, bool doubleTapped)
{
    // The type is stored before the block runs, so the owner reads the new one through
    // shapeType(). The reload then adds or drops the inner width row, and a double tap finishes
    // the panel last.
    setShapeType(type);
    if (shapeSelectedBlock)
        shapeSelectedBlock(*this);
    reloadData();
    if (doubleTapped)
        doneTapped();
}

// --- rows ---

void ShapeViewController::createBlocks()
{
    // Controls inside cells are taken out first: Qt deletes a widget's children with it, so a
    // control left in a discarded cell would be destroyed and its row would stay empty. A new
    // control has to join this list.
    if (m_parking)
        for (QWidget* c : std::initializer_list<QWidget*>{m_opacitySlider, m_borderColorPicker, m_borderSizePicker,
                                                           m_fillColorPicker, m_fillSizePicker, m_glowColorPicker,
                                                           m_glowAmountSlider, m_glowOffsetXSlider, m_glowOffsetYSlider})
            if (c && c->parentWidget() != m_parking) {
                c->hide();
                c->setParent(m_parking);
            }
    m_rowNames.clear();
    // Three strip rows of 46 on a pad, one elsewhere, as set in createColorPicker.
    const double colorRow = DeviceHardware::isIPad() ? 138 : 46;
    int row = 0;
    // Gives rows consecutive indexes in the order of the calls and keeps m_rowNames parallel to
    // them. When innerWidth is left out the later rows move up: "glow" is row 5 for type 0 but row
    // 4 for type 1.
    auto add = [this, &row](const QString& name, double height, CellBlock block) {
        addCell(std::move(block), 0, row++, height);
        m_rowNames << name;
    };
    // Returns a cell block that places the control when the cell is made. It holds a QPointer, so
    // a block that runs after its control is gone leaves the cell empty.
    auto control = [](QWidget* w, double height) {
        QPointer<QWidget> c = w;
        return [c, height](TableViewCell* cell, const IndexPath&) {
            if (c)
                UIViewExtension::placeInTableCell(c, cell, height);
        };
    };
    add(QStringLiteral("opacity"), 100, control(m_opacitySlider, 100));
    add(QStringLiteral("borderColor"), colorRow, control(m_borderColorPicker, colorRow));
    add(QStringLiteral("borderWidth"), 110, control(m_borderSizePicker, 110));
    add(QStringLiteral("fillColor"), colorRow, control(m_fillColorPicker, colorRow));
    if (hasInnerWidth(m_shapeType))
        add(QStringLiteral("innerWidth"), 110, control(m_fillSizePicker, 110));
    add(QStringLiteral("glow"), 44, [this](TableViewCell* cell, const IndexPath&) {
        BaseLabel* label = labelForCell(cell, L("Glow"), TableViewCellAccessoryType::None);
        label->move(label->x() + 8, label->y());
    });
    add(QStringLiteral("glowColor"), colorRow, control(m_glowColorPicker, colorRow));
    add(QStringLiteral("glowAmount"), 55, control(m_glowAmountSlider, 55));
    add(QStringLiteral("glowOffsetX"), 55, control(m_glowOffsetXSlider, 55));
    add(QStringLiteral("glowOffsetY"), 55, control(m_glowOffsetYSlider, 55));
    // Rows past the end from a longer layout are not registered again.
}

// --- actions ---

void ShapeViewController::changed()
{
    // The block is optional, and calling an empty std::function would throw.
    if (shapeChangedBlock)
        shapeChangedBlock(*this);
}

void ShapeViewController::borderSizeSliderValueChanged()
{
    if (!m_borderSizePicker)
        return;
    m_borderWidth = m_borderSizePicker->value();
    // The block runs before the settings are written here, so an owner must take the new width
    // from borderWidth(); the settings still hold the previous one at this point.
    // fillSizeSliderValueChanged uses the same order.
    changed();
    UserSettings::sharedInstance().setSelectedShapeBorderWidth(float(m_borderWidth));
}

void ShapeViewController::fillSizeSliderValueChanged()
{
    if (!m_fillSizePicker)
        return;
    m_fillWidth = m_fillSizePicker->value();
    changed();
    UserSettings::sharedInstance().setSelectedShapeFillWidth(float(m_fillWidth));
}

void ShapeViewController::opacitySliderValueChanged()
{
    if (!m_opacitySlider)
        return;
    m_shapeOpacity = m_opacitySlider->value();
    // Saved before it is reported, as with the glow sliders below, so the block finds the new
    // value in the settings too.
    UserSettings::sharedInstance().setShapeOpacity(float(m_shapeOpacity));
    changed();
}

void ShapeViewController::glowAmountSliderValueChanged()
{
    if (!m_glowAmountSlider)
        return;
    m_glowAmount = m_glowAmountSlider->value();
    UserSettings::sharedInstance().setShapeGlowAmount(float(m_glowAmount));
    changed();
}

void ShapeViewController::glowOffsetXSliderValueChanged()
{
    if (!m_glowOffsetXSlider)
        return;
    m_glowOffsetX = m_glowOffsetXSlider->value();
    UserSettings::sharedInstance().setShapeGlowOffsetX(float(m_glowOffsetX));
    changed();
}

void ShapeViewController::glowOffsetYSliderValueChanged()
{
    if (!m_glowOffsetYSlider)
        return;
    m_glowOffsetY = m_glowOffsetYSlider->value();
    UserSettings::sharedInstance().setShapeGlowOffsetY(float(m_glowOffsetY));
    changed();
}

void ShapeViewController::glowOffsetXSliderDoubleTapped()
{
    if (!m_glowOffsetXSlider)
        return;
    // The slider is set first because the handler called next reads the offset back from it; that
    // call stores the 0 and reports it.
    m_glowOffsetXSlider->setValue(0, true);
    glowOffsetXSliderValueChanged();
}

void ShapeViewController::glowOffsetYSliderDoubleTapped()
{
    if (!m_glowOffsetYSlider)
        return;
    m_glowOffsetYSlider->setValue(0, true);
    glowOffsetYSliderValueChanged();
}

// Takes over a border colour from the strip. A null view or one without a colour leaves the
// fields, the settings and the picker's tint as they were.
void ShapeViewController::refreshBorderColorWithColorView(ColorView* view)
{
    if (!view || !view->color())
        return;
    CustomColor& color = *view->color();
    // Two forms are kept: m_borderColor is what gets drawn, with black when the choice yields no
    // colour, while m_selectedBorderColor is the choice itself, which the settings store and the
    // strip is restored from.
    m_borderColor = color.color().value_or(platform::Color::blackColor());
    m_selectedBorderColor = view->selectedColor();
    UserSettings::sharedInstance().setShapeOutlineColor(m_selectedBorderColor);
    if (m_borderSizePicker) {
        // An image colour tints the size picker with its picture; the drawing colour is used when
        // there is no full image.
        if (platform::ImagePtr image = color.fullImage())
            m_borderSizePicker->setSizeTintImage(image);
        else
            m_borderSizePicker->setSizeTintColor(m_borderColor);
    }
    changed();
}

// Follows the same path as the border, with white as the fallback and the inner width's picker
// receiving the tint.
void ShapeViewController::refreshFillColorWithColorView(ColorView* view)
{
    if (!view || !view->color())
        return;
    CustomColor& color = *view->color();
    m_fillColor = color.color().value_or(platform::Color::whiteColor());
    m_selectedFillColor = view->selectedColor();
    UserSettings::sharedInstance().setShapeFillColor(m_selectedFillColor);
    if (m_fillSizePicker) {
        if (platform::ImagePtr image = color.fullImage())
            m_fillSizePicker->setSizeTintImage(image);
        else
            m_fillSizePicker->setSizeTintColor(m_fillColor);
    }
    changed();
}

void ShapeViewController::refreshGlowColorWithColorView(ColorView* view)
{
    if (!view || !view->color())
        return;
    CustomColor& color = *view->color();
    // Uses rgbColor where the border and fill use color, since the glow takes no pattern. Without
    // a plain colour it becomes clear, and there is no size picker to tint.
    m_glowColor = color.rgbColor().value_or(platform::Color::clearColor());
    m_selectedGlowColor = view->selectedColor();
    UserSettings::sharedInstance().setShapeGlowColor(m_selectedGlowColor);
    changed();
}

} // namespace inkora
