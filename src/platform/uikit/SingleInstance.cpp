#include "platform/uikit/SingleInstance.h"

#include "platform/foundation/Paths.h"

#include <QCryptographicHash>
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

bool SingleInstance::forward(const QString& message, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray bytes = message.toUtf8();
    if (bytes.size() >= kMaxMessageBytes || bytes.contains('\n'))
        return false;
    bytes.append('\n');
    socket.write(bytes);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // Wait for the running program's receipt.
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    return socket.readLine().trimmed() == "ok";
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::listen()
{
    if (m_server->listen(serverName()))
        return true;
    // Nobody answered on the name, so the socket file is left over.
    QLocalServer::removeServer(serverName());
    return m_server->listen(serverName());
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
            if (self && self->received)
                self->received(QString::fromUtf8(line).trimmed());
        });
    }
}

} // namespace inkora
