#pragma once
// The photo-hosting service: OAuth 1.0a login through the web login, the
// signed multipart upload of a picture, the listing of the user's photos and
// their downloads into Caches/"UserFiles".
#include "platform/foundation/Error.h"
#include "services/OAuthService.h"
#include "services/RemoteFilesDataSource.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace inkora {

class FlickrService;

// Every API request of the service: signed, 30 s, no tracking parameter.
class FlickrRequest : public OAuthServiceRequest {
public:
    explicit FlickrRequest(ExpectedClass expected, FlickrService* service = nullptr);
    FlickrService& service() const { return *m_service; }

protected:
    void preExecute() override;

private:
    FlickrService* m_service;
};

// The upload: the form fields (signed) and the picture as a multipart body of its
// own, read as it is sent (the picture's data or file is never copied first).
class FlickrShareRequest : public FlickrRequest {
public:
    explicit FlickrShareRequest(FlickrService* service = nullptr);
    QByteArray imageData;
    QString videoPath; // a file sent instead of the data
    QString mimeType;
    QString title;
    QString desc;
    QString tags;
    QString visibility; // "SELF", "EVERYONE" or anything else (friends and family)
    const QString& boundary() const { return m_boundary; }
    // The form fields before sorting.
    QList<KeyValuePair> formFields() const;

    static constexpr int kFailCode = -1011;

protected:
    void preExecute() override;
    void postExecute() override;

private:
    QString m_boundary;
};

// The first page of at most 500 of the user's photos.
class FlickrUserPhotosRequest : public FlickrRequest {
public:
    explicit FlickrUserPhotosRequest(FlickrService* service = nullptr);
    const QList<UserFile>& files() const { return m_files; }
    QString userFilesDirectory;
    QString userFilesThumbnailsDirectory;

    static constexpr const char* kQuery = "method=flickr.people.getPhotos&user_id=me&per_page=500"
                                          "&extras=last_update,url_o,url_l,url_sq&format=json&nojsoncallback=1";

protected:
    void preExecute() override;
    void postExecute() override;

private:
    QList<UserFile> m_files;
};

// A signed download of a listed photo into its local path.
class FlickrDownloadImageRequest : public FlickrRequest {
public:
    FlickrDownloadImageRequest(const UserFile& file, FlickrService* service = nullptr);
    const UserFile& file() const { return m_file; }

protected:
    void preExecute() override;

private:
    UserFile m_file;
};

class FlickrService : public OAuthService, public RemoteFilesDataSource {
public:
    using LoginBlock = std::function<void(const platform::OptionalError& error)>;
    static const QString kErrorDomain;
    enum ErrorCode { ErrorBadAddress = 1 };

    static FlickrService& sharedInstance();
    FlickrService();
    ~FlickrService() override;

    void loginWithBlock(LoginBlock block);

    // A listed photo as a UserFile in the given folders; nullopt when it has no
    // picture address, its address is not http(s) or its name is unusable.
    static std::optional<UserFile> userFileFromPhoto(const QVariantMap& photo, const QString& filesFolder,
                                                     const QString& thumbnailsFolder);

    // --- RemoteFilesDataSource ---
    void getFilesMetadata(FilesBlock block, const QString& path) override;
    std::shared_ptr<ServiceRequest> downloadUserFile(const UserFile& file, PathBlock block,
                                                     ProgressBlock progress) override;
    void downloadThumbnailForUserFile(const UserFile& file, PathBlock block) override;

    // The upload of a picture; the block hears the error or nothing. The
    // request is answered so that the caller can cancel it.
    std::shared_ptr<FlickrShareRequest> uploadImage(std::shared_ptr<FlickrShareRequest> request,
                                                    std::function<void(const platform::OptionalError&)> block,
                                                    ServiceRequest::ProgressBlock progress = {});

protected:
    Hosts editionHosts() const override;
};

} // namespace inkora
