#pragma once
#include "platform/uikit/BarButtonItem.h"
#include "shell/BaseHelper.h"
#include "services/PackageImage.h"

#include <QList>
#include <QString>

#include <memory>

namespace inkora {

class DrawableImageView;
class PackageImageListViewController;
class StampOverlay;

// The stamp mode: stamps of the stamp package, picked from the list in the side
// panel, placed as movable overlays and burned into the foreground together (one
// undo step) on Done.
class StampHelper : public BaseHelper {
    Q_OBJECT
public:
    using BarItem = platform::BarButtonItem::Ptr;
    // The stamp package of the running edition.
    static QString stampPackageId();

    explicit StampHelper(MainViewController* vc);
    ~StampHelper() override;

    // Enters the mode with the stamp list in the side panel (the argument is ignored).
    void startStamp(const QString& sender = QString());
    void updateToolbar();
    // A stamp picked in the list: its full picture is fetched and placed. Refused
    // (false) while another stamp is still being fetched.
    bool pickStamp(const PackageImagePtr& image);
    void downloadFullSizeImage(const PackageImagePtr& image);
    void cancelHudTapped();
    void finishDownloadFullSizeImage(const PackageImageRequest& request);
    StampOverlay* createStampOverlayWithImage(const platform::ImagePtr& image, const PackageImagePtr& packageImage);
    void toggle();
    void stampDone();
    void finishStamp();
    void stampCancel();
    void confirmStampCancel();
    void cleanup();

    bool isRunning() const { return bool(m_stampVC); }
    const std::shared_ptr<PackageImageListViewController>& stampVC() const { return m_stampVC; }
    const std::shared_ptr<PackageImageRequest>& fullStampRequest() const { return m_fullStampRequest; }
    const QList<BarItem>& toolbarItems() const { return m_toolbarItems; }
    double fitScale() const { return m_fitScale; }
    // The stamp overlays on the canvas.
    int stampCount() const;

private:
    DrawableImageView* canvas() const;

    std::shared_ptr<PackageImageListViewController> m_stampVC;
    std::shared_ptr<PackageImageRequest> m_fullStampRequest;
    // The download the HUD's cancel was tapped for: it places nothing, even when
    // its last byte had already come.
    std::weak_ptr<PackageImageRequest> m_cancelledRequest;
    QList<BarItem> m_toolbarItems;
    double m_fitScale = 1;
    bool m_finishing = false;
};

} // namespace inkora
