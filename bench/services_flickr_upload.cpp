// The photo-hosting upload of a 300 MB file to a loopback server: the signed
// multipart body read from the file as it is sent, next to
// `curl -F` posting the same file to the same server in the same run. Prints
// both times, the ratio (ours / curl; below 1 is faster) and the growth of the
// process's peak memory during our upload (flat: the body is never held whole).
// Only 127.0.0.1 is ever contacted.
#include "../tests/services/RawHttpServer.h"

#include "platform/foundation/Dispatch.h"
#include "platform/keychain/KeyStore.h"
#include "services/FlickrService.h"
#include "services/OAuthViewController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "Fair.h"

#include <sys/resource.h>

#include <cstdio>

using namespace inkora;

namespace {

constexpr qint64 kFileSize = 300LL * 1024 * 1024;

long peakKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

struct Setup {
    QTemporaryDir home;
    QApplication* app = nullptr;
    test::RawHttpServer* server = nullptr;
    FlickrService* service = nullptr;
    QString file;
    Setup()
    {
        qputenv("INKORA_HOME", home.path().toUtf8());
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_services_flickr_upload";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        server = new test::RawHttpServer(false); // counts the bytes, keeps none
        service = new FlickrService();
        service->setClientKey(QStringLiteral("ck"), QStringLiteral("cs"), QStringLiteral("http://127.0.0.1/cb"), QString());
        const QString root = server->url(QString()).toString();
        service->setHosts(root, root, QStringLiteral("127.0.0.1"));
        auto store = std::make_shared<platform::MemoryKeyStore>();
        service->authVC()->setKeyStore(store);
        store->write(QStringLiteral("Flickr"), QStringLiteral("OAuthAccessToken"), QStringLiteral("AT"));
        store->write(QStringLiteral("Flickr"), QStringLiteral("OAuthTokenSecret"), QStringLiteral("AS"));
        store->write(QStringLiteral("Flickr"), QStringLiteral("OAuthIsLoggedIn"), QStringLiteral("1"));
        file = home.filePath(QStringLiteral("movie.mov"));
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < block.size(); ++i)
            block[i] = char((i * 131) ^ (i >> 7));
        for (qint64 n = 0; n < kFileSize; n += block.size())
            f.write(block);
    }
};

Setup* made = nullptr;

Setup& setup()
{
    if (!made)
        made = new Setup();
    return *made;
}

// The set-up lives to the end (it is never destroyed): its 300 MB file goes here.
void removeFile()
{
    if (made)
        made->home.remove();
}

double runOurs()
{
    Setup& st = setup();
    auto r = std::make_shared<FlickrShareRequest>(st.service);
    r->videoPath = st.file;
    r->mimeType = QStringLiteral("video/quicktime");
    r->title = QStringLiteral("bench");
    bool done = false;
    QElapsedTimer t;
    t.start();
    st.service->uploadImage(r, [&](const platform::OptionalError& e) {
        if (e)
            std::fprintf(stderr, "upload failed: %s\n", qPrintable(e->description));
        done = true;
    });
    // The main thread sleeps until work for it arrives (no busy loop beside the transfer).
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return t.nsecsElapsed() / 1e9;
}

double runCurl()
{
    Setup& st = setup();
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("curl"), {QStringLiteral("--silent"), QStringLiteral("--noproxy"), QStringLiteral("127.0.0.1"),
                                     QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-F"),
                                     QStringLiteral("title=bench"), QStringLiteral("-F"),
                                     QStringLiteral("photo=@%1;filename=file.mov;type=video/quicktime").arg(st.file),
                                     st.server->url(QStringLiteral("/services/upload/")).toString()});
    p.waitForFinished(300000);
    return t.nsecsElapsed() / 1e9;
}

void BM_Upload300MB(benchmark::State& state)
{
    setup();
    const long before = peakKiB();
    double ours = 0, curl = 0;
    for (auto _ : state) {
        const double a = runOurs();
        const double b = runCurl();
        ours += a;
        curl += b;
        state.SetIterationTime(a);
    }
    state.counters["inkora_ms"] = ours * 1000 / state.iterations();
    state.counters["curl_F_ms"] = curl * 1000 / state.iterations();
    state.counters["ratio"] = curl > 0 ? ours / curl : 0;
    state.counters["peak_growth_MiB"] = double(peakKiB() - before) / 1024.0;
}

BENCHMARK(BM_Upload300MB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (inkora::bench::rowsOnly(argc, argv)) {
    inkora::bench::Options opt;
    opt.maxBatch = 1;
    setup();
    inkora::bench::compare({"photo upload multipart", "curl -F", 1, "300 MB file, loopback", "<= 1.0"},
                           [] { runOurs(); }, [] { runCurl(); }, opt);
        removeFile();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    removeFile();
    return 0;
}
