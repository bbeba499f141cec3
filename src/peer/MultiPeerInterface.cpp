#include "peer/MultiPeerInterface.h"

#include "platform/foundation/Defaults.h"

#include <algorithm>

namespace inkora {

namespace {
void addOnce(std::vector<MultiPeerInterface::SessionBlockPtr>& list, const MultiPeerInterface::SessionBlockPtr& b)
{
    if (b && std::find(list.begin(), list.end(), b) == list.end())
        list.push_back(b);
}
void removeFrom(std::vector<MultiPeerInterface::SessionBlockPtr>& list, const MultiPeerInterface::SessionBlockPtr& b)
{
    list.erase(std::remove(list.begin(), list.end(), b), list.end());
}
} // namespace

void MultiPeerInterface::addSessionStartedBlock(const SessionBlockPtr& block) { addOnce(m_started, block); }
void MultiPeerInterface::addSessionEndedBlock(const SessionBlockPtr& block) { addOnce(m_ended, block); }
void MultiPeerInterface::removeSessionStartedBlock(const SessionBlockPtr& block) { removeFrom(m_started, block); }
void MultiPeerInterface::removeSessionEndedBlock(const SessionBlockPtr& block) { removeFrom(m_ended, block); }

int MultiPeerInterface::connectedPeerCount() const
{
    std::lock_guard<std::mutex> lock(m_peersLock);
    return m_peerCount;
}

void MultiPeerInterface::setConnectedPeerCount(int count)
{
    std::lock_guard<std::mutex> lock(m_peersLock);
    m_peerCount = count;
}

void MultiPeerInterface::run(const std::vector<SessionBlockPtr>& blocks, MultiPeerInterface& self)
{
    // A block may remove blocks while they run: go over a copy.
    const auto copy = blocks;
    for (const auto& b : copy)
        if (b && *b && (*b)(self))
            break;
}

void MultiPeerInterface::sessionStarted() { run(m_started, *this); }
void MultiPeerInterface::sessionEnded() { run(m_ended, *this); }

MultiPeerHelper::MultiPeerHelper()
    : m_displayName(platform::Defaults::standard().stringForKey(QStringLiteral("MultiPeerHelperDisplayName")))
{
}

} // namespace inkora
