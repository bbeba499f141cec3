#include "platform/net/HttpTransport.h"

#include "platform/net/HttpCookieStore.h"

#include <QFile>
#include <QIODevice>

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <cstdio>

namespace inkora::platform {

QByteArray HttpTransferResult::header(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

// Per-transfer state that lives on the transport's thread while the transfer runs.
struct HttpTransfer::Impl {
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    std::FILE* out = nullptr;
    HttpTransferResult result;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    HttpTransfer* owner = nullptr;
    bool reusable = true; // the handle may serve another transfer (no cookie share was attached)

    static size_t writeBody(char* data, size_t size, size_t count, void* user);

    ~Impl()
    {
        if (easy)
            curl_easy_cleanup(easy);
        if (headerList)
            curl_slist_free_all(headerList);
        if (out)
            std::fclose(out);
    }
};

size_t HttpTransfer::Impl::writeBody(char* data, size_t size, size_t count, void* user)
{
    auto* impl = static_cast<HttpTransfer::Impl*>(user);
    const size_t n = size * count;
    if (impl->out) {
        if (std::fwrite(data, 1, n, impl->out) != n)
            return 0; // disk full or similar: the transfer fails with a write error
    } else {
        impl->result.body.append(data, static_cast<qsizetype>(n));
    }
    impl->result.bytesReceived += static_cast<qint64>(n);
    if (impl->owner->m_progress && !impl->owner->m_cancelled.load()) {
        curl_off_t total = -1;
        if (curl_easy_getinfo(impl->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total) != CURLE_OK)
            total = -1;
        impl->owner->m_progress(impl->result.bytesReceived, static_cast<qint64>(total));
    }
    return n;
}

namespace {

size_t readHeader(char* data, size_t size, size_t count, void* user)
{
    auto* impl = static_cast<HttpTransfer::Impl*>(user);
    const size_t n = size * count;
    // Read in place: only the name and the value become strings of their own.
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    auto trim = [&](const char*& b, const char*& e) {
        while (b < e && isSpace(*b))
            ++b;
        while (e > b && isSpace(e[-1]))
            --e;
    };
    const char* b = data;
    const char* e = data + n;
    trim(b, e);
    if (e - b >= 5 && std::memcmp(b, "HTTP/", 5) == 0) {
        // A new response begins (after a redirect or an interim 1xx): keep only the last one's headers.
        impl->result.headers.clear();
    } else if (b < e) {
        const auto* colon = static_cast<const char*>(std::memchr(b, ':', std::size_t(e - b)));
        if (colon && colon > b) {
            const char *nameEnd = colon, *value = colon + 1, *valueEnd = e;
            trim(b, nameEnd);
            trim(value, valueEnd);
            if (impl->result.headers.isEmpty())
                impl->result.headers.reserve(16);
            impl->result.headers.append({QByteArray(b, nameEnd - b), QByteArray(value, valueEnd - value)});
        }
    }
    return n;
}

size_t readBodyStream(char* buffer, size_t size, size_t count, void* user)
{
    auto* dev = static_cast<QIODevice*>(user);
    const qint64 got = dev->read(buffer, static_cast<qint64>(size * count));
    if (got < 0)
        return CURL_READFUNC_ABORT;
    return static_cast<size_t>(got);
}

} // namespace

// ---------------------------------------------------------------------------

void HttpTransfer::cancel()
{
    if (m_transport)
        m_transport->requestCancel(shared_from_this());
}

HttpTransport& HttpTransport::shared()
{
    // Never destroyed: transfers may still be running while the process exits.
    static HttpTransport* t = new HttpTransport();
    return *t;
}

HttpTransport::HttpTransport()
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_multi = curl_multi_init();
    m_thread = std::thread([this] { loop(); });
}

HttpTransport::~HttpTransport()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    curl_multi_wakeup(static_cast<CURLM*>(m_multi));
    if (m_thread.joinable())
        m_thread.join();
    for (auto& t : m_active)
        removeActive(t);
    m_active.clear();
    for (void* e : m_spareEasy)
        curl_easy_cleanup(static_cast<CURL*>(e));
    curl_multi_cleanup(static_cast<CURLM*>(m_multi));
}

std::shared_ptr<HttpTransfer> HttpTransport::start(HttpTransferRequest outgoing, HttpTransfer::Progress progress,
                                                    HttpTransfer::Completion completion)
{
    auto t = std::make_shared<HttpTransfer>();
    t->m_transport = this;
    t->m_request = std::move(outgoing);
    t->m_progress = std::move(progress);
    t->m_completion = std::move(completion);
    int max;
    {
        std::lock_guard lock(m_mutex);
        m_waiting.push_back(t);
        max = m_max;
    }
    // The loop is woken only when it could start the transfer now: with every slot
    // taken it starts the next waiting one as soon as a slot comes free, and one
    // wake-up on its way serves every transfer queued before the loop looks.
    // (Read after the push: a slot freed before the push is seen here, one freed
    // after it finds the transfer waiting.)
    if (m_activeCount.load() < max && !m_wakePending.exchange(true))
        curl_multi_wakeup(static_cast<CURLM*>(m_multi));
    return t;
}

void HttpTransport::setMaxConcurrentTransfers(int n)
{
    {
        std::lock_guard lock(m_mutex);
        m_max = std::max(1, n);
    }
    curl_multi_wakeup(static_cast<CURLM*>(m_multi));
}

int HttpTransport::maxConcurrentTransfers() const
{
    std::lock_guard lock(m_mutex);
    return m_max;
}

int HttpTransport::activeCount() const
{
    return m_activeCount.load();
}

int HttpTransport::waitingCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_waiting.size());
}

void HttpTransport::requestCancel(const std::shared_ptr<HttpTransfer>& t)
{
    std::unique_lock lock(m_mutex);
    t->m_cancelled = true;
    if (t->m_done.load())
        return;
    auto it = std::find(m_waiting.begin(), m_waiting.end(), t);
    if (it != m_waiting.end()) {
        m_waiting.erase(it);
        t->m_done = true;
        t->m_completion = nullptr;
        t->m_progress = nullptr;
        return;
    }
    m_toCancel.push_back(t);
    curl_multi_wakeup(static_cast<CURLM*>(m_multi));
    if (std::this_thread::get_id() == m_thread.get_id())
        return; // from a callback: the loop drops it when the callback returns
    m_cancelDone.wait(lock, [&] { return t->m_done.load(); });
}

int HttpTransport::urlErrorCodeForCurlCode(int code)
{
    switch (code) {
    case CURLE_OK:
        return 0;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return -1002; // unsupported URL
    case CURLE_URL_MALFORMAT:
        return -1000; // bad URL
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
        return -1003; // cannot find host
    case CURLE_COULDNT_CONNECT:
        return -1004; // cannot connect to host
    case CURLE_OPERATION_TIMEDOUT:
        return -1001; // timed out
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return -1005; // network connection lost
    case CURLE_TOO_MANY_REDIRECTS:
        return -1007; // too many redirects
    case CURLE_WRITE_ERROR:
        return -3001; // cannot write the download file
    case CURLE_READ_ERROR:
    case CURLE_ABORTED_BY_CALLBACK:
        return -1; // unknown
    case CURLE_PEER_FAILED_VERIFICATION:
        return -1202; // server certificate untrusted
    case CURLE_SSL_CONNECT_ERROR:
        return -1200; // secure connection failed
    case CURLE_BAD_CONTENT_ENCODING:
        return -1015; // cannot decode content
    default:
        return -1;
    }
}

bool HttpTransport::activate(const std::shared_ptr<HttpTransfer>& t)
{
    auto* impl = new HttpTransfer::Impl();
    impl->owner = t.get();
    t->m_impl = impl;
    const HttpTransferRequest& s = t->m_request;

    if (!s.outputPath.isEmpty()) {
        impl->out = std::fopen(QFile::encodeName(s.outputPath).constData(), "wb");
        if (!impl->out)
            return false;
        impl->result.hadOutput = true;
    }

    CURL* e = takeEasyHandle();
    impl->easy = e;
    if (!e)
        return false;
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    curl_easy_setopt(e, CURLOPT_URL, s.url.constData());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Fewer, larger writes for downloads into files. Other replies keep the default
    // buffer: each transfer allocates its own, and one of 128 KiB comes from the
    // system afresh (and faults in its pages) every time.
    if (!s.outputPath.isEmpty())
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 128L * 1024L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, impl->errorBuffer);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 16L);
    // Only the web's own schemes, also after a redirect.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // The loopback interface is never reached through a proxy.
    curl_easy_setopt(e, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpTransfer::Impl::writeBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, impl);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &readHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, impl);

    QByteArray acceptEncoding = ""; // empty: every encoding libcurl can decode
    curl_slist* list = nullptr;
    for (const auto& h : s.headers) {
        if (h.first.compare("Accept-Encoding", Qt::CaseInsensitive) == 0) {
            acceptEncoding = h.second;
            continue;
        }
        // A value with a line break would smuggle further headers into the request.
        if (h.first.isEmpty() || h.first.contains('\r') || h.first.contains('\n') || h.first.contains(':')
            || h.second.contains('\r') || h.second.contains('\n'))
            continue;
        const QByteArray line = h.first + ": " + h.second;
        list = curl_slist_append(list, line.constData());
    }
    list = curl_slist_append(list, "Expect:");
    impl->headerList = list;
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, acceptEncoding.constData());

    const QByteArray method = s.method.toUpper();
    const bool hasBody = s.bodyStream || !s.body.isEmpty();
    if (method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        if (method == "POST" || hasBody) {
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            if (s.bodyStream) {
                curl_easy_setopt(e, CURLOPT_READFUNCTION, &readBodyStream);
                curl_easy_setopt(e, CURLOPT_READDATA, s.bodyStream.get());
                // A streamed body is a large file: read and sent in larger pieces.
                curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024L);
                curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s.bodyStreamLength));
            } else {
                curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s.body.size()));
                curl_easy_setopt(e, CURLOPT_POSTFIELDS, s.body.constData());
            }
        }
        if (method != "POST")
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.constData());
    }
    if (s.cookies) {
        impl->reusable = false; // a reset handle would keep its share
        curl_easy_setopt(e, CURLOPT_SHARE, static_cast<CURLSH*>(s.cookies->shareHandle()));
        curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    }
    if (curl_multi_add_handle(static_cast<CURLM*>(m_multi), e) != CURLM_OK)
        return false;
    m_active.push_back(t);
    m_activeCount.fetch_add(1);
    return true;
}

void* HttpTransport::takeEasyHandle()
{
    if (m_spareEasy.empty())
        return curl_easy_init();
    void* e = m_spareEasy.back();
    m_spareEasy.pop_back();
    return e;
}

void HttpTransport::recycle(HttpTransfer::Impl* impl)
{
    // A handle out of the multi, reset to its defaults, serves the next transfer: it
    // keeps its buffers, which a new handle would allocate (and fault in) again.
    constexpr std::size_t kSpareHandles = 16;
    if (impl && impl->easy && impl->reusable && m_spareEasy.size() < kSpareHandles) {
        curl_easy_reset(impl->easy);
        m_spareEasy.push_back(impl->easy);
        impl->easy = nullptr;
    }
    delete impl;
}

void HttpTransport::removeActive(const std::shared_ptr<HttpTransfer>& t)
{
    auto it = std::find(m_active.begin(), m_active.end(), t);
    if (it == m_active.end())
        return;
    m_active.erase(it);
    m_activeCount.fetch_sub(1);
    if (t->m_impl && t->m_impl->easy)
        curl_multi_remove_handle(static_cast<CURLM*>(m_multi), t->m_impl->easy);
}

void HttpTransport::finish(const std::shared_ptr<HttpTransfer>& t, int curlCode)
{
    HttpTransfer::Impl* impl = t->m_impl;
    HttpTransferResult result;
    if (impl) {
        if (impl->easy) {
            long status = 0;
            curl_easy_getinfo(impl->easy, CURLINFO_RESPONSE_CODE, &status);
            impl->result.status = status;
            char* eff = nullptr;
            if (curl_easy_getinfo(impl->easy, CURLINFO_EFFECTIVE_URL, &eff) == CURLE_OK && eff)
                impl->result.effectiveUrl = QByteArray(eff);
        }
        if (impl->out) {
            if (std::fclose(impl->out) != 0 && curlCode == CURLE_OK)
                curlCode = CURLE_WRITE_ERROR;
            impl->out = nullptr;
        }
        impl->result.curlCode = curlCode;
        if (curlCode != CURLE_OK)
            impl->result.errorText = impl->errorBuffer[0] ? QString::fromUtf8(impl->errorBuffer)
                                                          : QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(curlCode)));
        result = std::move(impl->result);
    } else {
        result.curlCode = curlCode;
        result.errorText = QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(curlCode)));
    }
    removeActive(t);
    recycle(impl);
    t->m_impl = nullptr;

    HttpTransfer::Completion completion;
    {
        std::lock_guard lock(m_mutex);
        if (t->m_cancelled.load())
            return;
        t->m_done = true;
        completion = std::move(t->m_completion);
        t->m_progress = nullptr;
    }
    if (completion)
        completion(result);
}

void HttpTransport::loop()
{
    CURLM* multi = static_cast<CURLM*>(m_multi);
    for (;;) {
        std::vector<std::shared_ptr<HttpTransfer>> starting;
        m_wakePending.store(false); // before the queue is read: a later start wakes again
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                break;
            for (auto& t : m_toCancel) {
                removeActive(t);
                recycle(t->m_impl);
                t->m_impl = nullptr;
                t->m_done = true;
            }
            if (!m_toCancel.empty()) {
                m_toCancel.clear();
                m_cancelDone.notify_all();
            }
            while (m_activeCount.load() + static_cast<int>(starting.size()) < m_max && !m_waiting.empty()) {
                starting.push_back(m_waiting.front());
                m_waiting.pop_front();
            }
        }
        for (auto& t : starting) {
            if (!activate(t))
                finish(t, CURLE_WRITE_ERROR);
        }

        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            HttpTransfer* raw = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
            const int code = msg->data.result;
            auto it = std::find_if(m_active.begin(), m_active.end(), [&](const auto& p) { return p.get() == raw; });
            if (it == m_active.end())
                continue;
            std::shared_ptr<HttpTransfer> t = *it;
            finish(t, code);
        }
        {
            // A slot that just came free is filled at once, not after the next socket event.
            std::lock_guard lock(m_mutex);
            if (!m_toCancel.empty() || (!m_waiting.empty() && m_activeCount.load() < m_max))
                continue;
        }
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
}

} // namespace inkora::platform
