/*
 * Builds a repeatable stage for editor and effect tests. ShownRoot installs the clock, a device
 * profile and the root screen in process-wide singletons before a test body runs, and takes the
 * panels and roots down afterwards so the next test starts without them. The mouse and drag
 * helpers send events straight to a widget and step the virtual clock between moves, while
 * quadrantImage and pixelAt let a test tell where each corner of a picture ended up.
 */
#pragma once
// A shown window with a root screen for the overlay panels, animations that
// finish at once and the virtual clock; pictures of known colours.
#include "TestSupport.h"
#include "platform/uikit/UikitTestSupport.h"

#include "platform/device/DeviceProfile.h"
#include "platform/graphics/Image.h"
#include "platform/uikit/Animation.h"
#include "base/DeviceHardware.h"
#include "ui/OverlayController.h"
#include "ui/PopupManager.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <optional>

namespace inkora::test {

inline platform::DeviceProfile padWithMemory(quint64 mb)
{
    platform::DeviceProfile p = platform::DeviceProfile::desktop();
    // Shifts mebibytes to bytes: 1024 << 20 is 1,073,741,824.
    p.physicalMemory = mb << 20;
    return p;
}

// Four quadrants: red top-left, green top-right, blue bottom-left, white bottom-right.
inline platform::ImagePtr quadrantImage(int w, int h)
{
    QImage q(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&q);
    // A new QImage holds undefined pixels, so the four rectangles must cover it; w - w / 2 takes
    // up an odd column, as 101 splits into 50 and 51.
    p.fillRect(0, 0, w / 2, h / 2, Qt::red);
    p.fillRect(w / 2, 0, w - w / 2, h / 2, Qt::green);
    p.fillRect(0, h / 2, w / 2, h - h / 2, Qt::blue);
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, Qt::white);
    p.end();
    return platform::Image::fromQImage(q);
}

inline QColor pixelAt(const platform::ConstImagePtr& image, int x, int y)
{
    return image->uprightQImage().pixelColor(x, y);
}

struct ShownRoot : ::testing::Test {
    ShownRoot()
    {
        useVirtualClock();
        platform::DeviceProfile::setCurrent(padWithMemory(1024)); // working side 2048
        DeviceHardware::setHighResolutionEnabled(false);
        OverlayController::sharedInstance().setRootViewController(root);
        PopupManager::sharedInstance().setRootViewController(root);
        window->resize(1024, 768);
        QApplication::processEvents();
    }
    // Panels go first, while the root screens are still set, and runPending drains queued work
    // before the roots are cleared.
    ~ShownRoot() override
    {
        PopupManager::sharedInstance().dismissPopupsAnimated(false);
        while (!OverlayController::sharedInstance().overlayViewVCs().isEmpty())
            OverlayController::sharedInstance().removeOverlayViewController(
                OverlayController::sharedInstance().overlayViewVCs().last().get(), false);
        runPending();
        PopupManager::sharedInstance().setRootViewController(nullptr);
        OverlayController::sharedInstance().setRootViewController(nullptr);
        platform::DeviceProfile::resetToDesktop();
    }
    // Mouse input at a point of a widget, through the gesture recognisers.
    static void mouse(QWidget* w, QEvent::Type type, QPointF at)
    {
        QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    static void drag(QWidget* w, QPointF from, QPointF to, int steps = 8)
    {
        mouse(w, QEvent::MouseButtonPress, from);
        for (int i = 1; i <= steps; ++i) {
            runFor(0.02);
            mouse(w, QEvent::MouseMove, from + (to - from) * (double(i) / steps));
        }
        mouse(w, QEvent::MouseButtonRelease, to);
        runPending();
    }

    // Held in an optional so a test can reset() it to watch an animation run and emplace() it
    // again. Members start in this order: root needs log, and window needs root.
    std::optional<platform::Animation::ImmediateScope> immediate{std::in_place};
    QStringList log;
    std::shared_ptr<LoggingScreen> root = loggingScreen("root", &log);
    std::unique_ptr<platform::Window> window = shownWindow(root);
};

} // namespace inkora::test
