// The social-network client against a loopback graph server: login through the
// dialog's hand-back, the 60 s profile, permission re-requests, graph paths and
// parameters, the invitation of the settings screen, failures that reach the
// block once, and downloads with retries.
#include "TestSupport.h"
#include "services/RawHttpServer.h"
#include "services/TestHttpServer.h"

#include "platform/keychain/KeyStore.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/AlertView.h"
#include "services/FacebookService.h"
#include "shell/SettingsViewController.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace inkora;

namespace {

// Runs the service against a loopback HTTP server and an in-memory key store, so tokens, canned
// replies and request logs belong to one fixture and start afresh with each test. A login has two
// halves: the service is asked to log in, then the address the dialog would return is fed to
// handleOpenURL, which carries the token or the error. Graph calls then go out over real HTTP, and
// the tests read the server's log to see what arrived. Replies have to be set before the call that
// needs them, and results that depend on the network are read after waiting on a counter or flag.
struct Facebook {
    test::TestHttpServer server;
    // Shared with the service, so a test can plant items, count what is left and switch the store
    // off behind the service's back.
    std::shared_ptr<platform::MemoryKeyStore> store = std::make_shared<platform::MemoryKeyStore>();
    FacebookService service;
    Facebook()
    {
        // No client id is set here, which is why the login address checked below carries an empty
        // client_id.
        FacebookService::Configuration c;
        c.dialogURL = server.url(QStringLiteral("/dialog/oauth")).toString();
        c.graphHost = server.url(QString()).toString();
        c.redirectURL = QStringLiteral("inkora://facebook-login");
        c.cookieDomain = QStringLiteral("127.0.0.1");
        service.configure(c);
        service.setKeyStore(store);
        test::Reply me;
        me.contentType = "application/json";
        // The stray spaces around both names are deliberate: the profile must trim them and still
        // read "Ann Lee".
        me.body = R"({"id":"42","first_name":" Ann","last_name":"Lee "})";
        server.setReply("/me", me);
    }
    // The service's block writes into this through a reference, so it has to outlive the login.
    // The counter, unlike a flag, shows a second call.
    struct Login {
        int calls = 0;
        platform::OptionalError error;
    };
    // Starts a login and answers its dialog with the hand-back address.
    void login(Login& l, const QStringList& permissions, bool write, const QString& handBack)
    {
        service.loginWithPermissions(permissions, write, [&l](const platform::OptionalError& e) { ++l.calls; l.error = e; });
        // Lets the event loop turn before the hand-back arrives, so the login has been started by
        // then.
        test::runFor(0.05);
        // An empty hand-back means that no dialog is expected and the login must finish by itself.
        if (!handBack.isEmpty()) {
            EXPECT_TRUE(service.handleOpenURL(QUrl(handBack)));
        }
        // Returns at the first call of the block. Whether it was called more than once is left to
        // the caller, who checks calls.
        EXPECT_TRUE(test::waitUntil([&] { return l.calls > 0; }, 20));
    }
};

// The body is sent as it stands, so the tests also use this for text that is not JSON and for file
// contents.
test::Reply json(const std::string& body, int status = 200)
{
    test::Reply r;
    r.status = status;
    r.body = body;
    r.contentType = "application/json";
    return r;
}

// Repeated keys collapse to the last value, so the size counts distinct names. QUrlQuery leaves a
// plus sign as it is, so "Draw with me" matches only when its spaces were sent as %20.
std::map<QString, QString> form(const std::string& body)
{
    std::map<QString, QString> out;
    for (const auto& [k, v] : QUrlQuery(QString::fromStdString(body)).queryItems(QUrl::FullyDecoded))
        out[k] = v;
    return out;
}

TEST(FacebookService, LoginKeepsTheProfileAMinuteReRequestsPermissionsAndTheInvitationReachesTheFeed)
{
    Facebook f;
    // An item of another service, planted to show at the end that logging out here leaves it
    // alone.
    f.store->write(QStringLiteral("Instagram"), QStringLiteral("OAuthAccessToken"), QStringLiteral("other"));
    EXPECT_FALSE(f.service.isLoggedIn());
    // The address is compared in its encoded form: the colon and slashes of the redirect become
    // %3A and %2F, and the comma between the two permissions becomes %2C.
    EXPECT_EQ(f.service.loginURL({"user_photos", "email"}, true).toString(QUrl::FullyEncoded),
              f.server.url("/dialog/oauth").toString() + "?client_id=&redirect_uri=inkora%3A%2F%2Ffacebook-login"
                                                         "&response_type=token&scope=user_photos%2Cemail&default_audience=friends");
    Facebook::Login first;
    // A successful hand-back puts its values behind the "#". No permission was asked for, yet
    // public_profile is granted, and the second login below relies on that.
    f.login(first, {}, false, "inkora://facebook-login#access_token=T1&expires_in=5183999&granted_scopes=public_profile");
    EXPECT_EQ(first.calls, 1);
    EXPECT_FALSE(first.error);
    EXPECT_EQ(f.service.accessToken(), "T1");
    // Stops the test here if there is no profile, because the next lines dereference it.
    ASSERT_TRUE(f.service.profile());
    EXPECT_EQ(f.service.profile()->name(), "Ann Lee");
    EXPECT_EQ(f.service.profile()->profileId(), "42");
    // The picture address is built from the graph host and the id: the host followed by
    // /42/picture.
    EXPECT_EQ(f.service.profile()->pictureUrl(), f.server.url("/42/picture"));
    EXPECT_EQ(f.server.log().back().header("Authorization"), "Bearer T1");

    // Granted already and a young profile: success without a request.
    Facebook::Login second;
    f.login(second, {"public_profile"}, false, QString());
    EXPECT_FALSE(second.error);
    // Still the one request of the first login, so the kept profile was used.
    EXPECT_EQ(f.server.hits("/me"), 1);

    // A missing permission asks the dialog again for the whole list.
    Facebook::Login publish;
    // Only public_profile was granted so far, so asking for publish_actions has to go through the
    // dialog, and T2 replaces T1.
    f.login(publish, {"publish_actions"}, true,
            "inkora://facebook-login#access_token=T2&granted_scopes=public_profile,publish_actions");
    EXPECT_FALSE(publish.error);
    EXPECT_EQ(publish.calls, 1);
    // The list follows granted_scopes of the newest hand-back, in the same order.
    EXPECT_EQ(f.service.grantedPermissions(), (QStringList{"public_profile", "publish_actions"}));

    // The settings screen's invitation, through the installed service.
    f.server.setReply("/me/feed", json(R"({"id":"42_1"})"));
    FacebookInvitationService invitation(f.service);
    bool invited = false;
    platform::OptionalError invitationError;
    invitation.inviteFriendsWithTitle("Inkora", "Draw with me", "https://store.inkora.example/i.png", "https://inkora.example/get",
                                      [&](const platform::OptionalError& e) { invitationError = e; invited = true; });
    ASSERT_TRUE(test::waitUntil([&] { return invited; }, 20));
    EXPECT_FALSE(invitationError);
    const auto post = f.server.log().back();
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.path, "/me/feed");
    // The post must carry the token of the publish login, not the T1 of the first one.
    EXPECT_EQ(post.header("Authorization"), "Bearer T2");
    const auto fields = form(post.body);
    EXPECT_EQ(fields.at("caption"), "Inkora");
    EXPECT_EQ(fields.at("message"), "Draw with me");
    EXPECT_EQ(fields.at("picture"), "https://store.inkora.example/i.png");
    EXPECT_EQ(fields.at("link"), "https://inkora.example/get");
    // The caller passed no visibility; the invitation adds this one itself. The text is compared
    // literally, spaces included.
    EXPECT_EQ(fields.at("privacy"), R"({ "value": "ALL_FRIENDS" })");

    // A refused token: the error in the result, logged out, others' items kept.
    f.server.setReply("/me/albums", json(R"({"error":{"message":"<b>expired</b>","type":"OAuthException","code":190}})", 400));
    bool listed = false;
    FacebookGraphResult albums;
    f.service.getAlbumsWithCompletion([&](const FacebookGraphRequest& r, const FacebookGraphResult& result) {
        // The request holds its path without the leading slash; the server sees it with one.
        EXPECT_EQ(r.path, "me/albums?limit=500");
        albums = result;
        listed = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return listed; }, 20));
    ASSERT_TRUE(albums.error);
    // The code comes from the error object in the body, not from the HTTP status 400.
    EXPECT_EQ(albums.error->code, 190);
    EXPECT_EQ(albums.error->description, "<b>expired</b>"); // shown as plain text by the alert
    EXPECT_EQ(f.server.log().back().target, "/me/albums?limit=500");
    EXPECT_FALSE(f.service.isLoggedIn());
    EXPECT_FALSE(f.service.profile());
    // The one item left is the Instagram token written at the start.
    EXPECT_EQ(f.store->count(), 1);
}

TEST(FacebookService, AFailedLoginHidesTheHudAndCallsTheBlockOnceWithTheError)
{
    Facebook f;
    Facebook::Login denied;
    // A refusal comes back in the query, behind "?", where a token would come behind "#". It is
    // still this service's address, so handleOpenURL has to accept it.
    f.login(denied, {"user_photos"}, false, "inkora://facebook-login?error=access_denied&error_reason=user_denied");
    EXPECT_EQ(denied.calls, 1);
    ASSERT_TRUE(denied.error);
    EXPECT_FALSE(f.service.isLoggedIn());
    // A later close does not call the block again.
    f.service.logout();
    // A second call might be queued rather than made at once, so the event loop runs before the
    // counter is read again.
    test::runFor(0.05);
    EXPECT_EQ(denied.calls, 1);
    // The scheme fits and a token is present, but the address names another service, so it is
    // turned down.
    EXPECT_FALSE(f.service.handleOpenURL(QUrl("inkora://dropbox-login#access_token=x")));
    // Without a password store the login fails clearly and keeps nothing.
    f.store->setAvailable(false);
    Facebook::Login noStore;
    f.login(noStore, {}, false, "inkora://facebook-login#access_token=T9");
    ASSERT_TRUE(noStore.error);
    EXPECT_EQ(noStore.error->code, FacebookService::ErrorPasswordStoreUnavailable);
    // The store is switched back on before the checks, so that "not logged in" means nothing was
    // written and not just that the store could not be read.
    f.store->setAvailable(true);
    EXPECT_FALSE(f.service.isLoggedIn());
    EXPECT_EQ(f.store->count(), 0);
}

TEST(FacebookService, GraphPathsParametersAndHostileIdentifiers)
{
    Facebook f;
    // A token planted under these names makes the service logged in without a dialog.
    f.store->write("Facebook", "OAuthAccessToken", "T1");
    EXPECT_EQ(FacebookService::privacyText("ALL_FRIENDS"), R"({ "value": "ALL_FRIENDS" })");
    // Quotes in the value are escaped, so the input cannot close the string and add a second key:
    // x", "y": "z stays one value.
    EXPECT_EQ(FacebookService::privacyText(R"(x", "y": "z)"), R"({ "value": "x\", \"y\": \"z" })");
    FacebookPost empty;
    empty.message = QStringLiteral("m");
    // With the visibility cleared and the other fields left unset, the message is the single
    // parameter; empty fields are left out instead of being sent empty.
    empty.visibility = QString();
    ASSERT_EQ(empty.parameters().size(), 1);
    EXPECT_EQ(empty.parameters()[0].key, "message");
    // Null strings have to give an empty id and an empty name, without a lone space from joining
    // name parts.
    FacebookProfile nobody{QString(), QString(), "http://g"};
    EXPECT_EQ(nobody.profileId(), "");
    EXPECT_EQ(nobody.name(), "");

    // A running count for the whole test: each step waits for the next number, so a call inserted
    // in the middle shifts all the later ones.
    int done = 0;
    FacebookGraphResult last;
    auto keep = [&](const FacebookGraphRequest&, const FacebookGraphResult& r) { last = r; ++done; };
    f.server.setReply("/A1/photos", json(R"({"data":[{"id":"p1"}]})"));
    f.service.getAlbumPhotos("A1", keep);
    ASSERT_TRUE(test::waitUntil([&] { return done == 1; }));
    EXPECT_FALSE(last.error);
    EXPECT_EQ(f.server.log().back().target, "/A1/photos?limit=500&fields=id,name,picture,images");
    // Slashes, the question mark and the equals sign are percent-encoded, so the identifier stays
    // one path segment and cannot reach /me or add a query. No reply is set for this path; what
    // matters is the target the server saw.
    f.service.getAlbumPhotos("x/../../me?x=", keep);
    ASSERT_TRUE(test::waitUntil([&] { return done == 2; }));
    EXPECT_EQ(f.server.log().back().target, "/x%2F..%2F..%2Fme%3Fx%3D/photos?limit=500&fields=id,name,picture,images");
    // Percent-encoding leaves dots alone, so ".." would still climb a level. It is refused before
    // sending, and the hit count stays at the two earlier requests.
    f.service.getAlbumPhotos("..", keep);
    ASSERT_TRUE(test::waitUntil([&] { return done == 3; }));
    EXPECT_TRUE(last.error);
    EXPECT_EQ(f.server.totalHits(), 2);

    {
        // (the multipart body as sent, which the library server would take apart)
        test::RawHttpServer raw;
        raw.setReply(200, R"({"id":"9"})");
        FacebookService::Configuration c = f.service.configuration();
        // The configuration to go back to, since the raw server exists only inside this block.
        const FacebookService::Configuration keepConfiguration = c;
        c.graphHost = raw.url(QString()).toString();
        f.service.configure(c);
        f.service.uploadImage(QByteArray("\x89PNG", 4), "cap", "SELF", QString(), false, keep);
        ASSERT_TRUE(test::waitUntil([&] { return done == 4; }));
        EXPECT_FALSE(last.error);
        ASSERT_EQ(raw.requests().size(), 1u);
        const auto sent = raw.requests()[0];
        EXPECT_EQ(sent.target(), "/me/photos");
        // A starts-with check: rfind from position 0 can match only at the start, whatever the
        // boundary after it is.
        EXPECT_EQ(sent.header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
        // Each text field is searched with the blank line before its value and the line break
        // after it, so a longer value or an extra header would not match.
        for (const char* part : {"name=\"picture\"; filename=\"picture.png\"", "name=\"message\"\r\n\r\ncap\r\n",
                                 "name=\"privacy\"\r\n\r\n{ \"value\": \"SELF\" }\r\n", "name=\"no_story\"\r\n\r\n1\r\n"})
            EXPECT_NE(sent.body.find(part), std::string::npos) << part;
        // Must happen before the block ends, as the requests below expect the fixture's server.
        f.service.configure(keepConfiguration);
    }
    f.server.setReply("/me/photos/p1", json(R"({"success":true})"));
    f.service.deleteObject("p1", keep);
    ASSERT_TRUE(test::waitUntil([&] { return done == 5; }));
    EXPECT_EQ(f.server.log().back().method, "DELETE");
    // Status 200 with a body that does not parse still has to reach the block as an error.
    f.server.setReply("/me/likes", json("not json"));
    f.service.like("p1", keep);
    ASSERT_TRUE(test::waitUntil([&] { return done == 6; }));
    EXPECT_TRUE(last.error);
    EXPECT_EQ(form(f.server.log().back().body).at("object"), "p1");
    EXPECT_TRUE(f.service.isLoggedIn()); // a bad reply is no refused token

    bool resynced = false;
    // Nothing is waited for here: the block has to run before the call returns, with error -1 and
    // no second value.
    f.service.resyncSystemAccountWithBlock([&](const platform::OptionalError& e, const QVariant& second) {
        resynced = true;
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code, -1);
        EXPECT_FALSE(second.isValid());
    });
    EXPECT_TRUE(resynced);
}

// The two graph uploads nothing in the program sends: a video file as a
// multipart body, and a graph object whose dictionaries go as JSON fields.
TEST(FacebookService, VideoAndAppPageUploadsReachTheGraphAsTheirPartsSay)
{
    Facebook f;
    f.store->write("Facebook", "OAuthAccessToken", "T1");
    int done = 0;
    // Kept as well because an upload that fails before a request is built hands back one with an
    // empty path.
    FacebookGraphRequest lastRequest;
    FacebookGraphResult last;
    auto keep = [&](const FacebookGraphRequest& r, const FacebookGraphResult& result) {
        lastRequest = r;
        last = result;
        ++done;
    };

    const QString movie = QDir(test::home()).filePath(QStringLiteral("clip.mov"));
    {
        // The scope closes the file, so its bytes are on disk before the upload reads them.
        QFile out(movie);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The length is given because of the zero byte: 4 for "moov", 3 control bytes and 11 for "
        // clip bytes" make 18. Without it the data would end at "moov".
        out.write(QByteArray("moov\0\x01\x02 clip bytes", 18));
    }
    {
        test::RawHttpServer raw;
        raw.setReply(200, R"({"id":"v1"})");
        FacebookService::Configuration c = f.service.configuration();
        c.graphHost = raw.url(QString()).toString();
        f.service.configure(c);
        f.service.uploadVideoAtUrl(QUrl::fromLocalFile(movie), QStringLiteral("My clip"), QStringLiteral("SELF"), keep);
        ASSERT_TRUE(test::waitUntil([&] { return done == 1; }));
        EXPECT_FALSE(last.error);
        EXPECT_EQ(last.object.toMap().value("id").toString(), "v1");
        ASSERT_EQ(raw.requests().size(), 1u);
        const auto sent = raw.requests()[0];
        EXPECT_EQ(sent.target(), "/me/videos");
        EXPECT_EQ(sent.header("Authorization"), "Bearer T1");
        // The description is expected as a part with an empty value, although the call gives none.
        // The clip bytes are built with their length again, for the zero byte inside them.
        for (const std::string& part :
             {std::string("name=\"video.mov\"; filename=\"video.mov\"\r\nContent-Type: video/quicktime"),
              std::string("moov\0\x01\x02 clip bytes", 18), std::string("name=\"contentType\"\r\n\r\nvideo/quicktime\r\n"),
              std::string("name=\"title\"\r\n\r\nMy clip\r\n"), std::string("name=\"description\"\r\n\r\n\r\n"),
              std::string("name=\"privacy\"\r\n\r\n{ \"value\": \"SELF\" }\r\n")})
            EXPECT_NE(sent.body.find(part), std::string::npos) << part;

        // No local file: nothing at all; an unreadable one: its error, nothing sent.
        f.service.uploadVideoAtUrl(QUrl(QStringLiteral("http://127.0.0.1/clip.mov")), QString(), QString(), keep);
        // With no callback to wait for, the test can only give the service some time and then see
        // that the count has not moved.
        test::runFor(0.3);
        EXPECT_EQ(done, 1);
        f.service.uploadVideoAtUrl(QUrl::fromLocalFile(movie + QStringLiteral(".missing")), QString(), QString(), keep);
        ASSERT_TRUE(test::waitUntil([&] { return done == 2; }));
        EXPECT_TRUE(last.error);
        // The path is empty because the file failed before there was a request to describe.
        EXPECT_TRUE(lastRequest.path.isEmpty());
        EXPECT_EQ(raw.requests().size(), 1u);
    }

    f.server.setReply("/me/inkora:draw", json(R"({"id":"p9"})"));
    // The graph host still names the raw server, which is gone by now, so it is pointed back at
    // the fixture's server.
    FacebookService::Configuration c = f.service.configuration();
    c.graphHost = f.server.url(QString()).toString();
    f.service.configure(c);
    const QVariantMap page{{QStringLiteral("title"), QStringLiteral("Boat")}, {QStringLiteral("type"), QStringLiteral("inkora:drawing")}};
    f.service.uploadAppPage(page, QStringLiteral("drawing"), QStringLiteral("me/inkora:draw"), QStringLiteral("look"),
                            QStringLiteral("http://127.0.0.1/p.png"), QStringLiteral("EVERYONE"), keep);
    ASSERT_TRUE(test::waitUntil([&] { return done == 3; }));
    EXPECT_FALSE(last.error);
    const auto log = f.server.log();
    ASSERT_FALSE(log.empty());
    const auto& request = log.back();
    EXPECT_EQ(request.method, "POST");
    const auto fields = form(request.body);
    // Parsed and compared as a map, so the order of keys and the spacing of the JSON text do not
    // matter.
    EXPECT_EQ(QJsonDocument::fromJson(fields.at("drawing").toUtf8()).toVariant().toMap(), page);
    EXPECT_EQ(fields.at("image[0][user_generated]"), "true");
    EXPECT_EQ(fields.at("image[0][url]"), "http://127.0.0.1/p.png");
    EXPECT_EQ(fields.at("message"), "look");
    EXPECT_EQ(fields.at("fb:explicitly_shared"), "true");
    EXPECT_EQ(QJsonDocument::fromJson(fields.at("privacy").toUtf8()).toVariant().toMap(),
              (QVariantMap{{QStringLiteral("value"), QStringLiteral("EVERYONE")}}));
    // Without picture, message and visibility only the object and the mark go.
    f.service.uploadAppPage(page, QStringLiteral("drawing"), QStringLiteral("me/inkora:draw"), QString(), QString(),
                            QString(), keep);
    ASSERT_TRUE(test::waitUntil([&] { return done == 4; }));
    const auto bare = form(f.server.log().back().body);
    // Two fields: the object under its own name and the mark. A field sent empty would raise the
    // count.
    EXPECT_EQ(bare.size(), 2u);
    EXPECT_EQ(bare.count("fb:explicitly_shared"), 1u);
}

TEST(FacebookService, ADownloadRetriesAfterAFailureAndCallsItsBlockOnce)
{
    Facebook f;
    // The first request gets a 500 and the second a 200, so a client that gave up after one
    // attempt would leave no picture.
    f.server.setReplySequence("/pic.jpg", {json("x", 500), json("PIXELS")});
    const QString path = QDir(test::home()).filePath("fb-download.jpg");
    int calls = 0;
    // The block takes no arguments, so the outcome has to be read from the file.
    f.service.downloadImageFromURL(f.server.url("/pic.jpg"), path, [&] { ++calls; });
    ASSERT_TRUE(test::waitUntil([&] { return calls == 1; }, 20));
    test::runFor(0.05);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(f.server.hits("/pic.jpg"), 2);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Just the second reply: the "x" of the failed attempt must not be left in the file.
    EXPECT_EQ(file.readAll(), "PIXELS");
}

TEST(FacebookService, TheSettingsScreensInvitationReachesTheServerOnceTheLoginsSucceeded)
{
    Facebook f;
    f.server.setReply("/me/feed", json(R"({"id":"42_7"})"));
    // Installed for the whole process and working through this fixture's service, so it has to be
    // taken out again before the fixture goes.
    SocialInvitationService::install(std::make_shared<FacebookInvitationService>(f.service));
    QWidget host;
    host.resize(400, 600);
    host.show();
    // Two levels: the outer one is empty until the block is called, the inner one is empty when
    // there was no error.
    std::optional<platform::OptionalError> heard;
    SettingsViewController::inviteFacebookFriendsWithBlock([&](const platform::OptionalError& e) { heard = e; }, &host,
                                                           QStringLiteral("center"));
    ASSERT_EQ(platform::AlertView::visibleAlerts().size(), 1);
    platform::AlertView* alert = platform::AlertView::visibleAlerts().first();
    // The button is found by its localized title, so neither the language nor the order of the
    // buttons matters.
    for (int i = 0; i < alert->numberOfButtons(); ++i)
        if (alert->buttonTitleAtIndex(i) == platform::localized(QStringLiteral("Share"))) {
            alert->dismissWithClickedButtonIndex(i, false);
            break;
        }
    // The read login, then the publish login, each answered by the dialog.
    ASSERT_TRUE(test::waitUntil([&] { return f.service.hasPendingLogin(); }, 20));
    EXPECT_EQ(f.server.hits("/me/feed"), 0);
    // This token lacks publish_actions, so nothing may be posted yet and a second login has to
    // follow.
    EXPECT_TRUE(f.service.handleOpenURL(QUrl("inkora://facebook-login#access_token=R1&granted_scopes=public_profile")));
    ASSERT_TRUE(test::waitUntil([&] { return f.service.hasPendingLogin(); }, 20));
    EXPECT_EQ(f.server.hits("/me/feed"), 0);
    EXPECT_TRUE(f.service.handleOpenURL(QUrl("inkora://facebook-login#access_token=W1&granted_scopes=public_profile,publish_actions")));
    ASSERT_TRUE(test::waitUntil([&] { return heard.has_value(); }, 20));
    EXPECT_FALSE(*heard);
    ASSERT_EQ(f.server.hits("/me/feed"), 1);
    const auto post = f.server.log().back();
    // The post goes out with the token of the second login, not with R1.
    EXPECT_EQ(post.header("Authorization"), "Bearer W1");
    EXPECT_EQ(form(post.body).at("privacy"), R"({ "value": "ALL_FRIENDS" })");
    SocialInvitationService::install(nullptr);
    // Closes what is still on screen, so a later test that counts visible alerts starts from none.
    for (platform::AlertView* a : platform::AlertView::visibleAlerts())
        a->dismissWithClickedButtonIndex(0, false);
}

} // namespace
