#include "platform/uikit/SingleInstance.h"

#include "platform/foundation/Paths.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <memory>
#include <optional>

#include <unistd.h>

namespace inkora {

namespace {
// What a later start sends after the receipt: the text may be carried out.
constexpr char kConfirmation[] = "go\n";
} // namespace

QString SingleInstance::serverName()
{
    const QByteArray key = QByteArray::number(qulonglong(::getuid())) + '\n' +
                           QDir::cleanPath(platform::Paths::documents()).toUtf8();
    return QStringLiteral("inkora-") +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(16));
}

QString SingleInstance::serverName(const QString& channel)
{
    return channel.isEmpty() ? serverName() : serverName() + QLatin1Char('-') + channel;
}

QUrl SingleInstance::urlFromArgument(const QString& argument, const QString& workingDirectory)
{
    if (argument.isEmpty())
        return {};
    const QUrl url(argument, QUrl::StrictMode);
    // A scheme of one letter would be a drive, not a URL; paths have none.
    if (url.isValid() && url.scheme().size() > 1 && !argument.startsWith(QLatin1Char('/')))
        return url;
    return QUrl::fromLocalFile(QFileInfo(QDir(workingDirectory), argument).absoluteFilePath());
}

SingleInstance::HandOver SingleInstance::handOver(const QString& message, int timeoutMs)
{
    return handOver(message, timeoutMs, QString());
}

SingleInstance::HandOver SingleInstance::handOver(const QString& message, int timeoutMs, const QString& channel)
{
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(serverName(channel));
    if (!socket.waitForConnected(int(deadline.remainingTime()))) {
        // No socket file, or one nobody listens on: no program runs. Anything
        // else (a full queue, a wait past the deadline) means one is there.
        const auto error = socket.error();
        return error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError
                   ? HandOver::NoInstance
                   : HandOver::NoAnswer;
    }
    QByteArray bytes = message.toUtf8();
    if (bytes.size() >= kMaxMessageBytes || bytes.contains('\n'))
        return HandOver::Refused;
    bytes.append('\n');
    socket.write(bytes);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return HandOver::NoAnswer;
    // Wait for the running program's receipt. Without one in time the socket
    // is closed unconfirmed: a program that reads the text later (one that was
    // stopped) drops it, so a start that reported failure never opens anything.
    while (!socket.canReadLine())
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime()))) {
            socket.abort();
            return HandOver::NoAnswer;
        }
    if (socket.readLine().trimmed() != "ok") {
        socket.abort();
        return HandOver::NoAnswer;
    }
    // The confirmation is this start's last word: from here on the hand-over
    // counts as made, whenever the running program gets to it.
    socket.write(kConfirmation);
    socket.flush();
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(1000))
            break;
    socket.disconnectFromServer();
    return HandOver::Delivered;
}

bool SingleInstance::forward(const QString& message, int timeoutMs)
{
    return handOver(message, timeoutMs) == HandOver::Delivered;
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::SingleInstance(const QString& channel, QObject* parent) : SingleInstance(parent)
{
    m_channel = channel;
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::listen()
{
    // A program that still answers on the name keeps it: listening would put a
    // new socket file over its own. A file nobody answers on is left over from
    // a program that died.
    {
        QLocalSocket probe;
        probe.connectToServer(serverName(m_channel));
        if (probe.waitForConnected(500) || probe.error() == QLocalSocket::SocketTimeoutError) {
            m_error = QStringLiteral("another program listens for this home");
            return false;
        }
    }
    if (m_server->listen(serverName(m_channel)))
        return true;
    QLocalServer::removeServer(serverName(m_channel));
    if (m_server->listen(serverName(m_channel)))
        return true;
    m_error = m_server->errorString();
    return false;
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<SingleInstance> self(this);
        // The text, once read and receipted; it is carried out only when the
        // sender confirms that it took the receipt in time.
        auto pending = std::make_shared<std::optional<QString>>();
        connect(socket, &QLocalSocket::readyRead, socket, [self, socket, pending] {
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine(kMaxMessageBytes);
                if (!pending->has_value()) {
                    *pending = QString::fromUtf8(line).trimmed();
                    socket->write("ok\n");
                    socket->flush();
                    continue;
                }
                const bool confirmed = line == kConfirmation;
                const QString message = **pending;
                pending->reset();
                socket->disconnectFromServer();
                if (!confirmed || !self)
                    return;
                // Opened from the event loop, after this socket's handler is done.
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, message] {
                        if (self && self->received)
                            self->received(message);
                    },
                    Qt::QueuedConnection);
                return;
            }
            if (socket->bytesAvailable() >= kMaxMessageBytes)
                socket->abort();
        });
    }
}

} // namespace inkora
