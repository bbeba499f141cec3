// Crop on the drawing itself: the toolbox's Crop opens the image editor over the
// canvas, a handle is dragged with the mouse and Done cuts both layers.
#include "ShellTestSupport.h"

#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "effects/CropOverlayView.h"
#include "platform/foundation/Paths.h"
#include "settings/UserSettings.h"
#include "shell/helpers/DrawHelper.h"
#include "shell/helpers/ToolHelper.h"
#include "sources/BlankPage.h"
#include "ui/ImageScrollView.h"
#include "ui/ScrollViewController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>

using namespace inkora;
using inkora::test::ShellTest;

namespace {

// Drives the crop editor with synthetic mouse events. Marks written into the foreground show
// afterwards which part of the drawing was kept and where it landed.
class CanvasCropTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // Switched on before launch(), so the program runs on the virtual clock from its start and
        // runFor() can advance it.
        inkora::test::useVirtualClock();
        launch();
        inkora::test::runFor(1.0);
        UserSettings::sharedInstance().setShowConfirmationDialogs(false);
    }
    // Looked up on each call, since starting over or cropping may leave an earlier pointer stale.
    DrawableImageView* canvas() const { return main()->drawHelper()->drawableImage(); }

    // The foreground's pixel at drawing point (x, y), y downwards.
    std::uint8_t* pixel(int x, int y) const { return canvas()->info()->foreground()->getPixelAt(x, y); }
    // Writes the same value to all three colour bytes, so the channel order does not matter. Alpha
    // 255 is what markAt() takes as the sign of a mark.
    void mark(int x, int y, std::uint8_t value)
    {
        std::uint8_t* p = pixel(x, y);
        p[0] = p[1] = p[2] = value;
        p[3] = 255;
    }
    // Gives -1 where the pixel is not opaque, a value no mark can have, so a lost mark cannot pass
    // for a real one.
    int markAt(int x, int y) const { return pixel(x, y)[3] == 255 ? pixel(x, y)[0] : -1; }

    // Searches the open overlays for a navigation controller whose first controller is the image
    // editor. Returns null when there is none, which is also how a test can tell that the editor
    // has gone.
    static std::shared_ptr<ImageEditorViewController> openEditor()
    {
        for (const auto& panel : OverlayController::sharedInstance().overlayViewVCs())
            if (auto* nav = dynamic_cast<platform::NavigationController*>(panel.get()))
                if (!nav->viewControllers().isEmpty())
                    if (auto e = std::dynamic_pointer_cast<ImageEditorViewController>(nav->viewControllers().first()))
                        return e;
        return nullptr;
    }
    static void mouse(QWidget* w, QEvent::Type type, QPointF at)
    {
        // The last arguments are the button that changed and the buttons still held; on release
        // none is held any more.
        QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        // sendEvent() delivers before it returns, so an event on the stack is enough.
        QApplication::sendEvent(w, &e);
    }
    // Moves in ten equal steps with 0.02 s of test time between them: a drag of 200 points
    // advances 20 at a time. The last move already reaches the end point, so the release adds no
    // distance.
    static void drag(QWidget* w, QPointF from, QPointF to)
    {
        mouse(w, QEvent::MouseButtonPress, from);
        for (int i = 1; i <= 10; ++i) {
            inkora::test::runFor(0.02);
            mouse(w, QEvent::MouseMove, from + (to - from) * (i / 10.0));
        }
        mouse(w, QEvent::MouseButtonRelease, to);
        inkora::test::runPending();
    }
};

} // namespace

TEST_F(CanvasCropTest, DraggingAHandleCutsTheDrawingToTheBoxAtAnyZoom)
{
    struct Case {
        double zoom; // times the fit zoom
        // A null offset means that handle is left alone.
        QPointF topLeftBy, bottomRightBy; // handle drags in screen points
    };
    const Case cases[] = {
        {1.0, {200, 120}, {0, 0}},
        {1.0, {0, 0}, {-300, -150}},
        {2.5, {150, 100}, {-100, -80}},
        {0.6, {60, 40}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        ToolHelper* tools = main()->toolHelper();
        // The previous case left a cropped drawing behind, so each case begins on a new blank
        // page; the canvas is fetched only after that has settled.
        tools->confirmStartOverBlank();
        inkora::test::settleDelivery();
        DrawableImageView* v = canvas();
        ASSERT_TRUE(v);
        // The size before the crop, also used to place the marks. With a width of 800 and a height
        // of 600, gx 3 and gy 2 give the point (300, 150) and the value 19.
        const int w = int(v->info()->width()), h = int(v->info()->height());
        // Marks on a grid over the whole page, each with its own value.
        for (int gy = 1; gy < 8; ++gy)
            for (int gx = 1; gx < 8; ++gx)
                mark(w * gx / 8, h * gy / 8, std::uint8_t(gy * 8 + gx));
        v->info()->flush();
        auto* scroll = dynamic_cast<ImageScrollView*>(main()->scrollView()->widget());
        ASSERT_TRUE(scroll);
        // The zoom is relative to the fit scale, so the cases mean the same whatever the page and
        // window sizes are.
        scroll->setZoomScale(scroll->fitScale() * c.zoom, false);
        inkora::test::runPending();

        tools->showCrop();
        inkora::test::runFor(0.5);
        auto editor = openEditor();
        ASSERT_TRUE(editor);
        CropOverlayView* overlay = editor->cropOverlayView();
        QWidget* screen = editor->view();
        const QRectF box = overlay->cropRect();
        if (!c.topLeftBy.isNull()) {
            // The crop box is in overlay coordinates while the events go to the editor's view, so
            // the corner has to be mapped first.
            const QPointF at = overlay->mapTo(screen, box.topLeft().toPoint());
            drag(screen, at, at + c.topLeftBy);
        }
        if (!c.bottomRightBy.isNull()) {
            // The box is read again because the first drag may have changed it, as in the case
            // that moves both handles.
            const QPointF at = overlay->mapTo(screen, overlay->cropRect().bottomRight().toPoint());
            drag(screen, at, at + c.bottomRightBy);
        }
        // The crop and its label are read before Done closes the editor; they are the expected
        // result for the cut drawing.
        const QRectF crop = editor->adjustCropRectFromOverlay();
        const QString badge = editor->dimensionsLabel()->text();
        ASSERT_GT(crop.width(), 10);
        // Guards against a drag that missed its handle: an untouched box would keep the full
        // width, and the later checks would prove nothing.
        ASSERT_LT(crop.width(), w - 10);
        ASSERT_TRUE(inkora::test::finishImageEditor());
        inkora::test::runFor(0.5);

        v = canvas();
        ASSERT_TRUE(v);
        const QSize cut(int(v->info()->width()), int(v->info()->height()));
        EXPECT_EQ(QStringLiteral("%1x%2").arg(cut.width()).arg(cut.height()), badge);
        EXPECT_TRUE(main()->drawHelper()->statusLabelText().startsWith(badge));
        // Every mark inside the box is where the box puts it; none outside came along.
        const int x0 = int(crop.x()), y0 = int(crop.y());
        int inside = 0;
        for (int gy = 1; gy < 8; ++gy)
            for (int gx = 1; gx < 8; ++gx) {
                // Moves the mark into the cut drawing's coordinates: a mark at x 300 with the crop
                // starting at 200 is expected at 100.
                const int x = w * gx / 8 - x0, y = h * gy / 8 - y0;
                // Marks cut away are skipped, which also keeps pixel() from being asked for a
                // point outside the drawing.
                if (x < 0 || y < 0 || x >= cut.width() || y >= cut.height())
                    continue;
                ++inside;
                EXPECT_EQ(markAt(x, y), gy * 8 + gx) << gx << "," << gy;
            }
        // Without this, a box that held no marks would pass with nothing compared.
        EXPECT_GT(inside, 0);
        // The cut drawing is saved as any other; the one before waits as the previous drawing.
        EXPECT_TRUE(v->info()->saveToFile(platform::Paths::join(inkora::test::home(), QStringLiteral("cut.img"))));
        // The file with the previous drawing must still have the size from before the crop.
        auto before = DrawingInfo::createWithBackingFile(BlankPage::recentImagePath());
        ASSERT_TRUE(before);
        EXPECT_EQ(QSize(int(before->width()), int(before->height())), QSize(w, h));
    }
}

TEST_F(CanvasCropTest, ACropEdgeFollowsThePointerFromThePress)
{
    struct Case {
        double zoom; // times the fit zoom
        QPointF by;  // the drag of the top-left handle, screen points
    };
    // Only the top-left handle is dragged, and each case ends with Cancel, so the next one opens
    // on the same uncropped drawing.
    for (const Case& c : {Case{1.0, {200, 0}}, Case{1.0, {0, 150}}, Case{2.5, {120, 90}}, Case{0.6, {40, 30}}}) {
        SCOPED_TRACE(c.zoom);
        auto* scroll = dynamic_cast<ImageScrollView*>(main()->scrollView()->widget());
        ASSERT_TRUE(scroll);
        scroll->setZoomScale(scroll->fitScale() * c.zoom, false);
        inkora::test::runPending();
        main()->toolHelper()->showCrop();
        inkora::test::runFor(0.5);
        auto editor = openEditor();
        ASSERT_TRUE(editor);
        CropOverlayView* overlay = editor->cropOverlayView();
        QWidget* screen = editor->view();
        const QRectF box = overlay->cropRect();
        const QPointF at = overlay->mapTo(screen, box.topLeft().toPoint());
        drag(screen, at, at + c.by);
        const QRectF after = overlay->cropRect();
        // The edge must move by the pointer's own travel in screen points, whatever the zoom: a
        // left edge at 40 dragged by 200 ends at 240. The half point allows for rounding the press
        // position.
        EXPECT_NEAR(after.left(), box.left() + c.by.x(), 0.5);
        EXPECT_NEAR(after.top(), box.top() + c.by.y(), 0.5);
        EXPECT_NEAR(after.right(), box.right(), 0.5) << "the other edges stay";
        EXPECT_NEAR(after.bottom(), box.bottom(), 0.5);
        editor->cancelTapped();
        // The editor's removal animates in real time.
        QElapsedTimer waited;
        waited.start();
        // Both clocks are advanced, real time through the Qt events and test time through
        // runFor(). The wait gives up after 3 seconds.
        while (openEditor() == editor && waited.elapsed() < 3000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            inkora::test::runFor(0.05);
        }
        // If the old editor were still open, the next case could find it instead of its own.
        ASSERT_NE(openEditor(), editor);
    }
}
