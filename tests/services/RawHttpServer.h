/*
 * Answers real socket clients from inside a test. One accept loop runs on its own thread and gives
 * every connection a worker thread, which reads one request, stores it, sends the set reply and
 * closes. The mutex guards what those threads share with the test: the reply, the stored requests
 * and the list of workers. The destructor ends the accept loop first and then waits for the
 * workers.
 */
#pragma once
// A bare HTTP/1.1 server on 127.0.0.1 that keeps each request's bytes exactly
// as they arrived (multipart bodies included, which the library server would
// take apart) and answers every request with one set reply. With `keepBodies`
// off it only counts the body bytes (large uploads).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QString>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace inkora::test {

struct RawRequest {
    std::string head; // request line and headers
    std::string body;
    size_t bodyBytes = 0;
    // Searches a lowered copy, so the name matches in whatever case it was sent, but cuts the
    // value from the original. The key starts with a line break, so it matches at the start of a
    // header line and not inside a value. An absent header gives an empty string; of duplicates
    // the first counts.
    std::string header(const std::string& name) const
    {
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        std::string key = "\r\n" + name + ":";
        std::transform(key.begin(), key.end(), key.begin(), ::tolower);
        const size_t at = lower.find(key);
        if (at == std::string::npos)
            return {};
        size_t start = at + key.size();
        while (start < head.size() && head[start] == ' ')
            ++start;
        return head.substr(start, head.find("\r\n", start) - start);
    }
    // The text between the first two spaces: "GET /a?b=1 HTTP/1.1" gives "/a?b=1".
    std::string target() const
    {
        const size_t a = head.find(' ');
        return head.substr(a + 1, head.find(' ', a + 1) - a - 1);
    }
};

class RawHttpServer {
public:
    explicit RawHttpServer(bool keepBodies = true)
        : m_keepBodies(keepBodies)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 64);
        // The address was bound with port 0, so the system chose a free port; it has to be read
        // back before url() can be used.
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~RawHttpServer()
    {
        // The flag is set before the shutdown that wakes the blocked accept(), so the loop ends
        // either way.
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        // The accept thread is joined first because it is the one that adds workers; afterwards
        // the list can be walked without the lock.
        m_thread.join();
        for (auto& t : m_workers)
            t.join();
    }

    int port() const { return m_port; }
    QUrl url(const QString& path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)); }
    void setReply(int status, const std::string& body)
    {
        std::lock_guard lock(m_mutex);
        m_status = status;
        m_body = body;
    }
    std::vector<RawRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void run()
    {
        while (!m_stop) {
            const int c = ::accept(m_listen, nullptr, nullptr);
            if (c < 0)
                return;
            std::lock_guard lock(m_mutex);
            m_workers.emplace_back([this, c] { serve(c); });
        }
    }

    void serve(int c)
    {
        RawRequest r;
        std::string buf;
        char chunk[65536];
        size_t headEnd = std::string::npos;
        while (headEnd == std::string::npos) {
            const ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
            if (n <= 0) {
                ::close(c);
                return;
            }
            buf.append(chunk, size_t(n));
            // Searches the whole buffer again, so a blank line split between two reads is still
            // found.
            headEnd = buf.find("\r\n\r\n");
        }
        // Keeps the last header's line break, which header() needs to find the end of its value.
        r.head = buf.substr(0, headEnd + 2);
        const std::string length = r.header("Content-Length");
        const size_t want = length.empty() ? 0 : std::stoull(length);
        // A client that sent Expect may hold its body back until it gets this interim reply.
        if (!r.header("Expect").empty())
            send(c, "HTTP/1.1 100 Continue\r\n\r\n");
        // The last read may already hold body bytes. With headEnd at 296 and 500 bytes read, 200
        // belong to the body, and a Content-Length of 1000 leaves 800 to receive.
        std::string rest = buf.substr(headEnd + 4);
        r.bodyBytes = rest.size();
        if (m_keepBodies)
            r.body = rest;
        while (r.bodyBytes < want) {
            const ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            r.bodyBytes += size_t(n);
            if (m_keepBodies)
                r.body.append(chunk, size_t(n));
        }
        int status;
        std::string body;
        {
            // The request is stored before the reply goes out, so a client that has its answer
            // will find it in requests(). Sending happens outside the lock, so a slow client holds
            // up nobody else.
            std::lock_guard lock(m_mutex);
            m_requests.push_back(r);
            status = m_status;
            body = m_body;
        }
        send(c, "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: text/plain\r\nConnection: close\r\n"
                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        ::close(c);
    }

    static void send(int c, const std::string& s)
    {
        size_t off = 0;
        while (off < s.size()) {
            // May take just part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
            // into an error return instead of a SIGPIPE that would end the test program.
            const ssize_t n = ::send(c, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            off += size_t(n);
        }
    }

    const bool m_keepBodies;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<std::thread> m_workers;
    mutable std::mutex m_mutex;
    int m_status = 200;
    std::string m_body = "<rsp stat=\"ok\"><photoid>1</photoid></rsp>";
    std::vector<RawRequest> m_requests;
};

} // namespace inkora::test
