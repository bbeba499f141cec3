// Part of the popup manager.
#include "ui/MFMailDelegate.h"

#include "base/Analytics.h"

namespace inkora {

MFMailDelegate& MFMailDelegate::sharedInstance()
{
    // Built on first use, once even when threads race for it.
    static MFMailDelegate d;
    return d;
}

// Only the error decides which event is logged: without one it is SupportCompleted, whatever the
// result says.
void MFMailDelegate::mailComposeControllerDidFinish(platform::MailComposer&, platform::MailComposer::Result,
                                                    const platform::OptionalError& error)
{
    Analytics::logEvent(error ? QStringLiteral("SupportFailed") : QStringLiteral("SupportCompleted"),
                        QVariantMap{{QStringLiteral("Type"), QStringLiteral("Email")}});
}

} // namespace inkora
