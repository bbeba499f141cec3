/*
 * Works out where the program keeps its files and creates the folders as they are asked for.
 * INKORA_HOME, when set, moves the writable folders under one root; otherwise the platform's
 * standard locations are used. Documents, caches and temporary files are separate for the main and
 * the extension program, while the group container and pictures are common to both. Since paths
 * are computed anew on each call, setExtensionProgram has to run before the first path is
 * requested.
 */
#include "platform/foundation/Paths.h"

#include <sys/stat.h>

#include <QFile>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <atomic>

namespace inkora::platform {

namespace {

std::atomic<bool> extensionProgram{false};

QString programFolder()
{
    return extensionProgram.load() ? QStringLiteral("photo-edit") : QStringLiteral("app");
}

QString programRoot()
{
    const QString h = Paths::home();
    // With INKORA_HOME=/tmp/h the root is /tmp/h, or /tmp/h/Extension for the extension program.
    // Without it, the root is inkora/app or inkora/photo-edit in the generic data folder.
    if (!h.isEmpty())
        return extensionProgram.load() ? Paths::join(h, QStringLiteral("Extension")) : h;
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return Paths::join(Paths::join(base, QStringLiteral("inkora")), programFolder());
}

QString made(const QString& p)
{
    // The result of ensureDir is dropped, so a returned path does not prove that the folder
    // exists.
    Paths::ensureDir(p);
    return p;
}

} // namespace

void Paths::setExtensionProgram(bool extension)
{
    extensionProgram.store(extension);
}

bool Paths::isExtensionProgram()
{
    return extensionProgram.load();
}

QString Paths::home()
{
    // An unset variable and an empty one both read as an empty string, which callers take as "no
    // override".
    return qEnvironmentVariable("INKORA_HOME");
}

QString Paths::join(const QString& a, const QString& b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    QString left = a;
    while (left.size() > 1 && left.endsWith(QLatin1Char('/')))
        left.chop(1);
    QString right = b;
    // Leading slashes are removed so that b is always placed below a, even when written as
    // absolute: "x//" and "/y" give "x/y".
    while (right.startsWith(QLatin1Char('/')))
        right.remove(0, 1);
    return left + QLatin1Char('/') + right;
}

bool Paths::isRegularFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    struct stat st;
    // stat follows symbolic links, so a link to a regular file counts, while folders, pipes and
    // devices do not.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Paths::ensureDir(const QString& path)
{
    if (path.isEmpty())
        return false;
    QDir d;
    return d.mkpath(path);
}

QString Paths::documents()
{
    return made(join(programRoot(), QStringLiteral("Documents")));
}

QString Paths::caches()
{
    const QString h = home();
    if (h.isEmpty()) {
        QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        return made(join(join(base, QStringLiteral("inkora")), programFolder()));
    }
    return made(join(programRoot(), QStringLiteral("Library/Caches")));
}

QString Paths::temporary()
{
    // Never the shared system temporary folder: other users must not see our files.
    QString p = join(caches(), QStringLiteral("tmp"));
    // The folder below caches() remains the choice only when there is no override and the platform
    // reports no runtime location.
    if (home().isEmpty()) {
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (!runtime.isEmpty())
            p = join(join(runtime, QStringLiteral("inkora")), programFolder());
    } else {
        p = join(programRoot(), QStringLiteral("tmp"));
    }
    // Permissions are set on every call, which also narrows a folder that already existed. The
    // execute bit is what lets the owner enter it.
    if (made(p).size())
        QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return p;
}

QString Paths::appGroupContainer(const QString& groupIdentifier)
{
    if (groupIdentifier.isEmpty())
        return QString();
    const QString h = home();
    QString base;
    // Built from home() and not programRoot(), so that the main and the extension program reach
    // the same container.
    if (h.isEmpty())
        base = join(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), QStringLiteral("inkora/AppGroup"));
    else
        base = join(h, QStringLiteral("AppGroup"));
    // The identifier is ours, but keep it a single path component.
    QString safe = groupIdentifier;
    // Slashes go first, then the two dot names, which would otherwise point at the base folder or
    // its parent: "a/b" becomes "a_b" and ".." becomes "_".
    safe.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (safe == QStringLiteral("..") || safe == QStringLiteral("."))
        safe = QStringLiteral("_");
    return made(join(base, safe));
}

QString Paths::pictures()
{
    const QString h = home();
    if (h.isEmpty()) {
        QString p = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        if (p.isEmpty())
            p = join(QDir::homePath(), QStringLiteral("Pictures"));
        return made(p);
    }
    return made(join(h, QStringLiteral("Pictures")));
}

QString Paths::picturesAlbum(const QString& album)
{
    QString safe = album;
    safe.replace(QLatin1Char('/'), QLatin1Char('_'));
    // A name that cannot serve as a subfolder falls back to the pictures folder itself.
    if (safe.isEmpty() || safe == QStringLiteral("..") || safe == QStringLiteral("."))
        return pictures();
    return made(join(pictures(), safe));
}

QString Paths::resources()
{
    const QString env = qEnvironmentVariable("INKORA_RESOURCES");
    if (!env.isEmpty())
        return env;
    // Looks for a known bundle inside the folder, so that a share folder without the resources is
    // passed over and the search goes on.
    const auto complete = [](const QString& root) { return QFileInfo(root + QStringLiteral("/KRFR.bundle")).isDir(); };
    // applicationDirPath needs a QCoreApplication; before one exists, just the compiled-in folders
    // are considered.
    if (QCoreApplication::instance()) {
        // Run from the build tree: the build's resource folder beside the program.
        const QString dir = QCoreApplication::applicationDirPath();
        const QString beside = dir + QStringLiteral("/share/inkora");
        if (complete(beside))
            return beside;
        // Installed: <prefix>/bin/../share/inkora.
        const QString installed = QDir::cleanPath(dir + QStringLiteral("/../share/inkora"));
        if (complete(installed))
            return installed;
    }
#ifdef INKORA_BUILD_RESOURCE_DIR
    if (complete(QStringLiteral(INKORA_BUILD_RESOURCE_DIR)))
        return QStringLiteral(INKORA_BUILD_RESOURCE_DIR);
#endif
    // The last resort is returned without the bundle check, so callers must cope with missing
    // resources.
    return QStringLiteral(INKORA_INSTALL_DATA_DIR);
}

} // namespace inkora::platform
