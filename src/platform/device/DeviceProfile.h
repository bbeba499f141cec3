#pragma once
#include <QSizeF>
#include <QString>

namespace inkora::platform {

// What the program knows of the device it runs on. A desktop answers as a
// tablet-class device ("pad" idiom) on system version 8.4 at screen scale 1, with
// this machine's processor, memory and architecture. Tests install other profiles
// (phones of each screen class, older systems, little memory).
struct DeviceProfile {
    enum class Idiom { Pad, Phone };

    Idiom idiom = Idiom::Pad;
    QSizeF screenBounds{1024, 768};        // main screen bounds in points
    double screenScale = 1.0;
    QString systemName = QStringLiteral("Linux");
    QString systemVersion = QStringLiteral("8.4");
    QString machine;                       // "hw.machine": uname -m on a desktop
    unsigned int cores = 1;                // "hw.ncpu" as reported
    quint64 physicalMemory = 0;            // bytes
    // What a person is told the machine really is (the support mail): the
    // system ("Debian GNU/Linux 12 (bookworm), kernel 6.1.0") and the machine
    // (maker and model where the firmware names them, and the architecture).
    // Empty in profiles made up by tests: the device values above stand in.
    QString systemDescription;
    QString machineDescription;
    QString displayName = QStringLiteral("Inkora");
    QString shortVersion = QStringLiteral("5.0");

    // The profile of this machine.
    static DeviceProfile desktop();
    // The profile in force (desktop() until a test installs another). The
    // reference stays valid; read it on the main thread while tests change it,
    // or take snapshot() from other threads.
    static const DeviceProfile& current();
    // A copy of the profile in force, taken under the lock.
    static DeviceProfile snapshot(quint64* generation = nullptr);
    static void setCurrent(const DeviceProfile& profile);
    static void resetToDesktop();
    // Grows by one on every setCurrent, so that values derived from the profile
    // (and cached) know when to compute again.
    static quint64 generation();
};

} // namespace inkora::platform
