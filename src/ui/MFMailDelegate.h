#pragma once
#include "platform/foundation/Error.h"
#include "platform/media/MailComposer.h"

namespace inkora {

// The delegate of the support mail: reports how it ended.
class MFMailDelegate {
public:
    static MFMailDelegate& sharedInstance();
    void mailComposeControllerDidFinish(platform::MailComposer& composer, platform::MailComposer::Result result,
                                        const platform::OptionalError& error);
};

} // namespace inkora
