// HTTP layer throughput against a loopback server: 200 small GETs and 20 downloads
// of 5 MB into files, through HttpRequest (at most 10 at once), next to
// `curl --parallel --parallel-max 10` doing the same transfers. Prints the ratio
// (ours / curl; below 1 is faster). Only 127.0.0.1 is ever contacted.
#include "services/HttpRequest.h"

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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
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

LoopbackServer* g_server = nullptr;
QTemporaryDir* g_dir = nullptr;
int g_round = 0;
std::map<std::string, double> g_best; // seconds, best of the iterations

void record(const std::string& name, double seconds)
{
    auto it = g_best.find(name);
    if (it == g_best.end() || seconds < it->second)
        g_best[name] = seconds;
}

// Runs every request through HttpRequest and waits on the main thread.
double runOurs(bool large)
{
    const int n = large ? kLargeCount : kSmallCount;
    ++g_round;
    std::atomic<int> done{0};
    std::atomic<int> failed{0};
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        // Distinct URLs: nothing is merged or answered from a file.
        const QString path = QStringLiteral("/%1/%2").arg(large ? QStringLiteral("large") : QStringLiteral("small")).arg(g_round * 1000 + i);
        auto r = HttpRequest::requestWithURL(QUrl(g_server->url(path)));
        if (large)
            r->setDownloadPath(g_dir->filePath(QStringLiteral("ours-%1.bin").arg(i)));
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

double runCurl(bool large)
{
    const int n = large ? kLargeCount : kSmallCount;
    ++g_round;
    const QString config = g_dir->filePath(QStringLiteral("curl-%1.cfg").arg(g_round));
    QFile f(config);
    f.open(QIODevice::WriteOnly);
    for (int i = 0; i < n; ++i) {
        const QString path = QStringLiteral("/%1/%2").arg(large ? QStringLiteral("large") : QStringLiteral("small")).arg(g_round * 1000 + i);
        f.write(QStringLiteral("url = \"%1\"\n").arg(g_server->url(path)).toUtf8());
        const QString out = large ? g_dir->filePath(QStringLiteral("curl-%1.bin").arg(i)) : QStringLiteral("/dev/null");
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

void BM_SmallGets_Inkora(benchmark::State& state)
{
    for (auto _ : state) {
        const double s = runOurs(false);
        state.SetIterationTime(s);
        record("small_inkora", s);
    }
}
void BM_SmallGets_CurlParallel(benchmark::State& state)
{
    for (auto _ : state) {
        const double s = runCurl(false);
        state.SetIterationTime(s);
        record("small_curl", s);
    }
}
void BM_LargeDownloads_Inkora(benchmark::State& state)
{
    for (auto _ : state) {
        const double s = runOurs(true);
        state.SetIterationTime(s);
        record("large_inkora", s);
    }
}
void BM_LargeDownloads_CurlParallel(benchmark::State& state)
{
    for (auto _ : state) {
        const double s = runCurl(true);
        state.SetIterationTime(s);
        record("large_curl", s);
    }
}

BENCHMARK(BM_SmallGets_Inkora)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallGets_CurlParallel)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeDownloads_Inkora)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeDownloads_CurlParallel)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("INKORA_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    LoopbackServer server;
    g_server = &server;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto ratio = [](const char* ours, const char* ref) {
        if (g_best.count(ours) && g_best.count(ref) && g_best[ref] > 0)
            return g_best[ours] / g_best[ref];
        return 0.0;
    };
    std::printf("200 small GETs:        inkora %.1f ms, curl --parallel %.1f ms, ratio %.2f\n",
                g_best["small_inkora"] * 1000, g_best["small_curl"] * 1000, ratio("small_inkora", "small_curl"));
    std::printf("20 x 5 MB downloads:   inkora %.1f ms, curl --parallel %.1f ms, ratio %.2f\n",
                g_best["large_inkora"] * 1000, g_best["large_curl"] * 1000, ratio("large_inkora", "large_curl"));
    g_server = nullptr;
    return 0;
}
