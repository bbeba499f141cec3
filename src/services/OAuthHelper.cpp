/*
 * Builds an OAuth header by gathering protocol parameters, form fields and query pairs as encoded
 * copies, sorting them, joining them into the base string and hashing that with both secrets.
 * createAuthorizationHeader() stores its inputs in members that the later steps read, so one
 * signer must not be used by two threads at once. The clock and random sources are shared by all
 * signers and guarded by one mutex.
 */
#include "services/OAuthHelper.h"

#include "services/HttpRequest.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>

#include <cstdlib>
#include <mutex>

namespace inkora {

namespace {

// A function-local static is built on first use, so the setters also work while other static
// objects are still being initialized.
std::mutex& sourceMutex()
{
    static std::mutex m;
    return m;
}
// Hands out a bare reference; the caller must hold sourceMutex() for as long as it uses it.
OAuthHelper::Clock& clockSource()
{
    static OAuthHelper::Clock c;
    return c;
}
OAuthHelper::Random& randomSource()
{
    static OAuthHelper::Random r;
    return r;
}

// The replaceable clock runs with the lock held, so it must not call setClock() or setRandom()
// itself. The system time is cut, not rounded: 1999 ms gives 1.
std::int64_t now()
{
    std::lock_guard lock(sourceMutex());
    if (clockSource())
        return clockSource()();
    return QDateTime::currentMSecsSinceEpoch() / 1000;
}

std::uint32_t random32()
{
    std::lock_guard lock(sourceMutex());
    if (randomSource())
        return randomSource()();
    return arc4random();
}

// Plain ranges keep the test independent of the locale, and bytes of multi-byte UTF-8 characters
// fall outside them whether char is signed or not.
bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
           || c == '_' || c == '~';
}

// A "+" stays a plus sign here; only %XX sequences are decoded.
QString percentDecoded(const QString& text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

} // namespace

void OAuthHelper::setClock(Clock clock)
{
    std::lock_guard lock(sourceMutex());
    clockSource() = std::move(clock);
}

void OAuthHelper::setRandom(Random random)
{
    std::lock_guard lock(sourceMutex());
    randomSource() = std::move(random);
}

QString OAuthHelper::oauthEncode(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    // The worst case is three output bytes for each input byte, so the buffer need not grow.
    out.reserve(utf8.size() * 3);
    static const char hex[] = "0123456789ABCDEF";
    for (char c : utf8) {
        if (isUnreserved(c)) {
            out.append(c);
        } else {
            // Without the unsigned conversion a byte above 127 could give a negative index. 0xC3
            // gives hex[12] and hex[3], written as "%C3".
            const auto b = static_cast<unsigned char>(c);
            out.append('%');
            out.append(hex[b >> 4]);
            out.append(hex[b & 15]);
        }
    }
    return QString::fromLatin1(out);
}

// "%" is not among the exceptions, so it is escaped again; doubleEncode() relies on this to turn a
// space into "%20" and then "%2520".
QString OAuthHelper::urlEncode(const QString& text)
{
    // Lenient escaping: only what may not stand in a URL at all.
    return QString::fromLatin1(text.toUtf8().toPercentEncoding("!$&'()*+,;=:@/?#[]~"));
}

QString OAuthHelper::oauthBaseStringFromURL(const QUrl& url)
{
    if (url.isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    const int port = url.port(-1);
    QString portText;
    if (port >= 0 && !(port == 80 && scheme == QLatin1String("http"))
        && !(port == 443 && scheme == QLatin1String("https")))
        portText = QStringLiteral(":%1").arg(port);
    QString path = url.path(QUrl::FullyEncoded);
    if (path.isEmpty())
        path = QStringLiteral("/");
    return scheme + QStringLiteral("://") + host + portText + path;
}

QList<KeyValuePair> OAuthHelper::extractOAuthParametersFromURL(const QUrl& url)
{
    QList<KeyValuePair> out;
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString& part : query.split(QLatin1Char('&'))) {
        const QStringList kv = part.split(QLatin1Char('='));
        // Takes only parts with exactly one "=": "a=" passes with an empty value, "a" and "a=b=c"
        // do not. An empty query splits into one empty part and is dropped here too.
        if (kv.size() != 2)
            continue;
        const QString key = percentDecoded(kv[0]);
        if (key.startsWith(QLatin1String("oauth_")))
            out.append(KeyValuePair(key, percentDecoded(kv[1])));
    }
    return out;
}

// Chains the three hooks, so a subclass can change one stage alone. In the base class "a b"
// becomes "a%20b" in the middle stage and "a%2520b" in the last.
KeyValuePair OAuthHelper::encodeKeyValue(const KeyValuePair& pair) const
{
    QString value = preEncodePostParameter(pair.key(), pair.value());
    value = encodePostParameter(pair.key(), value);
    value = postEncodePostParameter(pair.key(), value);
    return KeyValuePair(oauthEncode(oauthEncode(pair.key())), value);
}

KeyValuePair OAuthHelper::encodeRawKeyValue(const KeyValuePair& pair)
{
    // Names are given raw by every caller: encoded as a raw value is (twice),
    // which leaves the usual unreserved names as they are.
    return KeyValuePair(oauthEncode(oauthEncode(pair.key())), oauthEncode(oauthEncode(pair.value())));
}

QList<KeyValuePair> OAuthHelper::createOAuthParameters() const
{
    // Two draws fill the high and low halves. The first is widened before the shift, because
    // shifting a 32-bit value by 32 is undefined.
    const std::uint64_t nonce = (std::uint64_t(random32()) << 32) | std::uint64_t(random32());
    QList<KeyValuePair> params{
        {QStringLiteral("oauth_version"), QStringLiteral("1.0")},
        {QStringLiteral("oauth_consumer_key"), m_clientKey},
        {QStringLiteral("oauth_token"), m_accessToken},
        {QStringLiteral("oauth_signature_method"), QStringLiteral("HMAC-SHA1")},
        {QStringLiteral("oauth_timestamp"), QString::number(static_cast<quint64>(now()))},
        {QStringLiteral("oauth_nonce"), QString::number(static_cast<quint64>(nonce))},
    };
    // An extra cannot replace a protocol parameter, and of two extras with the same key the first
    // one stays, since the list searched includes those already added.
    for (const KeyValuePair& extra : m_additionalOAuthParameters) {
        bool present = false;
        for (const KeyValuePair& p : params)
            present = present || p.key() == extra.key();
        if (!present)
            params.append(extra);
    }
    return params;
}

QString OAuthHelper::createHMACSHA1SignatureForParameters(const QList<KeyValuePair>& sortedEncoded)
{
    const QString method = m_method.isEmpty() ? QStringLiteral("GET") : m_method.toUpper();
    QString base = method + QLatin1Char('&') + oauthEncode(oauthBaseStringFromURL(m_url)) + QLatin1Char('&');
    // The pairs arrive encoded twice, so their separators are added in once-encoded form. The
    // pairs a=1 and b="x y" give "a%3D1%26b%3Dx%2520y".
    for (qsizetype i = 0; i < sortedEncoded.size(); ++i) {
        if (i)
            base += QStringLiteral("%26");
        base += sortedEncoded[i].key() + QStringLiteral("%3D") + sortedEncoded[i].value();
    }
    m_baseString = base;
    // The "&" stays even when the token secret is empty, as it is before a login has produced a
    // token.
    const QByteArray key = (oauthEncode(m_clientSecret) + QLatin1Char('&') + oauthEncode(m_tokenSecret)).toUtf8();
    const QByteArray digest = QMessageAuthenticationCode::hash(base.toUtf8(), key, QCryptographicHash::Sha1);
    return QString::fromLatin1(digest.toBase64());
}

QString OAuthHelper::createOAuthSignature()
{
    // Replacing the list drops the signature of an earlier call. The same list feeds both
    // signature and header, so timestamp and nonce agree in the two.
    m_oauthParameters = createOAuthParameters();
    QList<KeyValuePair> signedParameters;
    // Protocol parameters and query values are raw in both forms; only the form
    // fields take the form's own encoding.
    for (const KeyValuePair& p : m_oauthParameters)
        signedParameters.append(encodeRawKeyValue(p));
    for (const KeyValuePair& p : m_postParameters)
        signedParameters.append(encodeKeyValue(p));
    const QString query = m_url.query(QUrl::FullyEncoded);
    if (!query.isEmpty()) {
        for (const QString& part : query.split(QLatin1Char('&'))) {
            const QStringList kv = part.split(QLatin1Char('='));
            if (kv.size() == 2)
                signedParameters.append(encodeRawKeyValue(KeyValuePair(percentDecoded(kv[0]), percentDecoded(kv[1]))));
        }
    }
    // Sorting comes after encoding because OAuth orders parameters by their encoded form.
    KeyValuePair::sortKeyValuePairs(signedParameters);
    const QString signature = createHMACSHA1SignatureForParameters(signedParameters);
    // Added only after hashing, since the signature cannot cover itself. Its Base64 characters
    // "+", "/" and "=" are escaped in the loop below.
    m_oauthParameters.append(KeyValuePair(QStringLiteral("oauth_signature"), signature));

    QString header = QStringLiteral("OAuth ");
    for (qsizetype i = 0; i < m_oauthParameters.size(); ++i) {
        if (i)
            header += QStringLiteral(", ");
        header += m_oauthParameters[i].key() + QStringLiteral("=\"") + oauthEncode(m_oauthParameters[i].value())
                  + QLatin1Char('"');
    }
    return header;
}

QString OAuthHelper::createAuthorizationHeader(const QString& method, const QUrl& url,
                                               const QList<KeyValuePair>& postParameters,
                                               const QList<KeyValuePair>& additionalOAuthParameters,
                                               const QString& clientKey, const QString& accessToken,
                                               const QString& clientSecret, const QString& tokenSecret)
{
    m_method = method;
    m_url = url;
    m_postParameters = postParameters;
    m_additionalOAuthParameters = additionalOAuthParameters;
    m_clientKey = clientKey;
    m_accessToken = accessToken;
    m_clientSecret = clientSecret;
    m_tokenSecret = tokenSecret;
    return createOAuthSignature();
}

QString OAuthHelper::createAuthorizationHeader(const HttpRequest& request, const QList<KeyValuePair>& postParameters,
                                               const QList<KeyValuePair>& additionalOAuthParameters,
                                               const QString& clientKey, const QString& accessToken,
                                               const QString& clientSecret, const QString& tokenSecret)
{
    return createAuthorizationHeader(request.method(), request.url(), postParameters, additionalOAuthParameters,
                                     clientKey, accessToken, clientSecret, tokenSecret);
}

// Must run before the encoding step, which would turn "+" into "%2B". "a+b" becomes "a%20b" here
// and "a%2520b" after encoding.
QString TumblrOAuthHelper::preEncodePostParameter(const QString& key, const QString& value) const
{
    if (key != QLatin1String("data"))
        return value;
    QString v = value;
    return v.replace(QLatin1Char('+'), QStringLiteral("%20"));
}

// Returning the value without another encoding is what makes this form encode once. An incoming
// "%7E" has become "%257E" by now and is put back to "~".
QString TumblrOAuthHelper::postEncodePostParameter(const QString& key, const QString& value) const
{
    if (key != QLatin1String("data"))
        return value;
    QString v = value;
    return v.replace(QStringLiteral("%257E"), QStringLiteral("~"));
}

} // namespace inkora
