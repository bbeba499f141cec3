/*
 * Keeps one process-wide tally per reason text, which count raises and the other methods read or
 * clear under the same mutex.
 */
#include "platform/nearby/NearbyDiagnostics.h"

#include "platform/foundation/Log.h"

#include <map>
#include <mutex>
#include <string>

namespace inkora::platform::nearby {

namespace {
std::mutex& lock()
{
    static std::mutex m;
    return m;
}
std::map<std::string, int>& counts()
{
    static std::map<std::string, int> c;
    return c;
}
} // namespace

void NearbyDiagnostics::count(const char* what, const QString& detail)
{
    {
        // The lock covers just the increment; the log line is written after its release, so slow
        // logging does not hold up other threads.
        std::lock_guard<std::mutex> g(lock());
        ++counts()[what];
    }
    Log::line("NearbyDiagnostics", __LINE__,
              QStringLiteral("nearby: dropped %1%2").arg(QString::fromLatin1(what),
                                                       detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + QLatin1Char(')')));
}

int NearbyDiagnostics::countOf(const char* what)
{
    std::lock_guard<std::mutex> g(lock());
    auto it = counts().find(what);
    // Looking up with find instead of operator[] keeps a query from adding a zero entry.
    return it == counts().end() ? 0 : it->second;
}

int NearbyDiagnostics::total()
{
    std::lock_guard<std::mutex> g(lock());
    int n = 0;
    for (const auto& [k, v] : counts())
        n += v;
    return n;
}

void NearbyDiagnostics::reset()
{
    std::lock_guard<std::mutex> g(lock());
    counts().clear();
}

} // namespace inkora::platform::nearby
