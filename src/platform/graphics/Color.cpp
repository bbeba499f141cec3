/*
 * Builds colours in one of three models, converts between them and hands them to Qt or to the
 * current drawing context. The factories clamp numeric components to 0 … 1, so the readers can use
 * the stored values as they are. RGB and hue readings both go through getRed, which spreads a
 * monochrome value over three channels and refuses patterns. Painting code gets its four numbers
 * from rgba, which has an answer for every model.
 */
#include "platform/graphics/Color.h"

#include "platform/graphics/Image.h"
#include "platform/graphics/UIGraphics.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace inkora::platform {

namespace {
double clamp01(double v)
{
    // NaN compares false with everything, so clamp would let it through; it becomes 0 here.
    // Infinite values clamp to the nearer end.
    if (std::isnan(v))
        return 0;
    return std::clamp(v, 0.0, 1.0);
}
} // namespace

Color::Color() = default;

Color Color::white(double white, double alpha)
{
    Color c;
    c.m_model = Model::Monochrome;
    c.m_c[0] = clamp01(white);
    c.m_alpha = clamp01(alpha);
    return c;
}

Color Color::rgb(double red, double green, double blue, double alpha)
{
    Color c;
    c.m_model = Model::RGB;
    c.m_c[0] = clamp01(red);
    c.m_c[1] = clamp01(green);
    c.m_c[2] = clamp01(blue);
    c.m_alpha = clamp01(alpha);
    return c;
}

Color Color::hsb(double hue, double saturation, double brightness, double alpha)
{
    double h = clamp01(hue);
    const double s = clamp01(saturation);
    const double v = clamp01(brightness);
    // Hue 1 is the same red as hue 0. Wrapping it keeps the sector number i within 0 to 5.
    if (h >= 1.0)
        h = 0.0;
    h *= 6.0;
    // The hue circle has six sectors: i is the sector and f the position inside it. Hue 0.25 with
    // full saturation and brightness gives h = 1.5, i = 1 and f = 0.5, so p = 0, q = 0.5 and the
    // colour is (0.5, 1, 0).
    const int i = static_cast<int>(std::floor(h));
    const double f = h - i;
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    double r = v, g = t, b = p;
    switch (i) {
    case 0: r = v; g = t; b = p; break;
    case 1: r = q; g = v; b = p; break;
    case 2: r = p; g = v; b = t; break;
    case 3: r = p; g = q; b = v; break;
    case 4: r = t; g = p; b = v; break;
    default: r = v; g = p; b = q; break;
    }
    return rgb(r, g, b, alpha);
}

Color Color::pattern(std::shared_ptr<const Image> image)
{
    Color c;
    c.m_model = Model::Pattern;
    c.m_alpha = 1.0;
    c.m_pattern = std::move(image);
    return c;
}

Color Color::fromQColor(const QColor& q)
{
    // toRgb comes first so that a QColor held in another spec, such as HSV, is converted before
    // its channels are read. The result is in the RGB model for greys too, so it does not compare
    // equal to a monochrome grey.
    const QColor c = q.toRgb();
    return rgb(c.redF(), c.greenF(), c.blueF(), c.alphaF());
}

Color Color::blackColor() { return white(0, 1); }
Color Color::darkGrayColor() { return white(1.0 / 3.0, 1); }
Color Color::lightGrayColor() { return white(2.0 / 3.0, 1); }
Color Color::whiteColor() { return white(1, 1); }
Color Color::grayColor() { return white(0.5, 1); }
Color Color::redColor() { return rgb(1, 0, 0); }
Color Color::greenColor() { return rgb(0, 1, 0); }
Color Color::blueColor() { return rgb(0, 0, 1); }
Color Color::cyanColor() { return rgb(0, 1, 1); }
Color Color::yellowColor() { return rgb(1, 1, 0); }
Color Color::magentaColor() { return rgb(1, 0, 1); }
Color Color::orangeColor() { return rgb(1, 0.5, 0); }
Color Color::purpleColor() { return rgb(0.5, 0, 0.5); }
Color Color::brownColor() { return rgb(0.6, 0.4, 0.2); }
Color Color::clearColor() { return white(0, 0); }

std::vector<double> Color::components() const
{
    switch (m_model) {
    case Model::Monochrome: return {m_c[0], m_alpha};
    case Model::RGB: return {m_c[0], m_c[1], m_c[2], m_alpha};
    case Model::Pattern: return {m_alpha};
    }
    return {};
}

int Color::numberOfComponents() const
{
    return static_cast<int>(components().size());
}

bool Color::getRed(double* red, double* green, double* blue, double* alpha) const
{
    if (m_model == Model::Pattern)
        return false;
    const bool mono = m_model == Model::Monochrome;
    // Each output pointer may be null when the caller does not need that value.
    if (red) *red = m_c[0];
    if (green) *green = mono ? m_c[0] : m_c[1];
    if (blue) *blue = mono ? m_c[0] : m_c[2];
    if (alpha) *alpha = m_alpha;
    return true;
}

bool Color::getWhite(double* white, double* alpha) const
{
    if (m_model != Model::Monochrome)
        return false;
    if (white) *white = m_c[0];
    if (alpha) *alpha = m_alpha;
    return true;
}

bool Color::getHue(double* hue, double* saturation, double* brightness, double* alpha) const
{
    double r, g, b, a;
    if (!getRed(&r, &g, &b, &a))
        return false;
    const double mx = std::max({r, g, b});
    const double mn = std::min({r, g, b});
    const double delta = mx - mn;
    double h = 0, s = 0;
    if (mx > 0)
        s = delta / mx;
    // The reverse of hsb: the largest channel picks the third of the circle, and the difference of
    // the other two the place in it. For (0.5, 1, 0) green is largest, so h = 2 + (0 - 0.5) / 1 =
    // 1.5, and a sixth of that is 0.25. With delta 0, a grey, hue stays 0 and nothing is divided
    // by zero.
    if (delta > 0) {
        if (mx == r)
            h = (g - b) / delta;
        else if (mx == g)
            h = 2 + (b - r) / delta;
        else
            h = 4 + (r - g) / delta;
        h /= 6.0;
        // Red largest with more blue than green gives a negative hue: (1, 0, 0.5) gives -0.083,
        // which wraps to 0.917.
        if (h < 0)
            h += 1.0;
    }
    if (hue) *hue = h;
    if (saturation) *saturation = s;
    if (brightness) *brightness = mx;
    if (alpha) *alpha = a;
    return true;
}

Color Color::withAlphaComponent(double alpha) const
{
    Color c = *this;
    c.m_alpha = clamp01(alpha);
    return c;
}

void Color::rgba(double out[4]) const
{
    // The starting values are the answer for a pattern, because getRed then returns false without
    // touching them.
    double r = 0, g = 0, b = 0, a = m_alpha;
    getRed(&r, &g, &b, &a);
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}

QColor Color::toQColor() const
{
    double c[4];
    rgba(c);
    return QColor::fromRgbF(float(c[0]), float(c[1]), float(c[2]), float(c[3]));
}

void Color::setFill() const
{
    // Without a current context the call does nothing.
    if (auto* ctx = UIGraphics::getCurrentContext())
        ctx->setFillColorWithColor(*this);
}

void Color::setStroke() const
{
    if (auto* ctx = UIGraphics::getCurrentContext())
        ctx->setStrokeColorWithColor(*this);
}

void Color::set() const
{
    setFill();
    setStroke();
}

bool Color::operator==(const Color& other) const
{
    if (m_model != other.m_model || m_alpha != other.m_alpha)
        return false;
    switch (m_model) {
    case Model::Monochrome: return m_c[0] == other.m_c[0];
    case Model::RGB: return m_c[0] == other.m_c[0] && m_c[1] == other.m_c[1] && m_c[2] == other.m_c[2];
    // Patterns are equal only when they share the same image object; two images with equal pixels
    // still differ.
    case Model::Pattern: return m_pattern == other.m_pattern;
    }
    return false;
}

QString Color::description() const
{
    // The C locale keeps the decimal point a point whatever the user's language.
    const QLocale c = QLocale::c();
    auto n = [&](double v) { return c.toString(v, 'g', 6); };
    switch (m_model) {
    case Model::Monochrome: return QStringLiteral("UIDeviceWhiteColorSpace %1 %2").arg(n(m_c[0]), n(m_alpha));
    case Model::RGB:
        return QStringLiteral("UIDeviceRGBColorSpace %1 %2 %3 %4").arg(n(m_c[0]), n(m_c[1]), n(m_c[2]), n(m_alpha));
    case Model::Pattern: return QStringLiteral("UIPatternColor %1").arg(n(m_alpha));
    }
    return {};
}

} // namespace inkora::platform
