/*
 * Drives HttpRequest and its helpers against a local TestHttpServer and checks what the caller,
 * the file system and the server each see. The usual path is to prepare a reply, start a request
 * with a block from recordInto, run the event loop through waitUntil until the Outcome is marked
 * as called, and then compare the Outcome, the request and the server's hit count or log.
 * Completions from the network arrive on the main thread, which is also the test's thread, so a
 * test that blocks without running events holds up its own replies. Blocks write into Outcomes by
 * reference, so these have to outlive the requests. User-Agent parts, the alert presenter, the
 * reachability override and the reply cache are shared by the whole process, and tests that change
 * them must leave them usable for the next one.
 */
#include "TestSupport.h"
#include "services/TestHttpServer.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/DispatchTesting.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"
#include "platform/net/HttpCookieStore.h"
#include "platform/net/HttpResponseCache.h"
#include "platform/net/HttpTransport.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/Window.h"
#include "services/HttpRequest.h"
#include "services/MultipartBodyStream.h"
#include "services/StringEncode.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimeZone>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace inkora;
using inkora::test::Reply;
using inkora::test::TestHttpServer;
using inkora::test::waitUntil;

namespace {

// Whether a download's partial file (its name and "__tmp__tmp__" and a serial) is left.
bool partialFileExists(const QString& path)
{
    // The serial is unknown to the test, so the folder is searched with a wildcard: for "pkg.json"
    // the pattern is "pkg.json__tmp__tmp__*". Hidden entries are asked for too, since entryList
    // leaves them out by default and a partial file whose name begins with a dot would be missed.
    const QFileInfo info(path);
    return !QDir(info.absolutePath())
                .entryList({info.fileName() + QStringLiteral("__tmp__tmp__*")}, QDir::Files | QDir::Hidden)
                .isEmpty();
}

// The shared harness's dataPath() is compiled without this folder's data path, so
// the folder is taken from this binary's own definition.
QString dataFile(const QString& name)
{
    // The macro has to expand to a string literal, because it is joined to "/" at compile time.
    return QStringLiteral(INKORA_TEST_DATA_DIR "/") + name;
}

// An unreadable or missing file gives the same empty array as an empty file. Callers that depend
// on the contents therefore check for emptiness or existence separately.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Seconds since 2001-01-01 00:00 UTC, which is Unix time 978307200. Unix time 978307260, for
// example, gives 60. The side files hold their expiry on this scale, so the tests compare like
// with like.
double referenceSecondsNow()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 978307200.0;
}

// The expiry lives beside the download as exactly eight bytes, a little-endian double whatever the
// host's byte order. A missing file or another length gives nullopt, which is different from a
// stored 0.0, so callers test the optional before they read it.
std::optional<double> readExpiry(const QString& path)
{
    const QByteArray b = readFile(path + QStringLiteral(".expiresdate"));
    if (b.size() != 8)
        return std::nullopt;
    return qFromLittleEndian<double>(b.constData());
}

// A snapshot taken when the completion block runs. Tests can tell what the caller saw at that
// moment even if the request changes later, as when a late reply comes in after a timeout.
struct Outcome {
    // Tells a block that has not run from one that ran with zero values; the waits poll this
    // field.
    bool called = false;
    bool onMainThread = false;
    qint64 status = 0;
    // Zero stands for a request that ended without an error object.
    int errorCode = 0;
    bool success = false;
    QByteArray data;
};

// The block keeps a reference to the Outcome, so the Outcome must stay at the same address until
// the block has run. Vectors of Outcomes are sized before the first request starts for this
// reason. There is no lock: the block and the reader share a thread, or the reader joins the
// worker first.
HttpRequest::Block recordInto(Outcome& o)
{
    return [&o](const HttpRequest::Ptr& r) {
        o.called = true;
        o.onMainThread = platform::Dispatch::isMainThread();
        o.status = r->statusCode();
        o.errorCode = r->error() ? r->error()->code : 0;
        o.success = r->success();
        o.data = r->responseData();
    };
}

} // namespace

// The success rule and the status → error mapping, for a table of replies.
TEST(HttpRequest, StatusCodesGiveSuccessOrErrorWithTheStatusAsCode)
{
    TestHttpServer server;
    struct Case {
        int status;
        bool success;
    };
    // 206 and 207 mark the upper edge of what counts as success, so the rule is narrower than "any
    // 2xx". A 304 is a failure here as well.
    const Case cases[] = {{200, true}, {201, true}, {204, true}, {206, true}, {207, false},
                          {304, false}, {401, false}, {404, false}, {500, false}, {503, false}};
    // One slot per case, because the replies may come back in any order. Index i ties an Outcome
    // to its table row.
    std::vector<Outcome> outcomes(std::size(cases));
    // The returned pointer is dropped at the end of the statement, so this also relies on a
    // started request staying alive by itself until its block has run.
    for (size_t i = 0; i < std::size(cases); ++i)
        HttpRequest::requestWithURL(server.url(QStringLiteral("/status/%1").arg(cases[i].status)))
            ->makeRequestWithBlock(recordInto(outcomes[i]));
    ASSERT_TRUE(waitUntil([&] { return std::all_of(outcomes.begin(), outcomes.end(), [](auto& o) { return o.called; }); }));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].status);
        EXPECT_TRUE(outcomes[i].onMainThread);
        EXPECT_EQ(outcomes[i].status, cases[i].status);
        EXPECT_EQ(outcomes[i].success, cases[i].success);
        // A failed status doubles as the error code: 404 gives error 404, while 201 gives no error
        // and therefore 0.
        EXPECT_EQ(outcomes[i].errorCode, cases[i].success ? 0 : cases[i].status);
    }
    EXPECT_EQ(outcomes[0].data, QByteArray("status 200"));
}

TEST(HttpRequest, NoResponseRecordsStatus500AndKeepsTheTransportError)
{
    // The port is taken from a server that is then destroyed, so the address is valid but a
    // connection to it is refused at once instead of running into the timeout.
    int port;
    {
        TestHttpServer gone;
        port = gone.port();
    } // nothing listens there any more
    Outcome o;
    auto r = HttpRequest::requestWithURL(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port)));
    r->makeRequestWithBlock(recordInto(o));
    ASSERT_TRUE(waitUntil([&] { return o.called; }));
    // Without a reply there is no real status, so 500 is recorded while the error keeps its own
    // code, -1004. The status alone cannot tell this from a server that answered 500; the missing
    // response() can.
    EXPECT_EQ(o.status, 500);
    EXPECT_FALSE(o.success);
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->domain, platform::kURLErrorDomain);
    EXPECT_EQ(r->error()->code, -1004); // cannot connect to host
    EXPECT_FALSE(r->response().has_value());
}

// The request's own timer (30 s) ends a transfer the server never answers,
// time in the queue included; the late reply is ignored.
TEST(HttpRequest, HangingServerHitsTheTimeout)
{
    // The clock is switched before the request exists, so that its timer is driven by the runFor
    // calls and the test does not spend half a minute of real time.
    inkora::test::useVirtualClock();
    TestHttpServer server;
    Outcome o;
    auto r = HttpRequest::requestWithURL(server.url(QStringLiteral("/hang")));
    EXPECT_EQ(r->timeout(), 30);
    r->makeRequestWithBlock(recordInto(o));
    // Time is moved on only after the server has the request, so the timeout is seen to end a
    // running transfer and not one that is still on its way.
    ASSERT_TRUE(waitUntil([&] { return server.hits("/hang") == 1; }));
    // The two steps enclose the limit: at 29.5 s nothing may have happened, at 29.5 + 1.0 = 30.5 s
    // the 30 s timer must have fired.
    inkora::test::runFor(29.5);
    EXPECT_FALSE(o.called);
    inkora::test::runFor(1.0);
    ASSERT_TRUE(o.called);
    EXPECT_TRUE(o.onMainThread);
    EXPECT_EQ(o.status, -1001);
    EXPECT_EQ(o.errorCode, -1001);
    // Lets the held reply go, after the request has already ended.
    server.release();
    // A condition that stays false makes waitUntil run the event loop for its full 0.3 s, which
    // gives the late reply its chance to do harm. The result is of no interest.
    waitUntil([] { return false; }, 0.3);
    EXPECT_EQ(r->statusCode(), -1001);
}

// With a short timeout on the real clock: time spent waiting for a free slot in
// the queue counts, so a request behind ten hanging transfers times out without
// ever reaching the server.
TEST(HttpRequest, TimeWaitingInTheQueueCountsTowardsTheTimeout)
{
    TestHttpServer server;
    std::vector<HttpRequest::Ptr> blockers;
    // The query differs for each blocker. Identical GETs in flight would be merged into one
    // transfer and would fill a single slot instead of all of them.
    for (int i = 0; i < HttpRequest::maxConcurrentTransfers(); ++i) {
        blockers.push_back(HttpRequest::requestWithURL(server.url(QStringLiteral("/hang?i=%1").arg(i))));
        blockers.back()->makeRequestWithBlock(nullptr);
    }
    // The slots have to be full before the next request starts, or it could slip into a free one
    // and be answered.
    ASSERT_TRUE(waitUntil([&] { return server.hits("/hang") == HttpRequest::maxConcurrentTransfers(); }));
    Outcome o;
    auto r = HttpRequest::requestWithURL(server.url(QStringLiteral("/status/200")));
    // Set before the start, since the timer covers the time from then on, waiting included.
    r->setTimeout(0.3);
    r->makeRequestWithBlock(recordInto(o));
    ASSERT_TRUE(waitUntil([&] { return o.called; }, 5));
    EXPECT_TRUE(o.onMainThread);
    EXPECT_EQ(o.errorCode, -1001);
    EXPECT_EQ(o.status, -1001);
    // Zero hits prove that the timeout struck in the queue and not during a transfer.
    EXPECT_EQ(server.hits("/status/200"), 0);
    // Ends the hanging transfers while their server still exists and gives the slots back to the
    // tests that follow.
    for (auto& b : blockers)
        b->cancel();
}

// A request that ends, answered or cancelled, takes its timeout out of the main loop:
// a program making many requests is not left with one waiting timer per request.
TEST(HttpRequest, FinishedRequestsLeaveNoTimeoutBehind)
{
    TestHttpServer server;
    // A baseline, because other code in the process may have timers of its own waiting. The checks
    // below look at the difference only.
    const int before = platform::pendingDelayedMainTimers();
    std::vector<Outcome> outcomes(20);
    // Distinct queries again, so that there are twenty separate requests with a timeout each and
    // not one shared transfer.
    for (int i = 0; i < 20; ++i)
        HttpRequest::requestWithURL(server.url(QStringLiteral("/status/200?i=%1").arg(i)))
            ->makeRequestWithBlock(recordInto(outcomes[std::size_t(i)]));
    // The control case: a request that is still open must show up in the count. Without it a
    // counter stuck at its old value would pass unnoticed.
    auto hanging = HttpRequest::requestWithURL(server.url(QStringLiteral("/hang")));
    hanging->makeRequestWithBlock(nullptr);
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.called; });
    }));
    // The twenty replies say nothing about the hanging request, so its arrival is waited for
    // separately before the timers are counted.
    ASSERT_TRUE(waitUntil([&] { return server.hits("/hang") == 1; }));
    for (const Outcome& o : outcomes)
        EXPECT_TRUE(o.success);
    EXPECT_EQ(platform::pendingDelayedMainTimers(), before + 1); // the hanging one's
    hanging->cancel();
    // Runs the loop briefly before counting, so that a timer removal handed to the main thread has
    // time to take effect.
    waitUntil([] { return false; }, 0.05);
    EXPECT_EQ(platform::pendingDelayedMainTimers(), before);
}

// Replies reach the main thread together, yet a completion block that waits in an
// event loop of its own (as a synchronous caller does) lets the replies queued behind
// it through, and gets the reply to a request it starts itself.
TEST(HttpRequest, ACompletionBlockWaitingInItsOwnEventLoopGetsTheRepliesBehindIt)
{
    TestHttpServer server;
    constexpr int kCount = 6;
    std::vector<Outcome> outcomes(kCount);
    Outcome inner;
    bool nested = false, othersSeenInside = false, innerSeenInside = false;
    // Index "except" is left out of the check. Passing -1 matches no index, so done(-1) asks for
    // all six.
    auto done = [&](int except) {
        for (int i = 0; i < kCount; ++i)
            if (i != except && !outcomes[std::size_t(i)].called)
                return false;
        return true;
    };
    for (int i = 0; i < kCount; ++i)
        HttpRequest::requestWithURL(server.url(QStringLiteral("/status/200?n=%1").arg(i)))
            ->makeRequestWithBlock([&, i](const HttpRequest::Ptr& r) {
                // Recorded before the nested check, so that replies delivered inside the first
                // block's wait are counted by done(). If this came after the return, the first
                // block would wait in vain.
                recordInto(outcomes[std::size_t(i)])(r);
                // Later blocks run while the first is still on the stack. This return keeps them
                // from opening further nested waits and from starting more inner requests.
                if (nested)
                    return;
                nested = true; // the first reply to arrive waits for all the others
                othersSeenInside = waitUntil([&] { return done(i); }, 5);
                // Started from inside a completion block, once the queued replies have gone
                // through. Its reply must be delivered by the nested loop, as the outer one cannot
                // continue until this block returns.
                HttpRequest::requestWithURL(server.url(QStringLiteral("/status/200?inner")))
                    ->makeRequestWithBlock(recordInto(inner));
                innerSeenInside = waitUntil([&] { return inner.called; }, 5);
            });
    // Every reply arrives while the main thread is busy (no events run): they wait in
    // one batch.
    for (int waited = 0; server.hits("/status/200") < kCount && waited < 10000; waited += 5)
        QThread::msleep(5);
    // A hit only shows that the server has received the request. The extra sleep lets the replies
    // reach this process and pile up while still no event is run. The loop before it gives up
    // after about 10 s, in steps of 5 ms.
    QThread::msleep(300);
    // The limit of 15 s is longer than the two nested waits of 5 s together. If those waits fail,
    // the block still finishes and the flags below show which one it was.
    ASSERT_TRUE(waitUntil([&] { return done(-1) && inner.called; }, 15));
    EXPECT_TRUE(othersSeenInside);
    EXPECT_TRUE(innerSeenInside);
    EXPECT_TRUE(inner.success);
    for (const Outcome& o : outcomes)
        EXPECT_TRUE(o.success && o.onMainThread);
}

TEST(HttpRequest, CancelEndsWithMinus999AtOnce)
{
    TestHttpServer server;
    Outcome o;
    auto r = HttpRequest::requestWithURL(server.url(QStringLiteral("/hang")));
    r->makeRequestWithBlock(recordInto(o));
    // Makes sure that there is a running transfer to cancel.
    ASSERT_TRUE(waitUntil([&] { return server.hits("/hang") == 1; }));
    r->cancel();
    EXPECT_TRUE(o.called); // finished on the cancelling thread
    // No event is run between cancel() and these checks, so the block, the status and the error
    // must all be in place when cancel() returns.
    EXPECT_EQ(o.status, -999);
    EXPECT_EQ(o.errorCode, -999);
    EXPECT_FALSE(o.success);
    EXPECT_TRUE(r->isFinished());
}

// Identical GETs in flight share one transfer; a POST is never merged; cancelling
// a merged child ends only that child.
TEST(HttpRequest, IdenticalGetsInFlightShareOneTransfer)
{
    TestHttpServer server;
    // The reply is held back for 300 ms, which leaves the first transfer in flight while the other
    // two join it.
    const QUrl url = server.url(QStringLiteral("/slow?ms=300"));
    Outcome a, b, c;
    auto first = HttpRequest::requestWithURL(url);
    auto second = HttpRequest::requestWithURL(url);
    auto third = HttpRequest::requestWithURL(url);
    // The order of the starts decides the roles: the first becomes the parent, the two later ones
    // its children.
    first->makeRequestWithBlock(recordInto(a));
    second->makeRequestWithBlock(recordInto(b));
    third->makeRequestWithBlock(recordInto(c));
    // Checked before events run again, so the link has to be made inside makeRequestWithBlock and
    // not when the transfer begins.
    EXPECT_EQ(second->parent(), first);
    EXPECT_EQ(first->children().size(), 2);
    // The child gets its -999 at once and leaves the parent's list, which shrinks from 2 to 1. The
    // shared transfer goes on for the two requests that remain.
    third->cancel();
    EXPECT_TRUE(c.called);
    EXPECT_EQ(c.errorCode, -999);
    EXPECT_EQ(first->children().size(), 1);

    ASSERT_TRUE(waitUntil([&] { return a.called && b.called; }));
    // One hit for three requests: the child was given the parent's reply, not one of its own.
    EXPECT_EQ(server.hits("/slow"), 1);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(b.status, 200);
    EXPECT_TRUE(b.success);
    EXPECT_EQ(a.data, b.data);
    EXPECT_TRUE(b.onMainThread);
    // The link to the parent is dropped when the shared transfer ends.
    EXPECT_EQ(second->parent(), nullptr);

    Outcome p1, p2;
    auto post1 = HttpRequest::requestWithURL(url);
    // Same URL as the GETs, so the method alone keeps these two apart.
    post1->setMethod(QStringLiteral("POST"));
    auto post2 = HttpRequest::requestWithURL(url);
    post2->setMethod(QStringLiteral("POST"));
    post1->makeRequestWithBlock(recordInto(p1));
    post2->makeRequestWithBlock(recordInto(p2));
    ASSERT_TRUE(waitUntil([&] { return p1.called && p2.called; }));
    // One hit from the merged GETs plus one from each POST makes 3.
    EXPECT_EQ(server.hits("/slow"), 3);
}

TEST(HttpRequest, CancellingTheParentEndsEveryChild)
{
    TestHttpServer server;
    const QUrl url = server.url(QStringLiteral("/hang"));
    Outcome a, b;
    auto first = HttpRequest::requestWithURL(url);
    auto second = HttpRequest::requestWithURL(url);
    // Has to start before the second, or the roles are reversed and the cancel below would end a
    // child only.
    first->makeRequestWithBlock(recordInto(a));
    second->makeRequestWithBlock(recordInto(b));
    // Nothing waits for the server here. Both blocks must have run by the time cancel() returns,
    // whether or not the transfer had got under way.
    first->cancel();
    EXPECT_EQ(a.errorCode, -999);
    EXPECT_TRUE(b.called);
    EXPECT_EQ(b.errorCode, -999);
}

TEST(HttpRequest, AtMostTenTransfersRunAtOnce)
{
    TestHttpServer server;
    // More than twice the limit, so the queue has to refill its slots: 10, 10 and then 5, if they
    // run in full rounds. The "i" in the query keeps the requests from being merged.
    constexpr int kCount = 25;
    std::vector<Outcome> outcomes(kCount);
    for (int i = 0; i < kCount; ++i)
        HttpRequest::requestWithURL(server.url(QStringLiteral("/slow?ms=150&i=%1").arg(i)))
            ->makeRequestWithBlock(recordInto(outcomes[i]));
    ASSERT_TRUE(waitUntil([&] { return std::all_of(outcomes.begin(), outcomes.end(), [](auto& o) { return o.called; }); }, 20));
    for (const Outcome& o : outcomes)
        EXPECT_TRUE(o.success);
    EXPECT_EQ(server.hits("/slow"), kCount);
    // Equality checks both sides: the limit is not exceeded, and the slots are really used in
    // parallel. The number is written out so that a change of the limit is noticed here.
    EXPECT_EQ(server.maxConcurrent(), 10);
}

// A download with "Cache-Control: max-age=3600" leaves the file and its side file;
// a second request within the hour is answered from the file, without network,
// before makeRequestWithBlock returns.
TEST(HttpRequest, FreshDownloadIsAnsweredFromItsFile)
{
    TestHttpServer server;
    server.setReply("/pkg.json", Reply{200, "[1,2,3]", {{"Cache-Control", "max-age=3600"}}});
    Outcome o;
    auto r = HttpRequest::requestWithURL(server.url(QStringLiteral("/pkg.json")));
    // A plain name is enough; downloadPath() gives back the full path inside the cache folder,
    // which is what the file checks below use.
    r->setDownloadPath(QStringLiteral("pkg.json"));
    r->makeRequestWithBlock(recordInto(o));
    ASSERT_TRUE(waitUntil([&] { return o.called; }));
    const QString path = r->downloadPath();
    EXPECT_TRUE(path.startsWith(HttpRequest::cacheFolder()));
    EXPECT_EQ(readFile(path), QByteArray("[1,2,3]"));
    EXPECT_TRUE(o.data.isEmpty()); // the reply is in the file
    const std::optional<double> expiry = readExpiry(path);
    ASSERT_TRUE(expiry);
    // The stored expiry is the time of the reply plus 3600 s. The 5 s of tolerance cover the time
    // between writing the file and reading the clock here.
    EXPECT_NEAR(*expiry, referenceSecondsNow() + 3600, 5);
    // The partial file must be gone once the download has its final name.
    EXPECT_FALSE(partialFileExists(path));

    Outcome again;
    auto r2 = HttpRequest::requestWithURL(server.url(QStringLiteral("/pkg.json")));
    r2->setDownloadPath(QStringLiteral("pkg.json"));
    r2->makeRequestWithBlock(recordInto(again));
    // There is no wait before this check, so the block must have run inside makeRequestWithBlock.
    // The hit count below stays at 1 for the same reason.
    EXPECT_TRUE(again.called);
    EXPECT_EQ(again.status, 200);
    EXPECT_TRUE(again.success);
    EXPECT_EQ(server.hits("/pkg.json"), 1);

    // Answered from the file, the block runs on the thread that started the request.
    Outcome fromWorker;
    std::thread worker([&] {
        auto r3 = HttpRequest::requestWithURL(server.url(QStringLiteral("/pkg.json")));
        r3->setDownloadPath(QStringLiteral("pkg.json"));
        r3->makeRequestWithBlock(recordInto(fromWorker));
    });
    // Joining first orders the worker's writes to fromWorker before the reads below. No events run
    // on the main thread meanwhile, which is fine because an answer from the file does not need
    // it.
    worker.join();
    EXPECT_TRUE(fromWorker.called);
    EXPECT_FALSE(fromWorker.onMainThread);
    EXPECT_EQ(server.hits("/pkg.json"), 1);
}

TEST(HttpRequest, ExpiryComesFromExpiresThenCacheControl)
{
    TestHttpServer server;
    // The two headers disagree by decades, so the stored value shows which one was used: Expires
    // wins over max-age=60.
    server.setReply("/both", Reply{200, "b", {{"Expires", "Sun, 06 Nov 2095 08:49:37 GMT"}, {"Cache-Control", "max-age=60"}}});
    server.setReply("/none", Reply{200, "n", {}});
    // The max-age is not at the start of the value, and that form is not understood.
    server.setReply("/odd", Reply{200, "o", {{"Cache-Control", "public, max-age=60"}}});
    // Waits for the reply before it returns, as the block refers to the local Outcome. The check
    // inside is an EXPECT because an ASSERT returns without a value and would not compile in a
    // lambda that returns the request.
    auto fetch = [&](const QString& path) {
        Outcome o;
        auto r = HttpRequest::requestWithURL(server.url(path));
        // Drops the leading slash, so "/both" becomes "both". A name that begins with a slash is
        // taken as an absolute path and would not land in the cache folder.
        r->setDownloadPath(path.mid(1));
        r->makeRequestWithBlock(recordInto(o));
        EXPECT_TRUE(waitUntil([&] { return o.called; }));
        return r;
    };
    auto both = fetch(QStringLiteral("/both"));
    // The same 2001-based scale as in the side file. The date falls on a whole second, so the
    // comparison can be exact.
    const double expected = QDateTime(QDate(2095, 11, 6), QTime(8, 49, 37), QTimeZone::utc()).toMSecsSinceEpoch() / 1000.0 - 978307200.0;
    ASSERT_TRUE(readExpiry(both->downloadPath()));
    EXPECT_DOUBLE_EQ(*readExpiry(both->downloadPath()), expected);
    EXPECT_FALSE(both->downloadPathHasExpired());

    auto none = fetch(QStringLiteral("/none"));
    // With neither header no side file is written at all, and its absence counts as expired.
    EXPECT_FALSE(QFileInfo::exists(none->downloadPath() + QStringLiteral(".expiresdate")));
    EXPECT_TRUE(none->downloadPathHasExpired());

    auto odd = fetch(QStringLiteral("/odd")); // unreadable: 0 is written, expired at once
    // The side file does exist here and holds a readable zero, unlike the case above where there
    // is none.
    ASSERT_TRUE(readExpiry(odd->downloadPath()));
    EXPECT_EQ(*readExpiry(odd->downloadPath()), 0.0);
    EXPECT_TRUE(odd->downloadPathHasExpired());

    // A damaged side file (not a number, or short) counts as expired.
    for (const QByteArray& side : {QByteArray("\x00\x00\x00\x00\x00\x00\xF8\x7F", 8), QByteArray("\x01", 1)}) {
        // The download itself is left alone and only its side file is replaced. The first value
        // has the full eight bytes, so a check of the length is not enough to catch it.
        QFile f(both->downloadPath() + QStringLiteral(".expiresdate"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(side);
        // Closed before the check, so that the buffered bytes are on disk when the request reads
        // them.
        f.close();
        EXPECT_TRUE(both->downloadPathHasExpired()) << side.toHex().toStdString();
    }
}

// Offline mode: an existing file answers at once; a stale one is refreshed in the
// background, and a failed refresh leaves the only copy in place.
TEST(HttpRequest, OfflineRefreshKeepsTheCopyUntilANewOneArrives)
{
    TestHttpServer server;
    server.setReply("/list", Reply{200, "old", {}}); // no expiry: stale at once
    Outcome first;
    auto r = HttpRequest::requestWithURL(server.url(QStringLiteral("/list")));
    r->setDownloadPath(QStringLiteral("list.json"));
    r->makeRequestWithBlock(recordInto(first));
    ASSERT_TRUE(waitUntil([&] { return first.called; }));
    const QString path = r->downloadPath();
    ASSERT_EQ(readFile(path), QByteArray("old"));

    // The Outcome is returned straight after the start, without a wait. This depends on the block
    // having run by then, since it writes to the local object, and on the background refresh not
    // running it a second time.
    auto offlineRequest = [&] {
        Outcome o;
        auto q = HttpRequest::requestWithURL(server.url(QStringLiteral("/list")));
        q->setDownloadPath(QStringLiteral("list.json"));
        q->setAllowOfflineDownloadPath(true);
        q->makeRequestWithBlock(recordInto(o));
        return o;
    };
    // A hit alone only shows that the refresh has reached the server. It is over when the
    // transport is idle and the partial file is gone too; only then does the state of the real
    // file mean anything.
    auto refreshDone = [&](int hits) {
        return waitUntil([&] {
            return server.hits("/list") == hits && platform::HttpTransport::shared().activeCount() == 0
                && !partialFileExists(path);
        });
    };

    server.setReply("/list", Reply{500, "broken", {}});
    Outcome answered = offlineRequest();
    EXPECT_TRUE(answered.called); // from the file, before the call returned
    EXPECT_EQ(answered.status, 200);
    EXPECT_TRUE(answered.success);
    // The first download was hit 1, so the failed refresh is hit 2.
    ASSERT_TRUE(refreshDone(2));
    // A little more time for work still queued on the main thread, in case a late step would
    // remove or replace the old copy.
    waitUntil([] { return false; }, 0.2);
    EXPECT_EQ(readFile(path), QByteArray("old"));

    server.setReply("/list", Reply{200, "new", {}});
    Outcome again = offlineRequest();
    EXPECT_TRUE(again.called);
    // The block has already fired with the old copy and will not announce the new one, so the file
    // itself is polled.
    ASSERT_TRUE(waitUntil([&] { return readFile(path) == QByteArray("new"); }));
    EXPECT_EQ(server.hits("/list"), 3);
}

TEST(HttpRequest, FailureWithoutOfflineFlagRemovesTheEarlierFile)
{
    TestHttpServer server;
    // The first request gets the file, the second the error. The first reply carries no expiry, so
    // the second request goes to the network instead of being answered from the file.
    server.setReplySequence("/f", {Reply{200, "data", {}}, Reply{404, "gone", {}}});
    Outcome a, b;
    auto r = HttpRequest::requestWithURL(server.url(QStringLiteral("/f")));
    r->setDownloadPath(QStringLiteral("f.bin"));
    r->makeRequestWithBlock(recordInto(a));
    ASSERT_TRUE(waitUntil([&] { return a.called; }));
    // A precondition: without an earlier file the final check would pass for the wrong reason.
    ASSERT_TRUE(QFileInfo::exists(r->downloadPath()));
    auto r2 = HttpRequest::requestWithURL(server.url(QStringLiteral("/f")));
    r2->setDownloadPath(QStringLiteral("f.bin"));
    r2->makeRequestWithBlock(recordInto(b));
    ASSERT_TRUE(waitUntil([&] { return b.called; }));
    EXPECT_EQ(b.status, 404);
    EXPECT_EQ(b.errorCode, 404);
    // Both requests use the name "f.bin" and so share one path, which is why the failure of the
    // second removes what the first left.
    EXPECT_FALSE(QFileInfo::exists(r->downloadPath()));
}

// Cached files are named from the request's own name (hashed), so a name that
// came from a reply cannot reach outside the cache folder.
TEST(HttpRequest, CachedFileNamesAreDerivedFromTheRequest)
{
    const QString folder = HttpRequest::cacheFolder();
    // The cache has to lie under the test's own home folder, so that the files written here stay
    // out of the real one.
    EXPECT_TRUE(folder.startsWith(inkora::test::home()));
    EXPECT_TRUE(folder.endsWith(QStringLiteral("/httprequestcache")));
    for (const QString& name : {QStringLiteral("../../escape.txt"), QStringLiteral("a/b/c.png"), QStringLiteral("plain.json")}) {
        const QString path = HttpRequest::permanentCachePathForFile(name);
        // The parent folder is compared exactly. A name with "../" or inner slashes must end up as
        // one flat file name, neither above the folder nor in a subfolder of it.
        EXPECT_EQ(QFileInfo(path).absolutePath(), folder) << name.toStdString();
        EXPECT_EQ(QFileInfo(path).fileName(), HttpRequest::cachedFileNameForName(name));
    }
    // The extension survives the hashing, which leaves the file type visible in the name.
    EXPECT_TRUE(HttpRequest::cachedFileNameForName(QStringLiteral("x.png")).endsWith(QStringLiteral(".png")));
    EXPECT_NE(HttpRequest::cachedFileNameForName(QStringLiteral("a")), HttpRequest::cachedFileNameForName(QStringLiteral("b")));
    // An absolute path is passed through unchanged, and an empty name stays empty instead of
    // turning into the path of the folder itself.
    EXPECT_EQ(HttpRequest::permanentCachePathForFile(QStringLiteral("/abs/file")), QStringLiteral("/abs/file"));
    EXPECT_EQ(HttpRequest::permanentCachePathForFile(QString()), QString());
    EXPECT_FALSE(HttpRequest::permanentCacheFileExists(QString()));
    // The file is left empty: existence is what counts, not size.
    QFile f(HttpRequest::permanentCachePathForFile(QStringLiteral("there.txt")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(HttpRequest::permanentCacheFileExists(QStringLiteral("there.txt")));
    // The listing gives the hashed names, so a request's name has to be converted before it is
    // looked up.
    EXPECT_TRUE(HttpRequest::cachedFileNames().contains(HttpRequest::cachedFileNameForName(QStringLiteral("there.txt"))));
}

TEST(HttpRequest, ProgressIsReportedInOrderOnTheMainThread)
{
    TestHttpServer server;
    // 1 MiB sent in delayed chunks, large enough for progress to be reported in several steps.
    Reply big{200, std::string(1024 * 1024, 'x'), {}};
    big.chunkDelayMs = 25; // slow enough that a busy main thread still sees several reports
    server.setReply("/big", big);
    std::vector<double> fractions;
    bool allMain = true;
    Outcome o;
    auto r = HttpRequest::requestWithURL(server.url(QStringLiteral("/big")));
    r->addProgressBlock([&](const HttpRequest::Ptr&, double f) {
        fractions.push_back(f);
        allMain = allMain && platform::Dispatch::isMainThread();
        // Fails if a report comes after the completion block, since by then the caller regards the
        // request as done.
        EXPECT_FALSE(o.called);
    });
    r->makeRequestWithBlock(recordInto(o));
    ASSERT_TRUE(waitUntil([&] { return o.called; }));
    EXPECT_EQ(o.data.size(), 1024 * 1024);
    ASSERT_GE(fractions.size(), 3u);
    // Equal neighbours are accepted, steps backwards are not. Together with the checks below, the
    // first report is above 0 and the last is exactly 1.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_GT(fractions.front(), 0.0);
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    EXPECT_TRUE(allMain);
}

// Multipart bodies byte for byte against a fixture made by hand.
TEST(HttpRequest, MultipartBodyMatchesTheFixture)
{
    const QList<KeyValuePair> pairs{KeyValuePair(QStringLiteral("title"), QStringLiteral("Hello")),
                                    KeyValuePair(QStringLiteral("tags"), QStringLiteral("a b"))};
    // Both inputs are checked for being empty, because readFile gives an empty array for a missing
    // file and two missing files would compare as equal.
    const QByteArray image = readFile(dataFile(QStringLiteral("pixel.bin")));
    ASSERT_FALSE(image.isEmpty());
    const QByteArray expected = readFile(dataFile(QStringLiteral("multipart-two-fields-and-file.bin")));
    ASSERT_FALSE(expected.isEmpty());

    QBuffer fromData;
    fromData.open(QIODevice::WriteOnly);
    // The file part can come from memory or from disk. Here the bytes are given and the path is
    // empty; the second call below does the reverse, and both must produce the same body.
    ASSERT_TRUE(HttpRequest::createMultipartFormPostToStream(&fromData, pairs, QStringLiteral("BOUNDARY-1234"),
                                                             QStringLiteral("pic.png"), QStringLiteral("photo"),
                                                             QStringLiteral("image/png"), image, QString()));
    EXPECT_EQ(fromData.data(), expected);
    // The body ends directly after the closing boundary, with no line break behind it.
    EXPECT_TRUE(fromData.data().endsWith(image + "\r\n--BOUNDARY-1234--"));

    QBuffer fromFile;
    fromFile.open(QIODevice::WriteOnly);
    ASSERT_TRUE(HttpRequest::createMultipartFormPostToStream(&fromFile, pairs, QStringLiteral("BOUNDARY-1234"),
                                                             QStringLiteral("pic.png"), QStringLiteral("photo"),
                                                             QStringLiteral("image/png"), QByteArray(),
                                                             dataFile(QStringLiteral("pixel.bin"))));
    EXPECT_EQ(fromFile.data(), expected);

    // A large file part streams through unchanged, and so does its upload.
    QByteArray large(200000, '\0');
    // A varied but repeatable pattern. The multiplier is odd, so 256 bytes in a row contain each
    // value once, line breaks and zeros included; index 1 gives 7919 & 0xff = 0xef. The largest
    // product, 199999 * 7919, still fits a 32-bit int.
    for (int i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>((i * 7919) & 0xff);
    const QString largePath = platform::Paths::join(inkora::test::home(), QStringLiteral("large.bin"));
    QFile lf(largePath);
    ASSERT_TRUE(lf.open(QIODevice::WriteOnly));
    lf.write(large);
    lf.close();
    // Held by a shared pointer because the request takes the stream in that form. It is opened for
    // reading as well, since the upload reads back what the writer put in.
    auto spool = std::make_shared<QBuffer>();
    spool->open(QIODevice::ReadWrite);
    ASSERT_TRUE(HttpRequest::createMultipartFormPostToStream(spool.get(), {}, QStringLiteral("B"), QString(),
                                                             QStringLiteral("f"), QStringLiteral("application/octet-stream"),
                                                             QByteArray(), largePath));
    EXPECT_TRUE(spool->data().contains(large));
    // Kept as the reference for this upload and for the streamed one further down.
    const QByteArray sent = spool->data();
    // The writer leaves the position at the end. Without going back to the start the upload would
    // find nothing to read.
    spool->seek(0);

    TestHttpServer server;
    Outcome o;
    auto r = HttpRequest::requestWithURL(server.url(QStringLiteral("/echo")));
    r->setMethod(QStringLiteral("POST"));
    // (sent as opaque bytes: the test server would otherwise parse the form itself)
    r->setContentType(QStringLiteral("application/octet-stream"));
    r->setRequestStream(spool);
    // The length is given separately from the stream and must match it; it reaches the server as
    // Content-Length.
    r->setRequestStreamLength(static_cast<quint64>(sent.size()));
    r->makeRequestWithBlock(recordInto(o));
    ASSERT_TRUE(waitUntil([&] { return o.called; }));
    EXPECT_EQ(o.status, 200) << (r->error() ? r->error()->description.toStdString() : std::string());
    ASSERT_EQ(server.log().size(), 1u);
    EXPECT_EQ(QByteArray::fromStdString(server.log()[0].body), sent);
    EXPECT_EQ(server.log()[0].header("Content-Length"), std::to_string(sent.size()));

    // The same bodies read on demand: byte for byte what the writer gives, in any
    // read sizes, with the length known before the first byte.
    auto readAll = [](QIODevice& d, qint64 step) {
        QByteArray out;
        QByteArray chunk(int(step), Qt::Uninitialized);
        for (;;) {
            // Zero ends the body, a negative count is an error. In the error case the bytes read
            // so far are thrown away for a marker, so a short body cannot be taken for a good one.
            const qint64 n = d.read(chunk.data(), step);
            if (n <= 0)
                return n < 0 ? QByteArray("<error>") : out;
            out.append(chunk.constData(), n);
        }
    };
    // One byte at a time stops at every possible position, 7 lets a read run across the joint
    // between two parts, and 65536 asks for a large block at once.
    for (qint64 step : {qint64(1), qint64(7), qint64(65536)}) {
        // Reading uses a stream up, so each step size gets new ones.
        auto data = MultipartBodyStream::create(pairs, QStringLiteral("BOUNDARY-1234"), QStringLiteral("pic.png"),
                                                QStringLiteral("photo"), QStringLiteral("image/png"), image, QString());
        auto file = MultipartBodyStream::create(pairs, QStringLiteral("BOUNDARY-1234"), QStringLiteral("pic.png"),
                                                QStringLiteral("photo"), QStringLiteral("image/png"), QByteArray(),
                                                dataFile(QStringLiteral("pixel.bin")));
        ASSERT_TRUE(data && file);
        // Asked before the first read, as an upload needs the length for its header.
        EXPECT_EQ(data->length(), expected.size());
        EXPECT_EQ(file->length(), expected.size());
        EXPECT_EQ(readAll(*data, step), expected) << step;
        EXPECT_EQ(readAll(*file, step), expected) << step;
    }
    auto streamed = MultipartBodyStream::create({}, QStringLiteral("B"), QString(), QStringLiteral("f"),
                                                QStringLiteral("application/octet-stream"), QByteArray(), largePath);
    ASSERT_TRUE(streamed);
    // Same boundary, field and file as the spooled body, so the two must agree in length and,
    // after the upload, byte for byte.
    EXPECT_EQ(streamed->length(), sent.size());
    Outcome o2;
    auto r2 = HttpRequest::requestWithURL(server.url(QStringLiteral("/echo")));
    r2->setMethod(QStringLiteral("POST"));
    r2->setContentType(QStringLiteral("application/octet-stream"));
    r2->setRequestStreamLength(static_cast<quint64>(streamed->length()));
    r2->setRequestStream(streamed);
    r2->makeRequestWithBlock(recordInto(o2));
    ASSERT_TRUE(waitUntil([&] { return o2.called; }));
    EXPECT_EQ(o2.status, 200);
    // The server's log goes on from the first upload, so this one is entry 1.
    ASSERT_EQ(server.log().size(), 2u);
    EXPECT_EQ(QByteArray::fromStdString(server.log()[1].body), sent);

    // A missing file gives no body; one that shrinks after the start ends in an error.
    EXPECT_EQ(MultipartBodyStream::create({}, QStringLiteral("B"), QString(), QStringLiteral("f"),
                                          QStringLiteral("a/b"), QByteArray(), largePath + QStringLiteral(".none")),
              nullptr);
    // Created while the file still has its 200000 bytes; the length is fixed from that size.
    auto shrinking = MultipartBodyStream::create({}, QStringLiteral("B"), QString(), QStringLiteral("f"),
                                                 QStringLiteral("a/b"), QByteArray(), largePath);
    ASSERT_TRUE(shrinking);
    ASSERT_TRUE(lf.resize(1000));
    // With 1000 bytes left the stream cannot deliver the length it promised, and must report an
    // error instead of an early end.
    EXPECT_EQ(readAll(*shrinking, 4096), QByteArray("<error>"));
}

TEST(HttpRequest, QueryAndEncodingHelpers)
{
    // A space becomes %20 and not "+". Other characters are encoded by their UTF-8 bytes, so
    // U+00E9 gives %C3%A9.
    EXPECT_EQ(StringEncode::urlEncodedString(QStringLiteral("a b&c~\u00e9")), QStringLiteral("a%20b%26c~%C3%A9"));
    // Letters, digits and "-", "_", ".", "~" stay as they are. Marks such as "!" and "(" are
    // encoded too, although many URL encoders let them pass.
    EXPECT_EQ(StringEncode::urlEncodedString(QStringLiteral("A-z_0.9~!*'()%/")), QStringLiteral("A-z_0.9~%21%2A%27%28%29%25%2F"));

    struct Case {
        const char* url;
        const char* query;
        const char* expected;
    };
    // The joining character depends on the URL: "?" if it has no query, "&" if it has one, nothing
    // more if it already ends in "&". An empty query leaves the URL as it was.
    const Case cases[] = {
        {"http://h/p", "a=1", "http://h/p?a=1"},
        {"http://h/p?x=2", "a=1", "http://h/p?x=2&a=1"},
        {"http://h/p?x=2&", "a=1", "http://h/p?x=2&a=1"},
        {"http://h/p?x=2", "", "http://h/p?x=2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HttpRequest::URLByAppendingQueryString(QString::fromLatin1(c.query), QUrl(QString::fromLatin1(c.url))).toString(),
                  QString::fromLatin1(c.expected));

    // A repeated key collects its values in order. A value stops at a second "=", so "c=3=4" gives
    // 3, and a part without "=", such as "flag", is left out.
    const auto q = HttpRequest::queryToDictionary(QUrl(QStringLiteral("inkora://x?a=1&b=%C3%A9%20x&a=2&flag&c=3=4")));
    EXPECT_EQ(q.value(QStringLiteral("a")), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(q.value(QStringLiteral("b")), QStringList{QStringLiteral("\u00e9 x")});
    EXPECT_EQ(q.value(QStringLiteral("c")), QStringList{QStringLiteral("3")});
    EXPECT_FALSE(q.contains(QStringLiteral("flag")));

    // The list alternates keys and values, and numbers are turned into text. An odd count, as in
    // the next check, leaves a key without a value and gives an empty string.
    EXPECT_EQ(HttpRequest::queryStringFromKeyValues({QStringLiteral("a"), 1, QStringLiteral("b"), QStringLiteral("x")}),
              QStringLiteral("a=1&b=x"));
    EXPECT_EQ(HttpRequest::queryStringFromKeyValues({QStringLiteral("a")}), QString());
    EXPECT_EQ(HttpRequest::queryStringFromKeyValues({}), QString());
}

TEST(HttpRequest, HttpDatesInTheirThreeForms)
{
    // A locale with a decimal comma is in force for the whole test. Parsing must not follow it, or
    // "90.5" below would not be read as ninety and a half.
    inkora::test::ScopedCommaLocale comma;
    const QDateTime expected(QDate(1994, 11, 6), QTime(8, 49, 37), QTimeZone::utc());
    // The second form pads the day with a space, and the third has a two-digit year, where 94 has
    // to be read as 1994.
    for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sun Nov  6 08:49:37 1994", "Sunday, 06-Nov-94 08:49:37 GMT"}) {
        const auto d = HttpRequest::dateFromHttpDateString(QString::fromLatin1(text));
        ASSERT_TRUE(d) << text;
        EXPECT_EQ(*d, expected) << text;
    }
    const auto maxAge = HttpRequest::dateFromHttpDateString(QStringLiteral("max-age=90.5"));
    ASSERT_TRUE(maxAge);
    // A max-age is turned into a date counted from now, so the distance is measured with 2 s of
    // tolerance for the time spent in between.
    EXPECT_NEAR(QDateTime::currentDateTimeUtc().msecsTo(*maxAge) / 1000.0, 90.5, 2);
    EXPECT_FALSE(HttpRequest::dateFromHttpDateString(QStringLiteral("public, max-age=60")));
    EXPECT_FALSE(HttpRequest::dateFromHttpDateString(QStringLiteral("tomorrow")));
}

TEST(HttpRequest, KeyValuePairsSortLiterally)
{
    QList<KeyValuePair> pairs{{QStringLiteral("b"), QStringLiteral("1")},
                              {QStringLiteral("a"), QStringLiteral("z")},
                              {QStringLiteral("B"), QStringLiteral("0")},
                              {QStringLiteral("a"), QStringLiteral("Y")}};
    // Sorted by key and then by value, by character code: "B" (66) comes before "a" (97), and "Y"
    // (89) before "z" (122). A sort that ignored case or followed the locale would give another
    // order.
    KeyValuePair::sortKeyValuePairs(pairs);
    QStringList order;
    for (const auto& p : pairs)
        order << p.key() + p.value();
    EXPECT_EQ(order, (QStringList{QStringLiteral("B0"), QStringLiteral("aY"), QStringLiteral("az"), QStringLiteral("b1")}));
    // The text goes on with the object's address, which varies from run to run, so only the
    // beginning is compared.
    EXPECT_TRUE(pairs[0].description().startsWith(QStringLiteral("Key: B, Value: 0 (<KeyValuePair: 0x")));
}

// Default headers and the User-Agent reach the server; the will-start block adds
// its own; a header value with a line break is never sent.
TEST(HttpRequest, HeadersAndUserAgentReachTheServer)
{
    // The third part is the build. It appears as "rv:310" because it differs from the version; in
    // the second set both are "5.0" and it is left out.
    HttpRequest::setUserAgentParts({QStringLiteral("Inkora"), QStringLiteral("3.1"), QStringLiteral("310"),
                                    QStringLiteral("iPhone"), QStringLiteral("iPhone OS"), QStringLiteral("8.1")});
    EXPECT_EQ(HttpRequest::defaultUserAgentWithLanguage(QStringLiteral("en")), QStringLiteral("Inkora 3.1 rv:310 (iPhone; iPhone OS 8.1; en)"));
    HttpRequest::setUserAgentParts({QStringLiteral("Ink\u00f6ra"), QStringLiteral("5.0"), QStringLiteral("5.0"),
                                    QStringLiteral("x86_64"), QStringLiteral("Linux"), QStringLiteral("8.4")});
    // The expected text holds the UTF-8 bytes of the accented letter as two separate characters,
    // C3 and B6. Sent one byte per character, they reach the server as proper UTF-8, which the
    // check on the log below confirms.
    EXPECT_EQ(HttpRequest::defaultUserAgentWithLanguage(QStringLiteral("de")),
              QString::fromLatin1("Ink\xc3\xb6ra 5.0 (x86_64; Linux 8.4; de)"));

    TestHttpServer server;
    Outcome o;
    auto r = HttpRequest::requestWithURL(server.url(QStringLiteral("/status/200")));
    r->setAccept(QStringLiteral("application/json"));
    r->setLanguage(QStringLiteral("fr"));
    // Runs before the headers go out, so what it sets is still sent with this request.
    r->setWillStartBlock([](const HttpRequest::Ptr& req) {
        req->setRequestHeader(QStringLiteral("Authorization"), QStringLiteral("OAuth x=\"1\""));
        req->setRequestHeader(QStringLiteral("X-Bad"), QStringLiteral("a\r\nX-Injected: 1"));
    });
    r->makeRequestWithBlock(recordInto(o));
    ASSERT_TRUE(waitUntil([&] { return o.called; }));
    ASSERT_EQ(server.log().size(), 1u);
    // A copy of the log is kept, so that the reference taken from it stays valid for the checks
    // below.
    const auto log = server.log();
    const auto& seen = log[0];
    EXPECT_EQ(seen.header("Accept"), "application/json");
    EXPECT_EQ(seen.header("Accept-Language"), "fr");
    EXPECT_EQ(seen.header("User-Agent"), "Ink\xc3\xb6ra 5.0 (x86_64; Linux 8.4; fr)");
    EXPECT_EQ(seen.header("Authorization"), "OAuth x=\"1\"");
    // The whole header is dropped: neither the part after the line break nor the one before it
    // arrives. An absent header reads as an empty string.
    EXPECT_EQ(seen.header("X-Injected"), "");
    EXPECT_EQ(seen.header("X-Bad"), "");

    // Clears the process-wide parts for later tests. Without parts the User-Agent is empty.
    HttpRequest::setUserAgentParts({});
    EXPECT_EQ(HttpRequest::defaultUserAgentWithLanguage(QStringLiteral("en")), QString());
}

// A synchronous request from a worker thread, completed through the main thread.
TEST(HttpRequest, SynchronousRequestOnAWorkerThread)
{
    TestHttpServer server;
    auto r = HttpRequest::requestWithURL(server.url(QStringLiteral("/slow?ms=50")));
    // Written by the worker and polled by the main thread, hence atomic.
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        r->makeSynchronousRequest();
        returned = true;
    });
    // The main thread has to keep running events here. The worker is blocked until its completion
    // has passed through this thread, so joining at once would leave both waiting for each other.
    ASSERT_TRUE(waitUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(r->isFinished());
    EXPECT_TRUE(r->success());
    EXPECT_EQ(r->responseString(), QStringLiteral("slow /slow?ms=50"));
    EXPECT_EQ(r->responseContentType(), QStringLiteral("text/plain"));
}

// Cookies belong to a service's own store; requests without one keep none.
TEST(HttpRequest, CookiesStayWithTheirStore)
{
    TestHttpServer server;
    server.setReply("/login", Reply{200, "ok", {{"Set-Cookie", "session=abc; Path=/"}}});
    auto store = platform::HttpCookieStore::create();
    // Waits for each reply before it returns. The cookie is then in the store before the next
    // request starts, and the order of the server's log is fixed.
    auto run = [&](const QString& path, std::shared_ptr<platform::HttpCookieStore> s) {
        Outcome o;
        auto r = HttpRequest::requestWithURL(server.url(path));
        r->setCookieStore(std::move(s));
        r->makeRequestWithBlock(recordInto(o));
        EXPECT_TRUE(waitUntil([&] { return o.called; }));
    };
    run(QStringLiteral("/login"), store);
    run(QStringLiteral("/status/200"), store);
    // Without a store the cookie set at login must not be sent, although host and path would
    // match.
    run(QStringLiteral("/status/201"), nullptr);
    const auto log = server.log();
    ASSERT_EQ(log.size(), 3u);
    // Only the name and value go back to the server; the Path attribute stays in the store.
    EXPECT_EQ(log[1].header("Cookie"), "session=abc");
    EXPECT_EQ(log[2].header("Cookie"), "");
    EXPECT_EQ(store->cookieLines().size(), 1);
    store->clear();
    EXPECT_TRUE(store->cookieLines().isEmpty());
}

// Unknown reachability counts as available; when the network is gone the test
// answers NO and, when asked to, shows the Internet-required alert.
TEST(HttpRequest, InternetRequiredTest)
{
    auto& reach = platform::Reachability::sharedInstance();
    reach.setStatusOverride(platform::Reachability::Status::Unknown);
    int alerts = 0;
    QString title, message, button;
    // The block refers to locals of this test, so it has to be taken out again before they go
    // away.
    HttpRequest::setInternetRequiredAlertPresenter([&](const QString& t, const QString& m, const QString& b) {
        ++alerts;
        title = t;
        message = m;
        button = b;
    });
    EXPECT_TRUE(HttpRequest::internetAvailable());
    EXPECT_EQ(alerts, 0);

    reach.setStatusOverride(platform::Reachability::Status::NotReachable);
    // The plain internetAvailable() asks for the alert as well; this form with false gives the
    // same answer silently, so the count stays at 0.
    EXPECT_FALSE(HttpRequest::internetAvailableWithAlert(false));
    EXPECT_EQ(alerts, 0);
    EXPECT_FALSE(HttpRequest::internetAvailable());
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(title, QStringLiteral("Internet Required"));
    EXPECT_EQ(message, platform::localized(QStringLiteral("Text_InternetRequired")));
    // A missing translation would give back the key itself, and the comparison before this one
    // would still pass.
    EXPECT_NE(message, QStringLiteral("Text_InternetRequired"));
    EXPECT_EQ(button, QStringLiteral("OK"));

    reach.setStatusOverride(platform::Reachability::Status::ReachableViaWiFi);
    EXPECT_TRUE(HttpRequest::internetAvailableWithWifi());
    reach.setStatusOverride(platform::Reachability::Status::ReachableViaWWAN);
    EXPECT_FALSE(HttpRequest::internetAvailableWithWifi());
    EXPECT_TRUE(HttpRequest::internetAvailable());

    // The Wi-Fi test reads the network again each time: a link that came up since is seen.
    reach.clearStatusOverride();
    auto now = platform::Reachability::Status::NotReachable;
    // Takes effect once the override is cleared. The source reads "now" at each call, so changing
    // the variable is enough to change the network.
    reach.setSource([&now] { return now; });
    EXPECT_FALSE(HttpRequest::internetAvailableWithWifi());
    now = platform::Reachability::Status::ReachableViaWiFi;
    EXPECT_TRUE(HttpRequest::internetAvailableWithWifi());
    // The source refers to a local variable and must not outlive it.
    reach.setSource({});

    // The default alert is the program's own, inside its window, and closes with Escape.
    HttpRequest::setInternetRequiredAlertPresenter(nullptr);
    // Scoped to the rest of the test, so that animations do not delay the alert's coming and
    // going.
    platform::Animation::ImmediateScope immediate;
    platform::Window window;
    window.resize(640, 480);
    window.show();
    reach.setStatusOverride(platform::Reachability::Status::NotReachable);
    EXPECT_FALSE(HttpRequest::internetAvailable());
    // The alert may appear only after events have run, so it is waited for.
    ASSERT_TRUE(waitUntil([&] { return !platform::AlertView::visibleAlerts().isEmpty(); }));
    platform::AlertView* alert = platform::AlertView::visibleAlerts().first();
    EXPECT_EQ(alert->title(), QStringLiteral("Internet Required"));
    EXPECT_EQ(alert->buttonTitleAtIndex(0), QStringLiteral("OK"));
    EXPECT_EQ(window.overlays().size(), 1);
    // Proves that no separate dialog window was opened: apart from the test's own window and
    // menus, no top-level widget may be visible.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_TRUE(w == &window || !w->isVisible() || w->inherits("QMenu")) << w->metaObject()->className();
    inkora::test::grabAndSave(&window, QStringLiteral("http-internet-required-alert"));
    // The key goes to the widget with the focus, as a real key press would, or to the window if
    // nothing has it.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return platform::AlertView::visibleAlerts().isEmpty(); }));
    reach.clearStatusOverride();
}

// A GET whose reply says it stays fresh is answered from the reply cache, still on
// the main thread; replies to requests with credentials are never kept.
TEST(HttpRequest, FreshRepliesAreAnsweredFromTheReplyCache)
{
    TestHttpServer server;
    server.setReply("/c", Reply{200, "cached", {{"Cache-Control", "max-age=600"}}});
    auto fetch = [&](const HttpRequest::Block& willStart) {
        Outcome o;
        auto r = HttpRequest::requestWithURL(server.url(QStringLiteral("/c")));
        if (willStart)
            r->setWillStartBlock(willStart);
        r->makeRequestWithBlock(recordInto(o));
        // Even an answer from the cache must not come before makeRequestWithBlock returns. This is
        // unlike a fresh download file, which is answered inside the call.
        EXPECT_FALSE(o.called);
        EXPECT_TRUE(waitUntil([&] { return o.called; }));
        EXPECT_TRUE(o.onMainThread);
        EXPECT_EQ(o.status, 200);
        EXPECT_EQ(o.data, QByteArray("cached"));
        EXPECT_EQ(r->responseContentType(), QStringLiteral("text/plain"));
        return o;
    };
    fetch(nullptr);
    fetch(nullptr);
    // The second fetch was answered from the cache, so the server has seen one request.
    EXPECT_EQ(server.hits("/c"), 1);

    const auto authorize = [](const HttpRequest::Ptr& r) { r->setRequestHeader(QStringLiteral("Authorization"), QStringLiteral("OAuth t")); };
    server.setReply("/c", Reply{200, "cached", {{"Cache-Control", "max-age=600"}}});
    // Empties the cache, so the first request with credentials cannot be answered by the reply
    // kept from the anonymous ones.
    platform::HttpResponseCache::shared()->clear();
    fetch(authorize);
    fetch(authorize);
    // Both requests with credentials reached the server: 1 + 2 = 3. Had the first reply been kept,
    // the count would be 2.
    EXPECT_EQ(server.hits("/c"), 3);

    // A request may also keep to itself.
    Outcome o;
    auto r = HttpRequest::requestWithURL(server.url(QStringLiteral("/c")));
    // Replaces the shared reply cache with none for this request alone, so it has to go to the
    // server and brings the count to 4.
    r->setResponseCache(nullptr);
    r->makeRequestWithBlock(recordInto(o));
    ASSERT_TRUE(waitUntil([&] { return o.called; }));
    EXPECT_EQ(server.hits("/c"), 4);
}
