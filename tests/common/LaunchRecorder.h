#pragma once
// Stands in for the desktop's programs during a test: every program the code
// starts (xdg-open, xdg-email) is recorded with its argument list and nothing is
// started. The real launcher comes back when the recorder goes.
#include "platform/media/ExternalOpener.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace inkora::test {

class LaunchRecorder {
public:
    explicit LaunchRecorder(bool answer = true)
    {
        platform::ExternalOpener::setLauncher([this, answer](const QString& program, const QStringList& arguments) {
            launched.append({program, arguments});
            return answer;
        });
    }
    ~LaunchRecorder() { platform::ExternalOpener::setLauncher({}); }
    LaunchRecorder(const LaunchRecorder&) = delete;
    LaunchRecorder& operator=(const LaunchRecorder&) = delete;

    // The addresses handed to the desktop's opener, each as its one argument.
    QList<QUrl> opened() const
    {
        QList<QUrl> out;
        for (const auto& [program, arguments] : launched)
            if (program == QLatin1String("xdg-open") && arguments.size() == 1)
                out.append(QUrl(arguments.first(), QUrl::StrictMode));
        return out;
    }
    void clear() { launched.clear(); }

    QList<QPair<QString, QStringList>> launched;
};

// Addresses no caller may open: a local file, script, inline data and text
// that only looks like a command.
inline QStringList refusedAddresses()
{
    return {QStringLiteral("file:///etc/passwd"),
            QStringLiteral("javascript:alert(1)"),
            QStringLiteral("data:text/html,<script>alert(1)</script>"),
            QStringLiteral("vbscript:msgbox(1)"),
            QStringLiteral("; rm -rf ~"),
            QStringLiteral("$(touch /tmp/inkora-owned)"),
            QStringLiteral("--help"),
            QStringLiteral("https://"),
            QStringLiteral("")};
}

} // namespace inkora::test
