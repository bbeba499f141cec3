// The font package download against a loopback server: 40 files of 200 KB through
// FontPackRequest (at most 16 transfers at once, each into a temporary file renamed
// over its target), interleaved with `curl --parallel --parallel-max 16` fetching
// the same 40 files. Prints both times and the ratio (ours / curl). Only 127.0.0.1
// is ever contacted.
#include "services/ApplicationServer.h"
#include "text/FontPackRequest.h"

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

#include "FairGBench.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

using namespace inkora;

namespace {

// Times two ways of fetching one set of fonts from an HTTP server running on a thread of this
// process. The first call to setup() builds the home folder, the application object and the server
// that both sides then share. runOurs and runCurl each take a fresh folder from the common round
// counter, fetch the listing and then the files, and return seconds. main warms both up,
// alternates them for the row it reports, and may then hand over to the registered benchmark,
// which pairs them again.
constexpr int kFiles = 40;
constexpr size_t kFileSize = 200 * 1024;

struct LoopbackServer {
    httplib::Server server;
    int port = 0;
    std::thread thread;
    std::string body = std::string(kFileSize, 'F');
    std::string listing;

    LoopbackServer()
    {
        listing = "[";
        // Gives [{"FileName":"f0.ttf"},{"FileName":"f1.ttf"}, ...], with a comma before every
        // entry but the first. It names kFiles files, the count runOurs checks against.
        for (int i = 0; i < kFiles; ++i)
            listing += std::string(i ? "," : "") + "{\"FileName\":\"f" + std::to_string(i) + ".ttf\"}";
        listing += "]";
        // 32 workers leave room above the 16 transfers either side runs at once, so requests need
        // not queue for a thread.
        server.new_task_queue = [] { return new httplib::ThreadPool(32); };
        server.Get("/api/packageimages", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(listing, "application/json");
        });
        // Both URL forms get the same body, so each side moves equal bytes per file.
        server.Get(R"(/(api/packagefilefile|file/\d+))", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "application/octet-stream");
        });
        int fd = -1;
        // Setting this callback replaces the library's default one, hence the explicit call to it.
        // It runs during bind_to_any_port, which is how fd is known just below.
        server.set_socket_options([&fd](socket_t sock) {
            httplib::default_socket_options(sock);
            int one = 1;
            ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            fd = sock;
        });
        port = server.bind_to_any_port("127.0.0.1");
        // A second listen on the bound socket raises its backlog, so a burst of connections is not
        // held to the library's smaller queue.
        if (fd >= 0)
            ::listen(fd, 256);
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer()
    {
        server.stop();
        thread.join();
    }
};

struct Setup {
    QTemporaryDir home, dir;
    QCoreApplication* app = nullptr;
    LoopbackServer* server = nullptr;
    int round = 0;
    Setup()
    {
        qputenv("INKORA_HOME", home.path().toUtf8());
        // QCoreApplication keeps references to argc and argv, so they must outlive this
        // constructor.
        static int argc = 1;
        static char name[] = "bench_http_font_pack";
        static char* argv[] = {name, nullptr};
        app = new QCoreApplication(argc, argv);
        server = new LoopbackServer();
        // Needs the port picked by the bind, so it follows the server's construction.
        ApplicationServer::setWebRoot(QStringLiteral("http://127.0.0.1:%1").arg(server->port));
    }
};

Setup& setup()
{
    static Setup* s = new Setup();
    return *s;
}

double runOurs()
{
    Setup& s = setup();
    // The counter is shared with runCurl: the warm-ups in main use ours-1 and curl-2, the first
    // round ours-3 and curl-4. No run finds files left by an earlier one.
    const QString folder = s.dir.filePath(QStringLiteral("ours-%1").arg(++s.round));
    QDir().mkpath(folder);
    auto r = std::make_shared<FontPackRequest>(FontPackRequest::packageId(), folder);
    bool done = false;
    QElapsedTimer t;
    t.start();
    // done is a plain bool captured by reference, so the block must run on this thread and before
    // the function returns. The loop below keeps events moving and ends only once the block has
    // run.
    r->makeRequestWithBlock([&done](const ServiceRequest::Ptr&) { done = true; });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double secs = t.nsecsElapsed() / 1e9;
    if (r->filesWritten() != kFiles)
        std::fprintf(stderr, "only %d of %d files written\n", r->filesWritten(), kFiles);
    return secs;
}

double runCurl()
{
    Setup& s = setup();
    const QString folder = s.dir.filePath(QStringLiteral("curl-%1").arg(++s.round));
    QDir().mkpath(folder);
    const QString config = folder + QStringLiteral(".cfg");
    QFile f(config);
    f.open(QIODevice::WriteOnly);
    // The listing first, as ours does, then the files.
    f.write(QStringLiteral("url = \"http://127.0.0.1:%1/api/packageimages\"\noutput = \"%2/list.json\"\n")
                .arg(s.server->port)
                .arg(folder)
                .toUtf8());
    f.close();
    QFile files(folder + QStringLiteral("-files.cfg"));
    files.open(QIODevice::WriteOnly);
    // %2 appears twice and both are replaced by i: file/7 is saved as f7.ttf.
    for (int i = 0; i < kFiles; ++i)
        files.write(QStringLiteral("url = \"http://127.0.0.1:%1/file/%2\"\noutput = \"%3/f%2.ttf\"\n")
                        .arg(s.server->port)
                        .arg(i)
                        .arg(folder)
                        .toUtf8());
    files.close();
    QElapsedTimer t;
    t.start();
    // One curl run per config, in sequence: in a single parallel run the listing would download
    // alongside the files instead of before them. Writing the configs is not timed, starting the
    // processes is.
    for (const QString& cfg : {config, files.fileName()}) {
        QProcess p;
        p.start(QStringLiteral("curl"), {QStringLiteral("--silent"), QStringLiteral("--parallel"),
                                         QStringLiteral("--parallel-max"), QStringLiteral("16"),
                                         QStringLiteral("--noproxy"), QStringLiteral("127.0.0.1"),
                                         QStringLiteral("-K"), cfg});
        p.waitForFinished(120000);
    }
    return t.nsecsElapsed() / 1e9;
}

void BM_FontPack40x200KB(benchmark::State& state)
{
    setup();
    runOurs(); // warm-up
    double ours = 0, curl = 0;
    for (auto _ : state) {
        const double a = runOurs();
        const double b = runCurl();
        ours += a;
        curl += b;
        // Only our time becomes the benchmark's time; curl's shows up in the counters alone.
        state.SetIterationTime(a);
    }
    state.counters["inkora_ms"] = ours * 1000 / state.iterations();
    state.counters["curl_parallel_ms"] = curl * 1000 / state.iterations();
    // Ratio of the sums: 0.5 s against 0.4 s gives 1.25, and below 1 means ours was faster.
    state.counters["ratio"] = curl > 0 ? ours / curl : 0;
}

BENCHMARK(BM_FontPack40x200KB)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

// "--rows-only" runs just the interleaved rounds and prints their row; otherwise
// Google Benchmark's own run follows.
int main(int argc, char** argv)
{
    const bool rowsOnly = inkora::bench::rowsOnly(argc, argv);
    setup();
    runOurs(); // warm-up, both sides
    runCurl();
    std::vector<double> ours, curl;
    for (int r = 0; r < inkora::bench::rounds(); ++r) {
        // Even rounds start with ours and odd ones with curl, so drift in the machine's state does
        // not always fall on the same side.
        if (r % 2 == 0) {
            ours.push_back(runOurs() * 1e3);
            curl.push_back(runCurl() * 1e3);
        } else {
            curl.push_back(runCurl() * 1e3);
            ours.push_back(runOurs() * 1e3);
        }
    }
    // curl starts two processes a round and writes each file in place: it is shown
    // for information, without a goal.
    inkora::bench::reportRounds({"font pack 40 files (curl does less: no temporary files)",
                                 "curl --parallel-max 16 (2 process starts)", 16, "40 x 200 KB", "", 16},
                                ours, curl);
    return inkora::bench::runDetailedUnlessRowsOnly(rowsOnly, argc, argv);
}
