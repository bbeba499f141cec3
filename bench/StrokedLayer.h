#pragma once
// A drawing-like layer for the JPEG 2000 benchmarks: 400 translucent round-capped
// strokes on transparency, the same bytes for ours and the references.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPoint>

namespace inkora::bench {

inline QImage strokedLayer(int side)
{
    QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 400; ++i) {
        p.setPen(QPen(QColor::fromHsv((i * 37) % 360, 200, 230, 200), 3 + i % 20, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPoint((i * 151) % side, (i * 97) % side), QPoint((i * 313) % side, (i * 211) % side));
    }
    return img;
}

} // namespace inkora::bench
