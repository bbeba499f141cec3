/*
 * Keeps typed settings in memory and saves them as JSON, one store object per file path.
 * standard() and suite() work out a path and fetch the store from a shared registry, which loads
 * the file when the store is first made. Readers copy a value out under the store's mutex and
 * convert the copy; setters change the map and mark it dirty. synchronize() takes a snapshot,
 * encodes it and replaces the file, with a second mutex keeping writes and reloads apart. That
 * write mutex is taken before the value mutex.
 */
#include "platform/foundation/Defaults.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>
#include <QStringList>

#include <map>
#include <memory>

namespace inkora::platform {

namespace {

// Checked on loading: a file with any other format text is set aside, so changing this makes
// existing settings files unusable.
const QString kFormat = QStringLiteral("inkora-defaults-1");

QJsonValue encode(const QVariant& v);

// Wraps a value in an object whose only key names its type, so 5 becomes {"int": 5}. JSON alone
// could not tell an integer from a float or a date from a string.
QJsonValue tagged(const char* tag, const QJsonValue& v)
{
    QJsonObject o;
    o.insert(QString::fromLatin1(tag), v);
    return o;
}

// Turns a value into its tagged form, calling itself for the elements of lists and dictionaries. A
// JSON null means "cannot be kept": containers leave such elements out, and synchronize() skips
// and logs such a setting.
QJsonValue encode(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return tagged("bool", v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return tagged("int", QJsonValue(v.toLongLong()));
    case QMetaType::Float:
        // A double holds any finite float exactly, so the cast back in decode() gives the same
        // number.
        return tagged("float", static_cast<double>(v.toFloat()));
    case QMetaType::Double:
        return tagged("double", v.toDouble());
    case QMetaType::QString:
        return tagged("string", v.toString());
    case QMetaType::QByteArray:
        return tagged("data", QString::fromLatin1(v.toByteArray().toBase64()));
    case QMetaType::QDateTime:
        // Saved in UTC with milliseconds, so the moment does not depend on the time zone of the
        // machine that reads it.
        return tagged("date", v.toDateTime().toUTC().toString(Qt::ISODateWithMs));
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QJsonArray a;
        for (const QVariant& e : v.toList()) {
            const QJsonValue j = encode(e);
            // A left-out element closes the gap: a list of 1, an invalid value and 2 is saved as
            // 1, 2.
            if (!j.isNull())
                a.append(j);
        }
        return tagged("array", a);
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QJsonObject o;
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it) {
            const QJsonValue j = encode(it.value());
            if (!j.isNull())
                o.insert(it.key(), j);
        }
        return tagged("dict", o);
    }
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return QJsonValue(QJsonValue::Null);
    default:
        // A type Qt can turn into text, such as QUrl, is saved as that text and comes back as a
        // QString.
        if (v.canConvert<QString>())
            return tagged("string", v.toString());
        return QJsonValue(QJsonValue::Null);
    }
}

// The reverse of encode(). An invalid QVariant means the entry was not understood; loadLocked()
// counts those at the top level, while lists and dictionaries drop them without a count.
QVariant decode(const QJsonValue& j)
{
    if (!j.isObject())
        return {};
    const QJsonObject o = j.toObject();
    // A tagged value has exactly one member, so any other size is not something encode() wrote.
    if (o.size() != 1)
        return {};
    const QString tag = o.begin().key();
    const QJsonValue v = o.begin().value();
    if (tag == QLatin1String("bool"))
        return QVariant(v.toBool());
    if (tag == QLatin1String("int"))
        return QVariant::fromValue<qlonglong>(v.toInteger());
    if (tag == QLatin1String("float"))
        return QVariant(static_cast<float>(v.toDouble()));
    if (tag == QLatin1String("double"))
        return QVariant(v.toDouble());
    if (tag == QLatin1String("string"))
        return QVariant(v.toString());
    if (tag == QLatin1String("data"))
        return QVariant(QByteArray::fromBase64(v.toString().toLatin1()));
    if (tag == QLatin1String("date"))
        return QVariant(QDateTime::fromString(v.toString(), Qt::ISODateWithMs));
    if (tag == QLatin1String("array")) {
        QVariantList l;
        for (const QJsonValue& e : v.toArray()) {
            QVariant d = decode(e);
            if (d.isValid())
                l.append(d);
        }
        return l;
    }
    if (tag == QLatin1String("dict")) {
        QVariantMap m;
        const QJsonObject inner = v.toObject();
        for (auto it = inner.begin(); it != inner.end(); ++it) {
            QVariant d = decode(it.value());
            if (d.isValid())
                m.insert(it.key(), d);
        }
        return m;
    }
    return {};
}

// Booleans count as numbers here, which is how true reads as 1 through the numeric readers.
bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// Leading numeric value of a text, as the platform's string-to-number reading does.
double textToDouble(const QString& s)
{
    const QByteArray b = s.trimmed().toLatin1();
    char* end = nullptr;
    QLocale c = QLocale::c();
    bool ok = false;
    // The whole text is tried first because it may carry an exponent: "1e3" gives 1000. The prefix
    // scan below knows only a sign, digits and points, so "12.5pt" gives 12.5 and "1e3x" gives 1.
    double d = c.toDouble(QString::fromLatin1(b), &ok);
    if (ok)
        return d;
    // Parse the longest numeric prefix.
    int i = 0;
    if (i < b.size() && (b[i] == '+' || b[i] == '-'))
        ++i;
    while (i < b.size() && (QChar::fromLatin1(b[i]).isDigit() || b[i] == '.'))
        ++i;
    d = c.toDouble(QString::fromLatin1(b.left(i)), &ok);
    (void)end;
    // An empty or malformed prefix reads as zero: "abc" leaves nothing to parse, and "1.2.3" is
    // taken whole and fails.
    return ok ? d : 0.0;
}

struct Registry {
    std::mutex mutex;
    std::map<QString, std::unique_ptr<Defaults>> stores;
    bool hooked = false;
};

Registry& registry()
{
    static Registry r;
    return r;
}

void flushAtExit()
{
    Defaults::synchronizeAll();
}

// Finds or makes the one store for a path. Callers with the same path share an object, so their
// changes meet in memory instead of overwriting each other in the file. Stores are not taken out
// of the registry, so the reference stays usable while it exists.
Defaults& storeFor(const QString& path)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // The exit routine is registered once, and only when an application exists. A store made
    // earlier leaves the flag unset, and a later call tries again.
    if (!r.hooked && QCoreApplication::instance()) {
        qAddPostRoutine(flushAtExit);
        r.hooked = true;
    }
    auto it = r.stores.find(path);
    if (it == r.stores.end())
        it = r.stores.emplace(path, std::make_unique<Defaults>(path)).first;
    return *it->second;
}

QString preferencesFolder(const QString& root)
{
    QString p = Paths::join(root, QStringLiteral("Library/Preferences"));
    Paths::ensureDir(p);
    return p;
}

} // namespace

Defaults::Defaults(QString path)
    : m_path(std::move(path))
{
    // Nobody else can hold the new object yet; the lock meets the condition loadLocked() works
    // under.
    std::lock_guard lock(m_mutex);
    loadLocked();
}

Defaults& Defaults::standard()
{
    // Documents lies in the program's own root; its preferences sit beside it.
    const QString root = QFileInfo(Paths::documents()).absolutePath();
    return storeFor(Paths::join(preferencesFolder(root), QStringLiteral("standard.json")));
}

Defaults* Defaults::suite(const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    const QString root = Paths::appGroupContainer(name);
    QString file = name;
    // A slash would make the name span folders: "a/b" becomes the file "a_b.json". The container
    // is looked up with the name unchanged.
    file.replace(QLatin1Char('/'), QLatin1Char('_'));
    return &storeFor(Paths::join(preferencesFolder(root), file + QStringLiteral(".json")));
}

namespace {

// A free name beside the store for a file that could not be used.
QString asideName(const QString& path)
{
    QString aside = path + QStringLiteral(".corrupt");
    // QFile's rename and copy refuse an existing target, so a second damaged file needs a name of
    // its own; the time in milliseconds provides it.
    if (QFile::exists(aside))
        aside += QLatin1Char('-') + QString::number(QDateTime::currentMSecsSinceEpoch());
    return aside;
}

// Moves an unusable store file out of the way, so that the next save cannot
// overwrite it; says so once in the diagnostics log.
void keepAside(const QString& path, const char* why)
{
    const QString aside = asideName(path);
    if (QFile::rename(path, aside))
        Log::once(QStringLiteral("defaults-corrupt:") + path, __func__, __LINE__,
                  QStringLiteral("Settings file was %1 and was kept as %2").arg(QLatin1String(why), aside));
    else
        Log::once(QStringLiteral("defaults-corrupt:") + path, __func__, __LINE__,
                  QStringLiteral("Settings file was %1 and could not be moved aside: %2").arg(QLatin1String(why), path));
}

// True on the first call for a path and false afterwards. The set has its own mutex because
// different stores can load on different threads.
bool firstTimeFor(const QString& path)
{
    static std::mutex m;
    static QSet<QString> seen;
    std::lock_guard lock(m);
    if (seen.contains(path))
        return false;
    seen.insert(path);
    return true;
}

} // namespace

// Replaces the values in memory with those of the file; the caller holds m_mutex. Unsaved changes
// are lost, and the store counts as clean even when nothing could be read, so the next
// synchronize() writes nothing until a setting changes.
void Defaults::loadLocked()
{
    m_values.clear();
    m_dirty = false;
    QFile f(m_path);
    // A missing file is the normal first start: the store is empty and nothing is logged.
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly)) {
        keepAside(m_path, "unreadable");
        return;
    }
    const QByteArray bytes = f.readAll();
    f.close();
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    const QJsonObject top = doc.object();
    if (err.error != QJsonParseError::NoError || !doc.isObject() || top.value(QStringLiteral("format")).toString() != kFormat) {
        // Keep the unreadable file aside rather than lose it, and start empty.
        keepAside(m_path, "unreadable");
        return;
    }
    const QJsonObject values = top.value(QStringLiteral("values")).toObject();
    int dropped = 0;
    for (auto it = values.begin(); it != values.end(); ++it) {
        QVariant v = decode(it.value());
        if (v.isValid())
            m_values.insert(it.key(), v);
        else
            ++dropped;
    }
    // The order of the two tests matters: the path is remembered only when something was dropped,
    // so a good load does not use up the one copy. The original stays in place until the next save
    // writes it without the lost entries.
    if (dropped > 0 && firstTimeFor(m_path)) {
        // The readable values are used; a copy of the whole file stays aside
        // for the ones that were not (once per process, not at every reload).
        const QString aside = asideName(m_path);
        QFile::copy(m_path, aside);
        Log::line(__func__, __LINE__,
                  QStringLiteral("%1 settings in %2 could not be read; the file was copied to %3").arg(dropped).arg(m_path, aside));
    }
}

bool Defaults::contains(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.contains(key);
}

QVariant Defaults::object(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.value(key);
}

bool Defaults::boolForKey(const QString& key) const
{
    // object() locks and returns a copy, so the conversion runs without the lock. Taking m_mutex
    // here as well would deadlock, since it is not recursive.
    const QVariant v = object(key);
    if (isNumber(v))
        return v.toDouble() != 0.0;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        if (s.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0 || s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
            || s.compare(QLatin1String("Y"), Qt::CaseInsensitive) == 0)
            return true;
        // Other text counts by its number: "2" is true, while "0" and "no" are false.
        return textToDouble(s) != 0.0;
    }
    return false;
}

qint64 Defaults::integerForKey(const QString& key) const
{
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::Float || v.typeId() == QMetaType::Double) {
        double d = v.toDouble();
        // Only NaN differs from itself.
        if (!(d == d))
            return 0;
        // Converting a double outside the range of qint64 is undefined, so large values are
        // clamped just below 2^63, about 9.22e18. Within the range the fraction is cut off: 3.9
        // gives 3 and -3.9 gives -3.
        if (d >= 9.2e18)
            return INT64_MAX;
        if (d <= -9.2e18)
            return INT64_MIN;
        return static_cast<qint64>(d);
    }
    if (isNumber(v))
        return v.toLongLong();
    if (v.typeId() == QMetaType::QString) {
        double d = textToDouble(v.toString());
        // Text out of range reads as 0, unlike a stored double, which is clamped.
        if (d >= 9.2e18 || d <= -9.2e18 || !(d == d))
            return 0;
        return static_cast<qint64>(d);
    }
    return 0;
}

float Defaults::floatForKey(const QString& key) const
{
    return static_cast<float>(doubleForKey(key));
}

double Defaults::doubleForKey(const QString& key) const
{
    const QVariant v = object(key);
    if (isNumber(v))
        return v.toDouble();
    if (v.typeId() == QMetaType::QString)
        return textToDouble(v.toString());
    return 0.0;
}

QString Defaults::stringForKey(const QString& key) const
{
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (v.typeId() == QMetaType::Float || v.typeId() == QMetaType::Double)
        return QLocale::c().toString(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (isNumber(v))
        return QString::number(v.toLongLong());
    return QString();
}

QByteArray Defaults::dataForKey(const QString& key) const
{
    const QVariant v = object(key);
    // No conversion here: text stored under the key reads as null data.
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

QVariantList Defaults::arrayForKey(const QString& key) const
{
    const QVariant v = object(key);
    return (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList) ? v.toList() : QVariantList();
}

QVariantMap Defaults::dictionaryForKey(const QString& key) const
{
    const QVariant v = object(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

void Defaults::setObject(const QString& key, const QVariant& value)
{
    std::lock_guard lock(m_mutex);
    // Null text and null data are kept as values, so setString() with a null string still leaves
    // the key present.
    if (!value.isValid() || (value.isNull() && value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray)) {
        // Removing an absent key changes nothing, so it does not cause a write.
        if (m_values.remove(key))
            m_dirty = true;
        return;
    }
    // Brings common types to the ones decode() produces, so a value reads the same before a save
    // and after a load. dictionaryForKey() depends on this, as it accepts a map but not a hash.
    QVariant v = value;
    if (v.typeId() == QMetaType::QVariantHash)
        v = QVariant(v.toMap());
    if (v.typeId() == QMetaType::QStringList)
        v = QVariant(v.toList());
    if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::UInt || v.typeId() == QMetaType::Long || v.typeId() == QMetaType::Short)
        v = QVariant::fromValue<qlonglong>(v.toLongLong());
    m_values.insert(key, v);
    m_dirty = true;
}

void Defaults::remove(const QString& key)
{
    std::lock_guard lock(m_mutex);
    if (m_values.remove(key))
        m_dirty = true;
}

QVariantMap Defaults::dictionaryRepresentation() const
{
    std::lock_guard lock(m_mutex);
    // Qt containers share their data until one side changes, so this copy is cheap and later
    // changes do not reach it.
    return m_values;
}

QStringList Defaults::keys() const
{
    std::lock_guard lock(m_mutex);
    return m_values.keys();
}

bool Defaults::synchronize()
{
    // Held through the whole write, so an older snapshot cannot land on top of a newer one. It
    // comes before m_mutex, as in reload(); the opposite order in one of them could deadlock.
    std::lock_guard writeLock(m_writeMutex);
    QVariantMap snapshot;
    {
        std::lock_guard lock(m_mutex);
        if (!m_dirty)
            return true;
        snapshot = m_values;
        // Cleared together with the snapshot: a setter that runs during the write marks the store
        // dirty again, and its change goes out with the next call.
        m_dirty = false;
    }
    // From here m_mutex is free, so readers and setters do not wait for the disk.
    QJsonObject values;
    for (auto it = snapshot.begin(); it != snapshot.end(); ++it) {
        const QJsonValue encoded = encode(it.value());
        if (encoded.isNull()) {
            // A type the store cannot keep (it is not one of the typed values).
            Log::once(QStringLiteral("defaults-type:") + it.key(), __func__, __LINE__,
                      QStringLiteral("Setting %1 of type %2 cannot be stored").arg(it.key(), QString::fromLatin1(it.value().typeName())));
            // The setting is left out of the file but stays readable in memory until a reload.
            continue;
        }
        values.insert(it.key(), encoded);
    }
    QJsonObject top;
    top.insert(QStringLiteral("format"), kFormat);
    top.insert(QStringLiteral("values"), values);
    Paths::ensureDir(QFileInfo(m_path).absolutePath());
    QSaveFile f(m_path);
    // The old file is replaced only by commit(); if an earlier step fails, the chain stops and the
    // old file remains.
    bool ok = f.open(QIODevice::WriteOnly) && f.write(QJsonDocument(top).toJson(QJsonDocument::Indented)) >= 0 && f.commit();
    if (!ok) {
        std::lock_guard lock(m_mutex);
        // The snapshot did not reach the disk, so the next synchronize() has to try again.
        m_dirty = true;
        Log::once(QStringLiteral("defaults-write:") + m_path, __func__, __LINE__,
                  QStringLiteral("Settings file could not be written: %1").arg(m_path));
    }
    return ok;
}

void Defaults::reload()
{
    // Waits for a running write to finish, so the file is not read while this store is replacing
    // it.
    std::lock_guard writeLock(m_writeMutex);
    std::lock_guard lock(m_mutex);
    loadLocked();
}

void Defaults::synchronizeAll()
{
    // The pointers are collected under the registry lock and used after it is released, so slow
    // writes do not hold up storeFor(). They stay valid because stores are not removed.
    std::vector<Defaults*> all;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        for (auto& [k, v] : r.stores)
            all.push_back(v.get());
    }
    for (Defaults* d : all)
        d->synchronize();
}

void Defaults::reloadAll()
{
    std::vector<Defaults*> all;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        for (auto& [k, v] : r.stores)
            all.push_back(v.get());
    }
    // Each store drops its unsaved changes here; call synchronizeAll() first to keep them.
    for (Defaults* d : all)
        d->reload();
}

} // namespace inkora::platform
