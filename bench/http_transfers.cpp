// HTTP layer throughput against a loopback server: 200 small GETs and 20 downloads
// of 5 MB into files, through HttpRequest (at most 10 at once), next to
// `curl --parallel --parallel-max 10` doing the same transfers. Prints the ratio
// (ours / curl; below 1 is faster). The rows set ours against libcurl's multi
// interface doing the transfers in this process, 10 at once on one thread (the curl
// program's rows, which count its start, are for information). Only 127.0.0.1 is
// ever contacted.
#include "services/HttpRequest.h"

#include <curl/curl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "Fair.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace inkora;

namespace {

constexpr int kSmallCount = 200;
constexpr int kLargeCount = 20;
constexpr size_t kLargeSize = 5 * 1024 * 1024;

struct LoopbackServer {
    httplib::Server server;
    int port = 0;
    std::thread thread;
    std::string small = std::string(1024, 's');
    std::string large = std::string(kLargeSize, 'L');

    LoopbackServer()
    {
        server.new_task_queue = [] { return new httplib::ThreadPool(32); };
        server.set_keep_alive_timeout(1);
        server.Get(R"(/small/\d+)", [this](const httplib::Request&, httplib::Response& res) { res.set_content(small, "application/octet-stream"); });
        server.Get(R"(/large/\d+)", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(large, "application/octet-stream");
        });
        int fd = -1;
        server.set_socket_options([&fd](socket_t sock) {
            httplib::default_socket_options(sock);
            int one = 1; // answers leave at once (accepted sockets inherit this)
            ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            fd = sock;
        });
        port = server.bind_to_any_port("127.0.0.1");
        if (fd >= 0)
            ::listen(fd, 256); // the library's own backlog of 5 drops bursts of connections
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer()
    {
        server.stop();
        thread.join();
    }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path); }
};

struct Setup {
    QTemporaryDir home;
    QTemporaryDir dir;
    QCoreApplication* app = nullptr;
    LoopbackServer* server = nullptr;
    int round = 0;
    Setup()
    {
        qputenv("INKORA_HOME", home.path().toUtf8());
        static int argc = 1;
        static char name[] = "bench_http_transfers";
        static char* argv[] = {name, nullptr};
        app = new QCoreApplication(argc, argv);
        server = new LoopbackServer();
    }
};

Setup& setup()
{
    static Setup* s = new Setup();
    return *s;
}

QString pathFor(bool large, int i)
{
    // Distinct URLs every round: nothing is merged or answered from a file.
    return QStringLiteral("/%1/%2").arg(large ? QStringLiteral("large") : QStringLiteral("small")).arg(setup().round * 1000 + i);
}

// Runs every transfer through HttpRequest and waits on the main thread.
double runOurs(bool large)
{
    Setup& st = setup();
    const int n = large ? kLargeCount : kSmallCount;
    ++st.round;
    std::atomic<int> done{0};
    std::atomic<int> failed{0};
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        auto r = HttpRequest::requestWithURL(QUrl(st.server->url(pathFor(large, i))));
        if (large)
            r->setDownloadPath(st.dir.filePath(QStringLiteral("ours-%1.bin").arg(i)));
        r->makeRequestWithBlock([&](const HttpRequest::Ptr& req) {
            if (!req->success())
                ++failed;
            ++done;
        });
    }
    while (done.load() < n)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double s = t.nsecsElapsed() / 1e9;
    if (failed.load())
        std::fprintf(stderr, "%d transfers failed\n", failed.load());
    return s;
}

// The same transfers with the curl program, 10 at once.
double runCurl(bool large)
{
    Setup& st = setup();
    const int n = large ? kLargeCount : kSmallCount;
    ++st.round;
    const QString config = st.dir.filePath(QStringLiteral("curl-%1.cfg").arg(st.round));
    QFile f(config);
    f.open(QIODevice::WriteOnly);
    for (int i = 0; i < n; ++i) {
        f.write(QStringLiteral("url = \"%1\"\n").arg(st.server->url(pathFor(large, i))).toUtf8());
        const QString out = large ? st.dir.filePath(QStringLiteral("curl-%1.bin").arg(i)) : QStringLiteral("/dev/null");
        f.write(QStringLiteral("output = \"%1\"\n").arg(out).toUtf8());
    }
    f.close();
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("curl"), {QStringLiteral("--silent"), QStringLiteral("--parallel"), QStringLiteral("--parallel-max"),
                                     QStringLiteral("10"), QStringLiteral("--noproxy"), QStringLiteral("127.0.0.1"),
                                     QStringLiteral("-K"), config});
    p.waitForFinished(120000);
    return t.nsecsElapsed() / 1e9;
}

// The same transfers through libcurl in this process: one multi handle (kept from
// round to round, so its connections stay open as ours do) running at most 10 at once
// on the calling thread, the bodies written to the same kind of files (or dropped),
// each transfer let go of (and its file closed) as it finishes.
size_t writeToFile(char* data, size_t size, size_t count, void* file)
{
    return file ? std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size : size * count;
}

double runLibcurl(bool large)
{
    Setup& st = setup();
    static CURLM* multi = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        CURLM* m = curl_multi_init();
        curl_multi_setopt(m, CURLMOPT_MAX_TOTAL_CONNECTIONS, 10L);
        return m;
    }();
    const int n = large ? kLargeCount : kSmallCount;
    ++st.round;
    QElapsedTimer t;
    t.start();
    std::vector<CURL*> easy;
    std::vector<std::FILE*> files;
    std::vector<std::string> urls;
    for (int i = 0; i < n; ++i)
        urls.push_back(st.server->url(pathFor(large, i)).toStdString());
    int next = 0, running = 0;
    auto add = [&] {
        CURL* e = curl_easy_init();
        std::FILE* f = large ? std::fopen(QFile::encodeName(st.dir.filePath(QStringLiteral("libcurl-%1.bin").arg(next)))
                                              .constData(),
                                          "wb")
                             : nullptr;
        curl_easy_setopt(e, CURLOPT_URL, urls[std::size_t(next)].c_str());
        curl_easy_setopt(e, CURLOPT_NOPROXY, "127.0.0.1");
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, writeToFile);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, f);
        curl_multi_add_handle(multi, e);
        easy.push_back(e);
        files.push_back(f);
        ++next;
    };
    int active = 0;
    while (next < n && active < 10)
        add(), ++active;
    do {
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            // Each finished transfer is let go of at once (its file closed), as ours
            // does: the work counted is the same on both sides.
            curl_multi_remove_handle(multi, msg->easy_handle);
            const auto at = std::find(easy.begin(), easy.end(), msg->easy_handle) - easy.begin();
            curl_easy_cleanup(msg->easy_handle);
            easy[std::size_t(at)] = nullptr;
            if (std::FILE*& f = files[std::size_t(at)]) {
                std::fclose(f);
                f = nullptr;
            }
            --active;
            if (next < n)
                add(), ++active;
        }
        if (active > 0)
            curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    } while (active > 0);
    return t.nsecsElapsed() / 1e9;
}

// Each iteration runs ours and then curl; the time is ours, the counters carry
// curl's time and the ratio (ours / curl, below 1 is faster).
void runPair(benchmark::State& state, bool large)
{
    setup();
    runOurs(large); // warm-up: connections, reachability, first allocations
    double ours = 0, curl = 0;
    for (auto _ : state) {
        const double a = runOurs(large);
        const double b = runCurl(large);
        ours += a;
        curl += b;
        state.SetIterationTime(a);
    }
    state.counters["inkora_ms"] = ours * 1000 / state.iterations();
    state.counters["curl_parallel_ms"] = curl * 1000 / state.iterations();
    state.counters["ratio"] = curl > 0 ? ours / curl : 0;
}

void BM_200SmallGets(benchmark::State& state)
{
    runPair(state, false);
}
void BM_20Downloads5MB(benchmark::State& state)
{
    runPair(state, true);
}

BENCHMARK(BM_200SmallGets)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_20Downloads5MB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (inkora::bench::rowsOnly(argc, argv)) {
    inkora::bench::Options opt;
    opt.maxBatch = 1;
    setup();
    // The goals stand against libcurl in this process; the curl program's rows also
    // count its start and stay for information.
    inkora::bench::compare({"http 200 small GETs", "libcurl multi, 10 at once, in process", 10,
                            "200 x small, loopback", "<= 1.0", 1},
                           [] { runOurs(false); }, [] { runLibcurl(false); }, opt);
    inkora::bench::compare({"http 20 downloads", "libcurl multi, 10 at once, in process", 10,
                            "20 x 5 MB to files, loopback", "<= 1.0", 1},
                           [] { runOurs(true); }, [] { runLibcurl(true); }, opt);
    inkora::bench::compare({"http 200 small GETs (curl counts its process start)", "curl --parallel-max 10", 10,
                            "200 x small, loopback", "", 1},
                           [] { runOurs(false); }, [] { runCurl(false); }, opt);
    inkora::bench::compare({"http 20 downloads (curl counts its process start)", "curl --parallel-max 10", 10,
                            "20 x 5 MB to files, loopback", "", 1},
                           [] { runOurs(true); }, [] { runCurl(true); }, opt);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
