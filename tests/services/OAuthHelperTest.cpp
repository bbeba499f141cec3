/*
 * Checks OAuth 1.0 request signing, both against strings worked out by hand and against a separate
 * Python implementation. For the comparison a Case is signed by signCase, turned into JSON by
 * referenceCase together with the timestamp and nonce that were used, and passed to the script by
 * runReference; the signatures are then compared by position. The clock and the random source
 * belong to OAuthHelper as a whole and not to one helper, so tests that need fixed output hold a
 * FixedSources for as long as they sign.
 */
#include "TestSupport.h"

#include "services/OAuthHelper.h"
#include "services/StringEncode.h"
#include "services/TumblrService.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using namespace inkora;

namespace {

// Fixes the clock and the random halves of the nonce for one test.
struct FixedSources {
    // The list of halves must not be empty, since its size is the divisor when the next one is
    // picked.
    explicit FixedSources(std::int64_t seconds, std::vector<std::uint32_t> halves = {0x12345678u, 0x9abcdef0u})
    {
        OAuthHelper::setClock([seconds] { return seconds; });
        // The position lives in shared state, so copies of the function still advance one common
        // index. The halves are repeated in turn: with the defaults the calls give 0x12345678,
        // 0x9abcdef0, then 0x12345678 again.
        auto state = std::make_shared<std::pair<std::vector<std::uint32_t>, size_t>>(std::move(halves), 0);
        OAuthHelper::setRandom([state] { return state->first[state->second++ % state->first.size()]; });
    }
    ~FixedSources()
    {
        // Empty functions take the fixed sources away again. The test of two nonces in one second
        // relies on this, because it needs real random values.
        OAuthHelper::setClock({});
        OAuthHelper::setRandom({});
    }
};

// Takes an Authorization header apart into decoded values. The map sorts its keys, so a caller
// that cares about the order in the header passes `order` to get it.
QMap<QString, QString> headerParams(const QString& header, QStringList* order = nullptr)
{
    QMap<QString, QString> out;
    EXPECT_TRUE(header.startsWith(QLatin1String("OAuth "))) << header.toStdString();
    // Six characters are skipped for "OAuth ". Splitting at comma and space works because the
    // values are percent-encoded and hold neither.
    for (const QString& part : header.mid(6).split(QStringLiteral(", "))) {
        // The first "=" is the separator, as one inside a value is written "%3D".
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        const QString key = part.left(eq);
        QString value = part.mid(eq + 1);
        EXPECT_TRUE(value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')));
        value = value.mid(1, value.size() - 2);
        // Decodes exactly once, so a value that had been encoded twice would come out still
        // holding percent signs and fail the comparison.
        out.insert(key, QString::fromUtf8(QByteArray::fromPercentEncoding(value.toUtf8())));
        if (order)
            order->append(key);
    }
    return out;
}

QString referenceScript()
{
    return test::dataPath(QStringLiteral("oauth_reference.py"));
}

// Runs the reference script over the cases and answers its results.
QJsonArray runReference(const QString& mode, const QJsonArray& cases)
{
    // The folder and both files in it vanish when the function returns, so the result has to be
    // read before then.
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.json"));
    const QString out = dir.filePath(QStringLiteral("out.json"));
    QFile f(in);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(cases).toJson(QJsonDocument::Compact));
    // Closing writes out what is still buffered; the script could otherwise read an incomplete
    // file.
    f.close();
    QProcess p;
    // The Debian interpreter, which has python3-oauthlib, before any other on the path.
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                            : QStringLiteral("python3");
    p.start(python, {referenceScript(), mode, in, out});
    // Allows two minutes, in milliseconds, for the whole batch.
    EXPECT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QFile r(out);
    // A script that wrote no result gives an empty array, and the caller's check of the size then
    // stops the test.
    if (!r.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(r.readAll()).array();
}

// One request to sign, with the keys, tokens and optional extras that go with it. `hasBody` is
// kept apart from `body` so that the reference can be told "no body" and not merely "a body
// without fields". `blogForm` selects the helper, and with it the form in which the body values
// are handed over.
struct Case {
    QString method;
    QString url;
    QList<KeyValuePair> body;
    bool hasBody = false;
    QString clientKey, clientSecret, token, tokenSecret;
    QString verifier, callback;
    bool blogForm = false;
    QList<KeyValuePair> rawBody; // what the reference gets (the blog form's values before encoding)
};

struct Signed {
    QString header;
    QString baseString;
    QMap<QString, QString> params;
};

Signed signCase(const Case& c)
{
    // The two helpers expect different body values: the plain one takes them raw, the blog one
    // takes them already form-encoded. The choice here has to agree with how `body` was filled.
    std::unique_ptr<OAuthHelper> helper = c.blogForm ? std::make_unique<TumblrOAuthHelper>() : std::make_unique<OAuthHelper>();
    // Verifier and callback are only passed when they are set, so that an absent one doesn't enter
    // the signature as an empty parameter.
    QList<KeyValuePair> extra;
    if (!c.verifier.isEmpty())
        extra.append({QStringLiteral("oauth_verifier"), c.verifier});
    if (!c.callback.isEmpty())
        extra.append({QStringLiteral("oauth_callback"), c.callback});
    Signed s;
    s.header = helper->createAuthorizationHeader(c.method, QUrl(c.url, QUrl::StrictMode), c.body, extra, c.clientKey,
                                                 c.token, c.clientSecret, c.tokenSecret);
    // Read after the header has been made, because that call is what builds the base string.
    s.baseString = helper->signatureBaseString();
    s.params = headerParams(s.header);
    return s;
}

// Timestamp and nonce are taken from the header just made, not from the fixed sources. Both sides
// then sign the same values, and a difference in the signature can only come from the signing
// itself.
QJsonObject referenceCase(const Case& c, const Signed& s)
{
    QJsonObject o;
    o[QStringLiteral("method")] = c.method;
    o[QStringLiteral("url")] = c.url;
    if (c.hasBody) {
        QJsonArray body;
        // For the blog form the reference gets the values as they were before encoding. Equal
        // signatures then show that the blog helper undoes that encoding correctly.
        for (const KeyValuePair& p : (c.blogForm ? c.rawBody : c.body))
            body.append(QJsonArray{p.key(), p.value()});
        o[QStringLiteral("body")] = body;
    } else {
        o[QStringLiteral("body")] = QJsonValue::Null;
    }
    o[QStringLiteral("client_key")] = c.clientKey;
    o[QStringLiteral("client_secret")] = c.clientSecret;
    o[QStringLiteral("token")] = c.token;
    o[QStringLiteral("token_secret")] = c.tokenSecret;
    o[QStringLiteral("timestamp")] = s.params.value(QStringLiteral("oauth_timestamp"));
    o[QStringLiteral("nonce")] = s.params.value(QStringLiteral("oauth_nonce"));
    o[QStringLiteral("verifier")] = c.verifier;
    o[QStringLiteral("callback")] = c.callback;
    return o;
}

// Random text over the characters that encoding gets wrong most easily.
QString randomText(std::mt19937& rng, int maxLength)
{
    // Several pieces are longer than one character, so the text can exceed `maxLength` characters.
    // "%20" and "%7E" are meant as literal text: a signer that took them for encoded characters
    // would turn "%20" into a space, where the correct encoding is "%2520".
    static const QStringList pieces = {QStringLiteral("a"), QStringLiteral("Z"), QStringLiteral("0"), QStringLiteral(" "),
                                       QStringLiteral("~"), QStringLiteral("+"), QStringLiteral("-"), QStringLiteral("."),
                                       QStringLiteral("_"), QStringLiteral("="), QStringLiteral("&"), QStringLiteral("%"),
                                       QStringLiteral("/"), QStringLiteral("?"), QStringLiteral("*"), QStringLiteral("'"),
                                       QString::fromUtf8("é"), QString::fromUtf8("日本"), QString::fromUtf8("😀"),
                                       QStringLiteral("%20"), QStringLiteral("%7E")};
    // Zero is in the range, so empty secrets and values occur too.
    const int n = std::uniform_int_distribution<int>(0, maxLength)(rng);
    QString out;
    for (int i = 0; i < n; ++i)
        out += pieces[std::uniform_int_distribution<int>(0, int(pieces.size()) - 1)(rng)];
    return out;
}

// Every choice draws from the one generator, so adding or moving a draw changes all cases after
// it. The distributions may also differ between standard libraries, so a case number from one
// build needn't mean the same case in another.
Case randomCase(std::mt19937& rng, bool blogForm)
{
    auto pick = [&](const QStringList& list) { return list[std::uniform_int_distribution<int>(0, int(list.size()) - 1)(rng)]; };
    Case c;
    c.blogForm = blogForm;
    // The upper-case scheme and the mixed-case host check that both are lowered in the base
    // string.
    const QString scheme = pick({QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("HTTPS")});
    const QString host = pick({QStringLiteral("Photos.Example.NET"), QStringLiteral("api.blog.example"), QStringLiteral("127.0.0.1")});
    // Ports 80 and 443 meet both schemes, so a default port that must be dropped and the same
    // number that must be kept both occur.
    const QString port = pick({QString(), QStringLiteral(":80"), QStringLiteral(":443"), QStringLiteral(":8080")});
    const QString path = pick({QString(), QStringLiteral("/"), QStringLiteral("/v2/user/info"), QStringLiteral("/a%20b/c"),
                               QStringLiteral("/p%C3%A9/x.json")});
    QStringList query;
    // "a" stands twice, so it is picked two times in five. That makes repeated names common, and
    // those have to be sorted by their value.
    const QStringList names = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("file"), QStringLiteral("a"),
                               QStringLiteral("x_y")};
    const int queryCount = blogForm ? 0 : std::uniform_int_distribution<int>(0, 3)(rng);
    // The value is encoded before it is joined in. A raw "&" or "=" from randomText would
    // otherwise split the parameter and change the case.
    for (int i = 0; i < queryCount; ++i)
        query.append(pick(names) + QLatin1Char('=') + OAuthHelper::oauthEncode(randomText(rng, 6)));
    c.url = scheme + QStringLiteral("://") + host + port + (path.isEmpty() && !query.isEmpty() ? QStringLiteral("/") : path)
            + (query.isEmpty() ? QString() : QLatin1Char('?') + query.join(QLatin1Char('&')));
    c.hasBody = blogForm || std::uniform_int_distribution<int>(0, 1)(rng) == 1;
    // The lower-case "get" checks that the method is put in capitals for signing.
    c.method = c.hasBody ? QStringLiteral("POST") : pick({QStringLiteral("GET"), QStringLiteral("get")});
    if (c.hasBody && blogForm) {
        const QString data = randomText(rng, 12);
        const QString caption = randomText(rng, 8);
        // The same three fields are kept twice, raw for the reference and encoded for the blog
        // helper. Data and caption go through the two different encoders that the service offers.
        c.rawBody = {{QStringLiteral("data"), data}, {QStringLiteral("type"), QStringLiteral("photo")},
                     {QStringLiteral("caption"), caption}};
        c.body = {{QStringLiteral("data"), TumblrService::urlEncodedBinaryData(data.toUtf8())},
                  {QStringLiteral("type"), QStringLiteral("photo")},
                  {QStringLiteral("caption"), StringEncode::urlEncodedString(caption)}};
    } else if (c.hasBody) {
        const int n = std::uniform_int_distribution<int>(1, 3)(rng);
        for (int i = 0; i < n; ++i)
            c.body.append({pick(names), randomText(rng, 6)});
    }
    c.clientKey = QStringLiteral("ck") + QString::number(rng() % 1000);
    c.clientSecret = randomText(rng, 5);
    // The fixed start and the number at the end keep the token from ever being empty; that case
    // has a test of its own with a string worked out by hand.
    c.token = QStringLiteral("tok") + randomText(rng, 3) + QString::number(rng() % 100000);
    c.tokenSecret = randomText(rng, 5);
    // About one case in four has a verifier and one in five a callback. The callback holds "?",
    // "&" and a space, all of which must be encoded.
    if (rng() % 4 == 0)
        c.verifier = QStringLiteral("ver") + randomText(rng, 3);
    if (rng() % 5 == 0)
        c.callback = QStringLiteral("http://127.0.0.1:8080/OAuthCallback?x=1&y=a b");
    return c;
}

} // namespace

TEST(OAuthHelper, HeaderOrderParametersAndNonceHalves)
{
    // The first half goes into the upper 32 bits of the nonce and the second into the lower, so 1
    // and 2 give 4294967298. Two different halves are needed to see a swap.
    FixedSources fixed(1700000000, {0x00000001u, 0x00000002u});
    const QList<KeyValuePair> post{{QStringLiteral("caption"), QStringLiteral("a b")}};
    // The pair named oauth_token must lose to the token given as an argument: the header may hold
    // it once only, with the value "tok".
    const QList<KeyValuePair> extra{{QStringLiteral("oauth_token"), QStringLiteral("ignored")},
                                    {QStringLiteral("oauth_verifier"), QStringLiteral("v~1")},
                                    {QStringLiteral("oauth_callback"), QStringLiteral("http://127.0.0.1/cb?a=1")}};
    // Copies for the comparison at the end, which shows that signing doesn't sort or extend the
    // caller's lists.
    const QList<KeyValuePair> postBefore = post, extraBefore = extra;
    OAuthHelper helper;
    const QString header = helper.createAuthorizationHeader(QStringLiteral("POST"), QUrl(QStringLiteral("http://127.0.0.1/x")),
                                                            post, extra, QStringLiteral("key"), QStringLiteral("tok"),
                                                            QStringLiteral("sec"), QStringLiteral("tsec"));
    QStringList order;
    const auto params = headerParams(header, &order);
    EXPECT_EQ(order, (QStringList{"oauth_version", "oauth_consumer_key", "oauth_token", "oauth_signature_method",
                                  "oauth_timestamp", "oauth_nonce", "oauth_verifier", "oauth_callback", "oauth_signature"}));
    EXPECT_EQ(params["oauth_token"], "tok");
    EXPECT_EQ(params["oauth_timestamp"], "1700000000");
    EXPECT_EQ(params["oauth_nonce"], QString::number((quint64(1) << 32) | 2u));
    EXPECT_EQ(params["oauth_verifier"], "v~1");
    // Each header value is encoded once: decoding it once gives the raw value back.
    EXPECT_EQ(params["oauth_callback"], "http://127.0.0.1/cb?a=1");
    EXPECT_TRUE(header.contains(QStringLiteral("oauth_callback=\"http%3A%2F%2F127.0.0.1%2Fcb%3Fa%3D1\"")));
    // An SHA-1 digest has 20 bytes, which Base64 writes as 28 characters.
    EXPECT_EQ(params["oauth_signature"].size(), 28);
    // The caller's pairs are left as they were.
    EXPECT_EQ(post, postBefore);
    EXPECT_EQ(extra, extraBefore);
    // The raw field value with a space stands as "%2520" in the base string.
    EXPECT_TRUE(helper.signatureBaseString().contains(QStringLiteral("caption%3Da%2520b"))) << helper.signatureBaseString().toStdString();
}

TEST(OAuthHelper, BaseUrlAndEncodingForms)
{
    // A port is dropped only when it is the default of its own scheme, so ":443" goes with https
    // but stays with http. Query and fragment are cut off, an empty path becomes "/", and a path
    // that is already encoded is left alone.
    struct Row {
        const char* url;
        const char* base;
    } rows[] = {
        {"https://Api.Example.COM:443/v2/x?q=1#f", "https://api.example.com/v2/x"},
        {"HTTP://example.com:80/", "http://example.com/"},
        {"http://example.com:443/a", "http://example.com:443/a"},
        {"https://example.com:80/a", "https://example.com:80/a"},
        {"http://example.com:8080/a%20b", "http://example.com:8080/a%20b"},
        {"http://example.com", "http://example.com/"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(OAuthHelper::oauthBaseStringFromURL(QUrl(QString::fromLatin1(r.url))), QString::fromLatin1(r.base)) << r.url;
    EXPECT_EQ(OAuthHelper::oauthBaseStringFromURL(QUrl()), QString());
    // "~" is one of the characters that stay as they are, the space becomes "%20" and not "+", and
    // "é" is encoded as its two UTF-8 bytes.
    EXPECT_EQ(OAuthHelper::oauthEncode(QString::fromUtf8("a b~+é")), "a%20b~%2B%C3%A9");
    EXPECT_EQ(OAuthHelper::oauthEncode(QString()), QString());

    FixedSources fixed(1);
    // Blog form: a field handed over as "%20" stands as "%2520", like the raw space in the base form.
    TumblrOAuthHelper blog;
    // The blog helper first undoes the form encoding: "x+y%7E" becomes "x y~". Encoding for the
    // parameter list gives "x%20y~", and encoding that list once more for the base string gives
    // "x%2520y~".
    blog.createAuthorizationHeader(QStringLiteral("POST"), QUrl(QStringLiteral("https://a.example/p")),
                                   {{QStringLiteral("caption"), QStringLiteral("a%20b")}, {QStringLiteral("data"), QStringLiteral("x+y%7E")}},
                                   {}, {}, {}, {}, {});
    EXPECT_TRUE(blog.signatureBaseString().contains(QStringLiteral("caption%3Da%2520b")));
    EXPECT_TRUE(blog.signatureBaseString().contains(QStringLiteral("data%3Dx%2520y~")));
    // A query "%7E" enters as "~" with either form.
    for (bool blogForm : {false, true}) {
        std::unique_ptr<OAuthHelper> h = blogForm ? std::make_unique<TumblrOAuthHelper>() : std::make_unique<OAuthHelper>();
        h->createAuthorizationHeader(QStringLiteral("GET"), QUrl(QStringLiteral("https://a.example/p?t=%7E")), {}, {}, {}, {}, {}, {});
        // The end of the string can be tested because parameters are sorted by name, and "t" comes
        // after every name starting with "oauth_".
        EXPECT_TRUE(h->signatureBaseString().endsWith(QStringLiteral("t%3D~"))) << h->signatureBaseString().toStdString();
    }
    // Only pairs whose name starts with "oauth_" and that have a value are taken, and the value is
    // decoded. "other" is left out for its name and "oauth_bad" because it has no "=".
    const auto extracted = OAuthHelper::extractOAuthParametersFromURL(
        QUrl(QStringLiteral("http://x/cb?oauth_token=a%2Fb&oauth_verifier=v&other=1&oauth_bad")));
    EXPECT_EQ(extracted, (QList<KeyValuePair>{{"oauth_token", "a/b"}, {"oauth_verifier", "v"}}));
}

TEST(OAuthHelper, EmptyTokenSignsTheHandComputedBaseString)
{
    // With an upper half of 0 the nonce is just 42, which keeps the expected string readable.
    FixedSources fixed(1318622958, {0, 42});
    OAuthHelper helper;
    const QString header = helper.createAuthorizationHeader(
        QStringLiteral("GET"), QUrl(QStringLiteral("https://Example.com:443/request_token?b=2%20x&a=1")), {},
        {{QStringLiteral("oauth_callback"), QStringLiteral("http://127.0.0.1/OAuthCallback")}}, QStringLiteral("ck"),
        QString(), QStringLiteral("cs&1"), QString());
    // Worked through by hand: port 443 is gone, "a" stands before "b" though the address has them
    // the other way round, and the space in "2 x" appears as "%2520". The empty token still takes
    // part, as "oauth_token%3D" with nothing after it.
    const QString expected = QStringLiteral(
        "GET&https%3A%2F%2Fexample.com%2Frequest_token&a%3D1%26b%3D2%2520x%26"
        "oauth_callback%3Dhttp%253A%252F%252F127.0.0.1%252FOAuthCallback%26oauth_consumer_key%3Dck%26"
        "oauth_nonce%3D42%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D1318622958%26"
        "oauth_token%3D%26oauth_version%3D1.0");
    EXPECT_EQ(helper.signatureBaseString(), expected);
    // The key is the encoded client secret, an "&" and the encoded token secret. "cs&1" becomes
    // "cs%261", and the empty token secret leaves the "&" at the end, which must not be dropped.
    const QByteArray digest = QMessageAuthenticationCode::hash(expected.toUtf8(), "cs%261&", QCryptographicHash::Sha1);
    const auto params = headerParams(header);
    EXPECT_EQ(params["oauth_signature"], QString::fromLatin1(digest.toBase64()));
    // Checked separately, because looking up a missing key would give an empty string as well.
    EXPECT_TRUE(params.contains(QStringLiteral("oauth_token")));
    EXPECT_EQ(params["oauth_token"], QString());
}

TEST(OAuthHelper, TwoSignaturesInOneSecondDifferByTheirNonce)
{
    // Only the clock is fixed here. With equal timestamps and the same request, the nonce is all
    // that can make the signatures differ.
    OAuthHelper::setClock([] { return std::int64_t(5); });
    OAuthHelper a, b;
    const QUrl url(QStringLiteral("http://127.0.0.1/x"));
    const auto pa = headerParams(a.createAuthorizationHeader(QStringLiteral("GET"), url, {}, {}, "k", "t", "s", "ts"));
    const auto pb = headerParams(b.createAuthorizationHeader(QStringLiteral("GET"), url, {}, {}, "k", "t", "s", "ts"));
    OAuthHelper::setClock({});
    EXPECT_EQ(pa["oauth_timestamp"], pb["oauth_timestamp"]);
    EXPECT_NE(pa["oauth_nonce"], pb["oauth_nonce"]);
    EXPECT_NE(pa["oauth_signature"], pb["oauth_signature"]);
}

TEST(OAuthHelper, SignaturesEqualTheReferenceImplementation)
{
    test::ScopedCommaLocale comma;
    // Each signing uses two halves, so the list of two starts afresh every time and all cases
    // share one nonce, 7 * 2^32 + 123456789 = 30188227861.
    FixedSources fixed(137131201, {7u, 123456789u});
    std::vector<Case> cases;
    // The examples of RFC 5849 (sections 1.2 and 3.4.1.1), with this signer's own
    // protocol parameters.
    {
        Case c;
        c.method = QStringLiteral("POST");
        c.url = QStringLiteral("https://photos.example.net/initiate");
        c.clientKey = QStringLiteral("dpf43f3p2l4k3l03");
        c.clientSecret = QStringLiteral("kd24iq12o263ja94");
        c.token = QStringLiteral("x");
        c.callback = QStringLiteral("http://printer.example.com/ready");
        cases.push_back(c);
        // Starts from a fresh Case, so that the callback of the first example isn't carried into
        // the second.
        c = Case();
        c.method = QStringLiteral("GET");
        c.url = QStringLiteral("http://photos.example.net/photos?file=vacation.jpg&size=original");
        c.clientKey = QStringLiteral("dpf43f3p2l4k3l03");
        c.clientSecret = QStringLiteral("kd24iq12o263ja94");
        c.token = QStringLiteral("nnch734d00sl2jdk");
        c.tokenSecret = QStringLiteral("pfsferu6ol9j7j98");
        cases.push_back(c);
        c = Case();
        c.method = QStringLiteral("POST");
        // Combines awkward parts: "%3D%253D" decodes to "=%3D" and no further, "c%40" is an
        // encoded name with an empty value, and "a3" occurs in both query and body, so its two
        // values decide the order.
        c.url = QStringLiteral("http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b");
        c.hasBody = true;
        c.body = {{QStringLiteral("c2"), QString()}, {QStringLiteral("a3"), QStringLiteral("2 q")}};
        c.clientKey = QStringLiteral("9djdj82h48djs9d2");
        c.clientSecret = QStringLiteral("j49sk3j29djd");
        c.token = QStringLiteral("kkk9d7dh3k39sjv7");
        c.tokenSecret = QStringLiteral("dh893hdasih9");
        cases.push_back(c);
    }
    // The fixed seed makes a failing case come back on the next run. With the three examples above
    // there are 1103 cases; numbers 3 to 1002 are plain and 1003 to 1102 use the blog form.
    std::mt19937 rng(20240515);
    for (int i = 0; i < 1000; ++i)
        cases.push_back(randomCase(rng, false));
    for (int i = 0; i < 100; ++i)
        cases.push_back(randomCase(rng, true)); // the blog form with its "data" field

    std::vector<Signed> ours;
    QJsonArray reference;
    for (const Case& c : cases) {
        // Signing comes first, since referenceCase needs the timestamp and nonce from the finished
        // header.
        ours.push_back(signCase(c));
        reference.append(referenceCase(c, ours.back()));
    }
    // All cases go to the script in a single run, as starting an interpreter for each would be far
    // slower.
    const QJsonArray theirs = runReference(QStringLiteral("sign"), reference);
    // The results are matched by position alone, so a missing one would shift or end the
    // comparison.
    ASSERT_EQ(theirs.size(), qsizetype(cases.size()));
    int mismatches = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const QString mine = ours[i].params.value(QStringLiteral("oauth_signature"));
        // The counter goes up only for a mismatch, because && stops at an equal signature. The
        // first five are printed with their base string, the rest only counted.
        if (mine != theirs[qsizetype(i)].toString() && ++mismatches <= 5)
            ADD_FAILURE() << "case " << i << " " << cases[i].method.toStdString() << " " << cases[i].url.toStdString()
                          << "\n base: " << ours[i].baseString.toStdString();
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(TumblrService, BinaryFormEncoding)
{
    // This is form encoding and differs from oauthEncode: the space becomes "+" and "~" is encoded
    // as well.
    EXPECT_EQ(TumblrService::urlEncodedBinaryData(QByteArray("a b~/")), "a+b%7E%2F");
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end. All 256 byte values have to be possible, as the field carries binary data.
    EXPECT_EQ(TumblrService::urlEncodedBinaryData(QByteArray("\x00\xff-._Az9", 8)), "%00%FF-._Az9");
}
