// The 149 distinct theme images in the four themes, at 1x and 2x:
// KRFR.bundle/images/theme/<folder>/<prefix><name>.
#include "Generator.h"
#include "Glyphs.h"
#include "ThemeStyle.h"
#include "settings/ThemeImageNames.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSet>

#include <cmath>

namespace gen {

namespace {

// The names of the table, in id order (three appear twice).
constexpr const auto& kNames = inkora::kThemeImageNames;

// Tile colours of the share and source grids (neutral hues, one per target).
QColor tileColour(const QString& glyphName)
{
    // Built once on first use and only read afterwards, so drawing jobs on several threads can
    // share it. The keys keep their share_ or source_ prefix because drawTile looks up the whole
    // stem.
    static const QHash<QString, QColor> c = {
        {"share_airdrop", QColor(0x3d8fd6)},      {"share_camera_roll", QColor(0xf4f1ea)},
        {"share_copy", QColor(0x7a8591)},         {"share_dropbox", QColor(0x2f6fc4)},
        {"share_email", QColor(0x4aa3df)},        {"share_facebook", QColor(0x4f63a8)},
        {"share_flickr", QColor(0xc2407a)},       {"share_instagram", QColor(0xb35a3c)},
        {"share_print", QColor(0x5b6470)},        {"share_sina_weibo", QColor(0xd9503f)},
        {"share_sketchbook", QColor(0xb98b4e)},   {"share_tencent_weibo", QColor(0x3aa0b8)},
        {"share_text_message", QColor(0x4cae5a)}, {"share_tumblr", QColor(0x3b4e66)},
        {"share_twitter", QColor(0x3aa6e0)},      {"source_backgrounds", QColor(0x8a5cc2)},
        {"source_bing", QColor(0x2d9c8f)},        {"source_blank", QColor(0xe9e6df)},
        {"source_camera", QColor(0x4b5560)},      {"source_google", QColor(0x4a7fd4)},
        {"source_paste", QColor(0x7a8591)},       {"source_transparent", QColor(0x9aa3ad)},
    };
    // A stem with no entry gets a mid grey tile instead of stopping the run.
    return c.value(glyphName, QColor(0x777777));
}

// Fills the colour placeholders of a glyph body and wraps it in a 24-unit box. Shapes that set no
// stroke of their own inherit fg from the group, and nothing is filled unless the body asks for
// it.
QByteArray svgFor(const char* body, const QColor& fg, const QColor& ac, const QColor& bg, double strokeWidth)
{
    QByteArray b(body);
    // The quotes are part of the search text, so only whole attribute values are replaced. HexRgb
    // drops alpha, which is why drawGlyph applies the shadow's transparency through the painter.
    b.replace("\"FG\"", "\"" + fg.name(QColor::HexRgb).toLatin1() + "\"");
    b.replace("\"AC\"", "\"" + ac.name(QColor::HexRgb).toLatin1() + "\"");
    b.replace("\"BG\"", "\"" + bg.name(QColor::HexRgb).toLatin1() + "\"");
    return QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><g fill=\"none\" stroke=\"") +
           fg.name(QColor::HexRgb).toLatin1() + "\" stroke-width=\"" + QByteArray::number(strokeWidth, 'f', 2) +
           "\" stroke-linecap=\"round\" stroke-linejoin=\"round\">" + b + "</g></svg>";
}

// One glyph in the theme's ink on a transparent square of `px` pixels, with the
// linen theme's pressed-in shadow.
QImage drawGlyph(const ThemeStyle& t, const char* body, int px, int scale, double inset = 0.0)
{
    QImage out = blank(px, px);
    QPainter p(&out);
    // The inset is a share of the side, rounded to whole pixels: 0.04 of 60 gives a pad of 2 and a
    // box of 56, while 0.04 of 120 gives 5 and 110.
    const int pad = int(std::round(inset * px));
    const QRect box(pad, pad, px - 2 * pad, px - 2 * pad);
    if (t.shadow.alpha() > 0) {
        // All three colours are the shadow's, so the glyph becomes a single flat silhouette.
        const QImage s = renderSvg(svgFor(body, t.shadow, t.shadow, t.shadow, t.strokeWidth), box.width(), box.height());
        p.setOpacity(t.shadow.alphaF());
        // Drawn first and one point lower, so the ink covers all but the lower edge. The opacity
        // must go back to 1 afterwards or the ink would fade too.
        p.drawImage(box.topLeft() + QPoint(0, scale), s);
        p.setOpacity(1.0);
    }
    p.drawImage(box.topLeft(), renderSvg(svgFor(body, t.ink, t.accent, t.barColour, t.strokeWidth), box.width(), box.height()));
    return out;
}

// A rounded tile in the target's colour with the glyph in white.
QImage drawTile(const ThemeStyle& t, const QString& glyphName, int px, int scale)
{
    QImage out = blank(px, px);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor base = tileColour(glyphName);
    const double r = px * t.tileRadius;
    // The border pen is one point wide and centred on the path, so half a point of inset keeps its
    // outer edge inside the image.
    const QRectF rect(0.5 * scale, 0.5 * scale, px - 1.0 * scale, px - 1.0 * scale);
    QLinearGradient g(0, 0, 0, px);
    // A gloss of 12 runs from lighter(112) to darker(112); a gloss of 0 gives 100 both times,
    // which leaves the tile flat.
    g.setColorAt(0, base.lighter(100 + t.tileGloss));
    g.setColorAt(1, base.darker(100 + t.tileGloss));
    p.setPen(t.tileBorder.alpha() ? QPen(t.tileBorder, scale) : Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(rect, r, r);
    // Only share_camera_roll and source_blank pass 200, with lightness near 239 and 228. White
    // line work would vanish on them, so they get dark ink and a blue accent.
    const bool paleTile = base.lightness() > 200;
    const QColor ink = paleTile ? QColor(0x4a4a4a) : QColor(Qt::white);
    const QColor accent = paleTile ? QColor(0x2a7de1) : QColor(255, 255, 255, 255);
    const char* body = glyph(glyphName);
    // At 60 pixels the glyph is 37 wide and starts at 11; at 120 it is 74 wide and starts at 23.
    const int inner = int(std::round(px * 0.62));
    // The tile's base stands in for BG, so those parts look cut out of the glyph. The stroke is
    // 1.6 in each theme, not the theme's own width.
    const QImage g2 = renderSvg(svgFor(body, ink, accent, base, 1.6), inner, inner);
    p.drawImage((px - inner) / 2, (px - inner) / 2, g2);
    return out;
}

// Draws a 64-point square with positions in points times scale, so 1x and 2x show the same
// pattern. The stripe and dot steps of 8 divide 64, which lets those patterns continue across the
// edges when repeated.
QImage drawBackground(const ThemeStyle& t, int scale)
{
    const int n = 64 * scale;
    QImage out = blank(n, n, t.background);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    switch (t.number) {
    case 0: { // woven linen: threads of varying shade both ways
        // The seed is fixed and the 128 draws do not depend on scale, so both sizes get the same
        // sequence of thread shades.
        Rng rng(11);
        for (int i = 0; i < 64; ++i) {
            const double d = rng.range(-1, 1);
            // With d from -1 to 1 the factor runs from 91 to 109, and lighter() darkens below 100,
            // so threads vary both ways around the base.
            QColor c = t.background.lighter(int(100 + 9 * d));
            c.setAlpha(110);
            // Each thread fills 0.6 of its one-point pitch, leaving a gap where the base shows.
            p.fillRect(QRectF(0, i * scale, n, scale * 0.6), c);
        }
        for (int i = 0; i < 64; ++i) {
            const double d = rng.range(-1, 1);
            QColor c = t.background.lighter(int(100 + 8 * d));
            c.setAlpha(90);
            p.fillRect(QRectF(i * scale, 0, scale * 0.6, n), c);
        }
        QImage& img = out;
        for (int y = 0; y < n; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < n; ++x) {
                // Dividing by n samples the noise at the same relative places at either scale. One
                // offset serves all three channels, so the grain changes brightness more than hue.
                const double v = (tileNoise(double(x) / n, double(y) / n, 16, 3, 5) - 0.5) * 14;
                const QColor c = QColor::fromRgba(row[x]);
                // qRgb keeps only the low 8 bits of each channel, so without the clamp -3 would
                // turn into 253.
                row[x] = qRgb(std::clamp(int(c.red() + v), 0, 255), std::clamp(int(c.green() + v), 0, 255),
                              std::clamp(int(c.blue() + v), 0, 255));
            }
        }
        break;
    }
    case 1: { // modern: fine diagonal pinstripes
        QPen pen(t.background.lighter(118), 1.0 * scale);
        p.setPen(pen);
        // The first stripe ends in the bottom left corner and k = 64 starts in the top right one.
        // Starting at 0 would leave the lower left half empty.
        for (int k = -64; k < 128; k += 8)
            p.drawLine(QPointF(k * scale, 0), QPointF((k + 64) * scale, n));
        break;
    }
    case 2: { // dark: a faint grain
        for (int y = 0; y < n; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < n; ++x) {
                const int v = int((tileNoise(double(x) / n, double(y) / n, 32, 2, 9) - 0.5) * 12);
                // Red alone stands for the grey level, which holds only while this theme's
                // background is neutral. Blue gets one step more: 18 becomes 18, 18, 19 where the
                // noise is even.
                const int b = t.background.red() + v;
                row[x] = qRgb(std::clamp(b, 0, 255), std::clamp(b, 0, 255), std::clamp(b + 1, 0, 255));
            }
        }
        break;
    }
    default: { // light: a quiet dot grid
        p.setPen(Qt::NoPen);
        p.setBrush(t.background.darker(106));
        // Centres run from 4 to 60, so no dot is cut by an edge and the gap across a seam is again
        // 8.
        for (int y = 4; y < 64; y += 8)
            for (int x = 4; x < 64; x += 8)
                p.drawEllipse(QPointF(x * scale, y * scale), 0.8 * scale, 0.8 * scale);
        break;
    }
    }
    return out;
}

// Full and empty tracks share one shape and differ only in colour, so they line up when they meet.
// The bar spans 2 to 7 of the 9 points, and a radius of half its height rounds the ends.
QImage drawSliderTrack(const ThemeStyle& t, bool full, int scale)
{
    const int w = 9 * scale, h = 9 * scale;
    QImage out = blank(w, h);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = full ? t.accent : t.sliderEmpty;
    const QRectF r(0, 2.0 * scale, w, 5.0 * scale);
    QLinearGradient g(0, r.top(), 0, r.bottom());
    g.setColorAt(0, c.lighter(115));
    g.setColorAt(1, c.darker(110));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(r, 2.5 * scale, 2.5 * scale);
    return out;
}

QImage drawSliderButton(const ThemeStyle& t, int scale)
{
    const int n = 23 * scale;
    QImage out = blank(n, n);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    // soft shadow
    for (int i = 3; i >= 1; --i) {
        // Three discs of radius 11.3, 10.7 and 10.1 points overlap, so the shadow is darkest under
        // the thumb, about 0.3 opaque, and fades outwards in steps.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 28));
        p.drawEllipse(QPointF(n / 2.0, n / 2.0 + 1.0 * scale), (9.5 + i * 0.6) * scale, (9.5 + i * 0.6) * scale);
    }
    // The gradient's centre lies up and left of the middle, so the thumb looks lit from there.
    QRadialGradient g(QPointF(n * 0.4, n * 0.35), n * 0.6);
    g.setColorAt(0, t.thumb.lighter(112));
    g.setColorAt(1, t.thumb.darker(108));
    p.setBrush(g);
    p.setPen(QPen(t.thumbBorder, 1.0 * scale));
    p.drawEllipse(QPointF(n / 2.0, n / 2.0), 9.5 * scale, 9.5 * scale);
    p.setPen(Qt::NoPen);
    p.setBrush(t.accent);
    p.drawEllipse(QPointF(n / 2.0, n / 2.0), 2.5 * scale, 2.5 * scale);
    return out;
}

// Gives the side in points, before scaling. The order matters: a _small name stays at 22 even if
// it starts with icon_, and icon_big_smile must be caught before the icon_ rule makes it 29.
int pointSize(const QString& stem)
{
    if (stem.endsWith(QLatin1String("_small")) || stem == QLatin1String("more_icon") || stem == QLatin1String("x_icon"))
        return 22;
    if (stem == QLatin1String("crop_big") || stem == QLatin1String("icon_big_smile"))
        return 60;
    if (stem.startsWith(QLatin1String("icon_")))
        return 29;
    return 30;
}

} // namespace

QImage filterThumbnail(const QString& filter, int px, const QColor& border); // FilterThumbnails.cpp

// Returns the table as it stands, repeats included and without the two extra names addThemeImages
// appends.
QStringList themeImageNames()
{
    QStringList names;
    for (const char* n : kNames)
        names << QString::fromLatin1(n);
    return names;
}

// Only queues work: each name is matched to a drawing function here, and the image is made when
// the job runs, possibly on another thread.
void addThemeImages(Jobs& jobs)
{
    QSet<QString> unique;
    QStringList names;
    for (const char* n : kNames) {
        const QString s = QString::fromLatin1(n);
        // The set finds repeats while the list keeps table order. A repeat would queue one path
        // twice, and two workers could then write the same file.
        if (!unique.contains(s)) {
            unique.insert(s);
            names << s;
        }
    }
    // The effects list names two colour looks by their own file names as well.
    names << QStringLiteral("filter_brisolde.png") << QStringLiteral("filter_novelune.png");
    for (int theme = 0; theme < 4; ++theme) {
        // Refers to a static table, so the jobs may hold this reference after the loop ends.
        const ThemeStyle& t = themeStyle(theme);
        for (const QString& name : names) {
            // Drops four characters, so each name must end in a dot and a three-letter extension.
            const QString stem = name.left(name.size() - 4);
            const QString path = QStringLiteral("KRFR.bundle/images/theme/%1/%2%3").arg(t.folder, t.prefix, name);
            if (stem == QLatin1String("background")) {
                jobs.addScaled(path, [&t](int s) { return drawBackground(t, s); });
            } else if (stem == QLatin1String("slider_full") || stem == QLatin1String("slider_empty")) {
                const bool full = stem == QLatin1String("slider_full");
                jobs.addScaled(path, [&t, full](int s) { return drawSliderTrack(t, full, s); });
            } else if (stem == QLatin1String("slider_button")) {
                jobs.addScaled(path, [&t](int s) { return drawSliderButton(t, s); });
            } else if (stem.startsWith(QLatin1String("filter_"))) {
                // Skips the seven characters of the prefix: filter_novelune becomes novelune.
                const QString f = stem.mid(7);
                jobs.addScaled(path, [&t, f](int s) { return filterThumbnail(f, 60 * s, t.thumbnailBorder); });
            } else if (stem.startsWith(QLatin1String("share_")) || stem.startsWith(QLatin1String("source_"))) {
                jobs.addScaled(path, [&t, stem](int s) { return drawTile(t, stem, 60 * s, s); });
            } else {
                // A small icon shares the drawing of its full-size name, but its size still comes
                // from the unchopped stem.
                QString g = stem;
                if (g.endsWith(QLatin1String("_small")))
                    g.chop(6);
                // Looked up while queueing, so a missing drawing ends the run before any file is
                // written. The job keeps the bare pointer, so the text must outlive the queue.
                const char* body = glyph(g);
                if (!body)
                    qFatal("no drawing for %s", qPrintable(name));
                const int pts = pointSize(stem);
                jobs.addScaled(path, [&t, body, pts](int s) { return drawGlyph(t, body, pts * s, s, 0.04); });
            }
        }
    }
}

} // namespace gen
