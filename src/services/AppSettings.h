#pragma once
#include <QString>
#include <QVariant>

#include <array>
#include <memory>

namespace inkora {

// Switches the application's server sets for every installation of one device
// family. Fetched from "DeviceSettings?device=ipad|iphone" at every activation,
// kept in memory and cached in Documents/"appsettings.json" so that the last
// known values hold from the next start on, offline too. A reply or cache that
// leaves a switch out, or gives it as anything but a number (true/false count as
// numbers), keeps the switch as it was. The same object counts the activations.
// Main thread only. The application only.
class AppSettings : public std::enable_shared_from_this<AppSettings> {
public:
    // The one instance, made on first use (defaults, then the cache file).
    static AppSettings& sharedInstance();
    // A separate instance made the same way.
    static std::shared_ptr<AppSettings> create();
    // Documents/"appsettings.json".
    static QString cacheFilePath();

    bool mainAdAtTop() const { return m_mainAdAtTop; }
    bool shareFacebookUsingInkoraApp() const { return m_shareFacebookUsingInkoraApp; }
    bool addURLToShares() const { return m_addURLToShares; }
    bool enableAppFlood() const { return m_enableAppFlood; }
    bool showExtraAds() const { return m_showExtraAds; }
    bool enableAdMediation() const { return m_enableAdMediation; }
    bool enableVideo() const { return m_enableVideo; }

    // At start and at every return to the foreground: starts a fetch and adds 1
    // to the user settings' numberOfTimesOpened (saved with their next save).
    void appActivated();
    // When the application leaves the foreground: writes the cache file.
    void appDeactivated();

    // Starts the request; its reply goes through parseValuesFromServer while this
    // object still exists.
    void loadValuesFromServer();
    // A dictionary sets each switch whose key holds a number; anything else
    // changes nothing.
    void parseValuesFromServer(const QVariant& object);
    // Every switch as a Boolean under its key, written as compact JSON over the
    // cache file atomically; false (and the old file kept) when that fails.
    bool saveValues() const;
    void setDefaults();

    // The switches as saveValues writes them.
    QVariantMap values() const;

    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

private:
    struct Switch {
        const char* key;
        bool AppSettings::*member;
        bool defaultValue;
    };
    static const std::array<Switch, 7>& switches();

    AppSettings();
    void loadCache();

    bool m_mainAdAtTop = true;
    bool m_shareFacebookUsingInkoraApp = false;
    bool m_addURLToShares = false;
    bool m_enableAppFlood = false;
    bool m_showExtraAds = false;
    bool m_enableAdMediation = false;
    bool m_enableVideo = false;
};

} // namespace inkora
