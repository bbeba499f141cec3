// Pictures of the program's own resource folder (named images), the blend
// masks, the sketchbook papers, the splash screens and the colour picker's
// pictures (VMColorPicker.bundle).
#include "Generator.h"
#include "Glyphs.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace gen {

namespace {

// Wraps a glyph's elements in a complete SVG with a 24 × 24 view box. The outer group supplies
// stroke colour, width and round ends, so an element without its own attributes is drawn as an
// outline in the ink colour, while one with its own fill or stroke keeps it. Stroke width is in
// view box units: at 48 pixels, 1.7 becomes 3.4 pixels.
QByteArray svg(const QByteArray& body, const QColor& ink, const QColor& accent, double sw = 1.7)
{
    QByteArray b = body;
    // The placeholders are matched with their quotes, so just a whole attribute value such as
    // fill="FG" is replaced, not the same letters elsewhere. QColor::name() yields #rrggbb, so an
    // alpha value in ink or accent is lost here.
    b.replace("\"FG\"", "\"" + ink.name().toLatin1() + "\"");
    b.replace("\"AC\"", "\"" + accent.name().toLatin1() + "\"");
    b.replace("\"BG\"", "\"#ffffff\"");
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><g fill=\"none\" stroke=\"" +
           ink.name().toLatin1() + "\" stroke-width=\"" + QByteArray::number(sw, 'f', 2) +
           "\" stroke-linecap=\"round\" stroke-linejoin=\"round\">" + b + "</g></svg>";
}

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. Drawings use the 24-unit box that svg() sets up. A literal colour in a drawing
// stays fixed, while FG and AC follow the caller's colours.
const QHash<QString, QByteArray>& extraGlyphs()
{
    static const QHash<QString, QByteArray> g = {
        {"favorites", R"~(<path d="M12 3.5 L14.5 9 L20.5 9.6 L16 13.6 L17.4 19.6 L12 16.5 L6.6 19.6 L8 13.6 L3.5 9.6 L9.5 9 Z"/>)~"},
        {"addtofavorites", R"~(<path d="M10.5 3.5 L12.7 8.4 L18 9 L14 12.5 L15.2 17.8 L10.5 15 L5.8 17.8 L7 12.5 L3 9 L8.3 8.4 Z"/><path d="M19 14.5 V21 M15.75 17.75 H22.25" stroke="AC" stroke-width="2"/>)~"},
        {"hue", R"~(<g stroke="none"><rect x="3" y="3" width="5.5" height="5.5" fill="#e84a3c"/><rect x="9.25" y="3" width="5.5" height="5.5" fill="#f2a12e"/><rect x="15.5" y="3" width="5.5" height="5.5" fill="#f4dc3b"/>
            <rect x="3" y="9.25" width="5.5" height="5.5" fill="#8ccf4a"/><rect x="9.25" y="9.25" width="5.5" height="5.5" fill="#3fbf7f"/><rect x="15.5" y="9.25" width="5.5" height="5.5" fill="#3bb5d9"/>
            <rect x="3" y="15.5" width="5.5" height="5.5" fill="#3b6fd9"/><rect x="9.25" y="15.5" width="5.5" height="5.5" fill="#8b4fd0"/><rect x="15.5" y="15.5" width="5.5" height="5.5" fill="#d94f9e"/></g>)~"},
        {"wheel", R"~(<g stroke="none"><path d="M12 12 L12 3 A9 9 0 0 1 19.8 7.5 Z" fill="#e8413c"/><path d="M12 12 L19.8 7.5 A9 9 0 0 1 19.8 16.5 Z" fill="#f2a12e"/>
            <path d="M12 12 L19.8 16.5 A9 9 0 0 1 12 21 Z" fill="#f4dc3b"/><path d="M12 12 L12 21 A9 9 0 0 1 4.2 16.5 Z" fill="#4cb749"/>
            <path d="M12 12 L4.2 16.5 A9 9 0 0 1 4.2 7.5 Z" fill="#3b83d9"/><path d="M12 12 L4.2 7.5 A9 9 0 0 1 12 3 Z" fill="#9b4fd0"/></g><circle cx="12" cy="12" r="9"/>)~"},
        {"import", R"~(<rect x="3" y="6" width="14" height="13" rx="1.2"/><path d="M5 17 L8.5 12.5 L11 15 L12.5 13.5 L15 17 Z" fill="FG" stroke="none"/><path d="M19.5 3 V11 M16.8 8.3 L19.5 11 L22.2 8.3" stroke="AC"/>)~"},
        {"globe", R"~(<circle cx="12" cy="12" r="8.5"/><path d="M3.5 12 H20.5 M12 3.5 C9 7 9 17 12 20.5 C15 17 15 7 12 3.5"/>)~"},
        {"letter", R"~(<path d="M5.5 20 L12 4 L18.5 20 M8 14 H16"/>)~"},
        {"back_x", R"~(<path d="M8 5 H20 A1 1 0 0 1 21 6 V18 A1 1 0 0 1 20 19 H8 L2.5 12 Z"/><path d="M11 9 L17 15 M17 9 L11 15"/>)~"},
        {"document", R"~(<path d="M6 3.5 H14 L18 7.5 V20.5 H6 Z"/><path d="M14 3.5 V7.5 H18"/><path d="M8.5 11 H15.5 M8.5 14 H15.5 M8.5 17 H13" stroke="AC"/>)~"},
        {"check", R"~(<path d="M5 12.5 L10 17.5 L19 7" stroke-width="2.6"/>)~"},
        {"cross", R"~(<path d="M6.5 6.5 L17.5 17.5 M17.5 6.5 L6.5 17.5" stroke-width="2.6"/>)~"},
        {"back", R"~(<path d="M15 4.5 L7.5 12 L15 19.5" stroke-width="2.4"/>)~"},
        {"forward", R"~(<path d="M9 4.5 L16.5 12 L9 19.5" stroke-width="2.4"/>)~"},
        {"exit_full", R"~(<path d="M9 3.5 V9 H3.5 M15 3.5 V9 H20.5 M9 20.5 V15 H3.5 M15 20.5 V15 H20.5" stroke-width="2.2"/>)~"},
        {"plus", R"~(<circle cx="12" cy="12" r="9.5" fill="#000000" stroke="none"/><path d="M12 7 V17 M7 12 H17" stroke="#ffffff" stroke-width="2.4"/>)~"},
    };
    return g;
}

// Looks a name up in the shared glyph set first and in the local table second, so a name present
// in both takes the shared drawing. An unknown name ends the program at once, so a mistyped glyph
// cannot turn into an empty picture.
QByteArray body(const QString& name)
{
    if (const char* b = glyph(name))
        return QByteArray(b);
    const auto& g = extraGlyphs();
    // qFatal() does not return, so the lookup below is reached just for names that are in the
    // table.
    if (!g.contains(name))
        qFatal("no drawing for %s", qPrintable(name));
    return g.value(name);
}

// Renders the vector drawing directly at the final pixel size instead of enlarging a smaller
// picture, so strokes stay sharp: 22 points at scale 2 are drawn at 44 pixels.
QImage icon(const QString& name, int points, int scale, const QColor& ink, const QColor& accent)
{
    const int px = points * scale;
    return renderSvg(svg(body(name), ink, accent), px, px);
}

// A glyph in white on a dark round badge (visible on any background).
QImage badge(const QString& name, int points, int scale)
{
    const int px = points * scale;
    QImage out = blank(px, px);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 150));
    p.drawEllipse(QRectF(px * 0.1, px * 0.1, px * 0.8, px * 0.8));
    // The glyph's square is half the picture wide, so its diagonal is about 0.71 of the width and
    // fits inside the 0.8 wide disc even at the corners. At 44 pixels the glyph is 22 wide and
    // starts at 11.
    const int inner = int(px * 0.5);
    p.drawImage((px - inner) / 2, (px - inner) / 2, renderSvg(svg(body(name), Qt::white, Qt::white), inner, inner));
    return out;
}

// A dark glyph on a light round plate with a grey rim: readable on a white page
// and on a black one alike (the drawing keyboard's buttons lie over the drawing).
QImage plated(const QString& name, int points, int scale, const QColor& ink, const QColor& accent)
{
    const int px = points * scale;
    QImage out = blank(px, px);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    // The rim grows with the picture but never gets thinner than one pixel: 44 pixels give a width
    // of 1, 88 pixels give 2.
    p.setPen(QPen(QColor(120, 120, 120, 230), std::max(1.0, px / 44.0)));
    p.setBrush(QColor(255, 255, 255, 225));
    p.drawEllipse(QRectF(px * 0.06, px * 0.06, px * 0.88, px * 0.88));
    // The glyph takes more room here than on a badge. Its square has a diagonal of about 0.93 of
    // the width against the plate's 0.88, so a drawing that fills the extreme corners of its box
    // would touch or cross the rim.
    const int inner = int(px * 0.66);
    p.drawImage((px - inner) / 2, (px - inner) / 2, renderSvg(svg(body(name), ink, accent), inner, inner));
    return out;
}

// Fills the square with the first colour and paints the second over the cells whose column and row
// add up to an odd number, so the top left cell has the first colour. The pattern repeats without
// a seam only if the side holds an even number of cells, as in 32 / 8 = 4. The cell size must be
// above zero or the loops do not advance.
QImage checker(int side, int cell, const QColor& a, const QColor& b)
{
    QImage img = blank(side, side, a);
    QPainter p(&img);
    for (int y = 0; y < side; y += cell)
        for (int x = 0; x < side; x += cell)
            if (((x / cell) + (y / cell)) % 2)
                p.fillRect(x, y, cell, cell, b);
    return img;
}

// Width, height and radius are in points and are multiplied by the scale here, so the proportions
// are the same at each scale.
QImage stretchButton(int w, int h, double radius, const QColor& top, const QColor& bottom, const QColor& border, int scale)
{
    QImage out = blank(w * scale, h * scale);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    // The border is one point wide and centred on this outline. Insetting it by half a point puts
    // its outer edge exactly on the picture's edge: for a width of 40 the outline runs from 0.5 to
    // 39.5 and the border reaches 0 and 40.
    const QRectF r(0.5 * scale, 0.5 * scale, (w - 1) * scale, (h - 1) * scale);
    QLinearGradient g(0, 0, 0, h * scale);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(QPen(border, 1.0 * scale));
    p.setBrush(g);
    p.drawRoundedRect(r, radius * scale, radius * scale);
    p.setPen(QPen(QColor(255, 255, 255, 70), 1.0 * scale));
    // The highlight covers the second point row, directly below the border, and stops short of the
    // rounded corners: with width 40 and radius 8 it runs from 8 to 32.
    p.drawLine(QPointF(radius * scale, 1.5 * scale), QPointF((w - radius) * scale, 1.5 * scale));
    return out;
}

// The program's mark: an ink drop with a brush stroke through it.
void drawMark(QPainter& p, const QRectF& box)
{
    // Both axes are scaled by the width of the box and its height is not used, so the box should
    // be square or the mark will not fill it as expected. Coordinates below run from 0 to 100
    // within the box.
    const double u = box.width() / 100.0;
    auto at = [&](double x, double y) { return QPointF(box.left() + x * u, box.top() + y * u); };
    QPainterPath drop;
    drop.moveTo(at(50, 8));
    drop.cubicTo(at(36, 32), at(22, 46), at(22, 62));
    drop.cubicTo(at(22, 80), at(35, 92), at(50, 92));
    drop.cubicTo(at(65, 92), at(78, 80), at(78, 62));
    drop.cubicTo(at(78, 46), at(64, 32), at(50, 8));
    QLinearGradient g(at(30, 20), at(70, 90));
    g.setColorAt(0, QColor(0x4fc3f7));
    g.setColorAt(1, QColor(0x283593));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(drop);
    QPainterPath stroke;
    stroke.moveTo(at(30, 70));
    stroke.cubicTo(at(40, 56), at(55, 78), at(70, 60));
    // The stroke's width is given in box units like the coordinates, so it keeps its proportion to
    // the drop at any size. The painter's pen and brush are left changed on return, so a caller
    // must set its own before drawing on.
    p.setPen(QPen(QColor(255, 255, 255, 230), 6 * u, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(stroke);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 120));
    p.drawEllipse(at(40, 40), 5 * u, 8 * u);
}

QImage appIcon(int points, int scale)
{
    const int px = points * scale;
    QImage out = blank(px, px);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, px);
    g.setColorAt(0, QColor(0xfdfbf6));
    g.setColorAt(1, QColor(0xe6e0d4));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0, 0, px, px), px * 0.22, px * 0.22);
    // The mark's box leaves 0.14 of the width on either side, but 0.12 above and 0.16 below, so
    // the drop sits slightly above the centre of the plate.
    drawMark(p, QRectF(px * 0.14, px * 0.12, px * 0.72, px * 0.72));
    return out;
}

// Places everything relative to the shorter side, so portrait and landscape screens get a mark of
// equal size. For 320 × 480 the mark's box is 102.4 wide, and its left edge is at 108.8.
QImage splash(int w, int h)
{
    QImage out = blank(w, h, Qt::black);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(0x1c2330));
    g.setColorAt(1, QColor(0x0d1117));
    p.fillRect(out.rect(), g);
    const double side = std::min(w, h) * 0.32;
    // The box is raised by 0.15 of its side to make room for the dabs. On a 320 × 480 screen its
    // top is at 173.44 instead of 188.8.
    drawMark(p, QRectF((w - side) / 2, (h - side) / 2 - side * 0.15, side, side));
    // Three brush dabs under the mark, in the colours of the strip.
    const QColor dabs[] = {QColor(0xe8413c), QColor(0xf4dc3b), QColor(0x3b83d9)};
    for (int i = 0; i < 3; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(dabs[i]);
        // The middle dab is on the vertical centre line and the others lie 0.28 of the mark's side
        // to the left and right. At 320 × 480 they are centred at about x = 131, 160 and 189, at y
        // = 301, clear of the drop that ends near 268.
        p.drawEllipse(QPointF(w / 2.0 + (i - 1) * side * 0.28, (h + side) / 2 + side * 0.1), side * 0.06, side * 0.06);
    }
    return out;
}

// Computes one page pixel by pixel: a paper colour multiplied by a factor that combines fine grain
// with the darkening towards the spine. The left page has its spine at the right edge and the
// right page at the left edge, so the two shadows meet when the pages lie side by side.
QImage paper(bool left)
{
    const int w = 768, h = 1024;
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        // Writing whole QRgb values through the scan line works because Format_RGB32 stores one
        // 32-bit value per pixel. Another format would need a different row type.
        QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Coordinates are passed as fractions of the page. The last argument differs between
            // the pages so that they don't share one grain pattern.
            const double n = tileNoise(double(x) / w, double(y) / h, 48, 3, left ? 3 : 4) - 0.5;
            // The spine: a soft shadow at the inner edge of the page.
            const double edge = left ? double(w - x) / w : double(x) / w;
            // The shadow takes away 0.28 of the brightness at the spine and fades fast: a tenth of
            // the page width away it is exp(-1.8) × 0.28, about 0.05.
            const double spine = std::exp(-edge * 18.0) * 0.28;
            const double k = 1.0 + n * 0.06 - spine;
            // Without grain the factor at the spine is 0.72, which turns red 246 into 177. Away
            // from the spine, grain can lift the factor above 1, so the clamp keeps each channel
            // within a byte.
            row[x] = qRgb(std::clamp(int(246 * k), 0, 255), std::clamp(int(241 * k), 0, 255), std::clamp(int(228 * k), 0, 255));
        }
    }
    return img;
}

// Points are fractions of the wing span, which makes the shape exactly s wide. The outline goes
// from the top centre down the right half and back up the left half with x negated and the points
// in reverse order, so a change to one side needs the same change on the other to keep the
// symmetry.
QPainterPath batShape(const QPointF& c, double s)
{
    QPainterPath p;
    auto at = [&](double x, double y) { return QPointF(c.x() + x * s, c.y() + y * s); };
    p.moveTo(at(0, -0.12));
    p.lineTo(at(0.06, -0.2));
    p.lineTo(at(0.09, -0.08));
    p.cubicTo(at(0.3, -0.12), at(0.42, -0.22), at(0.48, -0.3));
    p.cubicTo(at(0.46, -0.1), at(0.5, 0.02), at(0.5, 0.08));
    p.cubicTo(at(0.4, 0.02), at(0.34, 0.04), at(0.3, 0.12));
    p.cubicTo(at(0.24, 0.06), at(0.16, 0.06), at(0.12, 0.14));
    p.cubicTo(at(0.08, 0.1), at(0.03, 0.12), at(0, 0.22));
    p.cubicTo(at(-0.03, 0.12), at(-0.08, 0.1), at(-0.12, 0.14));
    p.cubicTo(at(-0.16, 0.06), at(-0.24, 0.06), at(-0.3, 0.12));
    p.cubicTo(at(-0.34, 0.04), at(-0.4, 0.02), at(-0.5, 0.08));
    p.cubicTo(at(-0.5, 0.02), at(-0.46, -0.1), at(-0.48, -0.3));
    p.cubicTo(at(-0.42, -0.22), at(-0.3, -0.12), at(-0.09, -0.08));
    p.lineTo(at(-0.06, -0.2));
    p.closeSubpath();
    return p;
}

// Starts at the lower tip, runs up the left lobe to the notch and down the right lobe to the tip
// again. The size r is a measure rather than a true radius: the tip lies 0.9 r below the centre
// point and the notch 0.35 r above it.
QPainterPath heartShape(const QPointF& c, double r)
{
    QPainterPath p;
    p.moveTo(c.x(), c.y() + r * 0.9);
    p.cubicTo(c.x() - r * 1.4, c.y() - r * 0.1, c.x() - r * 0.6, c.y() - r * 1.1, c.x(), c.y() - r * 0.35);
    p.cubicTo(c.x() + r * 0.6, c.y() - r * 1.1, c.x() + r * 1.4, c.y() - r * 0.1, c.x(), c.y() + r * 0.9);
    return p;
}

// Places 2n corners at equal angles, alternating between the outer radius and the inner one, which
// is a fraction of it. The first corner points straight up, since y grows downwards and the start
// angle is -90 degrees. For n = 5 the step is 36 degrees.
QPainterPath starShape(const QPointF& c, double r, int n = 5, double inner = 0.45)
{
    QPainterPath path;
    for (int i = 0; i < n * 2; ++i) {
        const double a = -M_PI / 2 + i * M_PI / n;
        const double rr = (i % 2) ? r * inner : r;
        const QPointF pt(c.x() + rr * std::cos(a), c.y() + rr * std::sin(a));
        // The first corner has to open the path, otherwise an extra line would come from the
        // origin.
        i ? path.lineTo(pt) : path.moveTo(pt);
    }
    path.closeSubpath();
    return path;
}

// The blend masks: opaque where the upper picture shows. Drawn in a 100-unit box.
void drawMask(QPainter& p, const QString& name, double side)
{
    // Shapes are written in units from 0 to 100 and scaled here, so one description serves both
    // the full mask and its thumbnail. Radii and pen widths need the same factor.
    const double u = side / 100.0;
    auto at = [&](double x, double y) { return QPointF(x * u, y * u); };
    const QColor on(255, 255, 255, 255);
    p.setPen(Qt::NoPen);
    p.setBrush(on);
    // Fills the whole square with a fade from opaque at the first point to transparent at the
    // second. The named edge or corner therefore has to be passed first: the right mask runs from
    // x = 100 to x = 0 and is half transparent in the middle.
    auto linear = [&](QPointF a, QPointF b) {
        QLinearGradient g(a, b);
        g.setColorAt(0, on);
        g.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillRect(QRectF(0, 0, side, side), g);
    };
    if (name == "square-mask") {
        p.drawRoundedRect(QRectF(at(15, 15), at(85, 85)), 4 * u, 4 * u);
    } else if (name == "mask-diagonal-left-bottom") {
        linear(at(0, 100), at(100, 0));
    } else if (name == "mask-diagonal-right-bottom") {
        linear(at(100, 100), at(0, 0));
    } else if (name == "mask-diagonal-left-top") {
        linear(at(0, 0), at(100, 100));
    } else if (name == "mask-diagonal-right-top") {
        linear(at(100, 0), at(0, 100));
    } else if (name == "mask-right") {
        linear(at(100, 50), at(0, 50));
    } else if (name == "mask-left") {
        linear(at(0, 50), at(100, 50));
    } else if (name == "mask-bottom") {
        linear(at(50, 100), at(50, 0));
    } else if (name == "mask-top") {
        linear(at(50, 0), at(50, 100));
    } else if (name == "2hearts") {
        p.drawPath(heartShape(at(34, 46), 24 * u));
        p.drawPath(heartShape(at(68, 58), 20 * u));
    } else if (name == "abstract-balls") {
        // Balls may overlap, which doesn't matter because opaque white over opaque white stays the
        // same. One near the edge can be cut off: a centre at 8 with a radius of 12 reaches -4.
        Rng rng(3);
        for (int k = 0; k < 26; ++k)
            p.drawEllipse(at(rng.range(8, 92), rng.range(8, 92)), rng.range(3, 12) * u, 0 + rng.range(3, 12) * u);
    } else if (name == "abstract-shape") {
        QPainterPath b;
        b.moveTo(at(50, 8));
        b.cubicTo(at(85, 5), at(98, 40), at(80, 58));
        b.cubicTo(at(65, 72), at(90, 95), at(55, 93));
        b.cubicTo(at(20, 92), at(2, 70), at(15, 45));
        b.cubicTo(at(25, 25), at(25, 10), at(50, 8));
        p.drawPath(b);
    } else if (name == "batman-logo") {
        p.drawEllipse(QRectF(at(4, 22), at(96, 78)));
        // Clear mode makes pixels transparent whatever the brush colour, which cuts the bat out of
        // the oval. It erases anything already in the target, so masks have to be drawn on a
        // picture of their own. The wing tips extend past the oval, so the hole is open at its rim
        // there.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.drawPath(batShape(at(50, 50), 80 * u));
        // Normal mode has to be restored after each cut, or later drawing with this painter would
        // erase instead of paint.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else if (name == "batman") {
        p.drawPath(batShape(at(50, 50), 96 * u));
    } else if (name == "brush-strokes" || name == "brush-strokes2") {
        Rng rng(name == "brush-strokes" ? 31 : 32);
        const int n = name == "brush-strokes" ? 5 : 9;
        for (int k = 0; k < n; ++k) {
            // Spreads the strokes evenly from 12 to 88: five strokes are 19 units apart, nine are
            // 9.5 apart. The count must stay above one because of the division.
            const double y = 12 + k * (76.0 / (n - 1));
            QPainterPath s;
            s.moveTo(at(rng.range(2, 12), y + rng.range(-4, 4)));
            s.cubicTo(at(35, y + rng.range(-8, 8)), at(65, y + rng.range(-8, 8)), at(rng.range(86, 98), y + rng.range(-4, 4)));
            p.strokePath(s, QPen(on, (name == "brush-strokes" ? 12 : 6) * u * rng.range(0.7, 1.2), Qt::SolidLine, Qt::RoundCap));
        }
    } else if (name == "butterfly") {
        // One pass draws the left pair of wings and the other the right pair, by mirroring the
        // offset from the centre line at 50.
        for (int side2 = -1; side2 <= 1; side2 += 2) {
            p.drawEllipse(at(50 + side2 * 22, 36), 22 * u, 26 * u);
            p.drawEllipse(at(50 + side2 * 18, 70), 15 * u, 18 * u);
        }
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        // Cuts a gap 4 units wide between the wings. The body drawn afterwards is 5 units wide and
        // covers the gap from 22 to 86, which leaves an open notch between the upper wings.
        p.drawRect(QRectF(at(48, 10), at(52, 92)));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.drawRoundedRect(QRectF(at(47.5, 22), at(52.5, 86)), 2.5 * u, 2.5 * u);
    } else if (name == "circiles") {
        // Rings 6 units wide with gaps of the same width, at outer radii 46, 34, 22 and 10. They
        // must be drawn from the outside in, because each cut empties the whole inside and would
        // remove smaller rings drawn earlier.
        for (int r = 46; r > 0; r -= 12) {
            p.setBrush(on);
            p.drawEllipse(at(50, 50), r * u, r * u);
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.drawEllipse(at(50, 50), (r - 6) * u, (r - 6) * u);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
    } else if (name == "circle") {
        QRadialGradient g(at(50, 50), 48 * u);
        g.setColorAt(0, on);
        // The disc stays fully opaque up to 0.8 of its radius, which is 38.4 units, and fades out
        // between there and 48.
        g.setColorAt(0.8, on);
        g.setColorAt(1, QColor(255, 255, 255, 0));
        p.setBrush(g);
        p.drawEllipse(at(50, 50), 48 * u, 48 * u);
    } else if (name == "cloud") {
        p.drawEllipse(at(30, 60), 22 * u, 18 * u);
        p.drawEllipse(at(52, 44), 26 * u, 24 * u);
        p.drawEllipse(at(74, 58), 20 * u, 18 * u);
        // The flat base fills the spaces between the three round puffs, so the union reads as one
        // shape.
        p.drawRoundedRect(QRectF(at(12, 56), at(90, 76)), 10 * u, 10 * u);
    } else if (name == "easter-egg") {
        QPainterPath egg;
        egg.moveTo(at(50, 6));
        egg.cubicTo(at(78, 6), at(88, 60), at(86, 68));
        egg.cubicTo(at(82, 90), at(66, 96), at(50, 96));
        egg.cubicTo(at(34, 96), at(18, 90), at(14, 68));
        egg.cubicTo(at(12, 60), at(22, 6), at(50, 6));
        p.drawPath(egg);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        QPainterPath zig;
        zig.moveTo(at(10, 50));
        for (int k = 0; k < 10; ++k)
            zig.lineTo(at(10 + k * 9 + 4.5, k % 2 ? 50 : 44));
        // The pen's black is irrelevant, as Clear mode uses just the coverage of the stroke.
        p.strokePath(zig, QPen(Qt::black, 4 * u));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else if (name == "flower") {
        for (int k = 0; k < 8; ++k) {
            // Saving and restoring keeps the shift and rotation of one petal from adding up with
            // the next. Each petal is drawn upright above the centre, from 10 to 46 units away,
            // and turned by a multiple of 45 degrees.
            p.save();
            p.translate(at(50, 50));
            p.rotate(k * 45);
            p.drawEllipse(QRectF(-10 * u, -46 * u, 20 * u, 36 * u));
            p.restore();
        }
        // The disc of radius 14 covers the inner ends of the petals, which begin 10 units from the
        // centre.
        p.drawEllipse(at(50, 50), 14 * u, 14 * u);
    } else if (name == "heart") {
        p.drawPath(heartShape(at(50, 54), 42 * u));
    } else if (name == "leaf") {
        QPainterPath l;
        l.moveTo(at(12, 88));
        l.cubicTo(at(10, 40), at(40, 10), at(90, 10));
        l.cubicTo(at(90, 60), at(60, 90), at(12, 88));
        p.drawPath(l);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        QPainterPath vein;
        vein.moveTo(at(16, 84));
        vein.cubicTo(at(40, 60), at(60, 40), at(84, 16));
        p.strokePath(vein, QPen(Qt::black, 2.5 * u, Qt::SolidLine, Qt::RoundCap));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else if (name == "moon") {
        p.drawEllipse(at(48, 50), 42 * u, 42 * u);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        // The cut-out disc is smaller but shifted by about 20.6 units, so it breaks through the
        // upper right rim and leaves a crescent. At its thickest the crescent measures 42 + 20.6 -
        // 36, about 26.6 units.
        p.drawEllipse(at(66, 40), 36 * u, 36 * u);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else if (name == "paint" || name == "splash") {
        Rng rng(name == "paint" ? 41 : 42);
        p.drawEllipse(at(50, 50), 28 * u, 26 * u);
        const int n = name == "paint" ? 12 : 20;
        for (int k = 0; k < n; ++k) {
            // Blobs are spread at equal angles around the central one and then shifted by up to
            // 0.2 radians, so the ring looks irregular. The even spacing is about 0.52 radians for
            // 12 blobs and 0.31 for 20.
            const double a = k * 2 * M_PI / n + rng.range(-0.2, 0.2);
            const double r = rng.range(24, 40);
            const QPointF c = at(50 + r * std::cos(a), 50 + r * std::sin(a));
            p.drawEllipse(c, rng.range(5, 11) * u, rng.range(5, 11) * u);
            if (name == "splash")
                p.drawEllipse(at(50 + (r + 10) * std::cos(a), 50 + (r + 10) * std::sin(a)), rng.range(1.5, 4) * u, rng.range(1.5, 4) * u);
        }
    } else if (name == "pattern3") {
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) {
                QPainterPath d;
                // Centres lie at 10, 30, 50, 70 and 90. With a half diagonal of 9 units, 2 units
                // stay free between neighbouring tips.
                const QPointF c = at(10 + x * 20, 10 + y * 20);
                d.moveTo(c + QPointF(0, -9 * u));
                d.lineTo(c + QPointF(9 * u, 0));
                d.lineTo(c + QPointF(0, 9 * u));
                d.lineTo(c + QPointF(-9 * u, 0));
                d.closeSubpath();
                p.drawPath(d);
            }
    } else if (name == "rabbit") {
        p.drawEllipse(at(50, 70), 26 * u, 22 * u);
        p.drawEllipse(at(50, 42), 15 * u, 14 * u);
        p.drawEllipse(QRectF(at(36, 4), at(46, 36)));
        p.drawEllipse(QRectF(at(54, 4), at(64, 36)));
        p.drawEllipse(at(76, 80), 7 * u, 7 * u);
    } else if (name == "rays") {
        for (int k = 0; k < 16; ++k) {
            QPainterPath w;
            // A ray covers half of its 22.5 degree step, so rays and gaps are equally wide. The
            // length of 80 units exceeds the 70.7 from the centre to a corner, so the rays run
            // past the picture's edge on all sides.
            const double a0 = k * 2 * M_PI / 16, a1 = a0 + M_PI / 16;
            w.moveTo(at(50, 50));
            w.lineTo(at(50 + 80 * std::cos(a0), 50 + 80 * std::sin(a0)));
            w.lineTo(at(50 + 80 * std::cos(a1), 50 + 80 * std::sin(a1)));
            w.closeSubpath();
            p.drawPath(w);
        }
    } else if (name == "square-pattern") {
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x)
                p.drawRect(QRectF(at(3 + x * 20, 3 + y * 20), QSizeF(14 * u, 14 * u)));
    } else if (name == "square-pattern2") {
        // Square frames 6 units wide at half sides 48, 36, 24 and 12. As with the rings, the outer
        // frame has to come first because its cut empties everything inside it.
        for (int r = 48; r > 0; r -= 12) {
            p.drawRect(QRectF(at(50 - r, 50 - r), at(50 + r, 50 + r)));
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.drawRect(QRectF(at(50 - r + 6, 50 - r + 6), at(50 + r - 6, 50 + r - 6)));
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
    } else if (name == "star") {
        // The centre is 3 units low because a five-pointed star reaches farther up than down: 46
        // units above the centre but about 37 below it. The star thus spans about 7 to 90.
        p.drawPath(starShape(at(50, 53), 46 * u));
    } else if (name == "waterdrops") {
        Rng rng(51);
        for (int k = 0; k < 14; ++k) {
            const QPointF c = at(rng.range(10, 90), rng.range(15, 90));
            const double r = rng.range(4, 10) * u;
            QPainterPath d;
            d.moveTo(c + QPointF(0, -r * 2));
            d.cubicTo(c + QPointF(r * 0.6, -r), c + QPointF(r, -r * 0.4), c + QPointF(r, 0));
            // A negative sweep goes clockwise in Qt, so the arc runs from the right side through
            // the bottom to the left side. The curve before it ends exactly at the arc's start,
            // which avoids a connecting line.
            d.arcTo(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 0, -180);
            d.cubicTo(c + QPointF(-r, -r * 0.4), c + QPointF(-r * 0.6, -r), c + QPointF(0, -r * 2));
            p.drawPath(d);
        }
    } else {
        // A name from blendMaskNames() without a branch here ends the program when its mask is
        // drawn.
        qFatal("no mask %s", qPrintable(name));
    }
}

QImage maskImage(const QString& name, int side)
{
    QImage out = blank(side, side);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    drawMask(p, name, side);
    return out;
}

// Shows the mask in white over dark grey, so opaque parts appear light and transparent ones dark.
QImage maskThumbnail(const QString& name, int points, int scale)
{
    const int px = points * scale;
    QImage out = blank(px, px, QColor(0x2a2a2a));
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    // The mask is drawn into a picture of its own and then laid over the background. Calling
    // drawMask() on this painter would let the Clear steps punch holes in the grey.
    p.drawImage(0, 0, maskImage(name, px));
    p.setPen(QPen(QColor(255, 255, 255, 60), scale));
    p.setBrush(Qt::NoBrush);
    // Insetting by half the pen width keeps the whole frame inside the picture. At 60 points and
    // scale 2 the outline goes from 1 to 119 and the 2 pixel pen fills up to 0 and 120.
    p.drawRect(QRectF(0.5 * scale, 0.5 * scale, px - scale, px - scale));
    return out;
}

// Lays a soft round glow under a narrow four-pointed star. The inner radius of 0.18 makes the arms
// thin, and their tips end 0.02 of the width before the edge.
QImage sparkle(int scale)
{
    const int px = 16 * scale;
    QImage out = blank(px, px);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(QPointF(px / 2.0, px / 2.0), px / 2.0);
    g.setColorAt(0, QColor(255, 255, 255, 255));
    g.setColorAt(0.3, QColor(255, 255, 255, 120));
    g.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(QRectF(0, 0, px, px));
    p.setBrush(Qt::white);
    p.drawPath(starShape(QPointF(px / 2.0, px / 2.0), px * 0.48, 4, 0.18));
    return out;
}

} // namespace

// Each name serves twice: it selects the branch in drawMask() and becomes part of the mask's and
// the thumbnail's file names. A new mask needs an entry here and a branch there with exactly the
// same spelling, including odd ones such as "circiles".
QStringList blendMaskNames()
{
    return {"square-mask", "mask-diagonal-left-bottom", "mask-diagonal-right-bottom", "mask-diagonal-left-top",
            "mask-diagonal-right-top", "mask-right", "mask-left", "mask-bottom", "mask-top", "2hearts",
            "abstract-balls", "abstract-shape", "batman-logo", "batman", "brush-strokes", "brush-strokes2",
            "butterfly", "circiles", "circle", "cloud", "easter-egg", "flower", "heart", "leaf", "moon", "paint",
            "pattern3", "rabbit", "rays", "splash", "square-pattern", "square-pattern2", "star", "waterdrops"};
}

// Registers one job per picture, handing over a path and a function that makes the picture. The
// functions capture colours, names and sizes by value, so they don't depend on this function's
// locals or loop variables still existing when they are called.
void addPictures(Jobs& jobs)
{
    // QColor built from a plain 0xRRGGBB number ignores the top byte and is opaque, so no alpha
    // needs to be written.
    const QColor grey(0x8a8a8a), dark(0x3c3c3c), accent(0x1e7ad6);
    jobs.addScaled("KRFR.bundle/images/Other/mask_circle.png", [](int s) {
        QImage out = blank(64 * s, 64 * s);
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(1.0 * s, 1.0 * s, 62.0 * s, 62.0 * s));
        return out;
    });
    jobs.addScaled("transparency.png", [](int s) { return checker(32 * s, 8 * s, QColor(0xffffff), QColor(0xd6d6d6)); });
    jobs.addScaled("transparency_small.png", [](int s) { return checker(8 * s, 4 * s, QColor(0xffffff), QColor(0xd6d6d6)); });
    jobs.addScaled("SparkleCell1.png", [](int s) { return sparkle(s); });
    jobs.addScaled("greenButton.png", [](int s) { return stretchButton(40, 40, 8, QColor(0x5cc05a), QColor(0x3a963c), QColor(0x2c7a2e), s); });
    // The pressed look reuses the normal button's lower colour as its upper one and the normal
    // border colour as its lower one, which shifts the whole button darker without changing its
    // shape.
    jobs.addScaled("greenButtonActivated.png", [](int s) { return stretchButton(40, 40, 8, QColor(0x3a963c), QColor(0x2c7a2e), QColor(0x1f5f21), s); });
    jobs.addScaled("button_stretch.png", [](int s) { return stretchButton(20, 30, 6, QColor(0xfafafa), QColor(0xdedede), QColor(0x9a9a9a), s); });
    jobs.addScaled("browser-back.png", [grey](int s) { return icon("back", 22, s, grey, grey); });
    jobs.addScaled("browser-forward.png", [grey](int s) { return icon("forward", 22, s, grey, grey); });
    jobs.addScaled("activity_sketchbook.png", [dark](int s) { return icon("sketchbook", 60, s, dark, dark); });
    jobs.addScaled("activity_instagram.png", [dark](int s) { return icon("share_instagram", 60, s, dark, dark); });
    jobs.addScaled("document-icon.png", [dark, accent](int s) { return icon("document", 60, s, dark, accent); });
    jobs.addScaled("x-icon.png", [](int s) { return badge("cross", 44, s); });
    jobs.addScaled("check-mark-icon.png", [](int s) { return badge("check", 44, s); });
    jobs.addScaled("exit_full_screen.png", [](int s) { return badge("exit_full", 64, s); });
    jobs.addScaled("inkoraicon.png", [](int s) { return appIcon(44, s); });
    // The desktop's icon of the program, at the icon theme's usual sizes.
    for (int size : {48, 64, 128, 256})
        jobs.addPng(QStringLiteral("icons/hicolor/%1x%1/apps/inkora.png").arg(size), [size] { return appIcon(size, 1); });
    // The name already carries its scale suffix, so the job is added as a single file with a fixed
    // size: 44 points at scale 2 are 88 pixels.
    jobs.add("button_add_black@2x.png", [](const QString& abs) { savePng(renderSvg(svg(body("plus"), Qt::black, Qt::black), 88, 88), abs); });
    // The drawing keyboard's buttons.
    const struct {
        // Pairs a file name with the glyph name that body() looks up. The two often differ, as
        // with the trash icon, which uses the "clear" drawing.
        const char* file;
        const char* glyph;
    } keys[] = {{"globe-icon.png", "globe"},       {"letter-icon.png", "letter"},   {"redo-icon.png", "redo"},
                {"undo-icon.png", "undo"},         {"back-x-icon.png", "back_x"},   {"change-background.png", "change_background"},
                {"copy-icon.png", "share_copy"},   {"trash-icon.png", "clear"},     {"brush-icon.png", "brush"},
                {"fill-icon.png", "bucket"},       {"eraser-icon.png", "eraser"}};
    for (const auto& k : keys) {
        const QString g = QLatin1String(k.glyph);
        jobs.addScaled(QLatin1String(k.file), [g, dark, accent](int s) { return plated(g, 44, s, dark, accent); });
    }
    // Splash screens by device class.
    const struct {
        // Sizes are final pixels and the names hold their own scale suffix, so these are added as
        // single files without further scaling.
        const char* file;
        int w, h;
    } splashes[] = {{"Default.png", 320, 480},
                    {"Default-568h@2x.png", 640, 1136},
                    {"Default-Portrait-667h@2x.png", 750, 1334},
                    {"Default-Landscape-667h@2x.png", 1334, 750},
                    {"Default-Portrait-736h@3x.png", 1242, 2208},
                    {"Default-Landscape-736h@3x.png", 2208, 1242},
                    {"Default-Portrait.png", 768, 1024},
                    {"Default-Landscape.png", 1024, 768}};
    for (const auto& sp : splashes) {
        const int w = sp.w, h = sp.h;
        jobs.add(QLatin1String(sp.file), [w, h](const QString& abs) { savePng(splash(w, h), abs); });
    }
    // The flag passed to paper() must agree with the file name, because it decides at which edge
    // the spine's shadow falls. The page has no transparency, so JPEG loses nothing in that
    // respect.
    jobs.add("book_background_right.jpg", [](const QString& abs) { saveJpeg(paper(false), abs, 88); });
    jobs.add("book_background_left.jpg", [](const QString& abs) { saveJpeg(paper(true), abs, 88); });
    for (const QString& m : blendMaskNames()) {
        // The name is captured as a copy because m refers into a temporary list that is gone after
        // the loop.
        jobs.add("blend_" + m + ".png", [m](const QString& abs) { savePng(maskImage(m, 512), abs); });
        jobs.addScaled("blend_thumbnail_" + m + ".png", [m](int s) { return maskThumbnail(m, 60, s); });
    }
}

// Registers the same five icons for three colour variants, then the pictures common to them.
// Folder, file suffix and colours come from the table. The dark variant, for example, yields
// VMColorPicker.bundle/images/dark/vmcolorpicker-wheel-dark.png.
void addColorPickerImages(Jobs& jobs)
{
    const struct {
        const char* folder;
        const char* suffix;
        QColor ink;
        QColor accent;
    } variants[] = {{"default", "", QColor(0x444444), QColor(0x1e7ad6)},
                    {"dark", "-dark", QColor(0xdadada), QColor(0xff8a3d)},
                    {"light", "-light", QColor(0x3a3a3a), QColor(0x1e7ad6)}};
    for (const auto& v : variants) {
        const QColor ink = v.ink, ac = v.accent;
        const QString base = QStringLiteral("VMColorPicker.bundle/images/%1/vmcolorpicker-").arg(QLatin1String(v.folder));
        const QString sfx = QLatin1String(v.suffix);
        // The default variant names its hue icon "hue" and the other two "hue-v3", so the file
        // list has to be built for each variant.
        const QString hue = QLatin1String(v.folder) == QLatin1String("default") ? QStringLiteral("hue") : QStringLiteral("hue-v3");
        const QStringList files = {"addtofavorites", "favorites", hue, "wheel", "import"};
        for (const QString& f : files) {
            // Both hue file names share one drawing, so the version part is dropped before the
            // lookup. Passing "hue-v3" on would look for a glyph of that name.
            const QString g = f.startsWith(QLatin1String("hue")) ? QStringLiteral("hue") : f;
            jobs.addScaled(base + f + sfx + ".png", [g, ink, ac](int s) { return icon(g, 30, s, ink, ac); });
        }
    }
    const QString common = QStringLiteral("VMColorPicker.bundle/images/common/vmcolorpicker-");
    jobs.addScaled(common + "checkerboard.png", [](int s) { return checker(16 * s, 8 * s, QColor(0xffffff), QColor(0xcccccc)); });
    jobs.addScaled(common + "color-bar.png", [](int s) {
        QImage out = blank(240 * s, 20 * s);
        QPainter p(&out);
        // Twelve cells of 20 points fill the 240 point width, with hues 30 degrees apart. The last
        // one is 330 degrees, so red at 0 is not repeated at the end.
        for (int i = 0; i < 12; ++i)
            p.fillRect(QRect(i * 20 * s, 0, 20 * s, 20 * s), QColor::fromHsvF(i * 30 / 360.0, 1.0, 1.0));
        return out;
    });
    jobs.addScaled(common + "brightnessguide.png", [](int s) {
        QImage out = blank(16 * s, 48 * s);
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 2.0 * s));
        p.setBrush(QColor(255, 255, 255, 40));
        // The pen is 2 points wide and centred on the outline, so the frame covers 1 to 15 across
        // and 1 to 47 down, leaving one point free all round.
        p.drawRoundedRect(QRectF(2.0 * s, 2.0 * s, 12.0 * s, 44.0 * s), 4.0 * s, 4.0 * s);
        return out;
    });
    jobs.addScaled(common + "colormap.png", [](int s) {
        const int w = 256 * s, h = 256 * s;
        QImage out(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
            // Saturation falls from top to bottom and is sampled at pixel centres. With 256 rows
            // it goes from about 0.998 to 0.002, so neither end is reached exactly.
            const double sat = 1.0 - (y + 0.5) / h;
            for (int x = 0; x < w; ++x)
                row[x] = QColor::fromHsvF(std::min(0.9999, (x + 0.5) / w), sat, 1.0).rgb();
        }
        return out;
    });
}

} // namespace gen
