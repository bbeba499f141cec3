#pragma once
// The full-screen picker over a remote folder: the thumbnail grid, a tap
// downloads the file under a cancellable progress HUD and the screen closes
// with the picture (a PDF's first page, or a text or HTML page, when the file
// is one).
#include "platform/graphics/Image.h"
#include "sources/ImageListView.h"
#include "ui/BaseViewController.h"

#include <QImage>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>

namespace inkora {

class ProgressHud;
class ServiceRequest;

class ImageListViewController : public BaseViewController {
    Q_OBJECT
public:
    // (the picked picture, the picked file's remote path); nothing on cancel.
    using PickedBlock = std::function<void(const platform::ImagePtr& image, const QString& fileName)>;

    ImageListViewController();
    ~ImageListViewController() override;

    ImageListView* imageListView();
    platform::ImagePtr image() const { return m_image; }
    const QString& fileName() const { return m_fileName; }
    QImage cancelHudImage() const { return m_cancelHudImage; }
    void setCancelHudImage(const QImage& img) { m_cancelHudImage = img; }
    QRectF rect() const { return m_rect; }
    void setRect(const QRectF& r) { m_rect = r; }
    const std::shared_ptr<ServiceRequest>& request() const { return m_request; }
    // The folder browsed (kept alive by the screen).
    void setDataSource(std::shared_ptr<RemoteFilesDataSource> source);
    const std::shared_ptr<RemoteFilesDataSource>& dataSource() const { return m_source; }

    void firstWillAppear() override;
    // Downloads the highlighted file; refused while a download runs.
    void selectCurrentImage();
    void cancelHudTapped();

    // The first page of a PDF, its longer side 2048 pixels, on white; null when
    // the file is no readable PDF.
    static QImage imageFromPdfDocument(const QString& path);
    static constexpr int kPdfLongerSide = 2048;
    // A text or HTML page laid out at `size`'s width on white, as tall as its
    // text (at most kMaxDocumentHeightFactor widths); null when the file is
    // neither or cannot be read. An HTML page's pictures, scripts and links to
    // other files are not loaded.
    static QImage imageFromWebViewDocument(const QString& path, const QSizeF& size);
    static constexpr int kMaxDocumentHeightFactor = 8;
    static constexpr qint64 kMaxDocumentBytes = 4 * 1024 * 1024;
    // A usable rendering rectangle: positive finite sides, every value ≤ 2147483646.
    static bool isUsableRect(const QRectF& r);

    // Presents the picker over `source` with `title`; `picked` hears the picture
    // once it is chosen (not on cancel).
    static std::shared_ptr<ImageListViewController> showFolder(const std::shared_ptr<RemoteFilesDataSource>& source,
                                                               const QString& title, const QRectF& rect,
                                                               PickedBlock picked);

protected:
    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    // What a finished download becomes (main thread).
    virtual void downloadFinished(const platform::OptionalError& error, const QString& path, const UserFile& file);

private:
    void layoutGrid();
    void hideHuds();
    ImageListView* m_grid = nullptr;
    std::shared_ptr<RemoteFilesDataSource> m_source;
    platform::ImagePtr m_image;
    QString m_fileName;
    QImage m_cancelHudImage;
    QRectF m_rect = QRectF(0, 0, 2048, 2048);
    std::shared_ptr<ServiceRequest> m_request;
    quint64 m_downloadGeneration = 0;
    QPointer<ProgressHud> m_hud;
    QPointer<ProgressHud> m_listHud;
    bool m_closed = false;
};

} // namespace inkora
