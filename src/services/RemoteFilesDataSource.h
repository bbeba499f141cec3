#pragma once
// A remote folder of pictures, as the image sources browse it: listings (whole
// or by pages), downloads of a file and of its thumbnail into local copies.
#include "platform/foundation/Error.h"
#include "services/HttpRequest.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <any>

#include <functional>
#include <memory>
#include <optional>

namespace inkora {

class ServiceRequest;

// One remote or cached picture file of a remote folder.
class UserFile {
public:
    QString title;
    QString fileName;
    QString localPath;          // the local copy
    QString localThumbnailPath; // the local thumbnail
    QString remotePath;         // remote path or URL text
    QString remoteThumbnailPath;
    QString revision;
    QDateTime lastModifiedDate;
    // The source's own record behind the file (opaque to everyone else).
    std::any extraInfo;

    // Caches/"UserFiles" and its "Thumbnails" folder (made on demand).
    static QString userFilesFolder();
    static QString thumbnailsFolder();
    // A file name made from service data: only [A-Za-z0-9._-] is kept; an empty
    // or all-dot result is refused (nullopt).
    static std::optional<QString> safeFileName(const QString& name);
    // `name` made safe and placed in `folder`; nullopt when it is refused or
    // would not resolve inside the folder.
    static std::optional<QString> safePathInFolder(const QString& folder, const QString& name);
};

// One page of a paged listing: its items and the token that asks for the next
// page (empty when there is none).
class RemoteFilesDataSourcePagingResult {
public:
    QList<UserFile> items;
    QVariant pagingToken;
};

class RemoteFilesDataSource {
public:
    using FilesBlock = std::function<void(const platform::OptionalError& error, const QList<UserFile>& files)>;
    using PagedBlock =
        std::function<void(const platform::OptionalError& error, const std::optional<RemoteFilesDataSourcePagingResult>& page)>;
    using PathBlock = std::function<void(const platform::OptionalError& error, const QString& localPath)>;
    using ProgressBlock = std::function<void(const std::shared_ptr<ServiceRequest>& request, double fraction)>;

    virtual ~RemoteFilesDataSource() = default;

    virtual void getFilesMetadata(FilesBlock block, const QString& path) = 0;
    // Answers the running request.
    virtual std::shared_ptr<ServiceRequest> downloadUserFile(const UserFile& file, PathBlock block,
                                                             ProgressBlock progress) = 0;
    virtual void downloadThumbnailForUserFile(const UserFile& file, PathBlock block) = 0;

    // Paging: whether the source lists by pages, and one page after the token of
    // the previous one (an invalid token asks for the first page).
    virtual bool supportsPaging() const { return false; }
    virtual void getFilesMetadataPaged(const QVariant& pagingToken, PagedBlock block)
    {
        getFilesMetadata(
            [block](const platform::OptionalError& e, const QList<UserFile>& files) {
                if (e)
                    block(e, std::nullopt);
                else
                    block(e, RemoteFilesDataSourcePagingResult{files, {}});
            },
            QString());
        (void)pagingToken;
    }
};

} // namespace inkora
