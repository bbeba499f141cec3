#pragma once
#include <QObject>

#include <atomic>
#include <functional>
#include <mutex>

namespace inkora::platform {

// The network-reachability monitor. The state is read again whenever a feature
// that needs the network asks (refresh): from the routing table where the
// system has one (a default route that is up means reachable), else from
// QNetworkInformation, whose change reports also update it between asks. Before
// anything is known (or on a system with neither) the status is Unknown, which
// the program counts as reachable.
class Reachability : public QObject {
    Q_OBJECT
public:
    enum class Status { Unknown, NotReachable, ReachableViaWWAN, ReachableViaWiFi };
    // What the system says now; Unknown when it cannot tell.
    using Source = std::function<Status()>;

    static Reachability& sharedInstance();

    // Loads the system backend and starts listening (once; later calls do nothing).
    // Safe from any thread: the work is done on the main thread.
    void startMonitoring();
    // The last known status (no system call).
    Status status() const;
    bool isReachable() const { return status() != Status::NotReachable; }
    bool isReachableViaWiFi() const { return status() == Status::ReachableViaWiFi; }
    // Reads the system's state again now and answers the status. Any thread.
    Status refresh();

    // Puts a fixed status in force regardless of the system (tests; an offline switch).
    void setStatusOverride(Status status);
    void clearStatusOverride();
    // Replaces where refresh() reads the state (tests); an empty source restores the system's.
    void setSource(Source source);

    // The routing table's answer: reachable with a default route that is up,
    // not reachable without one, Unknown when the table cannot be read.
    static Status routingTableStatus();
    // Whether a table in the form of /proc/net/ipv6_route (ipv6) or /proc/net/route
    // holds a default route that is up and not a reject route.
    static bool hasDefaultRoute(const QByteArray& table, bool ipv6);

private:
    Reachability();
    void update();

    std::once_flag m_started;
    std::atomic<int> m_status{static_cast<int>(Status::Unknown)};
    // QNetworkInformation's last report (Unknown without a backend).
    std::atomic<int> m_reported{static_cast<int>(Status::Unknown)};
    std::atomic<int> m_override{-1};
    std::mutex m_sourceLock;
    Source m_source;
};

} // namespace inkora::platform
