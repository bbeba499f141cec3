#pragma once
#include <QString>

namespace inkora::platform::nearby {

// Counts what the nearby transport refused or dropped (bad frames, unknown links,
// floods, stalls) and writes one diagnostics-log line for each. Thread-safe.
class NearbyDiagnostics {
public:
    static void count(const char* what, const QString& detail = QString());
    static int countOf(const char* what);
    static int total();
    static void reset();
};

} // namespace inkora::platform::nearby
