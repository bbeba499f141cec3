#pragma once
#include <optional>
#include <QString>
#include <QtGlobal>

namespace inkora {

// Questions about the device that layout, presentation and image-size decisions
// ask: family, phone screen class, system version, cores, memory, disk and the
// largest image side to work with.
//
// The answers come from one probe of platform::DeviceProfile::current(), made on
// first use and cached. The profile of a running program never changes; when a
// test installs another profile (DeviceProfile::setCurrent) the probe is made
// again, so that every table of answers can be reached. Every function may be
// called from any thread.
class DeviceHardware {
public:
    // --- from the probe ---
    static double getSystemVersion();       // "8.1.2" reads as 8.1 (single precision)
    static long getMajorVersion();          // "iPad3,4" -> 3
    static long getMinorVersion();          // "iPad3,4" -> 4
    static bool isIPod();
    static bool isIPad();
    static bool isPhone();
    // Phone idiom and the longer screen side above 550, 660 and 700 points;
    // cumulative (a 5.5-inch phone answers true to all three).
    static bool isPhone4Inch();
    static bool isPhone4_7Inch();
    static bool isPhone5_5Inch();
    static bool isIOS7();                   // system version at least 7
    static bool isIOS8();                   // system version at least 8
    static bool canAirDrop();
    // The model identifier without spaces ("iPhone7,2"); a desktop's own
    // architecture (uname -m, e.g. "x86_64") answers "Simulator9,1".
    static QString getPlatform();
    static QString getPlatformName();       // the part before the first digit
    static QString getHardwareName();       // "iPhone 7.2", "iPad 3.4", "iPod 5.1" or "Unknown"
    static unsigned int cores();            // processor cores, 1 ... 255

    // --- memory ---
    static quint64 getSystemMemory();       // physical memory in bytes
    static quint64 getSystemMemoryMB();     // bytes >> 20

    // --- computed on every call ---
    static bool supportsHighResImages();
    // The largest suggested image side in pixels, by physical memory: 1024, 1536,
    // 2048 or 3072, plus 1024 above 900 MB when the device supports high-resolution
    // images and the high-resolution flag is on (never in the photo-editing program).
    static int maxSuggestedImageSize();
    // Size and free space of the file system holding the home folder (INKORA_HOME
    // when set); 0 when it cannot be read. Read anew on every call.
    static quint64 totalDiskSpaceBytes();
    static quint64 freeDiskSpaceBytes();
    static quint64 totalDiskSpaceMB();
    static quint64 freeDiskSpaceMB();
    // The free megabytes, or nothing when the figure cannot be read (0 is a full disk).
    static std::optional<quint64> readFreeDiskSpaceMB();
    // "App: <name> <version>\nDevice: <hardware>\nO.S.: <system> <version>\nLocale: <locale>\nLanguage: <language>\n"
    static QString diagnosticsInfo();

    // The process-wide high-resolution flag (false at start). The settings store
    // writes the user's "allow high-resolution photos" choice into it whenever
    // the setting is set or loaded; maxSuggestedImageSize only reads it.
    static void setHighResolutionEnabled(bool on);
    static bool highResolutionEnabled();
};

} // namespace inkora
