#include "platform/uikit/SingleInstance.h"

#include "platform/foundation/Paths.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <unistd.h>

namespace inkora {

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
    // Wait for the running program's receipt.
    while (!socket.canReadLine())
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return HandOver::NoAnswer;
    return socket.readLine().trimmed() == "ok" ? HandOver::Delivered : HandOver::NoAnswer;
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
        connect(socket, &QLocalSocket::readyRead, socket, [self, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() >= kMaxMessageBytes)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(kMaxMessageBytes);
            socket->write("ok\n");
            socket->flush();
            socket->disconnectFromServer();
            // Opened from the event loop, after this socket's handler is done.
            if (!self)
                return;
            QMetaObject::invokeMethod(
                self.data(), [self, message = QString::fromUtf8(line).trimmed()] {
                    if (self && self->received)
                        self->received(message);
                },
                Qt::QueuedConnection);
        });
    }
}

} // namespace inkora
