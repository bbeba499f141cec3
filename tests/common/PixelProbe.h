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

// The relative luminance contrast of two colours (1 to 21).
inline double contrastRatio(const QColor& a, const QColor& b)
{
    const auto lum = [](const QColor& c) {
        const auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    const double la = lum(a), lb = lum(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace inkora::test
