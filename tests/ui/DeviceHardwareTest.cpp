/*
 * Feeds made-up device profiles to DeviceHardware and checks what it says about device class,
 * model, image size, memory, disk space and the diagnostics text. A test installs a profile with
 * DeviceProfile::setCurrent() and then asks the static functions, which answer for the profile
 * installed last. The profile, the high resolution switch and INKORA_HOME are shared by the whole
 * process. Tests that depend on a profile therefore install their own first, and the switch and
 * the variable are put back after use.
 */
#include "TestSupport.h"

#include "platform/device/DeviceProfile.h"
#include "base/DeviceHardware.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <thread>
#include <vector>

using namespace inkora;
using platform::DeviceProfile;

namespace {

// Profiles hold memory in bytes: 1 << 20 is 1,048,576.
constexpr quint64 MB = 1ull << 20;

// The width is simply half the height, so 736 gives 368 by 736. With the default model, the
// version and memory set here are enough for high resolution images, so a test can spoil one value
// and watch the answer change.
DeviceProfile phone(double longerSide, const char* machine = "iPhone7,2")
{
    DeviceProfile p;
    p.idiom = DeviceProfile::Idiom::Phone;
    p.screenBounds = QSizeF(longerSide / 2, longerSide); // portrait: the longer side is the height
    p.machine = QString::fromLatin1(machine);
    p.systemVersion = QStringLiteral("8.1.2");
    p.physicalMemory = 1024 * MB;
    p.cores = 2;
    return p;
}

// Landscape, unlike phone(). Memory is given in MB and converted to bytes here; the number of
// cores stays at the profile's own default.
DeviceProfile pad(const char* machine, quint64 memoryMB = 1024, const char* version = "8.4")
{
    DeviceProfile p;
    p.idiom = DeviceProfile::Idiom::Pad;
    p.screenBounds = QSizeF(1024, 768);
    p.machine = QString::fromLatin1(machine);
    p.systemVersion = QString::fromLatin1(version);
    p.physicalMemory = memoryMB * MB;
    return p;
}

// Switches the flag off on entry, for a known start, and again on exit, so that it can't leak into
// later tests even if the test is left early.
struct HighResFlagOff {
    HighResFlagOff() { DeviceHardware::setHighResolutionEnabled(false); }
    ~HighResFlagOff() { DeviceHardware::setHighResolutionEnabled(false); }
};

} // namespace

TEST(DeviceHardware, PhoneScreenClassesFollowTheLongerSide)
{
    // The classes build on each other: 736 counts as 4, 4.7 and 5.5 inch at once, 568 only as 4
    // inch, and 480 as none of them.
    struct Case {
        double side;
        bool c4, c47, c55;
    };
    for (const Case& c : {Case{480, false, false, false}, Case{568, true, false, false}, Case{667, true, true, false},
                          Case{736, true, true, true}}) {
        SCOPED_TRACE(c.side);
        DeviceProfile p = phone(c.side);
        DeviceProfile::setCurrent(p);
        EXPECT_TRUE(DeviceHardware::isPhone());
        EXPECT_FALSE(DeviceHardware::isIPad());
        EXPECT_EQ(DeviceHardware::isPhone4Inch(), c.c4);
        EXPECT_EQ(DeviceHardware::isPhone4_7Inch(), c.c47);
        EXPECT_EQ(DeviceHardware::isPhone5_5Inch(), c.c55);
        // Landscape at probe time answers the same.
        p.screenBounds.transpose();
        DeviceProfile::setCurrent(p);
        EXPECT_EQ(DeviceHardware::isPhone5_5Inch(), c.c55);
    }
    // A pad never counts as a phone of any class, whatever its screen.
    DeviceProfile big = pad("iPad4,1");
    // Longer than the 736 of the largest phone class, so it can't be the length that keeps the pad
    // out.
    big.screenBounds = QSizeF(1366, 1024);
    DeviceProfile::setCurrent(big);
    EXPECT_TRUE(DeviceHardware::isIPad());
    EXPECT_FALSE(DeviceHardware::isPhone4Inch());
    EXPECT_FALSE(DeviceHardware::isPhone5_5Inch());
}

TEST(DeviceHardware, MaxSuggestedImageSizeByMemoryAndHighResolution)
{
    HighResFlagOff guard;
    struct Case {
        quint64 mb;
        int plain, highRes;
    };
    // Neighbouring values pin each step: 490/491, 900/901 and 1800/1801 MB. Up to 900 MB the
    // switch changes nothing. Above that it raises the size, from 2048 to 3072 at 901 MB and from
    // 3072 to 4096 at 1801 MB.
    const std::vector<Case> cases{{490, 1024, 1024}, {491, 1536, 1536}, {900, 1536, 1536},
                                  {901, 2048, 3072}, {1800, 2048, 3072}, {1801, 3072, 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mb);
        DeviceProfile::setCurrent(pad("iPad4,1", c.mb)); // supports high resolution above 900 MB
        DeviceHardware::setHighResolutionEnabled(false);
        EXPECT_EQ(DeviceHardware::maxSuggestedImageSize(), c.plain);
        DeviceHardware::setHighResolutionEnabled(true); // followed at once
        EXPECT_EQ(DeviceHardware::maxSuggestedImageSize(), c.highRes);
    }
    // With the flag on but without device support the plain values hold.
    DeviceProfile::setCurrent(pad("iPad3,4", 2048));
    EXPECT_FALSE(DeviceHardware::supportsHighResImages());
    EXPECT_EQ(DeviceHardware::maxSuggestedImageSize(), 3072);
}

TEST(DeviceHardware, SupportsHighResImagesNeedsVersionMemoryAndModel)
{
    struct Case {
        DeviceProfile profile;
        bool expected;
        const char* what;
    };
    DeviceProfile phone7 = phone(667, "iPhone7,2");
    DeviceProfile phone5 = phone(568, "iPhone5,1");
    // This copy and the next differ from phone7 in a single value, so a false answer can only come
    // from the memory or from the version.
    DeviceProfile phone7small = phone7;
    phone7small.physicalMemory = 900 * MB;
    DeviceProfile phone7old = phone7;
    phone7old.systemVersion = QStringLiteral("7.1");
    // The model limit depends on the family: a phone of major 7 passes and one of major 5 doesn't,
    // while a pad passes from major 4 and fails with 3.
    const std::vector<Case> cases{
        {phone7, true, "phone major 7, 1 GB, 8.1"},
        {phone5, false, "phone major 5"},
        {phone7small, false, "below 901 MB"},
        {phone7old, false, "system 7"},
        {pad("iPad4,1", 4096, "7.1"), false, "pad on system 7 with plenty of memory"},
        {pad("iPad3,4", 2048), false, "pad major 3"},
        {pad("iPad4,1", 2048), true, "pad major 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceProfile::setCurrent(c.profile);
        EXPECT_EQ(DeviceHardware::supportsHighResImages(), c.expected);
    }
}

TEST(DeviceHardware, ProbeParsesTheModelIdentifier)
{
    struct Case {
        const char* machine;
        const char* name;
        long major, minor;
        const char* hardware;
        bool airDrop;
    };
    // The hardware name puts a dot where the identifier has its comma: "iPad2,5" becomes "iPad
    // 2.5". Spaces and repeated commas are skipped, so "i Pad 1 ,,2" reads as iPad, 1 and 2.
    // AirDrop can't be decided by the major number alone: 2,4 and 3,3 lack it, 2,5 and 3,4 have
    // it.
    const std::vector<Case> cases{
        {"iPad2,5", "iPad", 2, 5, "iPad 2.5", true},  {"iPad2,4", "iPad", 2, 4, "iPad 2.4", false},
        {"iPad3,3", "iPad", 3, 3, "iPad 3.3", false}, {"iPad3,4", "iPad", 3, 4, "iPad 3.4", true},
        {"iPad4,1", "iPad", 4, 1, "iPad 4.1", true},  {"i Pad 1 ,,2", "iPad", 1, 2, "iPad 1.2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        DeviceProfile::setCurrent(pad(c.machine));
        EXPECT_EQ(DeviceHardware::getPlatformName(), QString::fromLatin1(c.name));
        EXPECT_EQ(DeviceHardware::getMajorVersion(), c.major);
        EXPECT_EQ(DeviceHardware::getMinorVersion(), c.minor);
        EXPECT_EQ(DeviceHardware::getHardwareName(), QString::fromLatin1(c.hardware));
        EXPECT_EQ(DeviceHardware::canAirDrop(), c.airDrop);
    }
    // For phones the AirDrop limit lies between 4,1 and 5,1.
    for (const auto& [machine, airDrop] : std::vector<std::pair<const char*, bool>>{{"iPhone5,1", true}, {"iPhone4,1", false}}) {
        SCOPED_TRACE(machine);
        DeviceProfile::setCurrent(phone(568, machine));
        EXPECT_EQ(DeviceHardware::canAirDrop(), airDrop);
        EXPECT_TRUE(DeviceHardware::getHardwareName().startsWith(QStringLiteral("iPhone ")));
    }
    // The profile has the phone idiom, and only the model name tells it from a phone. Both
    // isIPod() and isPhone() are therefore true.
    DeviceProfile pod = phone(568, "iPod5,1");
    DeviceProfile::setCurrent(pod);
    EXPECT_TRUE(DeviceHardware::isIPod());
    EXPECT_TRUE(DeviceHardware::isPhone());
    EXPECT_EQ(DeviceHardware::getHardwareName(), QStringLiteral("iPod 5.1"));
    EXPECT_TRUE(DeviceHardware::canAirDrop());
    // This identifier parses, so the pad flag from the idiom stands; only the name is outside the
    // known families and gives "Unknown".
    DeviceProfile::setCurrent(pad("AppleTV5,3"));
    EXPECT_EQ(DeviceHardware::getHardwareName(), QStringLiteral("Unknown"));
    EXPECT_TRUE(DeviceHardware::isIPad());
}

TEST(DeviceHardware, AnUnparsableModelLeavesEveryFlagOff)
{
    // Each string stops the parse at some point: "7,2" has no name, "iPad" no numbers, "iPad3" no
    // comma and "iPad3," no minor number. The profile is otherwise a pad on system 8.4 with 2048
    // MB, so the flags are off because of the parse alone.
    for (const char* machine : {"", "garbage", "7,2", "iPad", "iPad3", "iPad3,"}) {
        SCOPED_TRACE(machine);
        DeviceProfile::setCurrent(pad(machine, 2048));
        EXPECT_FALSE(DeviceHardware::isIPad());
        EXPECT_FALSE(DeviceHardware::isPhone());
        EXPECT_FALSE(DeviceHardware::isIOS8());
        EXPECT_FALSE(DeviceHardware::canAirDrop());
        EXPECT_FALSE(DeviceHardware::supportsHighResImages());
        EXPECT_DOUBLE_EQ(DeviceHardware::getSystemVersion(), 8.4f); // read before the parse
    }
    // A major number above zero is therefore no sign that the model was recognised.
    DeviceProfile::setCurrent(pad("iPad3", 2048));
    EXPECT_EQ(DeviceHardware::getMajorVersion(), 3); // what was scanned before the failure
    EXPECT_EQ(DeviceHardware::getMinorVersion(), 0);
}

TEST(DeviceHardware, ADesktopAnswersAsTheSimulatorPad)
{
    // Both spellings count as the same machine, since spaces are dropped before the comparison.
    // The identifier is replaced by "Simulator9,1", which is then split like a device's into
    // Simulator, 9 and 1.
    for (const char* machine : {"x86_64", "x86 _64"}) {
        DeviceProfile::setCurrent(pad(machine));
        EXPECT_EQ(DeviceHardware::getPlatform(), QStringLiteral("Simulator9,1"));
        EXPECT_EQ(DeviceHardware::getPlatformName(), QStringLiteral("Simulator"));
        EXPECT_EQ(DeviceHardware::getMajorVersion(), 9);
        EXPECT_EQ(DeviceHardware::getMinorVersion(), 1);
        EXPECT_EQ(DeviceHardware::getHardwareName(), QStringLiteral("Unknown"));
    }
    // The real desktop profile (whatever this machine's architecture) is a pad on
    // system 8 or later.
    DeviceProfile::resetToDesktop();
    EXPECT_TRUE(DeviceHardware::isIPad());
    EXPECT_FALSE(DeviceHardware::isPhone());
    EXPECT_TRUE(DeviceHardware::isIOS8());
    EXPECT_TRUE(DeviceHardware::isIOS7());
    EXPECT_EQ(DeviceHardware::getPlatform(), QStringLiteral("Simulator9,1"));
    EXPECT_GE(DeviceHardware::cores(), 1u);
    EXPECT_GT(DeviceHardware::getSystemMemoryMB(), 0u);
}

TEST(DeviceHardware, CoresVersionAndMemoryFigures)
{
    DeviceProfile p = pad("iPad4,1");
    // The count is kept within 1 to 255: a reported 0 becomes 1 and 300 becomes 255, while values
    // in between pass unchanged.
    for (const auto& [reported, expected] : std::vector<std::pair<unsigned, unsigned>>{{0, 1}, {1, 1}, {6, 6}, {255, 255}, {300, 255}}) {
        p.cores = reported;
        DeviceProfile::setCurrent(p);
        EXPECT_EQ(DeviceHardware::cores(), expected) << reported;
    }
    p.systemVersion = QStringLiteral("8.1.2");
    // One byte short of 1024 MB (2^30 - 1), so rounding would give 1024 where truncation gives
    // 1023.
    p.physicalMemory = 1073741823ull;
    DeviceProfile::setCurrent(p);
    // Only the first two parts of "8.1.2" count. The number passes through a float, and 8.1f
    // widened to double is too far from the double 8.1 for this comparison, hence the cast from
    // 8.1f.
    EXPECT_DOUBLE_EQ(DeviceHardware::getSystemVersion(), static_cast<double>(8.1f));
    EXPECT_EQ(DeviceHardware::getSystemMemory(), 1073741823ull);
    EXPECT_EQ(DeviceHardware::getSystemMemoryMB(), 1023u); // truncated
    p.systemVersion = QStringLiteral("7.0");
    DeviceProfile::setCurrent(p);
    // Means system 7 or later: the desktop profile, on 8 or later, answers true as well.
    EXPECT_TRUE(DeviceHardware::isIOS7());
    EXPECT_FALSE(DeviceHardware::isIOS8());
}

TEST(DeviceHardware, DiskFiguresComeFromTheHomeFileSystem)
{
    const quint64 total = DeviceHardware::totalDiskSpaceBytes();
    // Free space can change from one call to the next, so it is only held against the total and
    // never against an earlier reading.
    const quint64 free = DeviceHardware::freeDiskSpaceBytes();
    EXPECT_GT(total, 0u);
    EXPECT_LE(free, total);
    EXPECT_EQ(DeviceHardware::totalDiskSpaceMB(), total >> 20);
    EXPECT_LE(DeviceHardware::freeDiskSpaceMB(), DeviceHardware::totalDiskSpaceMB());
    // The variable names the directory whose file system is measured. One that doesn't exist gives
    // 0 for both figures rather than an error.
    qputenv("INKORA_HOME", "/nonexistent/inkora-disk-test");
    EXPECT_EQ(DeviceHardware::totalDiskSpaceBytes(), 0u);
    EXPECT_EQ(DeviceHardware::freeDiskSpaceBytes(), 0u);
    // Without this, later tests in the same process would still look at the missing directory.
    qputenv("INKORA_HOME", inkora::test::home().toUtf8());
}

TEST(DeviceHardware, DiagnosticsInfoHasEveryLine)
{
    DeviceProfile p = pad("iPad3,4");
    p.displayName = QStringLiteral("Inkora");
    p.shortVersion = QStringLiteral("5.0");
    p.systemName = QStringLiteral("Linux");
    p.systemVersion = QStringLiteral("8.4");
    DeviceProfile::setCurrent(p);
    // The values for locale and language depend on the machine running the test, so only their
    // labels are checked.
    const QString info = DeviceHardware::diagnosticsInfo();
    EXPECT_TRUE(info.startsWith(QStringLiteral("App: Inkora 5.0\nDevice: iPad 3.4\nO.S.: Linux 8.4\nLocale: "))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("\nLanguage: ")));
    EXPECT_TRUE(info.endsWith(QLatin1Char('\n')));
    // One line break each for App, Device, O.S., Locale and Language, the last line included.
    EXPECT_EQ(info.count(QLatin1Char('\n')), 5);
    // An empty display name is printed as "(null)"; the version after it stays.
    p.displayName.clear();
    DeviceProfile::setCurrent(p);
    EXPECT_TRUE(DeviceHardware::diagnosticsInfo().startsWith(QStringLiteral("App: (null) 5.0\n")));

    // Where the real system and machine are known, those are named.
    p.displayName = QStringLiteral("Inkora");
    // These two descriptions replace the system name with its version and the model name. The
    // profile still says iPad3,4 and 8.4, but neither appears in those lines.
    p.systemDescription = QStringLiteral("Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64");
    p.machineDescription = QStringLiteral("LENOVO 20XW, x86_64");
    DeviceProfile::setCurrent(p);
    EXPECT_TRUE(DeviceHardware::diagnosticsInfo().startsWith(
        QStringLiteral("App: Inkora 5.0\nDevice: LENOVO 20XW, x86_64\n"
                       "O.S.: Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64\nLocale: ")))
        << DeviceHardware::diagnosticsInfo().toStdString();
    // The program's own machine: no made-up version, no unknown device.
    DeviceProfile::setCurrent(DeviceProfile::desktop());
    const QString desktop = DeviceHardware::diagnosticsInfo();
    EXPECT_FALSE(desktop.contains(QStringLiteral("Device: Unknown"))) << desktop.toStdString();
    EXPECT_FALSE(desktop.contains(QStringLiteral("O.S.: Linux 8.4"))) << desktop.toStdString();
}

TEST(DeviceHardware, ConcurrentFirstCallsAgree)
{
    // Installed before the threads start, so 7 and the 5.5 inch class are the only right answers
    // for all of them.
    DeviceProfile::setCurrent(phone(736, "iPhone7,1"));
    std::vector<std::thread> threads;
    // The threads only raise this counter; the expectations run on the test's own thread after the
    // joins.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                if (!DeviceHardware::isPhone5_5Inch() || DeviceHardware::getMajorVersion() != 7)
                    ++wrong;
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);

    // Readers while a test installs profile after profile: every answer is one of them.
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            while (!stop) {
                // The name joins family and numbers, so a mixture of the two profiles, such as
                // "iPad 7.1", would count as wrong. The phone installed above is still current
                // when the readers start, so even the earliest answer is one of the two names.
                const QString name = DeviceHardware::getHardwareName();
                if (name != QStringLiteral("iPhone 7.1") && name != QStringLiteral("iPad 4.1"))
                    ++wrong;
            }
        });
    // Even rounds install the pad, odd ones the phone. The last round is 499, so the phone
    // remains, which the final check relies on.
    for (int i = 0; i < 500; ++i)
        DeviceProfile::setCurrent(i % 2 ? phone(736, "iPhone7,1") : pad("iPad4,1"));
    // Has to come before the joins: the readers loop until they see it, and a join would otherwise
    // wait forever.
    stop = true;
    for (auto& th : readers)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(DeviceHardware::getHardwareName(), QStringLiteral("iPhone 7.1"));
}
