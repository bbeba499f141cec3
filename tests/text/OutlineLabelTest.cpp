/*
 * Checks text labels by reading their properties, by measuring text and by rendering them into
 * images whose pixels are examined. The helpers fix font, frame and colour, so a difference
 * between two renderings comes from the one property a test changed. Redraws are delayed by a
 * timer, and the tests of that delay use a virtual clock. Expected sizes are mostly derived from a
 * fresh measurement, since exact glyph sizes depend on the font in use. The last tests compare the
 * fast glyph fill with plain path filling.
 */
#include "TestSupport.h"

#include "ui/BaseLabel.h"
#include "ui/GlyphCoverage.h"
#include "ui/OutlineLabel.h"

#include "settings/Theme.h"
#include "ui/Helpers.h"

#include "platform/graphics/UIGraphics.h"

#include <QFontDatabase>
#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

using namespace inkora;
using platform::Color;

namespace {

// The font file is registered once per process through the static id. Registration gives -1 when
// the file cannot be loaded, and then the family is asked for by name.
QFont dejaVu(double points)
{
    static const int id =
        QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    QFont f(id >= 0 ? QFontDatabase::applicationFontFamilies(id).value(0) : QStringLiteral("DejaVu Sans"));
    return OutlineTextLayout::fontWithPointSize(f, points);
}

// A label with a known font, frame and black text, no shadow.
std::unique_ptr<OutlineLabel> makeLabel(const QString& text, const QRectF& frame, double points = 40)
{
    auto l = std::make_unique<OutlineLabel>();
    l->setFont(dejaVu(points));
    l->setText(text);
    l->setTextColor(Color::blackColor());
    l->setShadowColor(std::nullopt);
    l->setNumberOfLines(0);
    l->setLineBreakMode(0);
    l->setFrame(frame);
    return l;
}

// The copy detaches the pixels from the platform image, which is released on return. A label that
// cannot be rendered gives a null QImage, which the callers test with isNull().
QImage render(const OutlineLabel& l, double scale = 1)
{
    auto img = l.renderedImage(scale);
    return img ? img->qimage().copy() : QImage();
}

int alphaAt(const QImage& im, int x, int y)
{
    return qAlpha(im.pixel(x, y));
}

// Alpha-weighted count of drawn pixels.
double coverage(const QImage& im)
{
    double s = 0;
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x)
            s += qAlpha(im.pixel(x, y)) / 255.0;
    return s;
}

} // namespace

// waitingForTimer() serves as the sign of a scheduled redraw: it must stay false after a setter
// that changed nothing visible.
TEST(OutlineLabel, SettersStoreOnlyChangesAndSchedule)
{
    test::useVirtualClock();
    auto l = makeLabel(QStringLiteral("Hi"), QRectF(0, 0, 200, 80));
    l->setUpdateDelay(0.5);
    // Runs past the delay of 0.5, so nothing scheduled during set-up is still waiting when the
    // checks begin.
    test::runFor(1);
    EXPECT_FALSE(l->waitingForTimer());
    // An equal value does nothing.
    l->setText(QStringLiteral("Hi"));
    l->setOutlineSize(0);
    l->setShine(false);
    EXPECT_FALSE(l->waitingForTimer());
    // Transparent background and border become clear without a redraw being scheduled.
    l->setBackgroundColor(Color::rgb(1, 0, 0, 0));
    l->setBorderColor(Color::rgb(0, 1, 0, 0));
    EXPECT_EQ(*l->backgroundColor(), Color::clearColor());
    EXPECT_EQ(*l->borderColor(), Color::clearColor());
    EXPECT_FALSE(l->waitingForTimer());
    // Background alpha leaves a clear background clear; a real colour takes it.
    l->setBackgroundAlpha(0.5);
    EXPECT_EQ(*l->backgroundColor(), Color::clearColor());
    // The alpha of 0.5 set earlier was remembered although the clear background ignored it, so
    // this opaque blue ends at 0.5 and not at 1.
    l->setBackgroundColor(Color::rgb(0, 0, 1, 1));
    EXPECT_DOUBLE_EQ(l->backgroundColor()->alpha(), 0.5);
    // Flatness never below 1.
    l->setFillFlatness(0);
    l->setOutlineFlatness(0.3);
    EXPECT_EQ(l->fillFlatness(), 1);
    EXPECT_EQ(l->outlineFlatness(), 1);
    l->setOutlineFlatness(4);
    EXPECT_EQ(l->outlineFlatness(), 4);
    // Corner radius clips exactly when above 0.
    l->setCornerRadius(5);
    EXPECT_TRUE(l->clipsToBounds());
    l->setCornerRadius(0);
    EXPECT_FALSE(l->clipsToBounds());
}

// The outline makes the two forms easy to tell apart: without it, far fewer pixels are inked, so
// the sum of alpha shows which form was drawn.
TEST(OutlineLabel, QuickFormWhileWaitingThenSettledAfterDelay)
{
    test::useVirtualClock();
    auto l = makeLabel(QStringLiteral("Wait"), QRectF(0, 0, 240, 90), 50);
    l->setOutlineColor(Color::rgb(1, 0, 0, 1));
    l->setOutlineSize(10);
    l->setUpdateDelay(0.5);
    test::runFor(1);
    const double full = coverage(render(*l));
    l->setOutlineSize(12); // a change: quick form (fill only) until the delay is over
    EXPECT_TRUE(l->waitingForTimer());
    const double quick = coverage(render(*l));
    EXPECT_LT(quick, full * 0.8);
    test::runFor(0.3);
    l->setOutlineSize(11); // a new change restarts the delay
    // At 0.6 after the first change but only 0.3 after the second, the label still waits; without
    // a restart the delay would have ended at 0.5. Another 0.3 brings the second change to 0.6,
    // past the delay.
    test::runFor(0.3);
    EXPECT_TRUE(l->waitingForTimer());
    test::runFor(0.3);
    EXPECT_FALSE(l->waitingForTimer());
    EXPECT_GT(coverage(render(*l)), quick * 1.2);
    // Burning ends any waiting at once and restores the finest flatness.
    l->setOutlineFlatness(4);
    l->setText(QStringLiteral("Burn"));
    EXPECT_TRUE(l->waitingForTimer());
    l->prepareToBurn();
    EXPECT_FALSE(l->waitingForTimer());
    EXPECT_EQ(l->updateDelay(), 0);
    EXPECT_EQ(l->outlineFlatness(), 1);
}

// Fitting happens in setFrame() and leaves a margin of 4 in each direction: for a frame of 120 by
// 40 the text must stay below 116 by 36. It shrinks only when the smaller flag alone is set.
TEST(OutlineLabel, ShrinkToFitTable)
{
    struct Case {
        QRectF frame;
        bool smaller, bigger;
        bool expectChange;
    } cases[] = {
        {QRectF(0, 0, 120, 40), true, false, true},
        {QRectF(0, 0, 1000, 400), true, false, false}, // already fits
        {QRectF(0, 0, 120, 40), true, true, false},    // both flags
        {QRectF(0, 0, 120, 40), false, false, false},  // neither
        {QRectF(0, 0, 0, 40), true, false, false},     // unusable
    };
    for (const Case& c : cases) {
        // The first frame is roomy enough for 40 points, so any change of size comes from the
        // frame set after the flags.
        auto l = makeLabel(QStringLiteral("Shrinking words"), QRectF(0, 0, 1000, 1000), 40);
        l->setAdjustFontSizeSmallerToFitFrame(c.smaller);
        l->setAdjustFontSizeBiggerToFitFrame(c.bigger);
        l->setFrame(c.frame);
        const double size = l->fontPointSize();
        if (c.expectChange) {
            EXPECT_LT(size, 40) << c.frame.width();
            const QSizeF m = l->sizeThatFits(QSizeF(c.frame.width() - 4, c.frame.height() - 4));
            EXPECT_LT(m.width(), c.frame.width() - 4);
            EXPECT_LT(m.height(), c.frame.height() - 4);
            // One point larger would not have fitted.
            TextLayoutRequest r;
            r.text = l->text();
            // Together with the check above this pins the result down to the largest fitting size
            // in steps of one point: at size + 1 the width reaches 116 or the height reaches 36.
            r.font = OutlineTextLayout::fontWithPointSize(l->font(), size + 1);
            r.width = c.frame.width() - 4;
            const QSizeF bigger = OutlineTextLayout::measure(r);
            EXPECT_TRUE(bigger.width() >= c.frame.width() - 4 || bigger.height() >= c.frame.height() - 4);
        } else {
            EXPECT_NEAR(size, 40, 1e-6) << c.frame.width();
        }
        // Every fitting starts from the font last set.
        EXPECT_NEAR(OutlineTextLayout::pointSize(l->lastFont()), 40, 1e-6);
    }
    // A frame that never fits stops at 1 point, never at or below 0.
    auto tiny = makeLabel(QStringLiteral("x"), QRectF(0, 0, 10, 10), 40);
    tiny->setAdjustFontSizeSmallerToFitFrame(true);
    // Taking 4 from a side of 3 leaves a negative space, so no size can ever fit and only the
    // lower limit ends the search.
    tiny->setFrame(QRectF(0, 0, 3, 3));
    EXPECT_NEAR(tiny->fontPointSize(), 1, 1e-6);
}

// The width of 300 serves only to wrap the lines; the size is then bounded by the wrapped height
// of 200. The text fits at the size found and no longer fits one point above it.
TEST(OutlineLabel, GrowToFitUsesHeightOnly)
{
    auto l = makeLabel(QStringLiteral("Grow me to the frame"), QRectF(0, 0, 10, 10), 12);
    l->setAdjustFontSizeBiggerToFitFrame(true);
    l->setFrame(QRectF(0, 0, 300, 200));
    const double s = l->fontPointSize();
    EXPECT_GT(s, 12);
    TextLayoutRequest r;
    r.text = l->text();
    r.width = 300;
    r.font = OutlineTextLayout::fontWithPointSize(l->font(), s);
    EXPECT_LE(OutlineTextLayout::measure(r).height(), 200);
    r.font = OutlineTextLayout::fontWithPointSize(l->font(), s + 1);
    // The small tolerance also accepts a text that is exactly 200 high at the larger size.
    EXPECT_GT(OutlineTextLayout::measure(r).height(), 200 - 1e-9);
}

TEST(OutlineLabel, TextRectangleCases)
{
    auto l = makeLabel(QStringLiteral("Mid"), QRectF(0, 0, 200, 100), 20);
    // A height of 1e9 stands for no limit, so t is the natural height of the text at this width.
    const double t = l->sizeThatFits(QSizeF(200, 1e9)).height();
    QRectF r = l->calculateRectForText();
    EXPECT_NEAR(r.height(), t, 1e-9);
    EXPECT_NEAR(r.y(), (100 - t) / 2, 1e-9); // centred
    l->setContentMode(5);                    // top
    l->setPadding(7);
    l->setBorderWidth(2);
    r = l->calculateRectForText();
    EXPECT_EQ(r.y(), 0);
    // Padding 7 and border 2 together give an inset of 10 on each side, which leaves 200 - 20 =
    // 180 for the text.
    EXPECT_EQ(r.x(), 10);
    EXPECT_EQ(r.width(), 200 - 20);
    // 3-D layers add their count to the height.
    l->setContentMode(0);
    l->setPadding(0);
    l->setBorderWidth(0);
    l->setThreeDColor(Color::rgb(0, 0, 1, 1));
    l->setThreeDSize(10);
    EXPECT_NEAR(l->calculateRectForText().height(), t + 10, 1e-9);
    // Taller than the space: starts above by half the overflow, bottom kept.
    auto tall = makeLabel(QStringLiteral("one two three four five six seven eight"), QRectF(0, 0, 80, 30), 20);
    const double tt = tall->sizeThatFits(QSizeF(80, 1e9)).height();
    // Without an overflow the case below would not be reached.
    ASSERT_GT(tt, 30);
    r = tall->calculateRectForText();
    // With a text 90 high in the space of 30, the rectangle starts at -(90 - 30) / 2 = -30 and
    // still ends at 30. It is then 60 high, less than the text itself.
    EXPECT_NEAR(r.y(), -(tt - 30) / 2, 1e-9);
    EXPECT_NEAR(r.bottom(), 30, 1e-9);
}

// The three counts agree with a step of 100 / n in whole numbers: 10 for 10 layers, 100 for one
// and 0 for 120. Entry 0 is the rearmost layer and the last entry the front one.
TEST(OutlineLabel, ExtrusionColours)
{
    // n = 10: step 10/255; the back layer is darkened 10 times, the front once.
    auto c10 = OutlineLabel::extrusionColors(Color::rgb(1, 0.5, 0.02, 0.9), 10);
    ASSERT_EQ(c10.size(), 10u);
    double r, g, b, a;
    c10[0].getRed(&r, &g, &b, &a);
    // Ten steps of 10/255 take red from 1 to about 0.61 and green from 0.5 to about 0.11. Blue at
    // 0.02 is below one step of about 0.039, so it is left alone and cannot become negative.
    EXPECT_NEAR(r, 1 - 100 / 255.0, 1e-9);
    EXPECT_NEAR(g, 0.5 - 100 / 255.0, 1e-9);
    EXPECT_NEAR(b, 0.02, 1e-12); // at or below the step: unchanged
    EXPECT_NEAR(a, 0.9, 1e-12);
    c10[9].getRed(&r, &g, &b, &a);
    EXPECT_NEAR(r, 1 - 10 / 255.0, 1e-9);
    // n = 1: one entry, darkened once by 100/255.
    auto c1 = OutlineLabel::extrusionColors(Color::white(1, 1), 1);
    ASSERT_EQ(c1.size(), 1u);
    c1[0].getRed(&r, &g, &b, &a);
    EXPECT_NEAR(r, 1 - 100 / 255.0, 1e-9);
    // n = 120: step 0, every layer the undarkened colour.
    auto c120 = OutlineLabel::extrusionColors(Color::rgb(0.3, 0.6, 0.9, 1), 120);
    ASSERT_EQ(c120.size(), 120u);
    EXPECT_EQ(c120.front(), Color::rgb(0.3, 0.6, 0.9, 1));
    // A pattern colour has no components: no list (the layers use the text colour).
    auto pat = platform::Image::fromQImage(QImage(4, 4, QImage::Format_ARGB32_Premultiplied));
    EXPECT_TRUE(OutlineLabel::extrusionColors(Color::pattern(pat), 5).empty());
}

TEST(OutlineLabel, ExtrusionLayersSitOnePointApart)
{
    // A single full block character, so layer positions can be read from pixels.
    auto l = makeLabel(QString(QChar(0x2588)), QRectF(0, 0, 120, 120), 40);
    l->setTextColor(Color::rgb(1, 0, 0, 1));
    l->setThreeDColor(Color::rgb(0, 0, 1, 1));
    l->setThreeDSize(10);
    // Aligning to the top keeps the layers near the upper edge instead of centring them.
    l->setContentMode(5);
    const QImage im = render(*l);
    // The front layer (red) is 9 points right of and below the rearmost one: the
    // top-left corner of the rear layer is blue (darkened), the bottom right red.
    int minX = 1000, minY = 1000, maxX = -1, maxY = -1;
    // Finds the bounds of the solid pixels. The limit of 200 leaves out soft edges, and the
    // starting values lie outside the image, so maxX stays -1 when nothing was drawn.
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x)
            if (qAlpha(im.pixel(x, y)) > 200) {
                minX = std::min(minX, x), minY = std::min(minY, y);
                maxX = std::max(maxX, x), maxY = std::max(maxY, y);
            }
    ASSERT_GE(maxX, 0);
    // One pixel inside the corner only the rearmost layer is visible, because each following layer
    // starts one point further right and down.
    const QColor back = im.pixelColor(minX + 1, minY + 1);
    // Eight pixels in, the upper layers cover the rear one, but the red front starts only at 9.
    // What shows is a blue darkened about twice, near 235, against about 155 at the back.
    const QColor nearer = im.pixelColor(minX + 8, minY + 8);
    EXPECT_GT(back.blue(), 100);
    EXPECT_LT(back.red(), 60);
    EXPECT_LT(back.blue(), nearer.blue() - 20); // darkest at the back
    const QColor front = im.pixelColor(maxX - 2, maxY - 2);
    EXPECT_GT(front.red(), 200);
    EXPECT_LT(front.blue(), 60);
}

// The measurements are taken along one pixel row that crosses the solid block, so each effect
// shows as a change in width or alpha there.
TEST(OutlineLabel, OutlineWidthShadowAndShine)
{
    // Outline: a stroke centred on the edges, so half of it shows outside the glyph.
    auto l = makeLabel(QString(QChar(0x2588)), QRectF(0, 0, 140, 140), 60);
    l->setContentMode(5);
    l->setPadding(10);
    const QImage plain = render(*l);
    l->setOutlineColor(Color::rgb(0, 1, 0, 1));
    l->setOutlineSize(10);
    const QImage outlined = render(*l);
    // Width from the first to the last pixel that is more than half opaque, gaps included. An
    // empty row would give 1, since both ends stay at -1.
    auto extentX = [](const QImage& im, int y) {
        int a = -1, b = -1;
        for (int x = 0; x < im.width(); ++x)
            if (qAlpha(im.pixel(x, y)) > 127) {
                if (a < 0)
                    a = x;
                b = x;
            }
        return b - a + 1;
    };
    const int row = 40;
    // A stroke of 10 reaches 5 beyond each side of the block, so the row becomes 10 wider; 1.5
    // allows for soft edges.
    EXPECT_NEAR(extentX(outlined, row) - extentX(plain, row), 10, 1.5);

    // One shadow under outline and fill together: a grey fringe right of the glyph.
    l->setOutlineSize(0);
    l->setShadowColor(Color::rgb(0, 0, 0, 1));
    l->setShadowOffset(QSizeF(8, 0));
    l->setShadowAmount(2);
    const QImage shadowed = render(*l);
    int right = 0;
    for (int x = 0; x < plain.width(); ++x)
        if (qAlpha(plain.pixel(x, row)) > 127)
            right = x;
    // Five pixels past the block is empty without a shadow, while an offset of 8 carries the
    // shadow about 8 pixels past it. The sample thus lies inside the shadow, with room left for
    // the blur.
    EXPECT_EQ(alphaAt(plain, right + 5, row), 0);
    EXPECT_GT(alphaAt(shadowed, right + 5, row), 100);

    // Shine keeps the hue and takes the gradient's lightness: darker at top and
    // bottom, lighter between 0.4 and 0.6 of the height.
    l->setShadowColor(std::nullopt);
    l->setTextColor(Color::rgb(0.9, 0.2, 0.2, 1));
    l->setShine(true);
    const QImage shine = render(*l);
    const QRectF r = l->calculateRectForText();
    int top = -1, bottom = -1;
    // The padding moves the block about 10 to the right, so its middle is near (10 + right) / 2,
    // which is right / 2 + 5.
    const int cx = right / 2 + 5;
    for (int y = 0; y < shine.height(); ++y)
        if (qAlpha(shine.pixel(cx, y)) > 250) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    // Ensures a solid column tall enough for edge and middle to be clearly different samples.
    ASSERT_GT(bottom, top + 20);
    const QColor mid = shine.pixelColor(cx, int(r.top() + 0.5 * r.height()));
    const QColor edge = shine.pixelColor(cx, top + 1);
    EXPECT_GT(mid.lightnessF(), edge.lightnessF() + 0.3);
    EXPECT_GT(mid.red(), mid.green() + 40); // still red
    // The text colour has equal green and blue, so they must stay close together if the hue is
    // kept.
    EXPECT_NEAR(mid.green(), mid.blue(), 12);
}

// A larger scale enlarges font and bounds and sets the inverse as content scale: at 2, 20 points
// become 40 and 100 by 40 becomes 200 by 80, while 200 times 0.5 is the former width again. A
// scale below 1 leaves all three as they were.
TEST(OutlineLabel, HandleScalingRendersAtFullResolution)
{
    auto l = makeLabel(QStringLiteral("Scale"), QRectF(0, 0, 100, 40), 20);
    l->handleScaling(2); // off by default
    EXPECT_EQ(l->contentScale(), 1);
    l->setAllowHandleScaling(true);
    l->handleScaling(0.5);
    EXPECT_NEAR(l->fontPointSize(), 20, 1e-6);
    EXPECT_EQ(l->bounds().size(), QSizeF(100, 40));
    EXPECT_EQ(l->contentScale(), 1);
    l->handleScaling(2);
    EXPECT_NEAR(l->fontPointSize(), 40, 1e-6);
    EXPECT_EQ(l->bounds().size(), QSizeF(200, 80));
    EXPECT_EQ(l->contentScale(), 0.5);
    // Zero, negative, not-a-number and infinite factors are ignored, so the content scale of 0.5
    // from the last valid call remains.
    for (double bad : {0.0, -1.0, std::nan(""), double(INFINITY)}) {
        l->handleScaling(bad);
        EXPECT_EQ(l->contentScale(), 0.5);
    }
    l->handleScaling(1e30); // absurd: bounds no longer usable, nothing drawn, no crash
    EXPECT_EQ(l->renderedImage(1), nullptr);
}

TEST(OutlineLabel, BadInputNeverCrashesOrHangs)
{
    const auto start = std::chrono::steady_clock::now();
    QString huge;
    // Each round adds 9 characters, such as "word0007 ", so 12000 rounds give 108000, above the
    // size asserted below.
    for (int i = 0; i < 12000; ++i)
        huge += QStringLiteral("word%1 ").arg(i % 10, 4, 10, QLatin1Char('0'));
    ASSERT_GE(huge.size(), 100000);
    // Mixes right-to-left scripts, stacked combining marks, a character outside the 16-bit range,
    // control characters and a direction mark in one line.
    const QString mixed = QStringLiteral("Latin \u05E9\u05DC\u05D5\u05DD \u0627\u0644\u0639\u0631\u0628\u064A\u0629 "
                                         "\u4E2D\u6587 e\u0301\u0308 \U0001F600 \x01\x07\t\u200F end");
    for (const QString& text : {huge, mixed}) {
        auto l = makeLabel(text, QRectF(0, 0, 300, 200), 14);
        l->setAdjustFontSizeSmallerToFitFrame(true);
        // The height differs by 1 from the first frame, so this is a real change that sets off
        // fitting with the flag now on.
        l->setFrame(QRectF(0, 0, 300, 201));
        l->setOutlineColor(Color::whiteColor());
        l->setOutlineSize(2);
        EXPECT_FALSE(render(*l).isNull());
    }
    auto l = makeLabel(QStringLiteral("3-D"), QRectF(0, 0, 200, 100), 30);
    l->setFont(QFont(QStringLiteral("No Such Font Family At All")));
    l->setThreeDColor(Color::rgb(0, 0, 1, 1));
    // A negative count, a count far beyond any frame and one that does not fit into 32 bits must
    // each still give an image.
    for (std::int64_t n : {std::int64_t(-5), std::int64_t(3000000), std::int64_t(1) << 40}) {
        l->setThreeDSize(n);
        EXPECT_FALSE(render(*l).isNull());
    }
    // Covers empty, infinite, not-a-number, out-of-range and negative frames. The rendering may be
    // null here, so its result is dropped and only getting through counts.
    for (const QRectF& f : {QRectF(0, 0, 0, 0), QRectF(0, 0, INFINITY, 20), QRectF(0, 0, std::nan(""), 20),
                            QRectF(3e9, 0, 10, 10), QRectF(0, 0, -5, 20)}) {
        l->setFrame(f);
        l->setAdjustFontSizeSmallerToFitFrame(true);
        (void)render(*l);
    }
    // Drawing into unusable rectangles draws nothing.
    auto ctx = platform::GraphicsContext::create(20, 20);
    for (const QRectF& r : {QRectF(0, 0, std::nan(""), 10), QRectF(0, 0, 10, INFINITY), QRectF(0, 0, 0, 10),
                            QRectF(0, 0, 2147483647.0 * 2, 10)})
        l->drawTextInRect(*ctx, r, 1);
    // A generous bound for the whole test, there to catch endless or runaway work and not to
    // measure speed. The steady clock is unaffected by changes to the system time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST(BaseLabel, ThemedDefaults)
{
    BaseLabel l;
    EXPECT_EQ(l.lineBreakMode(), 0);
    EXPECT_EQ(l.numberOfLines(), 0);
    EXPECT_EQ(l.textAlignment(), 0);
    EXPECT_EQ(l.shadowOffset(), QSizeF(0, 1));
    EXPECT_NEAR(l.fontPointSize(), 16, 1e-6);
    EXPECT_EQ(*l.backgroundColor(), Color::clearColor());
}

// The Qt-style setters have to end up in the same properties as the label's own, so each is set in
// one form and read back in the other.
TEST(BaseLabel, WidgetFormsMapOntoTheLabelProperties)
{
    BaseLabel l;
    EXPECT_TRUE(l.wordWrap());
    // Turning wrapping off sets two properties at once: one line, cut at its tail.
    l.setWordWrap(false);
    EXPECT_EQ(l.numberOfLines(), 1);
    EXPECT_EQ(l.lineBreakMode(), int(LineBreakMode::TruncateTail));
    EXPECT_FALSE(l.wordWrap());
    l.setWordWrap(true);
    EXPECT_TRUE(l.wordWrap());

    // Only top alignment has a content mode of its own, 5. Centred and bottom alignment both give
    // 0, so the bottom flag has no effect on it.
    const struct {
        Qt::Alignment in;
        int textAlignment;
        int contentMode;
    } cases[] = {{Qt::AlignLeft | Qt::AlignVCenter, 0, 0},
                 {Qt::AlignHCenter | Qt::AlignTop, 1, 5},
                 {Qt::AlignCenter, 1, 0},
                 {Qt::AlignRight | Qt::AlignBottom, 2, 0}};
    for (const auto& c : cases) {
        l.setAlignment(c.in);
        EXPECT_EQ(l.textAlignment(), c.textAlignment);
        EXPECT_EQ(l.contentMode(), c.contentMode);
    }
    l.setTextColor(QColor(Qt::red));
    EXPECT_EQ(l.textColor(), Color::fromQColor(Qt::red));
    l.setShadowColor(QColor(0, 0, 0, 0));
    EXPECT_EQ(l.shadowColor()->alpha(), 0);

    // A width-limited fit wraps at the width; without a width, one line.
    l.setFont(dejaVu(20));
    l.setText(QStringLiteral("one two three four five six seven eight"));
    l.setFrame(QRectF(0, 0, 120, 10));
    l.sizeToFitWidth();
    EXPECT_LE(l.width(), 120);
    // More than twice the point size means the text took several lines; the frame's former height
    // of 10 does not limit it.
    EXPECT_GT(l.height(), 2 * 20);
    l.setFrame(QRectF(0, 0, 0, 0));
    l.sizeToFitWidth();
    EXPECT_GT(l.width(), 120);
    EXPECT_LT(l.height(), 2 * 20);
}

// Setting a theme also sets the default colours for new labels, so a label created afterwards
// without colours of its own must carry them.
TEST(BaseLabel, ThemesGiveOutlinedLabelsWithoutColoursTheLabelColours)
{
    for (qint64 theme : {2, 3}) {
        SCOPED_TRACE(theme);
        SetInkoraTheme(theme);
        ASSERT_TRUE(GetThemeLabelColor());
        EXPECT_EQ(OutlineLabel::textColorForAppearanceProxy(), GetThemeLabelColor());
        EXPECT_EQ(OutlineLabel::shadowColorForAppearanceProxy(), GetThemeLabelShadowColor());
        OutlineLabel plain;
        EXPECT_EQ(plain.textColor(), GetThemeLabelColor());
        EXPECT_EQ(plain.shadowColor(), GetThemeLabelShadowColor());
    }
    // These defaults are static and would otherwise colour the labels of later tests.
    OutlineLabel::setTextColorForAppearanceProxy(std::nullopt);
    OutlineLabel::setShadowColorForAppearanceProxy(std::nullopt);
}

TEST(OutlineLabel, FillDrawsThroughGlyphCoverageAndFallsBackToOutlinesWhenRotated)
{
    auto l = makeLabel(QStringLiteral("Ink"), QRectF(0, 0, 120, 60), 40);
    // Laid out with the label's own font and width, so the direct fills below work on the same
    // text as the label.
    const auto laid = OutlineTextLayout::layout(TextLayoutRequest{QStringLiteral("Ink"), l->font(), 120, 0, 0, 0});
    auto rotated = platform::GraphicsContext::create(200, 200);
    rotated->translateCTM(100, 20);
    rotated->rotateCTM(0.5);
    rotated->setRGBFillColor(0, 0, 0, 1);
    // The false result is the signal to draw by outlines instead, which the label does on the same
    // rotated context below.
    EXPECT_FALSE(GlyphCoverage::fill(*rotated, *laid, QPointF(0, 0)));
    // The label still draws there, through its outlines.
    l->render(*rotated, 1);
    rotated->flush();
    double ink = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            ink += rotated->data()[std::size_t(y) * rotated->bytesPerRow() + std::size_t(x) * 4 + 3];
    EXPECT_GT(ink, 255.0 * 200);

    // Unrotated, coverage and outline fills agree.
    auto a = platform::GraphicsContext::create(120, 60);
    auto b = platform::GraphicsContext::create(120, 60);
    // Both contexts get the same vertical flip, with the origin moved to height 60 and y reversed,
    // so the two fills can be compared pixel by pixel.
    for (auto* c : {a.get(), b.get()}) {
        c->translateCTM(0, 60);
        c->scaleCTM(1, -1);
        c->setRGBFillColor(0, 0, 0, 1);
    }
    // The offset has fractions in both directions, so the comparison also covers glyphs that do
    // not start on whole pixels.
    ASSERT_TRUE(GlyphCoverage::fill(*a, *laid, QPointF(3.3, 2.6)));
    b->beginPath();
    b->addPath(laid->path().transformed(QTransform::fromTranslate(3.3, 2.6)));
    b->fillPath();
    // Drawing is flushed before the raw bytes are read, so that both buffers hold the finished
    // result.
    a->flush();
    b->flush();
    double diff = 0, total = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x) {
            const int p = a->data()[std::size_t(y) * a->bytesPerRow() + std::size_t(x) * 4 + 3];
            const int q = b->data()[std::size_t(y) * b->bytesPerRow() + std::size_t(x) * 4 + 3];
            diff += std::abs(p - q);
            total += std::max(p, q);
        }
    // Keeps two blank images from passing as equal and the division below from having a zero
    // divisor.
    ASSERT_GT(total, 0);
    // The summed alpha differences may reach 5 percent of the ink, which leaves room for different
    // edge smoothing but not for a shifted glyph.
    EXPECT_LT(diff / total, 0.05);
}
