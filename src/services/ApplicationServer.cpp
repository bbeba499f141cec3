/*
 * Keeps the server's web root in one mutex-guarded string and builds each address from it at the
 * moment of the call, so a new root applies to addresses made afterwards. The root must be set
 * first; until then an address begins with "/api/" and names no host.
 */
#include "services/ApplicationServer.h"

#include "services/StringEncode.h"

#include <mutex>

namespace inkora {

namespace {
std::mutex& rootMutex()
{
    static std::mutex m;
    return m;
}
QString& rootValue()
{
    static QString root;
    return root;
}
} // namespace

void ApplicationServer::setWebRoot(const QString& webRoot)
{
    std::lock_guard lock(rootMutex());
    rootValue() = webRoot;
}

QString ApplicationServer::webRoot()
{
    std::lock_guard lock(rootMutex());
    return rootValue();
}

QString ApplicationServer::apiBase()
{
    return webRoot() + QStringLiteral("/api/");
}

QUrl ApplicationServer::apiURL(const QString& path)
{
    return QUrl(apiBase() + path, QUrl::TolerantMode);
}

QUrl ApplicationServer::packageImagesURL(const QString& packageId, const QString& formFactor)
{
    return apiURL(QStringLiteral("packageimages?packageid=%1&formFactor=%2&maxCount=0&includeFreeToSave=true")
                      .arg(packageId, formFactor));
}

QUrl ApplicationServer::packageImageFileURL(const QString& packageId, const QString& fileName)
{
    // Both values go in with one arg() call: with two calls, the "%2F" that escaping makes of a
    // slash in the first value would be taken for the marker %2.
    return apiURL(QStringLiteral("packageimagefile?packageid=%1&fileName=%2")
                      .arg(StringEncode::urlEncodedString(packageId), StringEncode::urlEncodedString(fileName)));
}

QUrl ApplicationServer::packageFileFileURL(const QString& packageId, const QString& fileName)
{
    const QString last = fileName.section(QLatin1Char('/'), -1);
    return apiURL(QStringLiteral("packagefilefile?packageid=%1&fileName=%2")
                      .arg(StringEncode::urlEncodedString(packageId), StringEncode::urlEncodedString(last)));
}

} // namespace inkora
