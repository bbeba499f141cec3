#pragma once
// What the fuzz targets share: a private home folder (in memory where the system
// has a tmpfs), a Qt application object for the readers that need one, and
// writing the input where a reader expects its file.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace inkora::fuzz {

inline QString home()
{
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/inkora-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/inkora-fuzz-XXXXXX"));
    return dir.path();
}

// Sets the home before anything asks for a path, and makes the application object.
inline void initialize(bool gui = false)
{
    qputenv("INKORA_HOME", home().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "inkora-fuzz";
    static char* argv[] = {name, nullptr};
    if (gui)
        static QGuiApplication app(argc, argv);
    else
        static QCoreApplication app(argc, argv);
}

inline void writeFile(const QString& path, const std::uint8_t* data, std::size_t size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    f.write(reinterpret_cast<const char*>(data), qint64(size));
}

// With INKORA_FUZZ_SEED_DIR set, a target writes the valid files it knows how to
// make there (to start its corpus), as <dir>/<name>.
inline void writeSeed(const QString& name, const QByteArray& data)
{
    const QString dir = qEnvironmentVariable("INKORA_FUZZ_SEED_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    QFile f(QDir(dir).filePath(name));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QByteArray bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace inkora::fuzz
