#pragma once
#include "ui/InternetRequired.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/net/HttpTransport.h"
#include "services/KeyValuePair.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QIODevice;

namespace inkora {

namespace platform {
class HttpCookieStore;
class HttpResponseCache;
}

// The reply as it came: status, headers of the final response and its URL.
struct HttpResponse {
    long statusCode = 0;
    platform::HttpHeaderList headers;
    QUrl url;
    QByteArray header(const QByteArray& name) const;
};

// The one HTTP request object of the program. Transfers run on one process-wide
// queue of at most 10; identical GETs in flight share one transfer; a reply can
// go straight into a file (with an ".expiresdate" side file) and be answered from
// that file while it is fresh; the request's own timer (30 s by default, time
// waiting in the queue included) ends it with -1001.
//
// Completion and progress blocks of network transfers run on the main thread; a
// request answered from its file calls its block on the starting thread, before
// makeRequestWithBlock returns.
class HttpRequest : public std::enable_shared_from_this<HttpRequest> {
public:
    using Ptr = std::shared_ptr<HttpRequest>;
    using Block = std::function<void(const Ptr&)>;
    using ProgressBlock = std::function<void(const Ptr&, double)>;
    using ProgressToken = std::shared_ptr<ProgressBlock>;

    // What the default User-Agent is made of; the edition set-up fills it. An
    // empty name gives an empty User-Agent.
    struct UserAgentParts {
        QString name;          // display name of the product
        QString shortVersion;  // e.g. "5.0"
        QString buildVersion;  // e.g. "500"; equal to shortVersion or empty: not shown
        QString model;         // device model
        QString systemName;
        QString systemVersion;
    };
    static void setUserAgentParts(const UserAgentParts& parts);
    static UserAgentParts userAgentParts();

    static Ptr create();
    static Ptr requestWithURL(const QUrl& url);

    // --- the Internet-required test ---
    static bool internetAvailable();
    static bool internetAvailableWithAlert(bool showAlert);
    static bool internetAvailableWithWifi();
    using AlertPresenter = InternetRequired::AlertPresenter;
    // Replaces the alert shown when the network is not reachable (called on the
    // calling thread; the default one shows the program's alert on the main thread).
    static void setInternetRequiredAlertPresenter(AlertPresenter presenter);

    static QString defaultUserAgentWithLanguage(const QString& language);

    // --- the permanent download cache: Caches/"httprequestcache" ---
    static QString cacheFolder();
    // A relative name becomes a file in the cache folder whose name is derived
    // from that name (SHA-1, keeping a short extension), so names taken from a
    // reply can never reach outside the folder; absolute paths and "" pass unchanged.
    static QString permanentCachePathForFile(const QString& name);
    // The file name (inside the cache folder) that a relative name is stored under.
    static QString cachedFileNameForName(const QString& name);
    static bool permanentCacheFileExists(const QString& path);
    static QSet<QString> cachedFileNames();

    // --- bodies and queries ---
    static QString createMultipartFormPostBoundary();
    // Writes a multipart form body into an open device. The file part comes from
    // `fileData`, else from the file at `filePath` (copied in 8192-byte chunks).
    static bool createMultipartFormPostToStream(QIODevice* stream, const QList<KeyValuePair>& keyValues,
                                                const QString& boundary, const QString& fileName,
                                                const QString& fileParamName, const QString& fileContentType,
                                                const QByteArray& fileData, const QString& filePath);
    static bool createMultipartFormPostToStream(QIODevice* stream, const QList<KeyValuePair>& keyValues,
                                                const QString& boundary);
    static QUrl URLByAppendingQueryString(const QString& query, const QUrl& url);
    static QMap<QString, QStringList> queryToDictionary(const QUrl& url);
    static QString queryStringFromKeyValues(const QVariantList& keysAndValues);

    static std::optional<QDateTime> dateFromHttpDateString(const QString& value);

    // Process-wide limit of transfers at once (10).
    static int maxConcurrentTransfers();

    HttpRequest();
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // --- configuration (set before the request starts) ---
    const QUrl& url() const { return m_url; }
    void setUrl(const QUrl& url) { m_url = url; }
    double timeout() const { return m_timeout; }
    void setTimeout(double seconds) { m_timeout = seconds; }
    const QString& method() const { return m_method; }
    void setMethod(const QString& method) { m_method = method; }
    const QString& accept() const { return m_accept; }
    void setAccept(const QString& v) { m_accept = v; }
    const QString& acceptEncoding() const { return m_acceptEncoding; }
    void setAcceptEncoding(const QString& v) { m_acceptEncoding = v; }
    const QString& contentType() const { return m_contentType; }
    void setContentType(const QString& v) { m_contentType = v; }
    const QString& language() const { return m_language; }
    void setLanguage(const QString& v) { m_language = v; }
    const QString& userAgent() const { return m_userAgent; }
    void setUserAgent(const QString& v) { m_userAgent = v; }
    const QByteArray& requestData() const { return m_requestData; }
    void setRequestData(const QByteArray& data) { m_requestData = data; }
    // A body read from a device on the transfer's thread (takes precedence over requestData).
    const std::shared_ptr<QIODevice>& requestStream() const { return m_requestStream; }
    void setRequestStream(std::shared_ptr<QIODevice> stream) { m_requestStream = std::move(stream); }
    quint64 requestStreamLength() const { return m_requestStreamLength; }
    void setRequestStreamLength(quint64 n) { m_requestStreamLength = n; }
    // A file removed when the request ends (a spooled body of the caller).
    const QString& requestStreamTempFile() const { return m_requestStreamTempFile; }
    void setRequestStreamTempFile(const QString& path) { m_requestStreamTempFile = path; }
    const QString& downloadPath() const { return m_downloadPath; }
    void setDownloadPath(const QString& path) { m_downloadPath = path; }
    bool allowOfflineDownloadPath() const { return m_allowOfflineDownloadPath; }
    void setAllowOfflineDownloadPath(bool on) { m_allowOfflineDownloadPath = on; }
    const QVariantMap& userInfo() const { return m_userInfo; }
    void setUserInfo(const QVariantMap& info) { m_userInfo = info; }
    // The service's cookie jar; without one no cookies are sent or kept.
    const std::shared_ptr<platform::HttpCookieStore>& cookieStore() const { return m_cookieStore; }
    void setCookieStore(std::shared_ptr<platform::HttpCookieStore> store) { m_cookieStore = std::move(store); }
    // The reply cache GETs are answered from and kept in: the process-wide one
    // unless set; nullptr keeps nothing. Requests with credentials, cookies, a
    // body stream or a download path never use it.
    void setResponseCache(std::shared_ptr<platform::HttpResponseCache> cache)
    {
        m_responseCache = std::move(cache);
        m_responseCacheChosen = true;
    }
    // Called on the starting thread after the request is built, before the
    // transfer: the place for headers that depend on it (OAuth "Authorization").
    void setWillStartBlock(Block block) { m_willStartBlock = std::move(block); }

    // --- outcome ---
    qint64 statusCode() const { return m_statusCode; }
    bool success() const { return m_success; }
    const platform::OptionalError& error() const { return m_error; }
    void setError(const platform::OptionalError& error) { m_error = error; }
    const QByteArray& responseData() const { return m_responseData; }
    QString responseString() const;
    const std::optional<HttpResponse>& response() const { return m_response; }
    const QString& responseEncodingName() const { return m_responseEncodingName; }
    const QString& responseContentType() const { return m_responseContentType; }
    QUrl responseURL() const { return m_response ? m_response->url : QUrl(); }
    const QString& location() const { return m_location; }
    bool isFinished() const { return m_finished.load(); }
    Ptr parent() const;
    QList<Ptr> children() const;
    // The merge key "url:method:acceptEncoding:downloadPath", made once.
    QString requestKey();
    // The headers of the built request (valid from the start of the request on).
    const platform::HttpHeaderList& requestHeaders() const { return m_headers; }

    // --- actions ---
    void makeRequestWithBlock(Block block);
    // Starts and waits until finished. Meant for worker threads; on the main
    // thread it keeps the event loop running while it waits.
    void makeSynchronousRequest();
    // Sets a header on the built request (use it in the will-start block); an
    // empty value sets nothing.
    void setRequestHeader(const QString& name, const QString& value);
    ProgressToken addProgressBlock(ProgressBlock block);
    void removeProgressBlock(const ProgressToken& token);
    void cancel();
    void cancelWithCode(int code);
    void wait();
    void waitForParent();
    Ptr cloneRequest() const;
    bool downloadPathHasExpired() const;

private:
    void createRequest();
    void makeAsynchronousRequest();
    void startRequest();
    void cleanup();
    void saveExpiresFile();
    void addChild(const Ptr& child);
    void removeChild(HttpRequest* child);
    void removeFromGlobalRequestList();
    void setProgress(double fraction);
    void notifyProgress(qint64 received, qint64 total);
    bool hasProgressListeners() const;
    void createTimeoutTimer();
    void transferFinished(const std::shared_ptr<platform::HttpTransfer>& transfer,
                          const platform::HttpTransferResult& result);
    QString absoluteDownloadPath() const;
    void applyResponse(long status, const platform::HttpHeaderList& headers, const QByteArray& url);

    // configuration
    Block m_willStartBlock;
    QUrl m_url;
    double m_timeout = 30;
    QString m_method = QStringLiteral("GET");
    QString m_accept, m_acceptEncoding, m_contentType, m_language, m_userAgent;
    QByteArray m_requestData;
    std::shared_ptr<QIODevice> m_requestStream;
    quint64 m_requestStreamLength = 0;
    QString m_requestStreamTempFile;
    QString m_downloadPath;
    QString m_downloadPathTemp;
    bool m_allowOfflineDownloadPath = false;
    bool m_keepFileOnFailure = false; // a background refresh never deletes the copy it refreshes
    QVariantMap m_userInfo;
    std::shared_ptr<platform::HttpCookieStore> m_cookieStore;
    std::shared_ptr<platform::HttpResponseCache> m_responseCache;
    bool m_responseCacheChosen = false;
    std::shared_ptr<platform::HttpResponseCache> m_activeCache; // the cache this transfer may fill
    QByteArray m_cacheKey;

    // outcome
    qint64 m_statusCode = 0;
    bool m_success = false;
    platform::OptionalError m_error;
    QByteArray m_responseData;
    std::optional<HttpResponse> m_response;
    QString m_responseEncodingName, m_responseContentType, m_location;
    bool m_transferWroteTemp = false; // this request's own transfer owns downloadPathTemp

    // running state
    platform::HttpHeaderList m_headers;
    QString m_requestKey;
    Block m_block;
    std::shared_ptr<platform::HttpTransfer> m_operation;
    Ptr m_keepAlive;  // held while the transfer runs
    Ptr m_parent;
    QList<Ptr> m_children;
    QList<ProgressToken> m_progressBlocks;
    std::atomic<quint64> m_timerGeneration{0};
    platform::DelayedTask m_timeoutTask; // under m_lock
    std::atomic<bool> m_finished{false};
    bool m_cleanupStarted = false; // under m_lock: cleanup runs once
    bool m_childrenClosed = false; // under m_childrenLock
    std::atomic<bool> m_progressPending{false};
    std::atomic<qint64> m_progressReceived{0};
    std::atomic<qint64> m_progressTotal{-1};

    mutable std::recursive_mutex m_lock;      // outcome and file work
    mutable std::mutex m_childrenLock;
    mutable std::mutex m_progressLock;
    mutable std::mutex m_parentLock;
    std::mutex m_finishedMutex;
    std::condition_variable m_finishedCondition;
};

// The Internet-required test with its alert (HttpRequest::internetAvailable).
bool IsInternetAvailable();

} // namespace inkora
