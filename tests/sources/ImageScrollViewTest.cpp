// The zoomable scroll view: fit and limits, padding, double and triple taps, frame
// changes, two-finger and wheel input; the fitting image view.
#include "TestSupport.h"

#include "platform/device/DeviceProfile.h"
#include "ui/FittingUIImageView.h"
#include "ui/ImageScrollView.h"
#include "sources/ScreenScrollView.h"
#include "ui/ScrollViewController.h"

#include <QApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace inkora;

namespace {

// A picture of one flat colour. The tests mostly use only its size; the on-screen test also looks
// for this dark cyan in the grabbed pixels, so changing the fill breaks that check.
QImage picture(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::darkCyan);
    return img;
}

// Starts from the desktop profile, changes the idiom and the screen size, and makes the result
// current for the whole process. The caller has to call resetToDesktop afterwards, or the
// following cases and tests run as a phone too.
void usePhone()
{
    platform::DeviceProfile p = platform::DeviceProfile::desktop();
    p.idiom = platform::DeviceProfile::Idiom::Phone;
    p.screenBounds = QSizeF(375, 667);
    platform::DeviceProfile::setCurrent(p);
}

} // namespace

TEST(ImageScrollView, FitAndZoomLimitsFollowTheSizes)
{
    struct Case {
        bool phone;
        QSize content;
        double fit, minimum, maximum;
    };
    // The fit is the smaller of the two ratios of view to content. For 800 × 400 that is
    // min(400/800, 300/400) = min(0.5, 0.75) = 0.5; for 4 × 4 it is min(100, 75) = 75. For the
    // huge content 300/100000 = 0.003 is raised to 0.05.
    const Case cases[] = {
        {false, QSize(800, 400), 0.5, 0.5, 80},          // fits the width of 400 × 300
        {false, QSize(100000, 100000), 0.05, 0.05, 80},  // far larger: the fit stops at 0.05
        {true, QSize(4, 4), 75, 75, 75},                 // tiny on a phone: the ratio is the maximum
    };
    for (const Case& c : cases) {
        // The profile is switched before the view is built, so that construction and the fit both
        // see the phone.
        if (c.phone)
            usePhone();
        ImageScrollView v(QRectF(0, 0, 400, 300));
        std::vector<int> phases;
        v.setDidZoomBlock([&](int p) { phases.push_back(p); });
        auto* content = new QWidget;
        content->resize(c.content);
        v.displayView(content);
        EXPECT_DOUBLE_EQ(v.fitScale(), c.fit);
        EXPECT_DOUBLE_EQ(v.minimumZoomScale(), c.minimum);
        EXPECT_DOUBLE_EQ(v.maximumZoomScale(), c.maximum);
        // Displaying content also moves the zoom to the fit; the test makes no zoom call of its
        // own.
        EXPECT_DOUBLE_EQ(v.zoomScale(), c.fit);
        if (c.phone) {
            // With a minimum and a maximum of 75 there is no room to zoom in: a quarter of the way
            // from 75 to 75 is still 75.
            const double before = v.zoomScale();
            v.handleDoubleTap(QPointF(2, 1));
            EXPECT_EQ(v.zoomScale(), before) << "the fit is the maximum: a double tap does nothing";
        }
        // Done on each pass so that the next case starts on the desktop. The checks above are
        // EXPECT, which do not leave the test, so this line is reached even when one of them
        // fails.
        platform::DeviceProfile::resetToDesktop();
    }
}

TEST(ImageScrollView, ContentIsCentredAndZoomedOutOnlyWhenAllowed)
{
    ImageScrollView v(QRectF(0, 0, 400, 300));
    v.displayImage(picture(200, 300));
    // min(400/200, 300/300) = 1, so the height decides. The 200 points left over across are split
    // in two, which puts the container at x = 100.
    EXPECT_DOUBLE_EQ(v.fitScale(), 1.0);
    EXPECT_EQ(v.containerView()->geometry(), QRect(100, 0, 200, 300)) << "centred across";
    v.setZoomScale(0.3);
    EXPECT_DOUBLE_EQ(v.zoomScale(), 1.0) << "not below the fit";
    v.setAllowZoomingOut(true);
    // The limits are worked out again after the switch is set. The minimum then lies below the fit
    // of 1.0, and the same request for 0.3 as before now stops at 0.65.
    v.setMaxMinZoomScalesForBounds();
    EXPECT_DOUBLE_EQ(v.minimumZoomScale(), 0.65);
    v.setZoomScale(0.3);
    EXPECT_DOUBLE_EQ(v.zoomScale(), 0.65);
    // nil hides the content and leaves the zoom values.
    v.displayView(nullptr);
    // The view is never shown, so isVisible would be false for its children in any case.
    // isVisibleTo asks whether the container would appear if the view did, which tells a hidden
    // container from an unshown window.
    EXPECT_FALSE(v.containerView()->isVisibleTo(&v));
    EXPECT_DOUBLE_EQ(v.zoomScale(), 0.65);
    EXPECT_EQ(v.imageView(), nullptr);
}

TEST(ImageScrollView, PaddingAndShadow)
{
    ImageScrollView v(QRectF(0, 0, 400, 300));
    v.displayImage(picture(400, 300));
    EXPECT_TRUE(v.hasShadow());
    EXPECT_DOUBLE_EQ(v.shadowRadius(), 2.0) << "2 points on a pad at the fit";
    // Padding is switched on after the picture is displayed, so the container and the fit have to
    // be worked out again at once: 400 + 2 × 12 = 424 and 300 + 2 × 12 = 324.
    v.setPadEdges(true);
    // 12 points at the fit of the unpadded content (1.0): the container grows by 12 a side.
    EXPECT_EQ(v.containerBounds(), QRectF(0, 0, 424, 324));
    EXPECT_DOUBLE_EQ(v.zoomScale(), v.fitScale());
    // The padded content is what has to fit now: min(400/424, 300/324) is about min(0.943, 0.926),
    // so the height decides.
    EXPECT_NEAR(v.fitScale(), 300.0 / 324.0, 1e-12);

    ImageScrollView plain(QRectF(0, 0, 400, 300));
    plain.setDisableShadow(true);
    plain.displayImage(picture(40, 30));
    EXPECT_FALSE(plain.hasShadow());
}

TEST(ImageScrollView, DoubleTapZoomsInNearTheFitAndBackElsewhere)
{
    ImageScrollView v(QRectF(0, 0, 400, 300));
    v.displayImage(picture(800, 600));
    ASSERT_DOUBLE_EQ(v.fitScale(), 0.5);
    // 5 % above the fit still counts as near it, so the tap zooms in; further down, 20 % above it
    // counts as elsewhere and the tap goes back. The test leaves open where between the two the
    // border lies.
    v.setZoomScale(0.5 * 1.05);
    // The tap is given in content coordinates, not view coordinates: (400, 300) is the middle of
    // the 800 × 600 picture.
    v.handleDoubleTap(QPointF(400, 300));
    // The target lies a quarter of the way from the minimum to the maximum. With limits of 0.5 and
    // 80 it would be 0.5 + 0.25 × 79.5 = 20.375.
    const double inTarget = v.minimumZoomScale() + 0.25 * (v.maximumZoomScale() - v.minimumZoomScale());
    EXPECT_NEAR(v.zoomScale(), inTarget, 1e-9);
    // The tapped content point is in the middle.
    EXPECT_NEAR(v.convertToContainer(QPointF(200, 150)).x(), 400, 1e-6);
    v.setZoomScale(0.5 * 1.2);
    v.handleDoubleTap(QPointF(400, 300));
    EXPECT_DOUBLE_EQ(v.zoomScale(), 0.5);
    v.handleTripleTap();
    EXPECT_DOUBLE_EQ(v.zoomScale(), 1.0) << "one content pixel a screen pixel";
}

TEST(ImageScrollView, FrameChangesKeepZoomAndCentre)
{
    ImageScrollView v(QRectF(0, 0, 400, 300));
    std::vector<int> phases;
    v.setDidZoomBlock([&](int p) { phases.push_back(p); });
    v.displayImage(picture(800, 600));
    // At the fit: the new fit after the change.
    v.setFrame(QRectF(0, 0, 300, 400));
    EXPECT_DOUBLE_EQ(v.zoomScale(), v.fitScale());
    // min(300/800, 400/600) = min(0.375, 0.667) = 0.375.
    EXPECT_DOUBLE_EQ(v.fitScale(), 0.375);
    ASSERT_FALSE(phases.empty());
    // Only the last report is compared, so the number of reports before it is free to change.
    EXPECT_EQ(phases.back(), 2);
    // Zoomed: the zoom and the content point in the middle stay.
    v.setZoomScale(2.0);
    // At zoom 2 the content is 1600 × 1200. Half of the 300 × 400 frame added to this offset gives
    // a middle of (650, 800), which is (325, 400) in the picture. Keeping it in a 400 × 300 frame
    // needs the offset (450, 650), well inside the scrollable range, so no edge limits the result.
    v.setContentOffset(QPointF(500, 600));
    const QPointF middle = v.pointToCenterAfterRotation();
    v.setFrame(QRectF(0, 0, 400, 300));
    EXPECT_DOUBLE_EQ(v.zoomScale(), 2.0);
    EXPECT_NEAR(v.pointToCenterAfterRotation().x(), middle.x(), 1e-6);
    EXPECT_NEAR(v.pointToCenterAfterRotation().y(), middle.y(), 1e-6);
    // A width of 0 or the same frame: nothing.
    phases.clear();
    // The second call relies on the first being ignored: had the width of 0 been taken, going back
    // to 400 × 300 would be a real change and would report phases.
    v.setFrame(QRectF(0, 0, 0, 300));
    v.setFrame(QRectF(0, 0, 400, 300));
    EXPECT_TRUE(phases.empty());
}

TEST(ImageScrollView, WheelScrollsAndCtrlWheelZoomsAboutThePointer)
{
    test::useVirtualClock();
    ImageScrollView v(QRectF(0, 0, 400, 300));
    v.displayImage(picture(800, 600));
    // At 1.0 the 800 × 600 picture is larger than the view both ways, which leaves room to scroll.
    // At the fit there would be none.
    v.setZoomScale(1.0);
    const QPointF offset = v.contentOffset();
    const QPointF at(100, 100);
    // One notch of a mouse wheel is 120 in the angle delta. The pixel delta is left empty, as with
    // a plain mouse, so the distance has to come from the angle.
    QWheelEvent down(at, v.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                     false);
    QApplication::sendEvent(&v, &down);
    EXPECT_EQ(v.contentOffset(), offset + QPointF(0, 40));
    // The pause separates the scroll from the zoom. The point under the pointer is read after it,
    // so that it describes the state the zoom starts from.
    test::runFor(0.5);
    const QPointF under = v.convertToContainer(at);
    QWheelEvent zoom(at, v.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(&v, &zoom);
    EXPECT_DOUBLE_EQ(v.zoomScale(), 1.25);
    EXPECT_NEAR(v.convertToContainer(at).x(), under.x(), 1e-6) << "the point under the pointer stays";
    EXPECT_NEAR(v.convertToContainer(at).y(), under.y(), 1e-6);
}

// Every Ctrl+wheel notch zooms, whether the notches come in one burst or with
// pauses between them (each pause ends one zoom gesture), in and out; touchpad
// pinches the same, and plain wheel scrolling keeps working in between.
TEST(ImageScrollView, EveryCtrlWheelNotchAndTouchpadPinchZooms)
{
    test::useVirtualClock();
    ImageScrollView v(QRectF(0, 0, 400, 300));
    v.displayImage(picture(800, 600));
    // The limits are widened because twenty notches in a row zoom in: 1.25 to the power of 20 is
    // about 86.7. A maximum of 80 would cut off the last notch, and the way back would not end at
    // 1.0.
    v.setMaximumZoomScale(100);
    v.setMinimumZoomScale(0.01);
    v.setZoomScale(1.0);
    const QPointF at(200, 150);
    auto wheel = [&](int dy, Qt::KeyboardModifiers mods) {
        QWheelEvent e(at, v.mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&v, &e);
    };
    for (int dir : {1, -1})
        for (bool pause : {true, false})
            for (int i = 0; i < 10; ++i) {
                const double before = v.zoomScale();
                wheel(120 * dir, Qt::ControlModifier);
                // 1.2 is a little less than the 1.25 of one notch, so rounding passes but a notch
                // that is swallowed does not.
                if (dir > 0)
                    EXPECT_GT(v.zoomScale(), before * 1.2) << "notch " << i << (pause ? " after a pause" : " in a burst");
                else
                    EXPECT_LT(v.zoomScale(), before / 1.2) << "notch " << i << (pause ? " after a pause" : " in a burst");
                if (pause)
                    test::runFor(0.5);
            }
    test::runFor(0.5);
    // Twenty notches in and twenty out cancel only if a notch out divides by the same factor as a
    // notch in multiplies by, and no limit was hit on the way.
    EXPECT_NEAR(v.zoomScale(), 1.0, 1e-9);

    auto native = [&](Qt::NativeGestureType type, double value) {
        // The same point serves as local and scene position, which holds because the view is a
        // top-level window.
        QNativeGestureEvent e(type, QPointingDevice::primaryPointingDevice(), 2, at, at, v.mapToGlobal(at), value, QPointF());
        QApplication::sendEvent(&v, &e);
    };
    for (int round = 0; round < 6; ++round) {
        const double before = v.zoomScale();
        // Qt gives a pinch step as a change to the factor 1. Three steps of 0.1 make 1.1³ = 1.331,
        // and three of -0.1 make 0.9³ = 0.729, both beyond the 1.2 asked for below.
        const double step = round % 2 == 0 ? 0.1 : -0.1;
        native(Qt::BeginNativeGesture, 0);
        for (int i = 0; i < 3; ++i)
            native(Qt::ZoomNativeGesture, step);
        native(Qt::EndNativeGesture, 0);
        test::runFor(0.1);
        if (step > 0)
            EXPECT_GT(v.zoomScale(), before * 1.2) << "pinch " << round;
        else
            EXPECT_LT(v.zoomScale(), before / 1.2) << "pinch " << round;
        const QPointF offset = v.contentOffset();
        // The direction alternates so that the scrolls do not add up and run into an edge, where
        // the offset would rightly stay the same.
        wheel(round % 2 == 0 ? -120 : 120, Qt::NoModifier);
        EXPECT_NE(v.contentOffset(), offset) << "scrolling after pinch " << round;
        test::runFor(0.5);
    }
}

TEST(FittingUIImageView, FrameHugsTheImage)
{
    FittingUIImageView view;
    view.setFrame(QRectF(10, 10, 100, 100));
    EXPECT_EQ(view.geometry(), QRect(10, 10, 100, 100)) << "without an image the frame is taken as given";
    view.setImage(picture(200, 100));
    view.setFrame(QRectF(10, 10, 100, 100));
    // The 2:1 picture fills the width of 100 and is 50 high. The 50 points left are split above
    // and below, so y = 10 + 25 = 35.
    EXPECT_EQ(view.geometry(), QRect(10, 35, 100, 50));
    view.setBounds(QRectF(5, 5, 60, 60));
    EXPECT_EQ(view.size(), QSize(60, 30));
}

TEST(ImageScrollView, PaddedPictureWithShadowOnScreen)
{
    ImageScrollView v(QRectF(0, 0, 320, 240));
    QPalette pal = v.palette();
    // A fixed grey makes the margin and shadow pixels comparable whatever the platform's own
    // window colour is.
    pal.setColor(QPalette::Window, QColor(70, 70, 70));
    v.setPalette(pal);
    v.setPadEdges(true);
    v.displayImage(picture(300, 300));
    v.show();
    const QImage shot = test::grabAndSave(&v, QStringLiteral("scroll_view_padded.png"));
    // The picture is centred across, with a margin of about 12 points at top and bottom.
    const QRect content(v.containerView()->geometry().topLeft() + QPoint(12, 12), QSize(216, 216));
    // The padded container is square and fills the height, so it is 240 wide and starts at (320 -
    // 240) / 2 = 40.
    EXPECT_EQ(v.containerView()->geometry().width(), 240);
    EXPECT_EQ(shot.pixelColor(160, 120), QColor(Qt::darkCyan));
    EXPECT_EQ(shot.pixelColor(content.left() - 8, 120), QColor(70, 70, 70)) << "the margin";
    EXPECT_NE(shot.pixelColor(content.left() - 1, 120), QColor(70, 70, 70)) << "the shadow's edge";
}

TEST(ImageScrollView, ServesTheScrollScreens)
{
    // The factory has to be in place before the screen is created, since the screen takes its
    // scroll view from it.
    installImageScrollViewForScreens();
    ScrollViewController screen(picture(800, 600));
    QWidget* view = screen.view();
    view->resize(400, 300);
    auto* scroll = qobject_cast<ImageScrollView*>(screen.scrollView()->widget());
    ASSERT_NE(scroll, nullptr);
    // The widget is resized directly instead of through setFrame, so the limits and the padding
    // are then worked out by explicit calls.
    scroll->resize(400, 300);
    scroll->setMaxMinZoomScalesForBounds();
    scroll->updatePadding();
    EXPECT_DOUBLE_EQ(scroll->fitScale(), 0.5);
    ASSERT_NE(screen.displayedView(), nullptr);
    screen.scrollView()->handleDoubleTap(QPointF(200, 150));
    EXPECT_GT(scroll->zoomScale(), 0.5) << "a double tap at the fit zooms in";
    // The factory is shared by the whole process. An empty function takes it out again, so that
    // later tests do not get this scroll view.
    ScrollViewController::setScrollViewFactory({});
}
