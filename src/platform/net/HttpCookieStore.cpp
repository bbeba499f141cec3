/*
 * Keeps one set of cookies in a libcurl share handle, which transfers join through shareHandle.
 * libcurl calls lockShare and unlockShare around its use of the shared cookies, and both reach
 * m_mutex through the raw this pointer given at construction. Reading and clearing go through a
 * short-lived easy handle joined to the share, so they take the same lock as running transfers.
 */
#include "platform/net/HttpCookieStore.h"

#include <curl/curl.h>

namespace inkora::platform {

std::shared_ptr<HttpCookieStore> HttpCookieStore::create()
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return std::shared_ptr<HttpCookieStore>(new HttpCookieStore());
}

HttpCookieStore::HttpCookieStore()
{
    CURLSH* sh = curl_share_init();
    curl_share_setopt(sh, CURLSHOPT_LOCKFUNC, &HttpCookieStore::lockShare);
    curl_share_setopt(sh, CURLSHOPT_UNLOCKFUNC, &HttpCookieStore::unlockShare);
    curl_share_setopt(sh, CURLSHOPT_USERDATA, this);
    curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    m_share = sh;
}

HttpCookieStore::~HttpCookieStore()
{
    // Runs while m_mutex still exists, as libcurl may call the lock callbacks here. Easy handles
    // must have left the share first, or libcurl refuses the cleanup.
    curl_share_cleanup(static_cast<CURLSH*>(m_share));
}

void HttpCookieStore::lockShare(void*, int, int, void* user)
{
    static_cast<HttpCookieStore*>(user)->m_mutex.lock();
}

void HttpCookieStore::unlockShare(void*, int, void* user)
{
    static_cast<HttpCookieStore*>(user)->m_mutex.unlock();
}

QList<QByteArray> HttpCookieStore::cookieLines() const
{
    // The share's cookies are reachable through an easy handle attached to it.
    QList<QByteArray> lines;
    CURL* easy = curl_easy_init();
    if (!easy)
        return lines;
    curl_easy_setopt(easy, CURLOPT_SHARE, static_cast<CURLSH*>(m_share));
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list) == CURLE_OK) {
        for (curl_slist* p = list; p; p = p->next)
            lines.append(QByteArray(p->data));
        // The lines were copied above, so the list can go.
        curl_slist_free_all(list);
    }
    curl_easy_cleanup(easy);
    return lines;
}

void HttpCookieStore::clear()
{
    CURL* easy = curl_easy_init();
    if (!easy)
        return;
    curl_easy_setopt(easy, CURLOPT_SHARE, static_cast<CURLSH*>(m_share));
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL");
    curl_easy_cleanup(easy);
}

} // namespace inkora::platform
