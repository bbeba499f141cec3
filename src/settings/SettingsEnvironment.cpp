/*
 * Holds the app-group name and the high-resolution flag for the whole process and answers
 * questions about the device and its folders. The name is guarded by a mutex and the flag is
 * atomic; texturesDirectory combines the name, the system version and the file system to choose a
 * folder.
 */
#include "settings/SettingsEnvironment.h"

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Paths.h"

#include <QDir>
#include <QLocale>

#include <atomic>
#include <mutex>

namespace inkora::SettingsEnvironment {

namespace {

std::mutex& groupMutex()
{
    static std::mutex m;
    return m;
}

QString& groupValue()
{
    static QString g = QStringLiteral("group.com.inkora.app");
    return g;
}

std::atomic<bool> s_highRes{false};

// Leading number of a version text ("8.1.2" reads 8.1), independent of the locale.
double leadingNumber(const QString& text)
{
    // Reading stops at the second dot or the first other character. Text without a leading number,
    // such as "beta", gives 0 and so counts as older than 8.
    const QString t = text.trimmed();
    int end = 0;
    bool dot = false;
    while (end < t.size() && (t[end].isDigit() || (!dot && t[end] == QLatin1Char('.')))) {
        if (t[end] == QLatin1Char('.'))
            dot = true;
        ++end;
    }
    bool ok = false;
    const double v = QLocale::c().toDouble(t.left(end), &ok);
    return ok ? v : 0.0;
}

} // namespace

QString groupName()
{
    std::lock_guard lock(groupMutex());
    return groupValue();
}

void setGroupName(const QString& name)
{
    std::lock_guard lock(groupMutex());
    groupValue() = name;
}

bool isIOS8()
{
    // Compared as numbers, because as text "10" would sort before "8".
    return leadingNumber(platform::DeviceProfile::current().systemVersion) >= 8.0;
}

double screenScale()
{
    return platform::DeviceProfile::current().screenScale;
}

QString documentsDirectory()
{
    return platform::Paths::documents();
}

QString texturesDirectory()
{
    // One copy of the name serves both the test and the lookup, so a setGroupName in between can't
    // split them.
    const QString group = groupName();
    QString path;
    if (isIOS8() && !group.isEmpty()) {
        const QString container = platform::Paths::appGroupContainer(group);
        if (!container.isEmpty() && QDir(container).exists())
            path = platform::Paths::join(container, QStringLiteral("Textures"));
    }
    if (path.isEmpty())
        path = platform::Paths::join(documentsDirectory(), QStringLiteral("Textures"));
    platform::Paths::ensureDir(path);
    return path;
}

bool allowsHighResImages()
{
    return s_highRes.load();
}

void setAllowsHighResImages(bool on)
{
    s_highRes.store(on);
}

} // namespace inkora::SettingsEnvironment
