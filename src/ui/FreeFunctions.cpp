/*
 * Resolves the shared folders, reads bundle data and wraps JSON and UUID calls. The group name and
 * the textures path each sit in a function-local static with its own mutex. TexturesDirectory
 * copies the group name first, and that lock is released before the cache lock is taken.
 */
#include "ui/FreeFunctions.h"

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Paths.h"
#include "ui/DeviceHardware.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <mutex>

namespace inkora {

namespace {

struct GroupSetting {
    std::mutex mutex;
    QString name = QStringLiteral("group.com.inkora.app");
};

GroupSetting& groupSetting()
{
    static GroupSetting g;
    return g;
}

// The textures path is made once per setting that decides it; in a running
// program that is once.
struct TexturesCache {
    std::mutex mutex;
    QString home;
    QString group;
    bool ios8 = false;
    bool made = false;
    QString path;
};

TexturesCache& texturesCache()
{
    static TexturesCache c;
    return c;
}

QByteArray readWhole(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = f.readAll();
    if (bytes.isNull())
        bytes = QByteArray(""); // an empty file is empty data, not nothing
    return bytes;
}

} // namespace

QString AppGroupName()
{
    GroupSetting& g = groupSetting();
    std::lock_guard lock(g.mutex);
    return g.name;
}

void SetAppGroupName(const QString& groupName)
{
    GroupSetting& g = groupSetting();
    std::lock_guard lock(g.mutex);
    g.name = groupName;
}

QString DocumentsDirectory()
{
    const QString p = platform::Paths::documents();
    return p.isEmpty() ? QString() : p;
}

QString TexturesDirectory()
{
    const QString home = platform::Paths::home();
    const QString group = AppGroupName();
    const bool ios8 = DeviceHardware::isIOS8();
    TexturesCache& c = texturesCache();
    std::lock_guard lock(c.mutex);
    // All three inputs are compared, so a changed home, group or system version rebuilds the path,
    // while a repeat call returns before the existence check and mkpath.
    if (c.made && c.home == home && c.group == group && c.ios8 == ios8)
        return c.path;

    QString path;
    if (ios8 && !group.isEmpty()) {
        const QString container = platform::Paths::appGroupContainer(group);
        if (!container.isEmpty())
            path = platform::Paths::join(container, QStringLiteral("Textures"));
    }
    // Reached on an older system, with an empty group, or when the group has no container.
    if (path.isEmpty())
        path = platform::Paths::join(DocumentsDirectory(), QStringLiteral("Textures"));
    if (!QFileInfo::exists(path))
        QDir().mkpath(path); // a failure is left to the callers that write there

    c.home = home;
    c.group = group;
    c.ios8 = ios8;
    c.made = true;
    c.path = path;
    return path;
}

quint64 ByteAlign(quint64 count, quint64 alignment)
{
    if (alignment == 0)
        return 0;
    // Rounds up without adding alignment - 1 to count, which could wrap. For count 10 and
    // alignment 4, 10 / 4 is 2 and the remainder adds one, so 3 blocks give 12.
    const quint64 blocks = count / alignment + (count % alignment ? 1 : 0);
    quint64 result = 0;
    // A count of 2^64 - 1 with alignment 16 needs 2^60 blocks, whose product is 2^64 and no longer
    // fits.
    if (__builtin_mul_overflow(blocks, alignment, &result))
        return 0;
    return result;
}

QByteArray JsonData(const QVariant& object)
{
    if (!object.isValid())
        return {};
    const std::optional<QByteArray> text = platform::Json::write(object, false);
    return text ? *text : QByteArray();
}

QVariant JsonObject(const QByteArray& data)
{
    if (data.isEmpty())
        return {};
    return platform::Json::read(data);
}

QString NewUUIDString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString ResourceBundlePath()
{
    return platform::Paths::join(platform::Paths::resources(), QStringLiteral("KRFR.bundle"));
}

QString ParentResourceBundlePath()
{
    // cleanPath resolves the dots as text: resources at /a/b/c gives /a/KRFR.bundle.
    return QDir::cleanPath(platform::Paths::resources() + QStringLiteral("/../../KRFR.bundle"));
}

QByteArray KRDAT(const QString& name)
{
    if (name.isEmpty())
        return {};
    QByteArray data;
    const QString own = ResourceBundlePath();
    if (QFileInfo(own).isDir())
        data = readWhole(platform::Paths::join(own, name));
    // Testing isEmpty, not isNull, sends an empty file on to the parent bundle as well.
    if (!data.isEmpty())
        return data;
    const QString parent = ParentResourceBundlePath();
    if (!QFileInfo(parent).isDir())
        return {};
    // The difference survives here: an empty file in the parent bundle gives empty but non-null
    // bytes.
    return readWhole(platform::Paths::join(parent, name));
}

} // namespace inkora
