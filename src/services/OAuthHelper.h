#pragma once
#include "services/KeyValuePair.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>

namespace inkora {

class HttpRequest;

// Signs one HTTP request with OAuth 1.0a (HMAC-SHA1) and answers the value of
// its "Authorization" header. A new signer is made for every request.
//
// This form encodes every parameter value twice before it enters the base
// string: it serves callers that hand over raw values. TumblrOAuthHelper
// encodes once, for values that arrive percent-encoded as they go on the wire.
//
// The caller's pairs are never changed: signing works on copies, and each value
// in the header is encoded exactly once.
class OAuthHelper {
public:
    // Seconds since 1 January 1970, and 32-bit random numbers: process-wide and
    // replaceable (tests fix them). Thread-safe.
    using Clock = std::function<std::int64_t()>;
    using Random = std::function<std::uint32_t()>;
    static void setClock(Clock clock);   // empty: the system clock
    static void setRandom(Random random); // empty: arc4random

    OAuthHelper() = default;
    virtual ~OAuthHelper() = default;

    // Stores the arguments and answers createOAuthSignature(). `method` and
    // `url` are those of the final request; `postParameters` the form fields of
    // its body; `additionalOAuthParameters` extra "oauth_" pairs.
    QString createAuthorizationHeader(const QString& method, const QUrl& url,
                                      const QList<KeyValuePair>& postParameters,
                                      const QList<KeyValuePair>& additionalOAuthParameters,
                                      const QString& clientKey, const QString& accessToken,
                                      const QString& clientSecret, const QString& tokenSecret);
    // The same for a built request (its method and URL).
    QString createAuthorizationHeader(const HttpRequest& request, const QList<KeyValuePair>& postParameters,
                                      const QList<KeyValuePair>& additionalOAuthParameters,
                                      const QString& clientKey, const QString& accessToken,
                                      const QString& clientSecret, const QString& tokenSecret);

    // The protocol parameters, raw, in header order.
    QList<KeyValuePair> createOAuthParameters() const;
    QString createOAuthSignature();
    // The Base64 signature (not yet encoded for the header) over sorted,
    // encoded parameters.
    QString createHMACSHA1SignatureForParameters(const QList<KeyValuePair>& sortedEncoded);
    // A copy of a form field with its key and value after the form's encoding.
    KeyValuePair encodeKeyValue(const KeyValuePair& pair) const;
    // A copy of a raw pair (protocol parameters, query values) encoded twice.
    static KeyValuePair encodeRawKeyValue(const KeyValuePair& pair);

    // The parameters of the header in order, values raw, "oauth_signature" last.
    const QList<KeyValuePair>& oauthParameters() const { return m_oauthParameters; }
    // The base string of the last signature.
    const QString& signatureBaseString() const { return m_baseString; }

    static QString oauthEncode(const QString& text);
    static QString oauthBaseStringFromURL(const QUrl& url);
    static QList<KeyValuePair> extractOAuthParametersFromURL(const QUrl& url);
    static QString urlEncode(const QString& text);
    static QString doubleEncode(const QString& text) { return urlEncode(oauthEncode(text)); }

protected:
    virtual QString preEncodePostParameter(const QString& key, const QString& value) const { return value; }
    virtual QString encodePostParameter(const QString& key, const QString& value) const { return oauthEncode(value); }
    virtual QString postEncodePostParameter(const QString& key, const QString& value) const
    {
        return oauthEncode(value);
    }

private:
    QString m_method;
    QUrl m_url;
    QList<KeyValuePair> m_postParameters;
    QList<KeyValuePair> m_additionalOAuthParameters;
    QString m_clientKey, m_accessToken, m_clientSecret, m_tokenSecret;
    QList<KeyValuePair> m_oauthParameters;
    QString m_baseString;
};

// The blog service's form: values arrive percent-encoded (see
// TumblrService::urlEncodedBinaryData) and are encoded once more, with the two
// repairs of the binary field "data" ("+" is a space, "~" is unreserved).
class TumblrOAuthHelper : public OAuthHelper {
protected:
    QString preEncodePostParameter(const QString& key, const QString& value) const override;
    QString postEncodePostParameter(const QString& key, const QString& value) const override;
};

} // namespace inkora
