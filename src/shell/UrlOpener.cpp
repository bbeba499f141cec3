/*
 * Sends URLs to a replaceable opener or, while none is set, to the desktop, with a mutex guarding
 * the shared opener.
 */
#include "shell/UrlOpener.h"

#include <QDesktopServices>

#include <mutex>

namespace inkora {

namespace {
std::mutex g_mutex;
UrlOpener::Opener g_opener;
} // namespace

bool UrlOpener::open(const QUrl& url)
{
    Opener opener;
    {
        // Copied under the lock but called outside it, so an opener that calls setOpener does not
        // deadlock.
        std::lock_guard lock(g_mutex);
        opener = g_opener;
    }
    if (opener)
        return opener(url);
    return QDesktopServices::openUrl(url);
}

void UrlOpener::setOpener(Opener opener)
{
    std::lock_guard lock(g_mutex);
    g_opener = std::move(opener);
}

bool UrlOpener::isFollowableReturnUrl(const QUrl& url)
{
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme != QLatin1String("file") && scheme != QLatin1String("data") &&
           scheme != QLatin1String("javascript");
}

} // namespace inkora
