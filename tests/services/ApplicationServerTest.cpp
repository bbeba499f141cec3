/*
 * Runs the requests to the program's own server against a loopback server and checks what was sent
 * and how the answers were read. The web root is a static setting from which the addresses are
 * made, so a test sets it first, then creates a request, runs it to its end and compares the
 * server's log. One test needs no network and looks at the addresses alone.
 */
#include "TestSupport.h"
#include "services/TestHttpServer.h"

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Json.h"
#include "services/ApplicationServer.h"
#include "services/DeviceSettingsRequest.h"
#include "services/RegisterPushNotificationsRequest.h"
#include "services/UploadImageRequest.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace inkora;
using inkora::test::Reply;
using inkora::test::TestHttpServer;
using inkora::test::waitUntil;

namespace {

// Has to come before a request is created, since a request such as DeviceSettingsRequest already
// shows its full address right after construction.
void useServer(const TestHttpServer& server)
{
    ApplicationServer::setWebRoot(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
}

// Returns after the completion block has run. A failed assertion here leaves only this helper, and
// the calling test goes on with its next line.
void runAndWait(const std::shared_ptr<ServiceRequest>& r)
{
    bool done = false;
    r->makeRequestWithBlock([&](const ServiceRequest::Ptr&) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
}

} // namespace

TEST(ApplicationServer, AddressesAreMadeFromTheWebRoot)
{
    ApplicationServer::setWebRoot(QStringLiteral("https://example.invalid"));
    EXPECT_EQ(ApplicationServer::apiBase(), QStringLiteral("https://example.invalid/api/"));
    // The fully encoded form is compared because the escapes matter: the space becomes %20, and
    // the "&" in "a&b.png" below becomes %26, as it would otherwise start a new query item.
    EXPECT_EQ(ApplicationServer::packageImagesURL(QStringLiteral("com.x.stamp pack"), QStringLiteral("tablet")).toString(QUrl::FullyEncoded),
              QStringLiteral("https://example.invalid/api/packageimages?packageid=com.x.stamp%20pack&formFactor=tablet&maxCount=0&includeFreeToSave=true"));
    EXPECT_EQ(ApplicationServer::packageImageFileURL(QStringLiteral("com.x.stamp pack"), QStringLiteral("a&b.png")).toString(QUrl::FullyEncoded),
              QStringLiteral("https://example.invalid/api/packageimagefile?packageid=com.x.stamp%20pack&fileName=a%26b.png"));
    // Only the last part of the path is sent: "/home/u/fonts/Font One.ttf" becomes "Font One.ttf",
    // so the local folders stay out of the address.
    EXPECT_EQ(ApplicationServer::packageFileFileURL(QStringLiteral("p"), QStringLiteral("/home/u/fonts/Font One.ttf")).toString(QUrl::FullyEncoded),
              QStringLiteral("https://example.invalid/api/packagefilefile?packageid=p&fileName=Font%20One.ttf"));
}

// The switches come from "DeviceSettings?device=ipad" (or "iphone"), then "&_id_=".
TEST(ApplicationServer, DeviceSettingsAreFetchedForTheDeviceFamily)
{
    TestHttpServer server;
    useServer(server);
    server.setReply("/api/DeviceSettings", Reply{200, R"({"addURLToShares":true})", {}, "application/json"});
    // Upper-case hexadecimal digits and dashes, 36 characters in all, with nothing after them. The
    // value is not predictable, so only its form is checked.
    const QRegularExpression tail(QStringLiteral("&_id_=[0-9A-F-]{36}$"));

    auto pad = std::make_shared<DeviceSettingsRequest>();
    const QString padUrl = pad->request()->url().toString();
    EXPECT_TRUE(padUrl.startsWith(ApplicationServer::apiBase() + QStringLiteral("DeviceSettings?device=ipad&_id_="))) << padUrl.toStdString();
    EXPECT_TRUE(tail.match(padUrl).hasMatch());
    runAndWait(pad);
    EXPECT_FALSE(pad->error());
    EXPECT_TRUE(pad->result().toMap().value(QStringLiteral("addURLToShares")).toBool());
    EXPECT_EQ(pad->request()->method(), QStringLiteral("GET"));

    // Copies the desktop profile and changes only the idiom. It has to be made current before the
    // second request is created, because the device family is already in that request's address.
    platform::DeviceProfile phone = platform::DeviceProfile::desktop();
    phone.idiom = platform::DeviceProfile::Idiom::Phone;
    platform::DeviceProfile::setCurrent(phone);
    auto onPhone = std::make_shared<DeviceSettingsRequest>();
    EXPECT_TRUE(onPhone->request()->url().toString().contains(QStringLiteral("DeviceSettings?device=iphone&_id_=")));
    runAndWait(onPhone);
    const auto log = server.log();
    ASSERT_EQ(log.size(), 2u);
    // The fixed part up to and including "&_id_=" is 39 characters long; what follows differs from
    // request to request.
    EXPECT_EQ(log[1].target.substr(0, 39), "/api/DeviceSettings?device=iphone&_id_=");
}

TEST(ApplicationServer, PushRegistrationSendsItsEightKeys)
{
    TestHttpServer server;
    useServer(server);
    server.setReply("/api/registerpushnotifications", Reply{200, "", {}});
    auto r = std::make_shared<RegisterPushNotificationsRequest>();
    r->deviceToken = QStringLiteral("ab12cd");
    r->timeZone = 3600;
    r->appName = QStringLiteral("Inkora");
    r->appVersion = QStringLiteral("5.0");
    r->osVersion = QStringLiteral("8.4");
    r->deviceName = QStringLiteral("x86_64");
    runAndWait(r);
    const auto log = server.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].header("Content-Type"), "application/json; charset=UTF-8");
    const QVariantMap body = platform::Json::read(QByteArray::fromStdString(log[0].body)).toMap();
    // A QVariantMap returns its keys sorted, so the expected list is alphabetical whatever the
    // order in the body.
    EXPECT_EQ(body.keys(), (QStringList{"AppName", "AppVersion", "DeviceName", "FacebookId", "Language", "OSVersion", "TimeZone", "Token"}));
    EXPECT_EQ(body.value(QStringLiteral("Token")).toString(), QStringLiteral("ab12cd"));
    // The whole variant is compared because toString() would give an empty text for a missing key
    // as well.
    EXPECT_EQ(body.value(QStringLiteral("Language")), QVariant(QStringLiteral(""))); // unknown language: ""
    EXPECT_EQ(body.value(QStringLiteral("FacebookId")), QVariant(QStringLiteral("")));
    EXPECT_EQ(body.value(QStringLiteral("TimeZone")).toDouble(), 3600.0);
    EXPECT_NE(body.value(QStringLiteral("TimeZone")).typeId(), QMetaType::QString);
    // An empty reply is not JSON: error 500, which the application ignores.
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, 500);
}

// Answered twice with 449 and then 200, the upload makes three transfers whose
// URLs end in retryCount 0, 1 and 2.
TEST(ApplicationServer, UploadRetriesWhileTheServerAnswers449)
{
    TestHttpServer server;
    useServer(server);
    // One reply for each transfer, in this order. The completion block that runAndWait waits for
    // must not run on the two 449 answers, or the log would be short of three entries.
    server.setReplySequence("/api/uploadimage", {Reply{449, "", {}}, Reply{449, "", {}},
                                                 Reply{200, R"({"Id":"i1","Type":2,"Url":"http://x/i1.png"})", {}, "application/json"}});
    auto r = std::make_shared<UploadImageRequest>();
    EXPECT_EQ(r->request()->timeout(), 300);
    r->image = std::make_shared<UploadImageRequestObject>();
    r->image->Name = QStringLiteral("n");
    r->image->ImageBase64 = QStringLiteral("QUJD");
    runAndWait(r);
    const auto log = server.log();
    ASSERT_EQ(log.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const std::string& t = log[i].target;
        // "retryCount=" has 11 characters and the count one digit, which makes 12. A count of 10
        // or more would need a longer piece.
        EXPECT_EQ(t.substr(t.size() - 12), "retryCount=" + std::to_string(i)) << t;
        // The first and the last occurrence are the same, so the count is replaced on a retry and
        // not appended to the earlier one.
        EXPECT_EQ(t.find("retryCount"), t.rfind("retryCount")) << t;
        EXPECT_EQ(log[i].method, "POST");
        // The full body goes out again with each retry, and it holds only the two fields that were
        // set.
        EXPECT_EQ(log[i].body, R"({"ImageBase64":"QUJD","Name":"n"})");
    }
    EXPECT_FALSE(r->error());
    EXPECT_EQ(r->imageId(), QStringLiteral("i1"));
    EXPECT_EQ(r->imageType(), 2);
    EXPECT_EQ(r->imageUrl(), QStringLiteral("http://x/i1.png"));
}
