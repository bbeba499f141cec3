#include "platform/foundation/Strings.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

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

QHash<QString, QString> readTable(const QString& path)
{
    QHash<QString, QString> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QVariantMap m = Json::read(f.readAll()).toMap();
    for (auto it = m.begin(); it != m.end(); ++it)
        out.insert(it.key(), it.value().toString());
    return out;
}

} // namespace

void loadStringsTable(const QString& table, const QString& path)
{
    Tables& t = tables();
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
        t.loaded[table] = true;
        t.tables[table] = readTable(Paths::join(Paths::resources(), QStringLiteral("strings/%1.json").arg(table)));
    }
    auto it = t.tables[table].constFind(key);
    if (it == t.tables[table].constEnd() || it->isEmpty())
        return key;
    return *it;
}

} // namespace inkora::platform
