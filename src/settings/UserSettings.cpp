/*
 * Fills one settings object from up to two key-value stores and writes it back. The constructor
 * picks the stores; after that load() and save() each make one pass for the shared settings and
 * one for the private ones. The passes include the same key list with INKORA_SETTING defined
 * differently, and each acts only on the entries of its own store. Typed reads and writes go
 * through m_defaults, so it is pointed at the private store during a private pass and put back
 * afterwards.
 */
#include "settings/UserSettings.h"

#include "base/DeviceHardware.h"
#include "base/FreeFunctions.h"
#include "platform/foundation/Defaults.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

namespace inkora {

namespace {

enum class DefaultColor { Red, Black, White, Clear };

std::optional<platform::Color> defaultColor(DefaultColor c)
{
    switch (c) {
    case DefaultColor::Red:
        return platform::Color::rgb(1.0, 0.0, 0.0, 1.0);
    case DefaultColor::Black:
        return platform::Color::white(0.0, 1.0);
    case DefaultColor::White:
        return platform::Color::white(1.0, 1.0);
    case DefaultColor::Clear:
        return platform::Color::white(0.0, 0.0);
    }
    // Reached only by a value outside the enumeration, since each listed case returns.
    return std::nullopt;
}

// A float read cut to a whole number (exact below 2^24), guarded against NaN and
// values beyond the target's range.
qint64 cutToInt64(float f)
{
    // NaN fails both range tests below and would reach the cast, which is undefined for it.
    if (std::isnan(f))
        return 0;
    // The limit lies just under 2^63 (about 9.223e18), so what passes both tests fits and the cast
    // is defined. 1e19 gives the largest qint64.
    if (f >= 9.2e18f)
        return std::numeric_limits<qint64>::max();
    if (f <= -9.2e18f)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(f);
}

// Goes through 64 bits so that the range is tested on whole numbers, as a float cannot hold
// 2147483647 exactly. 3e9 gives 2147483647 and -2.7 gives -2.
qint32 cutToInt32(float f)
{
    const qint64 v = cutToInt64(f);
    if (v > std::numeric_limits<qint32>::max())
        return std::numeric_limits<qint32>::max();
    if (v < std::numeric_limits<qint32>::min())
        return std::numeric_limits<qint32>::min();
    return static_cast<qint32>(v);
}

// The result wraps and is not clamped: 300.7 is cut to 300, whose low byte is 44, and -1 gives
// 255.
quint8 cutToByte(float f)
{
    // As an 8-bit unsigned number keeps the low byte of the whole number.
    return static_cast<quint8>(static_cast<quint64>(cutToInt64(f)) & 0xFFu);
}

QStringList textList(const QVariant& v)
{
    QStringList out;
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    // An invalid variant or a single text is not a list and gives an empty one.
    if (v.typeId() != QMetaType::QVariantList)
        return out;
    // An element with no text form is appended as an empty text, so the number and order of the
    // elements are kept.
    for (const QVariant& e : v.toList())
        out.append(e.toString());
    return out;
}

} // namespace

// The store column of the key list is pasted onto this prefix, which turns it into a constant that
// a pass compares with wantShared.
#define INKORA_STORE_SHARED true
#define INKORA_STORE_PRIVATE false

const QString& UserSettings::migratedKey()
{
    static const QString k = QStringLiteral("MigratedFromStandardUserDefaults");
    return k;
}

namespace {
// Written only while g_sharedMutex is held; sharedInstance() may read it without the lock.
std::atomic<UserSettings*> g_shared{nullptr};
std::mutex g_sharedMutex;
} // namespace

UserSettings& UserSettings::sharedInstance()
{
    // The acquire load pairs with the release store below: a thread that sees the pointer also
    // sees the finished object.
    if (UserSettings* shared = g_shared.load(std::memory_order_acquire))
        return *shared;
    std::lock_guard lock(g_sharedMutex);
    // Looked at again, as another thread may have made the instance while this one waited for the
    // lock. The constructor runs with the mutex held, so nothing it calls may come back to
    // sharedInstance().
    if (!g_shared.load(std::memory_order_relaxed))
        g_shared.store(new UserSettings, std::memory_order_release);
    return *g_shared.load(std::memory_order_relaxed);
}

void UserSettings::resetForTesting()
{
    // Earlier instances are kept: a reference taken before stays usable.
    static std::vector<std::unique_ptr<UserSettings>> retired;
    std::lock_guard lock(g_sharedMutex);
    // Leaving null behind sends the next sharedInstance() down its creating path. With no instance
    // yet, nothing is retired.
    if (UserSettings* old = g_shared.exchange(nullptr))
        retired.emplace_back(old);
}

UserSettings::UserSettings()
    : UserSettings(Options{})
{
}

UserSettings::UserSettings(const Options& options)
    : m_program(options.program)
    , m_groupName(options.groupName ? *options.groupName : AppGroupName())
{
    // Must follow the two initializers above, because the choice of stores reads both members.
    createSettings();
}

// Ends with m_defaults on the suite when the suite is usable and either already marked as migrated
// or filled here by the application. In the other cases it ends on the standard store.
void UserSettings::createSettings()
{
    cleanUpOlderAutosaveFiles();

    const bool scaled = platform::DeviceProfile::current().screenScale > 1.0;
    // The cleanup above stops at v3, so this v4 file survives it. Both places use the same scale
    // test for the suffix.
    m_autosaveFile = platform::Paths::join(DocumentsDirectory(),
                                           scaled ? QStringLiteral("autosave@2x.v4.img") : QStringLiteral("autosave.v4.img"));

    const bool groupUsable = DeviceHardware::isIOS8() && !m_groupName.isEmpty();
    if (groupUsable && m_program == Program::Application)
        migrateFiles();

    // Set before any load(), which switches to this store for the private settings.
    m_privateDefaults = &platform::Defaults::standard();

    if (groupUsable) {
        const QString container = platform::Paths::appGroupContainer(m_groupName);
        platform::Defaults* suite = platform::Defaults::suite(m_groupName);
        if (suite && !container.isEmpty() && QDir(container).exists()) {
            suite->reload();
            const bool migrated = suite->contains(migratedKey()) && suite->boolForKey(migratedKey());
            if (migrated) {
                m_defaults = suite;
                load();
                return;
            }
            if (m_program == Program::PhotoExtension) {
                // The application has not copied its settings yet: keep to our own
                // store and leave the suite alone.
                m_defaults = m_privateDefaults;
                load();
                return;
            }
            // Copy once: read everything (stored or default) from the standard
            // store, then write it all into the suite.
            m_defaults = m_privateDefaults;
            // Both pointers are on the standard store here, so shared and private settings alike
            // are read from it.
            load();
            m_defaults = suite;
            suite->setBool(migratedKey(), true);
            // save() reloads the suite before it writes, so the marker is flushed first and does
            // not depend on how a reload treats unwritten changes.
            suite->synchronize();
            save();
            return;
        }
    }
    // Without a usable suite both pointers name the same store; load() and save() compare them to
    // skip the suite's reload.
    m_defaults = m_privateDefaults;
    load();
}

void UserSettings::cleanUpOlderAutosaveFiles()
{
    const QString docs = DocumentsDirectory();
    const QString s = platform::DeviceProfile::current().screenScale > 1.0 ? QStringLiteral("@2x") : QString();
    QStringList names;
    // "autosave.img" without a scale suffix is the drawing keyboard's own
    // document, not an older working document: it stays.
    if (!s.isEmpty())
        names << QStringLiteral("autosave%1.img").arg(s);
    for (int v = 1; v <= 3; ++v)
        names << QStringLiteral("autosave%1.v%2.img").arg(s).arg(v);
    // remove() just returns false for a file that is not there, so this can run at every creation.
    for (const QString& n : names)
        QFile::remove(platform::Paths::join(docs, n));
}

void UserSettings::migrateFiles()
{
    const QString container = platform::Paths::appGroupContainer(m_groupName);
    if (container.isEmpty() || !QDir(container).exists())
        return;
    const QString docs = DocumentsDirectory();
    for (const QString& name : {QStringLiteral("Textures"), QStringLiteral("fonts")}) {
        const QString source = platform::Paths::join(docs, name);
        const QString target = platform::Paths::join(container, name);
        const QFileInfo src(source);
        const QFileInfo dst(target);
        // An existing target is never replaced, and a folder already moved has no source left, so
        // repeated runs change nothing. exists() follows links and is false for a broken one,
        // which is why isSymLink() is asked as well.
        if (!src.exists() || dst.exists() || dst.isSymLink())
            continue;
        QDir().rename(source, target); // a failed move is ignored
    }
}

void UserSettings::load()
{
    // Another program may have saved the shared suite since we last read it.
    if (m_defaults && m_defaults != m_privateDefaults)
        m_defaults->reload();
    loadShared();
    platform::Defaults* remembered = m_defaults;
    // The typed reads know only m_defaults, so it stands for the private store during this pass.
    // It has to be restored on every way out, or later shared writes would go to the private
    // store.
    m_defaults = m_privateDefaults;
    loadPrivate();
    m_defaults = remembered;
}

// Each loader expands to one setter call, with def used when the key is absent. The name tells the
// setting's type first and, after READ, the type the store is asked for. Going through the setter
// lets a hand-written one apply its own rules.
#define INKORA_LOAD_FLOAT(store, key, prop, Setter, def) set##Setter(numberForKey(QStringLiteral(key), def));
#define INKORA_LOAD_FLOAT_READ_INT(store, key, prop, Setter, def)                                                      \
    set##Setter(static_cast<float>(intForKey(QStringLiteral(key), static_cast<qint32>(def))));
// The value passes through a float, so whole numbers above 2^24 are rounded: 16777217 arrives as
// 16777216.
#define INKORA_LOAD_INTEGER_READ_FLOAT(store, key, prop, Setter, def)                                                  \
    set##Setter(cutToInt64(numberForKey(QStringLiteral(key), static_cast<float>(def))));
#define INKORA_LOAD_INTEGER_READ_INT(store, key, prop, Setter, def)                                                    \
    set##Setter(static_cast<qint64>(intForKey(QStringLiteral(key), def)));
#define INKORA_LOAD_INT(store, key, prop, Setter, def) set##Setter(intForKey(QStringLiteral(key), def));
#define INKORA_LOAD_INT_READ_FLOAT(store, key, prop, Setter, def)                                                      \
    set##Setter(cutToInt32(numberForKey(QStringLiteral(key), static_cast<float>(def))));
#define INKORA_LOAD_BYTE_READ_FLOAT(store, key, prop, Setter, def)                                                     \
    set##Setter(cutToByte(numberForKey(QStringLiteral(key), static_cast<float>(def))));
#define INKORA_LOAD_BOOL(store, key, prop, Setter, def) set##Setter(boolForKey(QStringLiteral(key), def));
#define INKORA_LOAD_TEXT(store, key, prop, Setter, def) set##Setter(stringForKey(QStringLiteral(key), def));
// The base class has no typed read for lists, so the store is asked directly and a null store has
// to be tested here.
#define INKORA_LOAD_TEXT_LIST(store, key, prop, Setter, def)                                                           \
    set##Setter(m_defaults ? textList(m_defaults->object(QStringLiteral(key))) : QStringList());
#define INKORA_LOAD_BOOL_CUSTOM INKORA_LOAD_BOOL
// A colour's initial member value and its default for an absent key are separate: the default is
// built from defColor and defIndex.
#define INKORA_LOAD_COLOR(store, key, prop, Setter, initial, defColor, defIndex)                                      \
    set##Setter(selectedColorForKey(QStringLiteral(key), defaultColor(DefaultColor::defColor), defIndex));

// The condition is constant within a pass, so an entry of the other store becomes a branch that
// does not run.
#define INKORA_SETTING(kind, Type, access, store, ...)                                                                 \
    if (INKORA_STORE_##store == wantShared) {                                                                          \
        INKORA_LOAD_##kind(store, __VA_ARGS__)                                                                         \
    }

void UserSettings::loadShared()
{
    // INKORA_SETTING refers to this constant by name, so each pass has to declare it before the
    // include.
    constexpr bool wantShared = true;
#include "settings/UserSettingsKeys.def"
}

void UserSettings::loadPrivate()
{
    constexpr bool wantShared = false;
#include "settings/UserSettingsKeys.def"
}

#undef INKORA_SETTING

void UserSettings::save()
{
    // Both passes need a store to write to, so nothing is written until both are set.
    if (!m_defaults || !m_privateDefaults)
        return;
    // Start from what is on disk, so that keys this program does not write keep
    // the value another program saved; then write every key of ours.
    if (m_defaults != m_privateDefaults)
        m_defaults->reload();
    saveShared();
    platform::Defaults* remembered = m_defaults;
    m_defaults = m_privateDefaults;
    savePrivate();
    // Restored before flushing, so that the shared store is synchronized here and the private one
    // below only if it is a different store.
    m_defaults = remembered;

    m_defaults->synchronize();
    if (m_privateDefaults != m_defaults)
        m_privateDefaults->synchronize();
}

// The setting's declared type picks the write at compile time. bool is tested before the integral
// branch because std::is_integral_v<bool> is true, and a flag would otherwise be stored as an
// integer. A type that matches no branch has to be usable as a SelectedColor, or the last call
// does not compile.
template <typename T>
void UserSettings::saveValue(const QString& key, const T& value)
{
    if constexpr (std::is_same_v<T, float>)
        m_defaults->setFloat(key, value);
    else if constexpr (std::is_same_v<T, bool>)
        m_defaults->setBool(key, value);
    else if constexpr (std::is_integral_v<T>)
        m_defaults->setInteger(key, static_cast<qint64>(value));
    else if constexpr (std::is_same_v<T, QString>) {
        // A null text removes the key.
        if (value.isNull())
            m_defaults->remove(key);
        else
            m_defaults->setString(key, value);
    } else if constexpr (std::is_same_v<T, QStringList>)
        m_defaults->setObject(key, QVariant(value));
    else
        setRGBColorWithIndex(value, key);
}

// Every key this program manages (see managesKey), in its own store.
#define INKORA_SETTING(kind, Type, access, store, key, prop, ...)                                                     \
    if (INKORA_STORE_##store == wantShared && managesKey(QStringLiteral(key)))                                         \
        saveValue<Type>(QStringLiteral(key), prop());

// Values come from the getters and not from the fields, so a hand-written getter decides what is
// stored.
void UserSettings::saveShared()
{
    constexpr bool wantShared = true;
#include "settings/UserSettingsKeys.def"
}

void UserSettings::savePrivate()
{
    constexpr bool wantShared = false;
#include "settings/UserSettingsKeys.def"
}

#undef INKORA_SETTING

bool UserSettings::managesKey(const QString& key) const
{
    // The photo-editing program neither uses nor owns the high-resolution choice:
    // its save leaves what the application stored alone.
    if (m_program == Program::PhotoExtension && key == QLatin1String("AllowHighResPhotos2"))
        return false;
    return true;
}

bool UserSettings::allowHighResPhotos() const
{
    // The program is tested here because the setter returns early in the photo-editing program and
    // leaves the field at its initial value.
    return m_program == Program::PhotoExtension ? false : m_allowHighResPhotos;
}

void UserSettings::setAllowHighResPhotos(bool value)
{
    if (m_program == Program::PhotoExtension)
        return;
    m_allowHighResPhotos = value;
    // The field and the process-wide flag change together, so a load that goes through this setter
    // brings the flag up to date as well.
    DeviceHardware::setHighResolutionEnabled(value);
}

bool UserSettings::allowLocalNotifications() const
{
    // On earlier systems the setter ignores its value, so the field says nothing about the user
    // and is not consulted.
    return DeviceHardware::isIOS8() ? m_allowLocalNotifications : true;
}

void UserSettings::setAllowLocalNotifications(bool value)
{
    if (DeviceHardware::isIOS8())
        m_allowLocalNotifications = value;
}

} // namespace inkora
