#pragma once
// Matchmaking scaffolding for two to four players, real-time or turn-based.
// Nothing creates it, and a desktop has no game network: starting a session does
// nothing, and asking for a match says that matchmaking is not available.
#include <functional>
#include <memory>

namespace inkora {

// The local player of the game network (none on a desktop).
class GameKitSession {
public:
    GameKitSession() = default;
    bool isAuthenticated() const { return m_authenticated; }
    const void* localPlayer() const { return nullptr; }
    // Does nothing and never calls the block.
    void startWithBlock(const std::function<void()>& block) { (void)block; }

private:
    bool m_authenticated = false;
};

class GameKitHelper {
public:
    struct Match {}; // a match found (never, here)
    static constexpr int kMinPlayers = 2;
    static constexpr int kMaxPlayers = 4;
    static constexpr int kDefaultPlayers = 2;

    static GameKitHelper& sharedInstance();

    const std::shared_ptr<GameKitSession>& session() const { return m_session; }
    const std::shared_ptr<Match>& match() const { return m_match; }
    const std::shared_ptr<Match>& turnedBasedMatch() const { return m_turnBasedMatch; }
    // Whether the matchmaker has an invite handler (never installed here).
    bool hasInviteHandler() const { return m_inviteHandler; }

    // A new session; its start does nothing, so no invite handler is installed
    // and the block is never called.
    void startSessionWithBlock(const std::function<void()>& block);
    // Report through the error alert that matchmaking is not available; the
    // kept matches stay as they are.
    void createMatch();
    void createTurnBasedMatch();

private:
    GameKitHelper() = default;
    std::shared_ptr<GameKitSession> m_session;
    std::shared_ptr<Match> m_match;
    std::shared_ptr<Match> m_turnBasedMatch;
    bool m_inviteHandler = false;
};

} // namespace inkora
