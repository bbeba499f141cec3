/*
 * Starts other desktop programs and decides which addresses may be passed to them. openUrl asks
 * the filter first and then goes through launch, which prefers an installed launcher over a real
 * process. The launcher is shared by all threads under one lock, whereas a filter is a plain value
 * that carries its mode and extra schemes.
 */
#include "platform/media/ExternalOpener.h"

#include "platform/foundation/Log.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <mutex>

namespace inkora::platform {

namespace {
std::mutex g_lock;
ExternalOpener::Launcher g_launcher;
} // namespace

void ExternalOpener::setLauncher(Launcher launcher)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_launcher = std::move(launcher);
}

bool ExternalOpener::hasCustomLauncher()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return bool(g_launcher);
}

bool ExternalOpener::launch(const QString& program, const QStringList& arguments)
{
    Launcher custom;
    {
        // The launcher is copied under the lock and called after its release, so it may itself
        // call setLauncher without deadlocking.
        std::lock_guard<std::mutex> lock(g_lock);
        custom = g_launcher;
    }
    if (custom)
        return custom(program, arguments);
    const QString path = findProgram(program);
    if (path.isEmpty()) {
        INKORA_LOG(QStringLiteral("%1 not found").arg(program));
        return false;
    }
    // True means the process started; its later exit code is not seen here.
    return QProcess::startDetached(path, arguments);
}

QString ExternalOpener::findProgram(const QString& name)
{
    return QStandardPaths::findExecutable(name);
}

bool ExternalOpener::openUrl(const QUrl& url, const UrlSchemeFilter& filter)
{
    if (!filter.allows(url)) {
        INKORA_LOG(QStringLiteral("refused to open an address of scheme \"%1\"").arg(url.scheme()));
        return false;
    }
    // An allowed address starts with its scheme's letter, so the one argument is
    // never taken for an option.
    return launch(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

// --- UrlSchemeFilter ----------------------------------------------------------------

namespace {

bool isSchemeSyntax(const QString& scheme)
{
    static const QRegularExpression kScheme(QStringLiteral("^[a-z][a-z0-9+.-]*$"));
    return kScheme.match(scheme).hasMatch();
}

// Checked before the extra schemes and the any-app mode, so naming "file" in webAnd has no effect.
bool isNeverOpened(const QString& scheme)
{
    return scheme == QLatin1String("file") || scheme == QLatin1String("javascript")
        || scheme == QLatin1String("vbscript") || scheme == QLatin1String("data");
}

bool isWebAddress(const QString& scheme, const QUrl& url)
{
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return false;
}

} // namespace

UrlSchemeFilter UrlSchemeFilter::webAnd(const QStringList& extraSchemes)
{
    UrlSchemeFilter f;
    // Lower-cased because allows compares against a lower-cased scheme.
    for (const QString& s : extraSchemes)
        f.m_extra << s.toLower();
    return f;
}

UrlSchemeFilter UrlSchemeFilter::anyAppScheme()
{
    UrlSchemeFilter f;
    f.m_mode = Mode::AnyApp;
    return f;
}

UrlSchemeFilter UrlSchemeFilter::localFiles()
{
    UrlSchemeFilter f;
    f.m_mode = Mode::LocalFiles;
    return f;
}

bool UrlSchemeFilter::allows(const QUrl& url) const
{
    if (url.isEmpty() || !url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    if (!isSchemeSyntax(scheme))
        return false;
    // Has to come before isNeverOpened, which would refuse every "file" address. A file address
    // naming a host, such as a network share, is refused.
    if (m_mode == Mode::LocalFiles)
        return url.isLocalFile() && url.host().isEmpty() && QDir::isAbsolutePath(url.toLocalFile());
    if (isNeverOpened(scheme))
        return false;
    if (isWebAddress(scheme, url))
        return true;
    // Without this stop, the any-app mode would accept the incomplete web address on the last
    // line.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"))
        return false; // a web scheme without its host or recipient
    return m_mode == Mode::AnyApp || m_extra.contains(scheme);
}

} // namespace inkora::platform
