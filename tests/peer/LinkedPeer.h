/*
 * Both primitive sends go through one delivery routine, which logs the message on the sender and
 * then queues one task for each addressed link. The task calls the receiver's notifyPeerMessage,
 * so the bytes reach its message blocks through the base class. Links are one-way raw pointers:
 * two interfaces must each link the other to talk both ways, and a linked interface must still
 * exist whenever its partner sends. Host and roles are set by hand, as nothing here negotiates
 * them.
 */
#pragma once
// Peer interfaces joined in one process: each primitive send delivers a copy of
// the bytes to the linked interfaces on a later main-queue turn, in order.
#include "peer/MultiPeerInterface.h"
#include "platform/foundation/Dispatch.h"

#include <QByteArray>

#include <memory>
#include <vector>

namespace inkora::test {

class Linked : public MultiPeerInterface {
public:
    struct Sent {
        std::uint32_t type;
        QByteArray bytes;
        bool stream;
    };
    explicit Linked(const QString& name)
        : me(std::make_shared<MultiPeerPeer>(name, std::make_shared<int>(0)))
    {
        setPeer(me);
    }
    void link(Linked& other)
    {
        links.push_back(&other);
        addPeer(other.me);
    }
    void setRole(bool host, const MultiPeerPeerPtr& hostPeer)
    {
        setHost(host);
        setHostPeer(hostPeer);
    }
    using MultiPeerInterface::sendStreamWithType;
    using MultiPeerInterface::sendType;
    void sendType(std::uint32_t type, std::uint32_t length, const void* bytes, const MultiPeerPeers& peers, bool,
                  bool) override
    {
        deliver(type, length, bytes, peers, false);
    }
    void sendStreamWithType(std::uint32_t type, std::uint32_t length, const void* bytes,
                            const MultiPeerPeers& peers) override
    {
        deliver(type, length, bytes, peers, true);
    }
    void deliver(std::uint32_t type, std::uint32_t length, const void* bytes, const MultiPeerPeers& peers, bool stream)
    {
        // The caller's buffer need not outlive this call, but the queued task does; null bytes
        // become an empty message whatever the length says.
        const QByteArray copy(static_cast<const char*>(bytes), bytes ? qsizetype(length) : 0);
        sent.push_back({type, copy, stream});
        for (Linked* dst : links) {
            // An empty list addresses every link; otherwise isEqual decides, not pointer equality.
            bool wanted = peers.empty();
            for (const auto& p : peers)
                wanted = wanted || p->isEqual(dst->me.get());
            if (!wanted)
                continue;
            MultiPeerPeerPtr from = me;
            // A peer gone before the queued message runs hears nothing.
            std::weak_ptr<int> alive = dst->m_alive;
            platform::Dispatch::main([dst, alive, from, type, copy] {
                if (alive.lock())
                    dst->notifyPeerMessage(from, type, std::uint32_t(copy.size()), copy.constData());
            });
        }
    }
    int count(std::uint32_t type) const
    {
        int n = 0;
        for (const auto& s : sent)
            n += s.type == type;
        return n;
    }

    MultiPeerPeerPtr me;
    std::vector<Linked*> links;
    std::vector<Sent> sent;

private:
    // Only weak references are handed out, so it expires with this object.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace inkora::test
