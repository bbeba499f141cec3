#pragma once
// The thumbnail grid of a remote folder: one cell per file, thumbnails loaded
// only for the rows on screen (plus one), kept in a memory cache, further pages
// asked for when scrolling ends at the bottom.
#include "services/RemoteFilesDataSource.h"
#include "platform/uikit/Animation.h"
#include "ui/PickerScrollView.h"

#include <QCache>
#include <QImage>
#include <QPointer>

#include <memory>
#include <mutex>

namespace inkora {

class ActivityIndicatorView;
class ImageListView;
class OutlineLabel;

class ImageListImageView : public QWidget {
    Q_OBJECT
public:
    ImageListImageView(UserFile file, ImageListView* parent);

    const UserFile& file() const { return m_file; }
    UserFile& mutableFile() { return m_file; }
    QImage image() const { return m_image; }
    void setImage(const QImage& image);
    OutlineLabel* captionLabel() const { return m_caption; }
    ActivityIndicatorView* activityView() const { return m_activity; }
    int index() const { return m_index; }
    void setIndex(int i) { m_index = i; }
    ImageListView* parentList() const { return m_parent; }

    void beginLoading();
    void unload();
    // The caption a file gets: none without remotePath, else the title or the
    // last path component of remotePath.
    static QString captionForFile(const UserFile& file);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    UserFile m_file;
    QPointer<ImageListView> m_parent;
    QImage m_image;
    double m_alpha = 1;
    int m_index = 0;
    OutlineLabel* m_caption = nullptr;
    ActivityIndicatorView* m_activity = nullptr;
    platform::Animation::Handle m_fade;
};

class ImageListView : public PickerScrollView {
    Q_OBJECT
public:
    using FilesBlock = RemoteFilesDataSource::FilesBlock;
    using ImageDidLoadBlock = std::function<void(ImageListImageView* cell)>;
    enum ContentMode { ScaleToFill = 0, AspectFit = 1, AspectFill = 2 };

    explicit ImageListView(QWidget* parent = nullptr);
    ImageListView(const QRectF& frame, double pageWidth, double pageHeight, double horizontalPadding,
                  double verticalPadding, QWidget* parent = nullptr);
    ~ImageListView() override;

    std::shared_ptr<RemoteFilesDataSource> dataSource() const { return m_dataSource.lock(); }
    void setDataSource(const std::shared_ptr<RemoteFilesDataSource>& source) { m_dataSource = source; }
    ImageDidLoadBlock imageDidLoadBlock() const { return m_imageDidLoad; }
    void setImageDidLoadBlock(ImageDidLoadBlock b) { m_imageDidLoad = std::move(b); }
    int imageContentMode() const { return m_contentMode; }
    void setImageContentMode(int mode) { m_contentMode = mode; }
    const QString& path() const { return m_path; }
    void setPath(const QString& p) { m_path = p; }

    const QList<ImageListImageView*>& allViews() const { return m_all; }
    const QList<ImageListImageView*>& visibleViews() const { return m_visible; }
    bool noMorePages() const { return m_noMorePages; }
    bool pagingRequestInProgress() const { return m_pagingInProgress; }
    const QVariant& nextPageId() const { return m_nextPageId; }

    void loadDataWithBlock(FilesBlock block);
    void loadPagedDataWithBlock(FilesBlock block);
    void updateVisibleViews();
    ImageListImageView* createImageViewForFile(const UserFile& file);
    // The grid cell inside the highlighted cell (null when none).
    ImageListImageView* highlightedImageView() const;
    // Scrolling ended (a wheel or a fling came to rest): at the bottom, the next
    // page is asked for.
    void scrollViewDidEndDecelerating();

    // The indexes of the cells on screen: [first, last) of n × f … n × (f + v + 1).
    struct Range {
        int first = 0;
        int end = 0;
    };
    static Range visibleRange(double width, double height, double offsetY, double pageWidth, double pageHeight,
                              double horizontalPadding, double verticalPadding);

    // The thumbnail memory cache: thread-safe, bounded by bytes.
    static constexpr qint64 kCacheBytes = 64LL * 1024 * 1024;
    std::optional<QImage> cachedImage(const QString& key) const;
    void cacheImage(const QString& key, const QImage& image);

protected:
    void didScroll() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void setUpList();
    void addFiles(const QList<UserFile>& files);
    std::weak_ptr<RemoteFilesDataSource> m_dataSource;
    ImageDidLoadBlock m_imageDidLoad;
    int m_contentMode = AspectFit;
    QString m_path;
    QList<ImageListImageView*> m_all;
    QList<ImageListImageView*> m_visible;
    mutable std::mutex m_cacheMutex;
    QCache<QString, QImage> m_cache;
    bool m_noMorePages = false;
    bool m_pagingInProgress = false;
    QVariant m_nextPageId;
    bool m_endCheckQueued = false;
    // Outlives the list for blocks that arrive after it is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace inkora
