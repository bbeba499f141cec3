#include "ShellTestSupport.h"

#include "canvas/DrawUndoManager.h"
#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "platform/foundation/Dispatch.h"
#include "settings/UserSettings.h"
#include "shell/helpers/DrawHelper.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <cmath>

using namespace inkora;
using inkora::test::ShellTest;

namespace {

void mouse(QWidget* w, QEvent::Type type, const QPointF& p)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, p, w->mapToGlobal(p), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Opaque foreground pixels along the wave the test draws (drawing pixels).
int paintedAlongWave(const MutableUIImage& fg, const std::vector<QPointF>& wave)
{
    int painted = 0;
    for (const QPointF& p : wave)
        painted += fg.getPixelAt(int(p.x()), int(p.y()))[3] > 200 ? 1 : 0;
    return painted;
}

} // namespace

TEST_F(ShellTest, AStrokeDrawnWithTheMouseIsThereAfterQuittingAndStartingAgain)
{
    UserSettings::sharedInstance().setCurrentTool(0); // the pen
    inkora::test::useVirtualClock();
    launch();
    inkora::test::runFor(1.0); // the splash has gone
    DrawableImageView* canvas = main()->drawHelper()->drawableImage();
    ASSERT_TRUE(canvas);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate->window()));
    inkora::test::runPending();
    const double s = canvas->contentScale();
    ASSERT_GT(s, 0);
    // A wave across the middle of the drawing, in drawing pixels.
    const QSizeF size = canvas->bounds().size();
    std::vector<QPointF> wave;
    for (int i = 0; i <= 60; ++i)
        wave.emplace_back(size.width() * (0.2 + 0.6 * i / 60.0),
                          size.height() * (0.5 + 0.2 * std::sin(i / 60.0 * 2 * M_PI)));
    mouse(canvas, QEvent::MouseButtonPress, wave[0] * s);
    for (const QPointF& p : wave)
        mouse(canvas, QEvent::MouseMove, p * s);
    mouse(canvas, QEvent::MouseButtonRelease, wave.back() * s);
    inkora::test::runPending();
    canvas->drawUndoManager()->waitUntilIdle();
    inkora::test::runPending();
    EXPECT_TRUE(canvas->canUndo());
    // The wave's middle stretch is painted (its ends are under the start slop).
    const std::vector<QPointF> middle(wave.begin() + 10, wave.end() - 2);
    EXPECT_GE(paintedAlongWave(*canvas->info()->foreground(), middle), int(middle.size()) - 2);
    inkora::test::grabAndSave(delegate->window(), "shell_stroke_before_quit.png");

    // Quit as the window's close button does.
    delegate->window()->close();
    inkora::test::runPending();
    ASSERT_TRUE(platform::Application::sharedApplication().isTerminated());
    delegate.reset();
    platform::Application::sharedApplication().reset();
    platform::Application::sharedApplication().setQuitOnTerminate(false);
    {
        // The working document on disk holds the stroke, as the document reader sees it.
        auto stored = DrawingInfo::createWithBackingFile(UserSettings::sharedInstance().autosaveFile());
        ASSERT_TRUE(stored);
        EXPECT_GE(paintedAlongWave(*stored->foreground(), middle), int(middle.size()) - 2);
        EXPECT_TRUE(stored->props().contains("undoState"));
    }

    // The next start reopens the drawing with the stroke and its undo step.
    launch();
    inkora::test::runFor(1.0);
    DrawableImageView* again = main()->drawHelper()->drawableImage();
    ASSERT_TRUE(again);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate->window()));
    inkora::test::runPending();
    EXPECT_GE(paintedAlongWave(*again->info()->foreground(), middle), int(middle.size()) - 2);
    EXPECT_TRUE(again->canUndo());
    inkora::test::grabAndSave(delegate->window(), "shell_stroke_after_restart.png");
    again->undo(); // the only step: answers that no more are left
    EXPECT_EQ(paintedAlongWave(*again->info()->foreground(), middle), 0);
}
