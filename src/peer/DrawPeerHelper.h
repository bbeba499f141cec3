#pragma once
// The shared-drawing protocol over a peer session: every change of the canvas is
// sent to the peers as one frame (a 32-bit type, then its payload), but only while
// this device may send commands.
#include "platform/graphics/Image.h"

#include <QByteArray>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include <memory>

namespace inkora {

class DrawPeerHelper;
class DrawableImageView;
class DrawingInfo;
class MainViewController;
class MultiPeerInterface;

class DrawPeerHelperDelegate {
public:
    virtual ~DrawPeerHelperDelegate() = default;
    // A whole document arrived from a peer.
    virtual void drawPeerHelperNewInfoAvailable(DrawPeerHelper& helper, const std::shared_ptr<DrawingInfo>& info) = 0;
};

class DrawPeerHelper {
public:
    enum FrameType : quint32 {
        kNewInfo = 0x10005,
        kUndo = 0x10006,
        kRedo = 0x10007,
        kMergeToForeground = 0x10008,
        kMergeToBackground = 0x10009,
        kForeground = 0x1000A,
        kBackground = 0x1000B,
        kForegroundRect = 0x1000C,
        kSwap = 0x1000D,
        kMaskToForeground = 0x1000E,
        kBackgroundOnTop = 0x1000F,
        kFlipped = 0x10010,
    };

    DrawPeerHelper(std::shared_ptr<MultiPeerInterface> peerInterface, MainViewController* vc);

    const std::shared_ptr<MultiPeerInterface>& peerInterface() const { return m_interface; }
    DrawPeerHelperDelegate* delegate() const { return m_delegate; }
    void setDelegate(DrawPeerHelperDelegate* d) { m_delegate = d; }
    DrawableImageView* drawableImage() const;
    void setDrawableImage(DrawableImageView* canvas);

    // Sends the whole document to every connected peer.
    void newInfoPicked(const std::shared_ptr<DrawingInfo>& info);

    void didUndo();
    void didRedo();
    void didMergeToForeground();
    void didMergeToBackground();
    void didChangeForeground(const platform::ImagePtr& image);
    void didChangeBackground(const platform::ImagePtr& image);
    void didChangeForegroundRect(const QRectF& rect, const platform::ImagePtr& image);
    void didSwapForegroundAndBackground();
    void didMaskToForeground();
    void didChangeBackgroundOnTopTo(bool onTop);
    void flipped(bool horizontal, bool vertical, double degrees, const QRectF& cropped, const QSizeF& resized);

    // A document received whole: handed to the delegate.
    void receivedInfo(const std::shared_ptr<DrawingInfo>& info);

private:
    bool maySend() const;
    void send(quint32 type, const QByteArray& payload = {});

    std::shared_ptr<MultiPeerInterface> m_interface;
    MainViewController* m_vc;
    DrawPeerHelperDelegate* m_delegate = nullptr;
    QPointer<DrawableImageView> m_canvas;
};

} // namespace inkora
