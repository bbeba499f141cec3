#pragma once
#include <QString>
#include <QUrl>

namespace inkora {

// Where the application's own server lives. The edition set-up gives the web root
// (an edition setting); every address of the server is made from it here.
class ApplicationServer {
public:
    static void setWebRoot(const QString& webRoot);
    static QString webRoot();
    // The web root followed by "/api/" (trailing slash included).
    static QString apiBase();
    // The API base followed by `path` (a path with its own query, as given).
    static QUrl apiURL(const QString& path);

    // Package addresses. The list URL carries the package identifier as it stands;
    // the file URLs escape both values.
    static QUrl packageImagesURL(const QString& packageId, const QString& formFactor);
    static QUrl packageImageFileURL(const QString& packageId, const QString& fileName);
    // Only the last path component of `fileName` is sent.
    static QUrl packageFileFileURL(const QString& packageId, const QString& fileName);
};

} // namespace inkora
