/*
 * Pins down version ordering: dot-separated parts compare as numbers and missing trailing parts
 * count as zero. The second test covers the yes-or-no form, including the case with no previous
 * version.
 */
#include "settings/VersionCompare.h"

#include <gtest/gtest.h>

using inkora::compareVersions;
using inkora::isVersionOlder;

TEST(VersionCompare, ComparesNumericallyPartByPart)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"10.0", "4.7", 1},   // not "older" as text would say
        {"4.10", "4.9", 1},
        {"4.8.1", "4.9", -1},
        {"4.8", "4.8.1", -1},
        {"5", "5.0", 0},
        {"5.0.0", "5", 0},
        {"4.7", "4.7", 0},
        {"4.6.9", "4.7", -1},
        {"5.0", "4.9.9", 1},
        {"5.0b", "5.0", 1},
        {"", "1.0", -1},
        {"99999999999999999999999", "1", 1}, // saturates, does not wrap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const int r = compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
        // Reduces the result to its sign, so a return of 7 or 1 both count as 1.
        EXPECT_EQ((r > 0) - (r < 0), c.expected);
        // Swapping the arguments must flip the sign, so each row checks both orders; equal
        // versions stay 0.
        const int back = compareVersions(QString::fromLatin1(c.b), QString::fromLatin1(c.a));
        EXPECT_EQ((back > 0) - (back < 0), -c.expected);
    }
}

TEST(VersionCompare, NoPreviousVersionIsOlderThanNothing)
{
    EXPECT_FALSE(isVersionOlder(QString(), QStringLiteral("4.7")));
    EXPECT_TRUE(isVersionOlder(QStringLiteral("4.6"), QStringLiteral("4.7")));
    EXPECT_FALSE(isVersionOlder(QStringLiteral("10.0"), QStringLiteral("4.7")));
}
