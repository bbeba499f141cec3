/*
 * Runs a peer-to-peer session over TCP. One listening socket takes greetings, each a JSON object
 * behind a 4-byte little-endian length, and the Kind in it decides whether the connection becomes
 * a link, a stream, a relay or an introduction. Linked peers are listed in m_links, and each link
 * is read by a thread of its own in runLink. Both ends of a link issue a token, and later
 * connections must show the one their receiver issued. m_lock guards the lists, and a link's
 * writeLock its writes. disconnect sets m_closed, which the loops check, and shuts the link
 * sockets down to wake blocked readers.
 */
#include "platform/nearby/NearbySession.h"

#include "platform/foundation/Log.h"
#include "platform/nearby/NearbyDiagnostics.h"
#include "platform/nearby/NearbyFraming.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <condition_variable>
#include <thread>

namespace inkora::platform::nearby {

namespace {
// Limit in bytes for a greeting or its answer, without the 4-byte length prefix. The listener
// tests it once the prefix is in, before it reads any of the body.
constexpr std::uint32_t kMaxHello = 4096;

// Two random UUIDs of 36 characters each give a token of 72. The receiving side refuses tokens
// under 32 characters, so a new format must not fall below that.
QString newToken()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces) + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// Malformed JSON, or a top-level value that is not an object, gives an empty object. Callers need
// no separate error path: each field then reads as an empty string, 0 or false and fails their own
// checks.
QJsonObject parse(const QByteArray& bytes)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    return err.error == QJsonParseError::NoError && doc.isObject() ? doc.object() : QJsonObject();
}

// The length test keeps out the 38-character form in braces, which QUuid::fromString would accept.
// The nil UUID is refused as well, since isNull is true for it.
bool isUuid(const QString& s)
{
    return s.size() == 36 && !QUuid::fromString(s).isNull();
}

// Carries bytes both ways between two connections until either side ends, then
// ends both.
void splice(Socket a, Socket b)
{
    // Each socket is read by one thread and written by the other, so both threads share ownership
    // of both.
    auto pa = std::make_shared<Socket>(std::move(a));
    auto pb = std::make_shared<Socket>(std::move(b));
    const auto pump = [](Socket& from, Socket& to) {
        char buf[16384];
        for (;;) {
            const std::size_t n = from.readSome(buf, sizeof buf, -1);
            if (n == 0 || !to.writeAll(buf, n))
                break;
        }
    };
    // The return direction needs its own thread because either side may stay silent while the
    // other talks. Whichever pump ends first shuts both sockets down, so that the other pump's
    // blocked call returns and the join below can finish.
    std::thread back([pa, pb, pump] {
        pump(*pb, *pa);
        pa->shutdown();
        pb->shutdown();
    });
    pump(*pa, *pb);
    pa->shutdown();
    pb->shutdown();
    back.join();
}
} // namespace

// The state of one peer connection, shared by m_links, the thread in runLink and whoever looked
// the link up. The peer, address, port, tokens and via are set before the link enters m_links and
// stay as they are, so other threads read them without a lock.
struct NearbySession::Link {
    PeerRef peer;
    Socket socket;
    // Keeps messages sent from different threads whole on the socket; shutting a listed link's
    // socket down takes it too. Reading needs no lock, as only runLink reads once the link is
    // listed.
    std::mutex writeLock;
    QString address;
    // The port the peer listens on, as it was announced, not the remote port of this socket. New
    // connections for streams, introductions and relays go to it.
    std::uint16_t peerPort = 0;
    QString myToken;    // the peer shows it when it opens a stream to us
    QString theirToken; // we show it when we open a stream to the peer
    bool invitedUs = false; // the host's link, on a guest
    std::shared_ptr<Link> via; // the host's link, for a guest reached through the host
    // Set when dropLink has taken the link off the list. A thread that looked the link up earlier
    // still holds it and learns here that it is over.
    std::atomic<bool> dropped{false};
};

void OutputStream::close()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_socket.shutdown();
    m_socket.close();
}

// Listening on port 0 lets the system pick a free port, which is read back into m_port because our
// greetings must announce it. If listening fails the answer is null, with the reason left to
// listenTcp.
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
    // The detached thread holds a reference to the session, so letting go of every outside
    // reference does not end it: the loop runs until disconnect sets m_closed.
    std::thread([s] { s->acceptLoop(); }).detach();
    return s;
}

NearbySession::~NearbySession() = default;

void NearbySession::acceptLoop()
{
    // One thread greets every incoming connection: each gets a few seconds in all
    // to send its greeting, and only a bounded number are read at a time.
    struct Greeting {
        Socket socket;
        QString address;
        // The length prefix followed by as much of the greeting as has arrived.
        QByteArray bytes;
        std::chrono::steady_clock::time_point deadline;
    };
    std::vector<Greeting> greetings;
    const auto budget = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(m_options.handshakeTimeout));
    while (!m_closed) {
        std::vector<pollfd> fds;
        fds.push_back({m_listener.fd(), POLLIN, 0});
        for (const auto& g : greetings)
            fds.push_back({g.socket.fd(), POLLIN, 0});
        // Waking at least every 200 ms bounds how late a call to disconnect or an expired deadline
        // is noticed when no socket has anything to report.
        const int r = ::poll(fds.data(), nfds_t(fds.size()), 200);
        if (m_closed)
            break;
        const auto now = std::chrono::steady_clock::now();
        std::vector<Greeting> done;
        if (r > 0) {
            // Slot 0 is the listener, so greeting k sits at fds[k + 1]: with two greetings, i runs
            // 2, then 1. Going backwards matters because an erase shifts only the entries behind
            // it, which are done already, and the remaining slots still match their greetings.
            for (std::size_t i = fds.size() - 1; i >= 1; --i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                Greeting& g = greetings[i - 1];
                // The length first, then exactly the greeting it announces.
                const qsizetype want = g.bytes.size() < 4 ? 4 : 4 + qsizetype(readLittleEndian32(g.bytes.constData()));
                // Asking for no more than the greeting still lacks leaves whatever the peer sent
                // after it, such as the first stream bytes, in the socket for the next owner. A
                // greeting of 2000 bytes comes in as reads of at most 4, 1024 and 976 bytes, one
                // read per poll round.
                char buf[1024];
                const ssize_t n = ::recv(g.socket.fd(), buf, std::size_t(std::min<qsizetype>(want - g.bytes.size(), sizeof buf)),
                                         MSG_DONTWAIT);
                if (n < 0 && (errno == EAGAIN || errno == EINTR))
                    continue;
                // Zero means the peer closed early, a negative count a real error; either way the
                // greeting is forgotten without being counted.
                if (n <= 0) {
                    greetings.erase(greetings.begin() + qsizetype(i - 1));
                    continue;
                }
                g.bytes.append(buf, qsizetype(n));
                if (g.bytes.size() >= 4 && readLittleEndian32(g.bytes.constData()) > kMaxHello) {
                    NearbyDiagnostics::count("unsolicited connection", QStringLiteral("oversized greeting from %1").arg(g.address));
                    greetings.erase(greetings.begin() + qsizetype(i - 1));
                    continue;
                }
                if (g.bytes.size() >= 4 && g.bytes.size() == 4 + qsizetype(readLittleEndian32(g.bytes.constData()))) {
                    // The greeting is moved out before the erase, which invalidates the reference
                    // g.
                    done.push_back(std::move(g));
                    greetings.erase(greetings.begin() + qsizetype(i - 1));
                }
            }
            // New connections are taken only after the loop above, since adding to greetings
            // earlier would upset its match with fds. A connection over the limit, or one nobody
            // expects, is let go without an answer when c leaves scope.
            if (fds[0].revents & POLLIN) {
                QString address;
                Socket c = m_listener.accept(0, &address);
                if (c.valid()) {
                    if (int(greetings.size()) >= m_options.maxPendingHandshakes)
                        NearbyDiagnostics::count("handshake limit", QStringLiteral("from %1").arg(address));
                    else if (!welcomes(address))
                        NearbyDiagnostics::count("unsolicited connection", QStringLiteral("nothing expected from %1").arg(address));
                    else
                        greetings.push_back({std::move(c), address, {}, now + budget});
                }
            }
        }
        // This runs on quiet rounds too, when poll reported nothing. The deadline was fixed when
        // the connection was accepted, so sending a byte now and then does not extend it.
        for (auto it = greetings.begin(); it != greetings.end();) {
            if (now >= it->deadline) {
                NearbyDiagnostics::count("unsolicited connection", QStringLiteral("no greeting from %1").arg(it->address));
                it = greetings.erase(it);
            } else {
                ++it;
            }
        }
        m_pendingHandshakes = int(greetings.size());
        // Dispatch waits until the list is settled. The first 4 bytes are the length prefix and
        // are cut off here.
        for (auto& g : done)
            handleIncoming(std::move(g.socket), g.address, g.bytes.mid(4));
    }
    greetings.clear();
    m_pendingHandshakes = 0;
    m_listener.close();
}

bool NearbySession::welcomes(const QString& address)
{
    // While no invitation is taken, only machines this session is linked to (or
    // was told to expect) may connect: streams, introductions and pairings.
    if (m_accepting)
        return true;
    // This is a first sieve by address alone; the handlers still check tokens. Expired pairings
    // are removed first, so that an old introduction does not keep its address welcome. While
    // invitations are taken this pruning is skipped, which is why handlePairing tests the deadline
    // again.
    std::lock_guard<std::mutex> g(m_lock);
    const auto now = std::chrono::steady_clock::now();
    m_pairings.erase(std::remove_if(m_pairings.begin(), m_pairings.end(), [&](const Pairing& p) { return p.deadline < now; }),
                     m_pairings.end());
    return std::any_of(m_links.begin(), m_links.end(), [&](const auto& l) { return l->address == address; })
        || std::any_of(m_pairings.begin(), m_pairings.end(), [&](const Pairing& p) { return p.address == address; });
}

// Picks the handler by Kind and hands the socket over to it. Handlers whose work may take long,
// such as dialling or waiting for the user, start their own thread for it.
void NearbySession::handleIncoming(Socket s, QString address, const QByteArray& helloBytes)
{
    // Runs on the listener's thread: nothing here may wait.
    const QJsonObject hello = parse(helloBytes);
    const QString kind = hello.value(QStringLiteral("Kind")).toString();
    if (kind == QLatin1String("Stream"))
        return handleStream(std::move(s), address, hello);
    if (kind == QLatin1String("Relay"))
        return handleRelay(std::move(s), address, hello);
    if (kind == QLatin1String("Introduce"))
        return handleIntroduction(std::move(s), address, hello);
    if (kind == QLatin1String("Pair"))
        return handlePairing(std::move(s), address, hello);
    // An unknown or absent Kind gets no answer. The peer chose the text, so only its first 20
    // characters go into the diagnostics.
    if (kind != QLatin1String("Invite")) {
        NearbyDiagnostics::count("unsolicited connection", QStringLiteral("kind '%1' from %2").arg(kind.left(20), address));
        return;
    }
    handleInvitation(std::move(s), std::move(address), hello);
}

// Finds the link by the token we issued for it, then gives the connection, with whatever follows
// the greeting, to an InputStream. A refused stream is dropped without an answer. The delegate is
// called on the listener's thread, so a slow receivedStream holds up the greetings of other peers.
void NearbySession::handleStream(Socket s, const QString& address, const QJsonObject& hello)
{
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
}

void NearbySession::handleRelay(Socket s, const QString& address, const QJsonObject& hello)
{
    // A relay wraps the greeting of a pairing or a stream: from a guest to its host
    // ("To" names the other guest), or from the host to a guest ("From" names the
    // guest it carries the connection for).
    const QString token = hello.value(QStringLiteral("Token")).toString();
    const QJsonObject inner = hello.value(QStringLiteral("Hello")).toObject();
    const QString innerKind = inner.value(QStringLiteral("Kind")).toString();
    const QString to = hello.value(QStringLiteral("To")).toString();
    const QString fromInstance = hello.value(QStringLiteral("From")).toString();
    std::shared_ptr<Link> from;
    std::shared_ptr<Link> target;
    // Stays true only if no listed link came from an invitation we accepted. A session with such a
    // link is a guest and forwards nothing.
    bool hosting = true;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (const auto& l : m_links) {
            hosting = hosting && !l->invitedUs;
            if (!token.isEmpty() && l->myToken == token && !l->dropped)
                from = l;
        }
        // The target must be a different live link, so a guest cannot have its connection relayed
        // back to itself.
        if (from && !to.isEmpty())
            for (const auto& l : m_links)
                if (l != from && !l->dropped && l->peer->instanceId == to)
                    target = l;
    }
    // Relay is not among the inner kinds, so relays cannot be nested and a connection is carried
    // over one hop at most.
    const bool wellFormed = innerKind == QLatin1String("Pair") || innerKind == QLatin1String("Stream");
    if (!from || !wellFormed || m_closed) {
        NearbyDiagnostics::count("unsolicited relay", QStringLiteral("from %1").arg(address));
        return;
    }
    // With To set we are asked to forward as the host; without it the connection has reached its
    // end and is meant for us.
    if (!to.isEmpty()) {
        if (!hosting || !target) {
            NearbyDiagnostics::count("unsolicited relay", QStringLiteral("to %1 from %2").arg(to.left(40), address));
            return;
        }
        // Taking the slot and testing the limit is one atomic step, undone on refusal. With a
        // limit of 8, the eighth relay reads 7 and goes on, while the ninth reads 8 and gives its
        // slot back.
        if (m_relays.fetch_add(1) >= m_options.maxRelays) {
            m_relays.fetch_sub(1);
            NearbyDiagnostics::count("relay limit", QStringLiteral("from %1").arg(address));
            return;
        }
        if (innerKind == QLatin1String("Pair"))
            INKORA_LOG(QStringLiteral("nearby: relaying the link from %1 to %2").arg(from->peer->displayName,
                                                                                   target->peer->displayName));
        auto self = shared_from_this();
        // Connecting may take seconds, and splice lasts as long as the carried connection, so this
        // leaves the listener's thread. The relay slot stays taken until the carrying ends.
        std::thread([self, from, target, inner, sock = std::make_shared<Socket>(std::move(s))] {
            Socket out = Socket::connectTcp(target->address, target->peerPort, 5.0, nullptr);
            QJsonObject relay;
            relay.insert(QStringLiteral("Kind"), QStringLiteral("Relay"));
            // The outer token is swapped for the one the target issued to us. From is filled in
            // from our own link record, not from the guest's greeting, so the target can rely on
            // the host for who is calling. The inner greeting passes unchanged, and its answer
            // travels back through splice.
            relay.insert(QStringLiteral("Token"), target->theirToken);
            relay.insert(QStringLiteral("From"), from->peer->instanceId);
            relay.insert(QStringLiteral("Hello"), inner);
            if (out.valid() && writeEnvelope(out, json(relay)))
                splice(std::move(*sock), std::move(out));
            self->m_relays.fetch_sub(1);
        }).detach();
        return;
    }
    // Carried for another guest: only the host relays to us.
    if (!from->invitedUs || !isUuid(fromInstance)) {
        NearbyDiagnostics::count("unsolicited relay", QStringLiteral("from %1").arg(address));
        return;
    }
    // The outer token showed that the host is carrying this; the inner greeting has a token of its
    // own, which handleStream looks up to find the guest's link.
    if (innerKind == QLatin1String("Stream"))
        return handleStream(std::move(s), address, inner);
    // The pairing inside must name the same guest that the host says it carries.
    if (inner.value(QStringLiteral("Instance")).toString() != fromInstance) {
        NearbyDiagnostics::count("unsolicited relay", QStringLiteral("pairing for another peer from %1").arg(address));
        return;
    }
    // Passing the host's link as via makes our later streams to this guest go through the host as
    // well.
    handlePairing(std::move(s), address, inner, from);
}

// Checks the invitation on the listener's thread, then leaves the wait for the user to a new one.
// Refusals are answered with Accept false, so the inviter need not sit out its timeout. The
// inviter's id stays in m_pendingInstances until the decision; invite uses the same list, so an
// invitation from a peer we are inviting ourselves is declined as repeated.
void NearbySession::handleInvitation(Socket s, QString address, QJsonObject hello)
{
    const QString instance = hello.value(QStringLiteral("Instance")).toString();
    const QString name = hello.value(QStringLiteral("Name")).toString();
    const QString theirToken = hello.value(QStringLiteral("Token")).toString();
    const int port = hello.value(QStringLiteral("Port")).toInt(0);
    // Works on s, so it may be used only before the socket is moved into the thread below.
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
        if (int(m_pendingInstances.size()) >= m_options.maxPendingInvitations) {
            decline("too many invitations at once");
            return;
        }
        m_pendingInstances.push_back(instance);
    }
    // The user decides on the main thread; this invitation's thread waits for it.
    auto self = shared_from_this();
    std::thread([self, sock = std::make_shared<Socket>(std::move(s)), address, instance, name, theirToken, port] {
        auto inviter = std::make_shared<PeerID>(PeerID{name, instance});
        // Shared with the callback given to the delegate, which may be called after this thread
        // has stopped waiting; the shared pointer keeps it alive for that. A value of -1 means
        // undecided, 0 declined and 1 accepted, and the first answer stands.
        struct Answer {
            std::mutex m;
            std::condition_variable cv;
            int value = -1;
        };
        auto answer = std::make_shared<Answer>();
        self->m_delegate.invitation(inviter, [answer](bool accept) {
            std::lock_guard<std::mutex> g(answer->m);
            if (answer->value < 0)
                answer->value = accept ? 1 : 0;
            answer->cv.notify_all();
        });
        bool accepted = false;
        {
            std::unique_lock<std::mutex> g(answer->m);
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::duration<double>(self->m_options.invitationTimeout);
            // The wait is cut into slices of 100 ms because disconnect sets m_closed without
            // signalling this condition variable.
            while (answer->value < 0 && !self->m_closed && std::chrono::steady_clock::now() < deadline)
                answer->cv.wait_for(g, std::chrono::milliseconds(100));
            accepted = answer->value == 1 && !self->m_closed;
        }
        {
            std::lock_guard<std::mutex> g(self->m_lock);
            self->m_pendingInstances.erase(
                std::remove(self->m_pendingInstances.begin(), self->m_pendingInstances.end(), instance),
                self->m_pendingInstances.end());
        }
        if (!accepted) {
            QJsonObject no;
            no.insert(QStringLiteral("Accept"), false);
            writeEnvelope(*sock, json(no));
            return;
        }
        auto link = std::make_shared<Link>();
        link->peer = inviter;
        link->address = address;
        link->peerPort = std::uint16_t(port);
        link->myToken = newToken();
        link->theirToken = theirToken;
        // Marks this link as the host's. Introductions and connections carried for other guests
        // are accepted only over a link with this flag.
        link->invitedUs = true;
        QJsonObject yes;
        yes.insert(QStringLiteral("Accept"), true);
        yes.insert(QStringLiteral("Instance"), self->m_me->instanceId);
        yes.insert(QStringLiteral("Name"), self->m_me->displayName);
        yes.insert(QStringLiteral("Token"), link->myToken);
        self->admit(link, std::move(*sock), json(yes));
    }).detach();
}

// Completes a link on the side that was dialled, while the dialling side uses addLink and runLink.
// It returns only when the link is over, so it needs a thread of its own.
void NearbySession::admit(const std::shared_ptr<Link>& link, Socket s, const QByteArray& reply)
{
    // Listed before the answer leaves, so that whatever the peer sends on the new
    // link finds it; announced once the answer is out.
    link->socket = std::move(s);
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_links.push_back(link);
    }
    bool ok;
    {
        // The link is listed by now and other threads can find it, so the reply is written under
        // the same lock as their messages.
        std::lock_guard<std::mutex> g(link->writeLock);
        ok = writeEnvelope(link->socket, reply);
    }
    if (!ok) {
        // The link is taken back quietly: Connected was not announced yet, so no NotConnected is
        // due.
        std::lock_guard<std::mutex> g(m_lock);
        m_links.erase(std::remove(m_links.begin(), m_links.end(), link), m_links.end());
        return;
    }
    notifyState(link->peer, State::Connected);
    runLink(link);
}

void NearbySession::handleIntroduction(Socket s, const QString& address, const QJsonObject& hello)
{
    // Only the host (the link that invited us) introduces other guests.
    const QString token = hello.value(QStringLiteral("Token")).toString();
    std::shared_ptr<Link> hostLink;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (const auto& l : m_links)
            if (!token.isEmpty() && l->myToken == token && l->invitedUs && !l->dropped)
                hostLink = l;
    }
    const QString pair = hello.value(QStringLiteral("Pair")).toString();
    const QString instance = hello.value(QStringLiteral("Instance")).toString();
    const QString name = hello.value(QStringLiteral("Name")).toString();
    const QString peerAddress = hello.value(QStringLiteral("Address")).toString();
    const int port = hello.value(QStringLiteral("Port")).toInt(0);
    const bool dial = hello.value(QStringLiteral("Dial")).toBool(false);
    QJsonObject answer;
    // An address to dial is useless without a valid port, but the waiting side does not dial and
    // may be told none. An introduction to ourselves is refused too.
    if (!hostLink || pair.size() < 32 || !isUuid(instance) || instance == m_me->instanceId || (dial && (port <= 0 || port > 65535))) {
        NearbyDiagnostics::count("unsolicited introduction", QStringLiteral("from %1").arg(address));
        answer.insert(QStringLiteral("Ok"), false);
        writeEnvelope(s, json(answer));
        return;
    }
    answer.insert(QStringLiteral("Ok"), true);
    // The waiting side stores the pairing before it answers Ok, because the host tells the other
    // guest to dial as soon as that Ok arrives. A pairing holds for 30 seconds; when 16 are
    // waiting, the oldest, at the front, makes room.
    if (!dial) {
        constexpr std::size_t kMaxPairings = 16;
        std::lock_guard<std::mutex> g(m_lock);
        if (m_pairings.size() >= kMaxPairings)
            m_pairings.erase(m_pairings.begin());
        m_pairings.push_back({pair, instance, name, peerAddress, std::chrono::steady_clock::now() + std::chrono::seconds(30)});
    }
    writeEnvelope(s, json(answer));
    if (!dial)
        return;
    auto peer = std::make_shared<PeerID>(PeerID{name, instance});
    auto self = shared_from_this();
    // Dialling can block for seconds, so it gets a thread. The host's link goes along as the way
    // round if the direct connection fails.
    std::thread([self, peerAddress, port, pair, peer, hostLink] {
        self->dialPairing(peerAddress, std::uint16_t(port), pair, peer, hostLink);
    }).detach();
}

// Opens a new connection to the link's peer and sends the greeting; reading an answer is left to
// the caller. For a link through the host, the greeting is wrapped in a Relay that shows the
// host's token and names the peer in To, and the host is dialled instead. On failure the socket
// returned is invalid.
Socket NearbySession::openTo(const std::shared_ptr<Link>& link, const QJsonObject& hello, QString* error)
{
    QJsonObject greeting = hello;
    QString address = link->address;
    std::uint16_t port = link->peerPort;
    if (link->via) {
        greeting = QJsonObject();
        greeting.insert(QStringLiteral("Kind"), QStringLiteral("Relay"));
        greeting.insert(QStringLiteral("Token"), link->via->theirToken);
        greeting.insert(QStringLiteral("To"), link->peer->instanceId);
        greeting.insert(QStringLiteral("Hello"), hello);
        address = link->via->address;
        port = link->via->peerPort;
    }
    Socket s = Socket::connectTcp(address, port, 5.0, error);
    if (!s.valid())
        return {};
    if (!writeEnvelope(s, json(greeting))) {
        if (error)
            *error = QStringLiteral("connection closed");
        return {};
    }
    return s;
}

void NearbySession::dialPairing(QString address, std::uint16_t port, QString pairToken, PeerRef peer,
                                std::shared_ptr<Link> hostLink)
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Compares instance ids, since the introduction made a new PeerID object for a guest that
        // may be linked already.
        if (std::any_of(m_links.begin(), m_links.end(), [&](const auto& l) { return l->peer->instanceId == peer->instanceId; }))
            return;
    }
    auto link = std::make_shared<Link>();
    link->peer = peer;
    link->address = address;
    link->peerPort = port;
    link->myToken = newToken();
    QJsonObject hello;
    hello.insert(QStringLiteral("Kind"), QStringLiteral("Pair"));
    hello.insert(QStringLiteral("Pair"), pairToken);
    hello.insert(QStringLiteral("Instance"), m_me->instanceId);
    hello.insert(QStringLiteral("Name"), m_me->displayName);
    hello.insert(QStringLiteral("Port"), int(m_port));
    hello.insert(QStringLiteral("Token"), link->myToken);
    QByteArray replyBytes;
    // Used twice with the same greeting and pairing token. What changes between the two is
    // link->via, which openTo reads to choose the direct way or the one through the host.
    const auto attempt = [&](Socket& s, QString& error) {
        s = openTo(link, hello, &error);
        if (!s.valid())
            return false;
        if (readEnvelope(s, replyBytes, kMaxHello, m_options.handshakeTimeout, m_options.stallTimeout) == EnvelopeResult::Ok)
            return true;
        error = QStringLiteral("no answer");
        return false;
    };
    Socket s;
    QString error;
    if (!attempt(s, error)) {
        if (m_closed)
            return;
        // Guests that cannot reach each other (a network that keeps its clients
        // apart) still hear each other: the host carries their link.
        INKORA_LOG(QStringLiteral("nearby: could not link to %1 at %2:%3 (%4); linking through the host")
                       .arg(peer->displayName, address)
                       .arg(port)
                       .arg(error));
        // This stays set for the life of the link, so streams opened later take the same way
        // through the host.
        link->via = hostLink;
        error.clear();
        if (!attempt(s, error)) {
            INKORA_LOG(QStringLiteral("nearby: could not link to %1 through the host either (%2)").arg(peer->displayName, error));
            return;
        }
    }
    const QJsonObject reply = parse(replyBytes);
    link->theirToken = reply.value(QStringLiteral("Token")).toString();
    // The answer must come from the guest we were introduced to and bring a usable token. Giving
    // up here needs no state change, as none was announced for this peer.
    if (!reply.value(QStringLiteral("Accept")).toBool(false)
        || reply.value(QStringLiteral("Instance")).toString() != peer->instanceId || link->theirToken.size() < 32 || m_closed)
        return;
    link->socket = std::move(s);
    addLink(link);
    runLink(link);
}

// Answers a guest that dials after an introduction. An empty via means it reached us directly,
// otherwise via is the host's link.
void NearbySession::handlePairing(Socket s, const QString& address, const QJsonObject& hello,
                                  const std::shared_ptr<Link>& via)
{
    const QString pair = hello.value(QStringLiteral("Pair")).toString();
    const QString instance = hello.value(QStringLiteral("Instance")).toString();
    const QString theirToken = hello.value(QStringLiteral("Token")).toString();
    const int port = hello.value(QStringLiteral("Port")).toInt(0);
    std::optional<Pairing> match;
    {
        std::lock_guard<std::mutex> g(m_lock);
        const auto now = std::chrono::steady_clock::now();
        // Token, instance and deadline must all fit. The match is erased as it is taken, so each
        // pairing serves once, and it is copied out because it is used after the lock is released.
        for (auto it = m_pairings.begin(); it != m_pairings.end(); ++it)
            if (!pair.isEmpty() && it->token == pair && it->instance == instance && it->deadline >= now) {
                match = *it;
                m_pairings.erase(it);
                break;
            }
    }
    if (!match || theirToken.size() < 32 || port <= 0 || port > 65535 || m_closed) {
        NearbyDiagnostics::count("unsolicited pairing", QStringLiteral("from %1").arg(address));
        QJsonObject no;
        no.insert(QStringLiteral("Accept"), false);
        writeEnvelope(s, json(no));
        return;
    }
    auto link = std::make_shared<Link>();
    link->peer = std::make_shared<PeerID>(PeerID{match->name, match->instance});
    // For a relayed pairing this is the address the host connected from. openTo passes over it
    // while via is set.
    link->address = address;
    link->peerPort = std::uint16_t(port);
    link->myToken = newToken();
    link->theirToken = theirToken;
    link->via = via;
    if (via)
        INKORA_LOG(QStringLiteral("nearby: %1 could not reach this device; linked through the host").arg(match->name));
    QJsonObject yes;
    yes.insert(QStringLiteral("Accept"), true);
    yes.insert(QStringLiteral("Instance"), m_me->instanceId);
    yes.insert(QStringLiteral("Name"), m_me->displayName);
    yes.insert(QStringLiteral("Token"), link->myToken);
    auto self = shared_from_this();
    std::thread([self, link, sock = std::make_shared<Socket>(std::move(s)), reply = json(yes)] {
        self->admit(link, std::move(*sock), reply);
    }).detach();
}

// Run by the host to link two of its guests with each other. Both are told the same fresh pairing
// token, each over a short connection that shows the token that guest issued to us. The work
// happens on a thread, and the caller is not told how it went.
void NearbySession::introduce(const PeerRef& a, const PeerRef& b)
{
    auto la = linkFor(a);
    auto lb = linkFor(b);
    if (!la || !lb || la == lb)
        return;
    auto self = shared_from_this();
    std::thread([self, la, lb] {
        const QString pair = newToken();
        const auto tell = [&](const std::shared_ptr<Link>& to, const std::shared_ptr<Link>& about, bool dial) {
            Socket s = Socket::connectTcp(to->address, to->peerPort, 5.0, nullptr);
            if (!s.valid())
                return false;
            QJsonObject hello;
            hello.insert(QStringLiteral("Kind"), QStringLiteral("Introduce"));
            hello.insert(QStringLiteral("Token"), to->theirToken);
            hello.insert(QStringLiteral("Pair"), pair);
            hello.insert(QStringLiteral("Instance"), about->peer->instanceId);
            hello.insert(QStringLiteral("Name"), about->peer->displayName);
            // The address under which we know the other guest, together with the port it listens
            // on, which is what the dialling guest needs.
            hello.insert(QStringLiteral("Address"), about->address);
            hello.insert(QStringLiteral("Port"), int(about->peerPort));
            hello.insert(QStringLiteral("Dial"), dial);
            QByteArray reply;
            return writeEnvelope(s, json(hello))
                && readEnvelope(s, reply, kMaxHello, self->m_options.handshakeTimeout, self->m_options.stallTimeout)
                    == EnvelopeResult::Ok
                && parse(reply).value(QStringLiteral("Ok")).toBool(false);
        };
        // The older guest learns to expect the newer one before that one dials.
        if (tell(la, lb, false))
            tell(lb, la, true);
    }).detach();
}

// Returns at once with the handle that later calls use for this peer; the outcome arrives through
// stateChanged. A second call while an invitation to the same instance is pending starts no new
// attempt.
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
            // The answer is awaited for invitationTimeout, not the shorter-lived handshake limit,
            // because a person may be deciding at the other end.
            if (writeEnvelope(s, json(hello))
                && readEnvelope(s, replyBytes, kMaxHello, self->m_options.invitationTimeout, self->m_options.stallTimeout)
                    == EnvelopeResult::Ok) {
                const QJsonObject reply = parse(replyBytes);
                link->theirToken = reply.value(QStringLiteral("Token")).toString();
                // The answering instance must be the one advertised, in case something else now
                // listens at that address.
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
        // Ends the Connecting state announced at the start, whatever step failed.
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

// The delegate is told after m_lock is released: the mutex is not recursive, and a callback that
// calls sendData or connectedPeers would otherwise block on it.
void NearbySession::addLink(const std::shared_ptr<Link>& link)
{
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_links.push_back(link);
    }
    notifyState(link->peer, State::Connected);
}

// Reads a link until it fails or the session closes, then drops it. Messages reach the delegate
// one at a time on this thread, in the order received, so a slow receivedData delays the next
// read. An idle link waits inside readEnvelope; closeLink and disconnect end that wait by shutting
// the socket down.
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

// Only the call that actually finds the link in the list announces NotConnected, so a repeated
// call stays silent.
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
        // The socket is shut down but not closed here, as a thread in sendData may still hold the
        // link.
        std::lock_guard<std::mutex> g(link->writeLock);
        link->socket.shutdown();
    }
    if (was)
        notifyState(link->peer, State::NotConnected);
}

// Compares the handles themselves, not names or instance ids, so an equal PeerID built elsewhere
// finds nothing.
std::shared_ptr<NearbySession::Link> NearbySession::linkFor(const PeerRef& peer) const
{
    std::lock_guard<std::mutex> g(m_lock);
    for (const auto& l : m_links)
        if (l->peer == peer)
            return l;
    return nullptr;
}

// Callers hold neither m_lock nor a writeLock here, so the delegate may call back into the
// session.
void NearbySession::notifyState(const PeerRef& peer, State state)
{
    if (m_delegate.stateChanged)
        m_delegate.stateChanged(peer, state);
}

// True means the message was written to the socket, not that the peer has handled it. After a
// failed write part of a message may be out, so the socket is shut down; the reader in runLink
// then drops the link and announces it.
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

// Opens a separate connection for the stream, showing the token the peer issued to us. The peer
// sends no answer, so a stream it refuses still looks open here at first; name must be a UUID, or
// the receiver drops the connection.
std::shared_ptr<OutputStream> NearbySession::startStream(const QString& name, const PeerRef& peer, QString* error)
{
    auto link = linkFor(peer);
    if (!link) {
        if (error)
            *error = QStringLiteral("not connected");
        return nullptr;
    }
    QJsonObject hello;
    hello.insert(QStringLiteral("Kind"), QStringLiteral("Stream"));
    hello.insert(QStringLiteral("Token"), link->theirToken);
    hello.insert(QStringLiteral("Stream"), name);
    Socket s = openTo(link, hello, error);
    if (!s.valid())
        return nullptr;
    return std::make_shared<OutputStream>(std::move(s));
}

// A snapshot: a peer in it may be gone by the time the caller uses it.
std::vector<PeerRef> NearbySession::connectedPeers() const
{
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<PeerRef> out;
    for (const auto& l : m_links)
        out.push_back(l->peer);
    return out;
}

bool NearbySession::isRelayed(const PeerRef& peer) const
{
    auto link = linkFor(peer);
    return link && link->via;
}

// Only shuts the socket down. The link's own thread then sees the read fail, takes the link off
// the list and announces NotConnected, so that follows shortly after this returns.
void NearbySession::closeLink(const PeerRef& peer)
{
    if (auto link = linkFor(peer)) {
        std::lock_guard<std::mutex> g(link->writeLock);
        link->socket.shutdown();
    }
}

// Returns without waiting for the threads, which unlist their links and announce NotConnected
// themselves. m_closed is set before the sockets are shut down, so woken readers deliver nothing
// more, and a link added after the copy below finds it set when runLink starts.
void NearbySession::disconnect()
{
    m_closed = true;
    m_accepting = false;
    std::vector<std::shared_ptr<Link>> links;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Copying the list lets m_lock go before any writeLock is taken. No path here holds both,
        // and keeping it so rules out a deadlock between them.
        links = m_links;
    }
    for (const auto& l : links) {
        std::lock_guard<std::mutex> g(l->writeLock);
        l->socket.shutdown();
    }
}

} // namespace inkora::platform::nearby
