// GraphicsContext: construction, the graphics state and CTM, paths, painting them and
// clipping. Compositing and images are in GraphicsContextCompositing.cpp and
// GraphicsContextImages.cpp.
#include "platform/graphics/GraphicsContext.h"

#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContextInternal.h"

#include <QPainterPathStroker>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace inkora::platform {

using namespace graphics_internal;

// --- construction ---

GraphicsContext::GraphicsContext(std::uint8_t* data, int width, int height, int bytesPerRow, Format format)
{
    // The context draws straight into the caller's memory and does not own it, so the block must
    // outlive the context.
    init(data, width, height, bytesPerRow, format);
}

GraphicsContext::GraphicsContext(std::shared_ptr<PixelStorage> pixels)
    : m_pixels(std::move(pixels))
{
    // Holding m_pixels keeps the memory alive for as long as the surface points into it. Null
    // storage still goes through init, which leaves an invalid context with one graphics state.
    if (m_pixels)
        init(m_pixels->data(), m_pixels->width(), m_pixels->height(), m_pixels->bytesPerRow(),
             Format::BGRA8Premultiplied);
    else
        init(nullptr, 0, 0, 0, Format::BGRA8Premultiplied);
}

std::unique_ptr<GraphicsContext> GraphicsContext::create(int width, int height, Format format)
{
    if (width < 1 || height < 1)
        return nullptr;
    if (format == Format::BGRA8Premultiplied) {
        auto storage = PixelStorage::allocate(width, height);
        if (!storage)
            return nullptr;
        auto ctx = std::make_unique<GraphicsContext>(std::move(storage));
        return ctx->isValid() ? std::move(ctx) : nullptr;
    }
    const int stride = strideForWidth(width, format);
    // Cairo answers -1 for a width it cannot handle, which ends here and never reaches the size
    // calculation.
    if (stride <= 0)
        return nullptr;
    // Multiplied as size_t, because the product of two valid ints can exceed an int. The trailing
    // () on the allocation below zeroes the block, so a new context starts fully transparent.
    const std::size_t bytes = std::size_t(stride) * std::size_t(height);
    std::shared_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[bytes]());
    if (!block)
        return nullptr;
    auto ctx = std::make_unique<GraphicsContext>(block.get(), width, height, stride, format);
    if (!ctx->isValid())
        return nullptr;
    // The context was built on the raw pointer and takes over ownership only now. Moving the
    // shared_ptr does not move the block, so the pointer in the surface stays good.
    ctx->m_ownedBlock = std::move(block);
    return ctx;
}

int GraphicsContext::strideForWidth(int width, Format format)
{
    // Cairo chooses the row length, padding included: an Alpha8 row of 10 pixels takes 12 bytes, a
    // 32-bit row of 10 pixels takes 40.
    return cairo_format_stride_for_width(format == Format::Alpha8 ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32, width);
}

void GraphicsContext::init(std::uint8_t* data, int width, int height, int bytesPerRow, Format format)
{
    // Comes before every check, so that cur() has a state to return even in an invalid context.
    // Setters such as setAlpha and setFillColorWithColor rely on this, as they do not test m_cr.
    m_states.emplace_back();
    m_format = format;
    // Rows must be at least as long as Cairo needs and a multiple of 4 bytes. When a check fails,
    // init returns before it creates m_cr, and isValid answers false.
    if (!data || width < 1 || height < 1 || bytesPerRow < strideForWidth(width, format) || bytesPerRow % 4 != 0)
        return;
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        data, format == Format::Alpha8 ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32, width, height, bytesPerRow);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return;
    }
    m_surface = s;
    m_cr = cairo_create(s);
    m_data = data;
    m_width = width;
    m_height = height;
    m_bytesPerRow = bytesPerRow;
    // Core Graphics' device space: origin bottom-left, y up.
    cairo_matrix_t flip;
    // Maps y to height - y: in a bitmap 100 high, y = 0 lands on the bottom edge and y = 100 on
    // the top edge, where the first row in memory is.
    cairo_matrix_init(&flip, 1, 0, 0, -1, 0, height);
    cairo_set_matrix(m_cr, &flip);
    cairo_set_line_width(m_cr, 1.0);
    cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(m_cr, 10.0);
    // This tolerance equals a flatness of 0.5 under the factor setFlatness uses.
    cairo_set_tolerance(m_cr, 0.1);
}

GraphicsContext::~GraphicsContext()
{
    if (m_cr) {
        // The drawing context goes before the surface it draws on. Members are released after this
        // body, so m_pixels or m_ownedBlock still holds the memory while Cairo finishes with it.
        cairo_surface_flush(m_surface);
        cairo_destroy(m_cr);
        cairo_surface_destroy(m_surface);
    }
}

bool GraphicsContext::isValid() const
{
    return m_cr != nullptr;
}

void GraphicsContext::flush()
{
    // Cairo may hold back drawing, so flush before reading or writing the pixels directly, and
    // call markDirty after writing them.
    if (m_surface)
        cairo_surface_flush(m_surface);
}

void GraphicsContext::markDirty()
{
    if (m_surface)
        cairo_surface_mark_dirty(m_surface);
}

void GraphicsContext::markDirtyRect(int x, int y, int width, int height)
{
    // The rectangle is in surface pixels, counted from the top row, and not in user space.
    if (m_surface)
        cairo_surface_mark_dirty_rectangle(m_surface, x, y, width, height);
}

ImagePtr GraphicsContext::makeImage() const
{
    if (!isValid())
        return nullptr;
    cairo_surface_flush(m_surface);
    auto storage = PixelStorage::allocate(m_width, m_height);
    if (!storage)
        return nullptr;
    // Copied row by row, because the rows of the context and of the new storage may have different
    // padding. The image has its own pixels, so later drawing does not change it.
    for (int y = 0; y < m_height; ++y) {
        const std::uint8_t* src = m_data + std::size_t(y) * m_bytesPerRow;
        if (m_format == Format::BGRA8Premultiplied) {
            std::memcpy(storage->row(y), src, std::size_t(m_width) * 4);
        } else {
            std::uint8_t* dst = storage->row(y);
            for (int x = 0; x < m_width; ++x)
                dst[x * 4 + 3] = src[x]; // black at the stored alpha
        }
    }
    return Image::create(std::move(storage));
}

ImageMask GraphicsContext::makeAlphaMask() const
{
    if (!isValid())
        return ImageMask();
    cairo_surface_flush(m_surface);
    // An Alpha8 bitmap already holds one coverage byte per pixel and is passed on directly. The
    // 32-bit format takes the way through an image, whose alpha channel becomes the mask; if that
    // image cannot be made, the answer is an empty mask.
    if (m_format == Format::Alpha8)
        return ImageMask::create(m_width, m_height, m_data, m_bytesPerRow, ImageMask::Kind::Alpha);
    auto image = makeImage();
    return image ? ImageMask::fromImageAlpha(*image) : ImageMask();
}

// --- graphics state ---

GraphicsContext::State& GraphicsContext::cur()
{
    return m_states.back();
}

const GraphicsContext::State& GraphicsContext::cur() const
{
    return m_states.back();
}

void GraphicsContext::saveGState()
{
    if (!m_cr)
        return;
    // The state is split in two: Cairo keeps the matrix, path clip, line settings and tolerance,
    // while m_states keeps colours, blend mode, alpha, shadow, mask and flags. Both stacks must be
    // pushed and popped together, or settings of different levels would mix.
    cairo_save(m_cr);
    m_states.push_back(m_states.back());
}

void GraphicsContext::restoreGState()
{
    if (!m_cr)
        return;
    // The lowest number of states that must remain. Without an open layer the first state stays,
    // as cur() needs it; inside a layer the limit is one more than its recorded stateDepth, so a
    // restore there cannot pop states from before the layer.
    const std::size_t floor = m_layers.empty() ? 1 : m_layers.back().stateDepth + 1;
    if (m_states.size() <= floor)
        return; // unbalanced restore: ignored, as Core Graphics does
    cairo_restore(m_cr);
    m_states.pop_back();
    applyAntialias();
}

int GraphicsContext::gStateDepth() const
{
    // The base state does not count, so a new context answers 0.
    return int(m_states.size()) - 1;
}

// --- CTM ---


void GraphicsContext::translateCTM(double tx, double ty)
{
    // Applied before the existing matrix, as are scaling and rotating. After a translation by 10
    // and then a scale by 2, x = 1 lands at 1 * 2 + 10 = 12.
    if (m_cr)
        cairo_translate(m_cr, tx, ty);
}

void GraphicsContext::scaleCTM(double sx, double sy)
{
    if (m_cr)
        cairo_scale(m_cr, sx, sy);
}

void GraphicsContext::rotateCTM(double radians)
{
    if (m_cr)
        cairo_rotate(m_cr, radians);
}

void GraphicsContext::concatCTM(const QTransform& t)
{
    if (!m_cr)
        return;
    const cairo_matrix_t m = toCairo(t);
    cairo_transform(m_cr, &m);
}

QTransform GraphicsContext::getCTM() const
{
    if (!m_cr)
        return QTransform();
    // Cairo's matrix ends in top-down pixels. A second flip turns that back to the y-up device
    // space, so a new context reports the identity.
    return userToPixelTransform() * flipFor(m_height);
}

void GraphicsContext::setCTM(const QTransform& t)
{
    if (!m_cr)
        return;
    // The inverse of getCTM: the flip is added again, so setCTM(getCTM()) changes nothing.
    // Rebuilding the transform from six numbers drops any perspective part, which a Cairo matrix
    // cannot hold.
    const cairo_matrix_t m = toCairo(QTransform(t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()) * flipFor(m_height));
    cairo_set_matrix(m_cr, &m);
}

void GraphicsContext::setBaseCTM(const QTransform& base)
{
    m_base = base;
}

QTransform GraphicsContext::userToPixelTransform() const
{
    if (!m_cr)
        return QTransform();
    // Unlike getCTM this keeps the flip, so results count rows from the top of the bitmap.
    cairo_matrix_t m;
    cairo_get_matrix(m_cr, &m);
    return fromCairo(m);
}

QPointF GraphicsContext::convertPointToDeviceSpace(const QPointF& p) const
{
    return getCTM().map(p);
}

QPointF GraphicsContext::convertPointToUserSpace(const QPointF& p) const
{
    // QTransform::inverted gives the identity for a matrix that cannot be inverted, such as a
    // scale by 0, so the point then comes back unchanged.
    return getCTM().inverted().map(p);
}

QRectF GraphicsContext::convertRectToDeviceSpace(const QRectF& r) const
{
    // Under a rotation the answer is the box around the turned rectangle, so converting there and
    // back can enlarge it.
    return rectApplyAffineTransform(r, getCTM());
}

QRectF GraphicsContext::convertRectToUserSpace(const QRectF& r) const
{
    return rectApplyAffineTransform(r, getCTM().inverted());
}

QSizeF GraphicsContext::convertSizeToDeviceSpace(const QSizeF& s) const
{
    const QTransform t = getCTM();
    // A size has no position, so the translation is left out. Parts can turn negative: under a
    // scale of (1, -1), 10 by 5 becomes 10 by -5.
    return QSizeF(t.m11() * s.width() + t.m21() * s.height(), t.m12() * s.width() + t.m22() * s.height());
}

QSizeF GraphicsContext::convertSizeToUserSpace(const QSizeF& s) const
{
    const QTransform t = getCTM().inverted();
    return QSizeF(t.m11() * s.width() + t.m21() * s.height(), t.m12() * s.width() + t.m22() * s.height());
}

// --- attributes ---

void GraphicsContext::setBlendMode(int mode)
{
    cur().blend = blendModeFromInt(mode);
}

void GraphicsContext::setBlendMode(BlendMode mode)
{
    cur().blend = blendModeFromInt(int(mode));
}

BlendMode GraphicsContext::blendMode() const
{
    return cur().blend;
}

void GraphicsContext::setAlpha(double alpha)
{
    // NaN would pass through clamp unchanged, so it is caught first and counts as opaque.
    cur().alpha = std::isnan(alpha) ? 1.0 : std::clamp(alpha, 0.0, 1.0);
}

double GraphicsContext::alpha() const
{
    return cur().alpha;
}

void GraphicsContext::setLineWidth(double width)
{
    // A negative width becomes 0; NaN or an infinite width leaves the current one in place.
    if (m_cr && std::isfinite(width))
        cairo_set_line_width(m_cr, std::max(0.0, width));
}

double GraphicsContext::lineWidth() const
{
    return m_cr ? cairo_get_line_width(m_cr) : 1.0;
}

void GraphicsContext::setLineCap(LineCap cap)
{
    if (!m_cr)
        return;
    cairo_set_line_cap(m_cr, cap == LineCap::Round ? CAIRO_LINE_CAP_ROUND
                           : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                   : CAIRO_LINE_CAP_BUTT);
}

void GraphicsContext::setLineJoin(LineJoin join)
{
    if (!m_cr)
        return;
    cairo_set_line_join(m_cr, join == LineJoin::Round ? CAIRO_LINE_JOIN_ROUND
                            : join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                      : CAIRO_LINE_JOIN_MITER);
}

void GraphicsContext::setMiterLimit(double limit)
{
    if (m_cr && std::isfinite(limit))
        cairo_set_miter_limit(m_cr, limit);
}

void GraphicsContext::setLineDash(double phase, const std::vector<double>& lengths)
{
    if (!m_cr)
        return;
    bool any = false;
    for (double l : lengths) {
        // One negative or non-finite length rejects the whole call and the earlier dash stays.
        if (l < 0 || !std::isfinite(l))
            return;
        any = any || l > 0;
    }
    // Cairo treats a dash list of zeros as an error, and an error would stop the context from
    // drawing at all, so such a list gives a solid line just as an empty one does.
    if (lengths.empty() || !any)
        cairo_set_dash(m_cr, nullptr, 0, 0);
    else
        cairo_set_dash(m_cr, lengths.data(), int(lengths.size()), phase);
}

void GraphicsContext::applyAntialias()
{
    // Smoothing needs both flags. This must run after either of them changes, since Cairo reads
    // its own setting and not the state.
    if (m_cr)
        cairo_set_antialias(m_cr, (cur().antialias && cur().allowsAntialias) ? CAIRO_ANTIALIAS_DEFAULT
                                                                            : CAIRO_ANTIALIAS_NONE);
}

void GraphicsContext::setShouldAntialias(bool on)
{
    cur().antialias = on;
    applyAntialias();
}

void GraphicsContext::setAllowsAntialiasing(bool on)
{
    cur().allowsAntialias = on;
    applyAntialias();
}

bool GraphicsContext::shouldAntialias() const
{
    return cur().antialias && cur().allowsAntialias;
}

void GraphicsContext::setInterpolationQuality(InterpolationQuality quality)
{
    cur().interpolation = quality;
}

void GraphicsContext::setInterpolationQuality(int quality)
{
    // Numbers outside 0 to 4 leave the quality as it was.
    if (quality >= 0 && quality <= 4)
        cur().interpolation = static_cast<InterpolationQuality>(quality);
}

InterpolationQuality GraphicsContext::interpolationQuality() const
{
    return cur().interpolation;
}

void GraphicsContext::setFlatness(double flatness)
{
    if (!m_cr || !std::isfinite(flatness))
        return;
    // The state keeps the clamped flatness and Cairo gets a fifth of it: 1 gives a tolerance of
    // 0.2, and 0 is raised to 0.05 and gives 0.01. Cairo needs a value above 0 to break curves
    // into lines.
    cur().flatness = std::clamp(flatness, 0.05, 100.0);
    cairo_set_tolerance(m_cr, cur().flatness * 0.2);
}

void GraphicsContext::setShouldSmoothFonts(bool on) { cur().smoothFonts = on; }
void GraphicsContext::setAllowsFontSmoothing(bool on) { cur().allowsSmoothFonts = on; }
void GraphicsContext::setShouldSubpixelPositionFonts(bool on) { cur().subpixelPositionFonts = on; }
void GraphicsContext::setAllowsFontSubpixelPositioning(bool on) { cur().allowsSubpixelPositioning = on; }
void GraphicsContext::setShouldSubpixelQuantizeFonts(bool on) { cur().subpixelQuantizeFonts = on; }
void GraphicsContext::setAllowsFontSubpixelQuantization(bool on) { cur().allowsSubpixelQuantization = on; }
bool GraphicsContext::shouldSmoothFonts() const { return cur().smoothFonts && cur().allowsSmoothFonts; }

// Colour setters only record the colour; it becomes Cairo's source when something is painted.
void GraphicsContext::setFillColorWithColor(const Color& color) { cur().fill = color; }
void GraphicsContext::setStrokeColorWithColor(const Color& color) { cur().stroke = color; }
void GraphicsContext::setFillColorWithColor(const std::optional<Color>& color)
{
    // No colour means opaque black here, while for a shadow it means no shadow.
    cur().fill = color ? *color : Color::blackColor();
}
void GraphicsContext::setStrokeColorWithColor(const std::optional<Color>& color)
{
    cur().stroke = color ? *color : Color::blackColor();
}
void GraphicsContext::setRGBFillColor(double r, double g, double b, double a) { cur().fill = Color::rgb(r, g, b, a); }
void GraphicsContext::setRGBStrokeColor(double r, double g, double b, double a) { cur().stroke = Color::rgb(r, g, b, a); }
void GraphicsContext::setGrayFillColor(double gray, double a) { cur().fill = Color::white(gray, a); }
void GraphicsContext::setGrayStrokeColor(double gray, double a) { cur().stroke = Color::white(gray, a); }
Color GraphicsContext::fillColor() const { return cur().fill; }
Color GraphicsContext::strokeColor() const { return cur().stroke; }
void GraphicsContext::setPatternPhase(const QSizeF& phase) { cur().patternPhase = phase; }

void GraphicsContext::setShadow(const QSizeF& offset, double blur)
{
    setShadowWithColor(offset, blur, Color::white(0, 1.0 / 3.0));
}

void GraphicsContext::setShadowWithColor(const QSizeF& offset, double blur, const std::optional<Color>& color)
{
    State& s = cur();
    // A missing colour or a non-finite number switches the shadow off and leaves the stored
    // offset, blur and colour alone.
    if (!color || !std::isfinite(blur) || !std::isfinite(offset.width()) || !std::isfinite(offset.height())) {
        s.shadow = false;
        return;
    }
    // A fully transparent shadow would not be visible, so it counts as none, though its values are
    // stored.
    s.shadow = color->alpha() > 0;
    s.shadowOffset = offset;
    s.shadowBlur = std::max(0.0, blur);
    s.shadowColor = *color;
}

bool GraphicsContext::hasShadow() const
{
    return cur().shadow;
}

// --- current path ---

void GraphicsContext::beginPath()
{
    if (m_cr)
        cairo_new_path(m_cr);
}

void GraphicsContext::moveToPoint(double x, double y)
{
    if (m_cr)
        cairo_move_to(m_cr, x, y);
}

void GraphicsContext::addLineToPoint(double x, double y)
{
    // Cairo would turn a line without a current point into a move and so start a subpath; the test
    // makes the call do nothing.
    if (m_cr && cairo_has_current_point(m_cr))
        cairo_line_to(m_cr, x, y);
}

void GraphicsContext::addQuadCurveToPoint(double cpx, double cpy, double x, double y)
{
    if (!m_cr || !cairo_has_current_point(m_cr))
        return;
    double x0, y0;
    cairo_get_current_point(m_cr, &x0, &y0);
    // Cairo has only cubic curves. A cubic equals the quadratic when its control points lie two
    // thirds of the way from each end to the quadratic's control point: with x from 0 to 6 and
    // control 3, they are at 2 and 4.
    cairo_curve_to(m_cr, x0 + 2.0 / 3.0 * (cpx - x0), y0 + 2.0 / 3.0 * (cpy - y0), x + 2.0 / 3.0 * (cpx - x),
                   y + 2.0 / 3.0 * (cpy - y), x, y);
}

void GraphicsContext::addCurveToPoint(double cp1x, double cp1y, double cp2x, double cp2y, double x, double y)
{
    if (m_cr && cairo_has_current_point(m_cr))
        cairo_curve_to(m_cr, cp1x, cp1y, cp2x, cp2y, x, y);
}

void GraphicsContext::appendContinuing(const Path& p)
{
    // Appends p, dropping its first move when it starts at the current point, so that
    // the new segments continue the current subpath.
    const auto& els = p.elements();
    std::size_t first = 0;
    // The first move is dropped without comparing positions, so a caller that has a current point
    // must start p there. addArc and addArcToPoint both do.
    if (cairo_has_current_point(m_cr) && !els.empty() && els[0].type == Path::ElementType::MoveTo)
        first = 1;
    Path rest;
    if (first == 1) {
        double x, y;
        cairo_get_current_point(m_cr, &x, &y);
        rest.moveToPoint(x, y);
    }
    for (std::size_t i = first; i < els.size(); ++i) {
        const auto& e = els[i];
        switch (e.type) {
        case Path::ElementType::MoveTo: cairo_move_to(m_cr, e.points[0].x(), e.points[0].y()); break;
        case Path::ElementType::LineTo: cairo_line_to(m_cr, e.points[0].x(), e.points[0].y()); break;
        case Path::ElementType::QuadCurveTo:
            addQuadCurveToPoint(e.points[0].x(), e.points[0].y(), e.points[1].x(), e.points[1].y());
            break;
        case Path::ElementType::CurveTo:
            cairo_curve_to(m_cr, e.points[0].x(), e.points[0].y(), e.points[1].x(), e.points[1].y(), e.points[2].x(),
                           e.points[2].y());
            break;
        case Path::ElementType::Close: cairo_close_path(m_cr); break;
        }
    }
}

void GraphicsContext::addArc(double x, double y, double radius, double startAngle, double endAngle, int clockwise)
{
    if (!m_cr)
        return;
    Path p;
    // The temporary path starts at the current point, so that Path can relate the arc to it. With
    // no current point the path starts empty and its own first move is kept.
    if (cairo_has_current_point(m_cr)) {
        double cx, cy;
        cairo_get_current_point(m_cr, &cx, &cy);
        p.moveToPoint(cx, cy);
    }
    p.addArc(x, y, radius, startAngle, endAngle, clockwise != 0);
    appendContinuing(p);
}

void GraphicsContext::addArcToPoint(double x1, double y1, double x2, double y2, double radius)
{
    if (!m_cr)
        return;
    Path p;
    if (cairo_has_current_point(m_cr)) {
        double cx, cy;
        cairo_get_current_point(m_cr, &cx, &cy);
        p.moveToPoint(cx, cy);
    }
    // The corner is defined by the current point, (x1, y1) and (x2, y2), which is why the start
    // has to be in p before this call.
    p.addArcToPoint(x1, y1, x2, y2, radius);
    appendContinuing(p);
}

void GraphicsContext::addRect(const QRectF& rect)
{
    // The null rectangle has an infinite origin, which must not get into Cairo's path.
    if (!m_cr || rectIsNull(rect))
        return;
    cairo_rectangle(m_cr, rect.x(), rect.y(), rect.width(), rect.height());
}

void GraphicsContext::addRects(const std::vector<QRectF>& rects)
{
    for (const QRectF& r : rects)
        addRect(r);
}

void GraphicsContext::addEllipseInRect(const QRectF& rect)
{
    if (!m_cr)
        return;
    Path p;
    p.addEllipseInRect(rect);
    p.appendToCairo(m_cr);
}

void GraphicsContext::addLines(const std::vector<QPointF>& points)
{
    if (!m_cr || points.empty())
        return;
    // Starts a new subpath at the first point and does not join it to the current one.
    cairo_move_to(m_cr, points[0].x(), points[0].y());
    for (std::size_t i = 1; i < points.size(); ++i)
        cairo_line_to(m_cr, points[i].x(), points[i].y());
}

void GraphicsContext::addPath(const Path& path)
{
    if (m_cr)
        path.appendToCairo(m_cr);
}

void GraphicsContext::closePath()
{
    if (m_cr && cairo_has_current_point(m_cr))
        cairo_close_path(m_cr);
}

Path GraphicsContext::copyPath() const
{
    Path out;
    if (!m_cr)
        return out;
    cairo_path_t* path = cairo_copy_path(m_cr);
    // Cairo's path is a flat array in which each element is a header followed by its points.
    // header.length counts the header too, so it is the step to the next element, and the points
    // start at d[1].
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t* d = &path->data[i];
        switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO: out.moveToPoint(d[1].point.x, d[1].point.y); break;
        case CAIRO_PATH_LINE_TO: out.addLineToPoint(d[1].point.x, d[1].point.y); break;
        case CAIRO_PATH_CURVE_TO:
            out.addCurveToPoint(d[1].point.x, d[1].point.y, d[2].point.x, d[2].point.y, d[3].point.x, d[3].point.y);
            break;
        case CAIRO_PATH_CLOSE_PATH: out.closeSubpath(); break;
        }
    }
    cairo_path_destroy(path);
    return out;
}

void GraphicsContext::replacePathWithStrokedPath()
{
    if (!m_cr)
        return;
    // Cairo can stroke a path but cannot return its outline, so Qt's stroker does the work with
    // the line settings read back from Cairo.
    const Path p = copyPath();
    QPainterPathStroker stroker;
    stroker.setWidth(lineWidth());
    const cairo_line_cap_t cap = cairo_get_line_cap(m_cr);
    stroker.setCapStyle(cap == CAIRO_LINE_CAP_ROUND ? Qt::RoundCap : cap == CAIRO_LINE_CAP_SQUARE ? Qt::SquareCap : Qt::FlatCap);
    const cairo_line_join_t join = cairo_get_line_join(m_cr);
    stroker.setJoinStyle(join == CAIRO_LINE_JOIN_ROUND ? Qt::RoundJoin : join == CAIRO_LINE_JOIN_BEVEL ? Qt::BevelJoin : Qt::MiterJoin);
    stroker.setMiterLimit(cairo_get_miter_limit(m_cr));
    const int dashes = cairo_get_dash_count(m_cr);
    const double width = lineWidth();
    if (dashes > 0 && width > 0) {
        std::vector<double> d(static_cast<std::size_t>(dashes));
        double offset = 0;
        cairo_get_dash(m_cr, d.data(), &offset);
        QList<qreal> pattern;
        for (int i = 0; i < (dashes % 2 ? 2 : 1); ++i) // an odd count repeats, as in Cairo
            for (double v : d)
                pattern << v / width;
        // Qt measures dashes in line widths and Cairo in user units, hence the division: lengths 8
        // and 4 at width 4 become 2 and 1. The offset is converted in the same way, and the test
        // for a width above 0 avoids dividing by zero.
        stroker.setDashPattern(pattern);
        stroker.setDashOffset(offset / width);
    }
    // simplified merges overlapping parts of the outline, so that filling or clipping with the
    // result treats it as one shape.
    const QPainterPath stroked = stroker.createStroke(p.toQPainterPath()).simplified();
    cairo_new_path(m_cr);
    Path::fromQPainterPath(stroked).appendToCairo(m_cr);
}

bool GraphicsContext::isPathEmpty() const
{
    if (!m_cr)
        return true;
    cairo_path_t* path = cairo_copy_path(m_cr);
    const bool empty = path->num_data == 0;
    cairo_path_destroy(path);
    return empty;
}

QPointF GraphicsContext::getPathCurrentPoint() const
{
    // Without a current point the answer is (0, 0), which looks the same as a path that stands at
    // the origin.
    if (!m_cr || !cairo_has_current_point(m_cr))
        return QPointF();
    double x, y;
    cairo_get_current_point(m_cr, &x, &y);
    return QPointF(x, y);
}

QRectF GraphicsContext::getPathBoundingBox() const
{
    return copyPath().boundingBox();
}

bool GraphicsContext::pathContainsPoint(const QPointF& point, PathDrawingMode mode) const
{
    if (!m_cr)
        return false;
    bool inside = false;
    const bool fill = mode != PathDrawingMode::Stroke;
    const bool stroke = mode == PathDrawingMode::Stroke || mode == PathDrawingMode::FillStroke ||
        mode == PathDrawingMode::EOFillStroke;
    // The fill rule is part of Cairo's state, so it is put back after the test and the query
    // leaves no trace.
    const cairo_fill_rule_t old = cairo_get_fill_rule(m_cr);
    if (fill) {
        const bool eo = mode == PathDrawingMode::EOFill || mode == PathDrawingMode::EOFillStroke;
        cairo_set_fill_rule(m_cr, eo ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        inside = cairo_in_fill(m_cr, point.x(), point.y());
        cairo_set_fill_rule(m_cr, old);
    }
    // The stroke is tested only when the fill did not contain the point. It uses the current line
    // width, caps, joins and dashes.
    if (!inside && stroke)
        inside = cairo_in_stroke(m_cr, point.x(), point.y());
    return inside;
}

// --- bounds ---

QRect GraphicsContext::deviceBounds(double x0, double y0, double x1, double y1) const
{
    // The pairs (xs[i], ys[i]) are the four corners. All of them are transformed, since a turned
    // matrix can make any corner the outermost.
    double xs[4] = {x0, x1, x0, x1};
    double ys[4] = {y0, y0, y1, y1};
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int i = 0; i < 4; ++i) {
        double x = xs[i], y = ys[i];
        cairo_user_to_device(m_cr, &x, &y);
        if (i == 0) {
            minX = maxX = x;
            minY = maxY = y;
        } else {
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    return pixelRect(minX, minY, maxX, maxY);
}

QRect GraphicsContext::pixelRect(double minX, double minY, double maxX, double maxY) const
{
    const double lim = 1e8;
    // Rounds outwards and adds one pixel on each side for smoothed edges: 2.3 to 5.6 becomes 1 to
    // 7. The limit keeps the later casts and the width, at most 2e8, within an int.
    minX = std::clamp(std::floor(minX) - 1, -lim, lim);
    minY = std::clamp(std::floor(minY) - 1, -lim, lim);
    maxX = std::clamp(std::ceil(maxX) + 1, -lim, lim);
    maxY = std::clamp(std::ceil(maxY) + 1, -lim, lim);
    // Written as negated comparisons so that NaN, which compares false, also ends in an empty
    // rectangle.
    if (!(maxX > minX) || !(maxY > minY))
        return QRect();
    return QRect(int(minX), int(minY), int(maxX - minX), int(maxY - minY));
}

QRect GraphicsContext::clipDeviceBounds() const
{
    double x0, y0, x1, y1;
    // Cairo reports the clip in user space, so it goes through the matrix again to become pixels
    // and is then cut to the bitmap. The mask in cur().mask is not taken into account.
    cairo_clip_extents(m_cr, &x0, &y0, &x1, &y1);
    return deviceBounds(x0, y0, x1, y1).intersected(QRect(0, 0, m_width, m_height));
}

// --- painting ---

void GraphicsContext::paintCurrentPath(bool stroke, bool evenOdd)
{
    if (!m_cr)
        return;
    if (!cairo_has_current_point(m_cr))
        return;
    // Set before each fill, because Cairo remembers the rule of the last fill or clip. Strokes do
    // not use it.
    if (!stroke)
        cairo_set_fill_rule(m_cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    const Color color = stroke ? cur().stroke : cur().fill;
    const bool pattern = color.isPattern();
    // Only a pattern's alpha is passed to run separately; for a plain colour this is 1.
    const double sourceAlpha = pattern ? color.alpha() : 1.0;
    // The first function paints the shape on the cairo_t it is given, the second tells which
    // pixels it can touch. With coverage set, the paint function leaves the source alone and only
    // lays down the shape.
    run(
        [this, color, pattern, stroke](cairo_t* c, double a, bool coverage) {
            if (!coverage) {
                if (pattern && a < 1.0) {
                    // A pattern's own alpha scales the painted shape as a whole.
                    if (stroke) {
                        // Cairo cannot clip to a stroke, so the stroke is drawn opaque into a
                        // group, which is then painted once with the alpha.
                        cairo_push_group(c);
                        setSource(c, color, 1.0);
                        cairo_stroke(c);
                        cairo_pop_group_to_source(c);
                        cairo_paint_with_alpha(c, a);
                    } else {
                        // For a fill, the shape serves as a clip and the pattern is painted
                        // through it with the alpha. The restore removes that clip again.
                        cairo_save(c);
                        cairo_clip(c);
                        setSource(c, color, 1.0);
                        cairo_paint_with_alpha(c, a);
                        cairo_restore(c);
                    }
                    return;
                }
                setSource(c, color, a);
            }
            if (stroke)
                cairo_stroke(c);
            else
                cairo_fill(c);
        },
        [this, stroke] {
            double x0, y0, x1, y1;
            if (stroke)
                cairo_stroke_extents(m_cr, &x0, &y0, &x1, &y1);
            else
                cairo_fill_extents(m_cr, &x0, &y0, &x1, &y1);
            // Cairo gives the extents in user space; deviceBounds turns them into whole pixels
            // with a margin.
            return deviceBounds(x0, y0, x1, y1);
        },
        sourceAlpha);
}

void GraphicsContext::fillPath()
{
    paintCurrentPath(false, false);
}

void GraphicsContext::fillDeviceCoverage(int x, int y, int width, int height, const std::uint8_t* a8, int stride,
                                         const std::vector<QRect>& boxes)
{
    if (!m_cr || !a8 || width <= 0 || height <= 0 || stride < cairo_format_stride_for_width(CAIRO_FORMAT_A8, width))
        return;
    // The surface uses the caller's bytes without copying them. Cairo's signature wants a
    // non-const pointer, but the surface serves only as a mask and is not drawn on.
    cairo_surface_t* maskSurface = cairo_image_surface_create_for_data(const_cast<unsigned char*>(a8), CAIRO_FORMAT_A8,
                                                                       width, height, stride);
    cairo_pattern_t* mask = cairo_pattern_create_for_surface(maskSurface);
    // Mask and bitmap pixels match one to one, so nothing must be blended between neighbours.
    cairo_pattern_set_filter(mask, CAIRO_FILTER_NEAREST);
    // The mask is placed in device pixels: its matrix maps user space to its pixels.
    cairo_matrix_t userToDevice, toMask, shift;
    cairo_get_matrix(m_cr, &userToDevice);
    cairo_matrix_init_translate(&shift, -x, -y);
    // cairo_matrix_multiply applies its second argument first: user space to bitmap pixels, then
    // minus (x, y). With x = 40, bitmap column 45 reads mask column 5.
    cairo_matrix_multiply(&toMask, &userToDevice, &shift);
    cairo_pattern_set_matrix(mask, &toMask);
    // The current path is discarded, so a caller that still needs it has to keep a copy.
    cairo_new_path(m_cr);
    const Color color = cur().fill;
    const bool pattern = color.isPattern();
    const double sourceAlpha = pattern ? color.alpha() : 1.0;
    run(
        [this, color, pattern, mask, &boxes](cairo_t* c, double a, bool coverage) {
            const bool boxed = !boxes.empty();
            if (boxed) {
                // A clip of whole device pixels keeps the compositing to the boxes;
                // the pixels outside them, where the coverage is zero (its bytes
                // need not even be set), are left as they are. A scratch surface's
                // device space is the target's shifted by a whole number of pixels.
                cairo_save(c);
                cairo_matrix_t user, targetUser;
                cairo_get_matrix(c, &user);
                cairo_get_matrix(m_cr, &targetUser);
                // Finds the shift from the two matrices: if the origin of c lies 30 less than the
                // target's, dx is -30 and a box at x = 45 is drawn at 15. Rounding removes small
                // floating-point errors, so the boxes stay on whole pixels.
                const double dx = std::round(user.x0 - targetUser.x0), dy = std::round(user.y0 - targetUser.y0);
                cairo_identity_matrix(c);
                cairo_new_path(c);
                for (const QRect& b : boxes)
                    cairo_rectangle(c, b.x() + dx, b.y() + dy, b.width(), b.height());
                // With the winding rule overlapping boxes add up, where even-odd would cut out the
                // overlap.
                cairo_set_fill_rule(c, CAIRO_FILL_RULE_WINDING);
                cairo_clip(c);
                // The mask's matrix starts from user space, so the user matrix has to be back
                // before cairo_mask runs. The clip stays as set.
                cairo_set_matrix(c, &user);
            }
            if (!coverage && pattern && a < 1.0) {
                cairo_push_group(c);
                setSource(c, color, 1.0);
                cairo_mask(c, mask);
                cairo_pop_group_to_source(c);
                cairo_paint_with_alpha(c, a);
            } else {
                if (!coverage)
                    setSource(c, color, a);
                cairo_mask(c, mask);
            }
            if (boxed)
                cairo_restore(c);
        },
        [x, y, width, height] { return QRect(x, y, width, height); }, sourceAlpha);
    cairo_pattern_destroy(mask);
    // Finishing the surface cuts its tie to the caller's bytes, which may be freed once this
    // method returns.
    cairo_surface_finish(maskSurface);
    cairo_surface_destroy(maskSurface);
}

void GraphicsContext::eoFillPath()
{
    paintCurrentPath(false, true);
}

void GraphicsContext::strokePath()
{
    paintCurrentPath(true);
}

void GraphicsContext::drawPath(PathDrawingMode mode)
{
    if (!m_cr)
        return;
    switch (mode) {
    case PathDrawingMode::Fill: fillPath(); break;
    case PathDrawingMode::EOFill: eoFillPath(); break;
    case PathDrawingMode::Stroke: strokePath(); break;
    case PathDrawingMode::FillStroke:
    case PathDrawingMode::EOFillStroke: {
        // Filling uses up Cairo's current path, so a copy is kept and appended again for the
        // stroke, which is painted second and lies over the fill.
        cairo_path_t* path = cairo_copy_path(m_cr);
        paintCurrentPath(false, mode == PathDrawingMode::EOFillStroke);
        cairo_append_path(m_cr, path);
        cairo_path_destroy(path);
        paintCurrentPath(true);
        break;
    }
    }
}

namespace {
// Fills or strokes the shape `addShape` adds, with the current path set aside.
template <typename AddShape>
void paintOwnShape(GraphicsContext& ctx, bool stroke, AddShape addShape)
{
    if (!ctx.cairo())
        return;
    // Lives until the end of the function, so the shape is added and painted before the caller's
    // path comes back.
    PathKeeper keep(ctx.cairo());
    addShape();
    if (stroke)
        ctx.strokePath();
    else
        ctx.fillPath();
}
} // namespace

void GraphicsContext::fillRect(const QRectF& rect)
{
    if (!rectIsNull(rect))
        paintOwnShape(*this, false, [&] { addRect(rect); });
}

void GraphicsContext::fillRects(const std::vector<QRectF>& rects)
{
    // All rectangles form one path that is painted once, so a translucent colour is not laid down
    // twice where they overlap.
    paintOwnShape(*this, false, [&] { addRects(rects); });
}

void GraphicsContext::strokeRect(const QRectF& rect)
{
    if (!rectIsNull(rect))
        paintOwnShape(*this, true, [&] { addRect(rect); });
}

void GraphicsContext::strokeRectWithWidth(const QRectF& rect, double width)
{
    if (!m_cr)
        return;
    // Only the width changes, so it is restored by hand without a full save. A non-finite width is
    // ignored by setLineWidth, and the rectangle is then stroked at the old width.
    const double old = lineWidth();
    setLineWidth(width);
    strokeRect(rect);
    setLineWidth(old);
}

void GraphicsContext::fillEllipseInRect(const QRectF& rect)
{
    paintOwnShape(*this, false, [&] { addEllipseInRect(rect); });
}

void GraphicsContext::strokeEllipseInRect(const QRectF& rect)
{
    paintOwnShape(*this, true, [&] { addEllipseInRect(rect); });
}

void GraphicsContext::strokeLineSegments(const std::vector<QPointF>& points)
{
    paintOwnShape(*this, true, [&] {
        // Points are taken in pairs, each a separate line. With an odd number the last point is
        // left out: 5 points give 2 lines.
        for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
            cairo_move_to(m_cr, points[i].x(), points[i].y());
            cairo_line_to(m_cr, points[i + 1].x(), points[i + 1].y());
        }
    });
}

void GraphicsContext::clearRect(const QRectF& rect)
{
    if (!m_cr || rectIsNull(rect))
        return;
    PathKeeper keep(m_cr);
    // Clearing goes to Cairo directly and not through run, so colour, alpha, blend mode and shadow
    // play no part. The save is needed because operator, clip and matrix change below.
    cairo_save(m_cr);
    cairo_rectangle(m_cr, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_set_operator(m_cr, CAIRO_OPERATOR_CLEAR);
    if (cur().mask) {
        // The mask is stored in bitmap pixels, so the rectangle becomes a clip under the user
        // matrix first, and only then is the matrix reset to place the mask. Where the mask is
        // half covered, half of the pixel remains.
        cairo_clip(m_cr);
        cairo_identity_matrix(m_cr);
        cairo_mask_surface(m_cr, cur().mask->surface, cur().mask->x(), cur().mask->y());
    } else {
        cairo_fill(m_cr);
    }
    cairo_restore(m_cr);
    cairo_surface_flush(m_surface);
}

// --- clipping ---

void GraphicsContext::clip()
{
    if (!m_cr)
        return;
    cur().clipped = true;
    cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
    // Intersects with the clip already in force and uses up the current path. A clip can only
    // shrink; restoreGState is the way back to a larger one.
    cairo_clip(m_cr);
}

void GraphicsContext::eoClip()
{
    if (!m_cr)
        return;
    cur().clipped = true;
    cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(m_cr);
}

void GraphicsContext::clipToRect(const QRectF& rect)
{
    if (!m_cr)
        return;
    cur().clipped = true;
    PathKeeper keep(m_cr);
    // The null rectangle clips everything away, so an empty rectangle takes its place and keeps
    // the infinite origin out of Cairo.
    if (rectIsNull(rect))
        cairo_rectangle(m_cr, 0, 0, 0, 0);
    else
        cairo_rectangle(m_cr, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
    cairo_clip(m_cr);
}

void GraphicsContext::clipToRects(const std::vector<QRectF>& rects)
{
    if (!m_cr)
        return;
    cur().clipped = true;
    PathKeeper keep(m_cr);
    // The clip is the union of the rectangles. If the list is empty or holds only null ones, the
    // path is empty and nothing can be painted afterwards.
    for (const QRectF& r : rects)
        if (!rectIsNull(r))
            cairo_rectangle(m_cr, r.x(), r.y(), r.width(), r.height());
    cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
    cairo_clip(m_cr);
}

void GraphicsContext::clipToMask(const QRectF& rect, const Image& image)
{
    // A null image lets nothing through, which is expressed as a clip to the null rectangle.
    if (image.isNull()) {
        clipToRect(rectNull());
        return;
    }
    clipToCoverage(rect, Scratch::createA8FromAlpha(image));
}

void GraphicsContext::clipToMask(const QRectF& rect, const ImageMask& mask)
{
    if (mask.isNull()) {
        clipToRect(rectNull());
        return;
    }
    clipToCoverage(rect, Scratch::createA8Coverage(mask));
}

void GraphicsContext::clipToCoverage(const QRectF& rect, std::unique_ptr<Scratch> src)
{
    if (!m_cr)
        return;
    // Missing coverage, an empty rectangle or one with NaN, infinite or oversized values clips
    // everything away. The divisions and conversions below count on a rectangle with a positive,
    // finite size.
    if (!src || rectIsEmpty(rect) || !isValidRect(rectStandardize(rect))) {
        clipToRect(rectNull());
        return;
    }
    const int mw = src->w(), mh = src->h();
    // The clip is kept in device pixels, only over the part of the bitmap the mask's
    // rectangle covers (outside it everything is clipped away).
    const QRectF r = rectStandardize(rect);
    QRect area = deviceBounds(r.left(), r.top(), r.right(), r.bottom()).intersected(QRect(0, 0, m_width, m_height));
    // Areas outside the earlier mask are already clipped away, so the new one need not be larger
    // than it.
    if (cur().mask)
        area = area.intersected(cur().mask->rect());
    if (area.isEmpty()) {
        // The area has no pixel, yet a mask must be set: a null cur().mask would mean that no mask
        // limits the painting.
        cur().mask = std::shared_ptr<Scratch>(Scratch::create(QRect(0, 0, 1, 1), CAIRO_FORMAT_A8));
        return;
    }
    auto dev = Scratch::create(area, CAIRO_FORMAT_A8); // the source's first row at the top of rect
    if (!dev)
        return;
    cairo_t* c = cairo_create(dev->surface);
    setShiftedMatrix(c, m_cr, area.topLeft());
    cairo_set_antialias(c, cairo_get_antialias(m_cr));
    // User space has y upwards while the mask's rows run down, so the origin moves to the top edge
    // and y is negated. For a 200 by 100 rectangle at the origin and a 50 by 50 mask the scale is
    // (4, -2): row 0 lies at y = 100 and the end of the last row at y = 0.
    cairo_translate(c, r.x(), r.y() + r.height());
    cairo_scale(c, r.width() / mw, -r.height() / mh);
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(src->surface);
    cairo_pattern_set_filter(pat, maskFilter(cur().interpolation));
    // When the mask is enlarged with smoothing, its edge pixels are repeated outwards and do not
    // fade into transparency.
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    cairo_set_source(c, pat);
    // The context holds its own reference to the pattern, so this one can go.
    cairo_pattern_destroy(pat);
    cairo_rectangle(c, 0, 0, mw, mh);
    cairo_fill(c);
    if (cur().mask) {
        cairo_identity_matrix(c);
        // Multiplies the new coverage by the old: half and half leave a quarter. The old mask is
        // placed in pixels relative to this area, which is why the matrix is reset first.
        cairo_set_operator(c, CAIRO_OPERATOR_DEST_IN);
        cairo_set_source_surface(c, cur().mask->surface, cur().mask->x() - area.x(), cur().mask->y() - area.y());
        cairo_paint(c);
    }
    cairo_destroy(c);
    cairo_surface_flush(dev->surface);
    // A new mask replaces the old one, which is not altered, because states saved by saveGState
    // may share it and must get it back unchanged.
    cur().mask = std::shared_ptr<Scratch>(std::move(dev));
}

QRectF GraphicsContext::getClipBoundingBox() const
{
    if (!m_cr)
        return rectNull();
    double x0, y0, x1, y1;
    cairo_clip_extents(m_cr, &x0, &y0, &x1, &y1);
    // An empty clip answers with the null rectangle. The box is in user space and covers Cairo's
    // clip only, not the mask.
    if (x1 <= x0 || y1 <= y0)
        return rectNull();
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

bool GraphicsContext::clipIsRectangular() const
{
    // Cairo reports an error status when the clip cannot be written as user-space rectangles, for
    // example after an ellipse. A clip made of several rectangles still answers true. The list
    // must be destroyed in either case.
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(m_cr);
    const bool ok = list->status == CAIRO_STATUS_SUCCESS;
    cairo_rectangle_list_destroy(list);
    return ok;
}

} // namespace inkora::platform
