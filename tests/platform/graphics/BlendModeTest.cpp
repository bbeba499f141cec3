// Every Core Graphics blend mode against the PDF / W3C compositing formulas, on a
// table of premultiplied pixel pairs.
#include "TestSupport.h"

#include "platform/graphics/GraphicsContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

using namespace inkora::platform;

namespace {

struct RGBA {
    double r, g, b, a; // premultiplied, 0 … 1
};

using Vec = std::array<double, 3>;

// The weights add up to 1, so adding the same amount to all three channels changes the result by
// exactly that amount. setLum relies on this.
double lum(const Vec& c) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }

// Pulls channels back into 0 … 1 by shrinking their distance from the luminosity, which itself
// stays the same. For (1.2, 0.5, 0.5), l is 0.71, and the distances are scaled by 0.29 / 0.49,
// giving about (1, 0.586, 0.586). l, n and x must be taken before the loop changes c. The colours
// passed in here span at most 1, so only one of the two branches can apply.
Vec clipColor(Vec c)
{
    const double l = lum(c);
    const double n = std::min({c[0], c[1], c[2]});
    const double x = std::max({c[0], c[1], c[2]});
    for (double& v : c) {
        if (n < 0)
            v = l + (v - l) * l / (l - n);
        if (x > 1)
            v = l + (v - l) * (1 - l) / (x - l);
    }
    return c;
}

// Shifts all channels equally, which keeps their differences, and leaves any overshoot to
// clipColor.
Vec setLum(Vec c, double l)
{
    const double d = l - lum(c);
    for (double& v : c)
        v += d;
    return clipColor(c);
}

double sat(const Vec& c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }

// Stretches the channels so that the smallest becomes 0 and the largest s, with the middle one in
// proportion. (0.2, 0.6, 0.9) with s = 0.35 gives (0, 0.2, 0.35). This changes the luminosity, so
// callers follow it with setLum.
Vec setSat(Vec c, double s)
{
    int imax = 0, imin = 0;
    for (int i = 1; i < 3; ++i) {
        if (c[i] > c[imax]) imax = i;
        if (c[i] < c[imin]) imin = i;
    }
    // With strict comparisons both indices stay 0 only for a grey. It has no hue to stretch, and
    // the division below would be by zero.
    if (imax == imin)
        return {0, 0, 0};
    // The three indices add up to 0 + 1 + 2 = 3, so the remaining one is found by subtraction.
    const int imid = 3 - imax - imin;
    Vec out{0, 0, 0};
    out[imid] = (c[imid] - c[imin]) * s / (c[imax] - c[imin]);
    out[imax] = s;
    out[imin] = 0;
    return out;
}

// Blends one channel for modes 0 to 11. cb is the backdrop and cs the source, both already divided
// by their alpha.
double separable(int mode, double cb, double cs)
{
    auto multiply = [](double b, double s) { return b * s; };
    auto screen = [](double b, double s) { return b + s - b * s; };
    auto hardLight = [&](double b, double s) { return s <= 0.5 ? multiply(b, 2 * s) : screen(b, 2 * s - 1); };
    switch (mode) {
    case 0: return cs;
    case 1: return multiply(cb, cs);
    case 2: return screen(cb, cs);
    // Mode 9 with the two layers swapped: here the backdrop chooses between multiply and screen.
    // With cb = 0.8 and cs = 0.4 it is screen(0.4, 0.6) = 0.76.
    case 3: return hardLight(cs, cb);
    case 4: return std::min(cb, cs);
    case 5: return std::max(cb, cs);
    // The order of the tests matters: a black backdrop stays 0 even under a full source, and only
    // then does cs >= 1 guard the division.
    case 6: return cb == 0 ? 0 : cs >= 1 ? 1 : std::min(1.0, cb / (1 - cs));
    // The mirror image of mode 6: a full backdrop stays 1 even where cs is 0, which is tested
    // before the division by cs is guarded.
    case 7: return cb >= 1 ? 1 : cs <= 0 ? 0 : 1 - std::min(1.0, (1 - cb) / cs);
    case 8: {
        if (cs <= 0.5)
            return cb - (1 - 2 * cs) * cb * (1 - cb);
        // The two curves meet at cb = 0.25, where both give 0.5.
        const double d = cb <= 0.25 ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
        return cb + (2 * cs - 1) * (d - cb);
    }
    case 9: return hardLight(cb, cs);
    case 10: return std::fabs(cb - cs);
    case 11: return cb + cs - 2 * cb * cs;
    }
    return cs;
}

Vec nonSeparable(int mode, const Vec& cb, const Vec& cs)
{
    switch (mode) {
    // Saturation is set before luminosity, because setSat would undo a luminosity already set.
    // Mode 12 takes only the hue from the source, 13 only the saturation, 14 both, and 15 only the
    // luminosity.
    case 12: return setLum(setSat(cs, sat(cb)), lum(cb));
    case 13: return setLum(setSat(cb, sat(cs)), lum(cb));
    case 14: return setLum(cs, lum(cb));
    case 15: return setLum(cb, lum(cs));
    }
    return cs;
}

// Computes the expected premultiplied result of drawing s over d. Modes up to 15 mix colours and
// share one coverage formula; the later ones work on the premultiplied values directly.
RGBA reference(int mode, const RGBA& s, const RGBA& d)
{
    const double as = s.a, ab = d.a;
    const double sc[3] = {s.r, s.g, s.b}, dc[3] = {d.r, d.g, d.b};
    RGBA out{0, 0, 0, 0};
    double* o[3] = {&out.r, &out.g, &out.b};
    if (mode <= 15) {
        Vec Cs{}, Cb{};
        for (int i = 0; i < 3; ++i) {
            // Blend formulas need colours without alpha. A transparent pixel has none, and the 0
            // used instead has no effect, since B is weighted by as * ab below.
            Cs[i] = as > 0 ? sc[i] / as : 0;
            Cb[i] = ab > 0 ? dc[i] / ab : 0;
        }
        Vec B{};
        if (mode >= 12)
            B = nonSeparable(mode, Cb, Cs);
        else
            for (int i = 0; i < 3; ++i)
                B[i] = separable(mode, Cb[i], Cs[i]);
        // Adds up three areas: source alone, destination alone, and the overlap, where the blended
        // colour counts. For multiply with source green 0.5 at alpha 0.5 over opaque green 0.5:
        // 0.25 * 0 + 0.5 * 0.5 + 0.5 * 0.25 = 0.375.
        for (int i = 0; i < 3; ++i)
            *o[i] = sc[i] * (1 - ab) + dc[i] * (1 - as) + as * ab * B[i];
        out.a = as + ab - as * ab;
        return out;
    }
    // The modes from 16 to 25 differ only in how much of source and destination they keep. Mode
    // 20, for instance, leaves alpha at as * ab + ab * (1 - as) = ab.
    auto pd = [&](double fs, double fd) {
        for (int i = 0; i < 3; ++i)
            *o[i] = sc[i] * fs + dc[i] * fd;
        out.a = as * fs + ab * fd;
    };
    switch (mode) {
    case 16: pd(0, 0); break;
    case 17: pd(1, 0); break;
    case 18: pd(ab, 0); break;
    case 19: pd(1 - ab, 0); break;
    case 20: pd(ab, 1 - as); break;
    case 21: pd(1 - ab, 1); break;
    case 22: pd(0, as); break;
    case 23: pd(0, 1 - as); break;
    case 24: pd(1 - ab, as); break;
    case 25: pd(1 - ab, 1 - as); break;
    // Adds up how far each layer falls short of its own alpha and takes the sum from the combined
    // alpha. Opaque channels of 0.8 and 0.7 give 1 - (0.2 + 0.3) = 0.5.
    case 26: {
        out.a = std::min(1.0, as + ab);
        for (int i = 0; i < 3; ++i)
            *o[i] = std::max(0.0, out.a - ((as - sc[i]) + (ab - dc[i])));
        break;
    }
    case 27:
        for (int i = 0; i < 3; ++i)
            *o[i] = std::min(1.0, sc[i] + dc[i]);
        out.a = std::min(1.0, as + ab);
        break;
    }
    return out;
}

RGBA premul(double r, double g, double b, double a) { return {r * a, g * a, b * a, a}; }

// Source / destination pairs: opaque and translucent, greys and saturated colours,
// dark and light, transparent on either side.
const std::vector<std::pair<RGBA, RGBA>>& pairs()
{
    // Greys reach the no-hue branch of setSat, the transparent entries reach the zero-alpha guards
    // in reference(), and the white and black sources reach the limits of modes 6 and 7.
    static const std::vector<std::pair<RGBA, RGBA>> p = {
        {premul(1, 0, 0, 1), premul(0, 0, 1, 1)},
        {premul(0.2, 0.6, 0.9, 1), premul(0.8, 0.4, 0.1, 1)},
        {premul(0.5, 0.5, 0.5, 1), premul(0.3, 0.7, 0.2, 1)},
        {premul(0.9, 0.9, 0.1, 1), premul(0.1, 0.1, 0.1, 1)},
        {premul(0.1, 0.3, 0.2, 1), premul(0.95, 0.9, 0.85, 1)},
        {premul(1, 0.5, 0, 0.5), premul(0, 0.5, 1, 1)},
        {premul(0.3, 0.8, 0.5, 1), premul(0.9, 0.2, 0.6, 0.6)},
        {premul(0.7, 0.2, 0.9, 0.4), premul(0.2, 0.9, 0.4, 0.7)},
        {premul(0.6, 0.6, 0.6, 0.8), premul(0.25, 0.25, 0.25, 0.5)},
        {premul(0, 0, 0, 0), premul(0.4, 0.5, 0.6, 1)},
        {premul(0.4, 0.5, 0.6, 1), premul(0, 0, 0, 0)},
        {premul(0.2, 0.2, 0.8, 0.3), premul(0, 0, 0, 0)},
        {premul(1, 1, 1, 1), premul(0.5, 0.2, 0.1, 1)},
        {premul(0, 0, 0, 1), premul(0.5, 0.2, 0.1, 1)},
    };
    return p;
}

// Rounds to nearest, with halves going up: 0.5 becomes 127.5 and is stored as 128.
std::uint8_t byte(double v) { return std::uint8_t(std::clamp(int(std::lround(v * 255)), 0, 255)); }

} // namespace

TEST(BlendModes, EveryModeMatchesTheCompositingFormulas)
{
    const auto& table = pairs();
    const int n = int(table.size());
    for (int mode = 0; mode < kBlendModeCount; ++mode) {
        // One row of destination pixels and one row of source pixels, drawn over it.
        auto ctx = GraphicsContext::create(n, 1);
        auto src = PixelStorage::allocate(n, 1);
        for (int i = 0; i < n; ++i) {
            const RGBA& s = table[std::size_t(i)].first;
            const RGBA& d = table[std::size_t(i)].second;
            // Pixels lie in memory as blue, green, red, alpha, hence the reversed order of the
            // assignments.
            std::uint8_t* sp = src->row(0) + i * 4;
            sp[0] = byte(s.b); sp[1] = byte(s.g); sp[2] = byte(s.r); sp[3] = byte(s.a);
            std::uint8_t* dp = ctx->data() + i * 4;
            dp[0] = byte(d.b); dp[1] = byte(d.g); dp[2] = byte(d.r); dp[3] = byte(d.a);
        }
        // The destination bytes were written directly through data(), past the drawing calls, so
        // the context has to be told before it draws. Likewise flush() comes before the bytes are
        // read back.
        ctx->markDirty();
        // Each source pixel must land on its own destination pixel without mixing in its
        // neighbours, which are unrelated test pairs.
        ctx->setInterpolationQuality(InterpolationQuality::None);
        ctx->setBlendMode(mode);
        ctx->drawImage(QRectF(0, 0, n, 1), Image(src));
        ctx->flush();
        for (int i = 0; i < n; ++i) {
            // The reference works on the 8-bit values actually stored.
            const std::uint8_t* sp = src->row(0) + i * 4;
            const RGBA s{sp[2] / 255.0, sp[1] / 255.0, sp[0] / 255.0, sp[3] / 255.0};
            const RGBA& d0 = table[std::size_t(i)].second;
            const RGBA d{byte(d0.r) / 255.0, byte(d0.g) / 255.0, byte(d0.b) / 255.0, byte(d0.a) / 255.0};
            const RGBA want = reference(mode, s, d);
            const std::uint8_t* got = ctx->data() + i * 4;
            // Counted in 8-bit steps; the reference works in doubles, while drawing may round
            // along the way.
            const int tol = 3;
            EXPECT_NEAR(got[2], want.r * 255, tol) << "mode " << mode << " pair " << i << " red";
            EXPECT_NEAR(got[1], want.g * 255, tol) << "mode " << mode << " pair " << i << " green";
            EXPECT_NEAR(got[0], want.b * 255, tol) << "mode " << mode << " pair " << i << " blue";
            EXPECT_NEAR(got[3], want.a * 255, tol) << "mode " << mode << " pair " << i << " alpha";
        }
    }
}

TEST(BlendModes, ModesStayInsideTheShapeAsCoreGraphicsDoes)
{
    // Source-in, destination-in, copy and clear change nothing outside the filled
    // rectangle (Cairo would clear the rest of the clip for some of them).
    for (int mode : {16, 17, 18, 19, 22, 24, 26}) {
        auto ctx = GraphicsContext::create(4, 1);
        ctx->setRGBFillColor(0, 1, 0, 1);
        ctx->fillRect(QRectF(0, 0, 4, 1));
        ctx->setBlendMode(mode);
        ctx->setRGBFillColor(1, 0, 0, 0.5);
        ctx->fillRect(QRectF(0, 0, 1, 1));
        // Starts at 1 because pixel 0 is the filled one. Outside it a transparent source would
        // erase the green in all the listed modes but 26, since their destination factor in
        // reference() is 0 when as is 0.
        for (int x = 1; x < 4; ++x) {
            const std::uint8_t* p = ctx->data() + x * 4;
            EXPECT_EQ(p[1], 255) << "mode " << mode << " x " << x;
            EXPECT_EQ(p[3], 255) << "mode " << mode << " x " << x;
        }
    }
}

TEST(BlendModes, NumbersOutsideTheTableDrawNormally)
{
    // -1 and 28 lie just outside the two ends of the range. The numbers inside it are the same
    // ones reference() switches on.
    EXPECT_EQ(blendModeFromInt(-1), BlendMode::Normal);
    EXPECT_EQ(blendModeFromInt(28), BlendMode::Normal);
    EXPECT_EQ(blendModeFromInt(14), BlendMode::Color);
    EXPECT_EQ(blendModeFromInt(17), BlendMode::Copy);
    EXPECT_EQ(blendModeFromInt(23), BlendMode::DestinationOut);
}
