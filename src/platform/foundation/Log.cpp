/*
 * Appends diagnostic lines to one file, opening and closing it for each line under a process-wide
 * lock; once puts a filter by key in front of line.
 */
#include "platform/foundation/Log.h"

#include "platform/foundation/Paths.h"

#include <QFile>
#include <QSet>

#include <mutex>

namespace inkora::platform {

namespace {
std::mutex& logMutex()
{
    static std::mutex m;
    return m;
}
} // namespace

QString Log::filePath()
{
    return Paths::join(Paths::caches(), QStringLiteral("diagnostics.log"));
}

void Log::line(const char* function, int lineNumber, const QString& message)
{
    // The message is substituted last, so a "%1" inside it stays as text.
    QString text = QStringLiteral("%1 line %2 $ %3\n").arg(QString::fromUtf8(function ? function : "?")).arg(lineNumber).arg(message);
    std::lock_guard lock(logMutex());
    QFile f(filePath());
    if (f.open(QIODevice::Append | QIODevice::WriteOnly))
        f.write(text.toUtf8());
}

void Log::once(const QString& onceKey, const char* function, int lineNumber, const QString& message)
{
    static std::mutex m;
    static QSet<QString> seen;
    {
        std::lock_guard lock(m);
        if (seen.contains(onceKey))
            return;
        // The key is recorded before the write, so it counts as seen even if the file cannot be
        // opened.
        seen.insert(onceKey);
    }
    line(function, lineNumber, message);
}

} // namespace inkora::platform
