#pragma once
// Small blocking TCP/UDP helpers over POSIX sockets for the nearby transport.
#include <QByteArray>
#include <QString>

#include <cstdint>

namespace inkora::platform::nearby {

// An owned socket descriptor, closed on destruction.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket();
    Socket(Socket&& o) noexcept : m_fd(o.release()) {}
    Socket& operator=(Socket&& o) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int fd() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release();
    void close();
    // Wakes any thread blocked on this socket (reads answer end of data).
    void shutdown();

    // A listening TCP socket on the address ("127.0.0.1", "0.0.0.0"); port 0 picks one.
    static Socket listenTcp(const QString& address, std::uint16_t port, QString* error);
    static Socket connectTcp(const QString& address, std::uint16_t port, double timeoutSeconds, QString* error);
    std::uint16_t localPort() const;
    // Accepts one connection, waiting at most timeoutSeconds (< 0: forever).
    Socket accept(double timeoutSeconds, QString* peerAddress = nullptr);

    // Reads exactly n bytes. Waits at most `firstByteTimeout` for the first byte
    // (< 0: forever) and at most `stallTimeout` between later bytes. Answers the
    // bytes read; fewer than n means end of data, an error or a stall.
    std::size_t readFully(char* out, std::size_t n, double firstByteTimeout, double stallTimeout);
    // Reads up to n bytes (at least 1), waiting at most `timeout`; 0 on end/error/timeout.
    std::size_t readSome(char* out, std::size_t n, double timeout);
    // Writes everything; false on error (the peer went away).
    bool writeAll(const char* data, std::size_t n);

private:
    int m_fd = -1;
};

// Length envelope: u32 little-endian byte count, then the bytes.
bool writeEnvelope(Socket& s, const QByteArray& bytes);
enum class EnvelopeResult { Ok, Closed, TooLong, Stalled };
// Reads one envelope of at most maxLength bytes; the length is checked before
// anything is allocated.
EnvelopeResult readEnvelope(Socket& s, QByteArray& out, std::uint32_t maxLength, double firstByteTimeout,
                            double stallTimeout);

} // namespace inkora::platform::nearby
