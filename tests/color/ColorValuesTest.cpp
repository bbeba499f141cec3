/*
 * Checks how colours are turned into text and hex and read back, and how grey, RGB and pattern
 * colours answer when asked for components. The text forms sit in one helper that is run under two
 * locales, because the C library's number functions follow the locale's decimal sign while the
 * stored text must not. In the tables of inputs, std::nullopt marks text that has to be refused.
 */
#include "TestSupport.h"

#include "base/ColorValues.h"
#include "platform/graphics/Image.h"

#include <QImage>

#include <gtest/gtest.h>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace inkora;
using platform::Color;

namespace {

// Makes a colour that is an image and has no components of its own, for the cases where a
// conversion has nothing to work with.
Color pattern()
{
    QImage img(2, 2, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::red);
    return Color::pattern(platform::Image::fromQImage(img));
}

// Every text form, run once in the C locale and once under a comma-decimal one.
void checkTextForms()
{
    // A grey colour is written as two numbers and an RGB colour as four, each with three decimals.
    // The hex comes from the full values, not from the shortened text: 0.3333 × 255 = 84.99 gives
    // 55, and 0.25 × 255 = 63.75 gives 40. Grey is repeated for all three channels.
    struct Out {
        Color colour;
        const char* text;
        const char* hex;
    } writes[] = {
        {Color::white(1, 1), "{1.000, 1.000}", "FFFFFFFF"},
        {Color::white(0, 0), "{0.000, 0.000}", "00000000"},
        {Color::rgb(1, 0, 0, 0.5), "{1.000, 0.000, 0.000, 0.500}", "FF000080"}, // 127.5 rounds up
        {Color::rgb(0.25, 0.5, 0.75, 1), "{0.250, 0.500, 0.750, 1.000}", "4080BFFF"},
        {Color::rgb(0.0004, 0.9996, 0.5, 1), "{0.000, 1.000, 0.500, 1.000}", "00FF80FF"},
        {Color::white(0.3333, 0.6667), "{0.333, 0.667}", "555555AA"},
    };
    for (const Out& w : writes) {
        SCOPED_TRACE(w.text);
        EXPECT_EQ(ColorValues::stringFromColor(w.colour), QString::fromLatin1(w.text));
        EXPECT_EQ(ColorValues::hexStringFromColor(w.colour), QString::fromLatin1(w.hex));
    }

    // The count of numbers picks the model: two make grey with alpha, four make RGB with alpha,
    // and other counts are refused. Spaces around the numbers and the braces are accepted.
    struct In {
        const char* text;
        std::optional<Color> colour;
    } reads[] = {
        {"{1.000, 1.000}", Color::white(1, 1)},
        {"{0.5, 1}", Color::white(0.5, 1)},
        {"{1.000, 0.000, 0.000, 1.000}", Color::rgb(1, 0, 0, 1)},
        {"{0.250, 0.500, 0.750, 0.500}", Color::rgb(0.25, 0.5, 0.75, 0.5)},
        {"  { 0.25 ,0.5 , 0.75,0.5 }  ", Color::rgb(0.25, 0.5, 0.75, 0.5)},
        {"{1.000, 0.000, 0.000}", std::nullopt},          // three numbers
        {"{1.000}", std::nullopt},                        // one number
        {"{1.000, 0.000, 0.000, 1.000}x", std::nullopt}, // trailing characters
        {"{1.000, 0.000, 0.000, 1.000, 1.000}", std::nullopt},
        {"{1.000 0.000}", std::nullopt},                  // no separator
        {"{0,5, 1}", std::nullopt},                       // a comma decimal splits into two numbers
        {"{1.000, 1.000", std::nullopt},
        {"1.000, 1.000}", std::nullopt},
        {"{nan, 1}", std::nullopt},
        {"", std::nullopt},
    };
    for (const In& r : reads) {
        SCOPED_TRACE(r.text);
        const std::optional<Color> got = ColorValues::colorWithString(QString::fromLatin1(r.text));
        // A failed ASSERT returns from the function it stands in, so this helper must return void,
        // and the rows after a failure are not run.
        ASSERT_EQ(got.has_value(), r.colour.has_value());
        if (got) {
            EXPECT_EQ(got->model(), r.colour->model());
            const std::vector<double> a = got->components(), b = r.colour->components();
            ASSERT_EQ(a.size(), b.size());
            // Compares as floats, within a few units in the last place, so a value read in single
            // precision passes too.
            for (size_t i = 0; i < a.size(); ++i)
                EXPECT_FLOAT_EQ(float(a[i]), float(b[i]));
        }
    }

    // What is written reads back.
    for (const Out& w : writes) {
        // The texts are compared and not the colours, because writing drops digits: 0.3333 comes
        // back as 0.333.
        const std::optional<Color> back = ColorValues::colorWithString(ColorValues::stringFromColor(w.colour));
        ASSERT_TRUE(back.has_value()) << w.text;
        EXPECT_EQ(ColorValues::stringFromColor(*back), QString::fromLatin1(w.text));
    }
}

} // namespace

TEST(ColorValues, TextAndHexForms)
{
    checkTextForms();
}

TEST(ColorValues, TextAndHexFormsUnderACommaDecimalLocale)
{
    // The comma locale is in force while this object lives, so it has to stand before the checks
    // and in the same scope.
    test::ScopedCommaLocale comma;
    // Fails rather than skips: without the locale the helper would just repeat the first test and
    // prove nothing about commas.
    ASSERT_TRUE(comma.active()) << "de_DE.UTF-8 is missing: run scripts/setup-locales.sh";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0.1f", 0.5);
    ASSERT_STREQ(buf, "0,5"); // the locale really is in force
    checkTextForms();
}

TEST(ColorValues, APatternColourHasNoRGBForms)
{
    const Color p = pattern();
    EXPECT_FALSE(ColorValues::canProvideRGBComponents(p));
    EXPECT_EQ(ColorValues::colorSpaceModel(p), 6);
    EXPECT_TRUE(ColorValues::stringFromColor(p).isNull());
    // Zero is also the value of fully transparent black, so only canProvideRGBComponents() tells
    // the two apart.
    EXPECT_EQ(ColorValues::rgbaHex(p), 0u);
    EXPECT_EQ(ColorValues::rgbHex(p), 0u);
    // -1 lies outside the range of a component, so finding it unchanged shows that a failed call
    // leaves its outputs alone.
    double r = -1;
    EXPECT_FALSE(ColorValues::red(p, &r, nullptr, nullptr, nullptr));
    EXPECT_EQ(r, -1);
    EXPECT_EQ(ColorValues::hexStringFromColor(p), QStringLiteral("00000000"));
}

TEST(ColorValues, ComponentsOfGreyAndRGB)
{
    const Color grey = Color::white(0.4, 0.8);
    EXPECT_EQ(ColorValues::colorSpaceModel(grey), 0);
    // With one argument red() returns the component; with output pointers it returns whether there
    // are components. Grey answers with the same value for all three channels.
    EXPECT_DOUBLE_EQ(ColorValues::red(grey), 0.4);
    EXPECT_DOUBLE_EQ(ColorValues::green(grey), 0.4);
    EXPECT_DOUBLE_EQ(ColorValues::blue(grey), 0.4);
    EXPECT_DOUBLE_EQ(ColorValues::white(grey), 0.4);
    EXPECT_DOUBLE_EQ(ColorValues::alpha(grey), 0.8);
    double r, g, b, a;
    ASSERT_TRUE(ColorValues::red(Color::rgb(0.1, 0.2, 0.3, 0.4), &r, &g, &b, &a));
    EXPECT_DOUBLE_EQ(r, 0.1);
    EXPECT_DOUBLE_EQ(g, 0.2);
    EXPECT_DOUBLE_EQ(b, 0.3);
    EXPECT_DOUBLE_EQ(a, 0.4);
    EXPECT_TRUE(ColorValues::red(grey, nullptr, nullptr, nullptr, nullptr)); // null outputs are fine
    // 0.5 × 255 = 127.5 rounds up to 0x80, and the alpha has no place in this form.
    EXPECT_EQ(ColorValues::rgbHex(Color::rgb(1, 0.5, 0)), 0xFF8000u);
    EXPECT_EQ(ColorValues::hexStringFromColorNoAlpha(Color::rgb(1, 0.5, 0)), QStringLiteral("FF8000"));
    // The colour's own alpha of 0.2 is ignored, and FF is written in its place.
    EXPECT_EQ(ColorValues::hexStringFromColorAlphaOne(Color::rgb(0, 0, 1, 0.2)), QStringLiteral("0000FFFF"));
}

TEST(ColorValues, HexTexts)
{
    // The length of the text decides how it is read. Six characters are RRGGBB with FF added as
    // alpha; otherwise the leading hex digits form one 32-bit RRGGBBAA value, so F00 fills only
    // the low bytes. Text that does not begin with a hex number is refused.
    struct Case {
        const char* text;
        std::optional<quint32> rgba; // as 0xRRGGBBAA of the result
    } cases[] = {
        {"FF0000", 0xFF0000FFu},      // six characters: RRGGBB, opaque
        {"FF000080", 0xFF000080u},
        {"ff000080", 0xFF000080u},
        {"F00", 0x00000F00u},         // not a short form: the 32-bit value F00
        {"0xFF000080", 0xFF000080u},
        {"  FF000080", 0xFF000080u},
        {"FF000080zz", 0xFF000080u},  // the scan stops at the first non-digit
        {"0x00FF00", 0x0000FF00u},    // eight characters: RRGGBBAA
        {"FFFFFFFFFF", 0xFFFFFFFFu},  // too many digits saturate
        {"#FF0000", std::nullopt},
        {"zz", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<Color> got = ColorValues::colorWithHexString(QString::fromLatin1(c.text));
        ASSERT_EQ(got.has_value(), c.rgba.has_value());
        if (got) {
            EXPECT_EQ(ColorValues::rgbaHex(*got), *c.rgba);
        }
    }
    const std::optional<Color> half = ColorValues::colorWithHexString(QStringLiteral("FF000080"));
    ASSERT_TRUE(half);
    // The byte 0x80 is 128, so alpha comes back as 128/255, about 0.502. An alpha of 0.5 therefore
    // does not survive a trip through hex exactly.
    EXPECT_DOUBLE_EQ(half->alpha(), 128.0 / 255.0);
    const std::optional<Color> f00 = ColorValues::colorWithHexString(QStringLiteral("F00"));
    ASSERT_TRUE(f00);
    // F00 is 00 00 0F 00 as bytes: blue is 15 and alpha is 0, so the colour is invisible.
    EXPECT_DOUBLE_EQ(ColorValues::blue(*f00), 15.0 / 255.0);
    EXPECT_DOUBLE_EQ(f00->alpha(), 0.0);
    // The 24-bit form gets an opaque alpha, while the 32-bit form below takes its lowest byte,
    // 0x78, as alpha.
    EXPECT_EQ(ColorValues::rgbaHex(ColorValues::colorWithRGBHex(0x123456)), 0x123456FFu);
    EXPECT_EQ(ColorValues::rgbaHex(ColorValues::colorWithRGBAHex(0x12345678)), 0x12345678u);
}
