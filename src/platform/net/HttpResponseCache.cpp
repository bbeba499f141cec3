/*
 * Decides which replies may be cached and keeps them in two layers, a QCache in memory and one
 * file per key in m_folder. lookup tries memory, then disk, and copies a disk hit back into
 * memory; store writes the file first and memory after it. m_names and m_diskUsage mirror the
 * folder: they are filled on first need and have to change with the files. The methods that use
 * this state take m_mutex, which is not recursive, so the private helpers rely on their caller
 * holding it.
 */
#include "platform/net/HttpResponseCache.h"

#include "platform/foundation/Paths.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QTimeZone>

#include <algorithm>
#include <charconv>

namespace inkora::platform {

namespace {

constexpr quint32 kMagic = 0x494b5243; // "IKRC"
// Raise this when the field order in store changes: lookup then treats older files as misses and
// deletes them.
constexpr quint32 kVersion = 1;

QByteArray headerValue(const HttpHeaderList& headers, const QByteArray& name)
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

bool hasHeader(const HttpHeaderList& headers, const QByteArray& name)
{
    // Absent means a null array, so a header with an empty but non-null value still counts as
    // present.
    return !headerValue(headers, name).isNull();
}

std::optional<double> parseHttpDate(const QByteArray& value)
{
    QString text = QString::fromLatin1(value).simplified();
    if (text.endsWith(QStringLiteral(" GMT")))
        text.chop(4);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QDateTime dt = english.toDateTime(text, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    if (!dt.isValid())
        return std::nullopt;
    // The text was read as local time; this relabels the same clock reading as UTC without
    // shifting it. "Thu, 01 Jan 1970 00:01:00 GMT" gives 60.0.
    dt.setTimeZone(QTimeZone::utc());
    return static_cast<double>(dt.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace

std::shared_ptr<HttpResponseCache> HttpResponseCache::shared()
{
    // Follows the Caches folder (tests give every case its own home). The folder is
    // worked out again only when the home changes: every request asks for the cache.
    static std::mutex m;
    static std::shared_ptr<HttpResponseCache> cache;
    static QString home;
    std::lock_guard lock(m);
    const QString now = Paths::home();
    if (cache && now == home)
        return cache;
    const QString folder = Paths::join(Paths::caches(), QStringLiteral("URLCache"));
    home = now;
    // A new object is made only when the folder differs; holders of the old one keep it alive
    // through their shared_ptr. With 52428800 bytes of disk space, store takes bodies of up to
    // 2621440 bytes.
    if (!cache || cache->folder() != folder)
        cache = std::make_shared<HttpResponseCache>(folder, 1048576, 52428800);
    return cache;
}

HttpResponseCache::HttpResponseCache(const QString& folder, qint64 memoryCapacity, qint64 diskCapacity)
    : m_folder(folder)
    , m_diskCapacity(diskCapacity)
{
    m_memory.setMaxCost(static_cast<qsizetype>(std::max<qint64>(0, memoryCapacity)));
}

bool HttpResponseCache::isRequestCacheable(const QByteArray& method, const HttpHeaderList& headers, bool usesCookies)
{
    if (method.toUpper() != "GET" || usesCookies)
        return false;
    if (hasHeader(headers, "Authorization") || hasHeader(headers, "Cookie") || hasHeader(headers, "Range"))
        return false;
    const QByteArray cc = headerValue(headers, "Cache-Control").toLower();
    return !cc.contains("no-store") && !cc.contains("no-cache");
}

std::optional<double> HttpResponseCache::freshUntil(long status, const HttpHeaderList& headers, double now)
{
    // Vary is refused because the key covers no request headers but Accept and Accept-Language.
    if (status != 200 || hasHeader(headers, "Set-Cookie") || hasHeader(headers, "Vary"))
        return std::nullopt;
    const QByteArray cc = headerValue(headers, "Cache-Control").toLower();
    if (cc.contains("no-store") || cc.contains("no-cache") || cc.contains("private"))
        return std::nullopt;
    const qsizetype at = cc.indexOf("max-age=");
    // max-age wins over Expires, even when it is 0 or unreadable. At now = 1000, "max-age=60,
    // public" gives 1060, as from_chars stops at the comma.
    if (at >= 0) {
        const QByteArray rest = cc.mid(at + 8);
        long long seconds = 0;
        auto [ptr, ec] = std::from_chars(rest.constData(), rest.constData() + rest.size(), seconds);
        if (ec != std::errc() || seconds <= 0)
            return std::nullopt;
        return now + static_cast<double>(seconds);
    }
    const QByteArray expires = headerValue(headers, "Expires");
    if (!expires.isNull())
        if (std::optional<double> when = parseHttpDate(expires); when && *when > now)
            return when;
    return std::nullopt;
}

QByteArray HttpResponseCache::keyFor(const QByteArray& url, const HttpHeaderList& headers)
{
    return url + '\n' + headerValue(headers, "Accept") + '\n' + headerValue(headers, "Accept-Language");
}

QString HttpResponseCache::nameFor(const QByteArray& key)
{
    // A hash of 40 hex digits gives any URL a valid file name; lookup compares the stored key in
    // case two keys share one.
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex());
}

QString HttpResponseCache::fileFor(const QByteArray& key) const
{
    return Paths::join(m_folder, nameFor(key));
}

const QSet<QString>& HttpResponseCache::namesOnDisk()
{
    if (!m_names) {
        m_names.emplace();
        for (const QString& name : QDir(m_folder).entryList(QDir::Files))
            m_names->insert(name);
    }
    return *m_names;
}

// The size must be measured before the call, as the file is gone afterwards. A usage of -1 is left
// alone so that it keeps meaning "not counted".
void HttpResponseCache::forgetFile(const QString& path, qint64 size)
{
    if (QFile::remove(path) && m_diskUsage >= 0)
        m_diskUsage -= size;
    if (m_names)
        m_names->remove(QFileInfo(path).fileName());
}

std::optional<HttpResponseCache::Entry> HttpResponseCache::lookup(const QByteArray& key, double now)
{
    std::lock_guard lock(m_mutex);
    if (Entry* e = m_memory.object(key)) {
        // Copied out, because the cache owns the entry and a later insert may delete it.
        if (e->expires > now)
            return *e;
        m_memory.remove(key);
    }
    if (!namesOnDisk().contains(nameFor(key)))
        return std::nullopt;
    const QString path = fileFor(key);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        m_names->remove(nameFor(key));
        return std::nullopt;
    }
    QDataStream in(&f);
    quint32 magic = 0, version = 0;
    QByteArray storedKey;
    Entry e;
    qint64 status = 0;
    // A damaged or foreign file is a miss: nothing larger than a stored reply can
    // be, and no header count the file cannot hold (each header takes at least
    // its two lengths) reaches an allocation.
    if (f.size() > m_diskCapacity / 20 + (1 << 20))
        in.setStatus(QDataStream::ReadCorruptData);
    in >> magic >> version >> storedKey >> e.url >> status >> e.expires;
    quint32 count = 0;
    in >> count;
    // With 80 bytes left in the file, a count above 10 is refused.
    if (in.status() == QDataStream::Ok && count <= quint64(f.size() - f.pos()) / 8) {
        for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
            std::pair<QByteArray, QByteArray> header;
            in >> header.first >> header.second;
            e.headers.append(std::move(header));
        }
    } else {
        in.setStatus(QDataStream::ReadCorruptData);
    }
    in >> e.body;
    f.close();
    // The stream keeps its first error, so this one check covers all the reads above. Any mismatch
    // or expiry also deletes the file, so later lookups stop at the name set.
    if (in.status() != QDataStream::Ok || magic != kMagic || version != kVersion || storedKey != key || e.expires <= now) {
        forgetFile(path, QFileInfo(path).size());
        return std::nullopt;
    }
    e.status = static_cast<long>(status);
    // The cache takes ownership and deletes the entry at once if its body exceeds the memory
    // limit; hence e is returned, not a pointer to the cached object.
    m_memory.insert(key, new Entry(e), static_cast<qsizetype>(e.body.size()));
    return e;
}

bool HttpResponseCache::store(const QByteArray& key, const Entry& entry)
{
    // Nothing larger than a twentieth of the disk space is kept.
    if (entry.body.size() > m_diskCapacity / 20)
        return false;
    std::lock_guard lock(m_mutex);
    if (!Paths::ensureDir(m_folder))
        return false;
    // Counted before the new file is written, or that file would be added twice.
    if (m_diskUsage < 0)
        scanDisk();
    const QString path = fileFor(key);
    const qint64 previous = QFileInfo(path).size();
    // QSaveFile replaces the file only on commit, so a failed write leaves the earlier reply in
    // place.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&f);
    // lookup reads these fields in the same order, taking the headers as a 32-bit count followed
    // by name and value pairs.
    out << kMagic << kVersion << key << entry.url << static_cast<qint64>(entry.status) << entry.expires << entry.headers
        << entry.body;
    if (out.status() != QDataStream::Ok || !f.commit())
        return false;
    // Replacing a 3000-byte file with one of 5000 bytes adds 2000; previous is 0 when there was no
    // file.
    m_diskUsage += QFileInfo(path).size() - previous;
    if (m_names)
        m_names->insert(nameFor(key));
    m_memory.insert(key, new Entry(entry), static_cast<qsizetype>(entry.body.size()));
    trimDisk();
    return true;
}

void HttpResponseCache::remove(const QByteArray& key)
{
    std::lock_guard lock(m_mutex);
    m_memory.remove(key);
    const QString path = fileFor(key);
    forgetFile(path, QFileInfo(path).size());
}

void HttpResponseCache::clear()
{
    std::lock_guard lock(m_mutex);
    m_memory.clear();
    QDir dir(m_folder);
    for (const QString& name : dir.entryList(QDir::Files))
        dir.remove(name);
    // Zero and an empty set mean "known to be empty", unlike -1 and no set, so the next call
    // neither scans nor lists the folder.
    m_diskUsage = 0;
    m_names.emplace();
}

qint64 HttpResponseCache::diskUsage()
{
    std::lock_guard lock(m_mutex);
    if (m_diskUsage < 0)
        scanDisk();
    return m_diskUsage;
}

void HttpResponseCache::scanDisk()
{
    m_diskUsage = 0;
    for (const QFileInfo& fi : QDir(m_folder).entryInfoList(QDir::Files))
        m_diskUsage += fi.size();
}

void HttpResponseCache::trimDisk()
{
    if (m_diskUsage <= m_diskCapacity)
        return;
    // Oldest first, down to nine tenths of the capacity.
    QFileInfoList files = QDir(m_folder).entryInfoList(QDir::Files, QDir::Time | QDir::Reversed);
    for (const QFileInfo& fi : files) {
        // With a capacity of 52428800, trimming stops at 47185920 or below, which leaves room for
        // further stores before the folder is listed again. Age is the file's modification time,
        // which lookup does not renew, so a reply that is read often goes as early as any other.
        if (m_diskUsage <= m_diskCapacity * 9 / 10)
            break;
        forgetFile(fi.absoluteFilePath(), fi.size());
    }
    // The memory copy of a removed file may stay: it is still a correct, fresh reply.
}

} // namespace inkora::platform
