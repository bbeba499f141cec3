#pragma once
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <mutex>

namespace inkora::platform {

// A typed key-value store kept as one JSON file per suite. Values keep their
// type (bool, integer, float, double, string, data, date, array, dictionary)
// across a save and a load. Setters change memory; synchronize() writes the file
// atomically (temporary file moved over the old one), so a crash mid-write keeps
// the previous file whole. Thread-safe. Between two processes the last writer wins.
// A file that cannot be read is renamed aside ("<file>.corrupt") and the store
// starts empty; a file with some unreadable entries keeps the others and a copy
// of itself aside. Either is said once in the diagnostics log. Values of types
// the store does not keep (a QRectF, say) are left out of the file.
class Defaults {
public:
    // The program's own store.
    static Defaults& standard();
    // A named suite in the app-group container (shared by both programs);
    // nullptr for an empty name.
    static Defaults* suite(const QString& name);

    QString filePath() const { return m_path; }

    bool contains(const QString& key) const;
    // The stored value in its own type, or an invalid QVariant when absent.
    QVariant object(const QString& key) const;
    // Readers converting the way the platform's defaults do: numbers and numeric
    // text convert to each other, booleans to 0/1; anything else reads as zero/empty.
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    float floatForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;     // null QString when absent or not text/number
    QByteArray dataForKey(const QString& key) const;    // null when absent or not data
    QVariantList arrayForKey(const QString& key) const; // empty when absent or not an array
    QVariantMap dictionaryForKey(const QString& key) const;

    // An invalid or null QVariant removes the key.
    void setObject(const QString& key, const QVariant& value);
    void setBool(const QString& key, bool v) { setObject(key, QVariant(v)); }
    void setInteger(const QString& key, qint64 v) { setObject(key, QVariant::fromValue<qlonglong>(v)); }
    void setFloat(const QString& key, float v) { setObject(key, QVariant(v)); }
    void setDouble(const QString& key, double v) { setObject(key, QVariant(v)); }
    void setString(const QString& key, const QString& v) { setObject(key, QVariant(v)); }
    void setData(const QString& key, const QByteArray& v) { setObject(key, QVariant(v)); }
    void remove(const QString& key);

    QVariantMap dictionaryRepresentation() const;
    QStringList keys() const;

    // Writes the file when something changed; false when writing failed.
    bool synchronize();
    // Drops what is in memory and reads the file again (what another process saved).
    void reload();
    // Every store made so far: synchronize (used when the program quits).
    static void synchronizeAll();
    // Every store made so far: read again from disk (tests simulate a restart).
    static void reloadAll();

    explicit Defaults(QString path);

private:
    void loadLocked();

    QString m_path;
    mutable std::mutex m_mutex;
    std::mutex m_writeMutex;
    QVariantMap m_values;
    bool m_dirty = false;
};

} // namespace inkora::platform
