#pragma once
#include "platform/uikit/BarButtonItem.h"
#include "shell/BaseHelper.h"
#include "sources/StampPackageImages.h"

#include <QList>
#include <QString>

#include <memory>

namespace inkora {

class DrawableImageView;
class StampPackageListViewController;
class StampOverlay;

// The stamp mode: stamps of the stamp package, picked from the list in the side
// panel, placed as movable overlays and burned into the foreground together (one
// undo step) on Done.
class StampHelper : public BaseHelper {
    Q_OBJECT
public:
    using BarItem = platform::BarButtonItem::Ptr;
    static const QString kStampPackageId;

    explicit StampHelper(MainViewController* vc);
    ~StampHelper() override;

    // Enters the mode with the stamp list in the side panel (the argument is ignored).
    void startStamp(const QString& sender = QString());
    void updateToolbar();
    // A stamp picked in the list: its full picture is fetched and placed. Refused
    // (false) while another stamp is still being fetched.
    bool pickStamp(const StampPackageImage& image);
    void downloadFullSizeImage(const StampPackageImage& image);
    void cancelHudTapped();
    void finishDownloadFullSizeImage(const StampPackageImageRequest& request);
    StampOverlay* createStampOverlayWithImage(const platform::ImagePtr& image, const StampPackageImage& packageImage);
    void toggle();
    void stampDone();
    void finishStamp();
    void stampCancel();
    void confirmStampCancel();
    void cleanup();

    bool isRunning() const { return bool(m_stampVC); }
    const std::shared_ptr<StampPackageListViewController>& stampVC() const { return m_stampVC; }
    const std::shared_ptr<StampPackageImageRequest>& fullStampRequest() const { return m_fullStampRequest; }
    const QList<BarItem>& toolbarItems() const { return m_toolbarItems; }
    double fitScale() const { return m_fitScale; }
    // The stamp overlays on the canvas.
    int stampCount() const;

private:
    DrawableImageView* canvas() const;

    std::shared_ptr<StampPackageListViewController> m_stampVC;
    std::shared_ptr<StampPackageImageRequest> m_fullStampRequest;
    QList<BarItem> m_toolbarItems;
    double m_fitScale = 1;
    bool m_finishing = false;
};

} // namespace inkora
