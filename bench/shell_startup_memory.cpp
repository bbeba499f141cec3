// The drawing program's resident memory over its start: the program (found beside
// this one) starts on a fresh home with the offscreen platform, runs past its splash
// and first screen, and its peak resident size (VmHWM) is set against the resident
// size it settles at (VmRSS), both in MB, over the rounds. The row's "ms" columns
// hold megabytes here; the ratio is peak ÷ settled.
#include "Fair.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <vector>

namespace {

// A field of /proc/<pid>/status in MB, or -1.
double statusMB(qint64 pid, const char* field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    // "--rows-only" changes nothing here: the program prints only its row.
    inkora::bench::rowsOnly(argc, argv);
    QCoreApplication app(argc, argv);
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("inkora"));
    if (!QFile::exists(program)) {
        std::fprintf(stderr, "%s is not built\n", qPrintable(program));
        return 1;
    }
    std::vector<double> peak, settled;
    for (int r = 0; r < inkora::bench::rounds(); ++r) {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("INKORA_HOME"), home.path());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, {});
        if (!p.waitForStarted(10000))
            return 1;
        // Past the splash's fade and the first screen's set-up.
        QThread::msleep(4000);
        const double hwm = statusMB(p.processId(), "VmHWM"), rss = statusMB(p.processId(), "VmRSS");
        p.terminate();
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished(5000);
        }
        if (hwm <= 0 || rss <= 0) {
            std::fprintf(stderr, "the program's memory could not be read\n");
            return 1;
        }
        peak.push_back(hwm);
        settled.push_back(rss);
    }
    inkora::bench::reportRounds({"start-up peak resident, MB (reference: the resident size it settles at)",
                                 "settled resident, MB", 1, "fresh home, offscreen", "<= 1.3"},
                                peak, settled);
    return 0;
}
