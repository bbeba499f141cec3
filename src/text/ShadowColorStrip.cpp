/*
 * Paints small rounded colour swatches and lines them up in a pickable strip. The strip builds the
 * wheel swatch first and the fixed colours behind it, then answers a query by asking the
 * highlighted swatch for its colour and index. The wheel swatch is kept by pointer because its
 * colour can be replaced later, which also repaints it.
 */
#include "text/ShadowColorStrip.h"

#include "settings/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace inkora::standin {

using platform::Color;

ColorSwatchView::ColorSwatchView(std::optional<Color> color, qint64 index, QWidget* parent)
    : QWidget(parent), m_color(std::move(color)), m_index(index)
{
}

SelectedColor ColorSwatchView::selectedColor() const
{
    return SelectedColor(m_color, m_index, QString());
}

void ColorSwatchView::setColor(std::optional<Color> color)
{
    m_color = std::move(color);
    update();
}

void ColorSwatchView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset of 1 on each side keeps the antialiased border inside the widget, where it would
    // otherwise be clipped.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(r, 4, 4);
    if (m_index == 0 && !m_color) {
        // The colour-wheel swatch without a colour: a hue ring.
        QConicalGradient g(r.center(), 0);
        // Seven stops serve six hues: i % 6 gives the last stop hue 0 again, so the ring closes
        // without a seam. Stop 2, at 2/6, gets hue 2/6, which is green.
        for (int i = 0; i <= 6; ++i)
            g.setColorAt(i / 6.0, QColor::fromHsvF((i % 6) / 6.0, 1, 1));
        p.fillPath(path, g);
    } else {
        p.fillPath(path, m_color ? m_color->toQColor() : QColor(Qt::black));
    }
    const auto border = GetThemeLabelColor();
    p.setPen(QPen(border ? border->toQColor() : QColor(Qt::white), 1));
    p.drawPath(path);
}

ColorPickerScrollView::ColorPickerScrollView(bool, bool, bool, QWidget* parent)
    : PickerScrollView(QRectF(0, 0, 320, 46), 40, 36, 5, 5, parent)
{
    m_wheel = new ColorSwatchView(std::nullopt, 0);
    addPickableView(m_wheel);
    const Color colours[] = {Color::blackColor(),  Color::whiteColor(),     Color::grayColor(),
                             Color::redColor(),    Color::greenColor(),     Color::blueColor(),
                             Color::yellowColor(), Color::rgb(1, 0.5, 0, 1)};
    // Index 0 belongs to the wheel, so black gets 1 and the last colour, orange, gets 8.
    qint64 index = 1;
    for (const Color& c : colours)
        addPickableView(new ColorSwatchView(c, index++));
    doLayout();
}

SelectedColor ColorPickerScrollView::highlightedColor() const
{
    const int i = highlightedViewIndex();
    if (i >= 0 && i < pickerViews().size())
        if (auto* v = pickerViews()[i]->findChild<ColorSwatchView*>())
            return v->selectedColor();
    return SelectedColor(Color::blackColor(), 1, QString());
}

void ColorPickerScrollView::setColorWheelColor(const SelectedColor& color)
{
    m_wheel->setColor(color.rgbColor());
}

} // namespace inkora::standin
