#include "platform/device/DeviceProfile.h"

#include <QGuiApplication>
#include <QScreen>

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
    static DeviceProfile* p = nullptr;
    return p;
}
std::atomic<quint64>& generationCounter()
{
    static std::atomic<quint64> g{1};
    return g;
}
} // namespace

DeviceProfile DeviceProfile::desktop()
{
    DeviceProfile p;
    struct utsname u {};
    if (uname(&u) == 0)
        p.machine = QString::fromUtf8(u.machine);
    p.cores = std::thread::hardware_concurrency();
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        p.physicalMemory = static_cast<quint64>(pages) * static_cast<quint64>(pageSize);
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
    if (generation)
        *generation = generationCounter().load();
    return *slot;
}

void DeviceProfile::setCurrent(const DeviceProfile& profile)
{
    std::lock_guard lock(profileMutex());
    DeviceProfile*& slot = profileSlot();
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
    setCurrent(desktop());
}

} // namespace inkora::platform
