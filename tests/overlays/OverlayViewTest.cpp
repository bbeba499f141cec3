/*
 * Checks the interactive overlay view from its matrix up to its painted pixels: the layer
 * transform is compared with a product built by hand, then scale limits, handle layout, hit
 * testing, gesture rules, popovers, stacking and edge blending are tested on live widgets. Most
 * view tests parent the overlay to a canvas, drive it through its public methods and read the
 * result back from its getters or from a grab of the canvas. The device profile and the virtual
 * clock are shared by the whole process, so a test that changes the profile has to put it back.
 * Only the mouse and popover tests show a real window.
 */
#include "overlays/IconImageView.h"
#include "overlays/NineArrowView.h"
#include "overlays/OneFingerRotationGestureRecognizer.h"
#include "overlays/OverlayPictureView.h"
#include "overlays/OverlayTransform.h"
#include "overlays/RotateScaleMoveView.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/GestureRecognizer.h"
#include "TestSupport.h"
#include "ui/CustomSlider.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace inkora;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The top-left block, half the width and a third of the height, is green and the rest red, so
// pixel checks depend on where they sample. At 150 × 100 the block covers 75 × 33 pixels; its red
// channel is 20 against 200 elsewhere.
platform::ImagePtr picture(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(200, 40, 40));
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h / 3, QColor(20, 160, 40)); // asymmetric
    return platform::Image::fromQImage(img);
}

// Replaces the current profile for the whole process, so the caller must restore it when done.
void setPhone(bool phone)
{
    // Starting from the desktop profile means that a call with false also undoes an earlier phone
    // setting.
    platform::DeviceProfile d = platform::DeviceProfile::desktop();
    if (phone) {
        d.idiom = platform::DeviceProfile::Idiom::Phone;
        d.screenBounds = QSizeF(320, 568);
    }
    platform::DeviceProfile::setCurrent(d);
}

// An 800 × 600 canvas that is never shown. It becomes the Qt parent of the overlays placed on it,
// so they are deleted with it and a test must not delete them itself.
struct Host {
    QWidget canvas;
    Host() { canvas.resize(800, 600); }
    RotateScaleMoveView* place(RotateScaleMoveView* v)
    {
        v->setParent(&canvas);
        // Setting the parent does not stand in for this call, which tells the overlay that it has
        // arrived on its canvas; it has to come second, when the parent is already known.
        v->didMoveToSuperview();
        return v;
    }
};

// A hand-built row-vector product for the reference.
Matrix4 rot(int axis, double deg)
{
    const double a = deg * kPi / 180, c = std::cos(a), s = std::sin(a);
    Matrix4 m;
    // Axis 0 is x, 1 is y and anything else z. Each row is the image of one axis, since points are
    // row vectors: a z turn of 90° has {0, 1, 0, 0} as its first row and so sends x to y.
    if (axis == 0)
        m.m = {{{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}}};
    else if (axis == 1)
        m.m = {{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
    else
        m.m = {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    return m;
}

} // namespace

TEST(OverlayTransform, MatchesTheHandBuiltProduct)
{
    struct Case {
        double sx, sy, rx, ry, rz, p;
        QSizeF size;
        bool bounds;
        double m34;
    };
    // The last column is -1 / (larger scale × distance), where the distance is p, or the mean of
    // width and height when p is 0. First row: 2 × (300 + 100) / 2 = 400, giving -0.0025. Third
    // row: 1.5 × 250 = 375.
    const Case cases[] = {
        {1, 2, 0, 0, 0, 0, {300, 100}, false, -0.0025},
        {2, 2, 30, 20, 45, 0, {100, 100}, false, -1.0 / 200},
        {1.5, 0.5, 10, -60, 190, 250, {40, 80}, false, -1.0 / 375},
        {3, 1, 0, 30, 0, 0, {100, 300}, true, -1.0 / 600},
    };
    for (const Case& c : cases) {
        OverlayTransformInput in{c.sx, c.sy, c.rx, c.ry, c.rz, c.p, c.size, c.bounds};
        const Matrix4 got = overlayLayerTransform(in);
        // With the bounds flag set, the scale stays out of the matrix but still counts in the
        // perspective term: the last case expects 3 × 200 = 600 there. Depth takes the larger of
        // the two scales, the same one that the perspective distance is multiplied by, so scaling
        // up does not strengthen the perspective.
        Matrix4 s = c.bounds ? Matrix4() : Matrix4::scale(c.sx, c.sy, std::max(c.sx, c.sy));
        Matrix4 z = rot(2, c.rz);
        // The perspective term shares a matrix with the z turn, so it acts on the depth left by
        // the two tilts and the scale.
        z.m[2][3] = c.m34;
        // Reading from the innermost call outwards: y tilt, x tilt, scale, then z turn with
        // perspective. Matrix products do not commute, so swapping any of these changes the
        // expected result once several angles are set.
        const Matrix4 want = Matrix4::concat(Matrix4::concat(Matrix4::concat(rot(1, c.ry), rot(0, c.rx)), s), z);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR(got(i, j), want(i, j), 1e-12) << i << j << " rx " << c.rx;
    }
    // The 2-D projection takes (m11, m12, m14, m21, m22, m24, m41, m42, m44).
    OverlayTransformInput in{1, 1, 0, 40, 0, 0, {100, 100}, false};
    // A y tilt is used because it makes the x-to-w term non-zero: here -sin 40° × -1/100 is about
    // 0.0064. With no tilt the comparison below would only match zeros.
    const Matrix4 m = overlayLayerTransform(in);
    const QTransform q = m.toQTransform();
    EXPECT_DOUBLE_EQ(q.m13(), m(0, 3));
    EXPECT_DOUBLE_EQ(q.m31(), m(3, 0));
}

TEST(OverlayTransform, EmptyContentGetsNoPerspectiveTerm)
{
    // Both sizes have a mean that cannot serve as a distance, 0 and -2.5, so the term must be left
    // at zero instead of being divided out.
    for (QSizeF size : {QSizeF(0, 0), QSizeF(-5, 0)}) {
        OverlayTransformInput in{1, 1, 30, 30, 0, 0, size, false};
        const Matrix4 m = overlayLayerTransform(in);
        EXPECT_TRUE(m.isFinite());
        EXPECT_EQ(m(2, 3), 0.0);
    }
    // The size is fine here, but zero scales bring the distance to 0 × 100 = 0, which must not put
    // an infinity into the matrix.
    OverlayTransformInput zero{0, 0, 30, 0, 0, 0, {100, 100}, false};
    EXPECT_TRUE(overlayLayerTransform(zero).isFinite());
}

TEST(OverlayView, ScaleLimitsAreInclusivePerAxis)
{
    RotateScaleMoveView v;
    v.setContentView(new QWidget);
    // The factor multiplies the scale stored at the start of the gesture, not the current one: 2 ×
    // 5 = 10 is just allowed, while 2 × 5.01 = 10.02 is refused and leaves 10 in place.
    v.scaleStartX = 2;
    EXPECT_TRUE(v.applyDeltaScaleX(5));
    EXPECT_EQ(v.scaleX(), 10);
    EXPECT_FALSE(v.applyDeltaScaleX(5.01));
    EXPECT_EQ(v.scaleX(), 10);
    v.setMaxScale(4);
    v.scaleStartX = 1;
    // The product is what counts against the limit of 4: 3 × 1.5 = 4.5 is refused for y while 1 ×
    // 1.5 is taken for x. The refused axis keeps its present scale of 1 and does not jump to its
    // start value.
    v.scaleStartY = 3;
    EXPECT_TRUE(v.applyDeltaScaleX(1.5));
    EXPECT_FALSE(v.applyDeltaScaleY(1.5));
    EXPECT_EQ(v.scaleX(), 1.5);
    EXPECT_EQ(v.scaleY(), 1);
    // No minimum set: anything positive.
    EXPECT_TRUE(v.applyDeltaScaleX(1e-6));
    // Absurd or non-finite factors are refused; the overlay stays as it was.
    const double before = v.scaleX();
    for (double f : {1e30, qQNaN(), qInf(), -1.0})
        EXPECT_FALSE(v.applyDeltaScaleX(f));
    EXPECT_EQ(v.scaleX(), before);
}

TEST(OverlayView, DefaultBoxCentredAndHandlesPerDevice)
{
    struct Case {
        bool phone;
        double uiScale;
        double box;
        QRectF rotate, more, resize;
    };
    // The box is 150 units a side on the phone and 200 on the desktop profile, the handles 40 and
    // 44, all times the UI scale. The far handles start at box minus handle: 300 - 80 = 220 and
    // 400 - 88 = 312.
    const Case cases[] = {
        {true, 2, 300, {0, 0, 80, 80}, {220, 0, 80, 80}, {220, 220, 80, 80}},
        {false, 2, 400, {0, 0, 88, 88}, {312, 0, 88, 88}, {312, 312, 88, 88}},
        {true, 1, 150, {0, 0, 40, 40}, {110, 0, 40, 40}, {110, 110, 40, 40}},
    };
    for (const Case& c : cases) {
        // Comes before the overlay is built, because the default box and the handle sizes depend
        // on the device.
        setPhone(c.phone);
        Host host;
        auto* v = new RotateScaleMoveView;
        v->setUiScale(c.uiScale);
        v->setContentView(new OverlayPictureView(picture(50, 50)));
        host.place(v);
        EXPECT_EQ(v->bounds(), QRectF(0, 0, c.box, c.box));
        EXPECT_EQ(v->center(), QPointF(400, 300));
        EXPECT_EQ(v->rotateIcon()->frame(), c.rotate);
        EXPECT_EQ(v->moreIcon()->frame(), c.more);
        EXPECT_EQ(v->resizeIcon()->frame(), c.resize);
        EXPECT_TRUE(v->moreIcon()->isHidden());
        EXPECT_EQ(v->initialScale(), 1);
    }
    // A 400 × 400 box on a pad: the handles stay 140 from the centre.
    setPhone(false);
    Host host;
    auto* v = new RotateScaleMoveView(QRectF(0, 0, 400, 400));
    v->setContentView(new QWidget);
    host.place(v);
    // The 140 is measured to the inner edge of a handle. With the centre at 200, the left one ends
    // at 200 - 140 = 60 and starts at 60 - 44 = 16, and the right one starts at 200 + 140 = 340.
    EXPECT_EQ(v->rotateIcon()->frame(), QRectF(16, 16, 44, 44));
    EXPECT_EQ(v->moreIcon()->frame(), QRectF(340, 16, 44, 44));
    EXPECT_EQ(v->resizeIcon()->frame(), QRectF(340, 340, 44, 44));
    platform::DeviceProfile::resetToDesktop();
}

TEST(OverlayView, SecondContentIgnoredTripleTapResetAndBadInput)
{
    Host host;
    auto* v = new RotateScaleMoveView(QRectF(0, 0, 200, 200));
    auto* first = new QWidget;
    v->setContentView(first);
    // The second widget is a child of the first, so it still has an owner when the overlay ignores
    // it.
    v->setContentView(new QWidget(first));
    EXPECT_EQ(v->contentView(), first);
    host.place(v);
    v->rotateX(30);
    v->rotateZ(50);
    v->scaleStartX = v->scaleStartY = 1;
    v->applyDeltaScaleX(2);
    v->updateTransform();
    EXPECT_FALSE(v->contentTransform().isIdentity());
    v->reset();
    EXPECT_EQ(v->rotationX(), 0);
    EXPECT_EQ(v->rotationZ(), 0);
    EXPECT_TRUE(v->contentTransform().isIdentity());
    EXPECT_EQ(v->scaleX(), v->initialScale());
    // Bad input keeps the overlay as it was.
    const QPointF c = v->center();
    // A NaN and a finite but absurd coordinate are both refused outright; neither is clamped to
    // some limit.
    v->setCenter(QPointF(qQNaN(), 3));
    v->setCenter(QPointF(1e300, 3));
    EXPECT_EQ(v->center(), c);
    // A huge angle is dropped, not wrapped: 1e9 modulo 360 would be 280, yet the rotation has to
    // stay 0.
    v->rotateZ(1e9);
    v->rotateX(qQNaN());
    EXPECT_EQ(v->rotationZ(), 0);
    EXPECT_EQ(v->rotationX(), 0);
    EXPECT_TRUE(v->contentTransform().isFinite());
}

TEST(OverlayView, HitAndMissThroughATilt)
{
    Host host;
    auto* v = new RotateScaleMoveView(QRectF(0, 0, 400, 400));
    v->setContentView(new OverlayPictureView(picture(100, 100)));
    host.place(v);
    // Puts the content in the middle of the box, at 150 to 250 on both axes, so its untilted right
    // edge is at x 250. The 60° tilt halves the width even before perspective, as cos 60° = 0.5.
    v->setContentFrame(QRectF(150, 150, 100, 100));
    v->rotateY(60);
    // Take points from the painted widget: opaque pixels are hits, transparent ones
    // that are outside the box too are misses.
    host.canvas.resize(800, 600);
    // The grab paints the canvas without a window on screen and is in canvas coordinates, whereas
    // the hit tests take overlay coordinates; the frame's origin is added before sampling.
    const QImage shot = host.canvas.grab().toImage();
    const QTransform t = v->contentToOverlay();
    // Centre of the content: hit; the tilted edge (x 95 of 100 projects inward): the
    // far side of the unprojected content is outside the projected shape.
    const QPointF centre = t.map(QPointF(50, 50));
    EXPECT_EQ(v->hitTest(centre), RotateScaleMoveView::Hit::Content);
    EXPECT_TRUE(v->contentContains(centre));
    const QPointF inside = t.map(QPointF(95, 50));
    EXPECT_TRUE(v->contentContains(inside));
    // Just outside the projected right edge, still inside the unprojected content.
    const QPointF outside = t.map(QPointF(100, 50)) + QPointF(3, 0);
    // Makes sure the point would still lie within the untilted rectangle, so that a check against
    // the plain frame could not pass the next line.
    EXPECT_LT(outside.x(), 250);
    EXPECT_FALSE(v->contentContains(outside));
    // The painted pixels agree.
    const QPointF o = v->frame().topLeft();
    const QColor atCentre = shot.pixelColor((centre + o).toPoint());
    EXPECT_GT(atCentre.red(), 150);
    // Outside the box and the content: nothing.
    EXPECT_EQ(v->hitTest(QPointF(-50, -50)), RotateScaleMoveView::Hit::None);
}

TEST(OverlayView, HandlesWinOnlyOutsideTheHalfSecondWindow)
{
    // The half-second window is measured in time, so the virtual clock lets the test step past it
    // without waiting.
    test::useVirtualClock();
    Host host;
    auto* v = new RotateScaleMoveView(QRectF(0, 0, 400, 400));
    v->setContentView(new QWidget);
    host.place(v);
    const QPointF onRotate = v->rotateIcon()->frame().center();
    EXPECT_EQ(v->hitTest(onRotate), RotateScaleMoveView::Hit::RotateHandle);
    // Hit testing is not a pure query here: after this content hit a gesture counts as in
    // progress, and the same handle point then answers as content. The order of these checks
    // therefore matters.
    EXPECT_EQ(v->hitTest(QPointF(200, 200)), RotateScaleMoveView::Hit::Content);
    EXPECT_TRUE(v->gestureInProgress());
    // A second finger on the handle within 0.5 s joins the content.
    EXPECT_EQ(v->hitTest(onRotate), RotateScaleMoveView::Hit::Content);
    test::runFor(0.6);
    EXPECT_FALSE(v->gestureInProgress());
    EXPECT_EQ(v->hitTest(v->resizeIcon()->frame().center()), RotateScaleMoveView::Hit::ResizeHandle);
}

TEST(OverlayView, ArbitrationOnlyCombinesPinchRotationAndPan)
{
    Host host;
    auto* v = new RotateScaleMoveView(QRectF(0, 0, 200, 200));
    v->setContentView(new QWidget);
    host.place(v);
    // A recognizer on the canvas that does not belong to the overlay, to tell the rules for
    // strangers from those among the overlay's own.
    auto* other = new platform::PanGestureRecognizer;
    platform::addGestureRecognizer(&host.canvas, other);
    const auto all = v->allRecognizers();
    ASSERT_EQ(all.size(), 11u);
    for (auto* a : all)
        for (auto* b : all) {
            // Both operands use the same predicate, so a pair may run together only when each
            // member is the pinch, the rotation or the pan. The loops cover both argument orders
            // and each recognizer paired with itself.
            const bool twoOrPan = [&](platform::GestureRecognizer* r) {
                return r == v->pinchGesture() || r == v->rotateGesture() || r == v->panGesture();
            }(a) && [&](platform::GestureRecognizer* r) {
                return r == v->pinchGesture() || r == v->rotateGesture() || r == v->panGesture();
            }(b);
            EXPECT_EQ(v->shouldRecognizeSimultaneously(*a, *b), twoOrPan);
        }
    EXPECT_FALSE(v->shouldRecognizeSimultaneously(*v->panGesture(), *other));
    // The pan takes precedence over a foreign recognizer and over the overlay's own tap, but not
    // over its long press or pinch. The tap claims no such precedence over the foreign one.
    EXPECT_TRUE(v->shouldBeRequiredToFailBy(*v->panGesture(), *other));
    EXPECT_TRUE(v->shouldBeRequiredToFailBy(*v->panGesture(), *v->tapGesture()));
    EXPECT_FALSE(v->shouldBeRequiredToFailBy(*v->panGesture(), *v->longPressGesture()));
    EXPECT_FALSE(v->shouldBeRequiredToFailBy(*v->panGesture(), *v->pinchGesture()));
    EXPECT_FALSE(v->shouldBeRequiredToFailBy(*v->tapGesture(), *other));
}

TEST(OverlayView, MouseDragMoves)
{
    QWidget window;
    window.resize(800, 600);
    auto* canvas = new QWidget(&window);
    canvas->resize(800, 600);
    auto* v = new RotateScaleMoveView(QRectF(0, 0, 200, 200));
    v->setContentView(new OverlayPictureView(picture(80, 80)));
    v->setParent(canvas);
    v->didMoveToSuperview();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPointF c0 = v->center();
    // Drag the content with the mouse: the one-finger pan.
    QWidget* target = canvas->childAt(c0.toPoint());
    // childAt returns the deepest widget that takes the mouse, so getting the overlay itself shows
    // that its content does not intercept the drag.
    ASSERT_EQ(target, v);
    const QPoint start = v->mapFrom(canvas, c0.toPoint());
    QTest::mousePress(v, Qt::LeftButton, {}, start);
    // The widget follows the drag: each position is given in its place at that moment.
    auto inV = [&](QPoint canvasPoint) { return v->mapFromGlobal(canvas->mapToGlobal(canvasPoint)); };
    // Each step is about 5.8 points long, so the second one, at (10, 6) and 11.7 from the start,
    // is the first past the hysteresis. The drag ends at (50, 30), which leaves a move of (40,
    // 24).
    for (int i = 1; i <= 10; ++i)
        QTest::mouseMove(v, inV(c0.toPoint() + QPoint(5 * i, 3 * i)));
    QTest::mouseRelease(v, Qt::LeftButton, {}, inV(c0.toPoint() + QPoint(50, 30)));
    // The move counts from where the pan began (after its 10-point hysteresis).
    EXPECT_EQ(v->center(), c0 + QPointF(40, 24));
    // Turning by the handle with the mouse: OverlayBurn.HandleTurnsAnOverlayOnTheScrolledCanvas.
}

TEST(OverlayView, TwoTouchesFailTheOneFingerRotation)
{
    QWidget w;
    auto* r = new OneFingerRotationGestureRecognizer;
    platform::addGestureRecognizer(&w, r);
    auto t1 = std::make_shared<platform::Touch>();
    auto t2 = std::make_shared<platform::Touch>();
    // Both touches arrive in a single call, and that alone must fail the recognizer, before either
    // has moved.
    r->touchesBegan({t1, t2});
    EXPECT_EQ(r->state(), platform::GestureRecognizerState::Failed);
}

TEST(OverlayHandles, NineArrowTagsAndResizeSteps)
{
    // The tag counts down the columns: tag / 3 is the column and tag % 3 the row, each less one.
    // Tag 7 gives (1, 0), tag 0 gives (-1, -1), and tag 4 would give no movement, which is why it
    // has no button.
    for (int t = 0; t < 9; ++t) {
        EXPECT_EQ(NineArrowView::stepForTag(t), QPointF(t / 3 - 1, t % 3 - 1));
    }
    NineArrowView pad(QRectF(10, 20, 0, 0));
    EXPECT_EQ(pad.size(), QSize(180, 180));
    EXPECT_EQ(pad.pos(), QPoint(10, 20));
    EXPECT_EQ(pad.buttonWithTag(4), nullptr);
    ASSERT_NE(pad.buttonWithTag(7), nullptr);
    // Button centres lie 50 apart around the middle of the 180-point pad: tag 7 is centred at (90
    // + 50, 90), and half of its 50-point size brings the corner to (115, 65).
    EXPECT_EQ(pad.buttonWithTag(7)->geometry(), QRect(115, 65, 50, 50));
    std::vector<QPointF> steps;
    pad.block = [&](NineArrowView&, double dx, double dy) { steps.emplace_back(dx, dy); };
    pad.arrowButtonTapped(7);
    pad.arrowButtonTapped(0);
    EXPECT_EQ(steps, (std::vector<QPointF>{{1, 0}, {-1, -1}}));
    // Held: about 40 steps a second until released.
    test::useVirtualClock();
    steps.clear();
    pad.startRepeating(7);
    test::runFor(0.26);
    pad.stopRepeating();
    test::runFor(0.2);
    // At 40 a second, 0.26 s gives about 10 steps. Had the repeat gone on after the stop, the
    // further 0.2 s would have added about 8 and broken the upper bound.
    EXPECT_GE(steps.size(), 10u);
    EXPECT_LE(steps.size(), 12u);

    RotateScaleMoveView v;
    v.setContentView(new QWidget);
    v.scaleStartX = v.scaleStartY = 1;
    for (int i = 0; i < 5; ++i)
        v.resizeStep(1, 0);
    // Steps add 0.02 to the factor and do not compound: 1 + 5 × 0.02 = 1.1, whereas 1.02 to the
    // fifth power would be about 1.104.
    EXPECT_NEAR(v.scaleX(), 1.1, 1e-6);
    EXPECT_EQ(v.scaleY(), 1);
    RotateScaleMoveView w;
    w.setContentView(new QWidget);
    w.setMaxScale(1.05);
    w.scaleStartX = w.scaleStartY = 1;
    for (int i = 0; i < 3; ++i)
        w.resizeStep(1, 0);
    // The third step would reach 1.06, above the limit of 1.05, so it is refused and the stored
    // factor stays at 1.04 as well. If the factor kept growing, steps back would first have to
    // work off the excess.
    EXPECT_NEAR(w.resizeFactorX(), 1.04, 1e-6);
    EXPECT_NEAR(w.scaleX(), 1.04, 1e-6);
    w.resizeStep(-1, 0); // the other way works at once
    EXPECT_NEAR(w.scaleX(), 1.02, 1e-6);
}

TEST(OverlayHandles, PopoversRotationActionsAndDelete)
{
    QWidget window;
    window.resize(1024, 768);
    auto* canvas = new QWidget(&window);
    canvas->resize(1024, 768);
    auto* v = new RotateScaleMoveView(QRectF(0, 0, 300, 300));
    v->setContentView(new OverlayPictureView(picture(80, 80)));
    v->setParent(canvas);
    v->didMoveToSuperview();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    v->setRotationZ(-30);
    v->showRotationPopover();
    ASSERT_NE(v->rotationPopover(), nullptr);
    // The -30 set above reads back as 330, the same turn expressed within the range of sliders
    // that end at 360.
    EXPECT_EQ(v->rotationZ(), 330);
    ASSERT_NE(v->rotateZSlider(), nullptr);
    EXPECT_EQ(v->rotateZSlider()->value(), 330.f);
    EXPECT_EQ(v->rotateXSlider()->maximumValue(), 360.f);
    Balloonet* again = v->rotationPopover();
    v->showRotationPopover();
    EXPECT_EQ(v->rotationPopover(), again) << "only moved";
    // Dismissing without animation clears the popover and its slider pointers before the call
    // returns; the checks below do not run the event loop first.
    again->dismiss(false);
    EXPECT_EQ(v->rotationPopover(), nullptr);
    EXPECT_EQ(v->rotateZSlider(), nullptr);

    v->showActionsPopover();
    ASSERT_NE(v->actionsPopover(), nullptr);
    QStringList items;
    // Counts the buttons while no custom options are set, so the three entries are the built-in
    // ones.
    for (QWidget* w : v->actionsPopover()->subviewsArray())
        if (auto* b = qobject_cast<QPushButton*>(w))
            items << b->text();
    EXPECT_EQ(items.size(), 3) << items.join(",").toStdString();
    v->actionsPopover()->dismiss(false);

    // Set before the popover is opened. The choice is then passed straight to the selection
    // handler, with no click on a button.
    v->customOptions = {QStringLiteral("Glow")};
    QString custom;
    v->customOptionBlock = [&](RotateScaleMoveView&, const QString& s) { custom = s; };
    v->showActionsPopover();
    v->balloonetDidSelectItem(*v->actionsPopover(), QStringLiteral("Glow"));
    EXPECT_EQ(custom, QStringLiteral("Glow"));
    test::runFor(0.5);

    v->showShadowPopover();
    ASSERT_NE(v->shadowPopover(), nullptr);
    v->shadowPopover()->dismiss(false);

    QPointer<RotateScaleMoveView> guard(v);
    bool deleted = false;
    v->deletedBlock = [&](RotateScaleMoveView&) { deleted = true; };
    v->showActionsPopover();
    // The item is recognised by its displayed text, so the test has to send the localized form.
    v->balloonetDidSelectItem(*v->actionsPopover(), platform::localized(QStringLiteral("Delete")));
    EXPECT_TRUE(deleted);
    // The overlay is off the canvas as soon as the handler returns, but is still read here, so it
    // must not be destroyed within that call.
    EXPECT_EQ(v->parentWidget(), nullptr);
    test::runFor(0.5);
    QApplication::processEvents();
}

TEST(OverlayView, LongPressSendsBackUnlessRearmost)
{
    Host host;
    auto* a = host.place(new RotateScaleMoveView(QRectF(0, 0, 100, 100)));
    auto* b = host.place(new RotateScaleMoveView(QRectF(0, 0, 100, 100)));
    a->setContentView(new QWidget);
    b->setContentView(new QWidget);
    int sent = 0;
    a->sentToBackBlock = [&](RotateScaleMoveView&) { ++sent; };
    b->sentToBackBlock = [&](RotateScaleMoveView&) { ++sent; };
    // The first overlay placed is already the rearmost, so this does nothing and its block is not
    // called.
    a->sendToBack();
    EXPECT_EQ(sent, 0);
    b->sendToBack();
    EXPECT_EQ(sent, 1);
    // Qt keeps child widgets in stacking order from back to front, so the first match is the
    // rearmost overlay. The search is limited to direct children of the canvas.
    QList<RotateScaleMoveView*> order = host.canvas.findChildren<RotateScaleMoveView*>(Qt::FindDirectChildrenOnly);
    EXPECT_EQ(order.front(), b);
}

TEST(OverlayView, FrameLinesAreTaggedChildViewsBelowTheHandles)
{
    Host host;
    // An opaque white background gives the half-transparent lines a known colour to blend with and
    // makes points outside the box easy to recognise.
    host.canvas.setAutoFillBackground(true);
    QPalette pal = host.canvas.palette();
    pal.setColor(QPalette::Window, Qt::white);
    host.canvas.setPalette(pal);
    auto* v = new RotateScaleMoveView(QRectF(0, 0, 300, 200));
    v->setUiScale(2);
    v->setContentView(new OverlayPictureView(picture(150, 100)));
    v->disableAutoCentering = true;
    host.place(v);
    v->setCenter(QPointF(400, 300));
    auto* outer = host.canvas.findChild<OverlayFrameLineView*>(QStringLiteral("borderView"));
    auto* inner = host.canvas.findChild<OverlayFrameLineView*>(QStringLiteral("borderView2"));
    ASSERT_TRUE(outer && inner);
    EXPECT_EQ(outer, v->borderView());
    EXPECT_EQ(outer->tag(), -1);
    EXPECT_EQ(inner->tag(), -2);
    EXPECT_EQ(outer->parentWidget(), v);
    EXPECT_EQ(outer->color(), QColor::fromRgbF(0, 0, 0, 0.4));
    EXPECT_EQ(inner->color(), QColor::fromRgbF(1, 1, 1, 0.4));
    EXPECT_DOUBLE_EQ(outer->lineWidth(), 2);
    EXPECT_TRUE(outer->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Stacking: the handles above the lines.
    const QObjectList kids = v->children();
    // Later children are painted over earlier ones, so a lower index means that the line lies
    // beneath the handle.
    EXPECT_LT(kids.indexOf(outer), kids.indexOf(v->rotateIcon()));
    EXPECT_LT(kids.indexOf(inner), kids.indexOf(v->resizeIcon()));
    // On screen: the black line on the box's edge, the white one just inside (the
    // box is 300 × 200 around (400, 300): its left edge at x 250).
    const QImage shot = host.canvas.grab().toImage();
    // The box's left edge at x 250, above the picture's green corner (red 20).
    const QColor outside = shot.pixelColor(245, 250), edge = shot.pixelColor(250, 250),
                 inside = shot.pixelColor(253, 250), picture = shot.pixelColor(262, 250);
    EXPECT_EQ(outside, QColor(Qt::white));
    // Black at 0.4 over the green corner leaves red at 0.6 × 20 = 12. White at 0.4 gives 102 + 12
    // = 114, well over the picture's 20 plus the margin of 40 asked for below.
    EXPECT_LT(edge.red(), 30) << "black at 0.4 over the picture";
    EXPECT_GT(inside.red(), picture.red() + 40) << "white at 0.4 just inside";
    // The lines follow a move.
    v->setCenter(QPointF(420, 300));
    const QImage moved = host.canvas.grab().toImage();
    EXPECT_LT(moved.pixelColor(270, 250).red(), 30);
    EXPECT_EQ(moved.pixelColor(250, 250), QColor(Qt::white));
}

TEST(OverlayView, TiltedPictureEdgeShowsItsAntialiasing)
{
    Host host;
    host.canvas.setAutoFillBackground(true);
    QPalette pal = host.canvas.palette();
    pal.setColor(QPalette::Window, Qt::white);
    host.canvas.setPalette(pal);
    QImage solid(240, 160, QImage::Format_ARGB32_Premultiplied);
    solid.fill(QColor(200, 40, 40));
    // A small box, so that the picture's edges lie outside it where only the
    // picture's own shape decides what shows.
    auto* v = new RotateScaleMoveView(QRectF(0, 0, 100, 100));
    v->setContentView(new OverlayPictureView(platform::Image::fromQImage(solid)));
    v->disableAutoCentering = true;
    host.place(v);
    v->setCenter(QPointF(400, 300));
    // The content shares the box's centre (50, 50) but sticks out by 70 on the left and right and
    // by 30 above and below.
    v->setContentFrame(QRectF(-70, -30, 240, 160));
    // An angle off the pixel grid makes the edges cut pixels at many different coverages, which
    // gives blended values to compare.
    v->rotateZ(17);
    const QImage shot = host.canvas.grab().toImage();

    // The same picture through the same transform, painted with nothing clipping it.
    QImage reference(shot.size(), QImage::Format_ARGB32_Premultiplied);
    reference.fill(Qt::white);
    {
        // The painter lives in its own block so that it has finished with the reference image
        // before the pixels are read.
        QPainter p(&reference);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setTransform(v->contentToSuperview());
        p.drawImage(v->contentBounds(), solid);
    }
    // Every partly covered pixel of the edge outside the box (frame lines and handles
    // are inside it) shows about as blended as the unclipped paint.
    const QRect box = v->frame().toAlignedRect().adjusted(-4, -4, 4, 4);
    int edge = 0, off = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            // Green runs from 40 in the picture to 255 in the background, so values from 60 to 235
            // are pixels covered by roughly 9 to 91 percent. Fully covered and empty pixels are
            // left out, since they would match even with a jagged edge.
            const int want = qGreen(reference.pixel(x, y));
            if (box.contains(x, y) || want < 60 || want > 235)
                continue;
            ++edge;
            if (std::abs(qGreen(shot.pixel(x, y)) - want) > 40)
                ++off;
        }
    // Without a minimum count, a picture that was missing or entirely inside the box would leave
    // nothing to compare and the next check would pass. That check allows 2 percent of the edge
    // pixels to differ, so 4 out of 200.
    ASSERT_GT(edge, 200) << "the tilted edges outside the box";
    EXPECT_LE(off, edge / 50) << off << " of " << edge << " edge pixels not blended as painted";
}
