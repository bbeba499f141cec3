/*
 * Tests the colour picker at three depths: layout and colour arithmetic on plain values, single
 * views checked by geometry and grabbed pixels, and full runs in which a picker opens over a root
 * screen and answers through a callback. The full runs share a fixture that drives time with
 * test::runFor and counts the answers. The device profile, colour store, theme, import block and
 * several VMColorPicker flags are process-wide, so a test that changes one has to put it back or
 * start from a reset. Expected numbers are mostly worked out by hand from the swatch size, the
 * padding and the view size.
 */
#include "TestSupport.h"
#include "platform/uikit/UikitTestSupport.h"

#include "color/ColorPickerHelper.h"
#include "color/VMColorPickerGridViewController.h"
#include "color/VMColorPickerHomeViewController.h"
#include "color/VMColorPickerHueViewController.h"
#include "settings/VMColorPickerLook.h"
#include "color/VMColorPickerResources.h"
#include "color/VMColorPickerStore.h"
#include "color/VMColorPickerWheelViewController.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Dispatch.h"
#include "platform/uikit/Bars.h"
#include "settings/Theme.h"
#include "ui/OverlayController.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace inkora;
using platform::Color;
using Layout = VMColorPickerHorizontalCollectionViewLayout;

namespace {

// Replaces the process-wide device profile with a 320 x 480 phone at scale 2 and empties the
// store's earlier state. Neither change undoes itself, which is why PhoneFixture calls this in its
// constructor and reverses it in its destructor.
void usePhone()
{
    platform::DeviceProfile p = platform::DeviceProfile::desktop();
    p.idiom = platform::DeviceProfile::Idiom::Phone;
    p.screenBounds = QSizeF(320, 480);
    p.screenScale = 2;
    platform::DeviceProfile::setCurrent(p);
    VMColorPickerStore::resetForTesting();
}

// Phone-sized swatches (44 points) and a fresh store, for the worked layouts.
struct PhoneFixture : ::testing::Test {
    PhoneFixture() { usePhone(); }
    // Runs even when an ASSERT ends the test early, so the next test starts from the desktop
    // profile and a reset store whatever happened here.
    ~PhoneFixture() override
    {
        platform::DeviceProfile::resetToDesktop();
        VMColorPickerStore::resetForTesting();
    }
    // As a member this scope covers the whole test: it is built before the constructor body and
    // destroyed after the destructor body.
    platform::Animation::ImmediateScope immediate;
};

// The colour of a pixel against the HSB formula, within 2 of 255 per channel.
::testing::AssertionResult pixelIs(const QImage& img, int x, int y, const Color& want)
{
    const QColor got = img.pixelColor(x, y);
    double r, g, b, a;
    want.getRed(&r, &g, &b, &a);
    // Rounds the wanted channel to the nearest whole step before comparing. A channel of 11/12
    // becomes 233.75, then 234, so a grabbed value from 232 to 236 passes. Alpha is fetched with
    // the others but takes no part in the comparison.
    const int dr = std::abs(got.red() - int(std::lround(r * 255)));
    const int dg = std::abs(got.green() - int(std::lround(g * 255)));
    const int db = std::abs(got.blue() - int(std::lround(b * 255)));
    if (dr <= 2 && dg <= 2 && db <= 2)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << got.name().toStdString()
                                         << ", want " << QColor::fromRgbF(r, g, b).name().toStdString();
}

} // namespace

// --- page layout ---

TEST(ColorGridLayout, RowsColumnsGapsAndPagesFollowTheGridSize)
{
    // The expected gaps follow from 44-point swatches and a padding of 4. Across 320, 312 points
    // remain inside the padding; six swatches with gaps of 4 take 284 and a seventh would need
    // 332, so there are six columns. The spare room is spread as (312 - 264) / 5 = 9.6. Down 300,
    // centre mode gives (292 - 264) / 5 = 5.6, while top mode keeps the plain padding of 4. A page
    // then holds 36, so a 37th item opens a second one.
    const struct {
        double w, h;
        Layout::ContentMode mode;
        int count;
        int rows, columns;
        double hgap, vgap;
        int pages;
    } rows[] = {
        {320, 300, Layout::ContentMode::Center, 36, 6, 6, 9.6, 5.6, 1},
        {320, 300, Layout::ContentMode::Top, 37, 6, 6, 9.6, 4, 2},
        // One row in centre mode and one column: nothing to spread, the gap is the padding.
        {320, 60, Layout::ContentMode::Center, 10, 1, 6, 9.6, 4, 2},
        {60, 300, Layout::ContentMode::Center, 10, 6, 1, 4, 5.6, 2},
        // Too small for one swatch: no pages.
        {40, 40, Layout::ContentMode::Center, 5, 0, 0, 4, 4, 0},
        {-10, -10, Layout::ContentMode::Center, 5, 0, 0, 4, 4, 0},
    };
    for (const auto& r : rows) {
        Layout layout;
        layout.setItemSize(QSizeF(44, 44));
        layout.setContentMode(r.mode);
        layout.prepareLayout(QRectF(0, 0, r.w, r.h), 1, r.count);
        const QSizeF content = layout.calculatePages();
        SCOPED_TRACE(testing::Message() << r.w << " x " << r.h << " count " << r.count);
        EXPECT_EQ(layout.rows(), r.rows);
        EXPECT_EQ(layout.columns(), r.columns);
        EXPECT_NEAR(layout.horizontalPadding(), r.hgap, 1e-9);
        EXPECT_NEAR(layout.verticalPadding(), r.vgap, 1e-9);
        EXPECT_EQ(layout.itemsPerPage(), r.rows * r.columns);
        EXPECT_EQ(layout.numberOfPages(), r.pages);
        // The content is as wide as all pages together and as high as the bounds. With no pages
        // the width is 0 but the height is still passed through, so the -10 row expects a height
        // of -10.
        EXPECT_EQ(content, QSizeF(r.w * r.pages, r.h));
        // A single row or column has no gap to share the spare room between, and a grid of zero
        // columns has nothing to divide by. Checking for finite positions catches a division by
        // zero that the counts above would not reveal.
        for (const QRectF& f : layout.layoutAttributesForElements()) {
            EXPECT_TRUE(std::isfinite(f.x()) && std::isfinite(f.y()));
            if (r.pages == 0) {
                EXPECT_TRUE(f.isNull()) << "nothing is placed";
            }
        }
    }
}

// Uses top mode so the row step is a plain 44 + 4 = 48, which puts the second row at y 52. Item 36
// is the first on page two, one page width further right: 320 + 4 = 324.
TEST(ColorGridLayout, ItemsFillPagesRowByRowAndACacheLastsUntilTheSizeChanges)
{
    Layout layout;
    layout.setItemSize(QSizeF(44, 44));
    layout.setContentMode(Layout::ContentMode::Top);
    layout.prepareLayout(QRectF(0, 0, 320, 300), 1, 37);
    const auto& frames = layout.layoutAttributesForElements();
    ASSERT_EQ(frames.size(), 37);
    EXPECT_EQ(frames[0], QRectF(4, 4, 44, 44));
    // x 4 + 44 + 9.6 = 57.6 rounds outward to 57 … 102.
    EXPECT_EQ(frames[1], QRectF(57, 4, 45, 44));
    EXPECT_EQ(frames[6], QRectF(4, 52, 44, 44)) << "second row";
    EXPECT_EQ(frames[36], QRectF(324, 4, 44, 44)) << "the 37th sits at the top left of page two";

    // The new bounds differ from the old in their origin alone. Scrolling changes the origin
    // constantly, so it must leave the cached frames in place; a changed size has to drop them.
    EXPECT_FALSE(layout.shouldInvalidateLayoutForBoundsChange(QRectF(320, 0, 320, 300))) << "a scroll";
    EXPECT_TRUE(layout.hasCachedAttributes());
    EXPECT_TRUE(layout.shouldInvalidateLayoutForBoundsChange(QRectF(0, 0, 480, 300))) << "a resize";
    EXPECT_FALSE(layout.hasCachedAttributes());
    // Rebuilds from the bounds handed to the invalidation call above, with no second
    // prepareLayout. Inside 480 there are 472 points: nine swatches with gaps of 4 take 428 and
    // ten would take 476, so nine columns fit and item 9 starts the second row.
    layout.calculatePages();
    EXPECT_EQ(layout.columns(), 9);
    EXPECT_EQ(layout.layoutAttributesForElements()[9], QRectF(4, 52, 44, 44));

    double total = 0;
    // Counts gaps between items but no outer padding: two items take 44 + 4 + 44 = 92, and a third
    // would need 140. The total reported is the space used, not the space offered.
    EXPECT_EQ(Layout::itemsInSize(100, 44, 4, &total), 2);
    EXPECT_EQ(total, 92);
    EXPECT_EQ(Layout::itemsInSize(40, 44, 4, &total), 0);
}

// --- standard colours, hue formula ---

TEST(ColorPickerColours, StandardPageHasHuesGreysAndTransparent)
{
    // The count is filled from the back: one transparent entry, then up to seven greys, then hues.
    // 24 therefore splits into 16 + 7 + 1, and the hues divide the circle into 16 equal steps.
    auto list = VMColorPickerHomeView::standardColorsFor(24);
    ASSERT_EQ(list.size(), 24u);
    double h, s, b, a;
    for (int i = 0; i < 16; ++i) {
        list[size_t(i)]->rgbColor()->getHue(&h, &s, &b, &a);
        EXPECT_NEAR(h, i / 16.0, 1e-9);
        EXPECT_EQ(s, 1);
        EXPECT_EQ(b, 1);
    }
    // The greys start at black and step by 1/7, so the last one is 6/7 and pure white is not
    // reached.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(*list[size_t(16 + i)]->rgbColor(), Color::white(i / 7.0, 1));
    EXPECT_EQ(list[23]->rgbColor()->alpha(), 0);

    // When space is short the hues go first and the transparent entry goes last. Two places leave
    // black and transparent, and one place leaves transparent alone.
    list = VMColorPickerHomeView::standardColorsFor(2);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(*list[0]->rgbColor(), Color::white(0, 1));
    EXPECT_EQ(list[1]->alpha(), 0);
    list = VMColorPickerHomeView::standardColorsFor(1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->alpha(), 0);
}

// The list is flat: twelve hue pages of 36 colours, 30 degrees apart, each page stored row by row.
// Saturation starts at 0.25 and grows by 1/12 per column; brightness starts at 1 and falls by 1/12
// per row.
TEST(ColorPickerColours, HuePagesStepSaturationAcrossAndBrightnessDown)
{
    const auto list = VMColorPickerHueView::hueColorsFor(6, 6, 36);
    ASSERT_EQ(list.size(), 432u);
    double h, s, b, a;
    list.front()->rgbColor()->getHue(&h, &s, &b, &a);
    EXPECT_NEAR(h, 0, 1e-9);
    EXPECT_NEAR(s, 0.25, 1e-9);
    EXPECT_NEAR(b, 1, 1e-9);
    // The last entry is page 11, row 5, column 5: hue 11 x 30 = 330 degrees, with five steps taken
    // in both saturation and brightness.
    list.back()->rgbColor()->getHue(&h, &s, &b, &a);
    EXPECT_NEAR(h, 330 / 360.0, 1e-9);
    EXPECT_NEAR(s, 0.25 + 5 / 12.0, 1e-9);
    EXPECT_NEAR(b, 1 - 5 / 12.0, 1e-9);
    // Index 187 is page 5, item 7, which is row 1 and column 1, so hue is 150 degrees and the
    // other two values have moved by one step. It would expose swapped rows and columns less
    // readily than an off-by-one page, since both steps are equal here.
    list[36 * 5 + 7]->rgbColor()->getHue(&h, &s, &b, &a);
    EXPECT_NEAR(h, 150 / 360.0, 1e-9);
    EXPECT_NEAR(s, 0.25 + 1 / 12.0, 1e-9);
    EXPECT_NEAR(b, 1 - 1 / 12.0, 1e-9);
    // A grid too small for one swatch has no items per page, and the answer is an empty list
    // rather than twelve empty pages.
    EXPECT_TRUE(VMColorPickerHueView::hueColorsFor(0, 6, 0).empty());
}

// --- swatch ---

TEST(ColorPickerSwatch, CheckerboardShowsBelowFullOpacityAndTheMarkIsASquareGlow)
{
    VMColorPickerColorView view(QRect(0, 0, 44, 44));
    const struct {
        Color color;
        bool checker;
    } rows[] = {{Color::rgb(1, 0, 0, 1), false}, {Color::rgb(1, 0, 0, 0.999), true}, {Color::clearColor(), true}};
    // The checkerboard depends on alpha being below 1, with no tolerance: 0.999 already shows it.
    // A fully clear colour still counts as a colour, so the view stays visible.
    for (const auto& r : rows) {
        view.setColor(VMColorPickerColor::initWithColor(r.color));
        EXPECT_EQ(view.transparencyShown(), r.checker) << r.color.alpha();
        EXPECT_FALSE(view.isHidden());
    }
    // Half of the 44-point side makes the swatch a circle. Marking it sets the radius to 0, so the
    // outline turns square and the border and glow grow stronger.
    EXPECT_EQ(view.thumbnailCornerRadius(), 22);
    EXPECT_EQ(view.borderWidth(), 1);
    view.setHighlighted(true);
    EXPECT_EQ(view.thumbnailCornerRadius(), 0);
    EXPECT_EQ(view.borderWidth(), 2);
    EXPECT_EQ(view.shadowRadius(), 6);
    EXPECT_EQ(view.shadowOpacity(), 0.9);
    // Setting a colour clears the mark, so code that wants a marked swatch must call setColor
    // first and setHighlighted second.
    view.setColor(VMColorPickerColor::initWithColor(Color::blueColor()));
    EXPECT_FALSE(view.highlighted()) << "a new colour removes the mark";
    // A null colour is how an unused swatch is hidden, unlike the clear colour above, which
    // remains on show.
    view.setColor(nullptr);
    EXPECT_TRUE(view.isHidden());
}

// --- home screen ---

TEST_F(PhoneFixture, HomeScreenLaysOutTheWorkedPhoneExample)
{
    VMColorPickerHomeView view;
    view.resize(320, 400);
    view.show();
    // Converting to QRectF first gives the exact middle; QRect::center works in whole numbers and
    // would round. The two centres lie 48 apart, one 44-point swatch plus a gap of 4, and the
    // button's right edge at 294 + 22 = 316 leaves 4 to the side of the view.
    EXPECT_EQ(QRectF(view.currentColorView()->geometry()).center(), QPointF(246, 54));
    EXPECT_EQ(QRectF(view.addToFavoritesButton()->geometry()).center(), QPointF(294, 54));
    EXPECT_EQ(view.alphaSlider()->geometry(), QRect(4, 32, 194, 44));
    EXPECT_EQ(view.standardColors()->geometry().top(), 81);
    // Without the slider the controls and the grid below them move up by the same 28 points (54 to
    // 26, 81 to 53). The pair also shifts left by 60 but keeps its spacing of 48.
    view.setShowAlphaSlider(false);
    EXPECT_EQ(QRectF(view.currentColorView()->geometry()).center(), QPointF(186, 26));
    EXPECT_EQ(QRectF(view.addToFavoritesButton()->geometry()).center(), QPointF(234, 26));
    EXPECT_EQ(view.standardColors()->geometry().top(), 53);
    EXPECT_TRUE(view.alphaSlider()->isHidden());
    // The colour list must match the grid's capacity for this size, because the standard page does
    // not scroll on to a second one. Requiring more than 3 keeps the equality from passing on a
    // nearly empty grid.
    const int n = view.standardColors()->vmCollectionViewLayout().itemsPerPage();
    EXPECT_GT(n, 3);
    EXPECT_EQ(int(view.standardColors()->colors().size()), n) << "one page of standard colours";
}

// --- hue screen ---

TEST_F(PhoneFixture, HueScreenGeometryBarAndRenderedSwatches)
{
    // The clock is switched before the view exists, and the event loop and 0.2 seconds of virtual
    // time then run so that layout and swatch contents have settled before anything is measured or
    // grabbed.
    test::useVirtualClock();
    VMColorPickerHueView view;
    view.resize(320, 364);
    view.show();
    QApplication::processEvents();
    test::runFor(0.2);
    auto* grid = view.hueGrid();
    EXPECT_EQ(grid->size(), QSize(320, 300));
    EXPECT_EQ(grid->vmCollectionViewLayout().rows(), 6);
    EXPECT_EQ(grid->vmCollectionViewLayout().columns(), 6);
    EXPECT_EQ(view.hueColors().size(), 432u);
    EXPECT_EQ(view.hueBar()->geometry(), QRect(10, 310, 300, 44));
    // The 300-point bar is divided among twelve pages, 25 points for each. The indicator sits in
    // the middle of its part: 10 + 12.5 = 22.5 for page 0.
    EXPECT_NEAR(QRectF(view.hueIndicator()->geometry()).center().x(), 22.5, 0.5);

    // Every pixel inside each swatch of page 0 shows its HSB colour (the
    // antialiased rim and border are left out).
    const QImage page = grid->grab().toImage();
    // The grab is in device pixels while the layout frames are in points, so positions and radii
    // below are multiplied by this ratio.
    const double ratio = page.devicePixelRatio();
    int checked = 0;
    for (int j = 0; j < 36; ++j) {
        const QRectF f = grid->vmCollectionViewLayout().layoutAttributesForItem(j);
        const int col = j % 6, row = j / 6;
        const Color want = Color::hsb(0, 0.25 + col / 12.0, 1 - row / 12.0, 1);
        const QPointF c = f.center() * ratio;
        // Staying 2 points inside the circle keeps the border and the blended edge out of the
        // comparison. A 44-point swatch is thus checked to a radius of 20.
        const double r = (f.width() / 2 - 2) * ratio;
        for (int y = int(c.y() - r); y <= int(c.y() + r); ++y)
            for (int x = int(c.x() - r); x <= int(c.x() + r); ++x) {
                // Measures from the pixel's middle, hence the added 0.5, and skips the corners of
                // the square that the two loops walk.
                if (std::hypot(x + 0.5 - c.x(), y + 0.5 - c.y()) > r)
                    continue;
                ++checked;
                // ASSERT rather than EXPECT, so one wrong swatch gives one message instead of a
                // failure for each of its pixels.
                ASSERT_TRUE(pixelIs(page, x, y, want)) << "item " << j;
            }
    }
    // Guards against loops that matched nothing and passed. Even at ratio 1 a radius of 20 covers
    // about 1256 pixels, well over the 1000 asked for per swatch.
    EXPECT_GT(checked, 36 * 1000);

    // The point is relative to the bar, not the view: 130 / 25 = 5.2, which lies in the part for
    // page 5.
    QTest::mouseClick(view.hueBar(), Qt::LeftButton, {}, QPoint(130, 10));
    test::runFor(1);
    EXPECT_EQ(grid->contentOffset().x(), 5 * 320) << "bar x 130 is page 5";
    EXPECT_EQ(grid->page(), 5);
    const QImage five = grid->grab().toImage();
    // Item 0's frame belongs to page 0, but the grab shows what is in view. With page 5 scrolled
    // in, its first swatch stands at that same place, so the frame can be reused without
    // subtracting the offset.
    const QRectF f0 = grid->vmCollectionViewLayout().layoutAttributesForItem(0);
    EXPECT_TRUE(pixelIs(five, int(f0.center().x() * ratio), int(f0.center().y() * ratio), Color::hsb(150 / 360.0, 0.25, 1, 1)));
    // Moves the grid directly instead of through the bar, to show that the indicator follows the
    // scroll position: 10 + 11.5 x 25 = 297.5.
    grid->setContentOffset(QPointF(11 * 320, 0));
    EXPECT_NEAR(QRectF(view.hueIndicator()->geometry()).center().x(), 297.5, 0.5);
}

// --- wheel screen ---

TEST(ColorPickerWheel, LayoutsWithAndWithoutTheSaturationBar)
{
    // The flag is global and the wheels below are built after it is set, each in its own scope so
    // that one is gone before the flag changes. The saved value is put back at the end for later
    // tests.
    const bool saved = VMColorPickerShowSaturationBar;
    VMColorPickerShowSaturationBar = true;
    {
        // From the bottom up: 10 points of margin, the brightness bar at 366, a gap of 10, the
        // saturation bar at 316, another gap of 10, and the map ending at 306.
        VMColorPickerWheelView wheel(QRect(0, 0, 320, 416));
        EXPECT_EQ(wheel.hueImage()->geometry(), QRect(10, 50, 300, 256));
        ASSERT_TRUE(wheel.saturationView());
        EXPECT_EQ(wheel.saturationView()->geometry(), QRect(10, 316, 300, 40));
        EXPECT_EQ(wheel.brightnessView()->geometry(), QRect(10, 366, 300, 40));
        EXPECT_EQ(wheel.brightnessIndicator()->size(), QSize(16, 48));
    }
    VMColorPickerShowSaturationBar = false;
    {
        VMColorPickerWheelView wheel(QRect(0, 0, 320, 416));
        // The map takes over the 40 points of the missing bar and its gap of 10, growing from 256
        // to 306 high, while the brightness bar stays where it was.
        EXPECT_EQ(wheel.hueImage()->geometry(), QRect(10, 50, 300, 306));
        EXPECT_FALSE(wheel.saturationView());
        EXPECT_EQ(wheel.brightnessView()->geometry(), QRect(10, 366, 300, 40));
    }
    VMColorPickerShowSaturationBar = saved;
}

TEST(ColorPickerWheel, TouchesClampAndGreysTakeHueZero)
{
    const bool saved = VMColorPickerShowSaturationBar;
    VMColorPickerShowSaturationBar = true;
    VMColorPickerWheelView wheel(QRect(0, 0, 320, 416));
    // A touch that begins outside the map and the bars takes no focus, so it cannot change the
    // colour.
    wheel.handleTouchEvent(QPointF(500, 380)); // outside everything: nothing
    EXPECT_FALSE(wheel.focusView());
    wheel.handleTouchEvent(QPointF(100, 380));
    EXPECT_EQ(wheel.focusView(), wheel.brightnessView());
    // The first touch picks the focus view, and later points go to it until touchesEnded, wherever
    // they are. Brightness falls from left to right across 300 points; the result fits a position
    // held at 299, as 1 - 299 / 300 = 1 / 300.
    wheel.handleTouchEvent(QPointF(900, 100)); // the drag stays with the bar, clamped
    EXPECT_NEAR(wheel.brightness(), 1.0 / 300, 1e-9) << "the right end gives 1 / width, not 0";
    wheel.touchesEnded();
    // The bar's left edge is at x 10 and stands for full brightness. The touchesEnded calls around
    // it matter: without them the next touch would still belong to the bar.
    wheel.handleTouchEvent(QPointF(10, 380));
    EXPECT_NEAR(wheel.brightness(), 1, 1e-9);
    wheel.touchesEnded();

    // A map drag that wanders over the bars keeps changing hue and saturation.
    wheel.handleTouchEvent(QPointF(160, 100));
    // Hue comes from the position across the map, (85 - 10) / 300 = 0.25. The y of 380 lies far
    // below the map, so saturation stops at its last step, 1 / 256, and brightness is left alone.
    wheel.handleTouchEvent(QPointF(85, 380));
    EXPECT_EQ(wheel.focusView(), wheel.hueImage());
    EXPECT_NEAR(wheel.hue(), 0.25, 1e-9);
    EXPECT_NEAR(wheel.saturation(), 1.0 / 256, 1e-9);
    wheel.touchesEnded();

    // A grey has no hue of its own, so hue and saturation both become 0 and brightness carries the
    // value. Hue 0 also explains the bubble's place at x 10, the map's left edge.
    wheel.setColor(Color::white(0.5, 1));
    EXPECT_EQ(wheel.hue(), 0);
    EXPECT_EQ(wheel.saturation(), 0);
    EXPECT_NEAR(wheel.brightness(), 0.5, 1e-9);
    EXPECT_EQ(wheel.color().model(), Color::Model::RGB);
    EXPECT_EQ(wheel.color().alpha(), 1);
    EXPECT_EQ(QRectF(wheel.colorBubble()->geometry()).center().x(), 10) << "the bubble goes to the left edge";
    VMColorPickerShowSaturationBar = saved;
}

TEST(ColorPickerWheel, HexTextTakesSixDigitsOnly)
{
    VMColorPickerWheelView wheel(QRect(0, 0, 320, 416));
    wheel.show();
    QLineEdit* field = wheel.rgbTextField();
    EXPECT_EQ(field->text(), "FF0000");
    // Emptying the field and typing four digits must leave the starting red untouched, since a
    // colour is taken once six characters are present.
    field->clear();
    QTest::keyClicks(field, "ff88");
    EXPECT_EQ(wheel.color(), Color::redColor()) << "short text changes nothing";
    // Completes the six digits and applies the colour. The field is not rewritten in the capitals
    // seen in the opening text, which would disturb someone still typing.
    QTest::keyClicks(field, "00");
    EXPECT_EQ(field->text(), "ff8800") << "the text stays as typed";
    double r, g, b, a;
    wheel.color().getRed(&r, &g, &b, &a);
    EXPECT_NEAR(r, 1, 1e-9);
    EXPECT_NEAR(g, 0x88 / 255.0, 1e-9);
    EXPECT_NEAR(b, 0, 1e-9);
    QTest::keyClicks(field, "7");
    EXPECT_EQ(field->text(), "ff8800") << "a seventh character is refused";
    // The field is full, so the old text is selected to let the new characters replace it.
    // Otherwise they would be refused by the length limit and the invalid-text case would not be
    // reached.
    field->setSelection(0, 6);
    QTest::keyClicks(field, "zzzzzz");
    wheel.color().getRed(&r, &g, &b, &a);
    EXPECT_NEAR(g, 0x88 / 255.0, 1e-9) << "six characters that are no colour leave it";
}

TEST(ColorPickerWheel, MapAndBarsRenderTheHsbFormulas)
{
    const bool saved = VMColorPickerShowSaturationBar;
    VMColorPickerShowSaturationBar = true;
    VMColorPickerWheelView wheel(QRect(0, 0, 320, 416));
    // A brightness of 0.8 is chosen although the map and the saturation bar are expected at
    // brightness 1: they must not darken with the current colour. The brightness bar does use the
    // current hue and saturation.
    wheel.setColor(Color::hsb(0.6, 0.7, 0.8, 1));
    // The bubble and the two indicators lie over the areas about to be sampled and would be read
    // as wrong colours.
    wheel.colorBubble()->hide();
    wheel.brightnessIndicator()->hide();
    wheel.saturationIndicator()->hide();
    const QImage img = wheel.grab().toImage();
    const double ratio = img.devicePixelRatio();
    const QRect map = wheel.hueImage()->geometry();
    // Every pixel of the map but its one-pixel rim: hue across, saturation down,
    // within the step of one map pixel (the picture is stretched to the frame).
    for (int y = 1; y < map.height() - 1; ++y)
        for (int x = 1; x < map.width() - 1; ++x) {
            const double hue = (x + 0.5) / map.width(), sat = 1 - (y + 0.5) / map.height();
            const Color want = Color::hsb(std::min(hue, 0.9999), sat, 1, 1);
            const QColor got = img.pixelColor(int((map.x() + x) * ratio), int((map.y() + y) * ratio));
            double r, g, b, a;
            want.getRed(&r, &g, &b, &a);
            const double worst = std::max({std::abs(got.red() - r * 255), std::abs(got.green() - g * 255),
                                           std::abs(got.blue() - b * 255)});
            // One map pixel across is 1/300 of the hue circle, which can move a channel by 6 x 255
            // / 300 = 5.1; one pixel down moves it by about 1. A limit of 8 allows for that and
            // some rounding.
            ASSERT_LE(worst, 8) << "map at " << x << ", " << y;
        }
    // Every pixel along the bars but their borders.
    const QRect bb = wheel.brightnessView()->geometry();
    const QRect sb = wheel.saturationView()->geometry();
    for (int x = 1; x < bb.width() - 1; ++x) {
        const double t = (x + 0.5) / bb.width();
        // Both bars are read along their middle row in one pass, as they share the same width.
        // Each runs from 1 at the left to 0 at the right.
        EXPECT_TRUE(pixelIs(img, int((bb.x() + x) * ratio), int(bb.center().y() * ratio), Color::hsb(0.6, 0.7, 1 - t, 1)));
        EXPECT_TRUE(pixelIs(img, int((sb.x() + x) * ratio), int(sb.center().y() * ratio), Color::hsb(0.6, 1 - t, 1, 1)));
    }
    VMColorPickerShowSaturationBar = saved;
}

// --- the picker end to end ---

namespace {

// Sets up a shown window with a root screen and records what the picker's callback delivers.
// Declaration order matters: root logs into log and window shows root, so each must be declared
// after the one it uses and is destroyed before it.
struct PickerFixture : ::testing::Test {
    PickerFixture()
    {
        test::useVirtualClock();
        OverlayController::sharedInstance().setRootViewController(root);
    }
    ~PickerFixture() override
    {
        // Closes pickers a test left open, one tap outside per overlay. It has to happen in the
        // destructor body, because the callback made in open captures this and may still write to
        // results and calls, which are members and live until the body ends.
        while (!OverlayController::sharedInstance().overlayViewVCs().isEmpty())
            OverlayController::sharedInstance().overlayTapped();
        test::runFor(1);
    }
    platform::Animation::ImmediateScope immediate;
    QStringList log;
    std::shared_ptr<test::LoggingScreen> root = test::loggingScreen("root", &log);
    std::unique_ptr<platform::Window> window = test::shownWindow(root);
    std::vector<std::optional<platform::Color>> results; // nullopt: nil
    int calls = 0;

    // Opens a picker from the root view with import switched off and waits one virtual second for
    // it to appear. The returned pointer shares ownership, so a test that checks for release must
    // drop it first.
    VMColorPickerViewController::Ptr open(const Color& start)
    {
        auto picker = ColorPickerHelper::sharedInstance().presentColorPickerWithBlock(
            [this](VMColorPickerColor::Ptr c) {
                ++calls;
                // A null colour and a colour without an RGB value, such as an image, are both
                // stored as nullopt. A test that needs to tell them apart cannot do so from
                // results.
                results.push_back(c && c->rgbColor() ? c->rgbColor() : std::nullopt);
            },
            VMColorPickerColor::initWithColor(start), false, root->view());
        test::runFor(1);
        return picker;
    }
    static void click(QWidget* w)
    {
        // A failed ASSERT here leaves this helper and not the calling test, which carries on with
        // its next line. Visibility is checked because the event is sent straight to the given
        // widget.
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->isVisible());
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    // Lets Done's worker and its main-thread step finish.
    void settle(const std::function<bool()>& done)
    {
        // Makes at most 2000 rounds and then returns without reporting a failure, so callers must
        // check the outcome themselves.
        for (int i = 0; i < 2000 && !done(); ++i) {
            // The worker thread needs real time to get on, while the main-thread step needs the
            // virtual clock and its events to be run. Each round therefore gives a little of both.
            QThread::msleep(1);
            test::runFor(0.2);
        }
    }
};

} // namespace

TEST_F(PickerFixture, DoneDeliversTheTappedStandardColourOnceAndPutsItFirstInRecent)
{
    // Starts from blue so that the tapped swatch, hue 0 and therefore red, is a real change.
    auto picker = open(Color::blueColor());
    auto* home = picker->rootViewController();
    ASSERT_TRUE(home);
    EXPECT_FALSE(home->showAlphaSlider());
    EXPECT_FALSE(home->toolbarButton("import")) << "no import when not allowed";
    auto* grid = home->homeView()->standardColors();
    auto* cell = grid->cellForItem(0);
    click(cell);
    ASSERT_TRUE(home->color()->rgbColor());
    // Copies the value now, since the picker and its home screen will be gone by the later
    // comparisons.
    const Color red = *home->color()->rgbColor();
    EXPECT_EQ(red, *grid->colors()[0]->rgbColor());
    EXPECT_EQ(calls, 0) << "nothing is delivered before Done";

    click(home->doneButton()->view());
    // Cancel is disabled as soon as Done is pressed; a second answer could otherwise be given
    // while the worker is still busy.
    EXPECT_FALSE(home->cancelButton()->isEnabled());
    settle([&] { return calls > 0; });
    ASSERT_EQ(calls, 1);
    ASSERT_TRUE(results[0]);
    EXPECT_EQ(*results[0], red);
    const auto& recent = VMColorPickerStore::sharedInstance().recentColors();
    ASSERT_FALSE(recent.empty());
    EXPECT_EQ(*recent.front()->rgbColor(), red);
    test::runFor(1);
    EXPECT_TRUE(OverlayController::sharedInstance().overlayViewVCs().isEmpty()) << "the picker went away";
    // Counted again after the picker has closed, to show that closing does not deliver a second
    // time.
    EXPECT_EQ(calls, 1);
}

TEST_F(PickerFixture, CancelDeliversNothingOnceAndTapOutsideCountsAsDone)
{
    const size_t recentBefore = VMColorPickerStore::sharedInstance().recentColors().size();
    {
        auto picker = open(Color::greenColor());
        std::weak_ptr<VMColorPickerViewController> weak = picker;
        auto* home = picker->rootViewController();
        // Drops the test's own reference. The raw home pointer stays usable because the overlay
        // still holds the picker, and weak expiring afterwards proves that nothing keeps it alive
        // once closed.
        picker.reset();
        click(home->cancelButton()->view());
        test::runFor(1);
        EXPECT_TRUE(weak.expired());
    }
    ASSERT_EQ(calls, 1);
    EXPECT_FALSE(results[0]);
    EXPECT_EQ(VMColorPickerStore::sharedInstance().recentColors().size(), recentBefore) << "Cancel leaves Recent";

    open(Color::rgb(0.2, 0.4, 0.6, 1));
    // No swatch was tapped, so the colour delivered is the one the picker opened with, and like a
    // normal Done it goes to the front of Recent.
    OverlayController::sharedInstance().overlayTapped();
    test::runFor(1);
    ASSERT_EQ(calls, 2);
    ASSERT_TRUE(results[1]);
    EXPECT_EQ(*results[1], Color::rgb(0.2, 0.4, 0.6, 1));
    EXPECT_EQ(*VMColorPickerStore::sharedInstance().recentColors().front()->rgbColor(), Color::rgb(0.2, 0.4, 0.6, 1));
}

TEST_F(PickerFixture, FavouritesAddThenDeleteFromTheLongPressMenu)
{
    const Color mint = Color::rgb(0.1, 0.9, 0.6, 1);
    auto picker = open(mint);
    auto* home = picker->rootViewController();
    click(home->homeView()->addToFavoritesButton());
    click(home->homeView()->addToFavoritesButton());
    // Taken by reference, so the checks after the deletion further down see the store's current
    // list without asking again.
    const auto& favourites = VMColorPickerStore::sharedInstance().favoriteColors();
    ASSERT_FALSE(favourites.empty());
    EXPECT_EQ(*favourites.front()->rgbColor(), mint);
    const auto count = std::count_if(favourites.begin(), favourites.end(), [&](const auto& c) { return c->rgbColor() == mint; });
    EXPECT_EQ(count, 1) << "twice in a row keeps it once";

    click(home->toolbarButton("favorites"));
    test::runFor(1);
    auto* screen = dynamic_cast<VMColorPickerGridViewController*>(picker->topViewController());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->list(), 1);
    auto* cell = screen->gridView()->cellForItem(0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->objectName(), "VMColorPickerGridViewCell");
    // Pressed without a release, and one virtual second then lets the long-press time run out. A
    // complete click would pick the colour instead.
    QTest::mousePress(cell, Qt::LeftButton, {}, cell->rect().center());
    test::runFor(1);
    auto* sheet = screen->actionSheet();
    ASSERT_TRUE(sheet) << "a long press opens the menu";
    ASSERT_EQ(sheet->numberOfButtons(), 2) << "the first favourite has no move button";
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Delete");
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->cancelButtonIndex(), 1);
    // Index 0 is Delete here because the first entry has no move button. The mouse is still down
    // at this point, so the later release checks that ending a long press is not taken for a tap.
    sheet->dismissWithClickedButtonIndex(0, false);
    QTest::mouseRelease(cell, Qt::LeftButton, {}, cell->rect().center());
    test::runFor(1);
    EXPECT_TRUE(favourites.empty() || *favourites.front()->rgbColor() != mint);
    EXPECT_EQ(screen->gridView()->colors().size(), favourites.size());
    EXPECT_EQ(calls, 0) << "the long press picked nothing";
}

TEST_F(PickerFixture, WheelReportsItsColourOnBackAsANewObject)
{
    auto picker = open(Color::white(0.5, 1));
    auto* home = picker->rootViewController();
    const auto start = home->color();
    click(home->toolbarButton("wheel"));
    test::runFor(1);
    auto* wheel = dynamic_cast<VMColorPickerWheelViewController*>(picker->topViewController());
    ASSERT_TRUE(wheel);
    picker->popViewController(false);
    test::runFor(1);
    // Compares the objects and not their values: the grey is unchanged, yet the wheel must hand
    // back a fresh colour rather than the one it was given.
    EXPECT_NE(home->color(), start) << "a new colour object";
    double h, s, b, a;
    home->color()->rgbColor()->getHue(&h, &s, &b, &a);
    EXPECT_NEAR(b, 0.5, 1e-9) << "the grey comes back as the same grey";
    // The wheel reports its colour while it is being popped, and that report must not trigger
    // another pop.
    EXPECT_EQ(picker->topViewController(), home) << "popped once only";
}

TEST_F(PickerFixture, DarkAndLightThemesDressTheButtons)
{
    EXPECT_TRUE(ColorPickerHelper::themeImageNames(0).isEmpty());
    EXPECT_TRUE(ColorPickerHelper::themeImageNames(1).isEmpty());
    EXPECT_EQ(ColorPickerHelper::themeImageNames(2).first(), "images/dark/vmcolorpicker-addtofavorites-dark.png");
    EXPECT_EQ(ColorPickerHelper::themeImageNames(3).at(2), "images/light/vmcolorpicker-hue-v3-light.png");
    // Loads each listed name, so a misspelt or unpackaged picture fails here instead of turning up
    // as a placeholder on screen.
    for (qint64 t : {2, 3})
        for (const QString& name : ColorPickerHelper::themeImageNames(t))
            EXPECT_TRUE(VMColorPickerImage(name)) << name.toStdString();
    const QImage missing = VMColorPickerQImage(QStringLiteral("images/common/no-such-picture.png"));
    ASSERT_FALSE(missing.isNull()) << "a missing picture is a visible placeholder";
    EXPECT_EQ(missing.pixelColor(15, 2), QColor(255, 0, 255));
}

// Every screen of the picker in the dark and light themes, grabbed for a look
// (and each must show something: not one flat colour).
TEST_F(PickerFixture, EveryScreenInDarkAndLightThemes)
{
    auto& store = VMColorPickerStore::sharedInstance();
    store.upsertColor(VMColorPickerColor::initWithColor(Color::rgb(0.9, 0.3, 0.1, 1)), VMColorPickerStore::Recent, true);
    store.upsertColor(VMColorPickerColor::initWithColor(Color::rgb(0.2, 0.5, 0.9, 0.5)), VMColorPickerStore::Recent, true);
    // Two favourites are needed: the menu below is opened on the second, as the first would not
    // offer a move to the front.
    store.upsertColor(VMColorPickerColor::initWithColor(Color::rgb(0.3, 0.8, 0.3, 1)), VMColorPickerStore::Favorites, true);
    store.upsertColor(VMColorPickerColor::initWithColor(Color::rgb(0.7, 0.2, 0.7, 1)), VMColorPickerStore::Favorites, true);
    // Compares every ninth pixel in both directions with the middle one and stops at the first
    // difference. It proves that something was drawn, not that it is right.
    auto varied = [](const QImage& img) {
        const QRgb first = img.pixel(img.width() / 2, img.height() / 2);
        for (int y = 0; y < img.height(); y += 9)
            for (int x = 0; x < img.width(); x += 9)
                if (img.pixel(x, y) != first)
                    return true;
        return false;
    };
    for (qint64 theme : {2, 3}) {
        // Set before the picker opens, so its screens are built under the theme being checked.
        SetInkoraTheme(theme);
        const QString t = theme == 2 ? QStringLiteral("dark") : QStringLiteral("light");
        auto picker = open(Color::rgb(0.1, 0.6, 0.8, 1));
        auto* home = picker->rootViewController();
        QWidget* panel = picker->view();
        EXPECT_TRUE(varied(test::grabAndSave(panel, "colorpicker-home-" + t + ".png")));
        click(home->toolbarButton("recent"));
        test::runFor(1);
        EXPECT_TRUE(varied(test::grabAndSave(panel, "colorpicker-recent-" + t + ".png")));
        picker->popViewController(false);
        click(home->toolbarButton("favorites"));
        test::runFor(1);
        auto* grid = dynamic_cast<VMColorPickerGridViewController*>(picker->topViewController());
        ASSERT_TRUE(grid);
        // Calls the handler directly, as the timing of a real long press is covered by the
        // favourites test. For the second entry the move button comes first and pushes Delete from
        // index 0 to 1.
        grid->handleLongTap(grid->gridView()->cellForItem(1)->colorView(), 1);
        test::runFor(1);
        ASSERT_TRUE(grid->actionSheet());
        EXPECT_EQ(grid->actionSheet()->numberOfButtons(), 3) << "move to front, delete, cancel";
        EXPECT_EQ(grid->actionSheet()->destructiveButtonIndex(), 1);
        test::grabAndSave(window.get(), "colorpicker-favorites-menu-" + t + ".png");
        // Index 2 is Cancel. Deleting would leave too few favourites for the second pass of the
        // loop.
        grid->actionSheet()->dismissWithClickedButtonIndex(2, false);
        test::runFor(1);
        picker->popViewController(false);
        click(home->toolbarButton("hue"));
        test::runFor(1);
        EXPECT_TRUE(varied(test::grabAndSave(panel, "colorpicker-hue-" + t + ".png")));
        picker->popViewController(false);
        click(home->toolbarButton("wheel"));
        test::runFor(1);
        EXPECT_TRUE(varied(test::grabAndSave(panel, "colorpicker-wheel-" + t + ".png")));
        picker->popViewController(false);
        test::runFor(1);
        click(home->cancelButton()->view());
        test::runFor(1);
    }
    // The swatch states side by side: alpha 1, 0.999, 0 and marked.
    QWidget strip;
    // Four swatches of 54 with five gaps of 10 give a width of 266; the height is 54 plus 10 above
    // and below.
    strip.resize(4 * 54 + 5 * 10, 74);
    const Color c = Color::rgb(0.9, 0.2, 0.2, 1);
    const std::pair<Color, bool> states[] = {{c, false}, {c.withAlphaComponent(0.999), false}, {Color::clearColor(), false}, {c, true}};
    int x = 10;
    for (const auto& [colour, marked] : states) {
        // The strip is the Qt parent and deletes the swatches when it goes out of scope.
        auto* v = new VMColorPickerColorView(QRect(x, 10, 54, 54), &strip);
        v->setColor(VMColorPickerColor::initWithColor(colour));
        // Must follow setColor, which clears the mark.
        v->setHighlighted(marked);
        x += 64;
    }
    strip.show();
    test::grabAndSave(&strip, "colorpicker-swatches.png");
    // The theme is global, so it is set back to 0 for the tests that follow.
    SetInkoraTheme(0);
}

TEST_F(PickerFixture, ImportHandsTheBlockItsScreenAndThePictureBecomesTheColour)
{
    auto& helper = ColorPickerHelper::sharedInstance();
    platform::NavigationController* givenNav = nullptr;
    VMColorPickerHomeViewController* givenHome = nullptr;
    QString givenTitle;
    // The block stays in the shared helper and captures locals by reference, so it must be removed
    // before this test returns.
    helper.setImportBlock([&](platform::NavigationController* nav, VMColorPickerHomeViewController* home,
                              const QString& title) {
        givenNav = nav;
        givenHome = home;
        givenTitle = title;
    });
    {
        // A block is registered, but this opener passes false. Neither the button nor the home
        // screen's own block may then be present.
        auto picker = open(Color::redColor());
        EXPECT_FALSE(picker->rootViewController()->toolbarButton("import")) << "import not allowed by this opener";
        EXPECT_FALSE(picker->rootViewController()->importBlock);
        click(picker->rootViewController()->cancelButton()->view());
        test::runFor(1);
    }
    // Opened directly because open always passes false for import. This callback just counts and
    // adds nothing to results.
    auto picker = helper.presentColorPickerWithBlock([this](VMColorPickerColor::Ptr) { ++calls; },
                                                     VMColorPickerColor::initWithColor(Color::redColor()), true, root->view());
    test::runFor(1);
    auto* home = picker->rootViewController();
    click(home->toolbarButton("import"));
    test::runFor(1);
    EXPECT_EQ(givenNav, picker.get());
    EXPECT_EQ(givenHome, home);
    EXPECT_EQ(givenTitle, "Load Texture");
    QImage green(24, 16, QImage::Format_ARGB32);
    green.fill(QColor(20, 200, 40));
    // Stands in for the host finishing its import. The picture replaces the red, so the colour no
    // longer has an RGB value and its image is set instead.
    home->finishImport(platform::Image::fromQImage(green));
    EXPECT_FALSE(home->color()->rgbColor()) << "an image colour";
    ASSERT_TRUE(home->image());
    EXPECT_EQ(home->image()->uprightQImage().pixelColor(12, 8), QColor(20, 200, 40));
    home->finishImport(nullptr);
    EXPECT_TRUE(home->image()) << "no picture changes nothing";
    helper.setImportBlock({});
}

TEST_F(PickerFixture, HueScreenMarksTheOpeningColourAndOpensOnItsPage)
{
    const bool saved = VMColorPickerHighlightLastHue;
    VMColorPickerHighlightLastHue = true;
    // Exactly the first swatch of page 5: hue 150 degrees, saturation 0.25, brightness 1. The hue
    // screen can therefore find it among its own entries.
    auto picker = open(Color::hsb(150 / 360.0, 0.25, 1, 1));
    click(picker->rootViewController()->toolbarButton("hue"));
    test::runFor(1);
    auto* hue = dynamic_cast<VMColorPickerHueViewController*>(picker->topViewController());
    ASSERT_TRUE(hue && hue->hueView());
    auto* grid = hue->hueView()->hueGrid();
    // Read from the layout instead of assuming 36, since the space inside the panel decides how
    // many swatches fit.
    const int perPage = grid->vmCollectionViewLayout().itemsPerPage();
    ASSERT_GT(perPage, 0);
    ASSERT_EQ(grid->colors().size(), size_t(12 * perPage));
    // Compares with the grid's own list entry, not with the colour object the picker was opened
    // with, which has an equal value.
    EXPECT_EQ(grid->highlightColor(), grid->colors()[size_t(5 * perPage)]) << "the grid's own entry is marked";
    EXPECT_EQ(grid->page(), 5);
    auto* cell = grid->cellForItem(5 * perPage);
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->colorView()->highlighted());
    // A tap on a swatch reports it and pops back home.
    const auto tapped = grid->colors()[size_t(5 * perPage + 1)];
    grid->didSelectItem(5 * perPage + 1); // the screen goes away with its grid
    test::runFor(1);
    EXPECT_EQ(picker->topViewController(), picker->rootViewController());
    EXPECT_EQ(picker->rootViewController()->color(), tapped) << "by reference";
    VMColorPickerHighlightLastHue = saved;
}
