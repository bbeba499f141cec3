#pragma once
#include <QString>

namespace inkora {

// Compares two version texts numerically, part by part ("4.10" is newer than
// "4.9", "10.0" newer than "4.7"); missing parts count as 0, so "5" equals "5.0".
// Within a part the leading digits decide; what follows them breaks a tie as text.
// Answers a negative number, 0 or a positive number as a is older, equal or newer.
int compareVersions(const QString& a, const QString& b);

// a is older than b. An empty a (no previous version) is older than nothing.
bool isVersionOlder(const QString& a, const QString& b);

} // namespace inkora
