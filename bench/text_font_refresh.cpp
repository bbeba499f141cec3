// The font registry's refresh over a folder of 200 font files: cold (a new
// registry, every file read and registered) and warm (a second refresh, files
// only read), each interleaved with `fc-scan` reading the same folder. Prints
// both times and the ratio (ours / fc-scan).
#include "text/FontHelper.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include "FairGBench.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace inkora;

namespace {

constexpr int kFiles = 200;

// Font data whose PostScript name (in UTF-16 and in Mac Roman) ends in `n`, so
// every copy is a font of its own.
QByteArray renamed(const QByteArray& font, int n)
{
    const QByteArray from = "LiberationMono";
    const QByteArray to = "LiberationM" + QByteArray::number(n).rightJustified(3, '0');
    QByteArray out = font;
    out.replace(from, to);
    QByteArray from16, to16;
    for (char c : from)
        from16 += '\0', from16 += c;
    for (char c : to)
        to16 += '\0', to16 += c;
    out.replace(from16, to16);
    return out;
}

struct Setup {
    QTemporaryDir home, dir;
    QGuiApplication* app = nullptr;
    QString fonts;
    Setup()
    {
        qputenv("INKORA_HOME", home.path().toUtf8());
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_text_font_refresh";
        static char* argv[] = {name, nullptr};
        app = new QGuiApplication(argc, argv);
        fonts = dir.filePath(QStringLiteral("fonts"));
        QDir().mkpath(fonts);
        QFile src(QStringLiteral("/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf"));
        src.open(QIODevice::ReadOnly);
        const QByteArray data = src.readAll();
        for (int i = 0; i < kFiles; ++i) {
            QFile f(QDir(fonts).filePath(QStringLiteral("font%1.ttf").arg(i)));
            f.open(QIODevice::WriteOnly);
            f.write(renamed(data, i));
        }
    }
};

Setup& setup()
{
    static Setup* s = new Setup();
    return *s;
}

double fcScan()
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("fc-scan"), {QStringLiteral("--format"), QStringLiteral("%{postscriptname}\n"), setup().fonts});
    p.waitForFinished(60000);
    return t.nsecsElapsed() / 1e9;
}

void report(benchmark::State& state, double ours, double ref, int listed)
{
    state.counters["inkora_ms"] = ours * 1000 / state.iterations();
    state.counters["fc_scan_ms"] = ref * 1000 / state.iterations();
    state.counters["ratio"] = ref > 0 ? ours / ref : 0;
    state.counters["folder_fonts"] = listed;
}

int folderFonts(const FontHelper& h)
{
    int n = 0;
    for (const FontInfo& i : h.fontInfo())
        n += i.hasFile();
    return n;
}

void BM_RefreshCold(benchmark::State& state)
{
    Setup& s = setup();
    double ours = 0, ref = 0;
    int listed = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        auto h = std::make_unique<FontHelper>(s.fonts, QString());
        const double a = t.nsecsElapsed() / 1e9;
        listed = folderFonts(*h);
        h.reset(); // registrations go with it: the next round is cold again
        const double b = fcScan();
        ours += a;
        ref += b;
        state.SetIterationTime(a);
    }
    report(state, ours, ref, listed);
}

void BM_RefreshWarm(benchmark::State& state)
{
    Setup& s = setup();
    FontHelper h(s.fonts, QString());
    double ours = 0, ref = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        h.refreshFonts();
        const double a = t.nsecsElapsed() / 1e9;
        const double b = fcScan();
        ours += a;
        ref += b;
        state.SetIterationTime(a);
    }
    report(state, ours, ref, folderFonts(h));
}

BENCHMARK(BM_RefreshCold)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshWarm)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

double coldOnce()
{
    QElapsedTimer t;
    t.start();
    auto h = std::make_unique<FontHelper>(setup().fonts, QString());
    return t.nsecsElapsed() / 1e6;
}

} // namespace

// "--rows-only" runs just the interleaved rounds and prints their rows; otherwise
// Google Benchmark's own runs follow.
int main(int argc, char** argv)
{
    const bool rowsOnly = inkora::bench::rowsOnly(argc, argv);
    Setup& s = setup();
    FontHelper warm(s.fonts, QString());
    auto warmOnce = [&] {
        QElapsedTimer t;
        t.start();
        warm.refreshFonts();
        return t.nsecsElapsed() / 1e6;
    };
    auto rows = [&](const inkora::bench::Row& row, const std::function<double()>& ours) {
        ours();
        fcScan();
        std::vector<double> a, b;
        for (int r = 0; r < inkora::bench::rounds(); ++r) {
            if (r % 2 == 0) {
                a.push_back(ours());
                b.push_back(fcScan() * 1e3);
            } else {
                b.push_back(fcScan() * 1e3);
                a.push_back(ours());
            }
        }
        inkora::bench::reportRounds(row, a, b);
    };
    // fc-scan pays a process start and registers nothing: for information only.
    rows({"font refresh cold (fc-scan does less: no registration)", "fc-scan (process start)", 1, "200 fonts", ""},
         coldOnce);
    rows({"font refresh warm (fc-scan does other work: it reads every file)", "fc-scan (process start)", 1,
          "200 fonts", ""},
         warmOnce);
    return inkora::bench::runDetailedUnlessRowsOnly(rowsOnly, argc, argv);
}
