/*
 * Builds a grid of colour swatches over a size slider and keeps the chosen colour and size for the
 * caller to read. Each swatch carries its index in m_colors as a tag, and the grid's handler turns
 * that tag back into a colour and tints the size picker with it. Slider changes come back through
 * sizePickerChanged, which copies the value into m_pickedSize. The two hide flags feed doLayout,
 * which shares the area between both parts or gives it to one.
 */
#include "tools/ColorAndSizeView.h"

#include "base/ColorValues.h"
#include "settings/Theme.h"
#include "ui/CustomSlider.h"
#include "base/FreeFunctions.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace inkora {

namespace {

// One swatch: the colour, or the checkerboard for a clear colour, rounded, with a
// one-point border in the theme's label colour.
class Swatch : public QWidget {
public:
    Swatch(const platform::Color& color, QWidget* parent) : QWidget(parent), m_color(color)
    {
        if (color.alpha() == 0)
            m_checker = KRIMG(QStringLiteral("transparency_small.png"));
    }
    bool showsCheckerboard() const { return m_checker != nullptr; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by half a point so that the border, centred on the path, falls inside the widget:
        // at 44 x 32 the path runs from 0.5 to 43.5 across.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(r, 4, 4);
        p.setClipPath(path);
        if (m_checker)
            p.fillRect(rect(), QBrush(m_checker->uprightQImage()));
        else
            p.fillRect(rect(), m_color.toQColor());
        // The clip is lifted before the border is drawn: the pen straddles the path, so the clip
        // would cut away its outer half.
        p.setClipping(false);
        p.setPen(QPen(GetThemeLabelColor().value_or(platform::Color::blackColor()).toQColor(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }

private:
    platform::Color m_color;
    platform::ImagePtr m_checker;
};

} // namespace

ColorAndSizeView::ColorAndSizeView(QWidget* parent) : QWidget(parent)
{
    using C = platform::Color;
    m_colors = {C::blackColor(),   C::whiteColor(),   C::redColor(),    C::greenColor(),
                C::blueColor(),    C::yellowColor(),  C::lightGrayColor(), C::cyanColor(),
                C::magentaColor(), C::orangeColor(),  C::purpleColor(), C::clearColor()};
    m_colorPicker = new PickerScrollView(QRectF(0, 0, 0, 0), 44, 32, 2, 4, this);
    m_colorPicker->setNumberOfRows(0);
    m_sizePicker = new SizePicker(this);
    m_sizePicker->slider()->setMinimumValue(1);
    m_sizePicker->slider()->setMaximumValue(75);
    connect(m_sizePicker, &SizePicker::valueChanged, this, [this] { sizePickerChanged(); });
    for (int i = 0; i < int(m_colors.size()); ++i) {
        auto* swatch = new Swatch(m_colors[i], nullptr);
        swatch->resize(44, 32);
        PickerScrollView::setTag(swatch, i);
        m_colorPicker->addPickableView(swatch);
    }
    // The handler holds a guarded pointer, so a late report after the panel is gone does nothing.
    // Picks are also ignored while the grid is hidden.
    QPointer<ColorAndSizeView> self(this);
    m_colorPicker->setViewChanged([self](PickerScrollView&, QWidget* view, bool) {
        if (!self || self->m_hideColorPicker || !view)
            return;
        const int tag = PickerScrollView::tag(view);
        if (tag < 0 || tag >= int(self->m_colors.size()))
            return;
        self->m_pickedColor = self->m_colors[tag];
        self->m_sizePicker->setSizeTintColor(self->m_pickedColor);
    });
    m_colorPicker->highlightViewAtIndex(0, true);
}

void ColorAndSizeView::setPickedColor(const platform::Color& color)
{
    m_pickedColor = color;
    const quint32 hex = ColorValues::rgbaHex(color);
    for (int i = 0; i < int(m_colors.size()); ++i)
        if (ColorValues::rgbaHex(m_colors[i]) == hex) {
            m_colorPicker->highlightViewAtIndex(i, true);
            // Highlighting can run the grid's handler, which stores the table's own colour; the
            // caller's colour is put back so that pickedColor answers what was passed.
            m_pickedColor = color;
            return;
        }
}

void ColorAndSizeView::setPickedSize(double size)
{
    m_pickedSize = size;
    m_sizePicker->setValue(size);
    // Reads back what the slider accepted, so a size of 100 ends as 75 and pickedSize agrees with
    // the slider.
    sizePickerChanged();
}

void ColorAndSizeView::sizePickerChanged()
{
    m_pickedSize = m_sizePicker->value();
}

void ColorAndSizeView::setHideColorPicker(bool hide)
{
    m_hideColorPicker = hide;
    doLayout();
}

void ColorAndSizeView::setHideSizePicker(bool hide)
{
    m_hideSizePicker = hide;
    doLayout();
}

void ColorAndSizeView::resizeEvent(QResizeEvent*)
{
    doLayout();
}

void ColorAndSizeView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const platform::Color bg = GetThemeBackgroundColor().value_or(platform::Color::whiteColor());
    // The image themes' background is a pattern.
    if (bg.isPattern() && bg.patternImage())
        p.fillRect(rect(), QBrush(bg.patternImage()->uprightQImage()));
    else
        p.fillRect(rect(), bg.toQColor());
}

void ColorAndSizeView::doLayout()
{
    const double w = width(), h = height();
    m_colorPicker->setVisible(!m_hideColorPicker);
    // With both parts shown and h = 200 the grid takes y 2 to 98 and the size picker 102 to 198;
    // with one hidden the other takes 2 to 198.
    if (!m_hideColorPicker)
        m_colorPicker->setFrame(QRectF(2, 2, w - 4, (m_hideSizePicker ? h : h / 2) - 4));
    m_sizePicker->setVisible(!m_hideSizePicker);
    if (!m_hideSizePicker) {
        if (m_hideColorPicker) {
            m_sizePicker->setSizeTintColor(platform::Color::purpleColor());
            m_sizePicker->setFrame(QRectF(2, 2, w - 4, h - 4));
        } else {
            m_sizePicker->setFrame(QRectF(2, h / 2 + 2, w - 4, h / 2 - 4));
        }
    }
    update();
}

} // namespace inkora
