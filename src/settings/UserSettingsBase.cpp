/*
 * Reads typed values from the current store with a fallback, and keeps a colour choice as three
 * separate keys. With no store set, reads give their default and colour writes do nothing.
 * selectedColorForKey() and setRGBColor() mirror each other and must agree on the key suffixes.
 */
#include "settings/UserSettingsBase.h"

#include "base/ColorValues.h"
#include "platform/foundation/Defaults.h"

#include <limits>

namespace inkora {

namespace {

// These suffixes are part of the stored key names; with a changed one, values saved earlier would
// no longer be found.
const QString kIndexSuffix = QStringLiteral("Index");
const QString kFileNameSuffix = QStringLiteral("FileName");

} // namespace

QString UserSettingsBase::stringForKey(const QString& key, const QString& defaultValue) const
{
    if (!m_defaults)
        return defaultValue;
    const QString s = m_defaults->stringForKey(key);
    // Only null falls back: a stored empty text counts as a value.
    return s.isNull() ? defaultValue : s;
}

bool UserSettingsBase::boolForKey(const QString& key, bool defaultValue) const
{
    // Presence is asked first, as a returned false cannot tell a stored false from an absent key.
    if (!m_defaults || !m_defaults->contains(key))
        return defaultValue;
    return m_defaults->boolForKey(key);
}

qint32 UserSettingsBase::intForKey(const QString& key, qint32 defaultValue) const
{
    if (!m_defaults || !m_defaults->contains(key))
        return defaultValue;
    const qint64 v = m_defaults->integerForKey(key);
    // A plain cast would wrap: a stored 3000000000 gives 2147483647 here and not -1294967296.
    if (v > std::numeric_limits<qint32>::max())
        return std::numeric_limits<qint32>::max();
    if (v < std::numeric_limits<qint32>::min())
        return std::numeric_limits<qint32>::min();
    return static_cast<qint32>(v);
}

float UserSettingsBase::numberForKey(const QString& key, float defaultValue) const
{
    if (!m_defaults || !m_defaults->contains(key))
        return defaultValue;
    return m_defaults->floatForKey(key);
}

std::optional<platform::Color> UserSettingsBase::colorForKey(const QString& key,
                                                             const std::optional<platform::Color>& defaultColor) const
{
    if (!m_defaults || !m_defaults->contains(key))
        return defaultColor;
    return ColorValues::colorWithString(m_defaults->stringForKey(key));
}

SelectedColor UserSettingsBase::selectedColorForKey(const QString& key, const std::optional<platform::Color>& defaultColor,
                                                    qint32 defaultIndex) const
{
    // Built with the plain setters: the stored colour is taken as read.
    SelectedColor c;
    c.setRgbColor(colorForKey(key, defaultColor));
    // The three parts fall back separately, so a missing index takes its default even where a
    // colour is stored.
    c.setSelectedIndex(intForKey(key + kIndexSuffix, defaultIndex));
    c.setFileName(stringForKey(key + kFileNameSuffix, QStringLiteral("")));
    return c;
}

void UserSettingsBase::setRGBColor(const SelectedColor& color, const QString& key)
{
    if (!m_defaults)
        return;
    QString text;
    if (color.rgbColor())
        text = ColorValues::stringFromColor(*color.rgbColor());
    // Null covers both a choice without a colour and a colour without a text form. Removing the
    // key keeps an earlier colour from being read back.
    if (text.isNull())
        m_defaults->remove(key);
    else
        m_defaults->setString(key, text);
    m_defaults->setInteger(key + kIndexSuffix, color.selectedIndex());
    if (color.fileName().isNull())
        m_defaults->remove(key + kFileNameSuffix);
    else
        m_defaults->setString(key + kFileNameSuffix, color.fileName());
}

void UserSettingsBase::setRGBColorWithIndex(const SelectedColor& color, const QString& key)
{
    setRGBColor(color, key);
}

} // namespace inkora
