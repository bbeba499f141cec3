#pragma once
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QLocalServer;

namespace inkora {

// One running program per user and home folder: a later start hands its
// argument (a URL or a file, as a URL) to the running one through a local
// socket only the user can open, and ends. The running one receipts the text
// ("ok"); the later start confirms ("go") only when the receipt came in time,
// and the text is carried out only on that confirmation, so a start that gave
// up (and said so) never has its picture opened afterwards.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxMessageBytes = 64 * 1024;
    // How long a later start waits for the running program's receipt.
    static constexpr int kAnswerTimeoutMs = 5000;

    // How a hand-over went.
    enum class HandOver {
        Delivered,  // the running program took the text
        NoInstance, // no program runs for this home (nothing listens on the name)
        NoAnswer,   // a program is there but did not take the text in time
        Refused,    // a program is there but the text cannot be handed over (too long)
    };

    // The socket's name for this user and home folder.
    static QString serverName();
    // The name of another program of the same user and home that keeps to one
    // running copy of its own (the drawing keyboard); an empty channel is the
    // application's name above.
    static QString serverName(const QString& channel);
    // A command-line argument as a URL: a URL with a scheme stays one; anything
    // else is a file path, made absolute against `workingDirectory`.
    static QUrl urlFromArgument(const QString& argument, const QString& workingDirectory);

    // Hands the text to a running program, waiting at most `timeoutMs` in all.
    static HandOver handOver(const QString& message, int timeoutMs = kAnswerTimeoutMs);
    static HandOver handOver(const QString& message, int timeoutMs, const QString& channel);
    // Hands the text to a running program; false when none takes it.
    static bool forward(const QString& message, int timeoutMs = 2000);

    explicit SingleInstance(QObject* parent = nullptr);
    // Listens on the name of `channel` (see serverName).
    explicit SingleInstance(const QString& channel, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Starts listening (removing a socket file left by a program that died);
    // false when another program already listens on the name.
    bool listen();
    // Why listen() failed.
    QString errorString() const { return m_error; }
    // Receives every forwarded text (an empty text asks only to be shown).
    std::function<void(const QString& message)> received;

private:
    void accept();
    QLocalServer* m_server;
    QString m_error;
    QString m_channel;
};

} // namespace inkora
