#include "platform/media/ExternalOpener.h"

#include "platform/foundation/Log.h"

#include <QProcess>
#include <QStandardPaths>

#include <mutex>

namespace inkora::platform {

namespace {
std::mutex g_lock;
ExternalOpener::Launcher g_launcher;
} // namespace

void ExternalOpener::setLauncher(Launcher launcher)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_launcher = std::move(launcher);
}

bool ExternalOpener::hasCustomLauncher()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return bool(g_launcher);
}

bool ExternalOpener::launch(const QString& program, const QStringList& arguments)
{
    Launcher custom;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        custom = g_launcher;
    }
    if (custom)
        return custom(program, arguments);
    const QString path = findProgram(program);
    if (path.isEmpty()) {
        INKORA_LOG(QStringLiteral("%1 not found").arg(program));
        return false;
    }
    return QProcess::startDetached(path, arguments);
}

QString ExternalOpener::findProgram(const QString& name)
{
    return QStandardPaths::findExecutable(name);
}

bool ExternalOpener::openUrl(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto")
        && scheme != QLatin1String("file"))
        return false;
    // Only the schemes above pass, so the one argument never starts with a dash.
    return launch(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

} // namespace inkora::platform
