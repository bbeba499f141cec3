#pragma once
// Drawing together over a peer session. While this device is in control and has a
// connected peer, every stroke of its tools (this helper is their drawDelegate),
// every layer change, edit and new document of its canvas is sent as one drawing
// message; messages that arrive are checked and applied to the local canvas, strokes
// by replaying them on the same tool marked automated (so they are not sent back).
//
// Every peer of a session is linked to every other, so the device in control sends
// to all of them directly; a device applies drawing messages only from the peer in
// control (never its own) and drops any other sender's at once.
//
// The helper also makes the drawing screen follow the control state: without
// control the toolbar turns red, the bar buttons and the canvas are locked and
// every popup closes; a floating peer button opens the session's chat screen.
#include "peer/DrawPeerProtocol.h"
#include "peer/MultiPeerInterface.h"
#include "platform/graphics/Image.h"
#include "tools/DrawToolActionDelegate.h"

#include <QByteArray>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QPushButton>

#include <array>
#include <memory>
#include <set>
#include <vector>

namespace inkora {

namespace platform {
class AlertView;
class NavigationController;
}
class BaseDrawTool;
class DrawPeerHelper;
class MessagesViewController;
class DrawableImageView;
class DrawingInfo;
class MainViewController;
class ProgressHud;

class DrawPeerHelperDelegate {
public:
    virtual ~DrawPeerHelperDelegate() = default;
    // A whole document arrived from a peer and is to become the current drawing.
    virtual void drawPeerHelperNewInfoAvailable(DrawPeerHelper& helper, const std::shared_ptr<DrawingInfo>& info) = 0;
    // Merges and edits go through the canvas session (no question, its own HUD);
    // without one they are applied to the canvas directly.
    virtual void drawPeerHelperMergeToForeground(DrawPeerHelper& helper);
    virtual void drawPeerHelperMergeToBackground(DrawPeerHelper& helper);
    virtual void drawPeerHelperEdit(DrawPeerHelper& helper, bool flipH, bool flipV, double degrees, const QRectF& crop,
                                    const QSizeF& resize);
};

class DrawPeerHelper : public DrawToolActionDelegate {
public:
    DrawPeerHelper(std::shared_ptr<MultiPeerInterface> peerInterface, MainViewController* vc);
    ~DrawPeerHelper() override;
    DrawPeerHelper(const DrawPeerHelper&) = delete;
    DrawPeerHelper& operator=(const DrawPeerHelper&) = delete;

    const std::shared_ptr<MultiPeerInterface>& peerInterface() const { return m_interface; }
    DrawPeerHelperDelegate* delegate() const { return m_delegate; }
    void setDelegate(DrawPeerHelperDelegate* d) { m_delegate = d; }
    DrawableImageView* drawableImage() const;
    // Adopts a canvas: this helper becomes the drawDelegate of every tool in it.
    void setDrawableImage(DrawableImageView* canvas);

    // In control, and at least one peer connected.
    bool shouldSendCommands() const;

    // --- strokes (the tools' reports) ---
    void drawToolBeginAtPoint(BaseDrawTool& tool, QPointF point) override;
    void drawToolMoved(BaseDrawTool& tool, QPointF point) override;
    void drawToolMoveEnded(BaseDrawTool& tool) override;
    void drawToolTapped(BaseDrawTool& tool, QPointF point) override;
    void sendDrawToolStartedPacket(BaseDrawTool& tool, QPointF point, bool tap);
    // The tool-start record for a tool of the canvas; none for the eye dropper, the
    // scissors and tools outside the canvas.
    std::optional<DrawPeerProtocol::ToolStart> toolStartRecord(BaseDrawTool& tool, QPointF point, bool tap) const;
    // Ends a replay: the replaying tool is no longer automated, the canvas's own
    // tool is current again.
    void finishAutomationForDrawTool();
    // Control gained: no tool of the canvas stays automated.
    void clearAutomation();
    BaseDrawTool* currentDrawTool() const { return m_currentDrawTool.get(); }
    const platform::ImagePtr& tempImage() const { return m_tempImage; }

    // --- layers, documents, edits (the canvas's reports through the canvas session) ---
    void newInfoPicked(const std::shared_ptr<DrawingInfo>& info);
    void notifyPeersOfNewDrawingInfo(const std::shared_ptr<DrawingInfo>& info);
    static QByteArray newDrawingPayload(const DrawingInfo& info);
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

    // --- the upload's progress ---
    // A peer that has not answered a new drawing this long after the stream's own
    // time at the transport's pace no longer holds the sender up: the host removes
    // it from the session, and says so.
    static constexpr double kAnswerGraceSeconds = 10.0;
    // The longest wait for the answers to a new drawing of this many bytes.
    static double answerDeadline(qsizetype payloadBytes);
    int pendingPeerCount() const { return m_pendingPeerCount; }
    void setPendingPeerCount(int count);
    // "Uploading (done / connected)".
    QString progressText() const;

    // --- receiving ---
    // The message callback: answers whether the message was consumed.
    bool handleMessage(const MultiPeerPeerPtr& from, std::uint32_t type, std::uint32_t length, const char* bytes);
    // Drawing messages dropped (malformed or refused), in this process.
    static int droppedFrameCount();
    static void resetDroppedFrameCount();

    // A whole document received: handed to the delegate.
    void receivedInfo(const std::shared_ptr<DrawingInfo>& info);
    // The document builder that a received drawing is checked with (exposed for tests).
    static std::shared_ptr<DrawingInfo> parseNewDrawing(const QByteArray& payload);

    // --- control hand-over and the peer button ---
    // Applies the control state to the drawing screen; a toast only when it changed.
    void handlePeerInControl(bool inControl, bool wasInControl);
    // On the host: asks whether the peer may draw, and hands control over on Yes.
    // A peer refused is not asked about again for this long, however often it asks;
    // what it asked meanwhile is one question when the pause ends.
    static constexpr double kRefusedPauseSeconds = 10.0;
    void handlePeerWantsControl(const MultiPeerPeerPtr& peer);
    // The drawing screen as without a session.
    void cleanup();
    void createPeerButton();
    void peerButtonTapped();
    static double peerButtonYOffset() { return 10; }
    QPushButton* peerButton() const { return m_peerButton; }
    const std::shared_ptr<MessagesViewController>& messagesViewController() const { return m_messagesVC; }
    const std::shared_ptr<platform::NavigationController>& messagesNavigationController() const
    {
        return m_messagesNavigationController;
    }
    // The bounce's heights, in 128ths of the button's height.
    static const std::array<int, 32>& bounceValues();
    static constexpr double kBounceDuration = 32.0 / 30.0;
    static constexpr double kToastSeconds = 5.0;
    void showHUDWithText(const QString& text);
    void hideHUD();

private:
    class ToolObserver;

    void send(std::uint32_t type, const QByteArray& payload = {});
    void sendAfterStrokeReports(std::uint32_t type, const QByteArray& payload = {});
    void flushMoves();
    bool authorize(const MultiPeerPeerPtr& from, std::uint32_t type) const;
    void apply(const MultiPeerPeerPtr& from, std::uint32_t type, std::uint32_t length, const char* bytes);
    // Ends a replayed stroke whose sender no longer draws (gone, or control moved on).
    void endReplayUnlessFrom(const MultiPeerPeerPtr& holder);
    static void drop(const char* why, std::uint32_t type);

    void handleNewImagePacket(const char* bytes, std::uint32_t length, const MultiPeerPeerPtr& peer);
    void parseNewImagePacket(const QByteArray& payload, const MultiPeerPeerPtr& peer);
    void handleDrawToolStartedPacket(const char* bytes, std::uint32_t length);
    void handleDrawToolMovedPacket(const char* bytes, std::uint32_t length);
    void handleDrawToolEndedPacket();
    void handleNewImageReceived(const MultiPeerPeerPtr& peer);
    void handleNewTempImagePacket(const char* bytes, std::uint32_t length);
    void handleChangeLayer(const char* bytes, std::uint32_t length, bool foreground);
    void handleForegroundRectChange(const char* bytes, std::uint32_t length);
    void handleBackgroundOnTop(const char* bytes, std::uint32_t length);
    void handleCropped(const char* bytes, std::uint32_t length);
    void handleTextMessage();
    void armMessagesDismissBlock();
    std::shared_ptr<DrawToolActionDelegate> toolObserver() const;
    void peerDisconnected(const MultiPeerPeerPtr& peer);
    // The upload's deadline: whoever has not answered upload number `upload` is dropped.
    void dropSilentPeers(int upload);
    // The upload HUD's cancel: this user goes on while the peers still load it.
    void stopShowingUpload();
    bool uploadHudIsCurrent() const;
    platform::ImagePtr decodeLayer(const char* bytes, std::uint32_t length, int width, int height) const;

    std::shared_ptr<MultiPeerInterface> m_interface;
    MainViewController* m_vc;
    DrawPeerHelperDelegate* m_delegate = nullptr;
    QPointer<DrawableImageView> m_canvas;
    std::shared_ptr<ToolObserver> m_toolObserver;
    MultiPeerInterface::MessageBlockPtr m_messageBlock;
    MultiPeerInterface::PeerBlockPtr m_disconnectedBlock;
    MultiPeerInterface::InControlBlockPtr m_inControlBlock;
    MultiPeerInterface::SessionBlockPtr m_sessionStartedBlock;
    MultiPeerInterface::SessionBlockPtr m_sessionEndedBlock;
    MultiPeerInterface::PeerBlockPtr m_wantsControlBlock;
    QPointer<QPushButton> m_peerButton;
    std::shared_ptr<MessagesViewController> m_messagesVC;
    std::shared_ptr<platform::NavigationController> m_messagesNavigationController;
    bool m_sessionRunning = false;

    std::shared_ptr<BaseDrawTool> m_currentDrawTool;
    MultiPeerPeerPtr m_replayFrom; // whose stroke m_currentDrawTool replays
    std::shared_ptr<BaseDrawTool> m_restoreCurrentDrawTool;
    platform::ImagePtr m_tempImage;
    std::vector<QPointF> m_pendingMoves;
    bool m_moveFlushScheduled = false;

    int m_pendingPeerCount = 0;
    int m_uploadPeerCount = 0;
    std::vector<MultiPeerPeerPtr> m_pendingPeers;
    int m_upload = 0; // uploads started, so that an old deadline finds it is old
    qsizetype m_uploadBytes = 0;
    QPointer<ProgressHud> m_uploadHud;
    // Peers whose last request for control was refused: when (Dispatch::now()), and
    // whether a request of theirs waits for the pause to end.
    struct Refused {
        MultiPeerPeerPtr peer;
        double at = 0;
        bool deferred = false;
    };
    std::vector<Refused> m_refusedPeers;
    // Peers whose request for control awaits this user's answer, with the question.
    std::vector<std::pair<MultiPeerPeerPtr, std::weak_ptr<platform::AlertView>>> m_askingPeers;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace inkora
