#pragma once
// A session with nearby devices as the drawing screen sees it: who may draw, how
// many are connected, the session's start and end, and the frames sent to them.
// The transport itself (discovery, naming, hosting or joining) lives behind it.
#include "platform/graphics/Image.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace inkora {

class MainViewController;

class MultiPeerInterface {
public:
    // Answers true to stop the blocks after it.
    using SessionBlock = std::function<bool(MultiPeerInterface&)>;
    using SessionBlockPtr = std::shared_ptr<SessionBlock>;

    virtual ~MultiPeerInterface() = default;

    MainViewController* rootViewController() const { return m_root; }
    void setRootViewController(MainViewController* vc) { m_root = vc; }
    QString serviceType() const { return m_serviceType; }
    void setServiceType(const QString& type) { m_serviceType = type; }

    // A block already present is not added twice.
    void addSessionStartedBlock(const SessionBlockPtr& block);
    void addSessionEndedBlock(const SessionBlockPtr& block);
    void removeSessionStartedBlock(const SessionBlockPtr& block);
    void removeSessionEndedBlock(const SessionBlockPtr& block);
    std::size_t sessionStartedBlockCount() const { return m_started.size(); }
    std::size_t sessionEndedBlockCount() const { return m_ended.size(); }

    virtual bool isHost() const { return m_host; }
    // Whether this device may send drawing commands.
    virtual bool isInControl() const { return m_inControl; }
    virtual int connectedPeerCount() const;

    virtual void start() {}
    virtual void stop() {}
    // Sends one frame to every connected peer.
    virtual void sendFrame(const QByteArray& frame) { (void)frame; }

    virtual void applicationWillEnterBackground() {}
    virtual void applicationWillEnterForeground() {}
    virtual void applicationWillTerminate() { stop(); }

protected:
    // For transports: the session's state and its start and end (on the main queue).
    void setHost(bool host) { m_host = host; }
    void setInControl(bool inControl) { m_inControl = inControl; }
    void setConnectedPeerCount(int count);
    void sessionStarted();
    void sessionEnded();

private:
    static void run(const std::vector<SessionBlockPtr>& blocks, MultiPeerInterface& self);

    MainViewController* m_root = nullptr;
    QString m_serviceType;
    std::vector<SessionBlockPtr> m_started;
    std::vector<SessionBlockPtr> m_ended;
    bool m_host = false;
    bool m_inControl = false;
    mutable std::mutex m_peersLock;
    int m_peerCount = 0;
};

// The transport that the toolbox command starts. Until discovery on the local
// network is installed here, a started session finds no peers.
class MultiPeerHelper : public MultiPeerInterface {
public:
    // The display name comes from the standard store's "MultiPeerHelperDisplayName".
    MultiPeerHelper();
    QString displayName() const { return m_displayName; }
    void setCancelImage(platform::ImagePtr image) { m_cancelImage = std::move(image); }
    void start() override { m_running = true; }
    void stop() override { m_running = false; }
    bool isRunning() const { return m_running; }

private:
    QString m_displayName;
    platform::ImagePtr m_cancelImage;
    bool m_running = false;
};

} // namespace inkora
