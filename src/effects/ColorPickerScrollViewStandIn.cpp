// Stand-in until the real class lands.
#include "effects/ColorPickerScrollViewStandIn.h"

#include <QConicalGradient>
#include <QPainter>

namespace inkora::standin::effects {

// No colour means the colour wheel; paintEvent makes the same distinction. The swatch takes the
// page size of the strip it sits in.
ColorView::ColorView(std::optional<platform::Color> color, qint64 index, QWidget* parent)
    : QWidget(parent), m_color(std::move(color)), m_index(index)
{
    resize(int(ColorPickerScrollView::kPageWidth), int(ColorPickerScrollView::kPageHeight));
}

void ColorView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    if (m_color) {
        p.setPen(QPen(QColor(0, 0, 0, 90), 1));
        p.setBrush(m_color->toQColor());
        p.drawRoundedRect(r, 4, 4);
        return;
    }
    QConicalGradient wheel(r.center(), 0);
    // Seven stops 60 degrees apart. The last one, 360 % 360 = 0, is red again like the first, so
    // the wheel closes without a seam.
    for (int i = 0; i <= 6; ++i)
        wheel.setColorAt(i / 6.0, QColor::fromHsv((i * 60) % 360, 255, 255));
    p.setPen(Qt::NoPen);
    p.setBrush(wheel);
    const double d = std::min(r.width(), r.height());
    p.drawEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
}

ColorPickerScrollView::ColorPickerScrollView(bool, bool, bool, QWidget* parent)
    : PickerScrollView(QRectF(), kPageWidth, kPageHeight, kPadding, kPadding, parent)
{
    // The wheel takes index 0, which canCallbackViewAtIndex refuses; the plain colours below count
    // from 1 to 13.
    addPickableView(new ColorView(std::nullopt, 0));
    const double rgb[][3] = {{0, 0, 0},       {1, 1, 1},       {0.5, 0.5, 0.5}, {1, 0, 0},     {1, 0.5, 0},
                             {1, 1, 0},       {0, 0.8, 0},     {0, 0.7, 0.7},   {0, 0, 1},     {0, 0, 0.5},
                             {0.5, 0, 0.8},   {1, 0.4, 0.7},   {0.6, 0.45, 0.3}};
    qint64 index = 1;
    for (const auto& c : rgb)
        addPickableView(new ColorView(platform::Color::rgb(c[0], c[1], c[2], 1), index++));
}

// The highlighted view is treated as a cell around the swatch, so the search goes through its
// direct children. With no highlight, or no swatch among them, the choice is empty; the wheel
// gives a choice without a colour but with index 0.
SelectedColor ColorPickerScrollView::highlightedColor() const
{
    QWidget* cell = highlightedView();
    if (!cell)
        return {};
    for (QObject* child : cell->children())
        if (auto* swatch = qobject_cast<ColorView*>(child))
            return swatch->selectedColor();
    return {};
}

} // namespace inkora::standin::effects
