// Effect thumbnails: one small landscape, shown through each effect.
#include "Generator.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>

namespace gen {

namespace {

// Laid out on a 60 by 60 grid and painted from back to front, so the order of the shapes matters.
// At n = 120 the unit is 2, and the sun at (44, 15) with radius 7 lands at (88, 30) with radius
// 14.
QImage scene(int n)
{
    QImage img = blank(n, n);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const double u = n / 60.0;
    QLinearGradient sky(0, 0, 0, n * 0.65);
    sky.setColorAt(0, QColor(0x3f8fd8));
    sky.setColorAt(1, QColor(0xbfe3f5));
    p.fillRect(QRectF(0, 0, n, n), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xffd24a));
    p.drawEllipse(QPointF(44 * u, 15 * u), 7 * u, 7 * u);
    p.setBrush(QColor(255, 255, 255, 220));
    p.drawEllipse(QPointF(14 * u, 14 * u), 7 * u, 3.5 * u);
    p.drawEllipse(QPointF(20 * u, 12 * u), 6 * u, 4 * u);
    QPainterPath hill1;
    hill1.moveTo(0, 40 * u);
    hill1.cubicTo(15 * u, 28 * u, 30 * u, 30 * u, 60 * u, 42 * u);
    // Runs down to the bottom corners, so that the fill covers all the ground below the curve.
    hill1.lineTo(60 * u, 60 * u);
    hill1.lineTo(0, 60 * u);
    p.setBrush(QColor(0x5aa84a));
    p.drawPath(hill1);
    QPainterPath hill2;
    hill2.moveTo(0, 50 * u);
    hill2.cubicTo(20 * u, 42 * u, 40 * u, 46 * u, 60 * u, 38 * u);
    hill2.lineTo(60 * u, 60 * u);
    hill2.lineTo(0, 60 * u);
    p.setBrush(QColor(0x347a32));
    p.drawPath(hill2);
    p.setBrush(QColor(0x7a4a2a));
    p.drawRect(QRectF(15 * u, 34 * u, 2.5 * u, 9 * u));
    p.setBrush(QColor(0x2e6b2a));
    p.drawEllipse(QPointF(16.2 * u, 31 * u), 6 * u, 6.5 * u);
    p.setBrush(QColor(0xe0403a));
    p.drawEllipse(QPointF(40 * u, 50 * u), 2 * u, 2 * u);
    p.setBrush(QColor(0xf7e34a));
    p.drawEllipse(QPointF(46 * u, 53 * u), 1.6 * u, 1.6 * u);
    return img;
}

using Pixel = std::function<QRgb(QRgb)>;

// Gives f straight, not premultiplied, colours. The image is taken by value and detaches when
// written, so the caller's picture stays as it was.
QImage perPixel(QImage img, const Pixel& f)
{
    img = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            row[x] = f(row[x]);
    }
    return img;
}

// Lets the effect formulas overshoot: 254.6 gives 255, 300 gives 255 and -12 gives 0.
int c8(double v)
{
    return std::clamp(int(std::lround(v)), 0, 255);
}

// Builds the new colour from unrounded channels and keeps the alpha of c.
QRgb mix(QRgb c, double r, double g, double b)
{
    return qRgba(c8(r), c8(g), c8(b), qAlpha(c));
}

// The weights add up to 1, so a grey keeps its value and white gives 255.
double luma(QRgb c)
{
    return 0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c);
}

// Averages along rows and then along columns, which matches a square average up to rounding at far
// less cost: radius 2 reads 5 + 5 pixels instead of 25.
QImage boxBlur(const QImage& src, int radius)
{
    QImage in = src.convertToFormat(QImage::Format_ARGB32);
    QImage out = in;
    const int w = in.width(), h = in.height();
    // The second pass has to read the finished result of the first, so out is copied back to in
    // only after a whole pass.
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                int r = 0, g = 0, b = 0, a = 0, n = 0;
                for (int k = -radius; k <= radius; ++k) {
                    // Repeats the edge pixel beyond the border, so each average has 2 * radius + 1
                    // samples there too.
                    const int xx = pass == 0 ? std::clamp(x + k, 0, w - 1) : x;
                    const int yy = pass == 1 ? std::clamp(y + k, 0, h - 1) : y;
                    const QRgb c = in.pixel(xx, yy);
                    r += qRed(c), g += qGreen(c), b += qBlue(c), a += qAlpha(c), ++n;
                }
                out.setPixel(x, y, qRgba(r / n, g / n, b / n, a / n));
            }
        }
        in = out;
    }
    return out;
}

// Walks the output and asks map where each pixel comes from, so no holes can appear. Coordinates
// run from -0.5 to 0.5 around the centre. The picture must be square, since its width serves as
// its height.
QImage warp(const QImage& src, const std::function<QPointF(double, double)>& map)
{
    const int n = src.width();
    QImage out = blank(n, n).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Uses pixel centres, so an unchanged point falls in the middle of its own source
            // pixel and small rounding errors do not shift it.
            const QPointF s = map((x + 0.5) / n - 0.5, (y + 0.5) / n - 0.5);
            // Takes the nearest pixel; points mapped outside the picture repeat its edge.
            const int sx = std::clamp(int((s.x() + 0.5) * n), 0, n - 1);
            const int sy = std::clamp(int((s.y() + 0.5) * n), 0, n - 1);
            out.setPixel(x, y, src.pixel(sx, sy));
        }
    return out;
}

// Takes the brightness slope across and down at each pixel with the Sobel weights. Flat areas give
// black, or white when inverted, and the result is opaque.
QImage edges(const QImage& src, bool inverted)
{
    const QImage in = src.convertToFormat(QImage::Format_ARGB32);
    QImage out = in;
    const int w = in.width(), h = in.height();
    auto L = [&](int x, int y) { return luma(in.pixel(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1))); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double gx = L(x + 1, y - 1) + 2 * L(x + 1, y) + L(x + 1, y + 1) - L(x - 1, y - 1) - 2 * L(x - 1, y) - L(x - 1, y + 1);
            const double gy = L(x - 1, y + 1) + 2 * L(x, y + 1) + L(x + 1, y + 1) - L(x - 1, y - 1) - 2 * L(x, y - 1) - L(x + 1, y - 1);
            // Capped before the inversion, so 255 - m cannot fall below 0. A sharp upright edge
            // from black to white has a slope of 4 * 255 and ends at the cap.
            double m = std::min(255.0, std::hypot(gx, gy) * 1.4);
            if (inverted)
                m = 255 - m;
            out.setPixel(x, y, qRgb(c8(m), c8(m), c8(m)));
        }
    return out;
}

// Picks the effect by its exact name and returns a new picture of the same size. The base must be
// square, as n stands for both sides. Sizes inside the effects follow n, so that the normal and
// doubled thumbnails look alike.
QImage apply(const QString& f, const QImage& base)
{
    const int n = base.width();
    // The added amounts lift the shadows and the factors dim the lights: black becomes (30, 22,
    // 10), and white about (247, 226, 189).
    if (f == "amatorka")
        return perPixel(base, [](QRgb c) { return mix(c, 30 + qRed(c) * 0.85, 22 + qGreen(c) * 0.8, 10 + qBlue(c) * 0.7); });
    if (f == "brisolde")
        return perPixel(base, [](QRgb c) { return mix(c, qRed(c) * 0.95 + 28, qGreen(c) * 0.85 + 12, qBlue(c) * 0.75 + 30); });
    if (f == "novelune")
        return perPixel(base, [](QRgb c) {
            // Mixing in the brightness brings the channels closer together and so mutes the
            // colours; the larger blue offset cools the shadows.
            const double l = luma(c);
            return mix(c, l * 0.3 + qRed(c) * 0.55, l * 0.3 + qGreen(c) * 0.6 + 8, l * 0.3 + qBlue(c) * 0.7 + 25);
        });
    if (f == "autoenhance")
        return perPixel(base, [](QRgb c) {
            const double l = luma(c);
            // Strengthens colour around the brightness, then contrast around 128: a channel of 150
            // with brightness 100 goes to 167.5 and then to 175.4.
            auto s = [&](int v) { return 128 + (l + (v - l) * 1.35 - 128) * 1.2; };
            return mix(c, s(qRed(c)), s(qGreen(c)), s(qBlue(c)));
        });
    if (f == "bandw")
        return perPixel(base, [](QRgb c) { const double l = luma(c) > 120 ? 245 : 20; return mix(c, l, l, l); });
    // At least 1, since a radius of 0 would change nothing; 60 pixels give 2 and 120 give 4.
    if (f == "blur")
        return boxBlur(base, std::max(1, n / 30));
    if (f == "brightness")
        return perPixel(base, [](QRgb c) { return mix(c, qRed(c) + 60, qGreen(c) + 60, qBlue(c) + 60); });
    if (f == "bulge")
        return warp(base, [](double x, double y) {
            // The factor reaches 1 at r = 0.45, so the disc meets the untouched outside without a
            // step. The lower bound on r avoids a division by zero at the exact centre, which odd
            // sizes hit.
            const double r = std::hypot(x, y), k = r < 0.45 ? std::pow(r / 0.45, 0.6) * 0.45 / std::max(r, 1e-6) : 1.0;
            return QPointF(x * k, y * k);
        });
    if (f == "color")
        return perPixel(base, [](QRgb c) { return mix(c, qRed(c) * 1.1 + 20, qGreen(c) * 0.8, qBlue(c) * 1.25); });
    if (f == "contrast")
        return perPixel(base, [](QRgb c) {
            // Spreads values away from 128: 100 goes to 77.6, and 200 to 257.6, which mix cuts to
            // 255.
            auto s = [](int v) { return 128 + (v - 128) * 1.8; };
            return mix(c, s(qRed(c)), s(qGreen(c)), s(qBlue(c)));
        });
    if (f == "edges")
        return edges(base, false);
    if (f == "elegance")
        return perPixel(base, [](QRgb c) {
            const double l = luma(c);
            return mix(c, l * 0.5 + qRed(c) * 0.4 + 18, l * 0.5 + qGreen(c) * 0.4 + 18, l * 0.5 + qBlue(c) * 0.45 + 30);
        });
    // Multiplies, so black stays black, unlike with "brightness"; channels above 170 are cut at
    // 255.
    if (f == "exposure")
        return perPixel(base, [](QRgb c) { return mix(c, qRed(c) * 1.5, qGreen(c) * 1.5, qBlue(c) * 1.5); });
    if (f == "emboss") {
        const QImage in = base.convertToFormat(QImage::Format_ARGB32);
        QImage out = in;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // Compares the neighbours below right and above left. Equal ones give middle grey,
                // 128, and a difference of 30 gives 188.
                const double d = luma(in.pixel(std::min(x + 1, n - 1), std::min(y + 1, n - 1))) -
                                 luma(in.pixel(std::max(x - 1, 0), std::max(y - 1, 0)));
                const int v = c8(128 + d * 2);
                out.setPixel(x, y, qRgb(v, v, v));
            }
        return out;
    }
    if (f == "etikate")
        return perPixel(base, [](QRgb c) { return mix(c, qRed(c) * 0.9 + 25, qGreen(c) * 0.95 + 20, qBlue(c) * 0.6 + 10); });
    if (f == "gamma")
        return perPixel(base, [](QRgb c) {
            // An exponent below 1 lifts the middle tones and leaves 0 and 255 in place: 64 becomes
            // about 119.
            auto g = [](int v) { return 255 * std::pow(v / 255.0, 0.55); };
            return mix(c, g(qRed(c)), g(qGreen(c)), g(qBlue(c)));
        });
    if (f == "gray")
        return perPixel(base, [](QRgb c) { const double l = luma(c); return mix(c, l, l, l); });
    // Passes each channel on to the next, a third of a turn around the colour wheel: pure red
    // becomes pure green.
    if (f == "hue")
        return perPixel(base, [](QRgb c) { return mix(c, qBlue(c), qRed(c), qGreen(c)); });
    if (f == "invert")
        return perPixel(base, [](QRgb c) { return mix(c, 255 - qRed(c), 255 - qGreen(c), 255 - qBlue(c)); });
    if (f == "oil") {
        // Blurred before the rounding to steps of 42, so the flat patches get smoother outlines. A
        // channel of 100 becomes 84.
        const QImage b = boxBlur(base, std::max(1, n / 40));
        return perPixel(b, [](QRgb c) {
            auto q = [](int v) { return std::round(v / 42.0) * 42.0; };
            return mix(c, q(qRed(c)), q(qGreen(c)), q(qBlue(c)));
        });
    }
    if (f == "opacity") {
        QImage out = blank(n, n).convertToFormat(QImage::Format_ARGB32);
        QPainter p(&out);
        // The grey and white squares go in first, to show through the half-transparent picture
        // painted over them.
        const int cell = std::max(2, n / 10);
        for (int y = 0; y < n; y += cell)
            for (int x = 0; x < n; x += cell)
                p.fillRect(x, y, cell, cell, ((x / cell + y / cell) % 2) ? QColor(0xcccccc) : QColor(0xffffff));
        p.setOpacity(0.5);
        p.drawImage(0, 0, base);
        return out;
    }
    if (f == "pixels") {
        const int cell = std::max(2, n / 10);
        // The smooth shrink averages each block and the fast enlargement keeps its borders hard.
        // At n = 64 the cell is 6, so 10 blocks a side are stretched over all 64 pixels.
        QImage small = base.scaled(n / cell, n / cell, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return small.scaled(n, n, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    if (f == "polkadot") {
        const int cell = std::max(3, n / 10);
        QImage out = blank(n, n, Qt::black).convertToFormat(QImage::Format_ARGB32);
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int y = 0; y < n; y += cell)
            for (int x = 0; x < n; x += cell) {
                // Colours each dot from the middle of its cell. The limit matters where the last
                // cell sticks out: with n = 10 the cell is 3, and the one at 9 would read pixel
                // 10.
                p.setBrush(QColor(base.pixel(std::min(x + cell / 2, n - 1), std::min(y + cell / 2, n - 1))));
                p.drawEllipse(QRectF(x + cell * 0.1, y + cell * 0.1, cell * 0.8, cell * 0.8));
            }
        return out;
    }
    if (f == "posterize")
        return perPixel(base, [](QRgb c) {
            // Steps of 85 leave four levels, 0, 85, 170 and 255; 100 becomes 85.
            auto q = [](int v) { return std::round(v / 85.0) * 85.0; };
            return mix(c, q(qRed(c)), q(qGreen(c)), q(qBlue(c)));
        });
    if (f == "rgb")
        return perPixel(base, [](QRgb c) { return mix(c, qRed(c) * 1.4 + 20, qGreen(c) * 0.9, qBlue(c) * 0.7); });
    if (f == "saturation")
        return perPixel(base, [](QRgb c) {
            const double l = luma(c);
            // Doubles each channel's distance from the brightness: 150 with brightness 100 becomes
            // 200, and greys stay as they are.
            return mix(c, l + (qRed(c) - l) * 2.0, l + (qGreen(c) - l) * 2.0, l + (qBlue(c) - l) * 2.0);
        });
    if (f == "sepia")
        return perPixel(base, [](QRgb c) {
            const double r = qRed(c), g = qGreen(c), b = qBlue(c);
            // The red and green weights add up to more than 1, so light areas are cut there while
            // blue stays lower: white becomes (255, 255, 239).
            return mix(c, r * 0.393 + g * 0.769 + b * 0.189, r * 0.349 + g * 0.686 + b * 0.168, r * 0.272 + g * 0.534 + b * 0.131);
        });
    if (f == "sharpen") {
        const QImage b = boxBlur(base, 1);
        QImage out = base.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const QRgb o = out.pixel(x, y), s = b.pixel(x, y);
                // Adds 1.2 times the difference from the blurred copy. The factors differ by 1, so
                // flat areas do not change, while 120 over a blurred 100 becomes 144. Writing in
                // place is fine, as the blur was finished beforehand.
                out.setPixel(x, y, mix(o, qRed(o) * 2.2 - qRed(s) * 1.2, qGreen(o) * 2.2 - qGreen(s) * 1.2, qBlue(o) * 2.2 - qBlue(s) * 1.2));
            }
        return out;
    }
    if (f == "sketch")
        return edges(base, true);
    if (f == "sphere") {
        QImage out = warp(base, [](double x, double y) {
            const double r = std::hypot(x, y);
            // Leaves the surroundings alone, and keeps the argument of asin below 1.
            if (r >= 0.42)
                return QPointF(x, y);
            // The source radius grows slowly at first and reaches 0.42 at the rim: r = 0.21 reads
            // from 0.14, which enlarges the middle. The minus signs turn the view inside the ball
            // upside down and left to right.
            const double k = std::asin(r / 0.42) / (M_PI / 2) * 0.42 / std::max(r, 1e-6);
            return QPointF(-x * k, -y * k);
        });
        return out;
    }
    // The factor runs from 0.55 in the middle to 1 at the sides, so the middle is widened while
    // the side edges stay in place.
    if (f == "stretch")
        return warp(base, [](double x, double y) { return QPointF(x * (0.55 + 0.45 * std::abs(x) * 2), y); });
    if (f == "swirl")
        return warp(base, [](double x, double y) {
            // Turns by 3 radians at the centre, less further out and not at all from r = 0.5, so
            // the corners stay still.
            const double r = std::hypot(x, y), a = std::max(0.0, 0.5 - r) * 6.0;
            return QPointF(x * std::cos(a) - y * std::sin(a), x * std::sin(a) + y * std::cos(a));
        });
    if (f == "tint")
        return perPixel(base, [](QRgb c) { const double l = luma(c); return mix(c, l * 0.55, l * 0.8, l * 1.15 + 20); });
    if (f == "toon") {
        // Taken from the smooth base, not from the stepped colours, so the borders between colour
        // steps draw no outlines of their own.
        QImage e = edges(base, false);
        QImage out = perPixel(base, [](QRgb c) {
            // The top step comes to 256, which mix cuts to 255.
            auto q = [](int v) { return std::round(v / 64.0) * 64.0; };
            return mix(c, q(qRed(c)), q(qGreen(c)), q(qBlue(c)));
        });
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                if (qRed(e.pixel(x, y)) > 110)
                    out.setPixel(x, y, qRgb(0, 0, 0));
        return out;
    }
    if (f == "vignette") {
        QImage out = base.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // Divided by half the diagonal, so that r is close to 1 in the corners.
                const double r = std::hypot((x + 0.5) / n - 0.5, (y + 0.5) / n - 0.5) / 0.7071;
                // Full brightness up to r = 0.45, then an even fall to 0.15 at r = 1; r = 0.725
                // lies halfway and gives 0.575.
                const double k = 1.0 - std::clamp((r - 0.45) / 0.55, 0.0, 1.0) * 0.85;
                const QRgb c = out.pixel(x, y);
                out.setPixel(x, y, mix(c, qRed(c) * k, qGreen(c) * k, qBlue(c) * k));
            }
        return out;
    }
    // A name without a branch stops the run, so it cannot yield an empty thumbnail unnoticed.
    qFatal("no effect thumbnail for %s", qPrintable(f));
}

} // namespace

// Draws the scene at the final size, so nothing is rescaled afterwards, then cuts it to a rounded
// square and strokes the same path as its border.
QImage filterThumbnail(const QString& filter, int px, const QColor& border)
{
    const QImage picture = apply(filter, scene(px));
    QImage out = blank(px, px);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = px * 0.1;
    QPainterPath clip;
    // The half-pixel inset puts a border 1 wide exactly on the outer row of pixels instead of
    // smearing it over two.
    clip.addRoundedRect(QRectF(0.5, 0.5, px - 1, px - 1), r, r);
    p.setClipPath(clip);
    p.drawImage(0, 0, picture);
    // The clip has to go before the stroke, or it would cut off the outer half of the border.
    p.setClipping(false);
    // One pixel up to a size of 60, then growing with it: 120 gives 2.
    p.setPen(QPen(border, std::max(1.0, px / 60.0)));
    p.setBrush(Qt::NoBrush);
    p.drawPath(clip);
    return out;
}

} // namespace gen
