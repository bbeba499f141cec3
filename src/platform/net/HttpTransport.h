#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QIODevice;

namespace inkora::platform {

class HttpCookieStore;

using HttpHeaderList = QList<QPair<QByteArray, QByteArray>>;

// What to send. The transport only moves bytes: no retries, no caching, no
// timeouts of its own (the caller runs its own timer and cancels).
struct HttpTransferRequest {
    QByteArray method = "GET";
    QByteArray url;
    HttpHeaderList headers;
    QByteArray body;                       // used when bodyStream is null
    std::shared_ptr<QIODevice> bodyStream; // read on the transport's thread
    qint64 bodyStreamLength = -1;          // -1: unknown (sent chunked)
    QString outputPath;                    // when set the reply body is written (truncated) here
    std::shared_ptr<HttpCookieStore> cookies; // nullptr: no cookies at all
};

// What came back. `curlCode` 0 means the exchange completed (any status).
struct HttpTransferResult {
    long status = 0;
    HttpHeaderList headers;   // of the final response, in order
    QByteArray body;          // when there was no output path
    QByteArray effectiveUrl;
    int curlCode = 0;
    QString errorText;
    bool hadOutput = false;   // the output file was opened for this transfer
    qint64 bytesReceived = 0;

    // First header of that name (case-insensitive), or a null array.
    QByteArray header(const QByteArray& name) const;
};

class HttpTransport;

// One running transfer. Callbacks run on the transport's own thread and must be
// quick (they hand work on, typically to the main thread).
class HttpTransfer : public std::enable_shared_from_this<HttpTransfer> {
public:
    using Progress = std::function<void(qint64 received, qint64 expectedTotal)>; // total -1: unknown
    using Completion = std::function<void(const HttpTransferResult&)>;

    // Stops the transfer. When this returns the transfer no longer touches its
    // output file and its completion will never be called.
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }

    struct Impl;

private:
    friend class HttpTransport;
    HttpTransport* m_transport = nullptr;
    HttpTransferRequest m_request;
    Progress m_progress;
    Completion m_completion;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_done{false};
    Impl* m_impl = nullptr; // owned by the transport thread while active
};

// libcurl's multi interface on one worker thread. Transfers wait in a FIFO queue
// and at most maxConcurrentTransfers() run at once.
class HttpTransport {
public:
    static HttpTransport& shared();

    HttpTransport();
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    std::shared_ptr<HttpTransfer> start(HttpTransferRequest outgoing, HttpTransfer::Progress progress,
                                         HttpTransfer::Completion completion);

    void setMaxConcurrentTransfers(int n);
    int maxConcurrentTransfers() const;
    // Transfers on the wire now / waiting for a slot (for tests and diagnostics).
    int activeCount() const;
    int waitingCount() const;

    // Maps a libcurl result code to the URL error domain's code (-1001 timeout,
    // -1003 host not found, -1004 cannot connect, -1005 connection lost, ...).
    static int urlErrorCodeForCurlCode(int curlCode);

private:
    friend class HttpTransfer;
    void loop();
    void requestCancel(const std::shared_ptr<HttpTransfer>& t);
    bool activate(const std::shared_ptr<HttpTransfer>& t);
    void finish(const std::shared_ptr<HttpTransfer>& t, int curlCode);
    void removeActive(const std::shared_ptr<HttpTransfer>& t);
    void* takeEasyHandle();
    void recycle(HttpTransfer::Impl* impl); // frees the state; its handle may serve again

    void* m_multi = nullptr;
    mutable std::mutex m_mutex;
    std::condition_variable m_cancelDone;
    std::deque<std::shared_ptr<HttpTransfer>> m_waiting;
    std::vector<std::shared_ptr<HttpTransfer>> m_toCancel;
    std::vector<std::shared_ptr<HttpTransfer>> m_active; // worker thread only
    std::vector<void*> m_spareEasy;                       // worker thread only: reset handles
    std::atomic<int> m_activeCount{0};
    // A wake-up of the loop is on its way: more new transfers need not send another.
    std::atomic<bool> m_wakePending{false};
    int m_max = 10;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace inkora::platform
