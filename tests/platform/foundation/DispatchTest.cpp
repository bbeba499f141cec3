/*
 * Checks delayed work on the main thread, parallel loops, a serial queue and the delivery of
 * notifications. Tests that use the virtual clock switch it on first; runFor() then moves the time
 * forward and runs what falls due, without waiting. On the real clock, runUntil() keeps the main
 * loop turning until its condition holds or its time is up. The notification center is shared, so
 * those tests remove their observers at the end.
 */
#include "TestSupport.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/DispatchTesting.h"
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace inkora::platform;

TEST(Dispatch, VirtualClockRunsDelayedWorkInDueOrderWithoutSleeping)
{
    inkora::test::useVirtualClock();
    std::vector<int> order;
    // The tasks are added out of order on purpose. They fall due at 0, 0.1, 0.2 and 0.5, which
    // gives 0, 1, 11, 2; the one at 5.0 waits for the second runFor().
    Dispatch::mainAfter(0.5, [&] { order.push_back(2); });
    Dispatch::mainAfter(0.1, [&] {
        order.push_back(1);
        Dispatch::mainAfter(0.1, [&] { order.push_back(11); }); // due at 0.2
    });
    Dispatch::main([&] { order.push_back(0); });
    Dispatch::mainAfter(5.0, [&] { order.push_back(3); });

    const double start = Dispatch::now();
    inkora::test::runFor(1.0);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 11, 2}));
    EXPECT_DOUBLE_EQ(Dispatch::now() - start, 1.0);
    // The clock lands exactly on 5.0, so work due at the very end of a step still runs.
    inkora::test::runFor(4.0);
    EXPECT_EQ(order.back(), 3);
}

TEST(Dispatch, ApplyRunsEveryIterationOnceAndWaits)
{
    std::vector<std::atomic<int>> hits(1000);
    // The counters are read right after this call without any further waiting, so apply() must not
    // return before the last iteration has finished.
    Dispatch::apply(hits.size(), [&](std::size_t i) { hits[i].fetch_add(1); });
    for (auto& h : hits)
        ASSERT_EQ(h.load(), 1);
    EXPECT_GE(Dispatch::workerCount(), 1u);
    EXPECT_LE(Dispatch::workerCount(), 8u);
}

// Loops started from several threads at once, and loops inside a loop's iterations,
// each run every iteration once, on no more threads than they allow.
TEST(Dispatch, ApplyFromManyThreadsAndInsideItselfRunsEachIterationOnce)
{
    constexpr int kCallers = 4, kRounds = 40, kOuter = 64, kInner = 8;
    std::vector<std::atomic<int>> hits(std::size_t(kCallers) * kOuter * kInner);
    std::atomic<int> tooManyThreads{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c)
        callers.emplace_back([&, c] {
            for (int round = 0; round < kRounds; ++round) {
                std::mutex m;
                std::set<std::thread::id> threads;
                Dispatch::apply(kOuter, [&](std::size_t i) {
                    {
                        std::lock_guard lock(m);
                        threads.insert(std::this_thread::get_id());
                    }
                    Dispatch::apply(kInner, [&](std::size_t j) {
                        // Each caller, outer and inner index has its own counter: c = 1, i = 2, j
                        // = 3 gives (64 + 2) x 8 + 3 = 531. Every round hits each one once, so
                        // each must end at 40.
                        hits[(std::size_t(c) * kOuter + i) * kInner + j].fetch_add(1);
                    }, 2);
                }, 3);
                // The set holds the distinct threads that ran outer iterations, and the last
                // argument of the outer apply() allows three.
                if (threads.size() > 3)
                    tooManyThreads.fetch_add(1);
            }
        });
    for (auto& t : callers)
        t.join();
    EXPECT_EQ(tooManyThreads.load(), 0);
    for (auto& h : hits)
        ASSERT_EQ(h.load(), kRounds);
}

TEST(Dispatch, SerialQueueKeepsOrderAndDrains)
{
    SerialQueue q(QStringLiteral("test"));
    std::vector<int> seen;
    // The vector needs no lock: the queue runs one block at a time, and the test reads it only
    // after drain().
    for (int i = 0; i < 100; ++i)
        q.async([&seen, i] { seen.push_back(i); });
    q.drain();
    EXPECT_EQ(q.pendingCount(), 0);
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[i], i);
    int value = 0;
    q.sync([&] { value = 7; });
    EXPECT_EQ(value, 7);
}

TEST(NotificationCenter, DeliversByNameAndStopsAfterRemoval)
{
    auto& nc = NotificationCenter::defaultCenter();
    // Only the address of this variable matters; it identifies the observer when it is removed.
    int owner = 0;
    int calls = 0;
    QVariantMap got;
    nc.addObserver(QStringLiteral("kNotificationTest"), &owner, [&](const Notification& n) {
        ++calls;
        got = n.userInfo;
    });
    nc.post(QStringLiteral("kNotificationOther"));
    nc.post(QStringLiteral("kNotificationTest"), nullptr, {{QStringLiteral("a"), 1}});
    // post() has already called the observer by the time it returns, while postAsync() below waits
    // for the main loop.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got.value(QStringLiteral("a")).toInt(), 1);

    nc.postAsync(QStringLiteral("kNotificationTest"));
    EXPECT_EQ(calls, 1); // queued, not yet delivered
    inkora::test::runPending();
    EXPECT_EQ(calls, 2);

    nc.removeObserver(&owner);
    nc.post(QStringLiteral("kNotificationTest"));
    EXPECT_EQ(calls, 2);
}

// A cancelled delayed task never runs and, on the real clock, leaves no timer in the
// main loop, whether it is called off on the main thread, from another thread before
// its timer exists, or after it ran; one left alone runs once and takes its timer along.
TEST(Dispatch, CancelledDelayedWorkNeverRunsAndLeavesNoTimer)
{
    std::atomic<int> cancelledRuns{0};
    int kept = 0;
    // Timers may already be pending from elsewhere, so the checks count from this number and not
    // from zero.
    const int before = pendingDelayedMainTimers();
    DelayedTask onMain = Dispatch::mainAfterCancellable(0.05, [&] { ++cancelledRuns; });
    DelayedTask fromThread = Dispatch::mainAfterCancellable(0.05, [&] { ++cancelledRuns; });
    DelayedTask left = Dispatch::mainAfterCancellable(0.05, [&] { ++kept; });
    std::thread([&] { fromThread.cancel(); }).join(); // before its timer is made
    inkora::test::runUntil([] { return false; }, 0.01); // the timers are made
    // Three tasks were scheduled and one was cancelled before the loop ran, which leaves two
    // timers.
    EXPECT_EQ(pendingDelayedMainTimers(), before + 2);
    onMain.cancel();
    onMain.cancel(); // twice is harmless
    EXPECT_EQ(pendingDelayedMainTimers(), before + 1);
    ASSERT_TRUE(inkora::test::runUntil([&] { return kept == 1; }, 2));
    // Waits well past the 0.05 seconds after which the cancelled tasks were due, so one that was
    // wrongly kept would have run by now.
    inkora::test::runUntil([] { return false; }, 0.15);
    left.cancel(); // after it ran: nothing happens
    DelayedTask().cancel();
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(cancelledRuns.load(), 0);
    EXPECT_EQ(pendingDelayedMainTimers(), before);
}

TEST(Dispatch, CancelledDelayedWorkOnTheVirtualClockNeverRuns)
{
    inkora::test::useVirtualClock();
    std::vector<int> ran;
    DelayedTask first = Dispatch::mainAfterCancellable(1.0, [&] { ran.push_back(1); });
    DelayedTask second = Dispatch::mainAfterCancellable(1.0, [&] { ran.push_back(2); });
    // Declared before it is assigned so that the block can refer to its own task.
    DelayedTask self;
    self = Dispatch::mainAfterCancellable(0.5, [&] {
        ran.push_back(0);
        self.cancel(); // from inside itself: harmless
        // Runs at 0.5, before the first task is due at 1.0. The second is due at the same moment
        // and must still run, which leaves 0 and 2.
        first.cancel();
    });
    inkora::test::runFor(2.0);
    EXPECT_EQ(ran, (std::vector<int>{0, 2}));
}

TEST(Dispatch, VirtualTimeInSmallStepsReachesTheDueTimeExactly)
{
    inkora::test::useVirtualClock();
    bool ran = false;
    Dispatch::mainAfter(1.0, [&] { ran = true; });
    // Nine steps stop just short of the due time. Adding 0.1 ten times in doubles gives
    // 0.9999999999999999, so a clock that simply summed the steps would still miss it after the
    // tenth.
    for (int i = 0; i < 9; ++i)
        inkora::test::runFor(0.1);
    EXPECT_FALSE(ran);
    inkora::test::runFor(0.1); // ten steps of 0.1 s are exactly one second
    EXPECT_TRUE(ran);
}

TEST(NotificationCenter, SenderFilterAndRemovalDuringDelivery)
{
    auto& nc = NotificationCenter::defaultCenter();
    int a = 0, b = 0, senderA = 0, senderB = 0;
    int fromA = 0, any = 0, second = 0;
    NotificationCenter::Token secondToken = 0;
    nc.addObserver(QStringLiteral("kNotificationX"), &a, [&](const Notification&) { ++fromA; }, &senderA);
    nc.addObserver(QStringLiteral("kNotificationX"), &b, [&](const Notification&) {
        ++any;
        nc.removeObserver(secondToken); // an observer removed by an earlier one is not called
        nc.addObserver(QStringLiteral("kNotificationX"), &b, [](const Notification&) {}); // nor is one added now
    });
    // The block above captured this variable by reference, so it sees the token even though it is
    // assigned only now.
    secondToken = nc.addObserver(QStringLiteral("kNotificationX"), &b, [&](const Notification&) { ++second; });
    nc.post(QStringLiteral("kNotificationX"), &senderB);
    EXPECT_EQ(fromA, 0);
    EXPECT_EQ(any, 1);
    EXPECT_EQ(second, 0);
    nc.post(QStringLiteral("kNotificationX"), &senderA);
    EXPECT_EQ(fromA, 1);
    nc.removeObserver(&a);
    // Removes by owner and name, which also takes away the empty observers added during the two
    // deliveries.
    nc.removeObserver(&b, QStringLiteral("kNotificationX"));
    EXPECT_EQ(nc.observerCount(QStringLiteral("kNotificationX")), 0);
}
