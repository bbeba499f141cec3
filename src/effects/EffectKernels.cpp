#include "effects/EffectKernels.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

namespace inkora::EffectKernels {

using platform::PixelStorage;

namespace {

constexpr float kLumR = 0.2125f, kLumG = 0.7154f, kLumB = 0.0721f;

// Splits rows [0, h) into at most 8 bands run in parallel.
template <class F>
void forRows(int h, F&& f)
{
    if (h <= 0)
        return;
    const std::size_t parts = std::min<std::size_t>(std::size_t(h), std::max<std::size_t>(1, platform::Dispatch::workerCount(8)));
    platform::Dispatch::apply(parts, [&](std::size_t i) {
        const int y0 = int(std::size_t(h) * i / parts);
        const int y1 = int(std::size_t(h) * (i + 1) / parts);
        f(y0, y1);
    }, 8);
}

inline float clamp01(float v)
{
    if (!(v > 0.f))
        return 0.f; // NaN too
    return v > 1.f ? 1.f : v;
}

inline std::uint8_t to8(float v)
{
    if (!(v > 0.f))
        return 0; // also NaN
    if (v >= 1.f)
        return 255;
    return std::uint8_t(v * 255.f + 0.5f);
}

struct Px {
    float r, g, b, a;
};

// Un-premultiplied colour of a pixel.
inline Px load(const std::uint8_t* p)
{
    const float a = p[3] * (1.f / 255.f);
    if (p[3] == 0)
        return {0, 0, 0, 0};
    const float k = 1.f / float(p[3]);
    return {std::min(1.f, p[2] * k), std::min(1.f, p[1] * k), std::min(1.f, p[0] * k), a};
}

inline void store(std::uint8_t* p, float r, float g, float b, float a)
{
    const float al = clamp01(a);
    if (!(al > 0.f)) {
        p[0] = p[1] = p[2] = p[3] = 0;
        return;
    }
    p[0] = to8(clamp01(b) * al);
    p[1] = to8(clamp01(g) * al);
    p[2] = to8(clamp01(r) * al);
    p[3] = to8(al);
}

inline float luminance(const Px& c)
{
    return c.r * kLumR + c.g * kLumG + c.b * kLumB;
}

template <class F>
void pointFilter(const PixelStorage& in, PixelStorage& out, F f)
{
    const int w = in.width();
    forRows(in.height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* s = in.row(y);
            std::uint8_t* d = out.row(y);
            for (int x = 0; x < w; ++x, s += 4, d += 4) {
                if (s[3] == 0) {
                    d[0] = d[1] = d[2] = d[3] = 0;
                    continue;
                }
                Px c = load(s);
                f(c);
                store(d, c.r, c.g, c.b, c.a);
            }
        }
    });
}

void copyPixels(const PixelStorage& in, PixelStorage& out)
{
    const std::size_t rowBytes = std::size_t(in.width()) * 4;
    forRows(in.height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            std::copy_n(in.row(y), rowBytes, out.row(y));
    });
}

// --- straight-colour planes for the neighbourhood filters ---

struct Plane {
    int w = 0, h = 0;
    std::vector<Px> px;
    const Px& at(int x, int y) const
    {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return px[std::size_t(y) * std::size_t(w) + std::size_t(x)];
    }
};

Plane straightPlane(const PixelStorage& in)
{
    Plane p;
    p.w = in.width();
    p.h = in.height();
    p.px.resize(std::size_t(p.w) * std::size_t(p.h));
    forRows(p.h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* s = in.row(y);
            Px* d = p.px.data() + std::size_t(y) * std::size_t(p.w);
            for (int x = 0; x < p.w; ++x, s += 4)
                d[x] = load(s);
        }
    });
    return p;
}

struct LumPlane {
    int w = 0, h = 0;
    std::vector<float> v;
    float at(int x, int y) const
    {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return v[std::size_t(y) * std::size_t(w) + std::size_t(x)];
    }
};

LumPlane lumPlane(const PixelStorage& in)
{
    LumPlane p;
    p.w = in.width();
    p.h = in.height();
    p.v.resize(std::size_t(p.w) * std::size_t(p.h));
    forRows(p.h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* s = in.row(y);
            float* d = p.v.data() + std::size_t(y) * std::size_t(p.w);
            for (int x = 0; x < p.w; ++x, s += 4)
                d[x] = luminance(load(s));
        }
    });
    return p;
}

// The Sobel sums of the luminance around (x, y): "top" is the row above in memory.
inline void sobelSums(const LumPlane& L, int x, int y, float& h, float& v)
{
    const float tl = L.at(x - 1, y - 1), t = L.at(x, y - 1), tr = L.at(x + 1, y - 1);
    const float l = L.at(x - 1, y), r = L.at(x + 1, y);
    const float bl = L.at(x - 1, y + 1), b = L.at(x, y + 1), br = L.at(x + 1, y + 1);
    h = -tl - 2.f * t - tr + bl + 2.f * b + br;
    v = -bl - 2.f * l - tl + br + 2.f * r + tr;
}

// --- sampling in premultiplied bytes ---

// Bilinear sample at pixel coordinates (centres at +0.5), clamped to the edge.
inline void sampleBilinear(const PixelStorage& in, float fx, float fy, std::uint8_t* d)
{
    const int w = in.width(), h = in.height();
    fx -= 0.5f;
    fy -= 0.5f;
    if (!(fx == fx) || !(fy == fy)) {
        fx = 0;
        fy = 0;
    }
    fx = std::clamp(fx, 0.f, float(w - 1));
    fy = std::clamp(fy, 0.f, float(h - 1));
    const int x0 = int(fx), y0 = int(fy);
    const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    const float ax = fx - float(x0), ay = fy - float(y0);
    const std::uint8_t* p00 = in.row(y0) + x0 * 4;
    const std::uint8_t* p10 = in.row(y0) + x1 * 4;
    const std::uint8_t* p01 = in.row(y1) + x0 * 4;
    const std::uint8_t* p11 = in.row(y1) + x1 * 4;
    for (int c = 0; c < 4; ++c) {
        const float top = p00[c] + (p10[c] - p00[c]) * ax;
        const float bot = p01[c] + (p11[c] - p01[c]) * ax;
        d[c] = std::uint8_t(std::clamp(top + (bot - top) * ay, 0.f, 255.f) + 0.5f);
    }
}

inline const std::uint8_t* sampleNearest(const PixelStorage& in, float tx, float ty)
{
    const int w = in.width(), h = in.height();
    int x = (tx == tx) ? int(std::floor(tx * w)) : 0;
    int y = (ty == ty) ? int(std::floor(ty * h)) : 0;
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    return in.row(y) + x * 4;
}

// A coordinate mapping: output texture coordinate → source texture coordinate;
// answers false to keep the pixel unchanged.
template <class Map>
void distort(const PixelStorage& in, PixelStorage& out, Map map)
{
    const int w = in.width(), h = in.height();
    forRows(h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* d = out.row(y);
            const std::uint8_t* s = in.row(y);
            const double ty = (y + 0.5) / h;
            for (int x = 0; x < w; ++x, d += 4, s += 4) {
                const double tx = (x + 0.5) / w;
                double sx = tx, sy = ty;
                if (!map(tx, ty, sx, sy)) {
                    std::copy_n(s, 4, d);
                    continue;
                }
                sampleBilinear(in, float(sx * w), float(sy * h), d);
            }
        }
    });
}

inline double smoothstep(double e0, double e1, double x)
{
    if (!(e1 > e0))
        return x < e0 ? 0.0 : 1.0;
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// --- lookup looks ---

struct Lookup {
    bool ok = false;
    std::vector<float> cube; // 64³ × 3, index ((b × 64 + g) × 64 + r) × 3
};

const Lookup& lookupFor(GpuFilterKind kind)
{
    static std::mutex mutex;
    static Lookup tables[3];
    static bool loaded[3] = {false, false, false};
    const int i = kind == GpuFilterKind::LookupBrisolde ? 0 : kind == GpuFilterKind::LookupNovelune ? 1 : 2;
    std::lock_guard lock(mutex);
    if (!loaded[i]) {
        loaded[i] = true;
        const QString path = platform::Paths::join(platform::Paths::resources(), lookupFileName(kind));
        QImage img(path);
        if (img.width() != 512 || img.height() != 512) {
            INKORA_LOG(QStringLiteral("lookup picture missing: %1").arg(path));
        } else {
            img = img.convertToFormat(QImage::Format_RGB32);
            Lookup& t = tables[i];
            t.cube.resize(64 * 64 * 64 * 3);
            for (int b = 0; b < 64; ++b)
                for (int g = 0; g < 64; ++g)
                    for (int r = 0; r < 64; ++r) {
                        const QRgb c = img.pixel((b % 8) * 64 + r, (b / 8) * 64 + g);
                        float* o = &t.cube[std::size_t(((b * 64 + g) * 64 + r) * 3)];
                        o[0] = qRed(c) / 255.f;
                        o[1] = qGreen(c) / 255.f;
                        o[2] = qBlue(c) / 255.f;
                    }
            t.ok = true;
        }
    }
    return tables[i];
}

// Trilinear interpolation between the cube's cells.
inline void applyLookup(const Lookup& t, Px& c)
{
    const float fr = clamp01(c.r) * 63.f, fg = clamp01(c.g) * 63.f, fb = clamp01(c.b) * 63.f;
    const int r0 = std::min(int(fr), 62), g0 = std::min(int(fg), 62), b0 = std::min(int(fb), 62);
    const float ar = fr - r0, ag = fg - g0, ab = fb - b0;
    float res[3] = {0, 0, 0};
    for (int db = 0; db < 2; ++db)
        for (int dg = 0; dg < 2; ++dg)
            for (int dr = 0; dr < 2; ++dr) {
                const float wgt = (dr ? ar : 1 - ar) * (dg ? ag : 1 - ag) * (db ? ab : 1 - ab);
                const float* o = &t.cube[std::size_t((((b0 + db) * 64 + (g0 + dg)) * 64 + (r0 + dr)) * 3)];
                res[0] += o[0] * wgt;
                res[1] += o[1] * wgt;
                res[2] += o[2] * wgt;
            }
    c.r = res[0];
    c.g = res[1];
    c.b = res[2];
}

// --- the neighbourhood kinds ---

void gaussianPosition(const GpuFilterParameters& p, const PixelStorage& in, PixelStorage& out)
{
    static constexpr float kWeights[9] = {0.05f, 0.09f, 0.12f, 0.15f, 0.18f, 0.15f, 0.12f, 0.09f, 0.05f};
    const int w = in.width(), h = in.height();
    const double ar = double(h) / double(w);
    const double radius = p.blurRadius;
    const float step = float(p.blurSize);
    copyPixels(in, out);
    if (!(radius > 0) || !std::isfinite(step))
        return;
    // Horizontal pass over premultiplied values, then the vertical one inside the circle.
    std::vector<float> tmp(std::size_t(w) * std::size_t(h) * 4);
    forRows(h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* row = in.row(y);
            float* t = tmp.data() + std::size_t(y) * std::size_t(w) * 4;
            for (int x = 0; x < w; ++x, t += 4) {
                float acc[4] = {0, 0, 0, 0};
                for (int k = 0; k < 9; ++k) {
                    float fx = std::clamp(x + (k - 4) * step, 0.f, float(w - 1));
                    const int x0 = int(fx), x1 = std::min(x0 + 1, w - 1);
                    const float a = fx - x0;
                    for (int c = 0; c < 4; ++c)
                        acc[c] += kWeights[k] * (row[x0 * 4 + c] + (row[x1 * 4 + c] - row[x0 * 4 + c]) * a);
                }
                std::copy_n(acc, 4, t);
            }
        }
    });
    forRows(h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* d = out.row(y);
            const double dy = ((y + 0.5) / h - p.center.y()) * ar;
            for (int x = 0; x < w; ++x) {
                const double dx = (x + 0.5) / w - p.center.x();
                if (!(std::sqrt(dx * dx + dy * dy) < radius))
                    continue;
                float acc[4] = {0, 0, 0, 0};
                for (int k = 0; k < 9; ++k) {
                    float fy = std::clamp(y + (k - 4) * step, 0.f, float(h - 1));
                    const int r0 = int(fy), r1 = std::min(r0 + 1, h - 1);
                    const float a = fy - r0;
                    const float* t0 = tmp.data() + (std::size_t(r0) * std::size_t(w) + std::size_t(x)) * 4;
                    const float* t1 = tmp.data() + (std::size_t(r1) * std::size_t(w) + std::size_t(x)) * 4;
                    for (int c = 0; c < 4; ++c)
                        acc[c] += kWeights[k] * (t0[c] + (t1[c] - t0[c]) * a);
                }
                const float alpha = std::clamp(acc[3], 0.f, 255.f);
                for (int c = 0; c < 3; ++c)
                    d[x * 4 + c] = std::uint8_t(std::clamp(acc[c], 0.f, alpha) + 0.5f);
                d[x * 4 + 3] = std::uint8_t(alpha + 0.5f);
            }
        }
    });
}

template <class F>
void neighbourhood(const Plane& P, PixelStorage& out, F f)
{
    forRows(P.h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* d = out.row(y);
            for (int x = 0; x < P.w; ++x, d += 4) {
                Px c = f(x, y);
                store(d, c.r, c.g, c.b, c.a);
            }
        }
    });
}

void kuwahara(const PixelStorage& in, PixelStorage& out, int radius)
{
    const Plane P = straightPlane(in);
    neighbourhood(P, out, [&](int x, int y) {
        static constexpr int kQx[4] = {-1, 1, -1, 1};
        static constexpr int kQy[4] = {-1, -1, 1, 1};
        float best = 1e30f;
        Px result = P.at(x, y);
        const float n = float((radius + 1) * (radius + 1));
        for (int q = 0; q < 4; ++q) {
            float m[3] = {0, 0, 0}, s[3] = {0, 0, 0};
            for (int j = 0; j <= radius; ++j)
                for (int i = 0; i <= radius; ++i) {
                    const Px& c = P.at(x + kQx[q] * i, y + kQy[q] * j);
                    m[0] += c.r, m[1] += c.g, m[2] += c.b;
                    s[0] += c.r * c.r, s[1] += c.g * c.g, s[2] += c.b * c.b;
                }
            float sigma = 0;
            for (int c = 0; c < 3; ++c) {
                m[c] /= n;
                sigma += std::fabs(s[c] / n - m[c] * m[c]);
            }
            if (sigma < best) {
                best = sigma;
                result.r = m[0], result.g = m[1], result.b = m[2];
            }
        }
        result.a = P.at(x, y).a;
        return result;
    });
}

} // namespace

QString lookupFileName(GpuFilterKind kind)
{
    switch (kind) {
    case GpuFilterKind::LookupBrisolde: return QStringLiteral("KRFR.bundle/images/Other/lookup_brisolde.png");
    case GpuFilterKind::LookupNovelune: return QStringLiteral("KRFR.bundle/images/Other/lookup_novelune.png");
    case GpuFilterKind::LookupElegance: return QStringLiteral("KRFR.bundle/images/Other/lookup_elegance.png");
    default: return QString();
    }
}

bool lookupAvailable(GpuFilterKind kind)
{
    return !lookupFileName(kind).isEmpty() && lookupFor(kind).ok;
}

void multiplyAlpha(PixelStorage& pixels, double opacity)
{
    const float k = std::isfinite(opacity) ? float(std::clamp(opacity, 0.0, 1.0)) : 1.f;
    const int w = pixels.width();
    forRows(pixels.height(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* d = pixels.row(y);
            for (int i = 0; i < w * 4; ++i)
                d[i] = std::uint8_t(d[i] * k + 0.5f);
        }
    });
}

void prewittInverted(const PixelStorage& in, PixelStorage& out, double strength)
{
    const LumPlane L = lumPlane(in);
    const float s = float(strength);
    forRows(L.h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* d = out.row(y);
            for (int x = 0; x < L.w; ++x, d += 4) {
                const float tl = L.at(x - 1, y - 1), t = L.at(x, y - 1), tr = L.at(x + 1, y - 1);
                const float l = L.at(x - 1, y), r = L.at(x + 1, y);
                const float bl = L.at(x - 1, y + 1), b = L.at(x, y + 1), br = L.at(x + 1, y + 1);
                const float h = -tl - t - tr + bl + b + br;
                const float v = -bl - l - tl + br + r + tr;
                const std::uint8_t m = to8((1.f - std::sqrt(h * h + v * v)) * s);
                d[0] = d[1] = d[2] = m;
                d[3] = 255;
            }
        }
    });
}

void render(GpuFilterKind kind, const GpuFilterParameters& p, const PixelStorage& in, PixelStorage& out)
{
    const int w = in.width(), h = in.height();
    const double ar = double(h) / double(w);
    switch (kind) {
    case GpuFilterKind::SolidColor: {
        const float r = float(p.color[0]), g = float(p.color[1]), b = float(p.color[2]);
        pointFilter(in, out, [=](Px& c) { c.r = r, c.g = g, c.b = b; });
        return;
    }
    case GpuFilterKind::MonochromeTint: {
        const float fr = float(p.color[0]), fg = float(p.color[1]), fb = float(p.color[2]);
        const float k = float(p.intensity);
        pointFilter(in, out, [=](Px& c) {
            const float l = luminance(c);
            auto overlay = [l](float f) { return l < 0.5f ? 2.f * l * f : 1.f - 2.f * (1.f - l) * (1.f - f); };
            c.r = c.r + (overlay(fr) - c.r) * k;
            c.g = c.g + (overlay(fg) - c.g) * k;
            c.b = c.b + (overlay(fb) - c.b) * k;
        });
        return;
    }
    case GpuFilterKind::Sepia: {
        const float k = float(p.intensity);
        pointFilter(in, out, [=](Px& c) {
            const float r = 0.3588f * c.r + 0.7044f * c.g + 0.1368f * c.b;
            const float g = 0.2990f * c.r + 0.5870f * c.g + 0.1140f * c.b;
            const float b = 0.2392f * c.r + 0.4696f * c.g + 0.0912f * c.b;
            c.r += (r - c.r) * k, c.g += (g - c.g) * k, c.b += (b - c.b) * k;
        });
        return;
    }
    case GpuFilterKind::Grayscale:
        pointFilter(in, out, [](Px& c) { c.r = c.g = c.b = luminance(c); });
        return;
    case GpuFilterKind::Brightness: {
        const float b = float(p.brightness);
        pointFilter(in, out, [=](Px& c) { c.r += b, c.g += b, c.b += b; });
        return;
    }
    case GpuFilterKind::Contrast: {
        const float k = float(p.contrast);
        pointFilter(in, out, [=](Px& c) {
            c.r = (c.r - 0.5f) * k + 0.5f, c.g = (c.g - 0.5f) * k + 0.5f, c.b = (c.b - 0.5f) * k + 0.5f;
        });
        return;
    }
    case GpuFilterKind::Saturation: {
        const float s = float(p.saturation);
        pointFilter(in, out, [=](Px& c) {
            const float l = luminance(c);
            c.r = l + (c.r - l) * s, c.g = l + (c.g - l) * s, c.b = l + (c.b - l) * s;
        });
        return;
    }
    case GpuFilterKind::Gamma: {
        // Per channel through a 256-entry table of the straight value's 8-bit level
        // would lose precision at low alpha; powf on the straight value instead.
        const float g = float(p.gamma);
        pointFilter(in, out, [=](Px& c) { c.r = std::pow(c.r, g), c.g = std::pow(c.g, g), c.b = std::pow(c.b, g); });
        return;
    }
    case GpuFilterKind::Hue: {
        const double rad = std::fmod(p.hue, 360.0) * M_PI / 180.0;
        const float cs = float(std::cos(rad)), sn = float(std::sin(rad));
        pointFilter(in, out, [=](Px& c) {
            const float Y = 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
            const float I = 0.595716f * c.r - 0.274453f * c.g - 0.321263f * c.b;
            const float Q = 0.211456f * c.r - 0.522591f * c.g + 0.311135f * c.b;
            const float I2 = I * cs + Q * sn;
            const float Q2 = Q * cs - I * sn;
            c.r = Y + 0.9563f * I2 + 0.6210f * Q2;
            c.g = Y - 0.2721f * I2 - 0.6474f * Q2;
            c.b = Y - 1.1070f * I2 + 1.7046f * Q2;
        });
        return;
    }
    case GpuFilterKind::Exposure: {
        const float k = float(std::pow(2.0, p.exposure));
        pointFilter(in, out, [=](Px& c) { c.r *= k, c.g *= k, c.b *= k; });
        return;
    }
    case GpuFilterKind::LuminanceThreshold: {
        const float t = float(p.threshold);
        pointFilter(in, out, [=](Px& c) { c.r = c.g = c.b = luminance(c) >= t ? 1.f : 0.f; });
        return;
    }
    case GpuFilterKind::ColorInvert:
        pointFilter(in, out, [](Px& c) { c.r = 1.f - c.r, c.g = 1.f - c.g, c.b = 1.f - c.b; });
        return;
    case GpuFilterKind::RGB: {
        const float r = float(p.red), g = float(p.green), b = float(p.blue);
        pointFilter(in, out, [=](Px& c) { c.r *= r, c.g *= g, c.b *= b; });
        return;
    }
    case GpuFilterKind::Posterize: {
        if (p.colorLevels == 0)
            break; // no levels: unchanged
        const float n = float(p.colorLevels);
        pointFilter(in, out, [=](Px& c) {
            c.r = std::floor(c.r * n + 0.5f) / n, c.g = std::floor(c.g * n + 0.5f) / n, c.b = std::floor(c.b * n + 0.5f) / n;
        });
        return;
    }
    case GpuFilterKind::LookupBrisolde:
    case GpuFilterKind::LookupNovelune:
    case GpuFilterKind::LookupElegance: {
        const Lookup& t = lookupFor(kind);
        if (!t.ok)
            break;
        pointFilter(in, out, [&t](Px& c) { applyLookup(t, c); });
        return;
    }
    case GpuFilterKind::Vignette: {
        const float vr = float(p.vignetteColor[0]), vg = float(p.vignetteColor[1]), vb = float(p.vignetteColor[2]);
        forRows(h, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* s = in.row(y);
                std::uint8_t* d = out.row(y);
                const double dy = (y + 0.5) / h - p.center.y();
                for (int x = 0; x < w; ++x, s += 4, d += 4) {
                    const double dx = (x + 0.5) / w - p.center.x();
                    const float k = float(smoothstep(p.vignetteStart, p.vignetteEnd, std::sqrt(dx * dx + dy * dy)));
                    const Px c = load(s);
                    store(d, c.r + (vr - c.r) * k, c.g + (vg - c.g) * k, c.b + (vb - c.b) * k, c.a);
                }
            }
        });
        return;
    }
    case GpuFilterKind::GaussianBlurPosition:
        gaussianPosition(p, in, out);
        return;
    case GpuFilterKind::Sharpen: {
        const Plane P = straightPlane(in);
        const float s = float(p.sharpness);
        neighbourhood(P, out, [&](int x, int y) {
            Px c = P.at(x, y);
            const Px &l = P.at(x - 1, y), &r = P.at(x + 1, y), &t = P.at(x, y - 1), &b = P.at(x, y + 1);
            c.r = c.r * (1.f + 4.f * s) - (l.r + r.r + t.r + b.r) * s;
            c.g = c.g * (1.f + 4.f * s) - (l.g + r.g + t.g + b.g) * s;
            c.b = c.b * (1.f + 4.f * s) - (l.b + r.b + t.b + b.b) * s;
            return c;
        });
        return;
    }
    case GpuFilterKind::Emboss: {
        const Plane P = straightPlane(in);
        const float i = float(p.intensity);
        // [-2i -i 0; -i 1 i; 0 i 2i]
        neighbourhood(P, out, [&](int x, int y) {
            Px c = P.at(x, y);
            const Px &tl = P.at(x - 1, y - 1), &t = P.at(x, y - 1), &l = P.at(x - 1, y), &r = P.at(x + 1, y),
                     &b = P.at(x, y + 1), &br = P.at(x + 1, y + 1);
            auto ch = [&](float Px::*m) { return c.*m + i * (-2.f * (tl.*m) - t.*m - l.*m + r.*m + b.*m + 2.f * (br.*m)); };
            const float nr = ch(&Px::r), ng = ch(&Px::g), nb = ch(&Px::b);
            c.r = nr, c.g = ng, c.b = nb;
            return c;
        });
        return;
    }
    case GpuFilterKind::SobelEdgeDetection: {
        const LumPlane L = lumPlane(in);
        forRows(h, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                std::uint8_t* d = out.row(y);
                for (int x = 0; x < w; ++x, d += 4) {
                    float hs, vs;
                    sobelSums(L, x, y, hs, vs);
                    d[0] = d[1] = d[2] = to8(std::sqrt(hs * hs + vs * vs));
                    d[3] = 255;
                }
            }
        });
        return;
    }
    case GpuFilterKind::Toon: {
        const LumPlane L = lumPlane(in);
        const float q = float(p.quantizationLevels), t = float(p.threshold);
        forRows(h, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* s = in.row(y);
                std::uint8_t* d = out.row(y);
                for (int x = 0; x < w; ++x, s += 4, d += 4) {
                    float hs, vs;
                    sobelSums(L, x, y, hs, vs);
                    Px c = load(s);
                    if (q >= 1.f)
                        c.r = std::floor(c.r * q + 0.5f) / q, c.g = std::floor(c.g * q + 0.5f) / q, c.b = std::floor(c.b * q + 0.5f) / q;
                    const float keep = std::sqrt(hs * hs + vs * vs) >= t ? 0.f : 1.f;
                    store(d, c.r * keep, c.g * keep, c.b * keep, c.a);
                }
            }
        });
        return;
    }
    case GpuFilterKind::Kuwahara:
        kuwahara(in, out, 3);
        return;
    case GpuFilterKind::PolkaDot: {
        const double fw = p.fractionalWidthOfPixel;
        if (!(fw > 0))
            break;
        const double sdx = fw, sdy = fw / ar;
        const double dotRadius = fw * 0.5 * p.dotScaling;
        forRows(h, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* s = in.row(y);
                std::uint8_t* d = out.row(y);
                const double ty = (y + 0.5) / h;
                const double py = ty - std::fmod(ty, sdy) + 0.5 * sdy;
                for (int x = 0; x < w; ++x, s += 4, d += 4) {
                    const double tx = (x + 0.5) / w;
                    const double px = tx - std::fmod(tx, sdx) + 0.5 * sdx;
                    const double dx = tx - px, dy = (ty - py) * ar;
                    const bool inside = std::sqrt(dx * dx + dy * dy) <= dotRadius;
                    const Px c = load(sampleNearest(in, float(px), float(py)));
                    const float a = s[3] / 255.f;
                    store(d, inside ? c.r : 0.f, inside ? c.g : 0.f, inside ? c.b : 0.f, a);
                }
            }
        });
        return;
    }
    case GpuFilterKind::PixellatePosition: {
        const double fw = p.fractionalWidthOfPixel, radius = p.radius;
        if (!(fw > 0) || !(radius > 0))
            break;
        const double sdx = fw, sdy = fw / ar;
        forRows(h, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* s = in.row(y);
                std::uint8_t* d = out.row(y);
                const double ty = (y + 0.5) / h;
                const double dy = (ty - p.center.y()) * ar;
                const double py = ty - std::fmod(ty, sdy) + 0.5 * sdy;
                for (int x = 0; x < w; ++x, s += 4, d += 4) {
                    const double tx = (x + 0.5) / w;
                    const double dx = tx - p.center.x();
                    if (std::sqrt(dx * dx + dy * dy) < radius)
                        std::copy_n(sampleNearest(in, float(tx - std::fmod(tx, sdx) + 0.5 * sdx), float(py)), 4, d);
                    else
                        std::copy_n(s, 4, d);
                }
            }
        });
        return;
    }
    case GpuFilterKind::Swirl: {
        const double radius = p.radius, angle = p.angle;
        if (!(radius > 0))
            break;
        const QPointF c = p.center;
        distort(in, out, [=](double tx, double ty, double& sx, double& sy) {
            const double dx = tx - c.x(), dy = (ty - c.y()) * ar;
            const double dist = std::sqrt(dx * dx + dy * dy);
            if (!(dist < radius))
                return false;
            const double percent = (radius - dist) / radius;
            const double theta = percent * percent * angle * 8.0;
            const double s = std::sin(theta), co = std::cos(theta);
            sx = c.x() + dx * co - dy * s;
            sy = c.y() + (dx * s + dy * co) / ar;
            return true;
        });
        return;
    }
    case GpuFilterKind::Bulge:
    case GpuFilterKind::Pinch: {
        const double radius = p.radius, scale = p.scale;
        if (!(radius > 0))
            break;
        const QPointF c = p.center;
        const bool bulge = kind == GpuFilterKind::Bulge;
        distort(in, out, [=](double tx, double ty, double& sx, double& sy) {
            const double dx = tx - c.x(), dy = (ty - c.y()) * ar;
            const double dist = std::sqrt(dx * dx + dy * dy);
            if (!(dist < radius))
                return false;
            double percent;
            if (bulge) {
                percent = 1.0 - ((radius - dist) / radius) * scale;
                percent *= percent;
            } else {
                percent = 1.0 + ((0.5 - dist) / 0.5) * scale;
            }
            sx = c.x() + dx * percent;
            sy = c.y() + dy * percent / ar;
            return true;
        });
        return;
    }
    case GpuFilterKind::SphereRefraction: {
        const double radius = p.radius, eta = p.refractiveIndex;
        if (!(radius > 0))
            break;
        const QPointF c = p.center;
        distort(in, out, [=](double tx, double ty, double& sx, double& sy) {
            const double dx = tx - c.x(), dy = (ty - c.y()) * ar;
            const double dist = std::sqrt(dx * dx + dy * dy);
            if (!(dist < radius))
                return false;
            const double nd = dist / radius;
            const double depth = radius * std::sqrt(std::max(0.0, 1.0 - nd * nd));
            const double len = std::sqrt(dx * dx + dy * dy + depth * depth);
            if (!(len > 0))
                return false;
            const double nx = dx / len, ny = dy / len, nz = depth / len;
            // refract((0, 0, −1), n, eta)
            const double ndi = -nz;
            const double k = 1.0 - eta * eta * (1.0 - ndi * ndi);
            double rx = 0, ry = 0;
            if (k >= 0) {
                const double f = eta * ndi + std::sqrt(k);
                rx = -f * nx;
                ry = -f * ny;
            }
            sx = (rx + 1.0) * 0.5;
            sy = (ry + 1.0) * 0.5;
            return true;
        });
        return;
    }
    case GpuFilterKind::Stretch: {
        const QPointF c = p.center;
        distort(in, out, [=](double tx, double ty, double& sx, double& sy) {
            auto axis = [](double t, double centre) {
                double n = 2.0 * t - 1.0 - (2.0 * centre - 1.0);
                const double s = n < 0 ? -1.0 : 1.0;
                n = std::fabs(n);
                n = 0.5 * n + 0.5 * smoothstep(0.25, 0.5, n) * n;
                return (s * n + (2.0 * centre - 1.0)) / 2.0 + 0.5;
            };
            sx = axis(tx, c.x());
            sy = axis(ty, c.y());
            return true;
        });
        return;
    }
    case GpuFilterKind::Passthrough:
    case GpuFilterKind::PerlinNoise:      // no effect of the table uses these two:
    case GpuFilterKind::CannyEdgeDetection: // they pass the picture through
        break;
    }
    copyPixels(in, out);
}

} // namespace inkora::EffectKernels
