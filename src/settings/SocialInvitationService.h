#pragma once
// What the friend invitation of the settings screen needs of the social
// network's client: a log-in with a permission list and read or write access,
// and the invitation post. The online-services layer installs its client here;
// until one is installed, every log-in fails with an error that says the
// social network is not available in this build.
#include "platform/foundation/Error.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace inkora {

class SocialInvitationService {
public:
    using Ptr = std::shared_ptr<SocialInvitationService>;
    // Receives the failure, or nothing on success.
    using Block = std::function<void(const platform::OptionalError& error)>;

    virtual ~SocialInvitationService() = default;

    // Logs in with the permissions (empty: none) and write (publish) or read access.
    virtual void loginWithPermissions(const QStringList& permissions, bool writeAccess, Block block) = 0;
    // Posts the invitation: link caption `title`, message `text`, the image and
    // link addresses as text.
    virtual void inviteFriendsWithTitle(const QString& title, const QString& text, const QString& imageURL,
                                        const QString& linkURL, Block block) = 0;

    // The installed client (null: none); installing null removes it.
    static void install(Ptr service);
    static Ptr installed();

    // The error every step answers while no client is installed (domain
    // "kInkoraDomain", code 5, "Error_SocialNetworkNotAvailable").
    static platform::Error notAvailableError();
};

} // namespace inkora
