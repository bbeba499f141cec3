/*
 * Turns the device's registration fields into the JSON body of a POST. The fields must be filled
 * before the request starts, because preExecute serialises them before execute runs.
 */
#include "services/RegisterPushNotificationsRequest.h"

#include "services/ApplicationServer.h"

namespace inkora {

RegisterPushNotificationsRequest::RegisterPushNotificationsRequest()
    : HttpServiceRequest(ApplicationServer::apiURL(QStringLiteral("registerpushnotifications")), ExpectedClass::Object)
{
}

QList<QPair<QString, QVariant>> RegisterPushNotificationsRequest::jsonProperties() const
{
    // Null text becomes an empty string, so every value here is valid and the filter in
    // getJSONDictionaryForObject drops no key.
    auto text = [](const QString& s) { return QVariant(s.isNull() ? QStringLiteral("") : s); };
    return {
        {QStringLiteral("Token"), text(deviceToken)},
        {QStringLiteral("Language"), text(language)},
        {QStringLiteral("TimeZone"), QVariant(timeZone)},
        {QStringLiteral("AppName"), text(appName)},
        {QStringLiteral("AppVersion"), text(appVersion)},
        {QStringLiteral("OSVersion"), text(osVersion)},
        {QStringLiteral("DeviceName"), text(deviceName)},
        {QStringLiteral("FacebookId"), text(facebookId)},
    };
}

QByteArray RegisterPushNotificationsRequest::body() const
{
    return getJSONForObject(*this);
}

void RegisterPushNotificationsRequest::preExecute()
{
    // request() is read only after the base step; when it is null there is nothing to fill in.
    HttpServiceRequest::preExecute();
    if (!request())
        return;
    request()->setRequestData(body());
    request()->setMethod(QStringLiteral("POST"));
}

} // namespace inkora
