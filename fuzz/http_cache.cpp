// Any bytes as a stored reply of the HTTP cache and as a download's
// ".expiresdate" side file: a damaged entry is a miss (never a crash), and a
// damaged side file counts as expired.
#include "FuzzSupport.h"

#include "platform/net/HttpResponseCache.h"
#include "services/HttpRequest.h"

#include <QDirIterator>

using namespace inkora;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString folder = fuzz::home() + QStringLiteral("/cache");
    QDir(folder).removeRecursively();
    const QByteArray key = platform::HttpResponseCache::keyFor("http://127.0.0.1/x", {});
    {
        // Store one reply to learn where its file lies, then put the input there.
        platform::HttpResponseCache cache(folder, 1 << 20, 1 << 24);
        platform::HttpResponseCache::Entry e;
        e.body = "seed";
        e.url = "http://127.0.0.1/x";
        e.expires = 4e9;
        if (!cache.store(key, e))
            std::abort();
    }
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        static bool seeded = false;
        if (!seeded) {
            seeded = true;
            fuzz::writeSeed(QStringLiteral("stored-reply"), fuzz::readAll(file));
        }
        fuzz::writeFile(file, data, size);
    }
    {
        platform::HttpResponseCache cache(folder, 1 << 20, 1 << 24);
        cache.lookup(key, 1e9);
        cache.diskUsage();
    }

    const QString download = fuzz::home() + QStringLiteral("/download.bin");
    fuzz::writeFile(download, reinterpret_cast<const std::uint8_t*>("x"), 1);
    fuzz::writeFile(download + QStringLiteral(".expiresdate"), data, size);
    auto request = HttpRequest::create();
    request->setDownloadPath(download);
    request->downloadPathHasExpired();
    return 0;
}
