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

#define INKORA_SETTING_ACCESSORS(Type, prop, Setter)                                                                   \
    Type prop() const { return m_##prop; }                                                                             \
    void set##Setter(Type value) { m_##prop = value; }
#define INKORA_SETTING_REF_ACCESSORS(Type, prop, Setter)                                                               \
    const Type& prop() const { return m_##prop; }                                                                      \
    void set##Setter(const Type& value) { m_##prop = value; }
#define INKORA_SETTING_FLOAT(store, key, prop, Setter, def) INKORA_SETTING_ACCESSORS(float, prop, Setter)
#define INKORA_SETTING_FLOAT_READ_INT(store, key, prop, Setter, def) INKORA_SETTING_ACCESSORS(float, prop, Setter)
#define INKORA_SETTING_INTEGER_READ_FLOAT(store, key, prop, Setter, def) INKORA_SETTING_ACCESSORS(qint64, prop, Setter)
#define INKORA_SETTING_INTEGER_READ_INT(store, key, prop, Setter, def) INKORA_SETTING_ACCESSORS(qint64, prop, Setter)
#define INKORA_SETTING_INT(store, key, prop, Setter, def) INKORA_SETTING_ACCESSORS(qint32, prop, Setter)
#define INKORA_SETTING_INT_READ_FLOAT(store, key, prop, Setter, def) INKORA_SETTING_ACCESSORS(qint32, prop, Setter)
#define INKORA_SETTING_BYTE_READ_FLOAT(store, key, prop, Setter, def) INKORA_SETTING_ACCESSORS(quint8, prop, Setter)
#define INKORA_SETTING_BOOL(store, key, prop, Setter, def) INKORA_SETTING_ACCESSORS(bool, prop, Setter)
#define INKORA_SETTING_BOOL_CUSTOM(store, key, prop, Setter, def)
#define INKORA_SETTING_TEXT(store, key, prop, Setter, def) INKORA_SETTING_REF_ACCESSORS(QString, prop, Setter)
#define INKORA_SETTING_TEXT_LIST(store, key, prop, Setter, def) INKORA_SETTING_REF_ACCESSORS(QStringList, prop, Setter)
#define INKORA_SETTING_COLOR(store, key, prop, Setter, defColor, defIndex)                                             \
    INKORA_SETTING_REF_ACCESSORS(SelectedColor, prop, Setter)
#include "settings/UserSettingsKeys.def"
#undef INKORA_SETTING_ACCESSORS
#undef INKORA_SETTING_REF_ACCESSORS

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

#define INKORA_SETTING_MEMBER(Type, prop, def) Type m_##prop = def;
#undef INKORA_SETTING_FLOAT
#undef INKORA_SETTING_FLOAT_READ_INT
#undef INKORA_SETTING_INTEGER_READ_FLOAT
#undef INKORA_SETTING_INTEGER_READ_INT
#undef INKORA_SETTING_INT
#undef INKORA_SETTING_INT_READ_FLOAT
#undef INKORA_SETTING_BYTE_READ_FLOAT
#undef INKORA_SETTING_BOOL
#undef INKORA_SETTING_BOOL_CUSTOM
#undef INKORA_SETTING_TEXT
#undef INKORA_SETTING_TEXT_LIST
#undef INKORA_SETTING_COLOR
#define INKORA_SETTING_FLOAT(store, key, prop, Setter, def) INKORA_SETTING_MEMBER(float, prop, def)
#define INKORA_SETTING_FLOAT_READ_INT(store, key, prop, Setter, def) INKORA_SETTING_MEMBER(float, prop, def)
#define INKORA_SETTING_INTEGER_READ_FLOAT(store, key, prop, Setter, def) INKORA_SETTING_MEMBER(qint64, prop, def)
#define INKORA_SETTING_INTEGER_READ_INT(store, key, prop, Setter, def) INKORA_SETTING_MEMBER(qint64, prop, def)
#define INKORA_SETTING_INT(store, key, prop, Setter, def) INKORA_SETTING_MEMBER(qint32, prop, def)
#define INKORA_SETTING_INT_READ_FLOAT(store, key, prop, Setter, def) INKORA_SETTING_MEMBER(qint32, prop, def)
#define INKORA_SETTING_BYTE_READ_FLOAT(store, key, prop, Setter, def) INKORA_SETTING_MEMBER(quint8, prop, def)
#define INKORA_SETTING_BOOL(store, key, prop, Setter, def) INKORA_SETTING_MEMBER(bool, prop, def)
#define INKORA_SETTING_BOOL_CUSTOM(store, key, prop, Setter, def) INKORA_SETTING_MEMBER(bool, prop, def)
#define INKORA_SETTING_TEXT(store, key, prop, Setter, def) INKORA_SETTING_MEMBER(QString, prop, def)
#define INKORA_SETTING_TEXT_LIST(store, key, prop, Setter, def) INKORA_SETTING_MEMBER(QStringList, prop, def)
#define INKORA_SETTING_COLOR(store, key, prop, Setter, defColor, defIndex) SelectedColor m_##prop;
#include "settings/UserSettingsKeys.def"
#undef INKORA_SETTING_MEMBER
#undef INKORA_SETTING_FLOAT
#undef INKORA_SETTING_FLOAT_READ_INT
#undef INKORA_SETTING_INTEGER_READ_FLOAT
#undef INKORA_SETTING_INTEGER_READ_INT
#undef INKORA_SETTING_INT
#undef INKORA_SETTING_INT_READ_FLOAT
#undef INKORA_SETTING_BYTE_READ_FLOAT
#undef INKORA_SETTING_BOOL
#undef INKORA_SETTING_BOOL_CUSTOM
#undef INKORA_SETTING_TEXT
#undef INKORA_SETTING_TEXT_LIST
#undef INKORA_SETTING_COLOR
};

} // namespace inkora
