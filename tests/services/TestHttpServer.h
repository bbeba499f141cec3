/*
 * Answers the HTTP requests of tests from within the test process. The constructor binds a free
 * port and starts the listening thread, and the library's workers run handle(), which logs the
 * request and picks a reply under m_mutex: one set by the test, else a built-in path, else 404.
 * Waits and delays come after that lock is given up, so a slow request does not hold up the
 * others. waitUntil() is the other half: it keeps the main thread's queued work going while a test
 * waits for a result.
 */
#pragma once
// A real HTTP server on 127.0.0.1 for the network tests (cpp-httplib), with
// replies set per path, a log of what arrived and a count of handlers running at
// once. Paths starting with "/hang" wait until the server is released or stopped.
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QUrl>

#include "platform/foundation/Dispatch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace inkora::test {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string target; // path with query
    std::multimap<std::string, std::string> headers;
    std::string body;
    // Names are compared without regard to case, as HTTP asks. The first match wins, and a missing
    // header gives an empty string, like one sent with no value.
    std::string header(const std::string& name) const
    {
        for (const auto& [k, v] : headers)
            if (strcasecmp(k.c_str(), name.c_str()) == 0)
                return v;
        return {};
    }
};

struct Reply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string contentType = "text/plain";
    int delayMs = 0;       // before answering
    int chunkDelayMs = 0;  // between 64 KiB pieces of the body (progress tests)
};

class TestHttpServer {
public:
    TestHttpServer()
    {
        // A waiting handler keeps its worker thread, so the pool has room for many "/hang"
        // requests at once. The server owns the pool.
        m_server.new_task_queue = [] { return new httplib::ThreadPool(48); };
        m_server.set_keep_alive_timeout(1);
        auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
        m_server.Get(".*", handler);
        m_server.Post(".*", handler);
        m_server.Put(".*", handler);
        m_server.Delete(".*", handler);
        std::atomic<int> listening{-1};
        m_server.set_socket_options([&listening](socket_t sock) {
            httplib::default_socket_options(sock);
            int one = 1; // answers leave at once (accepted sockets inherit this)
            ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            listening = sock;
        });
        // Bound here and not in the thread, so port() and url() are right as soon as the
        // constructor returns.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // The library listens with a backlog of 5, which drops bursts of new
        // connections for a second; a listening socket may be given a longer one.
        if (listening.load() >= 0)
            ::listen(listening.load(), 256);
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        for (int i = 0; i < 500 && !m_server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    ~TestHttpServer() { stop(); }

    // May be called again: after the join the thread is no longer joinable, so the destructor's
    // call does little. The release comes first because the join waits for running handlers, and a
    // "/hang" one could hold it for up to 20 seconds.
    void stop()
    {
        release();
        if (m_thread.joinable()) {
            m_server.stop();
            m_thread.join();
        }
    }

    int port() const { return m_port; }
    QUrl url(const QString& pathAndQuery) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(pathAndQuery));
    }

    void setReply(const std::string& path, Reply reply)
    {
        std::lock_guard lock(m_mutex);
        // A queue of one: handle() does not remove the last reply, so this one answers until
        // another is set.
        m_replies[path] = {std::move(reply)};
    }
    // Successive requests of the path get these replies; the last one repeats.
    void setReplySequence(const std::string& path, std::vector<Reply> replies)
    {
        std::lock_guard lock(m_mutex);
        m_replies[path] = std::deque<Reply>(replies.begin(), replies.end());
    }

    // Lets every waiting "/hang" handler answer (with 200 "late").
    void release()
    {
        {
            // Set under the lock, so a handler cannot find the flag false and then miss the
            // notification.
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_cv.notify_all();
    }

    int hits(const std::string& path) const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(std::count_if(m_log.begin(), m_log.end(), [&](const RecordedRequest& r) { return r.path == path; }));
    }
    int totalHits() const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_log.size());
    }
    std::vector<RecordedRequest> log() const
    {
        std::lock_guard lock(m_mutex);
        return m_log;
    }
    int maxConcurrent() const { return m_maxConcurrent.load(); }
    int running() const { return m_running.load(); }

private:
    void handle(const httplib::Request& req, httplib::Response& res)
    {
        const int now = ++m_running;
        int seen = m_maxConcurrent.load();
        // Raises the maximum without a lock. A failed exchange reloads seen: with now 3 and seen
        // 1, if another thread has just stored 4, seen becomes 4 and the loop ends.
        while (now > seen && !m_maxConcurrent.compare_exchange_weak(seen, now)) {
        }
        Reply reply;
        {
            std::lock_guard lock(m_mutex);
            RecordedRequest r;
            r.method = req.method;
            r.path = req.path;
            r.target = req.target;
            for (const auto& h : req.headers)
                r.headers.insert(h);
            r.body = req.body;
            m_log.push_back(std::move(r));
            auto it = m_replies.find(req.path);
            if (it != m_replies.end() && !it->second.empty()) {
                reply = it->second.front();
                if (it->second.size() > 1)
                    it->second.pop_front();
            } else if (req.path.rfind("/hang", 0) == 0) {
                reply.body = "late";
            } else if (req.path.rfind("/slow", 0) == 0) {
                reply.body = "slow " + req.target;
                reply.delayMs = req.has_param("ms") ? std::stoi(req.get_param_value("ms")) : 200;
            } else if (req.path.rfind("/status/", 0) == 0) {
                // The prefix has 8 characters, so "/status/503" gives status 503 and the body
                // "status 503".
                reply.status = std::stoi(req.path.substr(8));
                // 1xx, 204 and 304 replies carry no body.
                if (reply.status >= 200 && reply.status != 204 && reply.status != 304)
                    reply.body = "status " + req.path.substr(8);
            } else if (req.path == "/echo") {
                reply.body = req.body;
            } else {
                reply.status = 404;
                reply.body = "not found";
            }
        }
        // The reply is already chosen, so one set for a "/hang" path replaces "late" but still
        // waits. Once released, later requests pass straight through; after 20 seconds a handler
        // answers without a release.
        if (req.path.rfind("/hang", 0) == 0) {
            std::unique_lock lock(m_mutex);
            m_cv.wait_for(lock, std::chrono::seconds(20), [&] { return m_released; });
        }
        if (reply.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
        res.status = reply.status;
        for (const auto& [k, v] : reply.headers)
            res.set_header(k.c_str(), v);
        if (reply.chunkDelayMs > 0) {
            // The library calls the provider after handle() has returned and reply is gone, so the
            // provider shares ownership of the body.
            auto body = std::make_shared<std::string>(reply.body);
            const int delay = reply.chunkDelayMs;
            res.set_content_provider(body->size(), reply.contentType.c_str(),
                                     [body, delay](size_t offset, size_t length, httplib::DataSink& sink) {
                                         // length is what remains from offset on: a body of 150000
                                         // bytes goes out as 65536, 65536 and 18928 bytes, with
                                         // the delay before each piece.
                                         const size_t n = std::min<size_t>(length, 64 * 1024);
                                         std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                                         sink.write(body->data() + offset, n);
                                         return true;
                                     });
        } else {
            res.set_content(reply.body, reply.contentType.c_str());
        }
        --m_running;
    }

    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    // Guards m_replies, m_log and m_released; the two counters are atomic instead.
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_released = false;
    std::map<std::string, std::deque<Reply>> m_replies;
    std::vector<RecordedRequest> m_log;
    std::atomic<int> m_running{0};
    std::atomic<int> m_maxConcurrent{0};
};

// Runs the main thread's queued work until `done` answers true or `seconds` of
// real time have passed; answers `done()`.
inline bool waitUntil(const std::function<bool()>& done, double seconds = 10)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        // At the time limit the condition gets one last look, so a result from the last step still
        // counts. A condition that is never true makes the call a fixed wait that keeps queued
        // work running.
        if (t.elapsed() > seconds * 1000)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        platform::Dispatch::runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace inkora::test
