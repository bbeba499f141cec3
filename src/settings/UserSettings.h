#pragma once
#include "settings/UserSettingsBase.h"

#include <QString>
#include <QStringList>

namespace inkora {

// Every choice of the user that outlives a run: tool colours, widths, opacities
// and blend modes, text, shape and collage styles, application options and a few
// once-only flags and counters (the keys are listed in UserSettingsKeys.def).
//
// Values live in memory; setters change memory only. load() reads every setting
// from the stores, save() writes every setting and flushes both stores. The shared
// settings live in the app-group suite (both programs see them, the last one to
// save a key wins), the private ones in the program's own standard store.
class UserSettings : public UserSettingsBase {
public:
    enum class Program { Application, PhotoExtension };

    struct Options {
#ifdef INKORA_EXTENSION
        Program program = Program::PhotoExtension;
#else
        Program program = Program::Application;
#endif
        // The app-group identifier; empty turns the shared suite off. Unset: the
        // program's identifier (AppGroupName()).
        std::optional<QString> groupName;
    };

    // The one instance of the process, created on first use (thread-safe).
    static UserSettings& sharedInstance();
    // Lets the next sharedInstance() make a fresh instance over the home folder of
    // that moment (tests: one per test). The instance given out before stays
    // valid until the process ends.
    static void resetForTesting();

    // Runs the creation steps: cleans up older autosave files, fixes
    // autosaveFile, moves the shared folders into the app-group container (the
    // application only), chooses the stores and loads (copying the standard store
    // into the suite once, the application only).
    UserSettings();
    explicit UserSettings(const Options& options);

    // Reads every setting from the stores (shared ones through defaults, then the
    // private ones); unsaved changes are lost.
    void load();
    // Writes every setting to its store and flushes both stores.
    void save();

    // The path of the working drawing document.
    const QString& autosaveFile() const { return m_autosaveFile; }
    Program program() const { return m_program; }
    // The app-group identifier this instance was made with.
    const QString& groupName() const { return m_groupName; }

    // The key that marks the one-time copy of the standard store into the suite.
    static const QString& migratedKey();
    // Whether save writes this stored key (the photo-editing program leaves the
    // keys of settings it does not manage to the application).
    bool managesKey(const QString& key) const;

#define INKORA_SETTING_ACCESSORS_VALUE(Type, prop, Setter)                                                             \
    Type prop() const { return m_##prop; }                                                                             \
    void set##Setter(Type value) { m_##prop = value; }
#define INKORA_SETTING_ACCESSORS_REF(Type, prop, Setter)                                                               \
    const Type& prop() const { return m_##prop; }                                                                      \
    void set##Setter(const Type& value) { m_##prop = value; }
#define INKORA_SETTING_ACCESSORS_CUSTOM(Type, prop, Setter)
#define INKORA_SETTING(kind, Type, access, store, key, prop, Setter, ...)                                             \
    INKORA_SETTING_ACCESSORS_##access(Type, prop, Setter)
#include "settings/UserSettingsKeys.def"
#undef INKORA_SETTING
#undef INKORA_SETTING_ACCESSORS_VALUE
#undef INKORA_SETTING_ACCESSORS_REF
#undef INKORA_SETTING_ACCESSORS_CUSTOM

    // Also sets the process-wide high-resolution flag. The photo-editing program
    // ignores the value and always answers false.
    bool allowHighResPhotos() const;
    void setAllowHighResPhotos(bool value);
    // Stored only on system version 8 or later; earlier systems always answer true.
    bool allowLocalNotifications() const;
    void setAllowLocalNotifications(bool value);

private:
    void createSettings();
    void cleanUpOlderAutosaveFiles();
    void migrateFiles();
    void loadShared();
    void loadPrivate();
    void saveShared();
    void savePrivate();

    Program m_program = Program::Application;
    QString m_groupName;
    QString m_autosaveFile;

    // Writes one setting's value to the current store in the way its type is kept.
    template <typename T>
    void saveValue(const QString& key, const T& value);

#define INKORA_SETTING(kind, Type, access, store, key, prop, Setter, initial, ...) Type m_##prop = initial;
#include "settings/UserSettingsKeys.def"
#undef INKORA_SETTING
};

} // namespace inkora
