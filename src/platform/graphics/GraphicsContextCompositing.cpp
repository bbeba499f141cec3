// Compositing of GraphicsContext: blend modes, sources, the scratch pipeline that
// applies alpha, mask clips and shadow, and transparency layers.
#include "platform/graphics/GraphicsContext.h"

#include "platform/graphics/GraphicsContextInternal.h"
#include "platform/graphics/Geometry.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace inkora::platform {

using namespace graphics_internal;

// --- blend modes ---

BlendMode blendModeFromInt(int mode)
{
    // Anything outside 0 to kBlendModeCount - 1 becomes Normal, so -1 gives Normal and the cast
    // below sees only values in range.
    if (mode < 0 || mode >= kBlendModeCount)
        return BlendMode::Normal;
    return static_cast<BlendMode>(mode);
}

// A value that matches none of the cases leaves the switch and is treated as plain source-over.
cairo_operator_t graphics_internal::cairoOperator(BlendMode m)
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
    // The drawing paths below do not use this entry: PlusDarker is sent through a scratch surface
    // and merged by plusDarker().
    case BlendMode::PlusDarker: return CAIRO_OPERATOR_OVER; // our own loop
    case BlendMode::PlusLighter: return CAIRO_OPERATOR_ADD;
    }
    return CAIRO_OPERATOR_OVER;
}

// --- sources ---

void GraphicsContext::setSource(cairo_t* c, const Color& color, double alpha) const
{
    // A pattern colour with no usable image, or one for which patternFor() returns null, falls
    // through to its plain rgba value.
    if (color.isPattern() && color.patternImage() && !color.patternImage()->isNull()) {
        cairo_pattern_t* pat = patternFor(*color.patternImage());
        if (pat) {
            cairo_set_source(c, pat);
            // cairo_set_source takes its own reference, so the one received from patternFor() is
            // released here.
            cairo_pattern_destroy(pat);
            return;
        }
    }
    double rgba[4];
    color.rgba(rgba);
    // The colour's own alpha and the passed one multiply: 0.5 and 0.5 give 0.25. Cairo takes these
    // components unpremultiplied.
    cairo_set_source_rgba(c, rgba[0], rgba[1], rgba[2], rgba[3] * alpha);
}

// Returns a repeating pattern owned by the caller, or null if the image has no surface, has an
// empty size or cannot be mapped back from pixels. Cairo wants a matrix from user space to pattern
// space, so the mapping is built as user to device pixel to tile pixel.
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
    // A negative m22 means that base y grows towards the top of the bitmap. After a quarter turn
    // m22 is 0, and the sign of m21 decides instead.
    const bool yUp = baseToPixel.m22() < 0 || (baseToPixel.m22() == 0 && baseToPixel.m21() < 0);
    // With y up, row 0 of the tile must land at its upper edge, so v is negated and shifted by the
    // tile height. For a tile 20 units high with 40 pixel rows and no phase, v = 0 maps to y = 20
    // and v = 40 to y = 0.
    const QSizeF phase = cur().patternPhase;
    // tile pixel (u, v) → base point
    QTransform tileToBase = yUp ? QTransform(tile.width() / pw, 0, 0, -tile.height() / ph, phase.width(),
                                             phase.height() + tile.height())
                                : QTransform(tile.width() / pw, 0, 0, tile.height() / ph, phase.width(), phase.height());
    // QTransform products apply the left operand first, so this reads tile to base, then base to
    // pixel.
    const QTransform tileToPixel = tileToBase * baseToPixel;
    const QTransform userToPixel = userToPixelTransform();
    bool ok = false;
    const QTransform pixelToTile = tileToPixel.inverted(&ok);
    if (!ok)
        return nullptr;
    // Going through device pixels cancels the current user transform: scaling or rotating user
    // space moves the shape but not the tiling, which stays fixed to base space.
    const QTransform userToTile = userToPixel * pixelToTile;
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(holder->surface);
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pat, cairoFilter(cur().interpolation));
    const cairo_matrix_t m = toCairo(userToTile);
    cairo_pattern_set_matrix(pat, &m);
    // Keep the pixels alive as long as the pattern.
    static cairo_user_data_key_t key;
    // The pattern owns this heap copy of the shared pointer, and cairo runs the deleter when the
    // pattern's last reference goes. The key is static because cairo identifies user data by the
    // key's address.
    auto* keep = new std::shared_ptr<SurfaceHolder>(holder);
    cairo_pattern_set_user_data(pat, &key, keep, [](void* p) { delete static_cast<std::shared_ptr<SurfaceHolder>*>(p); });
    return pat;
}
// --- the compositing pipeline ---

std::unique_ptr<Scratch> GraphicsContext::renderScratch(const QRect& r, const PaintFn& paint, bool coverage) const
{
    // The scratch covers only r. A coverage pass needs no colour, so it uses an alpha-only
    // surface.
    auto s = Scratch::create(r, coverage ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32);
    if (!s)
        return nullptr;
    cairo_t* c = cairo_create(s->surface);
    // The matrix is shifted so that device pixel r.topLeft() falls on the scratch's pixel (0, 0).
    // It has to be in place before the path is appended, since path points are given in user
    // space.
    setShiftedMatrix(c, m_cr, r.topLeft());
    // A new cairo context starts with default stroke and fill settings, so those of m_cr are
    // carried over by hand; one left out here would make scratch drawing differ from direct
    // drawing.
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
    // Copying leaves the path of m_cr intact, which lets run() render the same shape twice, once
    // for colour and once for coverage.
    cairo_path_t* path = cairo_copy_path(m_cr);
    cairo_append_path(c, path);
    cairo_path_destroy(path);
    if (coverage)
        cairo_set_source_rgba(c, 0, 0, 0, 1);
    // Painting is done at full alpha. compositeScratch() applies the real alpha later, so that
    // shape and shadow fade together.
    paint(c, 1.0, coverage);
    cairo_destroy(c);
    cairo_surface_flush(s->surface);
    return s;
}

bool GraphicsContext::paintsThroughScratch(double sourceAlpha) const
{
    // Drawing goes straight to the target only when cairo's result would be right. Normal with a
    // state alpha of 0.5 stays direct, while Copy with the same alpha takes the scratch route.
    const State& st = cur();
    // Cairo takes a paint alpha as a mask, which for copy and clear blends towards the
    // destination; Core Graphics scales the source instead.
    const bool replacing =
        (st.blend == BlendMode::Copy || st.blend == BlendMode::Clear) && st.alpha * sourceAlpha < 1.0;
    return st.mask || shadowActive() || st.blend == BlendMode::PlusDarker || isUnboundedInCairo(st.blend) ||
        sourceAlpha < 1.0 || replacing;
}

void GraphicsContext::run(const PaintFn& paint, const std::function<QRect()>& bounds, double sourceAlpha)
{
    if (!m_cr)
        return;
    const State& st = cur();
    const bool shadow = shadowActive();
    const double alpha = st.alpha * sourceAlpha;
    if (!paintsThroughScratch(sourceAlpha)) {
        // The operator is set for this one paint and put back to OVER, so the blend mode does not
        // carry over into later drawing on m_cr.
        cairo_set_operator(m_cr, cairoOperator(st.blend));
        paint(m_cr, alpha, false);
        cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
        cairo_new_path(m_cr);
        cairo_surface_flush(m_surface);
        return;
    }
    const QRect surfaceRect(0, 0, m_width, m_height);
    QRect r;
    // A shape outside the bitmap can still cast a shadow into it, so the limit here is the bitmap
    // grown by the shadow's reach, not the clip or mask. Those still apply when the result is
    // composited.
    if (shadow) {
        const int pad = shadowExtent();
        r = bounds().intersected(surfaceRect.adjusted(-pad, -pad, pad, pad));
    } else {
        r = bounds().intersected(clipDeviceBounds());
        if (st.mask)
            r = r.intersected(st.mask->rect());
    }
    // Nothing would show, but the path is still consumed, as on the other routes.
    if (r.isEmpty()) {
        cairo_new_path(m_cr);
        return;
    }
    auto u = renderScratch(r, paint, false);
    std::unique_ptr<Scratch> cov;
    // The colour pass alone cannot tell a transparent paint from a pixel the shape never touched,
    // so a second pass records the shape itself. Both must run before the path is cleared below,
    // because each copies it from m_cr.
    if (u && needsCoverage(st.blend))
        cov = renderScratch(r, paint, true);
    cairo_new_path(m_cr);
    if (!u)
        return;
    compositeScratch(std::move(u), std::move(cov), alpha, shadow);
}

bool GraphicsContext::shadowActive() const
{
    // A fully transparent shadow counts as none, which avoids the scratch and the blur.
    const State& st = cur();
    return st.shadow && st.shadowColor.alpha() > 0;
}

void GraphicsContext::shadowGeometry(double* ox, double* oy, double* sigma) const
{
    // Offsets are taken through the base matrix, not the current user transform, and without its
    // translation. With m11 = 2, m22 = -2 and no skew, an offset of (3, -4) becomes (6, 8) pixels.
    const State& st = cur();
    const QTransform baseToPixel = m_base * flipFor(m_height);
    *ox = baseToPixel.m11() * st.shadowOffset.width() + baseToPixel.m21() * st.shadowOffset.height();
    *oy = baseToPixel.m12() * st.shadowOffset.width() + baseToPixel.m22() * st.shadowOffset.height();
    // The square root of the determinant gives one scale for uneven matrices: factors 2 and 8 give
    // 4. The blur value is twice the sigma, so a blur of 10 at scale 2 gives sigma 10.
    const double scale = std::sqrt(std::fabs(baseToPixel.m11() * baseToPixel.m22() - baseToPixel.m12() * baseToPixel.m21()));
    // Offsets and blurs far beyond any bitmap are kept within int range.
    const double limit = 1e6;
    *ox = std::clamp(*ox, -limit, limit);
    *oy = std::clamp(*oy, -limit, limit);
    *sigma = std::clamp(st.shadowBlur * scale / 2.0, 0.0, 1000.0);
}

int GraphicsContext::shadowExtent() const
{
    // The blur is taken to reach three sigmas, plus the larger offset and two spare pixels. Sigma
    // 10 with offset (6, 8) gives 30 + 8 + 2 = 40.
    double ox, oy, sigma;
    shadowGeometry(&ox, &oy, &sigma);
    return int(std::ceil(3 * sigma + std::max(std::fabs(ox), std::fabs(oy)))) + 2;
}

std::unique_ptr<Scratch> GraphicsContext::withShadow(std::unique_ptr<Scratch> u) const
{
    // Takes over u and returns a larger scratch holding shadow and shape. If that cannot be
    // created, u comes back unchanged and the shape is drawn without its shadow.
    double ox, oy, sigma;
    shadowGeometry(&ox, &oy, &sigma);
    // Whole-pixel offsets let the blurred alpha be placed without resampling.
    const int dx = int(std::lround(ox)), dy = int(std::lround(oy));
    std::vector<std::uint8_t> blurred;
    const int rad = gaussianBlurAlpha(u->data(), u->w(), u->h(), u->stride(), 4, 3, sigma, blurred);
    const QRect shadowRect(u->x() - rad + dx, u->y() - rad + dy, u->w() + 2 * rad, u->h() + 2 * rad);
    // The union may include a gap between shape and shadow. A shape at x 0 to 10 with rad 4 and dx
    // 20 has its shadow at 16 to 34, so the result spans 0 to 34.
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
    // The shape goes on after the shadow so that it lies on top.
    cairo_set_source_surface(c, u->surface, u->x() - all.x(), u->y() - all.y());
    cairo_paint(c);
    cairo_destroy(c);
    cairo_surface_flush(v->surface);
    return v;
}

cairo_surface_t* GraphicsContext::target() const
{
    // Inside a transparency layer this is the layer's group surface, not the bitmap, so blends
    // that read the backdrop see what the layer has drawn so far.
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
    // The order is fixed: shadow, then alpha, then mask. The shadow is thus cast by the unmasked
    // shape, and the mask cuts both.
    const State& st = cur();
    if (shadow) {
        u = withShadow(std::move(u));
        cov.reset(); // a shadowed shape covers its shadow too: its alpha is the coverage
    }
    // DEST_IN scales every premultiplied channel, so 200 at alpha 0.5 becomes 100. Coverage is
    // left unscaled: Copy at half alpha still replaces the destination fully, with
    // half-transparent pixels.
    if (alpha < 1.0) {
        cairo_t* c = cairo_create(u->surface);
        cairo_set_operator(c, CAIRO_OPERATOR_DEST_IN);
        cairo_set_source_rgba(c, 0, 0, 0, alpha);
        cairo_paint(c);
        cairo_destroy(c);
        cairo_surface_flush(u->surface);
    }
    // Read only now, because withShadow() may have returned a scratch with a larger rectangle.
    const QRect r = u->rect();
    if (st.blend == BlendMode::PlusDarker) {
        // Masking the source is enough here, since a transparent source leaves the destination
        // unchanged in this mode.
        if (st.mask)
            u->multiplyBy(*st.mask);
        auto t = copyOfTarget(r);
        if (!t)
            return;
        if (m_format == Format::BGRA8Premultiplied)
            plusDarker(*u, *t);
        cairo_save(m_cr);
        cairo_identity_matrix(m_cr);
        // The copy already holds the finished pixels, so they replace the target instead of being
        // blended again. The clip of m_cr still limits what is written.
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
        // The mask limits where the result is written instead of weakening the source; a weakened
        // source would make Copy erase what lies under the mask.
        if (st.mask)
            cov->multiplyBy(*st.mask);
        auto t = copyOfTarget(r);
        if (!t)
            return;
        // The blend runs over the whole rectangle of a copy, so operators that also change pixels
        // outside the shape do so there and not on the target.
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
        // SOURCE through a mask mixes old and new by coverage. At coverage 0.25, a destination of
        // 200 and a blended value of 0 give 150; where coverage is 0 the target keeps its pixels.
        cairo_mask_surface(m_cr, cov->surface, r.x(), r.y());
        cairo_restore(m_cr);
    } else {
        cairo_save(m_cr);
        cairo_identity_matrix(m_cr);
        cairo_set_operator(m_cr, cairoOperator(st.blend));
        cairo_set_source_surface(m_cr, u->surface, r.x(), r.y());
        if (st.mask) {
            // The mask is placed at its own device position, which need not match that of u.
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
            // With no source alpha the formula gives back the destination, so the pixel can be
            // skipped.
            if (sa == 0)
                continue;
            const int da = d[3];
            const int ra = std::min(255, sa + da);
            for (int k = 0; k < 3; ++k) {
                // For opaque pixels with source 150 and destination 200, dark is 105 + 55 = 160
                // and the result 95. The clamp below keeps sums darker than black from wrapping
                // around in the byte.
                const int dark = (sa - s[k]) + (da - d[k]);
                d[k] = std::uint8_t(std::max(0, ra - dark));
            }
            d[3] = std::uint8_t(ra);
        }
    }
    // The bytes were changed behind cairo's back, so it must be told before the surface is used as
    // a source.
    cairo_surface_mark_dirty(dst.surface);
}
// --- transparency layers ---

void GraphicsContext::beginTransparencyLayer()
{
    if (!m_cr)
        return;
    Layer layer;
    // The depth is taken before the inner state is pushed, so it counts the states outside the
    // layer; endTransparencyLayer() unwinds to it.
    layer.stateDepth = m_states.size();
    m_layers.push_back(layer);
    cairo_push_group(m_cr);
    // The inner state starts neutral because the outer alpha, blend mode, shadow and mask apply
    // once, to the finished layer. Left in place, they would act on each shape inside and then
    // again on the whole.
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
    // An end without a matching begin is ignored.
    if (!m_cr || m_layers.empty())
        return;
    const Layer layer = m_layers.back();
    // Saves left open inside the layer are undone first, as the group can only be popped at its
    // own save level. With stateDepth 2 and five states, two restores leave three; the third
    // belongs to the group and is dropped after cairo_pop_group.
    while (m_states.size() > layer.stateDepth + 1) {
        cairo_restore(m_cr);
        m_states.pop_back();
    }
    m_layers.pop_back();
    cairo_pattern_t* pat = cairo_pop_group(m_cr);
    // This must come before cur() is read below, so that the layer is composited with the settings
    // in force outside it.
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
    // A layer has no shape of its own to bound it, so the whole clip area is rendered.
    const QRect r = clipDeviceBounds();
    if (r.isEmpty()) {
        cairo_pattern_destroy(pat);
        return;
    }
    PathKeeper keep(m_cr);
    // The lambda holds a bare pointer, which is enough because renderScratch() calls it before
    // returning; the pattern can then be released. It ignores the alpha it is given, since
    // compositeScratch() applies the state's alpha.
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

} // namespace inkora::platform
