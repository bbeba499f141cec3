#pragma once
// Pictures from the user's albums on the social network: the album table (a
// cover thumbnail per album) and, for one album, the photo grid, which is its
// own remote folder over the album's photos. Every call goes through
// FacebookService.
#include "services/HttpServiceRequest.h"
#include "sources/ImageListViewController.h"
#include "services/RemoteFilesDataSource.h"
#include "ui/BaseTableViewController.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>
#include <optional>

namespace inkora {

class FacebookService;

class FacebookAlbumInfo {
public:
    qint32 count = 0;
    QString coverPhotoId;
    QString albumId;
    QString name;
};

class FacebookPhotoInfo {
public:
    QString photoId;
    QString name;
    QUrl url;
    QUrl thumbnailUrl;
};
using FacebookPhotoInfoPtr = std::shared_ptr<FacebookPhotoInfo>;

namespace FacebookReplies {
// An id the service gave: only [0-9A-Za-z_-]+ is taken.
bool isValidId(const QString& id);
// An address of a picture: http or https only.
bool isPictureAddress(const QUrl& url);
// The albums of a reply (nullopt: not a dictionary): ids once, empty albums
// and invalid ids left out, in reply order.
std::optional<QList<FacebookAlbumInfo>> albums(const QVariant& reply);
// The photos of a reply (nullopt: not a dictionary): the first image as the
// picture, "picture" as the thumbnail; invalid ids and addresses left out.
std::optional<QList<FacebookPhotoInfoPtr>> photos(const QVariant& reply);
// The remote file of a photo, with its local names under Caches/"UserFiles".
UserFile userFileForPhoto(const FacebookPhotoInfoPtr& photo);
// Caches/"UserFiles"/"Facebook"/<album id>.jpg
QString coverPathForAlbum(const QString& albumId);
} // namespace FacebookReplies

// The download of one photo into its local path.
class FacebookDownloadRequest : public HttpServiceRequest {
public:
    explicit FacebookDownloadRequest(UserFile file);
    const UserFile& file() const { return m_file; }
    static constexpr double kTimeout = 300;

protected:
    void preExecute() override;

private:
    UserFile m_file;
};

class FacebookPhotoPickerViewController : public ImageListViewController, public RemoteFilesDataSource {
    Q_OBJECT
public:
    explicit FacebookPhotoPickerViewController(FacebookAlbumInfo album, FacebookService* service = nullptr);

    const FacebookAlbumInfo& album() const { return m_album; }
    const QList<FacebookPhotoInfoPtr>& photos() const { return m_photos; }
    const QString& name() const { return m_name; }

    void firstWillAppear() override;
    bool cancelByDefault() const override { return true; }
    void loadPhotosWithBlock(std::function<void()> block);

    void getFilesMetadata(FilesBlock block, const QString& path) override;
    std::shared_ptr<ServiceRequest> downloadUserFile(const UserFile& file, PathBlock block,
                                                     ProgressBlock progress) override;
    void downloadThumbnailForUserFile(const UserFile& file, PathBlock block) override;

private:
    FacebookService& service() const;
    FacebookAlbumInfo m_album;
    FacebookService* m_service = nullptr;
    QList<FacebookPhotoInfoPtr> m_photos;
    QString m_name;
};

class FacebookAlbumPickerViewController : public BaseTableViewController {
    Q_OBJECT
public:
    explicit FacebookAlbumPickerViewController(FacebookService* service = nullptr);

    const QList<FacebookAlbumInfo>& albums() const { return m_albums; }
    platform::ImagePtr image() const { return m_image; }
    const QString& name() const { return m_name; }
    QImage cancelHudImage() const { return m_cancelHudImage; }
    void setCancelHudImage(const QImage& img) { m_cancelHudImage = img; }
    // True once the album listing answered (rows set or left as they were).
    bool loaded() const { return m_loaded; }
    std::shared_ptr<FacebookPhotoPickerViewController> photoPicker() const { return m_photoPicker.lock(); }

    void firstWillAppear() override;
    void loadAlbumData(const QVariant& reply);
    bool cancelByDefault() const override { return true; }
    int numberOfRowsInSection(TableView&, int) override { return int(m_albums.size()); }
    TableViewCell* cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) override;
    void openAlbum(int row);

    // Logs in with the "user_photos" read permission, then presents the album
    // table in its own navigation controller; `picked` hears the picture and
    // its name. Without a configured social network the log-in error
    // ("Error_SocialNetworkNotAvailable") is shown instead.
    using PickedBlock = std::function<void(const platform::ImagePtr& image, const QString& name)>;
    static void showAlbums(PickedBlock picked);

private:
    FacebookService& service() const;
    FacebookService* m_service = nullptr;
    QList<FacebookAlbumInfo> m_albums;
    platform::ImagePtr m_image;
    QString m_name;
    QImage m_cancelHudImage;
    bool m_loaded = false;
    std::weak_ptr<FacebookPhotoPickerViewController> m_photoPicker;
};

} // namespace inkora
