/*
 * Runs HTTP requests over the shared transport and merges identical GETs. A run starts in
 * makeAsynchronousRequest, which resets the state, joins an equal request in flight or registers
 * itself, and then answers from a downloaded file or moves on to startRequest, which tries the
 * response cache before the transport. Transport reports reach the main thread through a mailbox.
 * Replies, cached answers, timeouts and cancels all end in cleanup, which settles files and
 * errors, passes the outcome to merged requests, calls the block and wakes waiters. Nested calls
 * take m_lock again, so it has to be recursive.
 */
#include "services/HttpRequest.h"

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"
#include "platform/net/HttpResponseCache.h"
#include "platform/net/Reachability.h"
#include "services/MultipartBodyStream.h"
#include "ui/InternetRequired.h"

#include <atomic>
#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>
#include <QTimeZone>
#include <QUuid>
#include <QtEndian>

#include <charconv>
#include <deque>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

namespace inkora {

using platform::Dispatch;
using platform::Error;
using platform::HttpTransfer;
using platform::HttpTransferResult;
using platform::HttpTransferRequest;
using platform::HttpTransport;

// The first match wins, whatever its letter case. A missing header gives a null array, and callers
// test isNull to tell that from a header that is there.
QByteArray HttpResponse::header(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

namespace {

constexpr int kMaxConcurrentTransfers = 10;

// tableLock guards the in-flight table and settingsLock the user agent parts. The table holds
// strong references, so a registered request stays alive until its entry is erased or replaced.
struct Globals {
    std::mutex tableLock;
    QHash<QString, HttpRequest::Ptr> inFlight;
    std::mutex settingsLock;
    std::optional<HttpRequest::UserAgentParts> userAgentParts;
};

Globals& globals()
{
    // Allocated once and not deleted, so the table and its locks remain usable for requests that
    // end while the process is shutting down.
    static Globals* g = new Globals();
    return *g;
}

// What the transport's thread hands to the main thread (replies and progress), in the
// order it was handed: one wake-up of the main loop serves every report that arrives
// before the main thread gets to them, instead of one wake-up each.
class MainThreadMailbox {
public:
    static MainThreadMailbox& shared()
    {
        static MainThreadMailbox* box = new MainThreadMailbox(); // outlives the transport's thread
        return *box;
    }
    void post(Dispatch::Task task)
    {
        {
            std::lock_guard lock(m_lock);
            m_tasks.push_back(std::move(task));
            if (m_drainQueued)
                return;
            m_drainQueued = true;
        }
        // Sent after the lock is released, because drain takes the same mutex and that mutex is
        // not recursive.
        Dispatch::main([this] { drain(); });
    }

private:
    // Invariant: while tasks wait, a drain is queued on the main thread or the running
    // one takes them. A task may run an event loop of its own (a dialog, a synchronous
    // request): the drain queued before it ran carries on from inside that loop.
    void drain()
    {
        {
            std::lock_guard lock(m_lock);
            // Cleared before any task is taken, so a post made from now on can queue a drain of
            // its own.
            m_drainQueued = false;
        }
        for (;;) {
            Dispatch::Task task;
            bool queueAnother = false;
            {
                std::lock_guard lock(m_lock);
                if (m_tasks.empty())
                    return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
                // With tasks A and B waiting, A is taken and a second drain is queued because B
                // remains. If A opens a dialog, the second drain delivers B from inside that loop;
                // if A returns at once, this loop takes B and the second drain finds nothing to
                // do.
                if (!m_tasks.empty() && !m_drainQueued)
                    queueAnother = m_drainQueued = true;
            }
            if (queueAnother)
                Dispatch::main([this] { drain(); });
            // Runs without the lock, so a task may post further tasks.
            task();
        }
    }
    std::mutex m_lock;
    std::deque<Dispatch::Task> m_tasks;
    bool m_drainQueued = false;
};

// Process-wide set-up, once, when the class is first used.
void ensureInitialized()
{
    static std::once_flag once;
    std::call_once(once, [] {
        HttpTransport::shared().setMaxConcurrentTransfers(kMaxConcurrentTransfers);
        platform::Reachability::sharedInstance().startMonitoring();
    });
}

QString nullText(const QString& s)
{
    // Only a null text becomes "(null)"; an empty one stays empty, which keeps the two apart in
    // request keys.
    return s.isNull() ? QStringLiteral("(null)") : s;
}

// Seconds between 1970-01-01 and the reference date 2001-01-01 00:00:00 UTC.
constexpr double kReferenceDateOffset = 978307200.0;

Error urlError(int code, const QString& description = QString())
{
    Error e;
    e.domain = platform::kURLErrorDomain;
    e.code = code;
    e.description = description.isEmpty()
        ? QStringLiteral("The operation couldn\u2019t be completed. (NSURLErrorDomain error %1.)").arg(code)
        : description;
    return e;
}

bool removeFile(const QString& path)
{
    return !path.isEmpty() && QFile::remove(path);
}

// The program's own alert, on the main thread.
// Reads the leading decimal number of a text, ignoring what follows (" 3600, public").
std::optional<double> leadingNumber(const QString& text)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    // std::from_chars does not accept a leading plus sign, so it is stepped over by hand.
    if (begin != end && *begin == '+')
        ++begin;
    float value = 0;
    // Parsing stops at the first character that is not part of the number and does not depend on
    // the locale. Text with no digits, or a number out of range, gives nullopt.
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr == begin)
        return std::nullopt;
    return static_cast<double>(value);
}

} // namespace

// ---------------------------------------------------------------------------
// Class-wide helpers

void HttpRequest::setUserAgentParts(const UserAgentParts& parts)
{
    std::lock_guard lock(globals().settingsLock);
    globals().userAgentParts = parts;
}

HttpRequest::UserAgentParts HttpRequest::userAgentParts()
{
    {
        std::lock_guard lock(globals().settingsLock);
        // Parts set by the program win as a whole. Otherwise they are derived from the device
        // profile, which supplies no build version here, so the user agent then shows the short
        // version alone.
        if (globals().userAgentParts)
            return *globals().userAgentParts;
    }
    const platform::DeviceProfile& d = platform::DeviceProfile::current();
    UserAgentParts p;
    p.name = d.displayName;
    p.shortVersion = d.shortVersion;
    p.model = d.machine.isEmpty() ? QStringLiteral("Desktop") : d.machine;
    p.systemName = d.systemName;
    p.systemVersion = d.systemVersion;
    return p;
}

HttpRequest::Ptr HttpRequest::create()
{
    ensureInitialized();
    return std::make_shared<HttpRequest>();
}

HttpRequest::Ptr HttpRequest::requestWithURL(const QUrl& url)
{
    Ptr r = create();
    r->setUrl(url);
    return r;
}

bool HttpRequest::internetAvailable()
{
    return internetAvailableWithAlert(true);
}

bool IsInternetAvailable()
{
    return HttpRequest::internetAvailable();
}

bool HttpRequest::internetAvailableWithAlert(bool showAlert)
{
    ensureInitialized();
    return InternetRequired::check(showAlert);
}

bool HttpRequest::internetAvailableWithWifi()
{
    ensureInitialized();
    // Read again: the network may have come or gone since the last feature asked.
    return platform::Reachability::sharedInstance().refresh() == platform::Reachability::Status::ReachableViaWiFi;
}

void HttpRequest::setInternetRequiredAlertPresenter(AlertPresenter presenter)
{
    InternetRequired::setAlertPresenter(std::move(presenter));
}

QString HttpRequest::defaultUserAgentWithLanguage(const QString& language)
{
    const UserAgentParts p = userAgentParts();
    // Without a name the answer is a null string, and createRequest then sends no User-Agent
    // header.
    if (p.name.isEmpty())
        return QString();
    // The header stays 8-bit: the name's UTF-8 bytes, one character each.
    const QString name = QString::fromLatin1(p.name.toUtf8());
    // Short version 2.1 with build 45 gives "2.1 rv:45"; when both are 2.1 it is "2.1" once; when
    // one is missing the other stands alone.
    QString version;
    if (!p.shortVersion.isEmpty() && !p.buildVersion.isEmpty())
        version = p.shortVersion == p.buildVersion ? p.shortVersion
                                                   : QStringLiteral("%1 rv:%2").arg(p.shortVersion, p.buildVersion);
    else
        version = p.shortVersion.isEmpty() ? p.buildVersion : p.shortVersion;
    QString lang = language;
    if (lang.isEmpty()) {
        const QStringList preferred = QLocale::system().uiLanguages();
        lang = preferred.isEmpty() ? QStringLiteral("en") : preferred.first();
    }
    return QStringLiteral("%1 %2 (%3; %4 %5; %6)").arg(name, version, p.model, p.systemName, p.systemVersion, lang);
}

QString HttpRequest::cacheFolder()
{
    const QString dir = platform::Paths::join(platform::Paths::caches(), QStringLiteral("httprequestcache"));
    platform::Paths::ensureDir(dir);
    return dir;
}

// The SHA-1 of the name gives 40 hex digits, which are valid in a file name whatever the input
// held. A suffix of 1 to 10 plain letters or digits is kept, so "photos/cat.jpg" ends in ".jpg",
// while one like "jpg?x=1" is dropped.
QString HttpRequest::cachedFileNameForName(const QString& name)
{
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex();
    QString result = QString::fromLatin1(hash);
    static const QRegularExpression plainExtension(QStringLiteral("^[A-Za-z0-9]{1,10}$"));
    const QString suffix = QFileInfo(name).suffix();
    if (plainExtension.match(suffix).hasMatch())
        result += QLatin1Char('.') + suffix;
    return result;
}

// An absolute path comes back unchanged, so applying this twice does no harm; createRequest relies
// on that when it stores the result back into m_downloadPath. A relative name is hashed, so ".."
// in it cannot lead out of the cache folder.
QString HttpRequest::permanentCachePathForFile(const QString& name)
{
    if (name.isEmpty() || QDir::isAbsolutePath(name))
        return name;
    return platform::Paths::join(cacheFolder(), cachedFileNameForName(name));
}

bool HttpRequest::permanentCacheFileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    return QFileInfo::exists(permanentCachePathForFile(path));
}

// These are names as found on disk: hashed, and including the ".expiresdate" side files and any
// partial downloads. Compare them with cachedFileNameForName, not with the original names.
QSet<QString> HttpRequest::cachedFileNames()
{
    QSet<QString> names;
    QDir dir(cacheFolder());
    if (!dir.exists())
        return names;
    for (const QString& n : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        names.insert(n);
    return names;
}

QString HttpRequest::createMultipartFormPostBoundary()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool HttpRequest::createMultipartFormPostToStream(QIODevice* stream, const QList<KeyValuePair>& keyValues,
                                                  const QString& boundary, const QString& fileName,
                                                  const QString& fileParamName, const QString& fileContentType,
                                                  const QByteArray& fileData, const QString& filePath)
{
    if (!stream || !stream->isWritable())
        return false;
    // After the first short write, later puts do nothing, so one test at the end covers them all.
    // A false result can leave part of the form in the stream.
    bool ok = true;
    auto put = [&](const QByteArray& bytes) {
        if (ok && !bytes.isEmpty() && stream->write(bytes) != bytes.size())
            ok = false;
    };
    // A file part needs a parameter name, a content type and either data or a path; if one of
    // these is missing, only the fields are written. When both data and path are given, the data
    // is used.
    const bool hasContent = !fileParamName.isEmpty() && !fileContentType.isEmpty()
                            && (!fileData.isEmpty() || !filePath.isEmpty());
    put(MultipartBodyStream::head(keyValues, boundary, fileName, fileParamName, fileContentType, hasContent));
    if (hasContent) {
        if (!fileData.isEmpty()) {
            put(fileData);
        } else {
            QFile in(filePath);
            if (!in.open(QIODevice::ReadOnly))
                return false;
            char chunk[8192];
            for (;;) {
                const qint64 n = in.read(chunk, sizeof chunk);
                if (n < 0)
                    return false;
                if (n == 0)
                    break;
                // fromRawData wraps the buffer without copying it. That is valid only because the
                // bytes are written out before the next read overwrites them.
                put(QByteArray::fromRawData(chunk, static_cast<qsizetype>(n)));
                if (!ok)
                    return false;
            }
        }
        put(MultipartBodyStream::tail(boundary, true));
    }
    return ok;
}

bool HttpRequest::createMultipartFormPostToStream(QIODevice* stream, const QList<KeyValuePair>& keyValues,
                                                  const QString& boundary)
{
    // Closed with the final delimiter so that the body is a complete form.
    if (!createMultipartFormPostToStream(stream, keyValues, boundary, {}, {}, {}, {}, {}))
        return false;
    const QByteArray end = "--" + boundary.toUtf8() + "--\r\n";
    return stream->write(end) == end.size();
}

// The joining character depends on what is there: appending "a=1" to an address without a query
// adds "?a=1", to "x=2" it gives "x=2&a=1", and after a trailing "&" nothing extra is inserted.
// The query must already be percent-encoded.
QUrl HttpRequest::URLByAppendingQueryString(const QString& query, const QUrl& url)
{
    if (query.isEmpty())
        return url;
    QString text = url.toString(QUrl::FullyEncoded);
    if (!url.hasQuery())
        text += QLatin1Char('?');
    else if (!url.query(QUrl::FullyEncoded).endsWith(QLatin1Char('&')))
        text += QLatin1Char('&');
    text += query;
    return QUrl(text, QUrl::TolerantMode);
}

// Splitting happens on the encoded text and decoding afterwards, so an encoded "&" or "=" inside a
// value does not cut it. Repeated keys collect their values in order: "a=1&a=2&b" gives a with 1
// and 2, and b is left out for want of an "=".
QMap<QString, QStringList> HttpRequest::queryToDictionary(const QUrl& url)
{
    QMap<QString, QStringList> result;
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString& part : query.split(QLatin1Char('&'))) {
        const QStringList pieces = part.split(QLatin1Char('='));
        if (pieces.size() < 2)
            continue;
        const QString key = QUrl::fromPercentEncoding(pieces[0].toLatin1());
        const QString value = QUrl::fromPercentEncoding(pieces[1].toLatin1());
        result[key].append(value);
    }
    return result;
}

// The list alternates key, value, key, value; an empty or odd-sized list gives a null string.
// Texts are inserted as they are, so the caller must percent-encode them beforehand.
QString HttpRequest::queryStringFromKeyValues(const QVariantList& keysAndValues)
{
    if (keysAndValues.isEmpty() || keysAndValues.size() % 2 != 0)
        return QString();
    QStringList parts;
    for (qsizetype i = 0; i + 1 < keysAndValues.size(); i += 2)
        parts.append(QStringLiteral("%1=%2").arg(keysAndValues[i].toString(), keysAndValues[i + 1].toString()));
    return parts.join(QLatin1Char('&'));
}

std::optional<QDateTime> HttpRequest::dateFromHttpDateString(const QString& value)
{
    const QString text = value.trimmed();
    static const QString maxAge = QStringLiteral("max-age=");
    if (text.startsWith(maxAge)) {
        // "max-age=3600" becomes the moment one hour from now. A number that cannot be read counts
        // as 0, so the date is now and the content expires at once.
        const std::optional<double> seconds = leadingNumber(text.mid(maxAge.size()));
        return QDateTime::currentDateTimeUtc().addMSecs(static_cast<qint64>(std::llround(seconds.value_or(0) * 1000.0)));
    }
    // The three HTTP date forms, English names, GMT.
    QString body = text.simplified();
    // The formats below have no zone field, so the suffix is removed here and UTC is set after
    // parsing.
    for (const QString& zone : {QStringLiteral(" GMT"), QStringLiteral(" UTC")})
        if (body.endsWith(zone)) {
            body.chop(zone.size());
            break;
        }
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    static const char* const formats[] = {"ddd, dd MMM yyyy HH:mm:ss", "ddd MMM d HH:mm:ss yyyy", "dddd, dd-MMM-yy HH:mm:ss"};
    for (const char* f : formats) {
        QDateTime dt = english.toDateTime(body, QString::fromLatin1(f));
        if (!dt.isValid())
            continue;
        // Changes the zone and keeps the clock reading: 12:00 parsed as local time becomes 12:00
        // UTC, not a converted hour.
        dt.setTimeZone(QTimeZone::utc());
        if (std::strstr(f, "-yy ")) {
            // Two-digit years fall within the 80 years before now and 20 after.
            const int nowYear = QDate::currentDate().year();
            // Qt reads two-digit years as 19xx. If the current year were 2030, 49 would parse as
            // 1949, fall below 1950 and become 2049, while 50 would stay 1950.
            while (dt.date().year() < nowYear - 80)
                dt = dt.addYears(100);
        }
        return dt;
    }
    return std::nullopt;
}

int HttpRequest::maxConcurrentTransfers()
{
    return kMaxConcurrentTransfers;
}

// ---------------------------------------------------------------------------

HttpRequest::HttpRequest()
{
    ensureInitialized();
}

HttpRequest::~HttpRequest() = default;

QString HttpRequest::responseString() const
{
    return QString::fromUtf8(m_responseData);
}

HttpRequest::Ptr HttpRequest::parent() const
{
    // The parent link has a lock of its own, separate from m_lock and from the children lock.
    std::lock_guard lock(m_parentLock);
    return m_parent;
}

QList<HttpRequest::Ptr> HttpRequest::children() const
{
    std::lock_guard lock(m_childrenLock);
    return m_children;
}

QString HttpRequest::absoluteDownloadPath() const
{
    return permanentCachePathForFile(m_downloadPath);
}

// Identifies requests that may share one transfer: address, method, accepted encoding and target
// path. It is built on the first call and then kept, so the entry is later removed under the same
// key it was inserted with.
QString HttpRequest::requestKey()
{
    std::lock_guard lock(m_lock);
    if (m_requestKey.isNull()) {
        const QString path = absoluteDownloadPath();
        // All four texts are filled in by a single arg call. An encoded address contains sequences
        // such as "%2F", which chained calls would take for place markers.
        m_requestKey = QStringLiteral("%1:%2:%3:%4")
                           .arg(nullText(m_url.isEmpty() ? QString() : m_url.toString(QUrl::FullyEncoded)),
                                nullText(m_method), nullText(m_acceptEncoding), nullText(path));
    }
    return m_requestKey;
}

// Replaces the value if a header of that name exists in any letter case, so no name appears twice.
// A null value is ignored, whereas an empty one is stored.
void HttpRequest::setRequestHeader(const QString& name, const QString& value)
{
    if (name.isEmpty() || value.isNull())
        return;
    const QByteArray n = name.toLatin1();
    for (auto& h : m_headers)
        if (h.first.compare(n, Qt::CaseInsensitive) == 0) {
            h.second = value.toLatin1();
            return;
        }
    m_headers.append({n, value.toLatin1()});
}

HttpRequest::ProgressToken HttpRequest::addProgressBlock(ProgressBlock block)
{
    // The shared pointer serves as the block's identity, since std::function objects cannot be
    // compared for removal.
    auto token = std::make_shared<ProgressBlock>(std::move(block));
    std::lock_guard lock(m_progressLock);
    m_progressBlocks.append(token);
    return token;
}

void HttpRequest::removeProgressBlock(const ProgressToken& token)
{
    std::lock_guard lock(m_progressLock);
    m_progressBlocks.removeAll(token);
}

// Copies what describes the request, not its run: the completion block, progress blocks, body
// stream and the offline flag stay behind.
HttpRequest::Ptr HttpRequest::cloneRequest() const
{
    Ptr r = create();
    r->m_url = m_url;
    r->m_timeout = m_timeout;
    r->m_method = m_method;
    r->m_accept = m_accept;
    r->m_acceptEncoding = m_acceptEncoding;
    r->m_contentType = m_contentType;
    r->m_language = m_language;
    r->m_userAgent = m_userAgent;
    r->m_requestData = m_requestData;
    r->m_downloadPath = m_downloadPath;
    r->m_cookieStore = m_cookieStore;
    r->m_responseCache = m_responseCache;
    r->m_responseCacheChosen = m_responseCacheChosen;
    return r;
}

// The side file holds eight bytes, a little-endian double counting seconds since the 2001
// reference date; 86400 would mean 2001-01-02 00:00 UTC. A missing download, or a missing or short
// side file, counts as expired.
bool HttpRequest::downloadPathHasExpired() const
{
    const QString path = absoluteDownloadPath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return true;
    QFile side(path + QStringLiteral(".expiresdate"));
    if (!side.open(QIODevice::ReadOnly))
        return true;
    const QByteArray bytes = side.read(8);
    if (bytes.size() < 8)
        return true;
    const double stored = qFromLittleEndian<double>(bytes.constData());
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - kReferenceDateOffset;
    // A damaged side file (not a number) counts as expired, never as fresh forever.
    return !(stored >= now);
}

// ---------------------------------------------------------------------------
// Life of a request

void HttpRequest::createRequest()
{
    // Resets the outcome of any earlier run, so the same object can be started again. It must come
    // before the request is offered for joining, because it also reopens the list of children.
    std::lock_guard lock(m_lock);
    m_finished = false;
    m_cleanupStarted = false;
    m_success = false;
    m_transferWroteTemp = false;
    m_response.reset();
    m_location.clear();
    {
        std::lock_guard clock(m_childrenLock);
        m_childrenClosed = false;
    }
    m_error.reset();
    m_statusCode = 0;
    {
        std::lock_guard plock(m_parentLock);
        m_parent.reset();
    }
    m_responseData = QByteArray();
    if (m_userAgent.isNull())
        m_userAgent = defaultUserAgentWithLanguage(m_language);
    // The list is rebuilt from the stored settings, so headers set directly before the start are
    // dropped. The will-start block runs after this point and before the headers are copied for
    // the transport.
    m_headers.clear();
    if (!m_accept.isNull())
        setRequestHeader(QStringLiteral("Accept"), m_accept);
    if (!m_acceptEncoding.isNull())
        setRequestHeader(QStringLiteral("Accept-Encoding"), m_acceptEncoding);
    if (!m_language.isNull())
        setRequestHeader(QStringLiteral("Accept-Language"), m_language);
    if (!m_userAgent.isNull())
        setRequestHeader(QStringLiteral("User-Agent"), m_userAgent);
    if (!m_contentType.isNull())
        setRequestHeader(QStringLiteral("Content-Type"), m_contentType);
    if (!m_downloadPath.isEmpty()) {
        // Stored back as an absolute path, so later steps and the merged requests all work with
        // the same file.
        m_downloadPath = absoluteDownloadPath();
        // Each request its own partial file: a background refresh and another
        // download of the same file may be on their way at once.
        static std::atomic<quint64> s_tempSerial{0};
        // The partial file sits beside its target, which lets cleanup move it with a plain rename
        // inside one folder.
        m_downloadPathTemp = m_downloadPath + QStringLiteral("__tmp__tmp__") + QString::number(++s_tempSerial);
    }
}

void HttpRequest::makeRequestWithBlock(Block block)
{
    m_block = std::move(block);
    makeAsynchronousRequest();
}

void HttpRequest::makeSynchronousRequest()
{
    makeAsynchronousRequest();
    wait();
}

void HttpRequest::addChild(const Ptr& child)
{
    // (the caller checks the parent is still open under its children lock)
    std::lock_guard plock(child->m_parentLock);
    // A child that already has a parent is left where it is. Parent and child hold each other by
    // strong references, and that cycle lasts until removeChild or cleanup breaks it.
    if (child->m_parent)
        return;
    m_children.append(child);
    child->m_parent = shared_from_this();
}

// Called from a child's cleanup. If the parent is ending, its list has already been emptied, so
// the loop finds nothing and only the link back to the parent is dropped.
void HttpRequest::removeChild(HttpRequest* child)
{
    {
        std::lock_guard lock(m_childrenLock);
        for (qsizetype i = 0; i < m_children.size(); ++i)
            if (m_children[i].get() == child) {
                m_children.removeAt(i);
                break;
            }
    }
    std::lock_guard plock(child->m_parentLock);
    child->m_parent.reset();
}

void HttpRequest::removeFromGlobalRequestList()
{
    const QString key = requestKey();
    Globals& g = globals();
    std::lock_guard lock(g.tableLock);
    auto it = g.inFlight.find(key);
    // The pointer is compared because a merged child has the same key as its parent; without the
    // test, a child that is cancelled would erase the entry of the transfer still running.
    if (it != g.inFlight.end() && it.value().get() == this)
        g.inFlight.erase(it);
}

void HttpRequest::makeAsynchronousRequest()
{
    Ptr self = shared_from_this();
    createRequest();

    // Join an identical GET in flight, or become the one others join.
    Ptr parentRequest;
    {
        const QString key = requestKey();
        Globals& g = globals();
        std::lock_guard lock(g.tableLock);
        auto it = g.inFlight.find(key);
        // Only GETs join, since repeating or sharing other methods could change their effect. The
        // method is part of the key, so a POST does not take the place of a GET to the same
        // address.
        if (m_method.toUpper() == QStringLiteral("GET") && it != g.inFlight.end() && it.value() != self)
            parentRequest = it.value();
        else
            g.inFlight.insert(key, self);
    }
    if (parentRequest) {
        bool joined = false;
        {
            std::lock_guard clock(parentRequest->m_childrenLock);
            // The parent may have ended since the lookup. Cleanup closes the list under this same
            // lock, so a request is either in the list that receives the outcome or refused here,
            // and is not left waiting for a reply that has already been handed out.
            if (!parentRequest->m_childrenClosed && !parentRequest->m_finished.load()) {
                parentRequest->addChild(self);
                joined = true;
            }
        }
        if (joined)
            return; // ends when its parent ends
        Globals& g = globals();
        std::lock_guard lock(g.tableLock);
        // Too late to join: this request takes the table entry itself and goes on alone.
        g.inFlight.insert(requestKey(), self);
    }

    if (m_allowOfflineDownloadPath && !m_downloadPath.isEmpty() && QFileInfo::exists(m_downloadPath)) {
        // Answer from the file now; refresh an expired one in the background.
        const bool expired = downloadPathHasExpired();
        Ptr refresh;
        if (expired) {
            removeFromGlobalRequestList();
            // Cloned before cleanup, which empties the request body. The flag on the next line
            // lets the existing file survive if the refresh fails.
            refresh = cloneRequest();
            refresh->m_keepFileOnFailure = true;
        }
        {
            std::lock_guard lock(m_lock);
            m_statusCode = 200;
        }
        // The block runs inside this call, before makeAsynchronousRequest returns. No partial file
        // was written, so the expiry side file is left alone.
        cleanup();
        if (refresh)
            Dispatch::main([refresh] { refresh->makeRequestWithBlock([](const Ptr&) {}); });
        return;
    }
    // A file that has not expired ends the request with status 200 and no network, even when
    // offline use was not asked for.
    if (!m_downloadPath.isEmpty() && !downloadPathHasExpired()) {
        {
            std::lock_guard lock(m_lock);
            m_statusCode = 200;
        }
        cleanup();
        return;
    }
    startRequest();
}

void HttpRequest::startRequest()
{
    // Runs before anything is copied into the outgoing request and before m_lock is taken here, so
    // the block can still adjust the request or cancel it.
    if (m_willStartBlock)
        m_willStartBlock(shared_from_this());

    HttpTransferRequest outgoing;
    outgoing.method = m_method.toLatin1();
    outgoing.url = m_url.toString(QUrl::FullyEncoded).toLatin1();
    outgoing.headers = m_headers;
    if (m_requestStream) {
        outgoing.bodyStream = m_requestStream;
        // A length of 0 means unknown and is passed on as -1.
        outgoing.bodyStreamLength = m_requestStreamLength ? static_cast<qint64>(m_requestStreamLength) : -1;
    } else {
        outgoing.body = m_requestData;
    }
    outgoing.cookies = m_cookieStore;

    std::lock_guard lock(m_lock);
    if (m_cleanupStarted)
        return; // cancelled in the will-start block

    m_activeCache.reset();
    m_cacheKey.clear();
    // The flag separates two meanings of an empty m_responseCache: chosen as null, no cache is
    // used; not chosen at all, the shared one is.
    std::shared_ptr<platform::HttpResponseCache> cache = m_responseCacheChosen ? m_responseCache
                                                                               : platform::HttpResponseCache::shared();
    // Downloads and streamed bodies bypass this cache; a download has its own file and expiry date
    // instead.
    if (cache && m_downloadPath.isEmpty() && !m_requestStream
        && platform::HttpResponseCache::isRequestCacheable(outgoing.method, m_headers, m_cookieStore != nullptr)) {
        m_activeCache = cache;
        m_cacheKey = platform::HttpResponseCache::keyFor(outgoing.url, m_headers);
        const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        if (std::optional<platform::HttpResponseCache::Entry> hit = cache->lookup(m_cacheKey, now)) {
            // Answered without network, delivered on the main thread like a transfer.
            m_activeCache.reset();
            // The queued task holds only a weak reference, so the request holds itself until
            // cleanup lets go.
            m_keepAlive = shared_from_this();
            std::weak_ptr<HttpRequest> weak = shared_from_this();
            Dispatch::main([weak, hit = *hit] {
                if (auto r = weak.lock()) {
                    std::lock_guard l(r->m_lock);
                    // A cancel that comes between queueing and delivery wins, and the cached
                    // answer is dropped.
                    if (r->m_finished || r->m_cleanupStarted)
                        return;
                    r->applyResponse(hit.status, hit.headers, hit.url);
                    r->m_statusCode = hit.status;
                    r->m_responseData = hit.body;
                    r->cleanup();
                }
            });
            return;
        }
    }
    if (!m_downloadPath.isEmpty()) {
        QDir().mkpath(QFileInfo(m_downloadPath).absolutePath());
        outgoing.outputPath = m_downloadPathTemp;
        // Marks the partial file as belonging to this run. Cleanup moves or deletes such a file
        // only with this set, and saveExpiresFile writes no date without it.
        m_transferWroteTemp = true;
    }
    // The timer and transport callbacks hold weak references only. This self-reference keeps the
    // request alive until cleanup, even if the caller drops it or another request replaces its
    // table entry.
    m_keepAlive = shared_from_this();
    createTimeoutTimer();

    std::weak_ptr<HttpRequest> weak = shared_from_this();
    auto progress = [weak](qint64 received, qint64 total) {
        if (auto r = weak.lock())
            r->notifyProgress(received, total);
    };
    // Which transfer reports: filled in below, before any report can be read (both under m_lock).
    auto which = std::make_shared<std::weak_ptr<HttpTransfer>>();
    auto completion = [weak, which](const HttpTransferResult& result) {
        // The transport's thread: hand the outcome to the main thread.
        MainThreadMailbox::shared().post([weak, which, result] {
            if (auto r = weak.lock()) {
                std::lock_guard l(r->m_lock);
                if (auto transfer = which->lock())
                    r->transferFinished(transfer, result);
            }
        });
    };
    m_operation = HttpTransport::shared().start(std::move(outgoing), progress, completion);
    *which = m_operation;
}

void HttpRequest::createTimeoutTimer()
{
    // Each timer remembers its number. If timer 3 is already on its way when cleanup raises the
    // counter to 4, it finds a mismatch and does nothing. Progress does not restart the timer, so
    // m_timeout limits the whole transfer and not just a pause in it.
    const quint64 generation = ++m_timerGeneration;
    std::weak_ptr<HttpRequest> weak = shared_from_this();
    m_timeoutTask.cancel();
    m_timeoutTask = Dispatch::mainAfterCancellable(m_timeout, [weak, generation] {
        if (auto r = weak.lock())
            if (r->m_timerGeneration.load() == generation)
                r->cancelWithCode(-1001);
    });
}

void HttpRequest::transferFinished(const std::shared_ptr<HttpTransfer>& transfer, const HttpTransferResult& result)
{
    std::lock_guard lock(m_lock);
    // Drops a result that comes after a cancel or belongs to a transfer other than the current
    // one, such as one left from an earlier run.
    if (m_finished || m_cleanupStarted || !m_operation || m_operation != transfer)
        return;
    // Status 0 means that no HTTP reply arrived. A transfer can also fail after its headers came
    // in, and then both the response and the error are recorded.
    if (result.status != 0)
        applyResponse(result.status, result.headers, result.effectiveUrl);
    if (result.curlCode != 0) {
        Error e = urlError(HttpTransport::urlErrorCodeForCurlCode(result.curlCode), result.errorText);
        e.userInfo.insert(QStringLiteral("CurlCode"), result.curlCode);
        e.userInfo.insert(QStringLiteral("NSErrorFailingURLStringKey"), m_url.toString());
        m_error = e;
    }
    // Without a reply the status becomes 500, outside the range that cleanup accepts as success.
    m_statusCode = result.status == 0 ? 500 : result.status;
    if (m_downloadPath.isEmpty())
        m_responseData = result.body;
    // m_activeCache is set only when the request was cacheable and the lookup missed. freshUntil
    // then decides whether this reply may be kept, and until when.
    if (m_activeCache && !m_error && m_downloadPath.isEmpty()) {
        const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        if (std::optional<double> until = platform::HttpResponseCache::freshUntil(result.status, result.headers, now)) {
            platform::HttpResponseCache::Entry entry;
            entry.status = result.status;
            entry.headers = result.headers;
            entry.body = result.body;
            entry.url = result.effectiveUrl;
            entry.expires = *until;
            m_activeCache->store(m_cacheKey, entry);
        }
    }
    m_activeCache.reset();
    cleanup();
}

void HttpRequest::applyResponse(long status, const platform::HttpHeaderList& headers, const QByteArray& url)
{
    HttpResponse response;
    response.statusCode = status;
    response.headers = headers;
    response.url = QUrl(QString::fromLatin1(url));
    m_response = response;
    m_location = QString::fromLatin1(response.header("Location"));
    const QByteArray type = response.header("Content-Type");
    if (!type.isNull()) {
        // For a Content-Type of text/html; charset="UTF-8" the type becomes text/html and the
        // encoding name UTF-8, without its quotation marks. Only the type is put in lower case.
        const QList<QByteArray> parts = type.split(';');
        m_responseContentType = QString::fromLatin1(parts.value(0).trimmed()).toLower();
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QByteArray p = parts[i].trimmed();
            if (p.toLower().startsWith("charset=")) {
                QByteArray cs = p.mid(8).trimmed();
                if (cs.size() >= 2 && cs.startsWith('"') && cs.endsWith('"'))
                    cs = cs.mid(1, cs.size() - 2);
                m_responseEncodingName = QString::fromLatin1(cs);
            }
        }
    }
}

void HttpRequest::cancel()
{
    cancelWithCode(-999);
}

void HttpRequest::cancelWithCode(int code)
{
    Ptr self = shared_from_this();
    std::lock_guard lock(m_lock);
    if (m_finished || m_cleanupStarted)
        return;
    m_statusCode = code;
    // The transfer is detached before it is cancelled, so a result it still delivers no longer
    // matches m_operation and is ignored.
    std::shared_ptr<HttpTransfer> op = std::move(m_operation);
    m_operation.reset();
    if (op)
        op->cancel();
    m_error = urlError(code, code == -999 ? QStringLiteral("cancelled")
                                          : code == -1001 ? QStringLiteral("The request timed out.") : QString());
    cleanup();
}

void HttpRequest::saveExpiresFile()
{
    // An expiry date is written only for content that this run fetched. When cleanup falls back to
    // the old file it clears m_response, so the old date stays as it was.
    if (!m_success || !m_transferWroteTemp || !m_response || m_downloadPath.isEmpty())
        return;
    const QString sidePath = m_downloadPath + QStringLiteral(".expiresdate");
    // Expires is preferred, and Cache-Control is read only when it is absent.
    QByteArray value = m_response->header("Expires");
    if (value.isNull())
        value = m_response->header("Cache-Control");
    if (value.isNull()) {
        // No expiry for the new content: an older side file must not vouch for it.
        QFile::remove(sidePath);
        return;
    }
    // A value that cannot be read as a date leaves 0, the reference date in 2001, so the file
    // counts as expired from the start.
    double seconds = 0;
    if (std::optional<QDateTime> date = dateFromHttpDateString(QString::fromLatin1(value)))
        seconds = static_cast<double>(date->toMSecsSinceEpoch()) / 1000.0 - kReferenceDateOffset;
    char bytes[8];
    qToLittleEndian<double>(seconds, bytes);
    // QSaveFile replaces the side file on commit, so a reader does not meet a half-written date.
    QSaveFile f(sidePath);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(bytes, 8);
        f.commit();
    }
}

void HttpRequest::cleanup()
{
    Ptr self = shared_from_this();
    Ptr parentRequest;
    {
        std::lock_guard lock(m_lock);
        // Reply, timeout and cancel can each lead here; the first one decides the outcome and the
        // others return at this point.
        if (m_finished || m_cleanupStarted)
            return;
        m_cleanupStarted = true;

        // Statuses 200 to 206 are successes. A 304, for example, is a failure and ends with an
        // error whose code is 304.
        m_success = !m_error && m_statusCode >= 200 && m_statusCode < 207;
        const bool tempIsOurs = m_transferWroteTemp && !m_downloadPathTemp.isEmpty();
        if (m_success) {
            if (!m_downloadPath.isEmpty() && tempIsOurs && QFileInfo::exists(m_downloadPathTemp)) {
                // One atomic step: the old copy stays until the complete new one replaces it.
                if (std::rename(QFile::encodeName(m_downloadPathTemp).constData(),
                                QFile::encodeName(m_downloadPath).constData())
                    != 0) {
                    m_success = false;
                    m_error = urlError(-3001, QStringLiteral("The downloaded file could not be moved into place."));
                }
            }
        } else if (m_allowOfflineDownloadPath && !m_downloadPath.isEmpty() && QFileInfo::exists(m_downloadPath)) {
            // With offline use allowed, an existing file turns any failure into a success, a
            // timeout or a cancel included.
            m_success = true;
            m_statusCode = 200;
            m_error.reset();
            m_response.reset();
        } else {
            // A failed download normally deletes the target file as well. Background refreshes set
            // the flag so that the copy already in use remains.
            if (!m_keepFileOnFailure)
                removeFile(m_downloadPath);
            if (!m_error)
                m_error = urlError(static_cast<int>(m_statusCode));
        }
        // After a successful move there is nothing left to delete; after a failure this clears
        // away the partial file.
        if (tempIsOurs)
            removeFile(m_downloadPathTemp);
        ++m_timerGeneration; // the timer, if any, no longer applies
        m_timeoutTask.cancel(); // and leaves the main loop (most requests end long before it)
        saveExpiresFile();
        m_operation.reset();
        parentRequest = parent();
    }
    // A merged request that is cancelled by itself leaves its parent here, and the parent's
    // transfer carries on for the others.
    if (parentRequest)
        parentRequest->removeChild(this);

    removeFromGlobalRequestList();

    QList<Ptr> kids;
    {
        std::lock_guard lock(m_childrenLock);
        kids = m_children;
        m_children.clear();
        m_childrenClosed = true; // nothing joins a request that has handed out its outcome
    }
    // Each merged request receives the whole outcome and then runs its own cleanup, which calls
    // its block and passes the result on to its own children. It did not write the partial file,
    // so it neither moves nor deletes one.
    for (const Ptr& child : kids) {
        {
            std::lock_guard clock(child->m_lock);
            child->m_statusCode = m_statusCode;
            child->m_responseData = m_responseData;
            child->m_error = m_error;
            child->m_response = m_response;
            child->m_location = m_location;
            child->m_success = m_success;
            child->m_downloadPath = m_downloadPath;
            child->m_downloadPathTemp.clear();
            child->m_responseContentType = m_responseContentType;
            child->m_responseEncodingName = m_responseEncodingName;
            // Without this, a request merged into a failed background refresh would delete, in its
            // own cleanup, the file the refresh had kept.
            child->m_keepFileOnFailure = child->m_keepFileOnFailure || m_keepFileOnFailure;
        }
        child->cleanup();
    }

    // Moved out before the call, so the block runs once per start and what it captured is released
    // when this method ends.
    Block block = std::move(m_block);
    m_block = nullptr;
    // Body data and stream are used up by a run; starting the same object again requires setting
    // them anew.
    m_requestData = QByteArray();
    if (m_requestStream) {
        m_requestStream->close();
        m_requestStream.reset();
    }
    if (!m_requestStreamTempFile.isEmpty())
        QFile::remove(m_requestStreamTempFile);
    {
        std::lock_guard lock(m_progressLock);
        m_progressBlocks.clear();
    }
    // Runs before m_finished is set, so by the time wait or makeSynchronousRequest returns, the
    // block has completed.
    if (block)
        block(self);
    {
        // Set under the mutex so that a waiter cannot miss the notification between testing the
        // flag and going to sleep.
        std::lock_guard lock(m_finishedMutex);
        m_finished = true;
    }
    m_finishedCondition.notify_all();
    // Released last; the local self still holds the object until this method returns.
    m_keepAlive.reset();
}

void HttpRequest::wait()
{
    if (Dispatch::isMainThread()) {
        // The outcome arrives on the main thread: keep it running meanwhile.
        while (!m_finished.load()) {
            // Other events are handled during the wait, so code that calls this on the main thread
            // must be prepared for handlers running in the middle of it.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (!m_finished.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return;
    }
    std::unique_lock lock(m_finishedMutex);
    m_finishedCondition.wait(lock, [&] { return m_finished.load(); });
}

void HttpRequest::waitForParent()
{
    if (Ptr p = parent())
        p->wait();
}

bool HttpRequest::hasProgressListeners() const
{
    {
        std::lock_guard lock(m_progressLock);
        if (!m_progressBlocks.isEmpty())
            return true;
    }
    std::lock_guard lock(m_childrenLock);
    // A merged request counts as a listener even if it has no progress block itself.
    return !m_children.isEmpty();
}

void HttpRequest::notifyProgress(qint64 received, qint64 total)
{
    m_progressReceived = received;
    m_progressTotal = total;
    // Nobody to tell (no progress block here or on a merged request): nothing is sent
    // to the main thread. A block added later hears the reports after it.
    if (!hasProgressListeners())
        return;
    // Only one report is queued at a time. If 10, 20 and 30 of 100 arrive before the main thread
    // gets to it, a single report of 0.3 is delivered.
    if (m_progressPending.exchange(true))
        return; // a report is on its way and will carry the newest numbers
    std::weak_ptr<HttpRequest> weak = shared_from_this();
    MainThreadMailbox::shared().post([weak] {
        auto r = weak.lock();
        if (!r)
            return;
        // Cleared before the numbers are read: a report arriving in between queues another
        // delivery, so the newest figures are not lost.
        r->m_progressPending = false;
        const qint64 total = r->m_progressTotal.load();
        const qint64 received = r->m_progressReceived.load();
        // A negative total means the size is unknown and is reported as -1; otherwise 25 of 200
        // gives 0.125.
        const double fraction = total < 0 ? -1.0 : static_cast<double>(received) / static_cast<double>(total);
        r->setProgress(fraction);
    });
}

void HttpRequest::setProgress(double fraction)
{
    QList<ProgressToken> blocks;
    {
        std::lock_guard lock(m_progressLock);
        // The list is copied and the blocks are called without the lock, so a block may add or
        // remove progress blocks. One removed during delivery can still be called this once.
        blocks = m_progressBlocks;
    }
    Ptr self = shared_from_this();
    for (const ProgressToken& b : blocks)
        if (b && *b)
            (*b)(self, fraction);
    // Merged requests have no transfer of their own, so the parent's fraction is passed down to
    // them and on to their children.
    for (const Ptr& child : children())
        child->setProgress(fraction);
}

} // namespace inkora
