// The colour strip's swatch images and textures (KRFR.bundle/images/Textures/)
// and the thumbnail atlas of all of them at scales 1, 2 and 3.
#include "Generator.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <map>

namespace gen {

namespace {

constexpr int kSide = 128; // texture tiles are 128 by 128 pixels

// family picks the branch in texture() and number the variant within it. The plain colours have no
// variants and carry 0.
struct Entry {
    QString file;
    QString family;
    int number;
};

// Builds the one ordering everything else relies on: the position in this list is the cache key in
// textureAt() and fixes the place in the thumbnail atlas. It holds 13 colours and 100 numbered
// textures, 113 entries in all.
std::vector<Entry> entries()
{
    std::vector<Entry> list;
    const char* colours[] = {"Transparency", "White", "Black", "Red", "Green", "Blue", "Yellow",
                             "Orange", "Brown", "Purple", "Gray", "Fuchsia", "Maroon"};
    for (const char* c : colours)
        list.push_back({QStringLiteral("Texture_%1.png").arg(QLatin1String(c)), QLatin1String(c), 0});
    // Both ends of a range are included. Rock and Hatch take two rows each, which lets Rock 2 come
    // well before Rock 1 in the list. A new family also needs a branch in texture(), or the
    // program stops there.
    const struct {
        const char* family;
        int from, to;
    } families[] = {{"Alien", 1, 8},  {"Brick", 1, 1},  {"Chocolate", 1, 1}, {"Cloth", 1, 14}, {"Grass", 1, 3},
                    {"Clouds", 1, 2}, {"Fire", 1, 6},   {"Gold", 1, 1},      {"Glass", 1, 2},  {"Rock", 2, 2},
                    {"Fun", 1, 18},   {"Food", 1, 1},   {"Lace", 1, 3},      {"Marble", 1, 5}, {"Metal", 1, 11},
                    {"Paper", 1, 2},  {"Rock", 1, 1},   {"Sand", 1, 3},      {"Space", 1, 6},  {"Stars", 1, 1},
                    {"Tile", 1, 1},   {"Water", 1, 2},  {"Wood", 1, 5},      {"Hatch", 1, 1},  {"Hatch", 2, 2}};
    for (const auto& f : families)
        for (int i = f.from; i <= f.to; ++i) {
            // Among the numbered textures only Hatch 1 becomes a PNG: Texture_Hatch1.png, but
            // Texture_Hatch2.j2k. The extension set here later decides the encoder in
            // addTextures().
            const bool png = QLatin1String(f.family) == QLatin1String("Hatch") && i == 1;
            list.push_back({QStringLiteral("Texture_%1%2.%3").arg(QLatin1String(f.family)).arg(i).arg(png ? "png" : "j2k"),
                            QLatin1String(f.family), i});
        }
    return list;
}

// Rounds to the nearest whole number before clamping to a colour channel's range, so 127.5 gives
// 128 and -3 gives 0.
int c8(double v)
{
    return std::clamp(int(std::lround(v)), 0, 255);
}

QColor lerp(const QColor& a, const QColor& b, double t)
{
    // Callers pass weights that can leave 0 to 1, such as a noise value minus a crack depth, and
    // rely on this clamp to land on one of the two end colours.
    t = std::clamp(t, 0.0, 1.0);
    return QColor(c8(a.red() + (b.red() - a.red()) * t), c8(a.green() + (b.green() - a.green()) * t),
                  c8(a.blue() + (b.blue() - a.blue()) * t), c8(a.alpha() + (b.alpha() - a.alpha()) * t));
}

// A palette lookup through stops at 0 … 1.
QColor ramp(const std::vector<std::pair<double, QColor>>& stops, double t)
{
    // stops must not be empty and must be sorted by position. Anything at or below the first stop
    // takes its colour, and anything beyond the last takes the last one.
    if (t <= stops.front().first)
        return stops.front().second;
    // Finds the first stop not below t and mixes it with the one before. With stops at 0.35 and
    // 0.6, t = 0.475 gives (0.475 - 0.35) / 0.25 = 0.5, an even mix. Two stops at the same
    // position cannot lead to a division by zero, because t would already have matched the earlier
    // one.
    for (size_t i = 1; i < stops.size(); ++i)
        if (t <= stops[i].first)
            return lerp(stops[i - 1].second, stops[i].second,
                        (t - stops[i - 1].first) / (stops[i].first - stops[i - 1].first));
    return stops.back().second;
}

// Calls f once per pixel with coordinates from 0 to 127/128. The value 1 is never reached: it
// belongs to the first pixel of the next tile, so a function that repeats after 1 joins up at the
// edges. The ARGB32 format matches the unpremultiplied value rgba() returns, which is why rows can
// be written directly.
template <typename F>
QImage field(F f)
{
    QImage img(kSide, kSide, QImage::Format_ARGB32);
    for (int y = 0; y < kSide; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < kSide; ++x)
            row[x] = f(double(x) / kSide, double(y) / kSide).rgba();
    }
    return img;
}

// Here the seed comes before the octave count, while tileNoise takes them the other way round.
// Both are integers, so a mix-up would compile without complaint.
double fbm(double x, double y, int period, std::uint32_t seed, int oct = 4)
{
    return tileNoise(x, y, period, oct, seed);
}

// The 32 px side matters beyond saving space: sprite() treats any image up to 32 px wide as flat
// and does not enlarge it like a pattern.
QImage solid(const QColor& c)
{
    return blank(32, 32, c).convertToFormat(QImage::Format_ARGB32);
}

// The top left cell gets a, and cells whose column and row add up to an odd number get b. The
// pattern only repeats cleanly if an even number of cells fits the side, as with 32 / 8 = 4 and
// 128 / 16 = 8.
QImage checker(int side, int cell, const QColor& a, const QColor& b)
{
    QImage img = blank(side, side, a).convertToFormat(QImage::Format_ARGB32);
    QPainter p(&img);
    for (int y = 0; y < side; y += cell)
        for (int x = 0; x < side; x += cell)
            if (((x / cell) + (y / cell)) % 2)
                p.fillRect(x, y, cell, cell, b);
    return img;
}

// Drawn patterns share a painter on a tile; shapes that cross an edge are drawn
// again on the other side so that the tile repeats without seams.
template <typename F>
QImage tiled(const QColor& background, F draw)
{
    // Painting happens in the premultiplied format, which QPainter blends into best; the result is
    // converted at the end so that it has the same format as the images from field().
    QImage img = blank(kSide, kSide, background).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Nine passes cover the tile and its neighbours. A circle of radius 12 at x = 120 reaches 132;
    // in the pass with dx = -1 it sits at -8 and fills the missing 4 px on the left. Shapes may
    // therefore stick out by up to one tile. The callback runs nine times, so its cost counts
    // ninefold.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            // Restoring after each pass drops the shift as well as the pen and brush the callback
            // left behind, so every pass starts from the same painter state.
            p.save();
            p.translate(dx * kSide, dy * kSide);
            draw(p);
            p.restore();
        }
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

// Walks twice as many corners as there are points, switching between r and 0.45 r. The start angle
// of -90 degrees puts the first tip at the top, as y grows downwards. Five points give ten
// corners, 36 degrees apart.
QPainterPath star(QPointF c, double r, int points = 5)
{
    QPainterPath path;
    for (int i = 0; i < points * 2; ++i) {
        const double a = -M_PI / 2 + i * M_PI / points;
        const double rr = (i % 2) ? r * 0.45 : r;
        const QPointF pt(c.x() + rr * std::cos(a), c.y() + rr * std::sin(a));
        i ? path.lineTo(pt) : path.moveTo(pt);
    }
    path.closeSubpath();
    return path;
}

// r is a scale rather than a true radius: the tip lies 0.9 r below c and the notch 0.35 r above
// it. The second curve mirrors the first and returns to the tip, so the path closes itself.
QPainterPath heart(QPointF c, double r)
{
    QPainterPath p;
    p.moveTo(c.x(), c.y() + r * 0.9);
    p.cubicTo(c.x() - r * 1.4, c.y() - r * 0.1, c.x() - r * 0.6, c.y() - r * 1.1, c.x(), c.y() - r * 0.35);
    p.cubicTo(c.x() + r * 0.6, c.y() - r * 1.1, c.x() + r * 1.4, c.y() - r * 0.1, c.x(), c.y() + r * 0.9);
    return p;
}

QImage fun(int i)
{
    // QColor built from a plain number ignores the alpha byte, so these six-digit values come out
    // opaque.
    const QColor bright[] = {QColor(0xff5a5f), QColor(0xffc93c), QColor(0x3ec1d3), QColor(0x7bd389),
                             QColor(0x9b5de5), QColor(0xf15bb5), QColor(0x00bbf9), QColor(0xfee440)};
    // The remainders keep both indices inside the eight colours; i = 6 gives a = bright[6] and b =
    // bright[1]. Most patterns below use their own colours instead.
    const QColor a = bright[i % 8], b = bright[(i + 3) % 8];
    Rng rng(100 + i);
    switch (i) {
    // Odd rows move half a cell to the right, so their last dot is centred at 16 + 96 + 16 = 128,
    // right on the edge. Its other half comes from the neighbouring pass of tiled(). The star and
    // heart patterns use the same layout.
    case 1: return tiled(a, [&](QPainter& p) { p.setPen(Qt::NoPen); p.setBrush(Qt::white); for (int y = 0; y < 4; ++y) for (int x = 0; x < 4; ++x) p.drawEllipse(QPointF(16 + 32 * x + (y % 2) * 16, 16 + 32 * y), 8, 8); });
    case 2: return tiled(Qt::white, [&](QPainter& p) { for (int k = 0; k < 8; ++k) p.fillRect(QRectF(k * 16, 0, 8, kSide), bright[k % 8]); });
    // The line swings between y + 8 and y + 24 in eight steps. The even count brings it back to y
    // + 8 at x = 128, the height at which it started.
    case 3: return tiled(b, [&](QPainter& p) { p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)); for (int y = 0; y < kSide; y += 32) { QPainterPath z; z.moveTo(0, y + 8); for (int x = 0; x < kSide; x += 16) z.lineTo(x + 16, y + ((x / 16) % 2 ? 8 : 24)); p.drawPath(z); } });
    case 4: return tiled(QColor(0x1d3557), [&](QPainter& p) { p.setPen(Qt::NoPen); p.setBrush(QColor(0xffd166)); for (int y = 0; y < 4; ++y) for (int x = 0; x < 4; ++x) p.drawPath(star(QPointF(16 + 32 * x + (y % 2) * 16, 16 + 32 * y), 11)); });
    case 5: return tiled(QColor(0xffe5ec), [&](QPainter& p) { p.setPen(Qt::NoPen); p.setBrush(QColor(0xff4d6d)); for (int y = 0; y < 4; ++y) for (int x = 0; x < 4; ++x) p.drawPath(heart(QPointF(16 + 32 * x + (y % 2) * 16, 17 + 32 * y), 9)); });
    case 6: return checker(kSide, 16, a, Qt::white);
    case 7: return tiled(Qt::white, [&](QPainter& p) { p.setPen(Qt::NoPen); for (int k = 0; k < 60; ++k) { p.setBrush(bright[k % 8]); p.save(); p.translate(rng.range(0, kSide), rng.range(0, kSide)); p.rotate(rng.range(0, 180)); p.drawRoundedRect(QRectF(-5, -1.8, 10, 3.6), 1.8, 1.8); p.restore(); } });
    case 8: return tiled(QColor(0x3ec1d3), [&](QPainter& p) { p.setPen(QPen(Qt::white, 5)); p.setBrush(Qt::NoBrush); for (int y = 0; y < kSide; y += 21) { QPainterPath w; w.moveTo(0, y); for (int x = 0; x < kSide; x += 32) w.cubicTo(x + 8, y - 10, x + 24, y + 10, x + 32, y); p.drawPath(w); } });
    // Each band moves 128 px sideways over the tile's height, from k * 16 - 64 at the bottom to k
    // * 16 + 64 at the top, so it meets its copies above and below. Eight bands of 16 px fill one
    // width, and the copy shifted by 128 covers the rest.
    case 9: return tiled(Qt::white, [&](QPainter& p) { const QColor r[] = {QColor(0xe63946), QColor(0xf4a261), QColor(0xe9c46a), QColor(0x2a9d8f), QColor(0x457b9d), QColor(0x6a4c93), QColor(0xe63946), QColor(0xf4a261)}; for (int k = 0; k < 8; ++k) { QPainterPath s; s.moveTo(k * 16 - 64, kSide); s.lineTo(k * 16 - 48, kSide); s.lineTo(k * 16 + 80, 0); s.lineTo(k * 16 + 64, 0); s.closeSubpath(); p.fillPath(s, r[k]); p.fillPath(s.translated(128, 0), r[k]); } });
    // The radii run 28, 20, 12 and 4, and r / 8 turns them into 3, 2, 1 and 0 for the colour
    // index. With half the pen width the outer ring reaches 30 px, which stays inside its 64 px
    // cell.
    case 10: return tiled(QColor(0x2b2d42), [&](QPainter& p) { p.setBrush(Qt::NoBrush); for (int y = 0; y < 2; ++y) for (int x = 0; x < 2; ++x) for (int r = 28; r > 0; r -= 8) { p.setPen(QPen(bright[(r / 8 + x + y) % 8], 4)); p.drawEllipse(QPointF(32 + 64 * x, 32 + 64 * y), r, r); } });
    case 11: return tiled(QColor(0xfff3b0), [&](QPainter& p) { p.setPen(Qt::NoPen); for (int y = 0; y < 8; ++y) for (int x = 0; x < 8; ++x) { p.setBrush(bright[(x + y) % 8]); QPainterPath t; t.moveTo(x * 16, y * 16 + 16); t.lineTo(x * 16 + 8, y * 16); t.lineTo(x * 16 + 16, y * 16 + 16); p.drawPath(t); } });
    case 12: return tiled(QColor(0x06d6a0), [&](QPainter& p) { p.setPen(QPen(QColor(0x073b4c), 4)); for (int k = 0; k < kSide; k += 16) { p.drawLine(k, 0, k, kSide); p.drawLine(0, k, kSide, k); } });
    case 13: return tiled(QColor(0x8ecae6), [&](QPainter& p) { p.setPen(Qt::NoPen); for (int k = 0; k < 12; ++k) { const QPointF c(rng.range(0, kSide), rng.range(0, kSide)); p.setBrush(QColor(255, 255, 255, 230)); p.drawEllipse(c, 12, 8); p.drawEllipse(c + QPointF(8, -4), 9, 7); p.drawEllipse(c + QPointF(-8, -3), 8, 6); } });
    case 14: return tiled(QColor(0xffafcc), [&](QPainter& p) { p.setPen(QPen(QColor(0xcdb4db), 10)); for (int k = -kSide; k < 2 * kSide; k += 24) p.drawLine(k, 0, k + kSide, kSide); });
    case 15: return tiled(QColor(0x264653), [&](QPainter& p) { p.setPen(Qt::NoPen); for (int k = 0; k < 30; ++k) { p.setBrush(bright[k % 8]); p.drawEllipse(QPointF(rng.range(0, kSide), rng.range(0, kSide)), rng.range(3, 9), rng.range(3, 9)); } });
    case 16: return tiled(QColor(0xf8f9fa), [&](QPainter& p) { p.setPen(Qt::NoPen); for (int y = 0; y < 4; ++y) for (int x = 0; x < 4; ++x) { p.setBrush(bright[(x * 3 + y) % 8]); p.drawRoundedRect(QRectF(x * 32 + 4, y * 32 + 4, 24, 24), 6, 6); } });
    // Each arc spans 16 px and its control point lies 8 px off the middle line, so the curve
    // itself swings only 4 px. Eight alternating arcs end in the phase in which they began.
    case 17: return tiled(QColor(Qt::black), [&](QPainter& p) { for (int k = 0; k < 8; ++k) { p.setPen(QPen(bright[k], 3)); QPainterPath s; s.moveTo(0, k * 16 + 8); for (int x = 0; x < kSide; x += 16) s.quadTo(x + 8, k * 16 + (x / 16 % 2 ? 16 : 0), x + 16, k * 16 + 8); p.drawPath(s); } });
    // Number 18 lands here, and so would any number without a case. Each petal spans 2 to 12 px
    // from the centre and is turned in steps of 60 degrees; the restore keeps the turns from
    // adding up.
    default: return tiled(QColor(0xfefae0), [&](QPainter& p) { p.setPen(QPen(QColor(0x606c38), 3)); p.setBrush(QColor(0xdda15e)); for (int y = 0; y < 4; ++y) for (int x = 0; x < 4; ++x) { const QPointF c(16 + 32 * x, 16 + 32 * y); for (int k = 0; k < 6; ++k) { p.save(); p.translate(c); p.rotate(k * 60); p.drawEllipse(QRectF(-3, -12, 6, 10)); p.restore(); } } });
    }
}

QImage cloth(int i)
{
    const QColor palette[] = {QColor(0xb23a48), QColor(0x2f4858), QColor(0x33658a), QColor(0x86bbd8), QColor(0xf6ae2d),
                              QColor(0xf26419), QColor(0x3d5a40), QColor(0x6d597a), QColor(0xb56576), QColor(0x355070),
                              QColor(0xe56b6f), QColor(0x4a4e69), QColor(0x9a8c98), QColor(0x22577a)};
    // b is five places after a and wraps round: number 1 pairs entries 0 and 5, number 14 pairs 13
    // and 4. The weave kind repeats every four numbers, so 1, 5, 9 and 13 are plaids.
    const QColor a = palette[(i - 1) % 14], b = palette[(i + 4) % 14];
    const int kind = (i - 1) % 4;
    return field([&](double x, double y) {
        const double weave = 0.5 + 0.5 * std::sin((x * 64 + (int(y * 64) % 2) * 0.5) * 2 * M_PI) * std::sin(y * 64 * 2 * M_PI);
        const double n = fbm(x, y, 32, 40 + i, 2);
        QColor c;
        if (kind == 0) { // plaid
            // Four repeats make cells of 32 px, and the bars take the first 10 of them (9 / 32 is
            // below 0.3, 10 / 32 is not). Crossings get the darkened b, single bars an even mix.
            const bool bx = std::fmod(x * 4, 1.0) < 0.3, by = std::fmod(y * 4, 1.0) < 0.3;
            c = bx && by ? b.darker(130) : (bx || by ? lerp(a, b, 0.5) : a);
        } else if (kind == 1) { // gingham
            // Cells of 16 px, half band and half gap. Crossings show the full colour, single bands
            // a half-white mix and the gaps plain white, like dyed threads crossing undyed ones.
            const bool bx = std::fmod(x * 8, 1.0) < 0.5, by = std::fmod(y * 8, 1.0) < 0.5;
            c = bx && by ? a : (bx || by ? lerp(a, Qt::white, 0.5) : QColor(Qt::white));
        } else if (kind == 2) { // twill
            // Using x + y makes the lines diagonal. One repeat is 4 px, two light and two dark,
            // and 32 of them fit the tile exactly.
            c = std::fmod((x + y) * 32, 1.0) < 0.5 ? a : a.darker(125);
        } else { // canvas
            c = a;
        }
        return lerp(c, c.darker(140), weave * 0.25 + n * 0.15);
    });
}

// Each family is matched by name and returns its finished image; a name that matches nothing
// reaches qFatal at the end. Marble and Wood index arrays of five with number - 1, so their ranges
// in entries() must not grow beyond the arrays.
QImage texture(const Entry& e)
{
    const QString& f = e.family;
    const int i = e.number;
    // Kept at 32 px like the plain colours, so that its thumbnail shows the squares through the
    // flat path of sprite().
    if (f == "Transparency") return checker(32, 8, QColor(0xffffff), QColor(0xcccccc));
    if (f == "White") return solid(Qt::white);
    if (f == "Black") return solid(Qt::black);
    if (f == "Red") return solid(QColor(255, 0, 0));
    if (f == "Green") return solid(QColor(0, 255, 0));
    if (f == "Blue") return solid(QColor(0, 0, 255));
    if (f == "Yellow") return solid(QColor(255, 255, 0));
    if (f == "Orange") return solid(QColor(255, 128, 0));
    if (f == "Brown") return solid(QColor::fromRgbF(0.59f, 0.3f, 0.0f));
    if (f == "Purple") return solid(QColor(128, 0, 128));
    if (f == "Gray") return solid(QColor(128, 128, 128));
    if (f == "Fuchsia") return solid(QColor(255, 0, 255));
    if (f == "Maroon") return solid(QColor(128, 0, 0));
    if (f == "Alien") {
        // fromHsvF needs a hue between 0 and 1, so the sum is wrapped: for i = 8, 0.25 + 0.88 =
        // 1.13 becomes 0.13.
        const QColor base = QColor::fromHsvF(std::fmod(0.25 + i * 0.11, 1.0), 0.7, 0.55);
        const QColor glow = QColor::fromHsvF(std::fmod(0.45 + i * 0.13, 1.0), 0.6, 0.95);
        return field([&](double x, double y) {
            const double n = fbm(x, y, 4, 10 + i, 5);
            // cells falls to 0 wherever n * 18 is a multiple of pi. Cubing 1 - cells below narrows
            // those places to thin glowing lines: a value of 0.5 shrinks to 0.125.
            const double cells = std::abs(std::sin(n * 18.0));
            return lerp(base.darker(160), glow, std::pow(1.0 - cells, 3.0) + n * 0.3);
        });
    }
    if (f == "Brick")
        return tiled(QColor(0xcfc6b8), [](QPainter& p) {
            // Seeded inside the callback, so all nine passes of tiled() draw the same bricks in
            // the same shades.
            Rng rng(7);
            p.setPen(Qt::NoPen);
            for (int row = 0; row < 8; ++row)
                for (int k = -1; k < 4; ++k) {
                    // Odd rows are shifted half a brick, so k starts at -1 to cover the left edge:
                    // x = -32 + 16 = -16. A brick of 29 by 13 in a cell of 32 by 16 leaves 3 px of
                    // mortar.
                    const double x = k * 32 + (row % 2) * 16;
                    p.setBrush(QColor::fromHsvF(0.02 + rng.range(0, 0.02), 0.65, rng.range(0.5, 0.66)));
                    p.drawRect(QRectF(x + 1.5, row * 16 + 1.5, 29, 13));
                }
        });
    if (f == "Chocolate")
        return tiled(QColor(0x3b2314), [](QPainter& p) {
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    const QRectF r(x * 32 + 2, y * 32 + 2, 28, 28);
                    QLinearGradient g(r.topLeft(), r.bottomRight());
                    g.setColorAt(0, QColor(0x7b4a2a));
                    g.setColorAt(1, QColor(0x4a2a16));
                    p.setPen(QPen(QColor(0x8e5a35), 1.5));
                    p.setBrush(g);
                    p.drawRoundedRect(r, 3, 3);
                }
        });
    if (f == "Cloth") return cloth(i);
    if (f == "Grass")
        return tiled(QColor::fromHsvF(0.27 + i * 0.02, 0.7, 0.35), [i](QPainter& p) {
            // The seed is set anew in each pass, so a blade that leaves through the top edge
            // reappears in the same shape at the bottom.
            Rng rng(20 + i);
            for (int k = 0; k < 420; ++k) {
                const QPointF b(rng.range(0, kSide), rng.range(0, kSide));
                p.setPen(QPen(QColor::fromHsvF(0.24 + rng.range(0, 0.1), 0.75, rng.range(0.45, 0.85)), 1.4, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(b, b + QPointF(rng.range(-4, 4), -rng.range(8, 16)));
            }
        });
    if (f == "Clouds")
        return field([i](double x, double y) {
            // Noise below 0.38 stays plain sky, and the mix reaches full white near 0.8 (0.38 + 1
            // / 2.4).
            const double n = fbm(x, y, 4, 30 + i, 5);
            return lerp(i == 1 ? QColor(0x4a90d9) : QColor(0x8a9bb0), Qt::white, std::clamp((n - 0.38) * 2.4, 0.0, 1.0));
        });
    if (f == "Fire")
        return field([i](double x, double y) {
            const double n = fbm(x, y, 4, 50 + i, 5);
            // Later numbers move from red towards yellow; number 6 shifts both middle hues by 5 *
            // 0.015 = 0.075.
            const double hueShift = (i - 1) * 0.015;
            return ramp({{0.0, QColor(0x1a0500)}, {0.35, QColor::fromHsvF(0.0 + hueShift, 0.95, 0.7)},
                         {0.6, QColor::fromHsvF(0.07 + hueShift, 1.0, 1.0)}, {0.85, QColor(0xffe36a)}, {1.0, QColor(0xfffbe0)}},
                        std::clamp((n - 0.25) * 1.8 + 0.1 * std::sin((x + i) * 2 * M_PI), 0.0, 1.0));
        });
    if (f == "Gold")
        return field([](double x, double y) {
            const double n = fbm(x, y, 8, 61, 4);
            // Two waves across and three down are whole numbers, so the bands meet at the tile's
            // edges; the noise term only bends them.
            const double sheen = 0.5 + 0.5 * std::sin((x * 2 + y * 3 + n * 2) * 2 * M_PI);
            return ramp({{0, QColor(0x7a5410)}, {0.5, QColor(0xd4a72c)}, {1, QColor(0xfff1a8)}}, sheen * 0.8 + n * 0.2);
        });
    if (f == "Glass")
        return field([i](double x, double y) {
            const double n = fbm(x, y, 4, 70 + i, 3);
            // The eighth power leaves narrow streaks: a midway value of 0.5 drops to about 0.004,
            // and only values close to 1 stay bright.
            const double s = std::pow(0.5 + 0.5 * std::sin((x + y + n) * 2 * M_PI * 2), 8);
            return lerp(i == 1 ? QColor(0x7fc8e8) : QColor(0x9ee0b8), Qt::white, s * 0.8 + n * 0.15);
        });
    if (f == "Rock")
        return field([i](double x, double y) {
            const double n = fbm(x, y, 8, 80 + i, 5);
            // Cracks follow the contour where a second noise lies within 0.015 of 0.5. They take
            // 0.35 off the weight, and where that goes below 0, lerp() stops at the dark colour.
            const double crack = std::abs(fbm(x, y, 4, 90 + i, 3) - 0.5) < 0.015 ? 0.35 : 0.0;
            const QColor base = i == 1 ? QColor(0x7d7468) : QColor(0x5e6166);
            return lerp(base.darker(150), base.lighter(150), n - crack);
        });
    if (f == "Fun") return fun(i);
    if (f == "Food")
        return tiled(QColor(0xf7b2c4), [](QPainter& p) {
            Rng rng(5);
            const QColor c[] = {QColor(0xffffff), QColor(0xffd166), QColor(0x06d6a0), QColor(0x118ab2), QColor(0xef476f), QColor(0x8d5524)};
            p.setPen(Qt::NoPen);
            for (int k = 0; k < 140; ++k) {
                p.setBrush(c[k % 6]);
                // Without the save and restore, each shift and turn would add to the one before
                // and the sprinkles would wander off the tile.
                p.save();
                p.translate(rng.range(0, kSide), rng.range(0, kSide));
                p.rotate(rng.range(0, 180));
                p.drawRoundedRect(QRectF(-4, -1.3, 8, 2.6), 1.3, 1.3);
                p.restore();
            }
        });
    if (f == "Lace")
        return tiled(Qt::transparent, [i](QPainter& p) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(QColor(255, 255, 255, 235), 1.6));
            const int cell = i == 2 ? 32 : 42 - i * 4 + 6;
            // Integer division stretches the cell so that a whole number fits: for number 1 the
            // cell is 44, which fits twice, and the step becomes 64. For number 2 it stays 32.
            const int step = kSide / (kSide / cell);
            for (int y = 0; y < kSide; y += step)
                for (int x = 0; x < kSide; x += step) {
                    const QPointF c(x + step / 2.0, y + step / 2.0);
                    p.drawEllipse(c, step * 0.42, step * 0.42);
                    p.drawEllipse(c, step * 0.18, step * 0.18);
                    // Eight spokes, 45 degrees apart, run from the inner ring at 0.18 of the step
                    // to the outer one at 0.42.
                    for (int k = 0; k < 8; ++k) {
                        const double a = k * M_PI / 4;
                        p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * step * 0.18, c + QPointF(std::cos(a), std::sin(a)) * step * 0.42);
                    }
                    p.drawEllipse(QPointF(x, y), step * 0.08, step * 0.08);
                }
        });
    if (f == "Marble") {
        const QColor bases[] = {QColor(0xf2f0eb), QColor(0x2b2b2b), QColor(0xe8d8c8), QColor(0x3d5a4a), QColor(0xd8dde6)};
        const QColor veins[] = {QColor(0x8a8a8a), QColor(0xd0c090), QColor(0x9a6a4a), QColor(0xe0e0d0), QColor(0x5a6a8a)};
        // Base and vein are paired by position, so the two arrays have to keep the same order and
        // length.
        const QColor base = bases[i - 1], vein = veins[i - 1];
        return field([&](double x, double y) {
            const double n = fbm(x, y, 4, 100 + i, 5);
            // The fourth root rises steeply (0.1 gives about 0.56), so the vein colour survives
            // only in thin lines near the zeros of the sine. The factor 0.5 on y gives half a turn
            // over the tile's height, which flips the sign; abs() makes both edges agree again.
            const double v = std::pow(std::abs(std::sin((x + y * 0.5 + n * 2.5) * 2 * M_PI)), 0.25);
            return lerp(vein, base, v);
        });
    }
    if (f == "Metal") {
        // Four finishes take turns: 1, 5 and 9 are streaked, 2, 6 and 10 have raised bars, 3, 7
        // and 11 have holes, and 4 and 8 have stains. Every third number also gets a stronger
        // tint.
        const int kind = (i - 1) % 4;
        const QColor tone = QColor::fromHsvF(std::fmod(0.55 + i * 0.07, 1.0), i % 3 == 0 ? 0.35 : 0.05, 0.72);
        if (kind == 1)
            return tiled(tone, [&](QPainter& p) {
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x) {
                        p.save();
                        p.translate(16 + 32 * x + (y % 2) * 16, 16 + 32 * y);
                        p.rotate(y % 2 ? -45 : 45);
                        // The gradient is set in the turned coordinates, so the light end follows
                        // each bar's direction.
                        QLinearGradient g(-10, 0, 10, 0);
                        g.setColorAt(0, tone.lighter(140));
                        g.setColorAt(1, tone.darker(140));
                        p.setPen(Qt::NoPen);
                        p.setBrush(g);
                        p.drawRoundedRect(QRectF(-11, -3, 22, 6), 3, 3);
                        p.restore();
                    }
            });
        if (kind == 2)
            return tiled(tone, [&](QPainter& p) {
                p.setPen(Qt::NoPen);
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        // The gradient's centre is 1 px up and left of the hole's centre, and its
                        // radius of 5 exceeds the hole's 4, so the shading is lopsided and gives
                        // some depth.
                        QRadialGradient g(QPointF(x * 16 + 7, y * 16 + 7), 5);
                        g.setColorAt(0, QColor(0x111111));
                        g.setColorAt(1, tone.darker(170));
                        p.setBrush(g);
                        p.drawEllipse(QPointF(x * 16 + 8, y * 16 + 8), 4, 4);
                    }
            });
        if (kind == 3)
            return field([&](double x, double y) {
                const double n = fbm(x, y, 8, 120 + i, 5);
                return lerp(tone.darker(130), QColor(0x9a4a1a), std::clamp((n - 0.45) * 3.0, 0.0, 1.0));
            });
        return field([&](double x, double y) {
            // The second noise always gets x = 0, so it changes only from row to row and produces
            // the horizontal streaks; the first one breaks them up a little.
            const double streak = fbm(x * 1.0, y, 64, 110 + i, 2) * 0.5 + fbm(0, y, 128, 111 + i, 1) * 0.5;
            return lerp(tone.darker(125), tone.lighter(135), streak + 0.15 * std::sin(x * 2 * M_PI));
        });
    }
    if (f == "Paper")
        return field([i](double x, double y) {
            const double n = fbm(x, y, 16, 130 + i, 4);
            const double fibre = fbm(x, y, 64, 131 + i, 2);
            // darker(118) only divides the brightness by 1.18, so the sheet stays pale even where
            // both noises are strong.
            const QColor base = i == 1 ? QColor(0xf4ecd8) : QColor(0xe9e4da);
            return lerp(base, base.darker(118), n * 0.6 + fibre * 0.3);
        });
    if (f == "Sand")
        return field([i](double x, double y) {
            const double n = fbm(x, y, 64, 140 + i, 3);
            // Six waves fit the tile's height, and a coarse noise bends them so that the ripples
            // do not look ruled.
            const double ripple = 0.5 + 0.5 * std::sin((y * 6 + fbm(x, y, 2, 141 + i, 2) * 2) * 2 * M_PI);
            const QColor base = QColor::fromHsvF(0.1 + i * 0.006, 0.35 + i * 0.05, 0.85 - i * 0.05);
            return lerp(base.darker(115), base.lighter(110), n * 0.6 + ripple * 0.4);
        });
    if (f == "Space") {
        const QColor neb = QColor::fromHsvF(std::fmod(0.6 + i * 0.12, 1.0), 0.75, 0.6);
        QImage img = field([&](double x, double y) {
            const double n = fbm(x, y, 4, 150 + i, 5);
            // The cap of 0.85 keeps some of the dark sky colour in even the densest part of the
            // nebula.
            return lerp(QColor(0x05060f), neb, std::clamp((n - 0.45) * 2.2, 0.0, 0.85));
        });
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        Rng rng(160 + i);
        p.setPen(Qt::NoPen);
        // These stars are painted once, without the repeats of tiled(). Their centres stay 1 px
        // inside the edge, and with radii of at most 1.1 px next to nothing is cut off.
        for (int k = 0; k < 90; ++k) {
            p.setBrush(QColor(255, 255, 255, int(rng.range(120, 255))));
            p.drawEllipse(QPointF(rng.range(1, kSide - 1), rng.range(1, kSide - 1)), rng.range(0.3, 1.1), rng.range(0.3, 1.1));
        }
        return img;
    }
    if (f == "Stars")
        return tiled(QColor(0x14213d), [](QPainter& p) {
            // Every pass must place the same stars, so the seed belongs inside the callback.
            Rng rng(170);
            p.setPen(Qt::NoPen);
            for (int k = 0; k < 22; ++k) {
                p.setBrush(QColor::fromHsvF(0.13, rng.range(0.2, 0.8), 1.0));
                p.drawPath(star(QPointF(rng.range(0, kSide), rng.range(0, kSide)), rng.range(3, 8)));
            }
        });
    if (f == "Tile")
        return tiled(QColor(0xe8e4dc), [](QPainter& p) {
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    const QRectF r(x * 32 + 1.5, y * 32 + 1.5, 29, 29);
                    QLinearGradient g(r.topLeft(), r.bottomRight());
                    // With four tiles per side, an even number, the two colours keep alternating
                    // across the edge into the next copy.
                    g.setColorAt(0, (x + y) % 2 ? QColor(0x3a7ca5) : QColor(0xf1f1ec));
                    g.setColorAt(1, (x + y) % 2 ? QColor(0x2c5d7c) : QColor(0xd9d9d0));
                    p.setPen(Qt::NoPen);
                    p.setBrush(g);
                    p.drawRoundedRect(r, 2, 2);
                }
        });
    if (f == "Water")
        return field([i](double x, double y) {
            const double a = fbm(x, y, 4, 180 + i, 4), b = fbm(x + 0.3, y, 4, 190 + i, 4);
            // Bright lines appear where the two noises are equal: the sine is 0 there and the
            // power gives 1. The exponent 6 lets the light fall off quickly on both sides.
            const double caustic = std::pow(1.0 - std::abs(std::sin((a - b) * 12)), 6);
            return lerp(i == 1 ? QColor(0x1d6fa3) : QColor(0x1b8a8a), QColor(0xd8f3ff), caustic * 0.8 + a * 0.2);
        });
    if (f == "Wood") {
        const QColor light[] = {QColor(0xd9a066), QColor(0xc68642), QColor(0xe3c08d), QColor(0x8d5524), QColor(0xb07a4f)};
        const QColor base = light[i - 1];
        return field([&](double x, double y) {
            const double n = fbm(x, y, 4, 200 + i, 4);
            // The remainder makes a sawtooth: each ring darkens towards 1 and then jumps back to
            // light. Cubing it below keeps most of the ring pale, as 0.5 becomes 0.125.
            const double rings = std::fmod((x * 6 + n * 3 + 0.2 * std::sin(y * 2 * M_PI)) * 1.0, 1.0);
            const double grain = fbm(x, y, 64, 210 + i, 1);
            return lerp(base, base.darker(150), std::pow(rings, 3) * 0.8 + grain * 0.2);
        });
    }
    if (f == "Hatch") {
        const bool transparent = i == 1;
        return tiled(transparent ? QColor(Qt::transparent) : QColor(Qt::white), [&](QPainter& p) {
            p.setPen(QPen(QColor(0x202020), transparent ? 2.0 : 1.5));
            // Each line moves one tile width to the right on its way down, so the starts begin one
            // tile to the left: the line from k = -64 enters the left edge at half height.
            for (int k = -kSide; k < 2 * kSide; k += transparent ? 12 : 8) {
                p.drawLine(k, 0, k + kSide, kSide);
                if (!transparent)
                    p.drawLine(k + kSide, 0, k, kSide);
            }
        });
    }
    qFatal("no texture for %s", qPrintable(e.file));
}

// Guards cache, whose keys are positions in the entries() list. All callers therefore have to pass
// the same list, and the images stay in memory until the program ends.
QMutex cacheLock;
std::map<int, QImage> cache;

// The lock is released while the texture is drawn, so one slow drawing does not hold up threads
// that want others. Two threads that miss the same k may both draw it; the later one simply
// replaces the stored image.
QImage textureAt(const std::vector<Entry>& list, int k)
{
    {
        QMutexLocker l(&cacheLock);
        const auto it = cache.find(k);
        if (it != cache.end())
            return it->second;
    }
    QImage img = texture(list[size_t(k)]);
    QMutexLocker l(&cacheLock);
    cache[k] = img;
    return img;
}

QImage sprite(const QImage& tex, int px, bool outline, int scale)
{
    QImage out = blank(px, px);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The margin makes room for the white ring: its path lies 0.5 * scale outside r and half its
    // pen adds 1 * scale, so it ends at 1.5 * scale, within the 2 * scale left free.
    const double inset = 2.0 * scale;
    const QRectF r(inset, inset, px - 2 * inset, px - 2 * inset);
    QPainterPath clip;
    clip.addEllipse(r);
    p.setClipPath(clip);
    QImage face = tex;
    // A pattern is resized to 1.6 times the circle: at scale 1 the circle is 40 px wide and the
    // image 64 px, so it shows five eighths of the tile's width. Scales 2 and 3 give 80 of 128 and
    // 120 of 192, the same section.
    if (face.width() <= 32) // a plain colour: show it flat
        p.fillRect(r, QBrush(face.scaled(int(r.width()), int(r.height()))));
    else
        p.fillRect(r, QBrush(face.scaled(int(r.width() * 1.6), int(r.height() * 1.6), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    // Clipping has to end here, or the outer halves of the rings below would be cut away.
    p.setClipping(false);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0, 70), 1.0 * scale));
    p.drawEllipse(r);
    if (outline) {
        p.setPen(QPen(QColor(255, 255, 255), 2.0 * scale));
        p.drawEllipse(r.adjusted(-0.5 * scale, -0.5 * scale, 0.5 * scale, 0.5 * scale));
    }
    return out;
}

} // namespace

QStringList textureFileNames()
{
    QStringList names;
    for (const Entry& e : entries())
        names << e.file;
    return names;
}

void addTextures(Jobs& jobs)
{
    // Static because the jobs below use the list without capturing it and may run after this
    // function has returned.
    static const std::vector<Entry> list = entries();
    for (int k = 0; k < int(list.size()); ++k) {
        const QString path = QStringLiteral("KRFR.bundle/images/Textures/") + list[size_t(k)].file;
        // The file extension picks the encoder. The image comes through the cache, so the atlas
        // jobs can reuse it instead of drawing it again.
        if (list[size_t(k)].file.endsWith(QLatin1String(".j2k")))
            jobs.add(path, [k](const QString& abs) { saveJ2k(textureAt(list, k), abs); });
        else
            jobs.add(path, [k](const QString& abs) { savePng(textureAt(list, k), abs); });
    }
    for (int scale = 1; scale <= 3; ++scale) {
        const QString suffix = scale == 1 ? QStringLiteral(".png") : QStringLiteral("@%1x.png").arg(scale);
        const QString base = QStringLiteral("KRFR.bundle/images/Textures/Thumbnails/Texture_Thumbnails") +
                             (scale == 1 ? QString() : QStringLiteral("@%1x").arg(scale));
        const int px = 44 * scale;
        const int columns = 16;
        const int count = int(list.size()) * 2;
        // Rounds up, so a partly filled last row still counts: 113 entries in two styles make 226
        // sprites, and (226 + 15) / 16 gives 15 rows. At scale 1 the atlas is 704 by 660 px.
        const int rows = (count + columns - 1) / columns;
        // The description is cheap; the atlas image is one job of its own.
        QJsonObject frames;
        for (int k = 0; k < int(list.size()); ++k) {
            const QString stem = list[size_t(k)].file.section(QLatin1Char('.'), 0, 0);
            for (int o = 0; o < 2; ++o) {
                // The same formula places the sprite in the atlas job below, and the two must stay
                // in step. For k = 10 with outline, n = 21: column 5, row 1, so at scale 1 the
                // frame starts at (220, 44).
                const int n = k * 2 + o;
                QJsonObject frame{{"x", (n % columns) * px}, {"y", (n / columns) * px}, {"w", px}, {"h", px}};
                frames.insert(stem + (o ? QStringLiteral("_Outlinev2") : QStringLiteral("_Roundedv2")) + suffix,
                              QJsonObject{{"frame", frame}, {"rotated", false}, {"trimmed", false}});
            }
        }
        const QJsonObject meta{{"image", QStringLiteral("Texture_Thumbnails") + suffix},
                               {"size", QJsonObject{{"w", columns * px}, {"h", rows * px}}},
                               {"scale", QString::number(scale)}};
        const QByteArray json = QJsonDocument(QJsonObject{{"frames", frames}, {"meta", meta}}).toJson(QJsonDocument::Indented);
        jobs.add(base + QStringLiteral(".json"), [json](const QString& abs) { saveText(json, abs); });
        // The sizes are captured by value because they belong to one turn of the loop.
        jobs.add(base + QStringLiteral(".png"), [px, columns, rows, scale](const QString& abs) {
            QImage atlas = blank(columns * px, rows * px);
            QPainter p(&atlas);
            for (int k = 0; k < int(list.size()); ++k) {
                const QImage tex = textureAt(list, k);
                for (int o = 0; o < 2; ++o) {
                    const int n = k * 2 + o;
                    p.drawImage((n % columns) * px, (n / columns) * px, sprite(tex, px, o == 1, scale));
                }
            }
            // The painter has to finish before the atlas is saved.
            p.end();
            savePng(atlas, abs);
        });
    }
}

} // namespace gen
