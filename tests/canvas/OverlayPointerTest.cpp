// The movable overlay on the real canvas, driven by pointer events given to the window:
// Qt finds the widget under the pointer (a handle, the overlay, the canvas) as it does for
// a real mouse, and the gesture arena takes it from there.
#include "CanvasInput.h"

#include "canvas/DrawGestureRecognizer.h"
#include "canvas/DrawUndoManager.h"
#include "canvas/DrawableImageView.h"
#include "overlays/IconImageView.h"
#include "overlays/OverlayPictureView.h"
#include "overlays/RotateScaleMoveView.h"
#include "ui/ImageScrollView.h"
#include "ui/Balloonet.h"

#include <QPainter>
#include <QWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace inkora;
using State = platform::GestureRecognizerState;

namespace {

// Sends mouse events to the native window and not to a widget, so positions are in the coordinates
// of top, and widgets passed to at must lie inside it. windowHandle is null until top has a native
// window, hence the check after the scroll view is exposed.
struct Pointer {
    QWidget* top;
    QWindow* window() const { return top->windowHandle(); }
    QPoint at(const QWidget* w, QPointF local) const { return w->mapTo(top, local.toPoint()); }
    QPoint centreOf(const QWidget* w) const { return at(w, QRectF(w->rect()).center()); }
    void click(QPoint p) const
    {
        QTest::mousePress(window(), Qt::LeftButton, {}, p);
        QTest::mouseRelease(window(), Qt::LeftButton, {}, p);
        settle();
    }
    // A drag through `points`, pressed at the first and released at the last.
    void drag(const std::vector<QPoint>& points) const
    {
        // The list must not be empty, as its first and last points are read unchecked. The loop
        // starts at 1 because the press has already used the first point.
        QTest::mousePress(window(), Qt::LeftButton, {}, points.front());
        for (std::size_t i = 1; i < points.size(); ++i)
            QTest::mouseMove(window(), points[i]);
        QTest::mouseRelease(window(), Qt::LeftButton, {}, points.back());
        settle();
    }
    // Gives steps + 1 points with both ends included. Each is worked out from a, so rounding to
    // whole pixels does not add up: for a way of (60, 40) in 12 steps the first point is (5, 3)
    // further on and the last is exactly b.
    static std::vector<QPoint> line(QPoint a, QPoint b, int steps = 12)
    {
        std::vector<QPoint> out;
        for (int i = 0; i <= steps; ++i)
            out.push_back(a + (b - a) * i / steps);
        return out;
    }
    // Past the overlay's half-second window after a touch on its content.
    static void settle() { test::runFor(0.6); }
};

platform::ImagePtr picture(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(220, 30, 30));
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h / 3, QColor(30, 200, 40));
    return platform::Image::fromQImage(img);
}

} // namespace

// One overlay goes through a body drag, its three handles and a second body drag, then is burned,
// after which the canvas must take a drag as drawing. Nothing is reset in between, so a gesture
// that one part leaves hanging shows up as a failure in the next.
TEST(OverlayPointer, HandlesBodyAndCanvasAnswerThePointerInAnyOrder)
{
    test::useVirtualClock();
    auto info = test::makeDocument(900, 600);
    ImageScrollView scroll(QRectF(0, 0, 900, 600));
    auto* canvas = new DrawableImageView(info);
    scroll.displayView(canvas);
    scroll.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scroll));
    Pointer ptr{&scroll};
    ASSERT_NE(ptr.window(), nullptr);

    // As an editing mode places one: drawing off while the overlay floats.
    canvas->setEnableDrawing(false);
    auto* v = new RotateScaleMoveView(QRectF(0, 0, 300, 220));
    v->setContentView(new OverlayPictureView(picture(180, 120)));
    v->disableAutoCentering = true;
    v->addDefaultLongTapBlockInView(&scroll);
    canvas->addBurnableView(v);
    v->setCenter(QPointF(400, 300));
    test::runPending();

    // The body first: it moves.
    const QPointF c0 = v->center();
    // An overlay's centre is in canvas units; multiplying by the content scale gives the canvas
    // widget's pixels, which at then maps to the window.
    const QPoint body = ptr.at(canvas, c0 * canvas->contentScale());
    ptr.drag(Pointer::line(body, body + QPoint(60, 40)));
    ASSERT_NE(v->center(), c0) << "the body drag moves the overlay";

    // Then every handle, where Qt finds it under the pointer.
    struct Step {
        const char* what;
        std::function<void()> act;
        std::function<bool()> done;
    };
    const double rotation0 = v->rotationZ();
    double scale0 = 0;
    const std::vector<Step> steps = {
        {"click on the rotate handle opens the rotation popover",
         [&] { ptr.click(ptr.centreOf(v->rotateIcon())); }, [&] { return v->rotationPopover() != nullptr; }},
        {"drag on the rotate handle turns the picture",
         [&] {
             v->rotationPopover()->dismiss(false);
             const double s = canvas->contentScale();
             const QPointF centre = v->center() * s;
             // Subtracting the canvas's origin in the window brings the handle's centre into the
             // same coordinates as centre. The path then runs at a fixed radius through 0.6
             // radians, about 34.4 degrees, which the check allows to miss by 3.
             const QPointF h = QPointF(ptr.centreOf(v->rotateIcon()) - ptr.at(canvas, QPointF(0, 0)));
             const double r = std::hypot(h.x() - centre.x(), h.y() - centre.y());
             const double a0 = std::atan2(h.y() - centre.y(), h.x() - centre.x());
             std::vector<QPoint> path;
             for (int i = 0; i <= 20; ++i) {
                 const double a = a0 + 0.6 * i / 20;
                 path.push_back(ptr.at(canvas, centre + r * QPointF(std::cos(a), std::sin(a))));
             }
             ptr.drag(path);
         },
         [&] { return std::abs(v->rotationZ() - rotation0 - 0.6 * 57.29577951308232) < 3; }},
        {"drag on the resize handle resizes",
         [&] {
             // Read just before the drag, not at the start of the test, so that the check measures
             // this drag's growth alone.
             scale0 = v->scaleX();
             const QPoint h = ptr.centreOf(v->resizeIcon());
             ptr.drag(Pointer::line(h, h + QPoint(40, 30)));
         },
         [&] { return v->scaleX() > scale0 * 1.1 && v->scaleY() > scale0 * 1.1; }},
        {"click on the resize handle opens the resize popover",
         [&] { ptr.click(ptr.centreOf(v->resizeIcon())); }, [&] { return v->resizePopover() != nullptr; }},
        {"click on the more handle opens the actions popover",
         [&] {
             v->resizePopover()->dismiss(false);
             ptr.click(ptr.centreOf(v->moreIcon()));
         },
         [&] { return v->actionsPopover() != nullptr; }},
    };
    for (const Step& s : steps) {
        s.act();
        ASSERT_TRUE(s.done()) << s.what;
    }
    v->actionsPopover()->dismiss(false);
    const QPointF c1 = v->center();
    const QPoint body1 = ptr.at(canvas, c1 * canvas->contentScale());
    ptr.drag(Pointer::line(body1, body1 - QPoint(30, 20)));
    EXPECT_NE(v->center(), c1) << "the body still moves after the handles";

    // Burned and gone, the canvas draws again where the pointer drags.
    ASSERT_TRUE(canvas->burnBurnableViews());
    canvas->setEnableDrawing(true);
    std::vector<State> drawn;
    // The target notes each state the recogniser reports. A complete stroke has Began first and
    // Ended last; how many changes come between depends on the moves and is left open.
    canvas->drawGesture()->addTarget([&](platform::GestureRecognizer& g) { drawn.push_back(g.state()); });
    const QPoint far = ptr.at(canvas, QPointF(40, 40) * canvas->contentScale());
    ptr.drag(Pointer::line(far, far + QPoint(80, 30)));
    ASSERT_FALSE(drawn.empty()) << "the drawing recogniser took the drag";
    EXPECT_EQ(drawn.front(), State::Began);
    EXPECT_EQ(drawn.back(), State::Ended);
    canvas->drawUndoManager()->waitUntilIdle();
}
