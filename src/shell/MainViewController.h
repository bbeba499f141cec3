#pragma once
#include "platform/graphics/Image.h"
#include "ui/ScrollViewController.h"

#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

namespace inkora {

class RootViewController;
class StateHelper;
class DrawHelper;
class ToolHelper;
class ShareHelper;
class TextHelper;
class CollageHelper;
class StampHelper;
class ShapeHelper;
class EffectHelper;
class InsertHelper;
class ImagePickerHelper;
class BlenderHelper;

// The drawing screen: the zoomable container of the canvas and the hub through
// which the features reach one another. It owns the twelve feature helpers,
// keeps the hand-over state of a picture another program passed in, and starts
// the session on its first appearance.
class MainViewController : public ScrollViewController {
    Q_OBJECT
public:
    explicit MainViewController(RootViewController* root);
    ~MainViewController() override;

    // --- hand-over state ---
    QUrl launchImageUrl() const { return m_launchImageUrl; }
    void setLaunchImageUrl(const QUrl& url) { m_launchImageUrl = url; }
    QUrl returnUrl() const { return m_returnUrl; }
    void setReturnUrl(const QUrl& url) { m_returnUrl = url; }
    platform::ImagePtr returnImage() const { return m_returnImage; }
    void setReturnImage(platform::ImagePtr image) { m_returnImage = std::move(image); }
    QString returnText() const { return m_returnText; }
    void setReturnText(const QString& text) { m_returnText = text; }

    RootViewController* rootViewController() const;

    // --- the helpers (each null until it has been made) ---
    StateHelper* stateHelper() const { return m_stateHelper.get(); }
    DrawHelper* drawHelper() const { return m_drawHelper.get(); }
    ToolHelper* toolHelper() const { return m_toolHelper.get(); }
    ShareHelper* shareHelper() const { return m_shareHelper.get(); }
    TextHelper* textHelper() const { return m_textHelper.get(); }
    CollageHelper* collageHelper() const { return m_collageHelper.get(); }
    StampHelper* stampHelper() const { return m_stampHelper.get(); }
    ShapeHelper* shapeHelper() const { return m_shapeHelper.get(); }
    EffectHelper* effectHelper() const { return m_effectHelper.get(); }
    InsertHelper* insertHelper() const { return m_insertHelper.get(); }
    ImagePickerHelper* imageHelper() const { return m_imageHelper.get(); }
    BlenderHelper* blenderHelper() const { return m_blenderHelper.get(); }

    // Touches on the canvas go to the canvas helper.
    void tapped(const TapInfo& tap) override;
    void longTapState(const TapInfo& where, GestureState state) override;

    void firstWillAppear() override;

    // Called with each helper right after it is made (tests watch the order).
    static void setHelperCreatedHook(std::function<void(MainViewController&, QObject& helper)> hook);

private:
    template <class T>
    std::unique_ptr<T> make();

    QUrl m_launchImageUrl;
    QUrl m_returnUrl;
    platform::ImagePtr m_returnImage;
    QString m_returnText;
    QPointer<RootViewController> m_root;

    std::unique_ptr<StateHelper> m_stateHelper;
    std::unique_ptr<DrawHelper> m_drawHelper;
    std::unique_ptr<ToolHelper> m_toolHelper;
    std::unique_ptr<ShareHelper> m_shareHelper;
    std::unique_ptr<TextHelper> m_textHelper;
    std::unique_ptr<CollageHelper> m_collageHelper;
    std::unique_ptr<StampHelper> m_stampHelper;
    std::unique_ptr<ShapeHelper> m_shapeHelper;
    std::unique_ptr<EffectHelper> m_effectHelper;
    std::unique_ptr<InsertHelper> m_insertHelper;
    std::unique_ptr<ImagePickerHelper> m_imageHelper;
    std::unique_ptr<BlenderHelper> m_blenderHelper;
};

} // namespace inkora
