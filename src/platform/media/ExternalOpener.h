#pragma once
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace inkora::platform {

// Which addresses a caller may hand to the desktop. Every filter takes http and
// https (with a host) and mailto; a caller names the further schemes it needs
// (the program's own, a service's app scheme). A local file, script or inline
// data ("file", "javascript", "vbscript", "data") is never taken, whatever is
// named, and neither is a relative address or one whose scheme is not a scheme.
class UrlSchemeFilter {
public:
    // http, https and mailto.
    UrlSchemeFilter() = default;
    // The web schemes and `extraSchemes` besides.
    static UrlSchemeFilter webAnd(const QStringList& extraSchemes);
    // Any other program's scheme: the way back to the program that handed us a
    // picture (whatever scheme it registered) opens through this.
    static UrlSchemeFilter anyAppScheme();
    // Local files only (a file of ours handed to the desktop's default program).
    static UrlSchemeFilter localFiles();

    bool allows(const QUrl& url) const;

private:
    enum class Mode { Listed, AnyApp, LocalFiles };
    Mode m_mode = Mode::Listed;
    QStringList m_extra;
};

// Starts other programs of the desktop (the mail client through xdg-email, the
// browser and other handlers through xdg-open). Programs are started directly
// with an argument list, never through a shell. Tests install a launcher that
// records the calls instead; it is the one hook for every address the program
// opens.
class ExternalOpener {
public:
    // Starts `program` with `arguments`; answers whether it was started.
    using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;

    static void setLauncher(Launcher launcher); // empty: the real one
    static bool hasCustomLauncher();
    static bool launch(const QString& program, const QStringList& arguments);

    // The full path of a program found on PATH, or empty.
    static QString findProgram(const QString& name);
    // Opens an address in the desktop's handler for it when `filter` allows it
    // (refused addresses are logged and answer false). The one way the program
    // opens an address outside itself.
    static bool openUrl(const QUrl& url, const UrlSchemeFilter& filter = {});
};

} // namespace inkora::platform
