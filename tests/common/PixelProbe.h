#pragma once
// Measures what a grabbed widget shows: where something other than the background
// was drawn, and how far two colours stand apart. Tests of labels and icons use it
// to check that text is there, whole and readable, rather than counting widgets.
#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace inkora::test {

// The colour that covers most of `rect` in `image`.
inline QColor dominantColor(const QImage& image, QRect rect = {})
{
    if (rect.isNull())
        rect = image.rect();
    rect &= image.rect();
    QHash<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor::fromRgb(best);
}

// The largest difference of one channel between two colours (0 to 255).
inline int colorDistance(const QColor& a, const QColor& b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// The pixel of `rect` that differs most from `background`: the full colour of the
// text or line drawn there (its antialiased edges lie between the two).
inline QColor strongestInk(const QImage& image, const QColor& background, QRect rect = {})
{
    if (rect.isNull())
        rect = image.rect();
    rect &= image.rect();
    QColor best = background;
    int most = -1;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int d = colorDistance(c, background);
            if (d > most) {
                most = d;
                best = c;
            }
        }
    return best;
}

// The pixels of `rect` that differ from `background` by more than `tolerance`.
inline QRect inkBounds(const QImage& image, const QColor& background, QRect rect = {}, int tolerance = 60)
{
    if (rect.isNull())
        rect = image.rect();
    rect &= image.rect();
    QRect ink;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (colorDistance(image.pixelColor(x, y), background) > tolerance)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

// How many columns of `rect` hold at least one such pixel.
inline int inkedColumns(const QImage& image, const QColor& background, QRect rect = {}, int tolerance = 60)
{
    if (rect.isNull())
        rect = image.rect();
    rect &= image.rect();
    int columns = 0;
    for (int x = rect.left(); x <= rect.right(); ++x)
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            if (colorDistance(image.pixelColor(x, y), background) > tolerance) {
                ++columns;
                break;
            }
    return columns;
}

// The heights of the bands of rows of `rect` that hold such pixels, top to bottom:
// one band per line of text.
inline QList<int> inkedRowBands(const QImage& image, const QColor& background, QRect rect = {}, int tolerance = 60)
{
    if (rect.isNull())
        rect = image.rect();
    rect &= image.rect();
    QList<int> bands;
    int run = 0;
    for (int y = rect.top(); y <= rect.bottom() + 1; ++y) {
        bool inked = false;
        for (int x = rect.left(); y <= rect.bottom() && x <= rect.right() && !inked; ++x)
            inked = colorDistance(image.pixelColor(x, y), background) > tolerance;
        if (inked) {
            ++run;
        } else if (run) {
            bands << run;
            run = 0;
        }
    }
    return bands;
}

} // namespace inkora::test
