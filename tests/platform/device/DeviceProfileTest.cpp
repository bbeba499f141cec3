/*
 * Compares the desktop profile with what uname() reports for this machine, and checks how the
 * current profile is replaced. The current profile is shared by the whole process, so the second
 * test ends by restoring the desktop one. A generation number rises with each change shown here.
 */
#include "TestSupport.h"

#include "platform/device/DeviceProfile.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

using inkora::platform::DeviceProfile;

TEST(DeviceProfile, TheDesktopIsAPadOnSystemEightWithThisMachinesFigures)
{
    const DeviceProfile d = DeviceProfile::desktop();
    struct utsname u {};
    ASSERT_EQ(uname(&u), 0);
    EXPECT_EQ(d.machine, QString::fromUtf8(u.machine));
    EXPECT_EQ(d.idiom, DeviceProfile::Idiom::Pad);
    EXPECT_DOUBLE_EQ(d.screenScale, 1.0);
    EXPECT_GE(d.systemVersion.toDouble(), 8.0);
    EXPECT_GE(d.cores, 1u);
    EXPECT_GT(d.physicalMemory, 0u);
    EXPECT_GT(d.screenBounds.width(), 0);
    EXPECT_EQ(d.shortVersion, QStringLiteral("5.0"));
    // What a person is told: this system and this machine, not the device values.
    EXPECT_TRUE(d.systemDescription.contains(QString::fromUtf8(u.release))) << d.systemDescription.toStdString();
    EXPECT_NE(d.systemDescription, QStringLiteral("Linux 8.4"));
    EXPECT_TRUE(d.machineDescription.contains(QString::fromUtf8(u.machine))) << d.machineDescription.toStdString();
}

TEST(DeviceProfile, InstallingAProfileIsSeenAndCounted)
{
    const quint64 before = DeviceProfile::generation();
    DeviceProfile phone;
    phone.idiom = DeviceProfile::Idiom::Phone;
    phone.machine = QStringLiteral("iPhone7,2");
    phone.physicalMemory = 1ull << 30;
    DeviceProfile::setCurrent(phone);
    EXPECT_GT(DeviceProfile::generation(), before);
    EXPECT_EQ(DeviceProfile::current().machine, QStringLiteral("iPhone7,2"));
    // snapshot() returns the profile together with the generation it belongs to, so that a holder
    // of the copy can later tell whether it is out of date.
    quint64 generation = 0;
    const DeviceProfile copy = DeviceProfile::snapshot(&generation);
    EXPECT_EQ(copy.idiom, DeviceProfile::Idiom::Phone);
    EXPECT_EQ(generation, DeviceProfile::generation());

    DeviceProfile::resetToDesktop();
    EXPECT_EQ(DeviceProfile::current().idiom, DeviceProfile::Idiom::Pad);
    // Restoring the desktop profile counts as a change too: the number goes on rising and does not
    // fall back to an earlier value.
    EXPECT_GT(DeviceProfile::generation(), generation);
}
