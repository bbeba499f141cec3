#pragma once
// Input for the canvas tests: real Qt mouse, tablet and touch events sent to widgets,
// and small drawing documents on real mapped files.
#include "TestSupport.h"

#include "canvas/DrawingInfo.h"
#include "base/MutableUIImage.h"
#include "platform/foundation/Paths.h"
#include "platform/graphics/Image.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QWidget>

#include <cstring>
#include <memory>

namespace inkora::test {

inline void mouse(QWidget* w, QEvent::Type type, const QPointF& p)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, p, w->mapToGlobal(p), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
inline void press(QWidget* w, const QPointF& p) { mouse(w, QEvent::MouseButtonPress, p); }
inline void move(QWidget* w, const QPointF& p) { mouse(w, QEvent::MouseMove, p); }
inline void release(QWidget* w, const QPointF& p) { mouse(w, QEvent::MouseButtonRelease, p); }

inline const QPointingDevice* penDevice()
{
    // Kept for the whole run (Qt's device list refers to it until exit).
    static QPointingDevice* pen = new QPointingDevice(
        QStringLiteral("test pen"), 4242, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    return pen;
}

inline void tablet(QWidget* w, QEvent::Type type, const QPointF& p, double pressure)
{
    const Qt::MouseButton button = type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton;
    QTabletEvent e(type, penDevice(), p, w->mapToGlobal(p), pressure, 0, 0, 0, 0, 0, Qt::NoModifier, button, buttons);
    QApplication::sendEvent(w, &e);
}

// A white background, a transparent foreground, written mapped to `name` in Documents.
inline std::shared_ptr<DrawingInfo> makeDocument(int w, int h, const QString& name = QStringLiteral("doc.img"))
{
    QImage white(w, h, QImage::Format_ARGB32_Premultiplied);
    white.fill(Qt::white);
    auto bg = platform::Image::fromQImage(white);
    const QString path = platform::Paths::join(platform::Paths::documents(), name);
    platform::Paths::ensureDir(platform::Paths::documents());
    return DrawingInfo::create(bg, nullptr, name, path);
}

inline std::uint32_t pixel(const MutableUIImage& img, int x, int y)
{
    std::uint32_t v;
    std::memcpy(&v, img.getPixelAt(x, y), 4);
    return v;
}

} // namespace inkora::test
