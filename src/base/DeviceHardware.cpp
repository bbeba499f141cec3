#include "base/DeviceHardware.h"

#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <mutex>
#include <vector>
#include <sys/statvfs.h>
#include <sys/utsname.h>

namespace inkora {

namespace {

using platform::DeviceProfile;

struct Probe {
    QString platform;
    QString platformName;
    QString hardwareName;
    long major = 0;
    long minor = 0;
    double systemVersion = 0;
    unsigned int cores = 1;
    bool isIPod = false;
    bool isIPad = false;
    bool isPhone = false;
    bool isPhone4Inch = false;
    bool isPhone4_7Inch = false;
    bool isPhone5_5Inch = false;
    bool isIOS7 = false;
    bool isIOS8 = false;
    bool canAirDrop = false;
    quint64 memory = 0;
    // Kept for the diagnostics text and the per-call answers.
    QString systemName;
    QString systemVersionText;
    QString systemDescription;
    QString machineDescription;
    QString displayName;
    QString shortVersion;
};

// The leading number of a text the way the platform reads "8.1.2" as a float: the
// longest prefix that parses, 0 when there is none.
float leadingFloat(const QString& text)
{
    const QString s = text.trimmed();
    int end = 0;
    if (end < s.size() && (s[end] == QLatin1Char('+') || s[end] == QLatin1Char('-')))
        ++end;
    bool dot = false;
    while (end < s.size() && (s[end].isDigit() || (s[end] == QLatin1Char('.') && !dot))) {
        if (s[end] == QLatin1Char('.'))
            dot = true;
        ++end;
    }
    bool ok = false;
    const float f = QLocale::c().toFloat(s.left(end), &ok);
    return ok ? f : 0.0f;
}

// This machine's own architecture name (uname -m).
QString ownArchitecture()
{
    static const QString arch = [] {
        struct utsname u {};
        return uname(&u) == 0 ? QString::fromUtf8(u.machine) : QString();
    }();
    return arch;
}

// Scans a non-negative decimal integer at `pos` (saturating); false when no digit is there.
bool scanInteger(const QString& s, int& pos, long& out)
{
    int i = pos;
    bool negative = false;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) {
        negative = s[i] == QLatin1Char('-');
        ++i;
    }
    if (i >= s.size() || !s[i].isDigit())
        return false;
    long value = 0;
    for (; i < s.size() && s[i].isDigit(); ++i) {
        const int digit = s[i].digitValue();
        if (value > (LONG_MAX - digit) / 10)
            value = LONG_MAX;
        else
            value = value * 10 + digit;
    }
    out = negative ? -value : value;
    pos = i;
    return true;
}

std::unique_ptr<Probe> makeProbe(const DeviceProfile& profile)
{
    auto p = std::make_unique<Probe>();
    p->systemName = profile.systemName;
    p->systemVersionText = profile.systemVersion;
    p->systemDescription = profile.systemDescription;
    p->machineDescription = profile.machineDescription;
    p->displayName = profile.displayName;
    p->shortVersion = profile.shortVersion;
    p->memory = profile.physicalMemory;

    // 1. Cores, clamped to 1 ... 255.
    p->cores = profile.cores > 1 ? profile.cores : 1;
    if (p->cores > 255)
        p->cores = 255;

    // 2. The platform: the machine text without spaces. A desktop's own
    //    architecture stands for the simulator.
    QString platform = profile.machine;
    platform.remove(QLatin1Char(' '));
    if (platform == QLatin1String("x86_64") || (!platform.isEmpty() && platform == ownArchitecture())) {
        platform = QStringLiteral("Simulator9,1");
        p->platformName = platform;
        p->hardwareName = platform;
    }
    p->platform = platform;

    // 3. The system version.
    p->systemVersion = static_cast<double>(leadingFloat(profile.systemVersion));

    // 4. Name, major, commas, minor. Any step failing ends the probe here.
    int pos = 0;
    while (pos < platform.size() && !platform[pos].isDigit())
        ++pos;
    if (pos == 0)
        return p;
    p->platformName = platform.left(pos);
    if (!scanInteger(platform, pos, p->major))
        return p;
    const int commas = pos;
    while (pos < platform.size() && platform[pos] == QLatin1Char(','))
        ++pos;
    if (pos == commas)
        return p;
    if (!scanInteger(platform, pos, p->minor))
        return p;

    // 5. Hardware name.
    const QString numbers = QStringLiteral("%1.%2").arg(p->major).arg(p->minor);
    if (p->platformName.compare(QLatin1String("iPhone"), Qt::CaseInsensitive) == 0) {
        p->hardwareName = QStringLiteral("iPhone ") + numbers;
    } else if (p->platformName.compare(QLatin1String("iPad"), Qt::CaseInsensitive) == 0) {
        p->hardwareName = QStringLiteral("iPad ") + numbers;
    } else if (p->platformName.compare(QLatin1String("iPod"), Qt::CaseInsensitive) == 0) {
        p->hardwareName = QStringLiteral("iPod ") + numbers;
        p->isIPod = true;
    } else {
        p->hardwareName = QStringLiteral("Unknown");
    }

    // 6. Family.
    p->isIPad = profile.idiom == DeviceProfile::Idiom::Pad;
    p->isPhone = profile.idiom == DeviceProfile::Idiom::Phone;

    // 7. Phone screen classes by the longer side of the screen.
    if (p->isPhone) {
        const double longer = std::max(profile.screenBounds.width(), profile.screenBounds.height());
        p->isPhone4Inch = longer > 550;
        p->isPhone4_7Inch = longer > 660;
        p->isPhone5_5Inch = longer > 700;
    }

    // 8. System version flags.
    p->isIOS7 = p->systemVersion >= 7;
    p->isIOS8 = p->systemVersion >= 8;

    // 9. AirDrop.
    const long ma = p->major;
    const long mi = p->minor;
    p->canAirDrop = (p->isIPad && (ma > 3 || (ma == 2 && mi > 4) || (ma == 3 && mi > 3)))
        || (p->isIPod && ma > 4) || (p->isPhone && ma > 4);
    return p;
}

// Probes are kept for the life of the process (a running program makes one; a
// test makes one per profile it installs), so that a reader may hold a pointer
// without counting references: the answer costs one comparison and one load.
struct ProbeCache {
    std::mutex mutex;
    std::atomic<quint64> generation{0};
    std::atomic<const Probe*> probe{nullptr};
    std::vector<std::unique_ptr<Probe>> made;
};

ProbeCache& probeCache()
{
    static ProbeCache c;
    return c;
}

// The probe for the profile in force: made once, again only after a new profile
// was installed.
const Probe* probe()
{
    ProbeCache& c = probeCache();
    const quint64 wanted = DeviceProfile::generation();
    // The number first, then the probe: a probe stored before that number (or a
    // newer one) is what follows it.
    if (c.generation.load(std::memory_order_acquire) == wanted)
        if (const Probe* p = c.probe.load(std::memory_order_acquire))
            return p;
    std::lock_guard lock(c.mutex);
    if (c.generation.load(std::memory_order_acquire) == wanted)
        if (const Probe* p = c.probe.load(std::memory_order_acquire))
            return p;
    quint64 generation = 0;
    const DeviceProfile profile = DeviceProfile::snapshot(&generation);
    c.made.push_back(makeProbe(profile));
    const Probe* p = c.made.back().get();
    // Readers that see the old number may get the new probe: it is only newer.
    c.generation.store(0, std::memory_order_release);
    c.probe.store(p, std::memory_order_release);
    c.generation.store(generation, std::memory_order_release);
    return p;
}

std::atomic<bool>& highResolutionFlag()
{
    static std::atomic<bool> flag{false};
    return flag;
}

QString orMissing(const QString& s)
{
    return s.isEmpty() ? QStringLiteral("(null)") : s;
}

struct DiskFigures {
    quint64 total = 0;
    quint64 free = 0;
    bool readable = false;
};

DiskFigures diskFigures()
{
    QString folder = platform::Paths::home();
    if (folder.isEmpty())
        folder = QDir::homePath();
    struct statvfs st {};
    if (statvfs(QFile::encodeName(folder).constData(), &st) != 0)
        return {};
    const quint64 unit = st.f_frsize ? st.f_frsize : st.f_bsize;
    return {static_cast<quint64>(st.f_blocks) * unit, static_cast<quint64>(st.f_bavail) * unit, true};
}

} // namespace

double DeviceHardware::getSystemVersion() { return probe()->systemVersion; }
long DeviceHardware::getMajorVersion() { return probe()->major; }
long DeviceHardware::getMinorVersion() { return probe()->minor; }
bool DeviceHardware::isIPod() { return probe()->isIPod; }
bool DeviceHardware::isIPad() { return probe()->isIPad; }
bool DeviceHardware::isPhone() { return probe()->isPhone; }
bool DeviceHardware::isPhone4Inch() { return probe()->isPhone4Inch; }
bool DeviceHardware::isPhone4_7Inch() { return probe()->isPhone4_7Inch; }
bool DeviceHardware::isPhone5_5Inch() { return probe()->isPhone5_5Inch; }
bool DeviceHardware::isIOS7() { return probe()->isIOS7; }
bool DeviceHardware::isIOS8() { return probe()->isIOS8; }
bool DeviceHardware::canAirDrop() { return probe()->canAirDrop; }
QString DeviceHardware::getPlatform() { return probe()->platform; }
QString DeviceHardware::getPlatformName() { return probe()->platformName; }
QString DeviceHardware::getHardwareName() { return probe()->hardwareName; }
unsigned int DeviceHardware::cores() { return probe()->cores; }

quint64 DeviceHardware::getSystemMemory() { return probe()->memory; }
quint64 DeviceHardware::getSystemMemoryMB() { return getSystemMemory() >> 20; }

bool DeviceHardware::supportsHighResImages()
{
    const Probe* p = probe();
    if (leadingFloat(p->systemVersionText) < 8)
        return false;
    if ((p->memory >> 20) < 901)
        return false;
    if (p->isPhone && p->major > 5)
        return true;
    return p->isIPad && p->major > 3;
}

int DeviceHardware::maxSuggestedImageSize()
{
    const quint64 m = getSystemMemoryMB();
#ifdef INKORA_EXTENSION
    const int h = 0;
#else
    const int h = (highResolutionEnabled() && supportsHighResImages()) ? 1 : 0;
#endif
    if (m <= 490)
        return 1024;
    if (m <= 900)
        return 1536;
    if (m <= 1800)
        return 2048 + 1024 * h;
    return 3072 + 1024 * h;
}

quint64 DeviceHardware::totalDiskSpaceBytes() { return diskFigures().total; }
quint64 DeviceHardware::freeDiskSpaceBytes() { return diskFigures().free; }
quint64 DeviceHardware::totalDiskSpaceMB() { return totalDiskSpaceBytes() >> 20; }
quint64 DeviceHardware::freeDiskSpaceMB() { return freeDiskSpaceBytes() >> 20; }

std::optional<quint64> DeviceHardware::readFreeDiskSpaceMB()
{
    const DiskFigures d = diskFigures();
    if (!d.readable)
        return std::nullopt;
    return d.free >> 20;
}

QString DeviceHardware::diagnosticsInfo()
{
    const Probe* p = probe();
    const QLocale locale = QLocale::system();
    QString localeName = QLocale::languageToString(locale.language());
    if (locale.territory() != QLocale::AnyTerritory)
        localeName += QStringLiteral(" (%1)").arg(QLocale::territoryToString(locale.territory()));
    const QStringList languages = locale.uiLanguages();
    const QString language = languages.isEmpty() ? QString() : languages.first();
    // The machine and system as they really are where known; the device values
    // the program works with otherwise.
    const QString device = p->machineDescription.isEmpty() ? orMissing(p->hardwareName) : p->machineDescription;
    const QString system = p->systemDescription.isEmpty()
        ? orMissing(p->systemName) + QLatin1Char(' ') + orMissing(p->systemVersionText)
        : p->systemDescription;
    return QStringLiteral("App: %1 %2\nDevice: %3\nO.S.: %4\nLocale: %5\nLanguage: %6\n")
        .arg(orMissing(p->displayName), orMissing(p->shortVersion), device, system, orMissing(localeName),
             orMissing(language));
}

void DeviceHardware::setHighResolutionEnabled(bool on) { highResolutionFlag().store(on); }
bool DeviceHardware::highResolutionEnabled() { return highResolutionFlag().load(); }

} // namespace inkora
