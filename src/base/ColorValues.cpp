/*
 * Converts colours to and from packed integers, hexadecimal digits and brace-delimited text. For
 * the integer and hexadecimal forms, the red() overload with output pointers refuses pattern
 * colours, then componentByte turns each component into eight bits. The brace form keeps decimals
 * instead, and its count of numbers records the colour model. Reading goes through Scanner or a
 * digit loop and reports unreadable text as an empty optional. Nothing is kept between calls.
 */
#include "base/ColorValues.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace inkora::ColorValues {

using platform::Color;

namespace {

constexpr int kModelMonochrome = 0;
constexpr int kModelRGB = 1;
constexpr int kModelPattern = 6;

quint32 componentByte(double v)
{
    // NaN has to go before the clamp: its comparisons are all false, so std::clamp would hand it
    // on to lround, whose result is then unspecified.
    if (std::isnan(v))
        v = 0.0;
    v = std::clamp(v, 0.0, 1.0);
    // Narrowing to float can lift a product just under a half onto it: 127.4999999 becomes 127.5
    // and then 128, as 0.5 does exactly.
    const float scaled = static_cast<float>(v * 255.0);
    return static_cast<quint32>(std::lround(scaled)); // halves away from zero
}

// "%0.3f" in the C locale.
void appendFixed3(std::string& out, double v)
{
    // to_chars ignores the locale and writes no terminating null, hence the append up to r.ptr. A
    // number too long for the buffer, such as 1e100, is written as "0.000".
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    if (r.ec == std::errc())
        out.append(buf, r.ptr);
    else
        out.append("0.000");
}

QString hexDigits(quint32 v, int width)
{
    return QStringLiteral("%1").arg(v, width, 16, QLatin1Char('0')).toUpper();
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A small scanner over Latin-1 bytes that skips white space before each token.
struct Scanner {
    // Both pointers are borrowed, so the bytes must outlive the scanner.
    const char* p;
    const char* end;

    void skip()
    {
        while (p < end && isSpace(*p))
            ++p;
    }
    bool atEnd()
    {
        skip();
        return p >= end;
    }
    // On a mismatch only white space has been consumed, so the caller can go on to try another
    // character at the same place.
    bool literal(char c)
    {
        skip();
        if (p < end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }
    // A decimal number as a single-precision value: optional sign, digits with an
    // optional fraction, optional exponent. No "inf" or "nan".
    bool number(float* out)
    {
        skip();
        const char* q = p;
        bool negative = false;
        // The sign is taken by hand because from_chars rejects a leading "+". The test after it
        // stops "--1", and also "inf" and "nan", which from_chars would accept.
        if (q < end && (*q == '+' || *q == '-')) {
            negative = *q == '-';
            ++q;
        }
        if (q >= end || !((*q >= '0' && *q <= '9') || *q == '.'))
            return false;
        float v = 0;
        const auto r = std::from_chars(q, end, v, std::chars_format::general);
        // A lone "." or an out-of-range "1e99" fails here, leaving p and the output unchanged.
        if (r.ec != std::errc())
            return false;
        *out = negative ? -v : v;
        p = r.ptr;
        return true;
    }
};

} // namespace

int colorSpaceModel(const Color& color)
{
    switch (color.model()) {
    case Color::Model::Monochrome:
        return kModelMonochrome;
    case Color::Model::RGB:
        return kModelRGB;
    case Color::Model::Pattern:
        return kModelPattern;
    }
    // Reached only if the model holds a value outside the enumeration; it then counts as a
    // pattern, so no components are read from it.
    return kModelPattern;
}

bool canProvideRGBComponents(const Color& color)
{
    const int m = colorSpaceModel(color);
    return m == kModelMonochrome || m == kModelRGB;
}

namespace {
// A component missing from the list reads as 0, so a short list is never indexed past its end.
double componentAt(const Color& color, int rgbIndex)
{
    const std::vector<double> c = color.components();
    if (color.model() == Color::Model::Monochrome)
        return c.empty() ? 0.0 : c[0];
    return rgbIndex < static_cast<int>(c.size()) ? c[rgbIndex] : 0.0;
}
} // namespace

double red(const Color& color) { return componentAt(color, 0); }
double green(const Color& color) { return componentAt(color, 1); }
double blue(const Color& color) { return componentAt(color, 2); }
double white(const Color& color)
{
    const std::vector<double> c = color.components();
    return c.empty() ? 0.0 : c[0];
}
double alpha(const Color& color) { return color.alpha(); }

bool red(const Color& color, double* r, double* g, double* b, double* a)
{
    if (!canProvideRGBComponents(color))
        return false;
    if (r)
        *r = red(color);
    if (g)
        *g = green(color);
    if (b)
        *b = blue(color);
    if (a)
        *a = color.alpha();
    return true;
}

// Black also gives 0, so a caller that must tell it from a pattern colour has to ask
// canProvideRGBComponents.
quint32 rgbHex(const Color& color)
{
    double r = 0, g = 0, b = 0, a = 0;
    if (!red(color, &r, &g, &b, &a))
        return 0;
    return (componentByte(r) << 16) | (componentByte(g) << 8) | componentByte(b);
}

quint32 rgbaHex(const Color& color)
{
    double r = 0, g = 0, b = 0, a = 0;
    if (!red(color, &r, &g, &b, &a))
        return 0;
    // The bytes are unsigned, so a red of 128 or more can be shifted into the top bit without
    // signed overflow.
    return (componentByte(r) << 24) | (componentByte(g) << 16) | (componentByte(b) << 8) | componentByte(a);
}

QString hexStringFromColor(const Color& color)
{
    return hexDigits(rgbaHex(color), 8);
}

QString hexStringFromColorNoAlpha(const Color& color)
{
    return hexDigits(rgbHex(color), 6);
}

QString hexStringFromColorAlphaOne(const Color& color)
{
    return hexDigits(rgbHex(color), 6) + QStringLiteral("FF");
}

// Components are not clamped here as they are in the hexadecimal forms, and three decimals round
// them: 0.12345 is written as "0.123".
QString stringFromColor(const Color& color)
{
    std::string out;
    switch (color.model()) {
    case Color::Model::RGB:
        out = "{";
        appendFixed3(out, red(color));
        out += ", ";
        appendFixed3(out, green(color));
        out += ", ";
        appendFixed3(out, blue(color));
        out += ", ";
        appendFixed3(out, color.alpha());
        out += "}";
        break;
    case Color::Model::Monochrome:
        out = "{";
        appendFixed3(out, white(color));
        out += ", ";
        appendFixed3(out, color.alpha());
        out += "}";
        break;
    case Color::Model::Pattern:
        return QString();
    }
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

std::optional<Color> colorWithString(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    // toLatin1 substitutes characters it cannot represent, which is why converting back and
    // comparing reveals them.
    const QByteArray bytes = text.toLatin1();
    // A character outside Latin-1 can never be part of a valid form.
    if (QString::fromLatin1(bytes) != text)
        return std::nullopt;
    Scanner s{bytes.constData(), bytes.constData() + bytes.size()};
    float v[4] = {0, 0, 0, 0};
    if (!s.literal('{') || !s.number(&v[0]))
        return std::nullopt;
    int count = 1;
    // The count is tested first, so a fourth comma stays unread and the check for "}" rejects the
    // text.
    while (count < 4 && s.literal(',')) {
        if (!s.number(&v[count]))
            return std::nullopt;
        ++count;
    }
    if (!s.literal('}') || !s.atEnd())
        return std::nullopt;
    if (count == 4)
        return Color::rgb(v[0], v[1], v[2], v[3]);
    if (count == 2)
        return Color::white(v[0], v[1]);
    // One or three numbers are well formed but match no colour model.
    return std::nullopt;
}

Color colorWithRGBHex(quint32 hex)
{
    // Dividing by 255 undoes componentByte: 0x80 becomes 128/255, which is packed as 0x80 again.
    return Color::rgb(((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0, 1.0);
}

Color colorWithRGBAHex(quint32 hex)
{
    return Color::rgb(((hex >> 24) & 0xFF) / 255.0, ((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0,
                      (hex & 0xFF) / 255.0);
}

std::optional<Color> colorWithHexString(const QString& text)
{
    auto digit = [](QChar ch) {
        const char16_t c = ch.unicode();
        if (c >= '0' && c <= '9')
            return int(c - '0');
        if (c >= 'a' && c <= 'f')
            return int(c - 'a' + 10);
        if (c >= 'A' && c <= 'F')
            return int(c - 'A' + 10);
        return -1;
    };
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i].isSpace())
        ++i;
    // An optional "0x" prefix, taken only when a digit follows it.
    if (i + 2 < n && text[i] == QLatin1Char('0') && (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))
        && digit(text[i + 2]) >= 0)
        i += 2;
    quint64 value = 0;
    int digits = 0;
    for (; i < n; ++i) {
        const int d = digit(text[i]);
        if (d < 0)
            break;
        // The value before the shift is at most 32 bits, so 64 bits always hold the result.
        // "123456789" passes the limit at its ninth digit and stays at 0xFFFFFFFF.
        value = std::min<quint64>((value << 4) | quint64(d), 0xFFFFFFFFull); // saturates at 32 bits
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    const quint32 hex = static_cast<quint32>(value);
    // The length is that of the whole text, prefix and white space included: "0xFF00" has six
    // characters and reads as 0x00FF00, opaque green.
    return text.size() == 6 ? colorWithRGBHex(hex) : colorWithRGBAHex(hex);
}

} // namespace inkora::ColorValues
