#pragma once
#include "services/HttpRequest.h"

#include <QString>
#include <QUrl>

namespace inkora {

// The application's start-up, once per process (later calls return at once), on
// the main thread before the user settings are first used: the edition's
// constants (AppConstants), the server address and the User-Agent handed to the
// HTTP layer, analytics, the online services' credentials, the install-conversion
// request, then the start counted, stored colour indexes migrated after an update
// and the theme's edition default.
class AppStartup {
public:
    static void setup();

    // The ad network's install-conversion request (called by setup).
    static void trackInstall();
    // The advertising identifier sent with the install-conversion request. This
    // platform has none, so it is the all-zero identifier, with ad tracking
    // reported as limited.
    static QString advertisingIdentifier();
    static bool advertisingTrackingEnabled();
    // The install-conversion address for the running edition; empty when the
    // edition sends none.
    static QUrl installConversionURL();
    // The install-conversion request sent in this process, if any.
    static HttpRequest::Ptr installConversionRequest();

    // For tests: back to the state of a new process (the next setup runs again).
    static void resetForTesting();
};

} // namespace inkora
