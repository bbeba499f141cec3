/*
 * Runs HttpServiceRequest through its life cycle against a local server and checks what is left
 * afterwards: result, error, URL, JSON and background task. Most tests start a request with a
 * block that marks a Done record, wait with waitUntil for that mark and then inspect the request.
 * The request's shared pointer is kept by the test, so its state can still be read after the block
 * has run. Progress, tracking and JSON building are checked without sending anything.
 */
#include "TestSupport.h"
#include "services/TestHttpServer.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/uikit/Application.h"
#include "services/HttpServiceRequest.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace inkora;
using inkora::test::Reply;
using inkora::test::TestHttpServer;
using inkora::test::waitUntil;
using Expected = HttpServiceRequest::ExpectedClass;

namespace {

struct Done {
    bool called = false;
    bool onMainThread = false;
};

// The block holds a reference to the record, so the record must stay alive, and at the same
// address, until the block has run.
ServiceRequest::Block recordInto(Done& d)
{
    return [&d](const ServiceRequest::Ptr&) {
        d.called = true;
        d.onMainThread = platform::Dispatch::isMainThread();
    };
}

// A request whose preparation fails: nothing is sent, the failure is kept.
class FailingPreparation : public HttpServiceRequest {
public:
    using HttpServiceRequest::HttpServiceRequest;
    int executed = 0;
    int postExecuted = 0;

protected:
    void preExecute() override
    {
        // The base preparation runs first and the error is set after it, so the error is the last
        // thing preparation leaves behind.
        HttpServiceRequest::preExecute();
        platform::Error e;
        e.domain = QStringLiteral("kInkoraDomain");
        // Differs from the 404, 500 and -999 seen elsewhere in these tests, so finding 7 at the
        // end shows that this very error was kept.
        e.code = 7;
        setError(e);
    }
    void execute() override
    {
        // Counts before handing on to the base class, so the count tells whether the life cycle
        // got here at all, whatever the transfer does.
        ++executed;
        HttpServiceRequest::execute();
    }
    void postExecute() override
    {
        ++postExecuted;
        HttpServiceRequest::postExecute();
    }
};

// One property has an invalid value and the names are not in alphabetical order; the JSON test
// relies on both.
class Body : public JsonPropertySource {
public:
    QList<QPair<QString, QVariant>> jsonProperties() const override
    {
        return {{QStringLiteral("Name"), QStringLiteral("a")}, {QStringLiteral("Missing"), QVariant()},
                {QStringLiteral("Count"), 3}};
    }
};

} // namespace

// The reply's JSON must be of the expected kind; failures arrive as the URL
// domain's errors and leave no result.
TEST(ServiceRequest, RepliesAreParsedIntoTheExpectedKind)
{
    TestHttpServer server;
    server.setReply("/dict", Reply{200, R"({"a":1})", {}, "application/json"});
    server.setReply("/array", Reply{200, "[1,2]", {}, "application/json"});
    server.setReply("/empty", Reply{200, "", {}});
    server.setReply("/missing", Reply{404, R"({"a":1})", {}, "application/json"});
    struct Case {
        const char* path;
        Expected expected;
        int errorCode; // 0: success
    };
    // Object accepts an array as well, while the two narrower kinds refuse each other's JSON with
    // 500 although the server answered 200. An empty body is a 500 too. The 404 keeps its own code
    // even though its body is a valid dictionary.
    const Case cases[] = {
        {"/dict", Expected::Dictionary, 0},   {"/array", Expected::Array, 0},   {"/array", Expected::Object, 0},
        {"/array", Expected::Dictionary, 500}, {"/dict", Expected::Array, 500}, {"/empty", Expected::Object, 500},
        {"/missing", Expected::Dictionary, 404},
    };
    std::vector<std::shared_ptr<HttpServiceRequest>> requests;
    // Sized in full before the first request starts: the blocks refer to its elements, and a
    // vector that grew would move them.
    std::vector<Done> done(std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto r = std::make_shared<HttpServiceRequest>(server.url(QString::fromLatin1(cases[i].path)), cases[i].expected);
        requests.push_back(r);
        // All requests are started before any is waited for, so they overlap, and each must still
        // report into its own record.
        r->makeRequestWithBlock(recordInto(done[i]));
    }
    ASSERT_TRUE(waitUntil([&] { return std::all_of(done.begin(), done.end(), [](auto& d) { return d.called; }); }));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::string(cases[i].path) + " #" + std::to_string(i));
        const auto& r = requests[i];
        EXPECT_TRUE(done[i].onMainThread);
        if (cases[i].errorCode == 0) {
            EXPECT_FALSE(r->error());
            EXPECT_TRUE(r->result().isValid());
        } else {
            // Asserts rather than expects, because the following lines dereference the error.
            ASSERT_TRUE(r->error());
            EXPECT_EQ(r->error()->domain, platform::kURLErrorDomain);
            EXPECT_EQ(r->error()->code, cases[i].errorCode);
            EXPECT_FALSE(r->result().isValid());
        }
    }
    EXPECT_EQ(requests[0]->result().toMap().value(QStringLiteral("a")).toInt(), 1);
    EXPECT_EQ(requests[3]->request()->error()->code, 500); // also set on the HTTP request
    // The JSON content type goes out with every request, GETs included.
    for (const auto& seen : server.log())
        EXPECT_EQ(seen.header("Content-Type"), "application/json; charset=UTF-8");
}

TEST(ServiceRequest, ReplySavedToADownloadPathIsParsedFromTheFile)
{
    TestHttpServer server;
    server.setReply("/list", Reply{200, R"([{"FileName":"a.png"}])", {}, "application/json"});
    auto r = std::make_shared<HttpServiceRequest>(server.url(QStringLiteral("/list")), Expected::Array);
    // Sends the reply to a file instead of memory. The empty response data checked below shows
    // that the parsed list cannot have come from there.
    r->request()->setDownloadPath(QStringLiteral("list.json"));
    Done d;
    r->makeRequestWithBlock(recordInto(d));
    ASSERT_TRUE(waitUntil([&] { return d.called; }));
    EXPECT_TRUE(r->request()->responseData().isEmpty());
    ASSERT_EQ(r->result().toList().size(), 1);
    EXPECT_EQ(r->result().toList()[0].toMap().value(QStringLiteral("FileName")).toString(), QStringLiteral("a.png"));
}

// With a block the call returns at once and the block comes later on the main
// thread; without one the whole life cycle has run when the call returns.
TEST(ServiceRequest, AsynchronousAndSynchronousLifeCycles)
{
    TestHttpServer server;
    server.setReply("/d", Reply{200, R"({"k":"v"})", {}, "application/json", 200});
    auto async = std::make_shared<HttpServiceRequest>(server.url(QStringLiteral("/d")), Expected::Dictionary);
    Done d;
    async->makeRequestWithBlock(recordInto(d));
    // Read straight after the call: neither the block nor the result may be there yet.
    EXPECT_FALSE(d.called);
    EXPECT_FALSE(async->result().isValid());
    ASSERT_TRUE(waitUntil([&] { return d.called; }));
    EXPECT_TRUE(d.onMainThread);
    EXPECT_EQ(async->result().toMap().value(QStringLiteral("k")).toString(), QStringLiteral("v"));

    auto sync = std::make_shared<HttpServiceRequest>(server.url(QStringLiteral("/d")), Expected::Dictionary);
    std::atomic<bool> returned{false};
    QVariant resultAtReturn;
    // The blocking call gets its own thread, so the main thread stays in waitUntil meanwhile.
    std::thread worker([&] {
        sync->makeSynchronousRequest();
        // Copies the result as the first thing after the call, so a result that arrived later
        // would not be seen. The atomic flag is set last, which makes the copy visible to the main
        // thread once it reads true.
        resultAtReturn = sync->result();
        returned = true;
    });
    ASSERT_TRUE(waitUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(resultAtReturn.toMap().value(QStringLiteral("k")).toString(), QStringLiteral("v"));

    // Both wrote their diagnostic lines.
    QFile log(platform::Log::filePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("$ preExecute service request type HttpServiceRequest")));
    EXPECT_TRUE(text.contains(QStringLiteral("$ postExecute service request type HttpServiceRequest")));
}

TEST(ServiceRequest, APreparationFailureSkipsExecutionAndIsKept)
{
    TestHttpServer server;
    auto r = std::make_shared<FailingPreparation>(server.url(QStringLiteral("/status/200")), Expected::Object);
    Done d;
    r->makeRequestWithBlock(recordInto(d));
    ASSERT_TRUE(waitUntil([&] { return d.called; }));
    // Execution is skipped but the closing step still runs once, and the block is called, so a
    // caller waiting for it is not left hanging.
    EXPECT_EQ(r->executed, 0);
    EXPECT_EQ(r->postExecuted, 1);
    EXPECT_EQ(server.totalHits(), 0);
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, 7);
}

TEST(ServiceRequest, CancelEndsTheTransferWithMinus999)
{
    TestHttpServer server;
    auto r = std::make_shared<HttpServiceRequest>(server.url(QStringLiteral("/hang")), Expected::Object);
    Done d;
    r->makeRequestWithBlock(recordInto(d));
    // Waits until the server has seen the request, so that cancel() meets a transfer under way and
    // not one that has yet to start.
    ASSERT_TRUE(waitUntil([&] { return server.hits("/hang") == 1; }));
    r->cancel();
    ASSERT_TRUE(waitUntil([&] { return d.called; }));
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, -999);
}

// Progress reaches the block on the main thread, finite values only.
TEST(ServiceRequest, OnlyFiniteProgressReachesTheBlock)
{
    // The request is never started; the address just satisfies the constructor, and progress is
    // reported by hand below.
    auto r = std::make_shared<HttpServiceRequest>(QUrl(QStringLiteral("http://127.0.0.1:9/")), Expected::Object);
    std::vector<double> seen;
    bool allMain = true;
    r->setProgressBlock([&](const ServiceRequest::Ptr&, double f) {
        seen.push_back(f);
        allMain = allMain && platform::Dispatch::isMainThread();
    });
    // Reports from another thread, since the check for the main thread would prove nothing if the
    // calls were made there.
    std::thread worker([&] {
        // 0.25 and 0.5 are exact in single precision too, so they can be compared for equality
        // after the conversion. 1e300 is far above the largest float, about 3.4e38.
        for (double f : {0.25, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(), 0.5, 1e300})
            r->notifyProgressOnMainThread(f);
    });
    worker.join();
    // The worker has been joined, so all six reports have been made by the time the pending work
    // is run.
    inkora::test::runPending();
    // 1e300 becomes infinite as a single-precision value and is dropped too.
    EXPECT_EQ(seen, (std::vector<double>{0.25, 0.5}));
    EXPECT_TRUE(allMain);
}

TEST(ServiceRequest, TrackingParameterIsFreshForEveryRequest)
{
    // Upper-case hexadecimal digits in the groups 8-4-4-4-12; a lower-case identifier would fail.
    const QRegularExpression uuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    HttpServiceRequest a(QUrl(QStringLiteral("http://h/api/x?device=ipad")), Expected::Object);
    HttpServiceRequest b(QUrl(QStringLiteral("http://h/api/x?device=ipad")), Expected::Object);
    const QString ua = a.request()->url().toString();
    const QString ub = b.request()->url().toString();
    // The URL already has a query, so the parameter is joined with "&"; the URL without one,
    // further down, gets "?".
    ASSERT_TRUE(ua.startsWith(QStringLiteral("http://h/api/x?device=ipad&_id_="))) << ua.toStdString();
    // Skips the five characters of "_id_=", leaving the bare identifier for the anchored pattern.
    EXPECT_TRUE(uuid.match(ua.mid(ua.indexOf(QStringLiteral("_id_=")) + 5)).hasMatch());
    EXPECT_NE(ua, ub);
    HttpServiceRequest plain(QUrl(QStringLiteral("http://h/api/y")), Expected::Object);
    EXPECT_TRUE(plain.request()->url().toString().startsWith(QStringLiteral("http://h/api/y?_id_=")));
    HttpServiceRequest untracked(QUrl(QStringLiteral("http://h/api/y")), Expected::Object, HttpServiceRequest::Tracking::Disabled);
    EXPECT_EQ(untracked.request()->url().toString(), QStringLiteral("http://h/api/y"));
    EXPECT_TRUE(untracked.disableTracking());

    // Without URL or expected kind there is no HTTP request and no JSON.
    HttpServiceRequest none(QUrl(), Expected::Object);
    EXPECT_EQ(none.request(), nullptr);
    EXPECT_FALSE(none.isJSON());
    // Default construction is not the same as passing an empty URL: here the HTTP request exists,
    // with an empty URL, and JSON is on.
    HttpServiceRequest bare;
    ASSERT_NE(bare.request(), nullptr);
    EXPECT_TRUE(bare.isJSON());
    EXPECT_TRUE(bare.request()->url().isEmpty());
}

TEST(ServiceRequest, JsonBodiesFromDeclaredProperties)
{
    Body body;
    const QVariantMap map = ServiceRequest::getJSONDictionaryForObject(body);
    // The property without a value is left out rather than written as null. QVariantMap sorts its
    // keys, so "Count" comes before "Name" although it was declared after it, and the exact JSON
    // text below is predictable.
    EXPECT_EQ(map.keys(), (QStringList{QStringLiteral("Count"), QStringLiteral("Name")}));
    EXPECT_EQ(ServiceRequest::getJSONForObject(body), QByteArray(R"({"Count":3,"Name":"a"})"));
    // The same object given twice is written twice; entries are not merged.
    EXPECT_EQ(ServiceRequest::getJSONForObjects({&body, &body}), QByteArray(R"([{"Count":3,"Name":"a"},{"Count":3,"Name":"a"}])"));
}

// The work runs inside a background task that ends 2 s after the request.
TEST(ServiceRequest, RunsInsideABackgroundTask)
{
    // Turned on before the request is made, so that the 2 s are passed with runFor() instead of
    // real waiting.
    inkora::test::useVirtualClock();
    TestHttpServer server;
    auto& app = platform::Application::sharedApplication();
    // Compared with the count at the start, because tasks opened by earlier tests may still be
    // counted.
    const int before = app.openBackgroundTaskCount();
    auto r = std::make_shared<HttpServiceRequest>(server.url(QStringLiteral("/status/200")), Expected::Object);
    Done d;
    r->makeRequestWithBlock(recordInto(d));
    ASSERT_TRUE(waitUntil([&] { return d.called; }));
    EXPECT_EQ(app.openBackgroundTaskCount(), before + 1);
    inkora::test::runFor(1.9);
    EXPECT_EQ(app.openBackgroundTaskCount(), before + 1);
    // 1.9 s and 0.2 s make 2.1 s, just past the end; together with the check at 1.9 s this
    // brackets the delay from both sides.
    inkora::test::runFor(0.2);
    EXPECT_EQ(app.openBackgroundTaskCount(), before);
}
