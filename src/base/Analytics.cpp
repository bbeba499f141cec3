/*
 * Appends usage events to a local file, one JSON object a line. The logging calls all end in
 * writeLine, which also limits the file's size. startWithAppId writes the session event and
 * registers the observer that turns page-view notifications into events. Logging does not look at
 * the started flag, so events sent earlier are written too. With INKORA_EXTENSION defined, empty
 * stubs replace all of this.
 */
#include "base/Analytics.h"

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"

#include <QDateTime>
#include <QFile>

#include <atomic>
#include <mutex>

namespace inkora {

const QString Analytics::kPageViewNotification = QStringLiteral("kPageViewNotification");
const QString Analytics::kPageViewNameKey = QStringLiteral("object");

#ifdef INKORA_EXTENSION

// The photo-editing program reports nothing.
void Analytics::startWithAppId(const QString&) {}
void Analytics::logEvent(const QString&, const QVariantList&) {}
void Analytics::logEventNoParameters(const QString&) {}
void Analytics::logEvent(const QString&, const QVariantMap&) {}
void Analytics::trackPageViewWithName(const QString&) {}
void Analytics::trackPageView() {}
QString Analytics::filePath() { return QString(); }
bool Analytics::isStarted() { return false; }
void Analytics::resetForTesting() {}
QVariantMap Analytics::parametersFromList(const QVariantList&) { return {}; }
void AnalyticsPageViewObserver::registerOnce() {}

#else

namespace {
std::atomic<bool> s_started{false};
// Separate from s_started, which resetForTesting clears: a second start may write another session
// event, but a second observer would log each page view twice.
std::once_flag s_observerOnce;

// Makes the size check, the rotation and the append one step among the threads of this process.
std::mutex& fileMutex()
{
    static std::mutex m;
    return m;
}

void writeLine(const QString& event, const QVariantMap& parameters)
{
    QVariantMap line;
    line.insert(QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    line.insert(QStringLiteral("event"), event);
    QVariantMap params;
    // Values JSON cannot carry are written as their text.
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        params.insert(it.key(), platform::Json::isRepresentable(it.value()) ? it.value() : QVariant(it.value().toString()));
    line.insert(QStringLiteral("parameters"), params);
    // Converted before the lock is taken, so threads wait only for file work. An event that cannot
    // be converted is dropped.
    const std::optional<QByteArray> json = platform::Json::write(line);
    if (!json)
        return;
    std::lock_guard lock(fileMutex());
    const QString path = Analytics::filePath();
    QFile f(path);
    // The 1 is the newline. A file of 1048500 bytes still takes a 75-byte line, while a 76-byte
    // one starts a new file. An empty or absent file is never rotated, so an oversized line is
    // still written.
    if (f.size() > 0 && f.size() + json->size() + 1 > Analytics::kMaxFileBytes) {
        const QString previous = path + QStringLiteral(".1");
        // QFile::rename does not overwrite, so the older file has to go first. If the rename
        // fails, the current file is deleted to keep the limit, and its lines are lost.
        QFile::remove(previous);
        if (!QFile::rename(path, previous))
            QFile::remove(path);
    }
    // Opened only after the rotation, so Append creates a fresh file at the old path.
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write(*json + '\n');
}
} // namespace

QString Analytics::filePath()
{
    return platform::Paths::join(platform::Paths::caches(), QStringLiteral("analytics.jsonl"));
}

bool Analytics::isStarted()
{
    return s_started.load();
}

void Analytics::startWithAppId(const QString& appId)
{
    bool started = false;
    // The exchange is atomic, so of several simultaneous callers just one writes the session
    // event.
    if (!s_started.compare_exchange_strong(started, true))
        return; // once a run
    QVariantMap session;
    session.insert(QStringLiteral("Version"), platform::DeviceProfile::current().shortVersion);
    session.insert(QStringLiteral("HasKey"), !appId.isEmpty());
    writeLine(QStringLiteral("SessionStart"), session);
    AnalyticsPageViewObserver::registerOnce();
}

void Analytics::resetForTesting()
{
    s_started = false;
}

// Stops at the first gap instead of skipping it: "a", 1, invalid, 2, "b", 3 gives only a = 1. A
// last key without a value is left out, and a repeated key keeps its later value.
QVariantMap Analytics::parametersFromList(const QVariantList& keysAndValues)
{
    QVariantMap parameters;
    for (qsizetype i = 0; i < keysAndValues.size(); i += 2) {
        const QVariant& key = keysAndValues[i];
        if (!key.isValid() || key.isNull())
            break;
        if (i + 1 >= keysAndValues.size())
            break;
        const QVariant& value = keysAndValues[i + 1];
        if (!value.isValid() || value.isNull())
            break;
        parameters.insert(key.toString(), value);
    }
    return parameters;
}

void Analytics::logEvent(const QString& name, const QVariantList& keysAndValues)
{
    writeLine(name, parametersFromList(keysAndValues));
}

void Analytics::logEventNoParameters(const QString& name)
{
    writeLine(name, {});
}

void Analytics::logEvent(const QString& name, const QVariantMap& parameters)
{
    writeLine(name, parameters);
}

void Analytics::trackPageViewWithName(const QString& name)
{
    logEvent(QStringLiteral("PageView"), QVariantList{QStringLiteral("Name"), name});
}

void Analytics::trackPageView()
{
    writeLine(QStringLiteral("PageViewCount"), {});
}

void AnalyticsPageViewObserver::registerOnce()
{
    std::call_once(s_observerOnce, [] {
        // Only the address matters: it identifies the observer and, being static, stays valid as
        // long as the process runs.
        static int owner = 0;
        platform::NotificationCenter::defaultCenter().addObserver(
            Analytics::kPageViewNotification, &owner, [](const platform::Notification& n) {
                const QVariant name = n.userInfo.value(Analytics::kPageViewNameKey);
                // A missing name or one of another type logs nothing.
                if (name.typeId() == QMetaType::QString)
                    Analytics::logEvent(QStringLiteral("PageView"), QVariantList{QStringLiteral("Name"), name});
            });
    });
}

#endif

} // namespace inkora
