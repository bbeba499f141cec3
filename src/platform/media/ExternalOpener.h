#pragma once
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace inkora::platform {

// Starts other programs of the desktop (the mail client through xdg-email, the
// browser and other handlers through xdg-open). Programs are started directly
// with an argument list, never through a shell. Tests install a launcher that
// records the calls instead.
class ExternalOpener {
public:
    // Starts `program` with `arguments`; answers whether it was started.
    using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;

    static void setLauncher(Launcher launcher); // empty: the real one
    static bool hasCustomLauncher();
    static bool launch(const QString& program, const QStringList& arguments);

    // The full path of a program found on PATH, or empty.
    static QString findProgram(const QString& name);
    // Opens an address (http, https, mailto or a local file) in the desktop's
    // handler for it.
    static bool openUrl(const QUrl& url);
};

} // namespace inkora::platform
