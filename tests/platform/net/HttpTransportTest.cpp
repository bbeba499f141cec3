/*
 * Runs the HTTP transport against a local test server and checks the reachability state beside it.
 * Transfers finish in callbacks on another thread, so the transport tests keep what arrives in
 * atomics or under a mutex and poll with waitFor before they assert on it. The reachability tests
 * work on one shared instance: they force its status with an override or feed it a source of their
 * own, and have to take these off again for the tests that follow. Route parsing is tested apart
 * from the machine, on table text passed in directly.
 */
#include "TestSupport.h"
#include "services/TestHttpServer.h"

#include "platform/foundation/Paths.h"
#include "platform/net/HttpTransport.h"
#include "platform/net/Reachability.h"

#include <QFile>
#include <QFileInfo>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace inkora::platform;
using inkora::test::Reply;
using inkora::test::TestHttpServer;

namespace {

// Polls the condition every 2 ms and gives up after the given number of seconds. A timeout is
// reported as false and not as a test failure, which is why callers wrap the call in ASSERT_TRUE.
bool waitFor(const std::function<bool()>& done, double seconds = 10)
{
    // The steady clock is used because a change of the system time does not move it, so the limit
    // stays a true duration.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        // At the deadline the condition is asked once more, so a change that came during the last
        // sleep still counts.
        if (std::chrono::steady_clock::now() > end)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Builds a request with nothing but its URL set. The fully encoded form is plain ASCII, so
// toLatin1 loses no characters.
HttpTransferRequest get(const QUrl& url)
{
    HttpTransferRequest s;
    s.url = url.toString(QUrl::FullyEncoded).toLatin1();
    return s;
}

} // namespace

// The transport's own queue: a limit of 3 keeps the server at 3 handlers at once,
// and callbacks arrive on the transport's thread, not the caller's.
TEST(HttpTransport, RunsAtMostItsLimitAndCompletesOnItsOwnThread)
{
    // Declared before the transport and therefore destroyed after it, so the server is still there
    // while the transport shuts down.
    TestHttpServer server;
    HttpTransport transport;
    transport.setMaxConcurrentTransfers(3);
    std::atomic<int> done{0};
    // Starts true and can only be cleared, so a single callback on the caller's thread is enough
    // to fail the test, whatever the later ones do.
    std::atomic<bool> offCaller{true};
    const auto caller = std::this_thread::get_id();
    // Nine requests of 80 ms with three at a time take about three rounds, some 240 ms, far below
    // the 10 s that waitFor allows. The number i makes each URL different.
    for (int i = 0; i < 9; ++i)
        transport.start(get(server.url(QStringLiteral("/slow?ms=80&i=%1").arg(i))), nullptr, [&](const HttpTransferResult& r) {
            if (std::this_thread::get_id() == caller)
                offCaller = false;
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(r.curlCode, 0);
            // Counted last, after the checks above, so a count of 9 means that the checks in all
            // nine callbacks have run.
            ++done;
        });
    // Just an upper bound: how many transfers have begun by now depends on timing.
    EXPECT_LE(transport.activeCount(), 3);
    ASSERT_TRUE(waitFor([&] { return done.load() == 9; }));
    EXPECT_TRUE(offCaller.load());
    // The exact value shows two things: the limit was not exceeded, and all three slots were
    // really used at the same time.
    EXPECT_EQ(server.maxConcurrent(), 3);
}

// After cancel returns, the transfer neither completes nor writes its file.
TEST(HttpTransport, CancelIsFinalAndReleasesTheOutputFile)
{
    TestHttpServer server;
    HttpTransport transport;
    const QString out = Paths::join(inkora::test::home(), QStringLiteral("out.bin"));
    HttpTransferRequest outgoing = get(server.url(QStringLiteral("/hang")));
    outgoing.outputPath = out;
    std::atomic<int> completions{0};
    auto t = transport.start(outgoing, nullptr, [&](const HttpTransferResult&) { ++completions; });
    // The request must have reached the server before the cancel, otherwise this would test a
    // transfer that had not really begun.
    ASSERT_TRUE(waitFor([&] { return server.hits("/hang") == 1; }));
    EXPECT_TRUE(QFileInfo::exists(out)); // opened when the transfer started
    t->cancel();
    EXPECT_TRUE(t->isCancelled());
    // Read without waiting: the slot has to be free by the time cancel returns.
    EXPECT_EQ(transport.activeCount(), 0);
    // The file is removed before the server is released, so its absence at the end shows that
    // nothing created it again.
    QFile::remove(out);
    server.release();
    // That something does not happen cannot be polled for, so a fixed 200 ms gives a late
    // completion time to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(completions.load(), 0);
    EXPECT_FALSE(QFileInfo::exists(out));

    // A transfer still waiting for a slot is dropped from the queue.
    transport.setMaxConcurrentTransfers(1);
    // With a limit of 1, this 300 ms transfer holds the one slot while the next request is queued
    // and cancelled. It passes no completion callback, so its end is seen through activeCount.
    auto blocker = transport.start(get(server.url(QStringLiteral("/slow?ms=300"))), nullptr, nullptr);
    ASSERT_TRUE(waitFor([&] { return transport.activeCount() == 1; }));
    auto waiting = transport.start(get(server.url(QStringLiteral("/status/200"))), nullptr, [&](const HttpTransferResult&) { ++completions; });
    waiting->cancel();
    EXPECT_EQ(transport.waitingCount(), 0);
    // The end of the blocker frees the slot, which is when an entry left in the queue would be
    // started. No completion and no hit on the server show that it was really gone.
    ASSERT_TRUE(waitFor([&] { return transport.activeCount() == 0; }));
    EXPECT_EQ(completions.load(), 0);
    EXPECT_EQ(server.hits("/status/200"), 0);
}

// Two transfers run side by side and may finish in either order, so each callback writes to its
// own index: 0 for the echoed POST, 1 for the redirected GET.
TEST(HttpTransport, BodiesHeadersAndFinalResponse)
{
    TestHttpServer server;
    // The redirect leads to a page that answers 201, so the status alone tells which of the two
    // responses was reported.
    server.setReply("/r", Reply{302, "", {{"Location", "/status/201"}}});
    HttpTransport transport;
    std::mutex m;
    std::vector<HttpTransferResult> results(2);
    std::atomic<int> done{0};
    HttpTransferRequest post = get(server.url(QStringLiteral("/echo")));
    post.method = "POST";
    post.body = QByteArray("x=1&y=2");
    post.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    transport.start(post, nullptr, [&](const HttpTransferResult& r) {
        std::lock_guard l(m);
        results[0] = r;
        // Raised after the result is stored and while the lock is held. The test thread takes the
        // same lock before reading, so it sees both results complete.
        ++done;
    });
    transport.start(get(server.url(QStringLiteral("/r"))), nullptr, [&](const HttpTransferResult& r) {
        std::lock_guard l(m);
        results[1] = r;
        ++done;
    });
    ASSERT_TRUE(waitFor([&] { return done.load() == 2; }));
    std::lock_guard l(m);
    EXPECT_EQ(results[0].body, QByteArray("x=1&y=2"));
    EXPECT_EQ(results[1].status, 201); // redirects are followed
    EXPECT_TRUE(results[1].effectiveUrl.endsWith("/status/201"));
    // Location was sent with the 302 alone, so finding it here would mean that headers of the two
    // responses had been mixed. The names are looked up in lower case, although the server was
    // given "Location".
    EXPECT_TRUE(results[1].header("location").isNull()); // headers of the final response only
    EXPECT_EQ(results[1].header("content-type"), QByteArray("text/plain"));
}

TEST(HttpTransport, TransportFailuresMapToUrlErrorCodes)
{
    // Success maps to 0 and each failure listed has a negative code of its own, so callers can
    // tell a timeout (-1001) from a failed host lookup (-1003).
    const std::pair<int, int> cases[] = {
        {CURLE_OK, 0},
        {CURLE_COULDNT_RESOLVE_HOST, -1003},
        {CURLE_COULDNT_CONNECT, -1004},
        {CURLE_OPERATION_TIMEDOUT, -1001},
        {CURLE_GOT_NOTHING, -1005},
        {CURLE_TOO_MANY_REDIRECTS, -1007},
        {CURLE_UNSUPPORTED_PROTOCOL, -1002},
        {CURLE_PEER_FAILED_VERIFICATION, -1202},
    };
    for (const auto& [curl, url] : cases)
        EXPECT_EQ(HttpTransport::urlErrorCodeForCurlCode(curl), url) << curl;

    // Only http and https are fetched.
    HttpTransport transport;
    // -1 means "no answer yet"; curl's result codes are not negative, so it cannot be mistaken for
    // one.
    std::atomic<int> code{-1};
    // A refused scheme is still reported through the completion callback, as a failed transfer
    // would be, so callers have one path for errors.
    transport.start(get(QUrl(QStringLiteral("file:///etc/hostname"))), nullptr,
                    [&](const HttpTransferResult& r) { code = r.curlCode; });
    ASSERT_TRUE(waitFor([&] { return code.load() != -1; }));
    EXPECT_EQ(code.load(), CURLE_UNSUPPORTED_PROTOCOL);
}

TEST(Reachability, UnknownUntilTheSystemReportsAndCountsAsReachable)
{
    Reachability& r = Reachability::sharedInstance();
    r.startMonitoring();
    // A second start while monitoring is already on has to be harmless.
    r.startMonitoring();
    inkora::test::runPending();
    // Whatever this machine reports, only "disconnected" is unreachable.
    EXPECT_EQ(r.isReachable(), r.status() != Reachability::Status::NotReachable);
    // From here the override decides, so the checks no longer depend on the network of the machine
    // running the test.
    r.setStatusOverride(Reachability::Status::NotReachable);
    EXPECT_FALSE(r.isReachable());
    r.setStatusOverride(Reachability::Status::Unknown);
    EXPECT_TRUE(r.isReachable());
    // Unknown is treated as reachable, but not as Wi-Fi: that needs a definite report.
    EXPECT_FALSE(r.isReachableViaWiFi());
    r.clearStatusOverride();
}

// The routing table decides where it can be read: a default route that is up
// means reachable; the kernel's IPv6 reject route on lo (always there) does not.
TEST(Reachability, OnlyADefaultRouteThatIsUpAndNotARejectRouteCountsAsReachable)
{
    // The IPv4 table starts with this heading line and the IPv6 table has none, so it is put in
    // front of the IPv4 rows alone.
    const QByteArray header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    struct Case {
        const char* table;
        bool ipv6;
        bool reachable;
    };
    // The lowest bit of the flags says that the route is up: 0003 has it, 0002 does not. In the
    // last row 80200001 has it too, but the prefix length 80 is hexadecimal for 128 bits, a single
    // address and not a default route.
    const Case cases[] = {
        {"eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", false, true},
        {"lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", false, true},
        {"eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", false, false}, // a subnet only
        {"eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", false, false}, // not up
        {"", false, false},
        {"00000000000000000000000000000000 00 00000000000000000000000000000000 00 00000000000000000000000000000000 "
         "ffffffff 00000001 00000000 00200200       lo\n",
         true, false},
        {"00000000000000000000000000000000 00 00000000000000000000000000000000 00 fd000000000000000000000000000001 "
         "00000400 00000002 00000000 00000003     eth0\n",
         true, true},
        {"00000000000000000000000000000001 80 00000000000000000000000000000000 00 00000000000000000000000000000000 "
         "00000000 00000002 00000000 80200001       lo\n",
         true, false},
    };
    for (const Case& c : cases) {
        // Adds the table text to a failure message, since the loop would otherwise not show which
        // case failed.
        SCOPED_TRACE(c.table);
        const QByteArray table = c.ipv6 ? QByteArray(c.table) : header + c.table;
        EXPECT_EQ(Reachability::hasDefaultRoute(table, c.ipv6), c.reachable);
    }
}

// Where the state is read from can change while the program runs: every
// refresh reads it again, and an override still wins.
TEST(Reachability, RefreshReadsTheSourceAgainEachTime)
{
    Reachability& r = Reachability::sharedInstance();
    r.clearStatusOverride();
    Reachability::Status now = Reachability::Status::NotReachable;
    // The source captures the local by reference, so assigning to it changes what the next refresh
    // reads.
    r.setSource([&] { return now; });
    EXPECT_EQ(r.refresh(), Reachability::Status::NotReachable);
    now = Reachability::Status::ReachableViaWiFi;
    EXPECT_EQ(r.status(), Reachability::Status::NotReachable) << "status() alone does not ask";
    EXPECT_EQ(r.refresh(), Reachability::Status::ReachableViaWiFi);
    r.setStatusOverride(Reachability::Status::NotReachable);
    // The source still answers Wi-Fi at this point; the override is what turns the result into
    // NotReachable.
    EXPECT_EQ(r.refresh(), Reachability::Status::NotReachable);
    // Must be taken off before the test returns, because the shared instance outlives the local
    // that the source refers to.
    r.setSource({});
    // Leaves the shared instance at Unknown, which counts as reachable, instead of at the
    // NotReachable forced above.
    r.setStatusOverride(Reachability::Status::Unknown);
}
