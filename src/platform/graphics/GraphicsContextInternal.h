#pragma once
// The parts of GraphicsContext that its source files share (not for use elsewhere):
// the graphics state, and small conversions between Qt, Cairo and Core Graphics terms.
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/GraphicsInternal.h"

#include <QRect>
#include <QTransform>

#include <cairo.h>

#include <memory>

namespace inkora::platform {

struct GraphicsContext::State {
    BlendMode blend = BlendMode::Normal;
    double alpha = 1.0;
    Color fill = Color::blackColor();
    Color stroke = Color::blackColor();
    QSizeF patternPhase{0, 0};
    bool antialias = true;
    bool allowsAntialias = true;
    InterpolationQuality interpolation = InterpolationQuality::Default;
    double flatness = 0.5;
    bool shadow = false;
    QSizeF shadowOffset{0, 0};
    double shadowBlur = 0;
    Color shadowColor = Color::white(0, 1.0 / 3.0);
    // Device-space (memory rows of the bitmap) alpha clip from clipToMask, W × H.
    std::shared_ptr<graphics_internal::Scratch> mask;
    // Whether a clip path or rectangle was set (the stamping loop of drawPixelExact
    // runs only without one).
    bool clipped = false;
    bool smoothFonts = true, allowsSmoothFonts = true;
    bool subpixelPositionFonts = true, allowsSubpixelPositioning = true;
    bool subpixelQuantizeFonts = true, allowsSubpixelQuantization = true;
};

struct GraphicsContext::Layer {
    std::size_t stateDepth = 0;
};

namespace graphics_internal {

// The Cairo operator of a Core Graphics blend mode (plus darker is our own loop).
cairo_operator_t cairoOperator(BlendMode m);

// Operators Cairo applies outside the drawn shape (within the clip); Core Graphics
// limits every mode to the shape, so these go through a coverage mask.
inline bool isUnboundedInCairo(BlendMode m)
{
    return m == BlendMode::SourceIn || m == BlendMode::SourceOut || m == BlendMode::DestinationIn ||
        m == BlendMode::DestinationAtop;
}

// Modes that, once the shape is flattened into a layer, need the shape's coverage
// kept apart from the source's alpha.
inline bool needsCoverage(BlendMode m)
{
    return isUnboundedInCairo(m) || m == BlendMode::Copy || m == BlendMode::Clear;
}

inline cairo_matrix_t toCairo(const QTransform& t)
{
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy());
    return m;
}

inline QTransform fromCairo(const cairo_matrix_t& m)
{
    return QTransform(m.xx, m.yx, m.xy, m.yy, m.x0, m.y0);
}

inline cairo_filter_t cairoFilter(InterpolationQuality q)
{
    switch (q) {
    case InterpolationQuality::None: return CAIRO_FILTER_NEAREST;
    case InterpolationQuality::Low: return CAIRO_FILTER_BILINEAR;
    default: return CAIRO_FILTER_GOOD;
    }
}

// The filter for masks and clips: nearest when interpolation is off, good otherwise.
inline cairo_filter_t maskFilter(InterpolationQuality q)
{
    return q == InterpolationQuality::None ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD;
}

// Core Graphics' device space of a bitmap `height` rows high: origin bottom-left, y up.
inline QTransform flipFor(int height)
{
    return QTransform(1, 0, 0, -1, 0, height);
}

// Gives `c` the matrix of `from`, moved so that device pixel `origin` is c's (0, 0):
// for drawing into a scratch bitmap that stands at `origin` of the target.
inline void setShiftedMatrix(cairo_t* c, cairo_t* from, const QPoint& origin)
{
    cairo_matrix_t m;
    cairo_get_matrix(from, &m);
    cairo_matrix_t shift;
    cairo_matrix_init_translate(&shift, -origin.x(), -origin.y());
    cairo_matrix_t mm;
    cairo_matrix_multiply(&mm, &m, &shift);
    cairo_set_matrix(c, &mm);
}

// Sets the context's current path aside and restores it afterwards, for calls that
// draw their own shape without touching the current path.
struct PathKeeper {
    cairo_t* cr;
    cairo_path_t* saved;
    explicit PathKeeper(cairo_t* c)
        : cr(c)
        , saved(cairo_copy_path(c))
    {
        cairo_new_path(c);
    }
    ~PathKeeper()
    {
        cairo_new_path(cr);
        cairo_append_path(cr, saved);
        cairo_path_destroy(saved);
    }
    PathKeeper(const PathKeeper&) = delete;
    PathKeeper& operator=(const PathKeeper&) = delete;
};

// Whether large smooth picture draws into a bitmap may be split into row bands on the
// workers (the bytes are the same either way; tests compare the two).
void setBandedImageDrawing(bool on);
bool bandedImageDrawing();
// How many draws were split into bands so far.
int bandedImageDraws();

} // namespace graphics_internal
} // namespace inkora::platform
