/*
 * Checks the crop rectangle's arithmetic without drawing anything: the table of aspect ratios, the
 * rectangles fitted to them, and the changes made by drags, pinches and setters. The gesture tests
 * call the began and moved or changed methods directly, in the order a real gesture would, and
 * compare the rectangle after each step. They share a fixture whose overlay starts from one known
 * rectangle, so the expected numbers can be worked out by hand.
 */
#include "EffectsTestSupport.h"

#include "effects/CropOverlayView.h"

#include <cmath>
#include <limits>

using namespace inkora;
using platform::DeviceProfile;

TEST(AspectRatios, StringsRoundTripAndTheRatiosAreSinglePrecisionFractions)
{
    for (int i = 0; i < kAspectRatioCount; ++i)
        EXPECT_EQ(GetAspectRatioFromString(GetAspectRatioString(i)), i) << i;
    EXPECT_EQ(GetAspectRatioString(0), QStringLiteral("Original"));
    EXPECT_EQ(GetAspectRatioString(1), QStringLiteral("Custom"));
    EXPECT_EQ(GetAspectRatioString(10), QStringLiteral("16:9"));
    // An unknown or empty string gives index 0, the same answer as "Original".
    EXPECT_EQ(GetAspectRatioFromString(QStringLiteral("7:3")), 0);
    EXPECT_EQ(GetAspectRatioFromString(QString()), 0);

    // The ratio is height divided by width: index 10, "16:9", is 9 / 16 = 0.5625. Quotients are
    // taken in single precision and then widened, so 4 / 3 is 1.33333337; the double 1.33333333
    // would fail the comparison. Indexes 0 and 1 have no fixed ratio and give 0.
    const double expected[kAspectRatioCount] = {0, 0, 0.75, 1.3333333730697632, 0.6666666865348816, 1.5,
                                                0.6000000238418579, 1.6666666269302368, 0.800000011920929, 1.25,
                                                0.5625, 1.7777777910232544, 1.0};
    for (int i = 0; i < kAspectRatioCount; ++i)
        EXPECT_DOUBLE_EQ(GetAspectRatioPercent(i), expected[i]) << i;

    // Indexes outside the table never read outside it: no string, no ratio.
    for (int bad : {-1, -1000, 13, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        EXPECT_EQ(GetAspectRatioString(bad), QString()) << bad;
        EXPECT_EQ(GetAspectRatioPercent(bad), 0.0) << bad;
        EXPECT_EQ(CropOverlayView::getCropRectForAspectRatio(bad, QRectF(0, 0, 300, 200)), QRectF(0, 0, 300, 200));
    }
}

// The result is the largest rectangle of that ratio that fits. Index 10 keeps the full width, as
// 300 * 0.5625 = 168.75 is under 200. Index 3 would need a height of 400, so it keeps the height
// and takes 200 / 1.3333 = 150 as width.
TEST(AspectRatios, RatioRectanglesAreCentredAndTruncated)
{
    const QRectF r(0, 0, 300, 200);
    EXPECT_EQ(CropOverlayView::getCropRectForAspectRatio(12, r), QRectF(50, 0, 200, 200));
    EXPECT_EQ(CropOverlayView::getCropRectForAspectRatio(0, r), r);
    EXPECT_EQ(CropOverlayView::getCropRectForAspectRatio(1, r), r);
    // 16:9 in 300 x 200: 300 wide, 168.75 rounded to 169 high, centred at 15.5 → 15.
    EXPECT_EQ(CropOverlayView::getCropRectForAspectRatio(10, r), QRectF(0, 15, 300, 169));
    // 3:4 in 300 x 200: 150 wide, 200 high.
    EXPECT_EQ(CropOverlayView::getCropRectForAspectRatio(3, r), QRectF(75, 0, 150, 200));
    // A ratio that is not a number keeps the rectangle.
    EXPECT_EQ(CropOverlayView::getCropRectForAspectRatioPercent(std::nan(""), r), r);
}

// The crop's edges lie at x 100 and 300 and y 100 and 200. The destructor restores the device
// profile, which the pinch test changes, so later tests don't inherit it.
struct Overlay : ::testing::Test {
    Overlay() { overlay.setCropRect(QRectF(100, 100, 200, 100)); }
    ~Overlay() override { DeviceProfile::resetToDesktop(); }
    CropOverlayView overlay{QRectF(0, 0, 400, 300)};
};

// Indexes go up in fours, (row * 3 + column) * 4: the right middle handle is (1 * 3 + 2) * 4 = 20.
// The centre would be 16 but answers -1. A handle reaches 39 units from its point along an axis,
// but not 41.
TEST_F(Overlay, HandlesAreGrabbedInRowThenColumnOrderAndTheCentreIsNone)
{
    struct Case {
        QPointF at;
        int index;
    };
    for (const Case& c : {Case{{100, 100}, 0}, Case{{139, 139}, 0}, Case{{200, 100}, 4}, Case{{300, 100}, 8},
                          Case{{100, 150}, 12}, Case{{300, 150}, 20}, Case{{100, 200}, 24}, Case{{200, 200}, 28},
                          Case{{300, 200}, 32}, Case{{141, 100}, -1}, Case{{200, 150}, -1}, Case{{200, 61}, 4}, Case{{250, 150}, -1},
                          Case{{20, 20}, -1}}) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(c.at.x()).arg(c.at.y()).toStdString());
        EXPECT_EQ(overlay.handleIndexAtPoint(c.at), c.index);
    }
    // A small rectangle: squares overlap, the first in order wins.
    overlay.setCropRect(QRectF(100, 100, 20, 20));
    EXPECT_EQ(overlay.handleIndexAtPoint(QPointF(110, 110)), 0);
    // This is exactly the bottom-right corner, yet it is only 20 from the top-left one, which is
    // tried first.
    EXPECT_EQ(overlay.handleIndexAtPoint(QPointF(120, 120)), 0);
}

TEST_F(Overlay, DragsMoveOrResizeByTheMultiplierTableAndARefusedStepIsLost)
{
    // Bottom-right corner: right and bottom edges follow.
    overlay.panBegan(QPointF(300, 200));
    EXPECT_EQ(overlay.panResizeIndex(), 32);
    overlay.panMoved(QPointF(320, 230));
    EXPECT_EQ(overlay.cropRect(), QRectF(100, 100, 220, 130));
    // Resizing by hand switches the index to 1, "Custom".
    EXPECT_EQ(overlay.aspectRatio(), 1);

    // Top-left corner.
    overlay.panBegan(QPointF(100, 100));
    // The finger moves by (-10, 20), so the left and top edges follow while the right and bottom
    // stay: 220 + 10 = 230 wide, 130 - 20 = 110 high.
    overlay.panMoved(QPointF(90, 120));
    EXPECT_EQ(overlay.cropRect(), QRectF(90, 120, 230, 110));

    // Moving the whole rectangle from inside, away from every handle.
    overlay.setCropRect(QRectF(100, 100, 200, 100));
    overlay.panBegan(QPointF(250, 170));
    EXPECT_EQ(overlay.panResizeIndex(), -1);
    overlay.panMoved(QPointF(260, 160));
    EXPECT_EQ(overlay.cropRect(), QRectF(110, 90, 200, 100));

    // The left edge dragged past the right one: refused, and the next step starts
    // from the finger's new place.
    overlay.setCropRect(QRectF(100, 100, 200, 100));
    overlay.panBegan(QPointF(100, 150));
    EXPECT_EQ(overlay.panResizeIndex(), 12);
    // A step of 300 would leave a width of 200 - 300 = -100. The next step is measured from 400,
    // not from 100: 390 - 400 = -10 puts the left edge at 90.
    overlay.panMoved(QPointF(400, 150));
    EXPECT_EQ(overlay.cropRect(), QRectF(100, 100, 200, 100));
    overlay.panMoved(QPointF(390, 150));
    EXPECT_EQ(overlay.cropRect(), QRectF(90, 100, 210, 100));
}

TEST_F(Overlay, TheCheckedSetterRefusesWhatCannotBeACrop)
{
    const QRectF before = overlay.cropRect();
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Sides under 1, negative or not finite are refused, as are rectangles wholly outside the
    // overlay: -400 + 399 ends at -1, left of it. A width of 801 is too large, while 800 passes
    // below.
    for (const QRectF& bad : {QRectF(0, 0, 0.5, 50), QRectF(0, 0, 50, 0), QRectF(0, 0, -5, 50),
                              QRectF(0, 0, 801, 50), QRectF(500, 500, 50, 50), QRectF(nan, 0, 50, 50),
                              QRectF(0, 0, inf, 50), QRectF(-400, 0, 399, 50), QRectF(0, 0, 3e9, 3e9)}) {
        EXPECT_FALSE(overlay.setNewCroppedRect(bad));
        EXPECT_EQ(overlay.cropRect(), before);
        EXPECT_EQ(overlay.aspectRatio(), 0);
    }
    // Lying partly outside is allowed, and success sets the index to 1.
    EXPECT_TRUE(overlay.setNewCroppedRect(QRectF(-10, 0, 800, 1)));
    EXPECT_EQ(overlay.aspectRatio(), 1);
    // The unchecked setter takes anything and leaves the index.
    overlay.setAspectRatio(5);
    overlay.setCropRect(QRectF());
    EXPECT_EQ(overlay.cropRect(), QRectF());
    EXPECT_EQ(overlay.aspectRatio(), 5);
}

TEST_F(Overlay, PinchStepsAreLimitedPerDeviceAndTheFirstReportOnlyStarts)
{
    struct Case {
        bool phone;
        double step;
    };
    for (const Case& c : {Case{true, 100}, Case{false, 300}}) {
        DeviceProfile p = DeviceProfile::desktop();
        if (c.phone) {
            p.idiom = DeviceProfile::Idiom::Phone;
            p.screenBounds = QSizeF(375, 667);
        }
        DeviceProfile::setCurrent(p);
        EXPECT_EQ(CropOverlayView::maxPinchStep(), c.step);
        overlay.setCropRect(QRectF(100, 100, 200, 100));
        overlay.pinchBegan();
        // There is no earlier scale to compare with yet, so even this high velocity changes
        // nothing.
        overlay.pinchChanged(1.1, 1000);
        EXPECT_EQ(overlay.cropRect(), QRectF(100, 100, 200, 100)) << "the first report only records the scale";
        overlay.pinchChanged(1.2, 1000);
        // Each edge moves outward by the capped step. On the phone that gives (0, 0, 400, 300),
        // otherwise (-200, -200, 800, 700).
        EXPECT_EQ(overlay.cropRect(), QRectF(100 - c.step, 100 - c.step, 200 + 2 * c.step, 100 + 2 * c.step));
        // The rectangle is put back without a new pinchBegan, so the same pinch goes on.
        overlay.setCropRect(QRectF(100, 100, 200, 100));
        overlay.pinchChanged(1.3, std::nan(""));
        EXPECT_EQ(overlay.cropRect(), QRectF(100, 100, 200, 100)) << "a velocity that is not a number is skipped";
        overlay.pinchChanged(0.9, -1);
        // The scale shrinks, so the edges move inward. A velocity of 1 is under the cap and counts
        // 2 on the phone, giving (102, 102, 196, 96), and 3 otherwise.
        const double k = c.phone ? 2 : 3;
        EXPECT_EQ(overlay.cropRect(), QRectF(100 + k, 100 + k, 200 - 2 * k, 100 - 2 * k)) << (c.phone ? "phone" : "pad");
    }
}
