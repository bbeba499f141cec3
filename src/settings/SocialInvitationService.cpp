/*
 * Keeps the one installed social-network client behind a mutex and supplies the error for the time
 * when there is none.
 */
#include "settings/SocialInvitationService.h"

// The application only: the photo-editing program has no settings screen.
#ifndef INKORA_EXTENSION

#include "platform/foundation/Strings.h"

#include <mutex>

namespace inkora {

namespace {
std::mutex& lock()
{
    static std::mutex m;
    return m;
}
SocialInvitationService::Ptr& slot()
{
    static SocialInvitationService::Ptr s;
    return s;
}
} // namespace

void SocialInvitationService::install(Ptr service)
{
    std::lock_guard guard(lock());
    slot() = std::move(service);
}

SocialInvitationService::Ptr SocialInvitationService::installed()
{
    std::lock_guard guard(lock());
    // Returns a shared pointer copied under the lock, so a caller's client stays alive even if
    // another thread replaces it during a log-in.
    return slot();
}

platform::Error SocialInvitationService::notAvailableError()
{
    platform::Error e;
    e.domain = QStringLiteral("kInkoraDomain");
    e.code = 5;
    e.description = platform::localized(QStringLiteral("Error_SocialNetworkNotAvailable"));
    return e;
}

} // namespace inkora

#endif // INKORA_EXTENSION
