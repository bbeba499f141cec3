/*
 * Looks up display text by key in named tables kept in one process-wide store. The first lookup in
 * a table reads its JSON files from the resources folder, and later lookups are answered from
 * memory. loadStringsTable fills a table from a given path instead, which also stops the resource
 * files from being read for it. A mutex guards the store in both routes.
 */
#include "platform/foundation/Strings.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <mutex>

namespace inkora::platform {

namespace {

struct Tables {
    std::mutex mutex;
    QHash<QString, QHash<QString, QString>> tables;
    QHash<QString, bool> loaded;
};

Tables& tables()
{
    static Tables t;
    return t;
}

void readInto(QHash<QString, QString>& out, const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QVariant parsed = Json::read(f.readAll());
    if (parsed.typeId() != QMetaType::QVariantMap) {
        // A broken table leaves its keys untranslated (they show as themselves).
        Log::once(QStringLiteral("strings-unreadable:") + path, __func__, __LINE__,
                  QStringLiteral("Strings table could not be read: %1").arg(path));
        return;
    }
    const QVariantMap m = parsed.toMap();
    // insert replaces an earlier value, so when two files of a table hold the same key the one
    // read last wins: a .d file over the main file, and b.json over a.json.
    for (auto it = m.begin(); it != m.end(); ++it)
        out.insert(it.key(), it.value().toString());
}

QHash<QString, QString> readTable(const QString& path)
{
    QHash<QString, QString> out;
    readInto(out, path);
    return out;
}

// A table is <table>.json plus every <table>.d/*.json beside it (one file per
// subsystem), read in name order.
QHash<QString, QString> readNamedTable(const QString& table)
{
    const QString base = Paths::join(Paths::resources(), QStringLiteral("strings"));
    QHash<QString, QString> out;
    readInto(out, Paths::join(base, table + QStringLiteral(".json")));
    QDir dir(Paths::join(base, table + QStringLiteral(".d")));
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        readInto(out, dir.filePath(name));
    return out;
}

} // namespace

void loadStringsTable(const QString& table, const QString& path)
{
    Tables& t = tables();
    // Read before the lock is taken, so lookups in other threads do not wait for the disk. The
    // result replaces the whole table and is not merged into it.
    QHash<QString, QString> entries = readTable(path);
    std::lock_guard lock(t.mutex);
    t.tables[table] = std::move(entries);
    t.loaded[table] = true;
}

QString localized(const QString& key, const QString& table)
{
    Tables& t = tables();
    std::lock_guard lock(t.mutex);
    if (!t.loaded.value(table)) {
        // Set whatever the read brings, so a missing or broken table is not tried again at each
        // lookup.
        t.loaded[table] = true;
        t.tables[table] = readNamedTable(table);
    }
    auto it = t.tables[table].constFind(key);
    if (it == t.tables[table].constEnd() || it->isEmpty())
        return key;
    return *it;
}

} // namespace inkora::platform
