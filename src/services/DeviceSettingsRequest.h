#pragma once
#include "services/HttpServiceRequest.h"

namespace inkora {

// Fetches the server-served switches: GET API base + "DeviceSettings?device=ipad"
// (or "iphone" on a phone), expecting a JSON object.
class DeviceSettingsRequest : public HttpServiceRequest {
public:
    DeviceSettingsRequest();
    static QString devicePath();
};

} // namespace inkora
