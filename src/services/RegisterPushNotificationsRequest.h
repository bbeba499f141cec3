#pragma once
#include "services/HttpServiceRequest.h"

namespace inkora {

// Registers the device for push notifications: POST of a JSON object to API base +
// "registerpushnotifications". The outcome is ignored by the caller.
class RegisterPushNotificationsRequest : public HttpServiceRequest, public JsonPropertySource {
public:
    RegisterPushNotificationsRequest();

    QString deviceToken;
    QString language;
    double timeZone = 0; // offset from GMT in seconds
    QString appName;
    QString appVersion;
    QString osVersion;
    QString deviceName;
    QString facebookId;

    // The body: exactly the eight keys, a missing text sent as "".
    QList<QPair<QString, QVariant>> jsonProperties() const override;
    QByteArray body() const;

protected:
    void preExecute() override;
};

} // namespace inkora
