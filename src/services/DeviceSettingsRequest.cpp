/*
 * Picks the address of the switches request from the device's idiom when the object is built, so
 * the web root must be set before; an idiom other than Pad asks as "iphone".
 */
#include "services/DeviceSettingsRequest.h"

#include "platform/device/DeviceProfile.h"
#include "services/ApplicationServer.h"

namespace inkora {

QString DeviceSettingsRequest::devicePath()
{
    const bool pad = platform::DeviceProfile::current().idiom == platform::DeviceProfile::Idiom::Pad;
    return QStringLiteral("DeviceSettings?device=%1").arg(pad ? QStringLiteral("ipad") : QStringLiteral("iphone"));
}

DeviceSettingsRequest::DeviceSettingsRequest()
    : HttpServiceRequest(ApplicationServer::apiURL(devicePath()), ExpectedClass::Dictionary)
{
}

} // namespace inkora
