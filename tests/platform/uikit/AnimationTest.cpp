/*
 * Checks value animations in two settings: with the immediate switch they end inside the call, and
 * on a virtual clock they move forward when runFor is called. This lets the tests read values
 * halfway without real waiting.
 */
#include "TestSupport.h"

#include "platform/uikit/Animation.h"

#include <gtest/gtest.h>

using inkora::platform::Animation;

TEST(Animation, ImmediateSwitchFinishesAtOnceWithTheEndValue)
{
    Animation::ImmediateScope immediate;
    QList<double> values;
    bool finished = false;
    Animation::animateValue(0.5, 0, 10, [&](double v) { values << v; }, [&](bool f) { finished = f; });
    EXPECT_TRUE(finished);
    // One value means that the start value 0 is not reported when the animation is skipped.
    ASSERT_EQ(values.size(), 1);
    EXPECT_DOUBLE_EQ(values.last(), 10.0);
}

TEST(Animation, VirtualClockDrivesFramesAndCompletion)
{
    inkora::test::useVirtualClock();
    double value = -1;
    int completions = 0;
    Animation::animateValue(1.0, 0, 100, [&](double v) { value = v; }, [&](bool f) { completions += f ? 1 : 0; },
                            Animation::Curve::Linear);
    // The start value is delivered inside the call, before any time has passed.
    EXPECT_DOUBLE_EQ(value, 0.0);
    inkora::test::runFor(0.5);
    // Half of one second on a linear curve from 0 to 100 gives 50. A frame of 1/60 s moves the
    // value by about 1.7, which the tolerance of 2 covers.
    EXPECT_NEAR(value, 50.0, 2.0);
    EXPECT_EQ(completions, 0);
    inkora::test::runFor(0.6);
    EXPECT_DOUBLE_EQ(value, 100.0);
    EXPECT_EQ(completions, 1);
}

TEST(Animation, StoppedAnimationReportsUnfinishedOnce)
{
    inkora::test::useVirtualClock();
    double value = 0;
    QList<bool> done;
    auto h = Animation::animateValue(1.0, 0, 1, [&](double v) { value = v; }, [&](bool f) { done << f; });
    inkora::test::runFor(0.2);
    // Passing true moves the value to its end, 1.0, but the completion still gets false because
    // the animation was cut short.
    h.stop(true);
    EXPECT_FALSE(h.isRunning());
    EXPECT_DOUBLE_EQ(value, 1.0);
    // Runs past the natural end, where a second completion would show up.
    inkora::test::runFor(2);
    EXPECT_EQ(done, QList<bool>{false});
}

TEST(Animation, KeyframesInterpolateBetweenKeys)
{
    inkora::test::useVirtualClock();
    double value = 0;
    // Each pair is a fraction of the duration and a value. The middle key lies at 0.5 of 0.3 s,
    // that is 0.15 s, so after 0.155 s the value is near 1.2.
    Animation::keyframes(0.3, {{0.0, 0.2}, {0.5, 1.2}, {1.0, 1.0}}, [&](double v) { value = v; });
    EXPECT_DOUBLE_EQ(value, 0.2);
    inkora::test::runFor(0.155); // frames come every 1/60 s
    EXPECT_NEAR(value, 1.2, 0.1);
    inkora::test::runFor(0.2);
    EXPECT_DOUBLE_EQ(value, 1.0);
}
