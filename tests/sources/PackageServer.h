/*
 * Runs an HTTP server inside the test process and answers GET requests from tables that the test
 * fills. A test stores its replies, points the client at webRoot() and afterwards reads the log
 * and counters. Requests are handled on pool threads while the test calls in from its own, so one
 * mutex guards the tables and the log, and the counters of running requests are atomic. Replies
 * may be set or replaced while the server runs, and a request with no stored reply gets a 404.
 */
#pragma once
// A package server on 127.0.0.1: list replies per package, files per name, a log
// of the targets asked for and a count of downloads running at once.
#include <httplib.h>

#include <QString>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace inkora::test {

// The tests fill this by position, as in {200, body, "max-age=3600"}, so the order of the fields
// matters.
struct PackageReply {
    int status = 200;
    std::string body;
    std::string cacheControl; // "max-age=…" when set
    int delayMs = 0;
};

class PackageServer {
public:
    PackageServer()
    {
        // Sixteen workers let that many requests overlap, so a limit on parallel downloads seen in
        // maxInFlight() is the client's own as long as it lies below 16.
        m_server.new_task_queue = [] { return new httplib::ThreadPool(16); };
        // An idle kept-alive connection holds its worker, so a short timeout frees it soon and
        // keeps shutdown quick.
        m_server.set_keep_alive_timeout(1);
        m_server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
        // Binding comes before the thread starts, so the port is known by the time webRoot() is
        // asked for.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Waits for the listening thread for up to 500 times 2 ms, about one second.
        for (int i = 0; i < 500 && !m_server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~PackageServer()
    {
        // Stopping makes the listening call return; without it the join would wait forever.
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    int port() const { return m_port; }
    QString webRoot() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    // "/api/packageimages" answers per packageid; the two file endpoints per fileName.
    void setList(const std::string& packageId, PackageReply r)
    {
        std::lock_guard lock(m_mutex);
        m_lists[packageId] = std::move(r);
    }
    void setFile(const std::string& name, PackageReply r)
    {
        std::lock_guard lock(m_mutex);
        m_files[name] = std::move(r);
    }
    std::vector<std::string> targets() const
    {
        std::lock_guard lock(m_mutex);
        return m_targets;
    }
    // Counts the targets that begin with the prefix. Targets include the query, and a short prefix
    // takes in longer paths: "/api/packageimage" counts both the list and the image file requests.
    int hits(const std::string& pathPrefix) const
    {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (const auto& t : m_targets)
            n += t.rfind(pathPrefix, 0) == 0;
        return n;
    }
    std::map<std::string, int> fileHits() const
    {
        std::lock_guard lock(m_mutex);
        return m_fileHits;
    }
    // The highest number of requests handled at once since the start; list requests count as well
    // as files.
    int maxInFlight() const { return m_max.load(); }

private:
    void handle(const httplib::Request& req, httplib::Response& res)
    {
        const int now = ++m_running;
        int seen = m_max.load();
        // Raises the maximum without a lock. If this thread holds 3 against a seen 2 and another
        // stores 4 first, the exchange fails, seen becomes 4 and the loop ends.
        while (now > seen && !m_max.compare_exchange_weak(seen, now)) {
        }
        PackageReply r{404, "not found", {}, 0};
        {
            // The lock ends with this block, before the delay. Sleeping with it held would make
            // the requests run one after another and hide any overlap.
            std::lock_guard lock(m_mutex);
            m_targets.push_back(req.target);
            if (req.path == "/api/packageimages") {
                auto it = m_lists.find(req.get_param_value("packageid"));
                if (it != m_lists.end())
                    r = it->second;
            } else if (req.path == "/api/packageimagefile" || req.path == "/api/packagefilefile") {
                const std::string name = req.get_param_value("fileName");
                // Counted before the lookup, so a name with no stored file is counted too.
                ++m_fileHits[name];
                auto it = m_files.find(name);
                if (it != m_files.end())
                    r = it->second;
            }
        }
        if (r.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(r.delayMs));
        res.status = r.status;
        if (!r.cacheControl.empty())
            res.set_header("Cache-Control", r.cacheControl);
        res.set_content(r.body, "application/octet-stream");
        --m_running;
    }

    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::map<std::string, PackageReply> m_lists, m_files;
    std::map<std::string, int> m_fileHits;
    std::vector<std::string> m_targets;
    std::atomic<int> m_running{0}, m_max{0};
};

} // namespace inkora::test
