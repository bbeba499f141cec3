/*
 * Keeps a set of on/off switches in step between memory, a JSON cache file and the server. One
 * table ties each key to its member and default, and the defaults, the parser and the saved map
 * are all driven by it. Activation starts a fetch whose reply is laid over the current values, and
 * deactivation writes them to the cache for the next start.
 */
#include "services/AppSettings.h"

#ifndef INKORA_EXTENSION
#include "services/DeviceSettingsRequest.h"
#include "settings/UserSettings.h"
#include "base/FreeFunctions.h"
#include "base/Typed.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace inkora {

// The row count is also part of the declaration in the header, so both change together. A row left
// out would be filled with a null key and a null member.
const std::array<AppSettings::Switch, 7>& AppSettings::switches()
{
    static const std::array<Switch, 7> table{{
        {"mainAdAtTop", &AppSettings::m_mainAdAtTop, true},
        {"shareFacebookUsingInkoraApp", &AppSettings::m_shareFacebookUsingInkoraApp, false},
        {"addURLToShares", &AppSettings::m_addURLToShares, false},
        {"enableAppFlood", &AppSettings::m_enableAppFlood, false},
        {"showExtraAds", &AppSettings::m_showExtraAds, false},
        {"enableAdMediation", &AppSettings::m_enableAdMediation, false},
        {"enableVideo", &AppSettings::m_enableVideo, false},
    }};
    return table;
}

AppSettings::AppSettings()
{
    // Defaults come first because the cache may lack keys: with only enableVideo in it,
    // mainAdAtTop still starts as true.
    setDefaults();
    loadCache();
}

std::shared_ptr<AppSettings> AppSettings::create()
{
    // The constructor is private, which rules out make_shared. Shared ownership is needed for
    // weak_from_this in loadValuesFromServer.
    return std::shared_ptr<AppSettings>(new AppSettings);
}

AppSettings& AppSettings::sharedInstance()
{
    static const std::shared_ptr<AppSettings> instance = create();
    return *instance;
}

QString AppSettings::cacheFilePath()
{
    return QDir(DocumentsDirectory()).filePath(QStringLiteral("appsettings.json"));
}

void AppSettings::setDefaults()
{
    for (const Switch& s : switches())
        this->*s.member = s.defaultValue;
}

void AppSettings::loadCache()
{
    QFile file(cacheFilePath());
    // Without a readable cache, as on a first start, the defaults stand.
    if (!file.open(QIODevice::ReadOnly))
        return;
    parseValuesFromServer(JsonObject(file.readAll()));
}

void AppSettings::appActivated()
{
    loadValuesFromServer();
    UserSettings& settings = UserSettings::sharedInstance();
    settings.setNumberOfTimesOpened(settings.numberOfTimesOpened() + 1);
}

void AppSettings::appDeactivated()
{
    saveValues();
}

void AppSettings::loadValuesFromServer()
{
    auto request = std::make_shared<DeviceSettingsRequest>();
    // Held weakly so that a pending request does not keep the object alive; a reply that comes
    // after its end is dropped.
    std::weak_ptr<AppSettings> weak = weak_from_this();
    request->makeRequestWithBlock([weak](const ServiceRequest::Ptr& finished) {
        if (auto self = weak.lock())
            self->parseValuesFromServer(finished->result());
    });
}

void AppSettings::parseValuesFromServer(const QVariant& object)
{
    if (!isKindOf(object, ValueClass::Dictionary))
        return;
    const QVariantMap map = object.toMap();
    for (const Switch& s : switches()) {
        // For example, enableVideo as 0 turns that switch off, while showExtraAds as "yes" leaves
        // its switch alone.
        const QVariant number = numberForKeyNil(map, QString::fromLatin1(s.key));
        if (number.isValid())
            this->*s.member = number.toBool();
    }
}

QVariantMap AppSettings::values() const
{
    QVariantMap map;
    for (const Switch& s : switches())
        map.insert(QString::fromLatin1(s.key), this->*s.member);
    return map;
}

bool AppSettings::saveValues() const
{
    const QByteArray data = JsonData(values());
    if (data.isNull())
        return false;
    // Data goes to a temporary file that replaces the cache only on commit, so the early returns
    // below leave the old one intact.
    QSaveFile file(cacheFilePath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace inkora

#endif // INKORA_EXTENSION
