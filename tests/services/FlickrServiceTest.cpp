// The photo-hosting client against loopback servers: the signed multipart
// upload as the server receives it, the listing's mapping and skips, signed
// downloads, and the 401 that ends only this service's login.
#include "TestSupport.h"
#include "services/RawHttpServer.h"
#include "services/TestHttpServer.h"

#include "platform/keychain/KeyStore.h"
#include "services/FlickrService.h"
#include "services/OAuthHelper.h"
#include "services/OAuthViewController.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace inkora;

namespace {

// Starts each test logged in by planting the token items in an in-memory store, then drives
// uploads, listings and downloads over real HTTP to a loopback server. The raw server is used
// where the bytes of a multipart body matter, the other one where replies depend on the path.
// Signatures are judged from outside: captured requests become JSON cases that a Python script
// verifies with the same secrets, so the keys in the fixture and in signatureCase must stay equal.
// Completions come through the event loop, so a flag or counter is reset before a call and waited
// on afterwards.
struct Flickr {
    std::shared_ptr<platform::MemoryKeyStore> store = std::make_shared<platform::MemoryKeyStore>();
    FlickrService service;
    explicit Flickr(const QUrl& root)
    {
        service.setClientKey(QStringLiteral("ck1"), QStringLiteral("cs1"), QStringLiteral("http://127.0.0.1/OAuthCallback"),
                             QString());
        // Both host arguments get the same root, so uploads and listings arrive at one server and
        // can be told apart by their path.
        service.setHosts(root.toString(), root.toString(), QStringLiteral("127.0.0.1"));
        service.authVC()->setKeyStore(store);
        // The slash here and the plus in the secret below have to be percent-encoded for OAuth, so
        // a slip in the encoding shows up as a wrong signature.
        store->write(QStringLiteral("Flickr"), QStringLiteral("OAuthAccessToken"), QStringLiteral("AT/1"));
        store->write(QStringLiteral("Flickr"), QStringLiteral("OAuthTokenSecret"), QStringLiteral("AS+2"));
        store->write(QStringLiteral("Flickr"), QStringLiteral("OAuthIsLoggedIn"), QStringLiteral("1"));
    }
};

// The client's own encoding, used to rebuild the form body that was signed.
QString enc(const QString& s)
{
    return OAuthHelper::oauthEncode(s);
}

// The reference verifier's verdicts on (method, url, Authorization, form body) cases.
QByteArray verify(const QJsonArray& cases)
{
    // Holds both exchange files and is removed with them when the function returns.
    QTemporaryDir dir;
    QFile in(dir.filePath(QStringLiteral("in.json")));
    EXPECT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(QJsonDocument(cases).toJson());
    // Closed before the script starts, so that it reads the complete file.
    in.close();
    QProcess py;
    py.start(QStringLiteral("python3"), {test::dataPath(QStringLiteral("oauth_reference.py")), QStringLiteral("verify"),
                                         in.fileName(), dir.filePath(QStringLiteral("out.json"))});
    // Also false when python3 cannot be started, so a machine without it fails here and does not
    // skip the check.
    EXPECT_TRUE(py.waitForFinished(60000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    QFile out(dir.filePath(QStringLiteral("out.json")));
    EXPECT_TRUE(out.open(QIODevice::ReadOnly));
    // The script's text is returned unparsed. Callers compare it literally, with one verdict per
    // case in the order of the cases, such as "[true, true]".
    return out.readAll();
}

QJsonObject signatureCase(const std::string& method, const QUrl& url, const std::string& authorization,
                          const QByteArray& formBody)
{
    QJsonObject c;
    c[QStringLiteral("method")] = QString::fromStdString(method);
    c[QStringLiteral("url")] = url.toString();
    c[QStringLiteral("authorization")] = QString::fromStdString(authorization);
    // Base64 lets any bytes of the body pass through JSON unchanged.
    c[QStringLiteral("body_b64")] = QString::fromLatin1(formBody.toBase64());
    c[QStringLiteral("client_secret")] = QStringLiteral("cs1");
    c[QStringLiteral("token_secret")] = QStringLiteral("AS+2");
    return c;
}

// The parts of a multipart body: name, file name, content type, data.
struct Part {
    std::string name, fileName, type, data;
};
// Splits the body at its boundary. With boundary B, "--B", a header block, a blank line, the data
// and "--B--" give one part. Text without the boundary gives an empty list.
std::vector<Part> parts(const std::string& body, const std::string& boundary)
{
    std::vector<Part> out;
    const std::string sep = "--" + boundary;
    size_t at = body.find(sep);
    while (at != std::string::npos) {
        size_t start = at + sep.size();
        // Two dashes right after the boundary mark the end of the body.
        if (body.compare(start, 2, "--") == 0)
            break;
        // Skips the line break that ends the boundary line.
        start += 2;
        // The line break before the next boundary belongs to the delimiter, so it is searched
        // together with it and stays out of the data. Line breaks inside the data are kept.
        const size_t next = body.find("\r\n" + sep, start);
        // A part without a closing boundary is dropped, so a body cut short shows up as a missing
        // part.
        if (next == std::string::npos)
            break;
        const std::string chunk = body.substr(start, next - start);
        const size_t headEnd = chunk.find("\r\n\r\n");
        const std::string head = chunk.substr(0, headEnd);
        Part p;
        auto attr = [&](const std::string& key) {
            // The first match wins, and filename=" contains name=" as well. Reading "name"
            // therefore relies on the name standing before the file name in the header.
            const size_t k = head.find(key + "=\"");
            return k == std::string::npos ? std::string() : head.substr(k + key.size() + 2, head.find('"', k + key.size() + 2) - k - key.size() - 2);
        };
        p.name = attr("name");
        p.fileName = attr("filename");
        const size_t t = head.find("Content-Type: ");
        // 14 is the length of "Content-Type: ". When this is the last header no line break
        // follows, and the oversized count makes substr take the rest.
        if (t != std::string::npos)
            p.type = head.substr(t + 14, head.find("\r\n", t) - t - 14);
        // The data starts after the 4 bytes of the blank line.
        p.data = chunk.substr(headEnd + 4);
        out.push_back(p);
        // Moves past the line break to the dashes of the next boundary, where the loop expects to
        // stand.
        at = next + 2;
    }
    return out;
}

// Taken before and after an upload; equal lists mean that it left no spool file behind.
QStringList spoolFiles()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("inkora-upload-*")}, QDir::Files);
}

// The request holds a plain pointer to the fixture's service, so the fixture has to outlive it.
std::shared_ptr<FlickrShareRequest> upload(Flickr& f, const QByteArray& data, const QString& visibility)
{
    auto r = std::make_shared<FlickrShareRequest>(&f.service);
    r->imageData = data;
    r->mimeType = QStringLiteral("image/png");
    r->tags = QStringLiteral("Inkora");
    r->visibility = visibility;
    return r;
}

TEST(FlickrService, UploadSendsSortedSignedFieldsThenThePhotoEachRequestWithItsOwnBody)
{
    test::RawHttpServer server;
    Flickr f(server.url(QString()));
    const QStringList before = spoolFiles();
    // Two uploads at once each keep their own body.
    const QByteArray a(300000, 'a'), b = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(200000, 'b');
    int done = 0;
    platform::OptionalError errors[2];
    // Both uploads are started before the event loop runs again, so they are under way together.
    f.service.uploadImage(upload(f, a, QStringLiteral("ALL_FRIENDS")), [&](const platform::OptionalError& e) { errors[0] = e; ++done; });
    f.service.uploadImage(upload(f, b, QStringLiteral("SELF")), [&](const platform::OptionalError& e) { errors[1] = e; ++done; });
    ASSERT_TRUE(test::waitUntil([&] { return done == 2; }, 30));
    EXPECT_FALSE(errors[0]);
    EXPECT_FALSE(errors[1]);
    const auto got = server.requests();
    ASSERT_EQ(got.size(), 2u);
    QJsonArray cases;
    int seenFriends = 0, seenSelf = 0;
    for (const auto& r : got) {
        EXPECT_EQ(r.target(), "/services/upload/");
        const std::string type = r.header("Content-Type");
        ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
        // 30 is the length of "multipart/form-data; boundary=", so what remains is the boundary
        // itself.
        const auto p = parts(r.body, type.substr(30));
        // Stops here unless there are six fields and the photo, because the checks below use fixed
        // positions.
        ASSERT_EQ(p.size(), 7u);
        std::vector<std::string> names;
        for (const auto& x : p)
            names.push_back(x.name);
        // The fields come in alphabetical order and the photo comes last.
        EXPECT_EQ(names, (std::vector<std::string>{"content_type", "hidden", "is_family", "is_friend", "is_public", "tags", "photo"}));
        EXPECT_EQ(p[0].data, "1");
        EXPECT_EQ(p[1].data, "2");
        EXPECT_EQ(p[5].data, "Inkora");
        EXPECT_EQ(p[6].fileName, "file");
        EXPECT_EQ(p[6].type, "image/png");
        // The two uploads may arrive in either order. is_family tells them apart: 0 for SELF and 1
        // for ALL_FRIENDS.
        const bool self = p[2].data == "0";
        if (self) {
            ++seenSelf;
            EXPECT_EQ(p[6].data, b.toStdString());
            EXPECT_EQ(p[3].data + p[4].data, "00");
        } else {
            ++seenFriends;
            EXPECT_EQ(p[6].data, a.toStdString());
            // Family and friends yes, public no. SELF gives 000 and EVERYONE gives 111.
            EXPECT_EQ(p[2].data + p[3].data + p[4].data, "110");
        }
        // The signature covers the fields, not the file.
        QByteArray form;
        // Stops one short of the end to leave out the photo, and builds content_type=1&hidden=2
        // and so on, each value encoded.
        for (size_t i = 0; i + 1 < p.size(); ++i)
            form += (i ? "&" : "") + QByteArray::fromStdString(p[i].name) + "=" + enc(QString::fromStdString(p[i].data)).toUtf8();
        cases.append(signatureCase("POST", server.url(QStringLiteral("/services/upload/")), r.header("Authorization"), form));
    }
    EXPECT_EQ(seenSelf, 1);
    EXPECT_EQ(seenFriends, 1);
    // One verdict for each upload, so sending two at once has not mixed up their signatures
    // either.
    EXPECT_EQ(verify(cases), "[true, true]");
    EXPECT_EQ(spoolFiles(), before); // no temporary files

    // A failure status inside a successful reply.
    server.setReply(200, R"({"stat":"fail","code":5})");
    platform::OptionalError failed;
    bool ended = false;
    f.service.uploadImage(upload(f, a, QStringLiteral("EVERYONE")), [&](const platform::OptionalError& e) { failed = e; ended = true; });
    ASSERT_TRUE(test::waitUntil([&] { return ended; }, 30));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->domain, platform::kURLErrorDomain);
    // The HTTP status was 200, so the error comes from the "fail" in the body. It is reported as
    // -1011, the URL loading code for a bad server response, and not as the 5 from the reply.
    EXPECT_EQ(failed->code, -1011);
    const auto last = server.requests().back();
    const auto p = parts(last.body, last.header("Content-Type").substr(30));
    ASSERT_EQ(p.size(), 7u);
    EXPECT_EQ(p[2].data + p[3].data + p[4].data, "111");
    // A failed upload is no refused token, so the login stays.
    EXPECT_TRUE(f.service.isLoggedIn());
}

TEST(FlickrService, AMovieIsSentStraightFromItsFileAndAMissingOneIsRefusedBeforeSending)
{
    test::RawHttpServer server;
    Flickr f(server.url(QString()));
    const QString movie = QDir(test::home()).filePath(QStringLiteral("clip.mov"));
    // Three bytes over a mebibyte, so the last piece read from the file is not a full block. The
    // loop below fills every byte, which is why the array may start uninitialized.
    QByteArray bytes(1024 * 1024 + 3, Qt::Uninitialized);
    // The first term alone repeats every 256 bytes. The shifted one changes every 512, so
    // neighbouring blocks that were swapped or sent twice would show.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131) ^ (i >> 9));
    QFile out(movie);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    const QStringList before = spoolFiles();

    auto r = std::make_shared<FlickrShareRequest>(&f.service);
    // The movie is given by its path and imageData stays empty, so the bytes have to come from the
    // file.
    r->videoPath = movie;
    r->mimeType = QStringLiteral("video/quicktime");
    platform::OptionalError error;
    bool ended = false;
    f.service.uploadImage(r, [&](const platform::OptionalError& e) { error = e; ended = true; });
    ASSERT_TRUE(test::waitUntil([&] { return ended; }, 30));
    EXPECT_FALSE(error);
    const auto sent = server.requests();
    ASSERT_EQ(sent.size(), 1u);
    const auto& got = sent[0];
    // The announced length must match what arrived, so the size of fields and movie together has
    // to be known before sending.
    EXPECT_EQ(got.header("Content-Length"), std::to_string(got.body.size()));
    const auto p = parts(got.body, got.header("Content-Type").substr(30));
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.back().name, "photo");
    EXPECT_EQ(p.back().fileName, "file.mov");
    EXPECT_EQ(p.back().type, "video/quicktime");
    // Compared inside EXPECT_TRUE so that a failure does not print a megabyte of data.
    EXPECT_TRUE(p.back().data == bytes.toStdString()) << "the movie arrives whole";
    EXPECT_EQ(spoolFiles(), before) << "no copy of the movie is made";

    // A movie that is not there: a clear error and nothing sent.
    auto missing = std::make_shared<FlickrShareRequest>(&f.service);
    missing->videoPath = movie + QStringLiteral(".gone");
    missing->mimeType = QStringLiteral("video/quicktime");
    // Without this reset the wait below would end at once on the first upload's result.
    ended = false;
    f.service.uploadImage(missing, [&](const platform::OptionalError& e) { error = e; ended = true; });
    ASSERT_TRUE(test::waitUntil([&] { return ended; }, 30));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 513);
    // Still the one request of the first upload: the missing file was noticed before anything was
    // sent.
    EXPECT_EQ(server.requests().size(), 1u);
}

// The content type stays JSON even for the picture bytes used below.
test::Reply json(const std::string& body, int status = 200)
{
    test::Reply r;
    r.status = status;
    r.body = body;
    r.contentType = "application/json";
    return r;
}

TEST(FlickrService, ListingMapsPhotosSkipsUnusableOnesAndA401EndsOnlyThisLogin)
{
    test::TestHttpServer server;
    Flickr f(server.url(QString()));
    f.store->write(QStringLiteral("Tumblr"), QStringLiteral("OAuthAccessToken"), QStringLiteral("other"));
    // Built while the test runs, because the addresses have to point at this server.
    const std::string pic = server.url(QStringLiteral("/p/123_o.jpg")).toString().toStdString();
    const std::string large = server.url(QStringLiteral("/p/456_l.png")).toString().toStdString();
    const std::string sq = server.url(QStringLiteral("/p/sq.jpg")).toString().toStdString();
    // One entry for each case: 123 has its original picture, 456 an empty url_o and so falls back
    // to url_l, and 789 no picture at all. Then come identifiers with slashes, only dots, nothing
    // and 300 characters, a file address, an address whose ending holds slashes, and two entries
    // that are not objects.
    server.setReply("/services/rest/", json(R"({"photos":{"page":1,"photo":[
        {"id":"123","title":"First","url_o":")" + pic + R"(","url_sq":")" + sq + R"(","lastupdate":"1700000000"},
        {"id":"456","title":7,"url_o":"","url_l":")" + large + R"("},
        {"id":"789","title":"no picture"},
        {"id":"x/../../autosave.v4","url_o":")" + pic + R"("},
        {"id":"..","url_o":")" + pic + R"("},
        {"id":"","url_o":")" + pic + R"("},
        {"id":")" + std::string(300, 'z') + R"(","url_o":")" + pic + R"("},
        {"id":"9","url_o":"file:///etc/passwd"},
        {"id":"10","url_o":")" + pic.substr(0, pic.size() - 4) + R"(.j/../../x"},
        "not a photo", 5]}})"));
    QList<UserFile> files;
    platform::OptionalError error;
    bool done = false;
    f.service.getFilesMetadata([&](const platform::OptionalError& e, const QList<UserFile>& l) { error = e; files = l; done = true; }, QStringLiteral("/ignored"));
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_FALSE(error);
    const auto log = server.log();
    ASSERT_EQ(log.size(), 1u);
    // The target is the fixed query and nothing more, so the folder passed to the call has no
    // effect.
    EXPECT_EQ(log[0].target, std::string("/services/rest/?") + FlickrUserPhotosRequest::kQuery);
    EXPECT_FALSE(log[0].header("Authorization").empty());
    // A GET has no form body; the parameters that count are those in the address.
    EXPECT_EQ(verify({signatureCase("GET", server.url(QString::fromStdString(log[0].target)), log[0].header("Authorization"), {})}), "[true]");
    const QString root = QDir::cleanPath(UserFile::userFilesFolder());
    QStringList names;
    // Whatever the identifier was, both local paths have to lie below the user's folder, the
    // thumbnail in its own subfolder.
    for (const UserFile& u : files) {
        names << u.fileName;
        EXPECT_TRUE(u.localPath.startsWith(root + "/")) << u.localPath.toStdString();
        EXPECT_TRUE(u.localThumbnailPath.startsWith(root + "/Thumbnails/")) << u.localThumbnailPath.toStdString();
    }
    // Four of the eleven entries remain, in the order of the reply. Slashes are removed from the
    // identifier, so x/../../autosave.v4 becomes x....autosave.v4. The last entry's address gives
    // no usable ending, so its name stops at the dot.
    EXPECT_EQ(names, (QStringList{"Flickr_123.jpg", "Flickr_456.png", "Flickr_x....autosave.v4.jpg", "Flickr_10."}));
    ASSERT_GE(files.size(), 2);
    EXPECT_EQ(files[0].title, "First");
    EXPECT_EQ(files[0].remotePath.toStdString(), pic);
    EXPECT_EQ(files[0].remoteThumbnailPath.toStdString(), sq);
    // The time arrives as text holding seconds since 1970.
    EXPECT_EQ(files[0].lastModifiedDate.toSecsSinceEpoch(), 1700000000);
    EXPECT_EQ(files[0].localPath, root + "/Flickr_123.jpg");
    EXPECT_EQ(files[1].title, QString()); // not text
    EXPECT_EQ(files[1].remotePath.toStdString(), large);
    // Entry 456 has no lastupdate, which gives the epoch itself.
    EXPECT_EQ(files[1].lastModifiedDate.toSecsSinceEpoch(), 0);

    // A signed download into the local path, and the plain thumbnail.
    server.setReply("/p/123_o.jpg", json("JPEGDATA"));
    server.setReply("/p/sq.jpg", json("THUMB"));
    // Removes a leftover from an earlier run, so that the bytes read below can only come from this
    // download.
    QFile::remove(files[0].localPath);
    done = false;
    QString path;
    // Starts below zero, so a report of 0 can be told from no report at all.
    double lastProgress = -1;
    auto running = f.service.downloadUserFile(files[0], [&](const platform::OptionalError& e, const QString& p) { error = e; path = p; done = true; },
                                              [&](const std::shared_ptr<ServiceRequest>&, double x) { lastProgress = x; });
    ASSERT_TRUE(running);
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_FALSE(error);
    EXPECT_EQ(path, files[0].localPath);
    QFile got(path);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), "JPEGDATA");
    // The progress report travels through the main queue and may land just after
    // the completion: wait for it, then require it.
    test::waitUntil([&] { return lastProgress > 0; }, 5);
    EXPECT_GT(lastProgress, 0.0);
    done = false;
    f.service.downloadThumbnailForUserFile(files[0], [&](const platform::OptionalError& e, const QString& p) { error = e; path = p; done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_FALSE(error);
    // Both start at the opposite of what is expected, so a request missing from the log fails the
    // test too.
    bool signedThumb = true, signedPhoto = false;
    for (const auto& r : server.log()) {
        if (r.path == "/p/sq.jpg")
            signedThumb = !r.header("Authorization").empty();
        if (r.path == "/p/123_o.jpg")
            signedPhoto = !r.header("Authorization").empty();
    }
    EXPECT_FALSE(signedThumb);
    EXPECT_TRUE(signedPhoto);

    // Replies of the wrong shape: a clear error or an empty list, no crash.
    const struct {
        std::string body;
        // Text that does not parse and a top-level array are errors. An object without "photos",
        // or with a "photo" that is no list, counts as having no pictures.
        bool fails;
    } shapes[] = {{"not json", true}, {"[1,2]", true}, {R"({"stat":"ok"})", false}, {R"({"photos":{"photo":{"id":1}}})", false},
                  {R"({"photos":{"photo":[)", true}};
    for (const auto& s : shapes) {
        server.setReply("/services/rest/", json(s.body));
        done = false;
        f.service.getFilesMetadata([&](const platform::OptionalError& e, const QList<UserFile>& l) { error = e; files = l; done = true; }, QString());
        ASSERT_TRUE(test::waitUntil([&] { return done; }));
        EXPECT_EQ(bool(error), s.fails) << s.body;
        // The list still held the previous result, so this also shows that the block handed over
        // an empty one.
        EXPECT_TRUE(files.isEmpty()) << s.body;
    }
    // None of the malformed replies may end the login; that takes the 401 below.
    EXPECT_TRUE(f.service.isLoggedIn());

    // A refused token logs out this service only.
    server.setReply("/services/rest/", json(R"({"stat":"fail"})", 401));
    done = false;
    f.service.getFilesMetadata([&](const platform::OptionalError& e, const QList<UserFile>&) { error = e; done = true; }, QString());
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 401);
    // Gives the logout time to finish, in case it follows the block.
    test::runFor(0.1);
    EXPECT_FALSE(f.service.isLoggedIn());
    // The three items planted for this service are gone and the Tumblr one is left.
    EXPECT_EQ(f.store->count(), 1);
    EXPECT_EQ(f.store->read(QStringLiteral("Tumblr"), QStringLiteral("OAuthAccessToken")).value, "other");
}

TEST(FlickrService, LoginWhileLoggedInAnswersAtOnceWithoutAPage)
{
    test::TestHttpServer server;
    Flickr f(server.url(QString()));
    int calls = 0;
    platform::OptionalError error;
    f.service.loginWithBlock([&](const platform::OptionalError& e) { error = e; ++calls; });
    // Checked without running the event loop: the block has to be called before loginWithBlock
    // returns.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(error);
    EXPECT_EQ(server.totalHits(), 0);
    // The three OAuth addresses are derived from the root given to setHosts, so a login that did
    // need a page would go to the loopback server too.
    EXPECT_EQ(f.service.authVC()->requestURL(), server.url(QStringLiteral("/services/oauth/request_token")));
    EXPECT_EQ(f.service.authVC()->authorizeURL(), server.url(QStringLiteral("/services/oauth/authorize")));
    EXPECT_EQ(f.service.authVC()->accessURL(), server.url(QStringLiteral("/services/oauth/access_token")));
    EXPECT_EQ(f.service.authVC()->serviceName(), "Flickr");
}

} // namespace
