#pragma once
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QLocalServer;

namespace inkora {

// One running program per user and home folder: a later start hands its
// argument (a URL or a file, as a URL) to the running one through a local
// socket only the user can open, and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxMessageBytes = 64 * 1024;

    // The socket's name for this user and home folder.
    static QString serverName();
    // A command-line argument as a URL: a URL with a scheme stays one; anything
    // else is a file path, made absolute against `workingDirectory`.
    static QUrl urlFromArgument(const QString& argument, const QString& workingDirectory);

    // Hands the text to a running program; false when none answers.
    static bool forward(const QString& message, int timeoutMs = 2000);

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Starts listening (removing a socket file left by a program that died).
    bool listen();
    // Receives every forwarded text (an empty text asks only to be shown).
    std::function<void(const QString& message)> received;

private:
    void accept();
    QLocalServer* m_server;
};

} // namespace inkora
