#pragma once
#include "effects/CollageView.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/uikit/BarButtonItem.h"
#include "shell/BaseHelper.h"
#include "services/PackageImage.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace inkora {

class DrawableImageView;
class MutableUIImage;
using MutableUIImagePtr = std::shared_ptr<MutableUIImage>;
class PackageImageListViewController;
class ProgressHud;
struct TapInfo;

// Collage mode: a frame (a picture of the collage frame package or the user's
// own) becomes the background of a new drawing; a tap on one of its transparent
// holes picks a picture for it, placed as a CollageView that shows only inside
// the hole. Done burns the pictures through their hole masks and the frame over
// them and opens the result as the background of a new drawing; Cancel brings
// back the drawing from before the mode. Main thread only.
class CollageHelper : public BaseHelper {
    Q_OBJECT
public:
    using BarItem = platform::BarButtonItem::Ptr;
    // The collage frame package of the running edition.
    static QString collagePackageId() { return PackageIds::collagePack(); }

    explicit CollageHelper(MainViewController* vc);
    ~CollageHelper() override;

    // --- the frames list ---
    // Opens the frames list (after the network check; the argument is ignored).
    void startCollage(const QString& sender = QString());
    // A frame chosen in the list: remembered, then downloaded. Refused (false)
    // while another frame is still being downloaded.
    bool collagePicked(const PackageImagePtr& image, int index);
    void attemptCollageDownload();
    void downloadFullSizeImage();
    void cancelHudTapped();
    // The list's own-picture button: any picture as frame.
    void customImageTapped();
    // Enters the mode with the frame as the background of a new drawing.
    void finishDownloadFullSizeImage(const platform::ImagePtr& frame);

    // --- the mode ---
    void collageDone();
    void collageCancel(bool fromToolbar);
    void confirmCollageCancel();

    // --- holes ---
    // A tap on the canvas while the mode runs (the screen's view coordinates).
    void tapped(const TapInfo& tap);
    // A tap at a canvas point: opens the picker when it lies on a transparent
    // background pixel of an acceptable hole. `tappedView` is the placed picture
    // that the next picture replaces (null for an empty hole). False when no hole
    // was accepted.
    bool showImagePickerAtCanvasPoint(const QPointF& point, CollageView* tappedView);
    // A picture for the current hole (the image sources' collage delivery).
    void insertImage(const platform::ImagePtr& image);
    CollageView* internalInsertImage(const platform::ImagePtr& image);

    // --- state ---
    bool isListOpen() const { return bool(m_collageVC); }
    bool isActive() const { return m_active; }
    const std::shared_ptr<PackageImageListViewController>& collageVC() const { return m_collageVC; }
    const std::shared_ptr<PackageImageRequest>& fullImageRequest() const { return m_fullImageRequest; }
    const PackageImagePtr& pickedImage() const { return m_pickedImage; }
    int imagesInserted() const { return m_imagesInserted; }
    QRectF maskRect() const { return m_maskRect; }
    const QImage& mask() const { return m_mask; }
    CollageView* currentView() const { return m_currentView.data(); }
    const QList<BarItem>& toolbarItems() const { return m_toolbarItems; }
    // The picture overlays on the canvas, back to front.
    QList<CollageView*> collageViews() const;

    // Draws every picture through its hole mask into the canvas's foreground, then
    // the background (the frame) over the whole of it, with undo recording off.
    static void burnPictures(DrawableImageView& canvas, const QList<CollageView*>& views);

    // Copies the finished collage's pixel bytes out of the canvas before the
    // canvas goes; false when they cannot be kept whole (a test may replace it).
    std::function<MutableUIImagePtr(const MutableUIImage& layer)> keepPixels;
    // The layer's pixels in a new bitmap of its size, top row first (the layer keeps
    // its rows bottom first); nullptr when they cannot be held. The usual keepPixels.
    static MutableUIImagePtr copyTopRowFirst(const MutableUIImage& layer);
    // The bytes copied whole into `kept`; false when they cannot be held.
    static bool copyPixels(const std::uint8_t* bytes, qint64 length, QByteArray& kept);

private:
    DrawableImageView* canvas() const;
    void presentCollageViewController();
    void dismissCollageViewController(std::function<void()> completion);
    void cleanupCollageVC();
    void assignDoubleTapBlock();
    void finishDownloadRequest(const std::shared_ptr<PackageImageRequest>& request);
    void editFrame(const platform::ImagePtr& picture, const std::optional<platform::Color>& fill);
    bool saveLastImage();
    void pickCollage(const platform::ImagePtr& frame);
    void updateToolbarItems();
    void popToolbarItems();
    void finishCollage();
    bool burnInCollage();
    void removeCollages();
    void restoreState();

    std::shared_ptr<PackageImageListViewController> m_collageVC;
    PackageImagePtr m_pickedImage;
    std::optional<platform::Color> m_fillColor;
    std::shared_ptr<PackageImageRequest> m_fullImageRequest;
    BarItem m_customImageBarButtonItem;
    QList<BarItem> m_toolbarItems;
    int m_imagesInserted = 0;
    QPointer<CollageView> m_currentView;
    QImage m_mask; // alpha only, maskRect's size
    QRectF m_maskRect;
    bool m_active = false;
    bool m_applying = false;
    bool m_finishing = false;
};

} // namespace inkora
