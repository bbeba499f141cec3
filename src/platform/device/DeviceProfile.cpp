/*
 * Gathers facts about the running machine and holds the one profile in force for the process.
 * desktop() asks uname, the firmware table, sysconf and the primary screen; the struct's defaults
 * for name, memory and bounds stay when their source has no answer. The result lives in a single
 * slot filled on the first read, and a mutex guards both reading and replacing it. A counter moves
 * with each replacement, so a cache compares numbers instead of whole profiles.
 */
#include "platform/device/DeviceProfile.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>

#include <atomic>
#include <mutex>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>

namespace inkora::platform {

namespace {
std::mutex& profileMutex()
{
    static std::mutex m;
    return m;
}
DeviceProfile*& profileSlot()
{
    // Not deleted, so a reference from current() holds until the process ends.
    static DeviceProfile* p = nullptr;
    return p;
}
std::atomic<quint64>& generationCounter()
{
    // Starting at 1 lets a cache that remembers 0 count as out of date from the start.
    static std::atomic<quint64> g{1};
    return g;
}
// A line of the firmware's table of the machine; empty when unreadable or a
// placeholder the maker left.
QString firmwareText(const char* name)
{
    QFile f(QStringLiteral("/sys/devices/virtual/dmi/id/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.read(256)).simplified();
    static const char* const placeholders[] = {"To be filled by O.E.M.", "System manufacturer", "System Product Name",
                                               "Default string",         "Not Applicable",      "None"};
    for (const char* placeholder : placeholders)
        if (text.compare(QLatin1String(placeholder), Qt::CaseInsensitive) == 0)
            return {};
    return text;
}

QString systemDescriptionOfThisMachine()
{
    QString kernelType = QSysInfo::kernelType();
    if (!kernelType.isEmpty())
        kernelType[0] = kernelType[0].toUpper();
    const QString kernel = QStringLiteral("%1 %2").arg(kernelType, QSysInfo::kernelVersion()).trimmed();
    const QString product = QSysInfo::prettyProductName();
    if (product.isEmpty() || product == kernel)
        return kernel;
    return QStringLiteral("%1, kernel %2").arg(product, QSysInfo::kernelVersion());
}

QString machineDescriptionOfThisMachine(const QString& architecture)
{
    const QString vendor = firmwareText("sys_vendor");
    QString model = firmwareText("product_name");
    // The maker goes in front only when the model does not already begin with it: "Acme" and "One"
    // give "Acme One", while "Acme One" stays as it is.
    if (!vendor.isEmpty() && !model.startsWith(vendor, Qt::CaseInsensitive))
        model = (vendor + QLatin1Char(' ') + model).trimmed();
    if (model.isEmpty())
        return architecture;
    return architecture.isEmpty() ? model : QStringLiteral("%1, %2").arg(model, architecture);
}

} // namespace

DeviceProfile DeviceProfile::desktop()
{
    DeviceProfile p;
    struct utsname u {};
    if (uname(&u) == 0)
        p.machine = QString::fromUtf8(u.machine);
    p.systemDescription = systemDescriptionOfThisMachine();
    p.machineDescription = machineDescriptionOfThisMachine(p.machine);
    p.cores = std::thread::hardware_concurrency();
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 on failure, which leaves the memory at 0. Both factors are widened first,
    // since 2097152 pages of 4096 bytes (8 GiB) would overflow a 32-bit long.
    if (pages > 0 && pageSize > 0)
        p.physicalMemory = static_cast<quint64>(pages) * static_cast<quint64>(pageSize);
    // The cast gives null without an application or with a console one; the default bounds then
    // stay.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (QScreen* s = app->primaryScreen()) {
            const QSize sz = s->size();
            if (sz.width() > 0 && sz.height() > 0)
                p.screenBounds = QSizeF(sz);
        }
    }
    return p;
}

const DeviceProfile& DeviceProfile::current()
{
    std::lock_guard lock(profileMutex());
    DeviceProfile*& slot = profileSlot();
    if (!slot)
        slot = new DeviceProfile(desktop());
    return *slot;
}

DeviceProfile DeviceProfile::snapshot(quint64* generation)
{
    std::lock_guard lock(profileMutex());
    DeviceProfile*& slot = profileSlot();
    if (!slot)
        slot = new DeviceProfile(desktop());
    // Read under the lock that setCurrent() holds while it counts, so number and copy belong
    // together.
    if (generation)
        *generation = generationCounter().load();
    return *slot;
}

void DeviceProfile::setCurrent(const DeviceProfile& profile)
{
    std::lock_guard lock(profileMutex());
    DeviceProfile*& slot = profileSlot();
    // Assigns into the existing object rather than replacing it, which keeps earlier references
    // from current() valid.
    if (!slot)
        slot = new DeviceProfile(profile);
    else
        *slot = profile;
    generationCounter().fetch_add(1);
}

quint64 DeviceProfile::generation()
{
    return generationCounter().load(std::memory_order_acquire);
}

void DeviceProfile::resetToDesktop()
{
    // desktop() runs before setCurrent() takes the lock. The generation grows even when the values
    // come out the same.
    setCurrent(desktop());
}

} // namespace inkora::platform
