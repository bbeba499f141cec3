#pragma once
#include <QByteArray>
#include <QList>

#include <memory>
#include <mutex>

namespace inkora::platform {

// A cookie jar of one service. Requests that carry the same store share its
// cookies; requests without a store send and keep none. Held in memory only.
class HttpCookieStore : public std::enable_shared_from_this<HttpCookieStore> {
public:
    static std::shared_ptr<HttpCookieStore> create();
    ~HttpCookieStore();
    HttpCookieStore(const HttpCookieStore&) = delete;
    HttpCookieStore& operator=(const HttpCookieStore&) = delete;

    // The libcurl share handle (CURLSH*) the transport attaches to transfers.
    void* shareHandle() const { return m_share; }
    // Cookies in the Netscape cookie-file line format (for checks and tests).
    QList<QByteArray> cookieLines() const;
    // Forgets every cookie (a log-out).
    void clear();

private:
    HttpCookieStore();
    static void lockShare(void* handle, int data, int access, void* user);
    static void unlockShare(void* handle, int data, void* user);

    void* m_share = nullptr;
    mutable std::recursive_mutex m_mutex;
};

} // namespace inkora::platform
