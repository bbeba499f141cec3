#pragma once
// Stand-in for the server image packages (StampPackageImage, StampPackageImagesRequest,
// StampPackageImageRequest): the same calls, served from the package folders the
// program ships under <resources>/stamps/<package identifier>/ instead of the
// download cache. To be replaced by the server package classes.
#include "platform/foundation/Error.h"
#include "platform/graphics/Image.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace inkora {

// One entry of a package list.
struct StampPackageImage {
    QString packageId;
    QString fileName;
    QString thumbnailFileName;
    QString category = QStringLiteral("?");
    bool canTint = false;
};

// The list of one package.
class StampPackageImagesRequest {
public:
    explicit StampPackageImagesRequest(QString packageId) : m_packageId(std::move(packageId)) {}
    const QString& packageId() const { return m_packageId; }
    // Reads the package list (worker thread safe). False with error() on failure.
    bool makeSynchronousRequest();
    const QList<StampPackageImage>& result() const { return m_result; }
    const platform::OptionalError& error() const { return m_error; }

    // The list of a package's wire form: a JSON array of objects with "FileName",
    // "ThumbnailFileName", "Category" and "CanTint"; entries whose names are not
    // plain file names are skipped.
    static QList<StampPackageImage> parse(const QByteArray& json, const QString& packageId, bool* ok = nullptr);
    // The folder that holds a package's list and files.
    static QString folderForPackage(const QString& packageId);

private:
    QString m_packageId;
    QList<StampPackageImage> m_result;
    platform::OptionalError m_error;
};

// One image or thumbnail of a package. The request runs on a worker thread;
// cancel() may come from the main thread at any time.
class StampPackageImageRequest {
public:
    using ProgressBlock = std::function<void(double)>;
    static constexpr int kCancelledCode = -999;

    StampPackageImageRequest(StampPackageImage image, bool thumbnail) : m_packageImage(std::move(image)), m_thumbnail(thumbnail)
    {
    }
    const StampPackageImage& packageImage() const { return m_packageImage; }
    QString localPath() const;
    void setProgressBlock(ProgressBlock block);
    bool makeSynchronousRequest();
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }
    platform::ImagePtr image() const;
    platform::OptionalError error() const;

    // Whether a package's list is at hand without the network.
    static bool downloadPathExistsForProductId(const QString& packageId);
    // The background prefetch of every full image of a list: the shipped
    // packages are all local, so nothing is left to fetch.
    static void downloadFullImages(const QList<StampPackageImage>&, const QString&) {}

private:
    StampPackageImage m_packageImage;
    bool m_thumbnail;
    std::atomic<bool> m_cancelled{false};
    mutable std::mutex m_mutex;
    ProgressBlock m_progress;
    platform::ImagePtr m_image;
    platform::OptionalError m_error;
};

} // namespace inkora
