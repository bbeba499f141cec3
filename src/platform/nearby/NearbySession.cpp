#include "platform/nearby/NearbySession.h"

#include "platform/nearby/NearbyDiagnostics.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>
#include <condition_variable>
#include <thread>

namespace inkora::platform::nearby {

namespace {
constexpr std::uint32_t kMaxHello = 4096;

QString newToken()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces) + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

QJsonObject parse(const QByteArray& bytes)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    return err.error == QJsonParseError::NoError && doc.isObject() ? doc.object() : QJsonObject();
}

bool isUuid(const QString& s)
{
    return s.size() == 36 && !QUuid::fromString(s).isNull();
}
} // namespace

struct NearbySession::Link {
    PeerRef peer;
    Socket socket;
    std::mutex writeLock;
    QString address;
    std::uint16_t peerPort = 0;
    QString myToken;    // the peer shows it when it opens a stream to us
    QString theirToken; // we show it when we open a stream to the peer
    std::atomic<bool> dropped{false};
};

void OutputStream::close()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_socket.shutdown();
    m_socket.close();
}

std::shared_ptr<NearbySession> NearbySession::create(const QString& displayName, const Options& options,
                                                     Delegate delegate, QString* error)
{
    std::shared_ptr<NearbySession> s(new NearbySession);
    s->m_options = options;
    s->m_delegate = std::move(delegate);
    s->m_me = std::make_shared<PeerID>(PeerID{displayName, QUuid::createUuid().toString(QUuid::WithoutBraces)});
    s->m_listener = Socket::listenTcp(options.listenAddress, 0, error);
    if (!s->m_listener.valid())
        return nullptr;
    s->m_port = s->m_listener.localPort();
    std::thread([s] { s->acceptLoop(); }).detach();
    return s;
}

NearbySession::~NearbySession() = default;

void NearbySession::acceptLoop()
{
    while (!m_closed) {
        QString address;
        Socket c = m_listener.accept(0.2, &address);
        if (!c.valid() || m_closed)
            continue;
        auto self = shared_from_this();
        std::thread([self, sock = std::make_shared<Socket>(std::move(c)), address]() mutable {
            self->handleIncoming(std::move(*sock), address);
        }).detach();
    }
    m_listener.close();
}

void NearbySession::handleIncoming(Socket s, QString address)
{
    QByteArray helloBytes;
    const EnvelopeResult r = readEnvelope(s, helloBytes, kMaxHello, m_options.stallTimeout, m_options.stallTimeout);
    if (r != EnvelopeResult::Ok) {
        NearbyDiagnostics::count("unsolicited connection", QStringLiteral("no greeting from %1").arg(address));
        return;
    }
    const QJsonObject hello = parse(helloBytes);
    const QString kind = hello.value(QStringLiteral("Kind")).toString();
    if (kind == QLatin1String("Stream")) {
        const QString token = hello.value(QStringLiteral("Token")).toString();
        const QString name = hello.value(QStringLiteral("Stream")).toString();
        std::shared_ptr<Link> link;
        {
            std::lock_guard<std::mutex> g(m_lock);
            for (const auto& l : m_links)
                if (!token.isEmpty() && l->myToken == token && !l->dropped)
                    link = l;
        }
        if (!link) {
            NearbyDiagnostics::count("unsolicited stream", QStringLiteral("from %1").arg(address));
            return;
        }
        if (!isUuid(name)) {
            NearbyDiagnostics::count("stream name not a UUID", name.left(40));
            return;
        }
        if (m_delegate.receivedStream && !m_closed)
            m_delegate.receivedStream(link->peer, name, std::make_shared<InputStream>(std::move(s), m_options.stallTimeout));
        return;
    }
    if (kind != QLatin1String("Invite")) {
        NearbyDiagnostics::count("unsolicited connection", QStringLiteral("kind '%1' from %2").arg(kind.left(20), address));
        return;
    }
    const QString instance = hello.value(QStringLiteral("Instance")).toString();
    const QString name = hello.value(QStringLiteral("Name")).toString();
    const QString theirToken = hello.value(QStringLiteral("Token")).toString();
    const int port = hello.value(QStringLiteral("Port")).toInt(0);
    const auto decline = [&](const char* why) {
        NearbyDiagnostics::count(why, QStringLiteral("from %1").arg(address));
        QJsonObject no;
        no.insert(QStringLiteral("Accept"), false);
        writeEnvelope(s, json(no));
    };
    if (hello.value(QStringLiteral("Service")).toString() != m_options.serviceType || !isUuid(instance)
        || theirToken.size() < 32 || port <= 0 || port > 65535) {
        decline("malformed invitation");
        return;
    }
    if (!m_accepting || !m_delegate.invitation) {
        decline("unsolicited invitation");
        return;
    }
    {
        std::lock_guard<std::mutex> g(m_lock);
        const bool known = std::find(m_pendingInstances.begin(), m_pendingInstances.end(), instance)
                               != m_pendingInstances.end()
            || std::any_of(m_links.begin(), m_links.end(), [&](const auto& l) { return l->peer->instanceId == instance; });
        if (known) {
            decline("repeated invitation");
            return;
        }
        m_pendingInstances.push_back(instance);
    }
    auto inviter = std::make_shared<PeerID>(PeerID{name, instance});
    struct Answer {
        std::mutex m;
        std::condition_variable cv;
        int value = -1;
    };
    auto answer = std::make_shared<Answer>();
    m_delegate.invitation(inviter, [answer](bool accept) {
        std::lock_guard<std::mutex> g(answer->m);
        if (answer->value < 0)
            answer->value = accept ? 1 : 0;
        answer->cv.notify_all();
    });
    bool accepted = false;
    {
        std::unique_lock<std::mutex> g(answer->m);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(m_options.invitationTimeout);
        while (answer->value < 0 && !m_closed && std::chrono::steady_clock::now() < deadline)
            answer->cv.wait_for(g, std::chrono::milliseconds(100));
        accepted = answer->value == 1 && !m_closed;
    }
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_pendingInstances.erase(std::remove(m_pendingInstances.begin(), m_pendingInstances.end(), instance),
                                 m_pendingInstances.end());
    }
    if (!accepted) {
        QJsonObject no;
        no.insert(QStringLiteral("Accept"), false);
        writeEnvelope(s, json(no));
        return;
    }
    auto link = std::make_shared<Link>();
    link->peer = inviter;
    link->address = address;
    link->peerPort = std::uint16_t(port);
    link->myToken = newToken();
    link->theirToken = theirToken;
    QJsonObject yes;
    yes.insert(QStringLiteral("Accept"), true);
    yes.insert(QStringLiteral("Instance"), m_me->instanceId);
    yes.insert(QStringLiteral("Name"), m_me->displayName);
    yes.insert(QStringLiteral("Token"), link->myToken);
    if (!writeEnvelope(s, json(yes)))
        return;
    link->socket = std::move(s);
    addLink(link);
    runLink(link);
}

PeerRef NearbySession::invite(const Advertisement& ad)
{
    auto peer = std::make_shared<PeerID>(PeerID{ad.displayName, ad.instanceId});
    auto self = shared_from_this();
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (std::find(m_pendingInstances.begin(), m_pendingInstances.end(), ad.instanceId) != m_pendingInstances.end())
            return peer;
        m_pendingInstances.push_back(ad.instanceId);
    }
    std::thread([self, ad, peer] {
        self->notifyState(peer, State::Connecting);
        auto link = std::make_shared<Link>();
        link->peer = peer;
        link->address = ad.address;
        link->peerPort = ad.port;
        link->myToken = newToken();
        bool ok = false;
        QString error;
        Socket s = Socket::connectTcp(ad.address, ad.port, 5.0, &error);
        if (s.valid()) {
            QJsonObject hello;
            hello.insert(QStringLiteral("Kind"), QStringLiteral("Invite"));
            hello.insert(QStringLiteral("Service"), self->m_options.serviceType);
            hello.insert(QStringLiteral("Instance"), self->m_me->instanceId);
            hello.insert(QStringLiteral("Name"), self->m_me->displayName);
            hello.insert(QStringLiteral("Port"), int(self->m_port));
            hello.insert(QStringLiteral("Token"), link->myToken);
            QByteArray replyBytes;
            if (writeEnvelope(s, json(hello))
                && readEnvelope(s, replyBytes, kMaxHello, self->m_options.invitationTimeout, self->m_options.stallTimeout)
                    == EnvelopeResult::Ok) {
                const QJsonObject reply = parse(replyBytes);
                link->theirToken = reply.value(QStringLiteral("Token")).toString();
                ok = reply.value(QStringLiteral("Accept")).toBool(false)
                    && reply.value(QStringLiteral("Instance")).toString() == ad.instanceId && link->theirToken.size() >= 32;
            }
        }
        {
            std::lock_guard<std::mutex> g(self->m_lock);
            self->m_pendingInstances.erase(
                std::remove(self->m_pendingInstances.begin(), self->m_pendingInstances.end(), ad.instanceId),
                self->m_pendingInstances.end());
        }
        if (!ok || self->m_closed) {
            self->notifyState(peer, State::NotConnected);
            return;
        }
        link->socket = std::move(s);
        self->addLink(link);
        self->runLink(link);
    }).detach();
    return peer;
}

void NearbySession::addLink(const std::shared_ptr<Link>& link)
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_links.push_back(link);
    }
    notifyState(link->peer, State::Connected);
}

void NearbySession::runLink(std::shared_ptr<Link> link)
{
    while (!m_closed && !link->dropped) {
        QByteArray message;
        const EnvelopeResult r = readEnvelope(link->socket, message, m_options.maxDataMessage, -1, m_options.stallTimeout);
        if (r == EnvelopeResult::Ok) {
            if (m_delegate.receivedData && !m_closed)
                m_delegate.receivedData(link->peer, std::move(message));
            continue;
        }
        if (r == EnvelopeResult::TooLong)
            NearbyDiagnostics::count("oversized data message", link->peer->displayName);
        else if (r == EnvelopeResult::Stalled && !link->dropped && !m_closed)
            NearbyDiagnostics::count("stalled link", link->peer->displayName);
        break;
    }
    dropLink(link);
}

void NearbySession::dropLink(const std::shared_ptr<Link>& link)
{
    bool was = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = std::find(m_links.begin(), m_links.end(), link);
        if (it != m_links.end()) {
            m_links.erase(it);
            was = true;
        }
    }
    link->dropped = true;
    {
        std::lock_guard<std::mutex> g(link->writeLock);
        link->socket.shutdown();
    }
    if (was)
        notifyState(link->peer, State::NotConnected);
}

std::shared_ptr<NearbySession::Link> NearbySession::linkFor(const PeerRef& peer) const
{
    std::lock_guard<std::mutex> g(m_lock);
    for (const auto& l : m_links)
        if (l->peer == peer)
            return l;
    return nullptr;
}

void NearbySession::notifyState(const PeerRef& peer, State state)
{
    if (m_delegate.stateChanged)
        m_delegate.stateChanged(peer, state);
}

bool NearbySession::sendData(const QByteArray& message, const PeerRef& peer)
{
    auto link = linkFor(peer);
    if (!link || link->dropped)
        return false;
    std::lock_guard<std::mutex> g(link->writeLock);
    if (!writeEnvelope(link->socket, message)) {
        link->socket.shutdown();
        return false;
    }
    return true;
}

std::shared_ptr<OutputStream> NearbySession::startStream(const QString& name, const PeerRef& peer, QString* error)
{
    auto link = linkFor(peer);
    if (!link) {
        if (error)
            *error = QStringLiteral("not connected");
        return nullptr;
    }
    Socket s = Socket::connectTcp(link->address, link->peerPort, 5.0, error);
    if (!s.valid())
        return nullptr;
    QJsonObject hello;
    hello.insert(QStringLiteral("Kind"), QStringLiteral("Stream"));
    hello.insert(QStringLiteral("Token"), link->theirToken);
    hello.insert(QStringLiteral("Stream"), name);
    if (!writeEnvelope(s, json(hello)))
        return nullptr;
    return std::make_shared<OutputStream>(std::move(s));
}

std::vector<PeerRef> NearbySession::connectedPeers() const
{
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<PeerRef> out;
    for (const auto& l : m_links)
        out.push_back(l->peer);
    return out;
}

void NearbySession::closeLink(const PeerRef& peer)
{
    if (auto link = linkFor(peer)) {
        std::lock_guard<std::mutex> g(link->writeLock);
        link->socket.shutdown();
    }
}

void NearbySession::disconnect()
{
    m_closed = true;
    m_accepting = false;
    std::vector<std::shared_ptr<Link>> links;
    {
        std::lock_guard<std::mutex> g(m_lock);
        links = m_links;
    }
    for (const auto& l : links) {
        std::lock_guard<std::mutex> g(l->writeLock);
        l->socket.shutdown();
    }
}

} // namespace inkora::platform::nearby
