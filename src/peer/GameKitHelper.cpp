/*
 * Keeps one process-wide matchmaking object, whose session start has no effect and whose match
 * requests both end in the same error alert.
 */
#include "peer/GameKitHelper.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/Strings.h"
#include "ui/PopupManager.h"

namespace inkora {

namespace {
void reportUnavailable()
{
    platform::Error e;
    e.domain = QStringLiteral("GKErrorDomain");
    e.code = 3; // not supported
    e.description = platform::localized(QStringLiteral("Text_MatchmakingUnavailable"));
    PopupManager::sharedInstance().showError(e);
}
} // namespace

GameKitHelper& GameKitHelper::sharedInstance()
{
    // Built on the first call, and only once even if threads race to it.
    static GameKitHelper helper;
    return helper;
}

void GameKitHelper::startSessionWithBlock(const std::function<void()>& block)
{
    // Replaces the session on each call; a pointer taken from session() earlier keeps the previous
    // one alive.
    m_session = std::make_shared<GameKitSession>();
    m_inviteHandler = false;
    m_session->startWithBlock([this, block] {
        m_inviteHandler = true;
        if (block)
            block();
    });
}

void GameKitHelper::createMatch() { reportUnavailable(); }
void GameKitHelper::createTurnBasedMatch() { reportUnavailable(); }

} // namespace inkora
