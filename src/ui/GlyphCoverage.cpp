/*
 * Fills a text by summing 8-bit glyph masks into one coverage buffer and handing that to the
 * graphics context. fill checks the transform, finds or renders the masks under the cache mutex,
 * then composites after the lock is released; the shared pointers it holds keep masks alive if
 * another thread empties the cache meanwhile. A mask is placed relative to its glyph's whole-pixel
 * origin, so it serves wherever the same font, glyph, scale and phase come up again.
 */
#include "ui/GlyphCoverage.h"

#include <QHash>
#include <QMutex>
#include <QPainterPath>
#include <QRect>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace inkora::GlyphCoverage {

namespace {

// Cached glyphs above this many bytes are dropped before the next text is drawn.
constexpr std::size_t kCacheBytes = 48u << 20;
// Coverage buffers beyond this many pixels are not made (the outlines are filled).
constexpr double kMaxCoveragePixels = 64.0 * 1024 * 1024;
// A text of at most this many glyphs whose glyph boxes add up to less than this share
// of its area is composited box by box.
constexpr std::size_t kMaxBoxes = 256;
constexpr double kBoxedShare = 0.75;

// data holds height rows of stride bytes, one coverage byte per pixel. A width of 0 stands for a
// glyph with nothing to draw.
struct Mask {
    int left = 0, top = 0; // device offset of the first pixel from the glyph's whole-pixel origin
    int width = 0, height = 0, stride = 0;
    std::vector<std::uint8_t> data;
};

// Holds what decides a mask's pixels. phases belongs to it because px 1 of 4 and px 1 of 8 are
// different offsets.
struct Key {
    int font;
    quint32 glyph;
    qint64 sx, sy; // device scale, in 1/4096
    int px, py;    // phase, in 1/phases of a pixel
    int phases;
    bool operator==(const Key& o) const
    {
        // A field left out here would let a mask drawn for another scale or phase be reused.
        return font == o.font && glyph == o.glyph && sx == o.sx && sy == o.sy && px == o.px && py == o.py &&
               phases == o.phases;
    }
};

struct KeyHash {
    std::size_t operator()(const Key& k) const
    {
        std::size_t h = std::hash<qint64>()(k.sx * 31 + k.sy);
        h = h * 1000003u ^ std::size_t(k.glyph);
        h = h * 1000003u ^ std::size_t(k.font);
        // Different phases can add up alike: py 0 with 8 phases and py 1 with 4 both contribute 8.
        // That costs only a longer bucket, as equality decides.
        h = h * 1000003u ^ std::size_t(k.px * 64 + k.py * 4 + k.phases);
        return h;
    }
};

// The mutex guards the other members. Emptying masks leaves fontIds alone, so an id keeps meaning
// the same font.
struct Cache {
    QMutex mutex;
    QHash<QString, int> fontIds;
    std::unordered_map<Key, std::shared_ptr<const Mask>, KeyHash> masks;
    std::size_t bytes = 0;
};

Cache& cache()
{
    // Allocated once and not deleted, so drawing during static destruction still finds a live
    // cache.
    static Cache* c = new Cache;
    return *c;
}

// Fonts of one family and style from different files differ in their header table
// (checksum and dates), which the key includes.
QString fontKey(const QRawFont& f)
{
    return f.familyName() + QLatin1Char('/') + f.styleName() + QLatin1Char('/') +
           QString::number(f.pixelSize(), 'g', 12) + QLatin1Char('/') + QString::number(int(f.weight())) +
           QLatin1Char('/') + QString::number(int(f.style())) + QLatin1Char('/') +
           QString::fromLatin1(f.fontTable("head").toHex());
}

std::shared_ptr<const Mask> render(const QRawFont& font, quint32 glyph, double sx, double sy, double fx, double fy)
{
    const QPainterPath path = font.pathForGlyph(glyph);
    auto mask = std::make_shared<Mask>();
    // A blank glyph such as a space gets an empty mask, which is cached like the others; nullptr
    // is kept for a mask of unusable size.
    if (path.isEmpty())
        return mask;
    const QRectF b = path.boundingRect();
    const double x0 = sx * b.left() + fx, x1 = sx * b.right() + fx;
    const double y0 = sy * b.top() + fy, y1 = sy * b.bottom() + fy;
    // A negative scale swaps the edges, so they are sorted before being rounded outward.
    const double l = std::min(x0, x1), r = std::max(x0, x1), t = std::min(y0, y1), bt = std::max(y0, y1);
    if (!(std::isfinite(l) && std::isfinite(r) && std::isfinite(t) && std::isfinite(bt)))
        return mask;
    // Leaves a spare pixel on each side of the outward-rounded box. With l = 2.3 and r = 7.6, left
    // is 1 and width is 8 + 1 - 1 = 8, so columns 1 to 8 hold the outline.
    mask->left = int(std::floor(l)) - 1;
    mask->top = int(std::floor(t)) - 1;
    mask->width = int(std::ceil(r)) + 1 - mask->left;
    mask->height = int(std::ceil(bt)) + 1 - mask->top;
    if (mask->width <= 0 || mask->height <= 0 || double(mask->width) * mask->height > kMaxCoveragePixels)
        return nullptr;
    // Cairo sets its own row alignment, so stride can exceed width and rows must be stepped by
    // stride.
    mask->stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, mask->width);
    mask->data.assign(std::size_t(mask->stride) * std::size_t(mask->height), 0);
    cairo_surface_t* s = cairo_image_surface_create_for_data(mask->data.data(), CAIRO_FORMAT_A8, mask->width,
                                                             mask->height, mask->stride);
    cairo_t* cr = cairo_create(s);
    // The same flattening as a path fill at flatness 1.
    cairo_set_tolerance(cr, 0.2);
    // Cairo applies the later call to points first: the outline is scaled, then shifted by the
    // phase and the mask's corner.
    cairo_translate(cr, fx - mask->left, fy - mask->top);
    cairo_scale(cr, sx, sy);
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement: cairo_move_to(cr, e.x, e.y); break;
        case QPainterPath::LineToElement: cairo_line_to(cr, e.x, e.y); break;
        case QPainterPath::CurveToElement:
            // Qt stores a cubic as three elements: the first control point here, then the second
            // control point and the end point, which i += 2 steps over.
            if (i + 2 < path.elementCount()) {
                const QPainterPath::Element c2 = path.elementAt(i + 1), to = path.elementAt(i + 2);
                cairo_curve_to(cr, e.x, e.y, c2.x, c2.y, to.x, to.y);
                i += 2;
            }
            break;
        case QPainterPath::CurveToDataElement: break;
        }
    }
    cairo_set_fill_rule(cr, path.fillRule() == Qt::OddEvenFill ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
    cairo_destroy(cr);
    // Finishing writes out pending drawing and ends the surface's use of mask->data, which it
    // borrows and does not own.
    cairo_surface_finish(s);
    cairo_surface_destroy(s);
    return mask;
}

// dst[i] = min(255, dst[i] + src[i]).
void addSaturated(std::uint8_t* dst, const std::uint8_t* src, int n)
{
    int x = 0;
#ifdef __SSE2__
    // Adds sixteen pixels at a time, saturating; the loop below takes the rest of the row, or all
    // of it without SSE2. Either way 200 + 100 gives 255.
    for (; x + 16 <= n; x += 16) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + x));
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_adds_epu8(d, s));
    }
#endif
    for (; x < n; ++x) {
        const unsigned sum = unsigned(dst[x]) + src[x];
        dst[x] = std::uint8_t(sum > 255 ? 255 : sum);
    }
}

struct Placed {
    std::shared_ptr<const Mask> mask;
    QRect rect; // device pixels
};

} // namespace

bool fill(platform::GraphicsContext& context, const TextLayoutResult& layout, const QPointF& origin)
{
    cairo_t* cr = context.cairo();
    if (!cr || !context.isValid())
        return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // Masks are drawn with scale and offset alone, so rotation and skew are refused. The negated
    // size tests also catch NaN.
    if (std::fabs(m.xy) > 1e-9 || std::fabs(m.yx) > 1e-9 || !(std::fabs(m.xx) > 1e-6) || !(std::fabs(m.yy) > 1e-6) ||
        !std::isfinite(m.xx) || !std::isfinite(m.yy) || !std::isfinite(m.x0) || !std::isfinite(m.y0))
        return false;
    if (layout.glyphs.empty())
        return true;

    // The device area drawing can reach.
    double cx0, cy0, cx1, cy1;
    cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
    cairo_user_to_device(cr, &cx0, &cy0);
    cairo_user_to_device(cr, &cx1, &cy1);
    // Clamping to 1e9 keeps the conversions to int below in range.
    const double clipL = std::max(-1e9, std::min(cx0, cx1)), clipR = std::min(1e9, std::max(cx0, cx1));
    const double clipT = std::max(-1e9, std::min(cy0, cy1)), clipB = std::min(1e9, std::max(cy0, cy1));
    // QRect's second corner is inclusive, hence the - 1: edges 0 and 100 give columns 0 to 99.
    const QRect clip(QPoint(int(std::floor(clipL)), int(std::floor(clipT))),
                     QPoint(int(std::ceil(clipR)) - 1, int(std::ceil(clipB)) - 1));
    if (clip.isEmpty())
        return true;

    // Rounding the scale to 1/4096 lets tiny floating-point differences share a mask; a scale of 2
    // becomes 8192.
    const qint64 ksx = qint64(std::llround(m.xx * 4096)), ksy = qint64(std::llround(m.yy * 4096));
    std::vector<Placed> placed;
    placed.reserve(layout.glyphs.size());
    QRect bounds;
    {
        Cache& c = cache();
        QMutexLocker lock(&c.mutex);
        // Trimmed only before the lookups, so the total may pass the limit while one text is
        // gathered.
        if (c.bytes > kCacheBytes) {
            c.masks.clear();
            c.bytes = 0;
        }
        std::vector<int> ids(layout.fonts.size());
        std::vector<int> phases(layout.fonts.size());
        for (std::size_t f = 0; f < layout.fonts.size(); ++f) {
            const QString k = fontKey(layout.fonts[f]);
            auto it = c.fontIds.find(k);
            if (it == c.fontIds.end())
                it = c.fontIds.insert(k, int(c.fontIds.size()));
            ids[f] = *it;
            const double devicePixels = layout.fonts[f].pixelSize() * std::max(std::fabs(m.xx), std::fabs(m.yy));
            // Larger glyphs get coarser phases: a 20-pixel font at scale 2 covers 40 device pixels
            // and uses 8, while at scale 10 it covers 200 and uses 4.
            phases[f] = devicePixels <= 96 ? 8 : devicePixels <= 320 ? 4 : 2;
        }
        for (const TextLayoutResult::Glyph& g : layout.glyphs) {
            if (g.font < 0 || std::size_t(g.font) >= layout.fonts.size())
                continue;
            const int n = phases[std::size_t(g.font)];
            const double dx = m.xx * (origin.x() + g.origin.x()) + m.x0;
            const double dy = m.yy * (origin.y() + g.origin.y()) + m.y0;
            if (!(std::fabs(dx) < 1e9 && std::fabs(dy) < 1e9))
                continue;
            // Splits the position into a whole pixel and the nearest phase. With n = 8, dx = 10.97
            // gives 0.97 * 8 = 7.76, which rounds to 8 and so becomes phase 0 of pixel 11.
            double ix = std::floor(dx), iy = std::floor(dy);
            int px = int(std::lround((dx - ix) * n)), py = int(std::lround((dy - iy) * n));
            if (px == n)
                px = 0, ix += 1;
            if (py == n)
                py = 0, iy += 1;
            const Key key{ids[std::size_t(g.font)], g.index, ksx, ksy, px, py, n};
            auto it = c.masks.find(key);
            if (it == c.masks.end()) {
                std::shared_ptr<const Mask> mask =
                    render(layout.fonts[std::size_t(g.font)], g.index, m.xx, m.yy, double(px) / n, double(py) / n);
                // Nothing has been handed to the context yet, so the caller can fill the outlines
                // without drawing any glyph twice.
                if (!mask)
                    return false;
                c.bytes += mask->data.size() + sizeof(Mask);
                it = c.masks.emplace(key, std::move(mask)).first;
            }
            const Mask& mask = *it->second;
            if (mask.width <= 0 || mask.data.empty())
                continue;
            const QRect r(int(ix) + mask.left, int(iy) + mask.top, mask.width, mask.height);
            if (!r.intersects(clip))
                continue;
            placed.push_back({it->second, r});
            bounds = bounds.united(r);
        }
    }
    const QRect area = bounds.intersected(clip);
    if (area.isEmpty())
        return true;
    if (double(area.width()) * area.height() > kMaxCoveragePixels)
        return false;
    // A few large glyphs that leave much of their area empty are composited through
    // their own boxes only; many small glyphs, or boxes covering most of the area,
    // cost less as one paint of the whole area.
    std::vector<QRect> boxes;
    if (placed.size() <= kMaxBoxes) {
        double boxPixels = 0;
        boxes.reserve(placed.size());
        for (const Placed& p : placed) {
            const QRect r = p.rect.intersected(area);
            if (r.isEmpty())
                continue;
            boxes.push_back(r);
            boxPixels += double(r.width()) * r.height();
        }
        // Two 30 x 40 boxes in a 100 x 40 area add up to 2400 pixels, below 0.75 * 4000 = 3000, so
        // the boxes are kept. Overlapping pixels count once per box.
        if (boxPixels > kBoxedShare * double(area.width()) * area.height())
            boxes.clear();
    }
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, area.width());
    const std::size_t bytes = std::size_t(stride) * std::size_t(area.height());
    // Boxed, only the boxes are read, so only they need clearing.
    std::unique_ptr<std::uint8_t[]> coverage(boxes.empty() ? new std::uint8_t[bytes]() : new std::uint8_t[bytes]);
    // Boxes can overlap, so they are all cleared before the first glyph is added; clearing each
    // just before its own glyph would wipe a neighbour's pixels.
    for (const QRect& r : boxes)
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memset(coverage.get() + std::size_t(y - area.top()) * std::size_t(stride) +
                            std::size_t(r.left() - area.left()),
                        0, std::size_t(r.width()));
    for (const Placed& p : placed) {
        const QRect r = p.rect.intersected(area);
        if (r.isEmpty())
            continue;
        const Mask& mask = *p.mask;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            // Source offsets count from the glyph's full box and destination offsets from the
            // area, so a glyph cut by the clip starts partway into its mask.
            const std::uint8_t* src = mask.data.data() + std::size_t(y - p.rect.top()) * std::size_t(mask.stride) +
                                      std::size_t(r.left() - p.rect.left());
            std::uint8_t* dst = coverage.get() + std::size_t(y - area.top()) * std::size_t(stride) +
                                std::size_t(r.left() - area.left());
            addSaturated(dst, src, r.width());
        }
    }
    context.fillDeviceCoverage(area.x(), area.y(), area.width(), area.height(), coverage.get(), stride, boxes);
    return true;
}

void clearCache()
{
    Cache& c = cache();
    QMutexLocker lock(&c.mutex);
    c.masks.clear();
    c.bytes = 0;
}

} // namespace inkora::GlyphCoverage
