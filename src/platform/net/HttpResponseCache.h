#pragma once
#include "platform/net/HttpTransport.h"

#include <QByteArray>
#include <QCache>
#include <QSet>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace inkora::platform {

// A small HTTP reply cache: GET replies with status 200 that say how long they
// stay fresh ("Cache-Control: max-age" or "Expires") are kept in memory and on
// disk and answered without network until then; nothing is revalidated. Replies
// to requests that carry credentials or cookies, replies that set cookies and
// replies marked no-store, no-cache or private are never kept.
class HttpResponseCache {
public:
    struct Entry {
        long status = 200;
        HttpHeaderList headers;
        QByteArray body;
        QByteArray url;
        double expires = 0; // seconds since 1970, UTC
    };

    // The process-wide cache in Caches/"URLCache": 1 MB in memory, 50 MB on disk.
    static std::shared_ptr<HttpResponseCache> shared();

    HttpResponseCache(const QString& folder, qint64 memoryCapacity, qint64 diskCapacity);

    // Whether a request may be answered from or stored in a cache.
    static bool isRequestCacheable(const QByteArray& method, const HttpHeaderList& headers, bool usesCookies);
    // The moment until which a reply stays fresh, or nothing when it must not be kept.
    static std::optional<double> freshUntil(long status, const HttpHeaderList& headers, double now);
    // The cache key of a request: its URL and the headers that choose the representation.
    static QByteArray keyFor(const QByteArray& url, const HttpHeaderList& headers);

    std::optional<Entry> lookup(const QByteArray& key, double now);
    // Keeps the reply when it may be kept; answers whether it was.
    bool store(const QByteArray& key, const Entry& entry);
    void remove(const QByteArray& key);
    void clear();

    const QString& folder() const { return m_folder; }
    qint64 diskUsage();

private:
    static QString nameFor(const QByteArray& key);
    QString fileFor(const QByteArray& key) const;
    // The names of the files on disk, listed once; a lookup of a reply that was never
    // stored opens no file.
    const QSet<QString>& namesOnDisk();
    void forgetFile(const QString& path, qint64 size);
    void scanDisk();
    void trimDisk();

    QString m_folder;
    qint64 m_diskCapacity;
    qint64 m_diskUsage = -1; // -1: not counted yet
    std::optional<QSet<QString>> m_names;
    QCache<QByteArray, Entry> m_memory;
    std::mutex m_mutex;
};

} // namespace inkora::platform
