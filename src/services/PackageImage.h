#pragma once
// Server image packages: the entries of a package list, the list request (kept
// in the permanent download cache), the request for one thumbnail, image or
// plain file of a package, the adapter that shows a package in the image list,
// and the background prefetch of a whole package.
#include "platform/graphics/Image.h"
#include "services/HttpServiceRequest.h"
#include "services/RemoteFilesDataSource.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>

namespace inkora {

class PackageImage {
public:
    PackageImage() = default;
    PackageImage(QString packageId, QUrl url, QString fileName, QUrl thumbnailUrl, QString thumbnailFileName,
                 QString dateLastModified, QString category, bool canTint);

    QString packageId;
    QUrl url;
    QString fileName;
    QUrl thumbnailUrl;
    QString thumbnailFileName;
    QString dateLastModified;
    QString category = QStringLiteral("?");
    bool canTint = false;

    // A file name taken from a reply: kept only when it stays inside the cache
    // folder (not absolute, no ".." component, no NUL, no backslash).
    static bool isSafeReplyFileName(const QString& name);
    // One entry from one element of a list reply (the element must be an object).
    static PackageImage fromReply(const QVariantMap& object, const QString& packageId);
};
using PackageImagePtr = std::shared_ptr<PackageImage>;
using PackageImageList = QList<PackageImagePtr>;

// The package identifiers of the running edition: its bundle identifier
// followed by the package kind ("com.veltmark.inkora" in the default edition).
namespace PackageIds {
QString stampPack();
QString collagePack();
QString backgroundPack();
QString fontPack();
} // namespace PackageIds

class PackageImagesRequest : public HttpServiceRequest {
public:
    explicit PackageImagesRequest(const QString& packageId);

    const QString& packageId() const { return m_packageId; }
    const QString& formFactor() const { return m_formFactor; }
    // The entries after a successful run.
    const PackageImageList& images() const { return m_images; }

    // "tablet" unless the device is a phone.
    static QString currentFormFactor();
    static QString downloadPathForProductId(const QString& packageId);
    static bool downloadPathExistsForProductId(const QString& packageId);
    // Starts the prefetch of every missing thumbnail and full image in the
    // background and returns at once.
    static void downloadFullImages(const PackageImageList& images, const QString& packageId);
    // The prefetch itself, run on the calling thread until every download ended:
    // one snapshot of the cache folder, then thumbnail and full image of each
    // entry in order that is missing, at most 2 (fewer than 2 cores) or 4 at once.
    static void prefetchFullImages(const PackageImageList& images, const QString& packageId);
    static int prefetchWidth();

protected:
    void postExecute() override;

private:
    QString m_packageId;
    QString m_formFactor;
    PackageImageList m_images;
};

class PackageImageRequest : public HttpServiceRequest {
public:
    // The thumbnail (true) or the full image (false) of an entry.
    PackageImageRequest(PackageImagePtr image, bool thumbnail);
    // A plain file of the package (never decoded), written to the entry's whole
    // `fileName` (which may be an absolute destination path).
    static std::shared_ptr<PackageImageRequest> fileRequest(PackageImagePtr image);

    const PackageImagePtr& packageImage() const { return m_image; }
    const QString& localPath() const { return m_localPath; }
    platform::ImagePtr image() const { return m_decoded; }
    bool doNotPopulateImage() const { return m_doNotPopulateImage; }
    void setDoNotPopulateImage(bool on) { m_doNotPopulateImage = on; }

    static constexpr double kTimeout = 300;

protected:
    PackageImageRequest(PackageImagePtr image, const QString& fileName, const QUrl& url);
    void preExecute() override;
    void postExecute() override;

private:
    static QUrl urlFor(const PackageImagePtr& image, const QString& fileName, bool plainFile);
    PackageImagePtr m_image;
    QString m_localPath;
    platform::ImagePtr m_decoded;
    bool m_doNotPopulateImage = false;
    bool m_invalid = false;
};

// A server package as a remote folder: one file per entry, the entry as the
// file's extraInfo; the downloads go through PackageImageRequest.
class PackageImagesDataSource : public RemoteFilesDataSource {
public:
    PackageImagesDataSource(QString productId, PackageImageList images);
    const QString& productId() const { return m_productId; }
    const PackageImageList& packageImages() const { return m_images; }

    void getFilesMetadata(FilesBlock block, const QString& path) override;
    std::shared_ptr<ServiceRequest> downloadUserFile(const UserFile& file, PathBlock block,
                                                     ProgressBlock progress) override;
    void downloadThumbnailForUserFile(const UserFile& file, PathBlock block) override;

    static PackageImagePtr entryOf(const UserFile& file);

private:
    QString m_productId;
    PackageImageList m_images;
};

} // namespace inkora
