/*
 * Owns TCP descriptors and turns poll, recv and send into calls with time limits, on which
 * length-prefixed messages are built. Sockets come from listenTcp, accept or connectTcp and are
 * handed out in blocking mode; each read first waits in waitFor, while writeAll blocks in send
 * with no limit of its own. Failures are answered with an invalid Socket, a short count or false,
 * and readEnvelope uses the short counts of readFully to tell how a message ended.
 */
#include "platform/nearby/NearbySocket.h"

#include "platform/nearby/NearbyFraming.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace inkora::platform::nearby {

namespace {
// Converts seconds to poll's milliseconds: 2.5 becomes 2500, a negative value becomes -1 (wait
// forever), and NaN or anything above 2e6 becomes 2000000000, so the cast cannot overflow an int.
int toMs(double seconds)
{
    if (seconds < 0)
        return -1;
    if (!std::isfinite(seconds) || seconds > 2e6)
        return 2000000000;
    return int(seconds * 1000.0);
}

bool waitFor(int fd, short events, double timeout)
{
    pollfd p{fd, events, 0};
    for (;;) {
        const int r = ::poll(&p, 1, toMs(timeout));
        if (r < 0 && errno == EINTR)
            continue;
        // An error or hang-up also counts as ready; the caller's next recv or getsockopt then
        // reports it.
        return r > 0;
    }
}

bool parseAddress(const QString& address, std::uint16_t port, sockaddr_in& sa)
{
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    return ::inet_pton(AF_INET, address.toLatin1().constData(), &sa.sin_addr) == 1;
}
} // namespace

Socket::~Socket() { close(); }

Socket& Socket::operator=(Socket&& o) noexcept
{
    // Without this check, self-assignment would close the descriptor and then keep -1.
    if (this != &o) {
        close();
        m_fd = o.release();
    }
    return *this;
}

int Socket::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void Socket::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// Leaves the descriptor open, so its number cannot be reused while another thread is still blocked
// on it.
void Socket::shutdown()
{
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

Socket Socket::listenTcp(const QString& address, std::uint16_t port, QString* error)
{
    sockaddr_in sa;
    if (!parseAddress(address, port, sa)) {
        if (error)
            *error = QStringLiteral("not an IPv4 address: %1").arg(address);
        return {};
    }
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int one = 1;
    ::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (!s.valid() || ::bind(s.fd(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(s.fd(), 16) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }
    return s;
}

Socket Socket::connectTcp(const QString& address, std::uint16_t port, double timeoutSeconds, QString* error)
{
    sockaddr_in sa;
    if (!parseAddress(address, port, sa)) {
        if (error)
            *error = QStringLiteral("not an IPv4 address: %1").arg(address);
        return {};
    }
    // Non-blocking only while connecting, so that poll bounds the wait; the flag is cleared
    // afterwards because the read and write loops treat EAGAIN as a failure.
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!s.valid())
        return {};
    int r = ::connect(s.fd(), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    if (r != 0 && errno == EINPROGRESS) {
        // Stands if the wait runs out; otherwise SO_ERROR replaces it, since writability alone
        // does not mean the connection succeeded.
        int err = ETIMEDOUT;
        if (waitFor(s.fd(), POLLOUT, timeoutSeconds)) {
            socklen_t len = sizeof err;
            ::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &len);
        }
        r = err == 0 ? 0 : -1;
        errno = err;
    }
    if (r != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }
    ::fcntl(s.fd(), F_SETFL, ::fcntl(s.fd(), F_GETFL) & ~O_NONBLOCK);
    int one = 1;
    ::setsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
}

std::uint16_t Socket::localPort() const
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

Socket Socket::accept(double timeoutSeconds, QString* peerAddress)
{
    if (!waitFor(m_fd, POLLIN, timeoutSeconds))
        return {};
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    Socket c(::accept4(m_fd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC));
    if (c.valid()) {
        int one = 1;
        ::setsockopt(c.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (peerAddress) {
            char buf[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &sa.sin_addr, buf, sizeof buf);
            *peerAddress = QString::fromLatin1(buf);
        }
    }
    return c;
}

// With n = 4, two bytes followed by silence answer 2 once stallTimeout has passed;
// firstByteTimeout applies only while got is 0.
std::size_t Socket::readFully(char* out, std::size_t n, double firstByteTimeout, double stallTimeout)
{
    std::size_t got = 0;
    while (got < n) {
        if (!waitFor(m_fd, POLLIN, got == 0 ? firstByteTimeout : stallTimeout))
            return got;
        const ssize_t r = ::recv(m_fd, out + got, n - got, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return got;
        got += std::size_t(r);
    }
    return got;
}

std::size_t Socket::readSome(char* out, std::size_t n, double timeout)
{
    for (;;) {
        if (!waitFor(m_fd, POLLIN, timeout))
            return 0;
        const ssize_t r = ::recv(m_fd, out, n, 0);
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0 ? std::size_t(r) : 0;
    }
}

bool Socket::writeAll(const char* data, std::size_t n)
{
    std::size_t sent = 0;
    while (sent < n) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // could end the process. send may take only part of the data, hence the loop.
        const ssize_t r = ::send(m_fd, data + sent, n - sent, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        sent += std::size_t(r);
    }
    return true;
}

// Head and body go out through one writeAll: 300 bytes become 2C 01 00 00 plus the body, 304 bytes
// in all.
bool writeEnvelope(Socket& s, const QByteArray& bytes)
{
    QByteArray out(4 + bytes.size(), Qt::Uninitialized);
    writeLittleEndian32(out.data(), std::uint32_t(bytes.size()));
    std::memcpy(out.data() + 4, bytes.constData(), std::size_t(bytes.size()));
    return s.writeAll(out.constData(), std::size_t(out.size()));
}

// Use out only after Ok. Closed also covers a first byte that did not come in time. After TooLong
// the body is still unread, so the stream no longer stands at the start of an envelope. A length
// of 0 is Ok with an empty array.
EnvelopeResult readEnvelope(Socket& s, QByteArray& out, std::uint32_t maxLength, double firstByteTimeout,
                            double stallTimeout)
{
    char head[4];
    const std::size_t h = s.readFully(head, 4, firstByteTimeout, stallTimeout);
    if (h == 0)
        return EnvelopeResult::Closed;
    if (h < 4)
        return EnvelopeResult::Stalled;
    const std::uint32_t length = readLittleEndian32(head);
    if (length > maxLength)
        return EnvelopeResult::TooLong;
    out = QByteArray(qsizetype(length), Qt::Uninitialized);
    if (s.readFully(out.data(), length, stallTimeout, stallTimeout) < length)
        return EnvelopeResult::Stalled;
    return EnvelopeResult::Ok;
}

} // namespace inkora::platform::nearby
