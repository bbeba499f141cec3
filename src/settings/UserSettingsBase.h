#pragma once
#include "base/SelectedColor.h"

#include <QString>

#include <optional>

namespace inkora {

namespace platform {
class Defaults;
}

// Typed reads with defaults and the three-key colour form over two defaults
// stores: `defaults` (normally the app-group suite shared by both programs) and
// `privateDefaults` (the program's own standard store). Every typed read and every
// colour write goes through `defaults`. Only UserSettings' load and save use them.
class UserSettingsBase {
public:
    UserSettingsBase() = default;
    virtual ~UserSettingsBase() = default;
    UserSettingsBase(const UserSettingsBase&) = delete;
    UserSettingsBase& operator=(const UserSettingsBase&) = delete;

    platform::Defaults* defaults() const { return m_defaults; }
    void setDefaults(platform::Defaults* store) { m_defaults = store; }
    platform::Defaults* privateDefaults() const { return m_privateDefaults; }
    void setPrivateDefaults(platform::Defaults* store) { m_privateDefaults = store; }

    // The stored text, else the default (also when the value is not text or a number).
    QString stringForKey(const QString& key, const QString& defaultValue) const;
    // The stored value read as a Boolean when present, else the default.
    bool boolForKey(const QString& key, bool defaultValue) const;
    // The stored value read as a 32-bit integer (a fraction is cut off, values
    // beyond the range are clamped) when present, else the default.
    qint32 intForKey(const QString& key, qint32 defaultValue) const;
    // The stored value read as a 32-bit float when present, else the default.
    float numberForKey(const QString& key, float defaultValue) const;
    // When present, the colour parsed from the stored text (no colour when it does
    // not parse); the default only when the key is absent.
    std::optional<platform::Color> colorForKey(const QString& key, const std::optional<platform::Color>& defaultColor) const;
    // A choice made of K (colour), K + "Index" (index) and K + "FileName" (file, "" by default).
    SelectedColor selectedColorForKey(const QString& key, const std::optional<platform::Color>& defaultColor,
                                      qint32 defaultIndex) const;

    // Writes the triple of K: K = the colour's text (removed when the colour has
    // no RGB or grey form), K + "Index" = the index, K + "FileName" = the file
    // name (removed when null).
    void setRGBColor(const SelectedColor& color, const QString& key);
    // The same three writes; the form save uses.
    void setRGBColorWithIndex(const SelectedColor& color, const QString& key);

protected:
    platform::Defaults* m_defaults = nullptr;
    platform::Defaults* m_privateDefaults = nullptr;
};

} // namespace inkora
