/*
 * Checks how pen input is told from other input and how its pressure is read. The handler in use
 * is one shared value behind static calls, so the first test swaps a tablet handler in and puts a
 * plain one back at its end. The second test works on a handler of its own and leaves the shared
 * one alone. Both feed in Qt events built by hand.
 */
#include "TestSupport.h"

#include "tools/StylusHandler.h"

#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>

#include <gtest/gtest.h>

using namespace inkora;

namespace {

// Static because an event holds just a pointer to its device, which has to outlive it.
const QPointingDevice* pen()
{
    static QPointingDevice device(QStringLiteral("test pen"), 77, QInputDevice::DeviceType::Stylus,
                                  QPointingDevice::PointerType::Pen, QInputDevice::Capability::Position |
                                      QInputDevice::Capability::Pressure,
                                  1, 3);
    return &device;
}

QTabletEvent tabletMove(double pressure)
{
    return QTabletEvent(QEvent::TabletMove, pen(), QPointF(10, 10), QPointF(10, 10), pressure, 0, 0, 0, 0, 0,
                        Qt::NoModifier, Qt::LeftButton, Qt::LeftButton);
}

} // namespace

TEST(StylusHandler, PlainHandlerUntilAnotherIsInstalled)
{
    auto current = StylusHandler::currentHandler();
    ASSERT_TRUE(current);
    QMouseEvent mouse(QEvent::MouseMove, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    EXPECT_FALSE(current->touchIsStylus({&mouse}));
    EXPECT_EQ(current->pressureForTouch({&mouse}), 1.0);
    auto tablet = tabletMove(0.4);
    EXPECT_FALSE(current->touchIsStylus({&tablet})) << "the plain handler knows no pen";

    auto tabletHandler = std::make_shared<TabletStylusHandler>();
    StylusHandler::setCurrentHandler(tabletHandler);
    EXPECT_EQ(StylusHandler::currentHandler(), tabletHandler);
    EXPECT_TRUE(StylusHandler::currentHandler()->touchIsStylus({&tablet}));
    EXPECT_FALSE(StylusHandler::currentHandler()->touchIsStylus({&mouse}));
    EXPECT_EQ(StylusHandler::currentHandler()->pressureForTouch({&mouse}), 1.0) << "a finger reads 1";

    // A pen that goes away: a plain handler again.
    StylusHandler::setCurrentHandler(nullptr);
    ASSERT_TRUE(StylusHandler::currentHandler());
    EXPECT_NE(StylusHandler::currentHandler(), tabletHandler);
    EXPECT_FALSE(StylusHandler::currentHandler()->touchIsStylus({&tablet}));
}

// The lower limit is a float widened to double: 0.01f reads as 0.009999999776482582, so raw 0,
// 0.005 and 0.01 all give that number, while 1.7 comes down to 1.
TEST(StylusHandler, TabletPressureIsClampedInSinglePrecision)
{
    struct Case {
        double raw, read;
    } cases[] = {{0, 0.009999999776482582}, {0.005, 0.009999999776482582}, {0.01, 0.009999999776482582},
                 {0.5, 0.5},  {1.0, 1.0}, {1.7, 1.0}};
    TabletStylusHandler handler;
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(TabletStylusHandler::clampPressure(c.raw), c.read) << c.raw;
        auto e = tabletMove(c.raw);
        EXPECT_DOUBLE_EQ(handler.pressureForTouch({&e}), c.read) << c.raw;
    }
    // With no usable number, from a NaN or a null event, the pressure reads as full.
    EXPECT_DOUBLE_EQ(TabletStylusHandler::clampPressure(qQNaN()), 1.0);
    EXPECT_EQ(handler.pressureForTouch({nullptr}), 1.0);
}
