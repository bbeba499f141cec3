#include "platform/graphics/GraphicsContext.h"

#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsInternal.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QPolygonF>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace inkora::platform {

using namespace graphics_internal;

// --- blend modes ---

BlendMode blendModeFromInt(int mode)
{
    if (mode < 0 || mode >= kBlendModeCount)
        return BlendMode::Normal;
    return static_cast<BlendMode>(mode);
}

namespace {

cairo_operator_t cairoOperator(BlendMode m)
{
    switch (m) {
    case BlendMode::Normal: return CAIRO_OPERATOR_OVER;
    case BlendMode::Multiply: return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::Screen: return CAIRO_OPERATOR_SCREEN;
    case BlendMode::Overlay: return CAIRO_OPERATOR_OVERLAY;
    case BlendMode::Darken: return CAIRO_OPERATOR_DARKEN;
    case BlendMode::Lighten: return CAIRO_OPERATOR_LIGHTEN;
    case BlendMode::ColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case BlendMode::ColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case BlendMode::SoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case BlendMode::HardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case BlendMode::Difference: return CAIRO_OPERATOR_DIFFERENCE;
    case BlendMode::Exclusion: return CAIRO_OPERATOR_EXCLUSION;
    case BlendMode::Hue: return CAIRO_OPERATOR_HSL_HUE;
    case BlendMode::Saturation: return CAIRO_OPERATOR_HSL_SATURATION;
    case BlendMode::Color: return CAIRO_OPERATOR_HSL_COLOR;
    case BlendMode::Luminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
    case BlendMode::Clear: return CAIRO_OPERATOR_CLEAR;
    case BlendMode::Copy: return CAIRO_OPERATOR_SOURCE;
    case BlendMode::SourceIn: return CAIRO_OPERATOR_IN;
    case BlendMode::SourceOut: return CAIRO_OPERATOR_OUT;
    case BlendMode::SourceAtop: return CAIRO_OPERATOR_ATOP;
    case BlendMode::DestinationOver: return CAIRO_OPERATOR_DEST_OVER;
    case BlendMode::DestinationIn: return CAIRO_OPERATOR_DEST_IN;
    case BlendMode::DestinationOut: return CAIRO_OPERATOR_DEST_OUT;
    case BlendMode::DestinationAtop: return CAIRO_OPERATOR_DEST_ATOP;
    case BlendMode::XOR: return CAIRO_OPERATOR_XOR;
    case BlendMode::PlusDarker: return CAIRO_OPERATOR_OVER; // our own loop
    case BlendMode::PlusLighter: return CAIRO_OPERATOR_ADD;
    }
    return CAIRO_OPERATOR_OVER;
}

// Operators Cairo applies outside the drawn shape (within the clip); Core Graphics
// limits every mode to the shape, so these go through a coverage mask.
bool isUnboundedInCairo(BlendMode m)
{
    return m == BlendMode::SourceIn || m == BlendMode::SourceOut || m == BlendMode::DestinationIn ||
        m == BlendMode::DestinationAtop;
}

// Modes that, once the shape is flattened into a layer, need the shape's coverage
// kept apart from the source's alpha.
bool needsCoverage(BlendMode m)
{
    return isUnboundedInCairo(m) || m == BlendMode::Copy || m == BlendMode::Clear;
}

cairo_matrix_t toCairo(const QTransform& t)
{
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy());
    return m;
}

QTransform fromCairo(const cairo_matrix_t& m)
{
    return QTransform(m.xx, m.yx, m.xy, m.yy, m.x0, m.y0);
}

cairo_filter_t cairoFilter(InterpolationQuality q)
{
    switch (q) {
    case InterpolationQuality::None: return CAIRO_FILTER_NEAREST;
    case InterpolationQuality::Low: return CAIRO_FILTER_BILINEAR;
    default: return CAIRO_FILTER_GOOD;
    }
}

} // namespace

// --- Gradient ---

Gradient::Gradient(std::vector<Color> colors, std::vector<double> locations)
{
    const std::size_t n = colors.size();
    for (std::size_t i = 0; i < n; ++i) {
        Stop s;
        if (i < locations.size())
            s.location = locations[i];
        else
            s.location = n > 1 ? double(i) / double(n - 1) : 0.0;
        colors[i].rgba(s.rgba);
        m_stops.push_back(s);
    }
}

Gradient Gradient::withComponents(const double* rgba, const double* locations, std::size_t count)
{
    Gradient g;
    for (std::size_t i = 0; i < count; ++i) {
        Stop s;
        s.location = locations ? locations[i] : (count > 1 ? double(i) / double(count - 1) : 0.0);
        for (int k = 0; k < 4; ++k)
            s.rgba[k] = std::clamp(rgba[i * 4 + k], 0.0, 1.0);
        g.m_stops.push_back(s);
    }
    return g;
}

// --- ImageMask ---

ImageMask ImageMask::create(int width, int height, const std::uint8_t* samples, int bytesPerRow, Kind kind)
{
    ImageMask m;
    if (width < 1 || height < 1 || !samples || bytesPerRow < width)
        return m;
    auto data = std::make_shared<std::vector<std::uint8_t>>(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        std::memcpy(data->data() + std::size_t(y) * width, samples + std::size_t(y) * bytesPerRow, std::size_t(width));
    m.m_width = width;
    m.m_height = height;
    m.m_kind = kind;
    m.m_samples = std::move(data);
    return m;
}

ImageMask ImageMask::adopt(int width, int height, std::vector<std::uint8_t>&& samples, Kind kind)
{
    ImageMask m;
    if (width < 1 || height < 1 || samples.size() != std::size_t(width) * std::size_t(height))
        return m;
    m.m_width = width;
    m.m_height = height;
    m.m_kind = kind;
    m.m_samples = std::make_shared<const std::vector<std::uint8_t>>(std::move(samples));
    return m;
}

ImageMask ImageMask::fromBits(int width, int height, const std::uint8_t* bits, int bytesPerRow)
{
    ImageMask m;
    if (width < 1 || height < 1 || !bits || bytesPerRow * 8LL < width)
        return m;
    auto data = std::make_shared<std::vector<std::uint8_t>>(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = bits + std::size_t(y) * bytesPerRow;
        for (int x = 0; x < width; ++x)
            (*data)[std::size_t(y) * width + x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    }
    m.m_width = width;
    m.m_height = height;
    m.m_kind = Kind::ImageMask;
    m.m_samples = std::move(data);
    return m;
}

namespace {

// One sample per pixel of a BGRA image, computed by `sample` from the pixel's bytes.
template <typename Sample>
std::vector<std::uint8_t> samplesOf(const Image& image, Sample sample)
{
    const int w = image.pixelWidth(), h = image.pixelHeight();
    std::vector<std::uint8_t> data(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = image.pixels()->row(y);
        for (int x = 0; x < w; ++x)
            data[std::size_t(y) * w + x] = sample(row + x * 4);
    }
    return data;
}

} // namespace

ImageMask ImageMask::fromImageAlpha(const Image& image)
{
    if (image.isNull())
        return {};
    return adopt(image.pixelWidth(), image.pixelHeight(),
                 samplesOf(image, [](const std::uint8_t* p) { return p[3]; }), Kind::Alpha);
}

ImageMask ImageMask::fromImageGray(const Image& image)
{
    if (image.isNull())
        return {};
    return adopt(image.pixelWidth(), image.pixelHeight(), samplesOf(image, [](const std::uint8_t* p) {
                     // Premultiplied colour is the colour over black already.
                     const int lum = (p[2] * 299 + p[1] * 587 + p[0] * 114 + 500) / 1000;
                     return std::uint8_t(std::min(lum, 255));
                 }),
                 Kind::Alpha);
}

std::uint8_t ImageMask::coverageAt(int x, int y) const
{
    if (!m_samples || x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    const std::uint8_t s = (*m_samples)[std::size_t(y) * m_width + x];
    return m_kind == Kind::ImageMask ? std::uint8_t(255 - s) : s;
}

// --- state ---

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
    std::shared_ptr<Scratch> mask;
    bool smoothFonts = true, allowsSmoothFonts = true;
    bool subpixelPositionFonts = true, allowsSubpixelPositioning = true;
    bool subpixelQuantizeFonts = true, allowsSubpixelQuantization = true;
};

struct GraphicsContext::Layer {
    std::size_t stateDepth = 0;
};

// --- construction ---

GraphicsContext::GraphicsContext(std::uint8_t* data, int width, int height, int bytesPerRow, Format format)
{
    init(data, width, height, bytesPerRow, format);
}

GraphicsContext::GraphicsContext(std::shared_ptr<PixelStorage> pixels)
    : m_pixels(std::move(pixels))
{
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
    if (stride <= 0)
        return nullptr;
    const std::size_t bytes = std::size_t(stride) * std::size_t(height);
    std::shared_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[bytes]());
    if (!block)
        return nullptr;
    auto ctx = std::make_unique<GraphicsContext>(block.get(), width, height, stride, format);
    if (!ctx->isValid())
        return nullptr;
    ctx->m_ownedBlock = std::move(block);
    return ctx;
}

int GraphicsContext::strideForWidth(int width, Format format)
{
    return cairo_format_stride_for_width(format == Format::Alpha8 ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32, width);
}

void GraphicsContext::init(std::uint8_t* data, int width, int height, int bytesPerRow, Format format)
{
    m_states.emplace_back();
    m_format = format;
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
    cairo_matrix_init(&flip, 1, 0, 0, -1, 0, height);
    cairo_set_matrix(m_cr, &flip);
    cairo_set_line_width(m_cr, 1.0);
    cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(m_cr, 10.0);
    cairo_set_tolerance(m_cr, 0.1);
}

GraphicsContext::~GraphicsContext()
{
    if (m_cr) {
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
    cairo_save(m_cr);
    m_states.push_back(m_states.back());
}

void GraphicsContext::restoreGState()
{
    if (!m_cr)
        return;
    const std::size_t floor = m_layers.empty() ? 1 : m_layers.back().stateDepth + 1;
    if (m_states.size() <= floor)
        return; // unbalanced restore: ignored, as Core Graphics does
    cairo_restore(m_cr);
    m_states.pop_back();
    applyAntialias();
}

int GraphicsContext::gStateDepth() const
{
    return int(m_states.size()) - 1;
}

// --- CTM ---

namespace {
QTransform flipFor(int height)
{
    return QTransform(1, 0, 0, -1, 0, height);
}
} // namespace

void GraphicsContext::translateCTM(double tx, double ty)
{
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
    return userToPixelTransform() * flipFor(m_height);
}

void GraphicsContext::setCTM(const QTransform& t)
{
    if (!m_cr)
        return;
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
    return getCTM().inverted().map(p);
}

QRectF GraphicsContext::convertRectToDeviceSpace(const QRectF& r) const
{
    return rectApplyAffineTransform(r, getCTM());
}

QRectF GraphicsContext::convertRectToUserSpace(const QRectF& r) const
{
    return rectApplyAffineTransform(r, getCTM().inverted());
}

QSizeF GraphicsContext::convertSizeToDeviceSpace(const QSizeF& s) const
{
    const QTransform t = getCTM();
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
    cur().alpha = std::isnan(alpha) ? 1.0 : std::clamp(alpha, 0.0, 1.0);
}

double GraphicsContext::alpha() const
{
    return cur().alpha;
}

void GraphicsContext::setLineWidth(double width)
{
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
        if (l < 0 || !std::isfinite(l))
            return;
        any = any || l > 0;
    }
    if (lengths.empty() || !any)
        cairo_set_dash(m_cr, nullptr, 0, 0);
    else
        cairo_set_dash(m_cr, lengths.data(), int(lengths.size()), phase);
}

void GraphicsContext::applyAntialias()
{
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

void GraphicsContext::setFillColorWithColor(const Color& color) { cur().fill = color; }
void GraphicsContext::setStrokeColorWithColor(const Color& color) { cur().stroke = color; }
void GraphicsContext::setFillColorWithColor(const std::optional<Color>& color)
{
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
    if (!color || !std::isfinite(blur) || !std::isfinite(offset.width()) || !std::isfinite(offset.height())) {
        s.shadow = false;
        return;
    }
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
    if (m_cr && cairo_has_current_point(m_cr))
        cairo_line_to(m_cr, x, y);
}

void GraphicsContext::addQuadCurveToPoint(double cpx, double cpy, double x, double y)
{
    if (!m_cr || !cairo_has_current_point(m_cr))
        return;
    double x0, y0;
    cairo_get_current_point(m_cr, &x0, &y0);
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
    p.addArcToPoint(x1, y1, x2, y2, radius);
    appendContinuing(p);
}

void GraphicsContext::addRect(const QRectF& rect)
{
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
        stroker.setDashPattern(pattern);
        stroker.setDashOffset(offset / width);
    }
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
    const cairo_fill_rule_t old = cairo_get_fill_rule(m_cr);
    if (fill) {
        const bool eo = mode == PathDrawingMode::EOFill || mode == PathDrawingMode::EOFillStroke;
        cairo_set_fill_rule(m_cr, eo ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        inside = cairo_in_fill(m_cr, point.x(), point.y());
        cairo_set_fill_rule(m_cr, old);
    }
    if (!inside && stroke)
        inside = cairo_in_stroke(m_cr, point.x(), point.y());
    return inside;
}

// --- sources ---

void GraphicsContext::setSource(cairo_t* c, const Color& color, double alpha) const
{
    if (color.isPattern() && color.patternImage() && !color.patternImage()->isNull()) {
        cairo_pattern_t* pat = patternFor(*color.patternImage());
        if (pat) {
            cairo_set_source(c, pat);
            cairo_pattern_destroy(pat);
            return;
        }
    }
    double rgba[4];
    color.rgba(rgba);
    cairo_set_source_rgba(c, rgba[0], rgba[1], rgba[2], rgba[3] * alpha);
}

cairo_pattern_t* GraphicsContext::patternFor(const Image& image) const
{
    // The tile's stored pixels, upright in memory, anchored at the base-space origin
    // plus the pattern phase; one tile is the image's size in base units.
    std::shared_ptr<SurfaceHolder> holder = surfaceForImage(image, /*upright=*/true);
    if (!holder)
        return nullptr;
    const int pw = holder->width, ph = holder->height;
    const QSizeF tile = image.size();
    if (tile.width() <= 0 || tile.height() <= 0)
        return nullptr;
    const QTransform baseToPixel = m_base * flipFor(m_height);
    const bool yUp = baseToPixel.m22() < 0 || (baseToPixel.m22() == 0 && baseToPixel.m21() < 0);
    const QSizeF phase = cur().patternPhase;
    // tile pixel (u, v) → base point
    QTransform tileToBase = yUp ? QTransform(tile.width() / pw, 0, 0, -tile.height() / ph, phase.width(),
                                             phase.height() + tile.height())
                                : QTransform(tile.width() / pw, 0, 0, tile.height() / ph, phase.width(), phase.height());
    const QTransform tileToPixel = tileToBase * baseToPixel;
    const QTransform userToPixel = userToPixelTransform();
    bool ok = false;
    const QTransform pixelToTile = tileToPixel.inverted(&ok);
    if (!ok)
        return nullptr;
    const QTransform userToTile = userToPixel * pixelToTile;
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(holder->surface);
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pat, cairoFilter(cur().interpolation));
    const cairo_matrix_t m = toCairo(userToTile);
    cairo_pattern_set_matrix(pat, &m);
    // Keep the pixels alive as long as the pattern.
    static cairo_user_data_key_t key;
    auto* keep = new std::shared_ptr<SurfaceHolder>(holder);
    cairo_pattern_set_user_data(pat, &key, keep, [](void* p) { delete static_cast<std::shared_ptr<SurfaceHolder>*>(p); });
    return pat;
}

// --- bounds ---

QRect GraphicsContext::deviceBounds(double x0, double y0, double x1, double y1) const
{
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
    minX = std::clamp(std::floor(minX) - 1, -lim, lim);
    minY = std::clamp(std::floor(minY) - 1, -lim, lim);
    maxX = std::clamp(std::ceil(maxX) + 1, -lim, lim);
    maxY = std::clamp(std::ceil(maxY) + 1, -lim, lim);
    if (!(maxX > minX) || !(maxY > minY))
        return QRect();
    return QRect(int(minX), int(minY), int(maxX - minX), int(maxY - minY));
}

QRect GraphicsContext::clipDeviceBounds() const
{
    double x0, y0, x1, y1;
    cairo_clip_extents(m_cr, &x0, &y0, &x1, &y1);
    return deviceBounds(x0, y0, x1, y1).intersected(QRect(0, 0, m_width, m_height));
}

// --- the compositing pipeline ---

std::unique_ptr<Scratch> GraphicsContext::renderScratch(const QRect& r, const PaintFn& paint, bool coverage) const
{
    auto s = Scratch::create(r, coverage ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32);
    if (!s)
        return nullptr;
    cairo_t* c = cairo_create(s->surface);
    cairo_matrix_t m;
    cairo_get_matrix(m_cr, &m);
    cairo_matrix_t shift;
    cairo_matrix_init_translate(&shift, -r.x(), -r.y());
    cairo_matrix_t mm;
    cairo_matrix_multiply(&mm, &m, &shift);
    cairo_set_matrix(c, &mm);
    cairo_set_line_width(c, cairo_get_line_width(m_cr));
    cairo_set_line_cap(c, cairo_get_line_cap(m_cr));
    cairo_set_line_join(c, cairo_get_line_join(m_cr));
    cairo_set_miter_limit(c, cairo_get_miter_limit(m_cr));
    cairo_set_tolerance(c, cairo_get_tolerance(m_cr));
    cairo_set_antialias(c, cairo_get_antialias(m_cr));
    cairo_set_fill_rule(c, cairo_get_fill_rule(m_cr));
    const int dashes = cairo_get_dash_count(m_cr);
    if (dashes > 0) {
        std::vector<double> d(static_cast<std::size_t>(dashes));
        double offset = 0;
        cairo_get_dash(m_cr, d.data(), &offset);
        cairo_set_dash(c, d.data(), dashes, offset);
    }
    cairo_path_t* path = cairo_copy_path(m_cr);
    cairo_append_path(c, path);
    cairo_path_destroy(path);
    if (coverage)
        cairo_set_source_rgba(c, 0, 0, 0, 1);
    paint(c, 1.0, coverage);
    cairo_destroy(c);
    cairo_surface_flush(s->surface);
    return s;
}

void GraphicsContext::run(const PaintFn& paint, const std::function<QRect()>& bounds, double sourceAlpha)
{
    if (!m_cr)
        return;
    const State& st = cur();
    const bool shadow = shadowActive();
    const double alpha = st.alpha * sourceAlpha;
    // Cairo takes a paint alpha as a mask, which for copy and clear blends towards the
    // destination; Core Graphics scales the source instead.
    const bool replacing = (st.blend == BlendMode::Copy || st.blend == BlendMode::Clear) && alpha < 1.0;
    const bool group = st.mask || shadow || st.blend == BlendMode::PlusDarker || isUnboundedInCairo(st.blend) ||
        sourceAlpha < 1.0 || replacing;
    if (!group) {
        cairo_set_operator(m_cr, cairoOperator(st.blend));
        paint(m_cr, alpha, false);
        cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
        cairo_new_path(m_cr);
        cairo_surface_flush(m_surface);
        return;
    }
    const QRect surfaceRect(0, 0, m_width, m_height);
    QRect r;
    if (shadow) {
        const int pad = shadowExtent();
        r = bounds().intersected(surfaceRect.adjusted(-pad, -pad, pad, pad));
    } else {
        r = bounds().intersected(clipDeviceBounds());
        if (st.mask)
            r = r.intersected(st.mask->rect());
    }
    if (r.isEmpty()) {
        cairo_new_path(m_cr);
        return;
    }
    auto u = renderScratch(r, paint, false);
    std::unique_ptr<Scratch> cov;
    if (u && needsCoverage(st.blend))
        cov = renderScratch(r, paint, true);
    cairo_new_path(m_cr);
    if (!u)
        return;
    compositeScratch(std::move(u), std::move(cov), alpha, shadow);
}

bool GraphicsContext::shadowActive() const
{
    const State& st = cur();
    return st.shadow && st.shadowColor.alpha() > 0;
}

void GraphicsContext::shadowGeometry(double* ox, double* oy, double* sigma) const
{
    const State& st = cur();
    const QTransform baseToPixel = m_base * flipFor(m_height);
    *ox = baseToPixel.m11() * st.shadowOffset.width() + baseToPixel.m21() * st.shadowOffset.height();
    *oy = baseToPixel.m12() * st.shadowOffset.width() + baseToPixel.m22() * st.shadowOffset.height();
    const double scale = std::sqrt(std::fabs(baseToPixel.m11() * baseToPixel.m22() - baseToPixel.m12() * baseToPixel.m21()));
    // Offsets and blurs far beyond any bitmap are kept within int range.
    const double limit = 1e6;
    *ox = std::clamp(*ox, -limit, limit);
    *oy = std::clamp(*oy, -limit, limit);
    *sigma = std::clamp(st.shadowBlur * scale / 2.0, 0.0, 1000.0);
}

int GraphicsContext::shadowExtent() const
{
    double ox, oy, sigma;
    shadowGeometry(&ox, &oy, &sigma);
    return int(std::ceil(3 * sigma + std::max(std::fabs(ox), std::fabs(oy)))) + 2;
}

std::unique_ptr<Scratch> GraphicsContext::withShadow(std::unique_ptr<Scratch> u) const
{
    double ox, oy, sigma;
    shadowGeometry(&ox, &oy, &sigma);
    const int dx = int(std::lround(ox)), dy = int(std::lround(oy));
    std::vector<std::uint8_t> blurred;
    const int rad = gaussianBlurAlpha(u->data(), u->w(), u->h(), u->stride(), 4, 3, sigma, blurred);
    const QRect shadowRect(u->x() - rad + dx, u->y() - rad + dy, u->w() + 2 * rad, u->h() + 2 * rad);
    const QRect all = u->rect().united(shadowRect);
    auto v = Scratch::create(all, CAIRO_FORMAT_ARGB32);
    if (!v)
        return u;
    auto sh = Scratch::createA8From(blurred.data(), shadowRect);
    cairo_t* c = cairo_create(v->surface);
    double rgba[4];
    cur().shadowColor.rgba(rgba);
    cairo_set_source_rgba(c, rgba[0], rgba[1], rgba[2], rgba[3]);
    if (sh)
        cairo_mask_surface(c, sh->surface, shadowRect.x() - all.x(), shadowRect.y() - all.y());
    cairo_set_source_surface(c, u->surface, u->x() - all.x(), u->y() - all.y());
    cairo_paint(c);
    cairo_destroy(c);
    cairo_surface_flush(v->surface);
    return v;
}

cairo_surface_t* GraphicsContext::target() const
{
    return cairo_get_group_target(m_cr);
}

std::unique_ptr<Scratch> GraphicsContext::copyOfTarget(const QRect& r) const
{
    auto t = Scratch::create(r, m_format == Format::Alpha8 ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32);
    if (!t)
        return nullptr;
    cairo_surface_t* tgt = target();
    cairo_surface_flush(tgt);
    cairo_t* c = cairo_create(t->surface);
    cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(c, tgt, -r.x(), -r.y());
    cairo_paint(c);
    cairo_destroy(c);
    cairo_surface_flush(t->surface);
    return t;
}

void GraphicsContext::compositeScratch(std::unique_ptr<Scratch> u, std::unique_ptr<Scratch> cov, double alpha,
                                       bool shadow)
{
    const State& st = cur();
    if (shadow) {
        u = withShadow(std::move(u));
        cov.reset(); // a shadowed shape covers its shadow too: its alpha is the coverage
    }
    if (alpha < 1.0) {
        cairo_t* c = cairo_create(u->surface);
        cairo_set_operator(c, CAIRO_OPERATOR_DEST_IN);
        cairo_set_source_rgba(c, 0, 0, 0, alpha);
        cairo_paint(c);
        cairo_destroy(c);
        cairo_surface_flush(u->surface);
    }
    const QRect r = u->rect();
    if (st.blend == BlendMode::PlusDarker) {
        if (st.mask)
            u->multiplyBy(*st.mask);
        auto t = copyOfTarget(r);
        if (!t)
            return;
        if (m_format == Format::BGRA8Premultiplied)
            plusDarker(*u, *t);
        cairo_save(m_cr);
        cairo_identity_matrix(m_cr);
        cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(m_cr, t->surface, r.x(), r.y());
        cairo_rectangle(m_cr, r.x(), r.y(), r.width(), r.height());
        cairo_fill(m_cr);
        cairo_restore(m_cr);
    } else if (needsCoverage(st.blend)) {
        if (!cov) {
            // Coverage of a whole layer or shadowed shape: where it has alpha, or all of it
            // for the modes that clear.
            cov = Scratch::create(r, CAIRO_FORMAT_A8);
            if (!cov)
                return;
            cairo_t* c = cairo_create(cov->surface);
            if (shadow) {
                cairo_set_source_surface(c, u->surface, 0, 0);
            } else {
                cairo_set_source_rgba(c, 0, 0, 0, 1);
            }
            cairo_paint(c);
            cairo_destroy(c);
            cairo_surface_flush(cov->surface);
        }
        if (st.mask)
            cov->multiplyBy(*st.mask);
        auto t = copyOfTarget(r);
        if (!t)
            return;
        cairo_t* c = cairo_create(t->surface);
        cairo_set_operator(c, cairoOperator(st.blend));
        cairo_set_source_surface(c, u->surface, 0, 0);
        cairo_paint(c);
        cairo_destroy(c);
        cairo_surface_flush(t->surface);
        cairo_save(m_cr);
        cairo_identity_matrix(m_cr);
        cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(m_cr, t->surface, r.x(), r.y());
        cairo_mask_surface(m_cr, cov->surface, r.x(), r.y());
        cairo_restore(m_cr);
    } else {
        cairo_save(m_cr);
        cairo_identity_matrix(m_cr);
        cairo_set_operator(m_cr, cairoOperator(st.blend));
        cairo_set_source_surface(m_cr, u->surface, r.x(), r.y());
        if (st.mask) {
            cairo_mask_surface(m_cr, st.mask->surface, st.mask->x(), st.mask->y());
        } else {
            cairo_rectangle(m_cr, r.x(), r.y(), r.width(), r.height());
            cairo_fill(m_cr);
        }
        cairo_restore(m_cr);
    }
    cairo_surface_flush(m_surface);
}

// Plus darker on premultiplied values: darkness (alpha − colour) adds up, alpha adds
// up to 1: Ra = min(1, Sa + Da), Rc = max(0, Ra − ((Sa − Sc) + (Da − Dc))). Over an
// opaque backdrop this is Core Graphics' R = max(0, 1 − ((1 − D) + (1 − S))), and a
// transparent source leaves the destination as it was.
void GraphicsContext::plusDarker(const Scratch& src, Scratch& dst)
{
    const int w = std::min(src.w(), dst.w()), h = std::min(src.h(), dst.h());
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = src.data() + std::size_t(y) * src.stride();
        std::uint8_t* d = dst.data() + std::size_t(y) * dst.stride();
        for (int x = 0; x < w; ++x, s += 4, d += 4) {
            const int sa = s[3];
            if (sa == 0)
                continue;
            const int da = d[3];
            const int ra = std::min(255, sa + da);
            for (int k = 0; k < 3; ++k) {
                const int dark = (sa - s[k]) + (da - d[k]);
                d[k] = std::uint8_t(std::max(0, ra - dark));
            }
            d[3] = std::uint8_t(ra);
        }
    }
    cairo_surface_mark_dirty(dst.surface);
}

// --- painting ---

void GraphicsContext::fillCurrentPath(bool evenOdd)
{
    if (!m_cr)
        return;
    if (!cairo_has_current_point(m_cr))
        return;
    cairo_set_fill_rule(m_cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    const Color color = cur().fill;
    const bool pattern = color.isPattern();
    const double sourceAlpha = pattern ? color.alpha() : 1.0;
    run(
        [this, color, pattern](cairo_t* c, double a, bool coverage) {
            if (!coverage) {
                if (pattern && a < 1.0) {
                    cairo_save(c);
                    cairo_clip(c);
                    setSource(c, color, 1.0);
                    cairo_paint_with_alpha(c, a);
                    cairo_restore(c);
                    return;
                }
                setSource(c, color, a);
            }
            cairo_fill(c);
        },
        [this] {
            double x0, y0, x1, y1;
            cairo_fill_extents(m_cr, &x0, &y0, &x1, &y1);
            return deviceBounds(x0, y0, x1, y1);
        },
        sourceAlpha);
}

void GraphicsContext::strokeCurrentPath()
{
    if (!m_cr)
        return;
    if (!cairo_has_current_point(m_cr))
        return;
    const Color color = cur().stroke;
    const bool pattern = color.isPattern();
    const double sourceAlpha = pattern ? color.alpha() : 1.0;
    run(
        [this, color, pattern](cairo_t* c, double a, bool coverage) {
            if (!coverage) {
                if (pattern && a < 1.0) {
                    cairo_push_group(c);
                    setSource(c, color, 1.0);
                    cairo_stroke(c);
                    cairo_pop_group_to_source(c);
                    cairo_paint_with_alpha(c, a);
                    return;
                }
                setSource(c, color, a);
            }
            cairo_stroke(c);
        },
        [this] {
            double x0, y0, x1, y1;
            cairo_stroke_extents(m_cr, &x0, &y0, &x1, &y1);
            return deviceBounds(x0, y0, x1, y1);
        },
        sourceAlpha);
}

void GraphicsContext::fillPath()
{
    fillCurrentPath(false);
}

void GraphicsContext::eoFillPath()
{
    fillCurrentPath(true);
}

void GraphicsContext::strokePath()
{
    strokeCurrentPath();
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
        cairo_path_t* path = cairo_copy_path(m_cr);
        fillCurrentPath(mode == PathDrawingMode::EOFillStroke);
        cairo_append_path(m_cr, path);
        cairo_path_destroy(path);
        strokeCurrentPath();
        break;
    }
    }
}

namespace {
// Runs `fn` with the context's current path set aside and restored afterwards, for
// calls that draw their own shape without touching the current path.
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
};
} // namespace

void GraphicsContext::fillRect(const QRectF& rect)
{
    if (!m_cr || rectIsNull(rect))
        return;
    PathKeeper keep(m_cr);
    addRect(rect);
    fillPath();
}

void GraphicsContext::fillRects(const std::vector<QRectF>& rects)
{
    if (!m_cr)
        return;
    PathKeeper keep(m_cr);
    addRects(rects);
    fillPath();
}

void GraphicsContext::strokeRect(const QRectF& rect)
{
    if (!m_cr || rectIsNull(rect))
        return;
    PathKeeper keep(m_cr);
    addRect(rect);
    strokePath();
}

void GraphicsContext::strokeRectWithWidth(const QRectF& rect, double width)
{
    if (!m_cr)
        return;
    const double old = lineWidth();
    setLineWidth(width);
    strokeRect(rect);
    setLineWidth(old);
}

void GraphicsContext::fillEllipseInRect(const QRectF& rect)
{
    if (!m_cr)
        return;
    PathKeeper keep(m_cr);
    addEllipseInRect(rect);
    fillPath();
}

void GraphicsContext::strokeEllipseInRect(const QRectF& rect)
{
    if (!m_cr)
        return;
    PathKeeper keep(m_cr);
    addEllipseInRect(rect);
    strokePath();
}

void GraphicsContext::strokeLineSegments(const std::vector<QPointF>& points)
{
    if (!m_cr)
        return;
    PathKeeper keep(m_cr);
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
        cairo_move_to(m_cr, points[i].x(), points[i].y());
        cairo_line_to(m_cr, points[i + 1].x(), points[i + 1].y());
    }
    strokePath();
}

void GraphicsContext::clearRect(const QRectF& rect)
{
    if (!m_cr || rectIsNull(rect))
        return;
    PathKeeper keep(m_cr);
    cairo_save(m_cr);
    cairo_rectangle(m_cr, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_set_operator(m_cr, CAIRO_OPERATOR_CLEAR);
    if (cur().mask) {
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
    cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
    cairo_clip(m_cr);
}

void GraphicsContext::eoClip()
{
    if (!m_cr)
        return;
    cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(m_cr);
}

void GraphicsContext::clipToRect(const QRectF& rect)
{
    if (!m_cr)
        return;
    PathKeeper keep(m_cr);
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
    PathKeeper keep(m_cr);
    for (const QRectF& r : rects)
        if (!rectIsNull(r))
            cairo_rectangle(m_cr, r.x(), r.y(), r.width(), r.height());
    cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
    cairo_clip(m_cr);
}

void GraphicsContext::clipToMask(const QRectF& rect, const Image& image)
{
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
    if (!src || rectIsEmpty(rect) || !isValidRect(rectStandardize(rect))) {
        clipToRect(rectNull());
        return;
    }
    const int mw = src->w(), mh = src->h();
    // The clip is kept in device pixels, only over the part of the bitmap the mask's
    // rectangle covers (outside it everything is clipped away).
    const QRectF r = rectStandardize(rect);
    QRect area = deviceBounds(r.left(), r.top(), r.right(), r.bottom()).intersected(QRect(0, 0, m_width, m_height));
    if (cur().mask)
        area = area.intersected(cur().mask->rect());
    if (area.isEmpty()) {
        cur().mask = std::shared_ptr<Scratch>(Scratch::create(QRect(0, 0, 1, 1), CAIRO_FORMAT_A8));
        return;
    }
    auto dev = Scratch::create(area, CAIRO_FORMAT_A8); // the source's first row at the top of rect
    if (!dev)
        return;
    cairo_t* c = cairo_create(dev->surface);
    cairo_matrix_t m;
    cairo_get_matrix(m_cr, &m);
    cairo_matrix_t shift;
    cairo_matrix_init_translate(&shift, -area.x(), -area.y());
    cairo_matrix_t mm;
    cairo_matrix_multiply(&mm, &m, &shift);
    cairo_set_matrix(c, &mm);
    cairo_set_antialias(c, cairo_get_antialias(m_cr));
    cairo_translate(c, r.x(), r.y() + r.height());
    cairo_scale(c, r.width() / mw, -r.height() / mh);
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(src->surface);
    cairo_pattern_set_filter(pat, cur().interpolation == InterpolationQuality::None ? CAIRO_FILTER_NEAREST
                                                                                   : CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    cairo_set_source(c, pat);
    cairo_pattern_destroy(pat);
    cairo_rectangle(c, 0, 0, mw, mh);
    cairo_fill(c);
    if (cur().mask) {
        cairo_identity_matrix(c);
        cairo_set_operator(c, CAIRO_OPERATOR_DEST_IN);
        cairo_set_source_surface(c, cur().mask->surface, cur().mask->x() - area.x(), cur().mask->y() - area.y());
        cairo_paint(c);
    }
    cairo_destroy(c);
    cairo_surface_flush(dev->surface);
    cur().mask = std::shared_ptr<Scratch>(std::move(dev));
}

QRectF GraphicsContext::getClipBoundingBox() const
{
    if (!m_cr)
        return rectNull();
    double x0, y0, x1, y1;
    cairo_clip_extents(m_cr, &x0, &y0, &x1, &y1);
    if (x1 <= x0 || y1 <= y0)
        return rectNull();
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

// --- transparency layers ---

void GraphicsContext::beginTransparencyLayer()
{
    if (!m_cr)
        return;
    Layer layer;
    layer.stateDepth = m_states.size();
    m_layers.push_back(layer);
    cairo_push_group(m_cr);
    State inner = cur();
    inner.alpha = 1.0;
    inner.blend = BlendMode::Normal;
    inner.shadow = false;
    inner.mask.reset();
    m_states.push_back(inner);
}

void GraphicsContext::beginTransparencyLayerWithRect(const QRectF& rect)
{
    beginTransparencyLayer();
}

void GraphicsContext::endTransparencyLayer()
{
    if (!m_cr || m_layers.empty())
        return;
    const Layer layer = m_layers.back();
    while (m_states.size() > layer.stateDepth + 1) {
        cairo_restore(m_cr);
        m_states.pop_back();
    }
    m_layers.pop_back();
    cairo_pattern_t* pat = cairo_pop_group(m_cr);
    m_states.pop_back();
    applyAntialias();
    const State& st = cur();
    const bool shadow = shadowActive();
    const bool simple = !st.mask && !shadow && st.blend != BlendMode::PlusDarker && !needsCoverage(st.blend);
    if (simple) {
        cairo_save(m_cr);
        cairo_set_operator(m_cr, cairoOperator(st.blend));
        cairo_set_source(m_cr, pat);
        cairo_paint_with_alpha(m_cr, st.alpha);
        cairo_restore(m_cr);
        cairo_pattern_destroy(pat);
        cairo_surface_flush(m_surface);
        return;
    }
    const QRect r = clipDeviceBounds();
    if (r.isEmpty()) {
        cairo_pattern_destroy(pat);
        return;
    }
    PathKeeper keep(m_cr);
    auto u = renderScratch(
        r, [pat](cairo_t* c, double, bool) {
            cairo_set_source(c, pat);
            cairo_paint(c);
        },
        false);
    cairo_pattern_destroy(pat);
    if (u)
        compositeScratch(std::move(u), nullptr, st.alpha, shadow);
}

// --- gradients ---

namespace {
cairo_pattern_t* gradientPattern(cairo_pattern_t* pat, const Gradient& g)
{
    for (const auto& s : g.stops())
        cairo_pattern_add_color_stop_rgba(pat, std::clamp(s.location, 0.0, 1.0), s.rgba[0], s.rgba[1], s.rgba[2],
                                          s.rgba[3]);
    return pat;
}
} // namespace

void GraphicsContext::drawLinearGradient(const Gradient& gradient, const QPointF& start, const QPointF& end,
                                         unsigned options)
{
    if (!m_cr || gradient.isEmpty())
        return;
    PathKeeper keep(m_cr);
    const bool before = options & GradientDrawsBeforeStartLocation;
    const bool after = options & GradientDrawsAfterEndLocation;
    run(
        [=](cairo_t* c, double a, bool coverage) {
            cairo_save(c);
            // Half-planes the gradient may not reach without the extend options.
            const double dx = end.x() - start.x(), dy = end.y() - start.y();
            const double len = std::hypot(dx, dy);
            if (len > 0 && (!before || !after)) {
                // Far enough to cover the clip (Cairo's fixed point stops near 2^23).
                double cx0, cy0, cx1, cy1;
                cairo_clip_extents(c, &cx0, &cy0, &cx1, &cy1);
                const double big = std::hypot(cx1 - cx0, cy1 - cy0) + std::hypot(cx0 - start.x(), cy0 - start.y()) +
                    std::hypot(cx0 - end.x(), cy0 - end.y()) + 1;
                const double ux = dx / len, uy = dy / len;
                const double px = -uy * big, py = ux * big;
                const QPointF from = before ? QPointF(start.x() - ux * big, start.y() - uy * big) : start;
                const QPointF to = after ? QPointF(end.x() + ux * big, end.y() + uy * big) : end;
                cairo_move_to(c, from.x() + px, from.y() + py);
                cairo_line_to(c, to.x() + px, to.y() + py);
                cairo_line_to(c, to.x() - px, to.y() - py);
                cairo_line_to(c, from.x() - px, from.y() - py);
                cairo_close_path(c);
                cairo_clip(c);
            }
            if (coverage) {
                cairo_paint(c);
            } else {
                cairo_pattern_t* pat =
                    gradientPattern(cairo_pattern_create_linear(start.x(), start.y(), end.x(), end.y()), gradient);
                cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
                cairo_set_source(c, pat);
                cairo_pattern_destroy(pat);
                cairo_paint_with_alpha(c, a);
            }
            cairo_restore(c);
        },
        [this] { return clipDeviceBounds(); }, 1.0);
}

void GraphicsContext::drawRadialGradient(const Gradient& gradient, const QPointF& startCenter, double startRadius,
                                         const QPointF& endCenter, double endRadius, unsigned options)
{
    if (!m_cr || gradient.isEmpty())
        return;
    PathKeeper keep(m_cr);
    const bool before = options & GradientDrawsBeforeStartLocation;
    const bool after = options & GradientDrawsAfterEndLocation;
    run(
        [=](cairo_t* c, double a, bool coverage) {
            cairo_save(c);
            if (!after) {
                // Only inside the end circle.
                cairo_arc(c, endCenter.x(), endCenter.y(), std::fabs(endRadius), 0, 2 * M_PI);
                cairo_clip(c);
            }
            if (!before && startRadius > 0) {
                // Not inside the start circle.
                double cx0, cy0, cx1, cy1;
                cairo_clip_extents(c, &cx0, &cy0, &cx1, &cy1);
                cairo_rectangle(c, cx0 - 1, cy0 - 1, cx1 - cx0 + 2, cy1 - cy0 + 2);
                cairo_new_sub_path(c);
                cairo_arc(c, startCenter.x(), startCenter.y(), startRadius, 0, 2 * M_PI);
                cairo_set_fill_rule(c, CAIRO_FILL_RULE_EVEN_ODD);
                cairo_clip(c);
            }
            if (coverage) {
                cairo_paint(c);
            } else {
                cairo_pattern_t* pat = gradientPattern(
                    cairo_pattern_create_radial(startCenter.x(), startCenter.y(), std::fabs(startRadius), endCenter.x(),
                                                endCenter.y(), std::fabs(endRadius)),
                    gradient);
                cairo_pattern_set_extend(pat, (before || after) ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
                cairo_set_source(c, pat);
                cairo_pattern_destroy(pat);
                cairo_paint_with_alpha(c, a);
            }
            cairo_restore(c);
        },
        [this] { return clipDeviceBounds(); }, 1.0);
}

// --- images ---

void GraphicsContext::drawImageRaw(const Image& image, const QTransform& pixelToUser, bool tiled)
{
    if (!m_cr || image.isNull())
        return;
    auto holder = surfaceForImage(image, false);
    if (!holder)
        return;
    // Drawing a bitmap into itself: draw from a copy.
    if (m_data && image.bytes() >= m_data && image.bytes() < m_data + std::size_t(m_bytesPerRow) * m_height)
        holder = holder->detachedCopy();
    if (!holder)
        return;
    const int pw = holder->width, ph = holder->height;
    const cairo_filter_t filter = cairoFilter(cur().interpolation);
    PathKeeper keep(m_cr);
    const cairo_matrix_t m = toCairo(pixelToUser);
    auto bounds = [this, tiled, pixelToUser, pw, ph] {
        if (tiled)
            return clipDeviceBounds();
        const QRectF box = rectApplyAffineTransform(QRectF(0, 0, pw, ph), pixelToUser * userToPixelTransform());
        return pixelRect(box.left(), box.top(), box.right(), box.bottom());
    };
    run(
        [holder, m, pw, ph, filter, tiled](cairo_t* c, double a, bool coverage) {
            cairo_save(c);
            cairo_transform(c, &m);
            if (!tiled) {
                cairo_rectangle(c, 0, 0, pw, ph);
                cairo_clip(c);
            }
            if (coverage) {
                cairo_paint(c);
            } else {
                cairo_pattern_t* pat = cairo_pattern_create_for_surface(holder->surface);
                cairo_pattern_set_filter(pat, filter);
                cairo_pattern_set_extend(pat, tiled ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
                cairo_set_source(c, pat);
                cairo_pattern_destroy(pat);
                cairo_paint_with_alpha(c, a);
            }
            cairo_restore(c);
        },
        bounds, 1.0);
}

void GraphicsContext::drawImage(const QRectF& rect, const Image& image)
{
    if (image.isNull() || rectIsNull(rect))
        return;
    const QRectF r = rectStandardize(rect);
    if (r.width() <= 0 || r.height() <= 0)
        return;
    const double pw = image.pixelWidth(), ph = image.pixelHeight();
    drawImageRaw(image, QTransform(r.width() / pw, 0, 0, -r.height() / ph, r.x(), r.y() + r.height()), false);
}

void GraphicsContext::drawTiledImage(const QRectF& rect, const Image& image)
{
    if (image.isNull() || rectIsNull(rect))
        return;
    const QRectF r = rectStandardize(rect);
    if (r.width() <= 0 || r.height() <= 0)
        return;
    const double pw = image.pixelWidth(), ph = image.pixelHeight();
    drawImageRaw(image, QTransform(r.width() / pw, 0, 0, -r.height() / ph, r.x(), r.y() + r.height()), true);
}

void GraphicsContext::drawImageMask(const QRectF& rect, const ImageMask& mask)
{
    if (!m_cr || mask.isNull() || rectIsEmpty(rect))
        return;
    auto src = Scratch::createA8Coverage(mask);
    if (!src)
        return;
    const QRectF r = rectStandardize(rect);
    const cairo_matrix_t m = toCairo(QTransform(r.width() / mask.width(), 0, 0, -r.height() / mask.height(), r.x(),
                                                r.y() + r.height()));
    const Color color = cur().fill;
    const cairo_filter_t filter = cur().interpolation == InterpolationQuality::None ? CAIRO_FILTER_NEAREST
                                                                                   : CAIRO_FILTER_GOOD;
    std::shared_ptr<Scratch> keepSrc(std::move(src));
    PathKeeper keep(m_cr);
    const QRectF box = rectApplyAffineTransform(r, userToPixelTransform());
    run(
        [this, keepSrc, m, color, filter](cairo_t* c, double a, bool coverage) {
            if (!coverage)
                setSource(c, color, a);
            cairo_save(c);
            cairo_transform(c, &m);
            cairo_pattern_t* pat = cairo_pattern_create_for_surface(keepSrc->surface);
            cairo_pattern_set_filter(pat, filter);
            cairo_mask(c, pat);
            cairo_pattern_destroy(pat);
            cairo_restore(c);
        },
        [this, box] { return pixelRect(box.left(), box.top(), box.right(), box.bottom()); },
        color.isPattern() ? color.alpha() : 1.0);
}

void GraphicsContext::drawLayerInRect(const QRectF& rect, GraphicsContext& layer)
{
    if (!layer.isValid() || layer.format() != Format::BGRA8Premultiplied)
        return;
    layer.flush();
    std::shared_ptr<PixelStorage> storage = layer.pixels();
    if (!storage)
        storage = PixelStorage::wrap(layer.data(), layer.width(), layer.height(), layer.bytesPerRow());
    if (storage)
        drawImage(rect, Image(storage));
}

QTransform GraphicsContext::uikitTransform(const Image& image, const QRectF& rect)
{
    // stored pixels → upright pixels → rect (y down).
    const int pw = image.pixelWidth(), ph = image.pixelHeight();
    const bool swap = Image::orientationSwapsSize(image.orientation());
    const double uw = swap ? ph : pw, uh = swap ? pw : ph;
    return Image::orientationTransform(image.orientation(), pw, ph) *
        QTransform(rect.width() / uw, 0, 0, rect.height() / uh, rect.x(), rect.y());
}

void GraphicsContext::drawImageInRect(const Image& image, const QRectF& rect)
{
    if (image.isNull() || rectIsNull(rect))
        return;
    const QRectF r = rectStandardize(rect);
    if (r.width() <= 0 || r.height() <= 0)
        return;
    drawImageRaw(image, uikitTransform(image, r), false);
}

void GraphicsContext::drawImageInRect(const Image& image, const QRectF& rect, BlendMode mode, double alpha)
{
    saveGState();
    setBlendMode(mode);
    setAlpha(alpha);
    drawImageInRect(image, rect);
    restoreGState();
}

void GraphicsContext::drawImageInRect(const Image& image, const QRectF& rect, int mode, double alpha)
{
    drawImageInRect(image, rect, blendModeFromInt(mode), alpha);
}

void GraphicsContext::drawImageAtPoint(const Image& image, const QPointF& point)
{
    drawImageInRect(image, QRectF(point, image.size()));
}

void GraphicsContext::drawImageAtPoint(const Image& image, const QPointF& point, BlendMode mode, double alpha)
{
    drawImageInRect(image, QRectF(point, image.size()), mode, alpha);
}

void GraphicsContext::drawImageAsPatternInRect(const Image& image, const QRectF& rect)
{
    if (image.isNull())
        return;
    saveGState();
    // The image is shared with the pattern colour without copying its pixels.
    auto shared = Image::create(image.pixels(), image.scale(), image.orientation());
    setFillColorWithColor(Color::pattern(shared));
    fillRect(rect);
    restoreGState();
}

// --- projective drawing ---

void GraphicsContext::drawImageWithTransform(const Image& image, const QRectF& rect, const QTransform& transform)
{
    if (!m_cr || image.isNull() || rectIsEmpty(rect))
        return;
    const QRectF r = rectStandardize(rect);
    const QImage src = image.qimage();
    const QTransform toPixel = uikitTransform(image, r) * transform * userToPixelTransform();
    const QPolygonF quad = toPixel.map(QPolygonF(QRectF(0, 0, image.pixelWidth(), image.pixelHeight())));
    QRectF box = quad.boundingRect();
    // A transform that sends part of the picture beyond the horizon gives an unbounded
    // box: limit it to the bitmap.
    box = box.intersected(QRectF(0, 0, m_width, m_height));
    const QRect bounds = pixelRect(box.left(), box.top(), box.right(), box.bottom())
                             .intersected(QRect(0, 0, m_width, m_height));
    if (bounds.isEmpty())
        return;
    const bool smooth = cur().interpolation != InterpolationQuality::None;
    const bool aa = shouldAntialias();
    auto paintWithQPainter = [&](QImage& target, const QPoint& origin, double opacity, bool coverage,
                                 QPainter::CompositionMode mode) {
        QPainter p(&target);
        p.setCompositionMode(mode);
        p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        p.setRenderHint(QPainter::Antialiasing, aa);
        p.setOpacity(opacity);
        p.setTransform(toPixel * QTransform::fromTranslate(-origin.x(), -origin.y()));
        if (coverage)
            p.fillRect(QRectF(0, 0, image.pixelWidth(), image.pixelHeight()), Qt::black);
        else
            p.drawImage(QPointF(0, 0), src);
        p.end();
    };
    const State& st = cur();
    // Straight onto the bytes when nothing but a plain blend and the whole bitmap as
    // clip is in force.
    const QRect clipBox = clipDeviceBounds();
    const bool fullClip = clipBox == QRect(0, 0, m_width, m_height) && clipIsRectangular();
    if (m_layers.empty() && !st.mask && !shadowActive() && st.blend == BlendMode::Normal && fullClip &&
        m_format == Format::BGRA8Premultiplied) {
        cairo_surface_flush(m_surface);
        QImage target(m_data, m_width, m_height, m_bytesPerRow, QImage::Format_ARGB32_Premultiplied);
        paintWithQPainter(target, QPoint(0, 0), st.alpha, false, QPainter::CompositionMode_SourceOver);
        cairo_surface_mark_dirty(m_surface);
        return;
    }
    auto u = Scratch::create(bounds, CAIRO_FORMAT_ARGB32);
    if (!u)
        return;
    {
        QImage img(u->data(), u->w(), u->h(), u->stride(), QImage::Format_ARGB32_Premultiplied);
        paintWithQPainter(img, bounds.topLeft(), 1.0, false, QPainter::CompositionMode_SourceOver);
        cairo_surface_mark_dirty(u->surface);
    }
    std::unique_ptr<Scratch> cov;
    if (needsCoverage(st.blend)) {
        auto c = Scratch::create(bounds, CAIRO_FORMAT_ARGB32);
        if (c) {
            QImage img(c->data(), c->w(), c->h(), c->stride(), QImage::Format_ARGB32_Premultiplied);
            paintWithQPainter(img, bounds.topLeft(), 1.0, true, QPainter::CompositionMode_SourceOver);
            cairo_surface_mark_dirty(c->surface);
            cov = c->toA8();
        }
    }
    PathKeeper keep(m_cr);
    compositeScratch(std::move(u), std::move(cov), st.alpha, shadowActive());
}

bool GraphicsContext::clipIsRectangular() const
{
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(m_cr);
    const bool ok = list->status == CAIRO_STATUS_SUCCESS;
    cairo_rectangle_list_destroy(list);
    return ok;
}

} // namespace inkora::platform
