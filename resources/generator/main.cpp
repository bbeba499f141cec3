// inkora-resources: writes the program's images, masks, textures and data files
// under an output folder (the build folder's share/inkora/ when the build runs it).
//   inkora-resources <output folder> [--list]
// --list prints the files it would write, one a line, and writes nothing.
#include "Generator.h"

#include <QDir>
#include <QGuiApplication>
#include <QTextStream>

#include <atomic>
#include <thread>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        QTextStream(stderr) << "usage: inkora-resources <output folder> [--list]\n";
        return 2;
    }
    const QString root = QDir(args.at(1)).absolutePath();
    const bool listOnly = args.contains(QStringLiteral("--list"));

    gen::Jobs jobs;
    gen::addThemeImages(jobs);
    gen::addTextures(jobs);
    gen::addPictures(jobs);
    gen::addColorPickerImages(jobs);
    gen::addLookupPictures(jobs);
    gen::addStamps(jobs);
    gen::addFrames(jobs);
    gen::addBackgrounds(jobs);

    if (listOnly) {
        QTextStream out(stdout);
        for (const gen::Job& j : jobs.list)
            out << j.path << '\n';
        return 0;
    }
    std::atomic<std::size_t> next{0};
    const unsigned workers = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < workers; ++t) {
        threads.emplace_back([&] {
            for (std::size_t i = next++; i < jobs.list.size(); i = next++)
                jobs.list[i].make(root + QLatin1Char('/') + jobs.list[i].path);
        });
    }
    for (std::thread& t : threads)
        t.join();
    return 0;
}
