#pragma once
#include <QObject>

#include <atomic>
#include <mutex>

namespace inkora::platform {

// The network-reachability monitor over QNetworkInformation. Before the first
// report (or on a system without a reachability backend) the status is Unknown,
// which the program counts as reachable.
class Reachability : public QObject {
    Q_OBJECT
public:
    enum class Status { Unknown, NotReachable, ReachableViaWWAN, ReachableViaWiFi };

    static Reachability& sharedInstance();

    // Loads the system backend and starts listening (once; later calls do nothing).
    // Safe from any thread: the work is done on the main thread.
    void startMonitoring();
    Status status() const;
    bool isReachable() const { return status() != Status::NotReachable; }
    bool isReachableViaWiFi() const { return status() == Status::ReachableViaWiFi; }

    // Puts a fixed status in force regardless of the system (tests; an offline switch).
    void setStatusOverride(Status status);
    void clearStatusOverride();

private:
    Reachability();
    void update();

    std::once_flag m_started;
    std::atomic<int> m_status{static_cast<int>(Status::Unknown)};
    std::atomic<int> m_override{-1};
};

} // namespace inkora::platform
