#pragma once
// The one text engine of the outlined labels: lays a text out with QTextLayout and
// turns its glyph runs into our Path (QRawFont::pathForGlyph), unhinted and with
// design metrics, so that what is measured is exactly what is filled or stroked, at
// every scale. Font sizes are in points, one point being one unit of user space.
#include "platform/graphics/Path.h"
#include "ui/Helpers.h"

#include <QFont>
#include <QRawFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace inkora {

// Alignment numbers of the system's text alignment.
enum class TextAlignment : int { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };
// Line-break modes: LineBreakMode of ui/Helpers.h (the system's numbers).

struct TextLayoutRequest {
    QString text;
    QFont font;
    double width = 0;          // wrapping width; <= 0 or not finite: one line per paragraph
    qint64 numberOfLines = 0;  // 0: no limit
    int alignment = 0;         // TextAlignment
    int lineBreakMode = 0;     // LineBreakMode
};

// A laid-out text: its size and the glyph outlines, with the text's top-left at (0, 0)
// and y growing downwards.
class TextLayoutResult {
public:
    QSizeF size;               // widest line (its natural width) × total line height
    int lineCount = 0;
    // Every glyph's outline, positioned (made on first use).
    const platform::Path& path() const;
    // The same outlines, for Qt callers and hit tests.
    const QPainterPath& painterPath() const;
    // The glyphs one by one: the font (an index into `fonts`), the glyph and its
    // origin.
    struct Glyph {
        int font = 0;
        quint32 index = 0;
        QPointF origin;
    };
    std::vector<Glyph> glyphs;
    std::vector<QRawFont> fonts;
    // Lines whose top lies below this height are left out (drawing into a rectangle).
    double maxHeight = 0;

private:
    void buildPaths() const;
    mutable std::once_flag m_built;
    mutable platform::Path m_path;
    mutable QPainterPath m_painterPath;
};

class OutlineTextLayout {
public:
    // The size the text needs (size-that-fits): unlimited height, ceiling values as
    // the platform's labels answer them. Empty text: (0, 0).
    static QSizeF measure(const TextLayoutRequest& request);
    // The outlines of the text laid out for `request`, leaving out lines that start at
    // or below `heightLimit` (a non-finite limit keeps all). Results are cached (a small
    // cache of recent layouts), so repeated passes of one label reuse the outlines.
    static std::shared_ptr<const TextLayoutResult> layout(const TextLayoutRequest& request,
                                                         double heightLimit = INFINITY);

    // A font's size in points (its pixel size at scale 1).
    static double pointSize(const QFont& font);
    // The font at a size in points (fractional sizes kept); hinting off. A size that is
    // not finite or not above 0 gives the smallest size the engine draws (0.01).
    static QFont fontWithPointSize(const QFont& font, double points);
    // The font prepared for unhinted layout (hinting off, kerning on).
    static QFont unhinted(const QFont& font);

    // Drops the cached layouts (tests).
    static void clearCache();
};

} // namespace inkora
