#include "TestSupport.h"

#include "ui/PPSparkle1EmitterView.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace inkora;

TEST(PPSparkle1EmitterView, EmitsOnlyOnceConfiguredAndSparklesFadeWithinTheirLifetime)
{
    test::useVirtualClock();
    // Made in code, it emits nothing.
    PPSparkle1EmitterView plain(QRect(0, 0, 200, 200));
    plain.show();
    test::runFor(1);
    EXPECT_TRUE(plain.emitterCells().empty());
    EXPECT_TRUE(plain.particles().empty());

    PPSparkle1EmitterView view(QRect(0, 0, 400, 400));
    view.awakeFromNib();
    EXPECT_EQ(view.emitterLayer().name, QStringLiteral("emitterLayer"));
    EXPECT_EQ(view.emitterLayer().seed, 3256494008u);
    EXPECT_EQ(view.emitterLayer().renderMode, EmitterLayerSettings::RenderMode::Additive);
    ASSERT_EQ(view.emitterCells().size(), 1u);
    const EmitterCell& cell = view.emitterCells().front();
    EXPECT_EQ(cell.name, QStringLiteral("SparkleCell"));
    ASSERT_TRUE(cell.contents);
    EXPECT_EQ(cell.birthRate, 64);
    EXPECT_EQ(cell.alphaSpeed, -2);

    // Half a second in: about 32 born, all still moving away from the corner.
    for (int i = 0; i < 30; ++i)
        view.step(1.0 / 60);
    EXPECT_NEAR(double(view.birthCount()), 32, 1);
    // Those born fainter than 1 have faded out already.
    EXPECT_GT(view.particles().size(), 8u);
    EXPECT_LT(view.particles().size(), std::size_t(view.birthCount()));
    int left = 0, up = 0;
    for (const auto& p : view.particles()) {
        EXPECT_LE(p.age, 1.5);
        EXPECT_LE(p.alpha, 1.0);
        const double speed = std::hypot(p.velocity.x(), p.velocity.y());
        EXPECT_GE(speed, 150 - 1e-9);
        EXPECT_LE(speed, 450 + 1e-9);
        left += p.velocity.x() < 0;
        up += p.velocity.y() < 0;
    }
    // Every direction: some go left and some up (they show only to the right and below).
    EXPECT_GT(left, 0);
    EXPECT_GT(up, 0);

    QImage shot(400, 400, QImage::Format_ARGB32_Premultiplied);
    shot.fill(QColor(20, 20, 40));
    view.render(&shot);
    shot.save(test::screenshotPath(QStringLiteral("sparkles")));
    int lit = 0;
    for (int y = 0; y < 400; y += 2)
        for (int x = 0; x < 400; x += 2)
            lit += shot.pixel(x, y) != QColor(20, 20, 40).rgb();
    EXPECT_GT(lit, 20);
    EXPECT_EQ(shot.pixel(399, 399), QColor(20, 20, 40).rgb());
}
