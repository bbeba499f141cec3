/*
 * Turns a text request into positioned glyphs, a rounded-up size and, on demand, vector outlines,
 * using Qt's text layout. Measuring and full layout share one routine, so both break, shorten and
 * align lines alike. Full layouts go through a small process-wide cache guarded by a mutex, and
 * callers share the stored result by pointer. Outlines are built from the glyph list the first
 * time either path accessor is called.
 */
#include "ui/OutlineTextLayout.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QMutex>
#include <QRawFont>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <vector>

// Qt's logical resolution for point sizes (the same value QFont uses to turn points
// into pixels when a font is laid out without a paint device).
Q_GUI_EXPORT int qt_defaultDpiY();

namespace inkora {

namespace {

constexpr double kSmallestPointSize = 0.01;
constexpr double kLargestPointSize = 100000;
constexpr int kCacheEntries = 24;

// Everything before the result is the lookup key. The shared pointer keeps a result alive for its
// holders after the entry is dropped.
struct CacheEntry {
    QString text;
    QString fontKey;
    double width;
    qint64 lines;
    int alignment;
    int lineBreakMode;
    double heightLimit;
    std::shared_ptr<const TextLayoutResult> result;
};

QMutex g_cacheMutex;
std::vector<CacheEntry>& cache()
{
    static std::vector<CacheEntry> entries;
    return entries;
}

// False for NaN, infinity, zero and negative widths. Layout then has no box: nothing wraps or is
// shortened, and lines align against the widest one.
bool usableWidth(double w)
{
    return std::isfinite(w) && w > 0 && w <= 2147483646.0;
}

QTextOption::WrapMode wrapModeFor(int lineBreakMode, bool wraps)
{
    if (!wraps)
        return QTextOption::NoWrap;
    if (lineBreakMode == int(LineBreakMode::CharWrap))
        return QTextOption::WrapAnywhere;
    if (lineBreakMode == int(LineBreakMode::WordWrap))
        return QTextOption::WrapAtWordBoundaryOrAnywhere;
    return QTextOption::NoWrap;
}

// Lays the text out; calls `line` for each line kept (its QTextLine and the x offset
// that aligns it in the box).
struct Laid {
    QTextLayout layout;
    std::vector<std::pair<int, double>> lines; // line index, x offset
    double width = 0;                           // widest natural line
    double height = 0;
};

// Breaks the text into lines stacked from y = 0, then works out an x offset for each. The offsets
// need a second pass because, without a usable width, the box is the widest line, known only once
// all lines exist.
void doLayout(const TextLayoutRequest& r, double heightLimit, Laid& out)
{
    QString text = r.text;
    // The pair must be replaced first; otherwise "a\r\nb" would become two separators with an
    // empty line between them.
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    const bool boxed = usableWidth(r.width);
    const bool wraps = boxed && (r.lineBreakMode == int(LineBreakMode::WordWrap) ||
                                 r.lineBreakMode == int(LineBreakMode::CharWrap));
    const QFont font = OutlineTextLayout::unhinted(r.font);
    // Truncating modes shorten each paragraph to the width (one line each).
    if (boxed && !wraps && r.lineBreakMode >= int(LineBreakMode::TruncateHead)) {
        const Qt::TextElideMode mode = r.lineBreakMode == int(LineBreakMode::TruncateHead)     ? Qt::ElideLeft
                                       : r.lineBreakMode == int(LineBreakMode::TruncateMiddle) ? Qt::ElideMiddle
                                                                                              : Qt::ElideRight;
        // Each paragraph is shortened separately, so one long paragraph does not swallow those
        // after it.
        const QFontMetricsF fm(font);
        QStringList paragraphs = text.split(QChar::LineSeparator);
        for (QString& p : paragraphs)
            p = fm.elidedText(p, mode, r.width);
        text = paragraphs.join(QChar::LineSeparator);
    }
    out.layout.setText(text);
    out.layout.setFont(font);
    // Qt's own alignment stays left because the offset is added later by hand; aligning here too
    // would shift the glyphs twice.
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(wrapModeFor(r.lineBreakMode, wraps));
    option.setUseDesignMetrics(true);
    out.layout.setTextOption(option);
    out.layout.setCacheEnabled(true);

    // Without wrapping, the line is made so wide that in practice only a separator ends it.
    const double lineWidth = wraps ? r.width : 1e9;
    double y = 0;
    out.layout.beginLayout();
    std::vector<int> kept;
    for (;;) {
        // Zero or a negative count means no limit on lines.
        if (r.numberOfLines > 0 && qint64(kept.size()) >= r.numberOfLines)
            break;
        // Tested before a line is created, so the last one may cross the limit, and the first is
        // kept however small the limit. With 20-high lines and a limit of 50, lines at 0, 20 and
        // 40 are kept, giving a height of 60.
        if (std::isfinite(heightLimit) && !kept.empty() && y >= heightLimit)
            break;
        QTextLine line = out.layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
        out.width = std::max(out.width, double(line.naturalTextWidth()));
        kept.push_back(line.lineNumber());
    }
    out.layout.endLayout();
    out.height = y;
    const double box = boxed ? r.width : out.width;
    for (int i : kept) {
        const QTextLine line = out.layout.lineAt(i);
        double dx = 0;
        const double free = box - line.naturalTextWidth();
        if (r.alignment == int(TextAlignment::Center))
            dx = free / 2;
        else if (r.alignment == int(TextAlignment::Right))
            dx = free;
        out.lines.emplace_back(i, dx);
    }
}

} // namespace

// The value is in pixels at Qt's default resolution: 12 points at 96 dpi gives 16. A font set by
// pixel size returns that size unchanged.
double OutlineTextLayout::pointSize(const QFont& font)
{
    if (font.pixelSize() > 0)
        return font.pixelSize();
    const double dpi = qt_defaultDpiY() > 0 ? qt_defaultDpiY() : 72;
    return font.pointSizeF() * dpi / 72.0;
}

// Inverse of pointSize: 16 at 96 dpi sets 12 Qt points. Non-finite input is replaced before the
// clamp, which would let NaN through.
QFont OutlineTextLayout::fontWithPointSize(const QFont& font, double points)
{
    double p = std::isfinite(points) ? points : kSmallestPointSize;
    p = std::clamp(p, kSmallestPointSize, kLargestPointSize);
    QFont f = unhinted(font);
    const double dpi = qt_defaultDpiY() > 0 ? qt_defaultDpiY() : 72;
    f.setPointSizeF(p * 72.0 / dpi);
    return f;
}

QFont OutlineTextLayout::unhinted(const QFont& font)
{
    QFont f = font;
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::StyleStrategy(QFont::NoSubpixelAntialias | QFont::PreferOutline));
    return f;
}

// Lays out afresh without the cache or a height limit, though the request's line count still
// applies. Sizes round up, so 100.2 becomes 101.
QSizeF OutlineTextLayout::measure(const TextLayoutRequest& request)
{
    if (request.text.isEmpty())
        return QSizeF(0, 0);
    Laid laid;
    doLayout(request, INFINITY, laid);
    return QSizeF(std::ceil(laid.width), std::ceil(laid.height));
}

std::shared_ptr<const TextLayoutResult> OutlineTextLayout::layout(const TextLayoutRequest& request,
                                                                 double heightLimit)
{
    // Built from the same unhinted form that layout uses, so fonts differing only in hinting share
    // an entry.
    const QString fontKey = unhinted(request.font).key();
    {
        // Held for the lookup only, so layout runs unlocked. Two threads missing together each
        // store an entry, and later lookups return the earlier one.
        QMutexLocker lock(&g_cacheMutex);
        for (const CacheEntry& e : cache()) {
            if (e.width == request.width && e.lines == request.numberOfLines && e.alignment == request.alignment &&
                e.lineBreakMode == request.lineBreakMode &&
                (e.heightLimit == heightLimit || (std::isnan(e.heightLimit) && std::isnan(heightLimit))) &&
                e.fontKey == fontKey && e.text == request.text)
                return e.result;
        }
    }

    auto result = std::make_shared<TextLayoutResult>();
    result->maxHeight = heightLimit;
    if (!request.text.isEmpty()) {
        Laid laid;
        doLayout(request, heightLimit, laid);
        result->size = QSizeF(std::ceil(laid.width), std::ceil(laid.height));
        result->lineCount = int(laid.lines.size());
        for (const auto& [index, dx] : laid.lines) {
            const QTextLine line = laid.layout.lineAt(index);
            const QList<QGlyphRun> runs = line.glyphRuns();
            for (const QGlyphRun& run : runs) {
                const QRawFont raw = run.rawFont();
                if (!raw.isValid())
                    continue;
                int fontIndex = -1;
                for (std::size_t f = 0; f < result->fonts.size(); ++f)
                    if (result->fonts[f] == raw)
                        fontIndex = int(f);
                if (fontIndex < 0) {
                    fontIndex = int(result->fonts.size());
                    result->fonts.push_back(raw);
                }
                const QList<quint32> idx = run.glyphIndexes();
                const QList<QPointF> pos = run.positions();
                // The line's offset is baked into each glyph origin here, so outlines need no
                // further alignment.
                for (qsizetype g = 0; g < idx.size() && g < pos.size(); ++g)
                    result->glyphs.push_back({fontIndex, idx[g], QPointF(pos[g].x() + dx, pos[g].y())});
            }
        }
    }

    QMutexLocker lock(&g_cacheMutex);
    auto& entries = cache();
    // Drops the entry stored longest ago; a hit does not renew an entry's place.
    if (int(entries.size()) >= kCacheEntries)
        entries.erase(entries.begin());
    entries.push_back(CacheEntry{request.text, fontKey, request.width, request.numberOfLines, request.alignment,
                                 request.lineBreakMode, heightLimit, result});
    return result;
}

void TextLayoutResult::buildPaths() const
{
    // Outlines of each glyph once per font, placed by translation.
    std::vector<QHash<quint32, QPainterPath>> byFont(fonts.size());
    QPainterPath all;
    // With winding fill, overlapping glyphs stay solid where the odd-even rule could cut holes.
    all.setFillRule(Qt::WindingFill);
    for (const Glyph& g : glyphs) {
        if (g.font < 0 || std::size_t(g.font) >= fonts.size())
            continue;
        QHash<quint32, QPainterPath>& byIndex = byFont[std::size_t(g.font)];
        auto it = byIndex.find(g.index);
        if (it == byIndex.end())
            it = byIndex.insert(g.index, fonts[std::size_t(g.font)].pathForGlyph(g.index));
        if (!it->isEmpty())
            all.addPath(it->translated(g.origin));
    }
    m_painterPath = all;
    m_path = platform::Path::fromQPainterPath(all);
}

const platform::Path& TextLayoutResult::path() const
{
    // Both accessors share this flag, so whichever runs first builds both forms, once, even when
    // threads share a cached result.
    std::call_once(m_built, [this] { buildPaths(); });
    return m_path;
}

const QPainterPath& TextLayoutResult::painterPath() const
{
    std::call_once(m_built, [this] { buildPaths(); });
    return m_painterPath;
}

void OutlineTextLayout::clearCache()
{
    QMutexLocker lock(&g_cacheMutex);
    cache().clear();
}

} // namespace inkora
