#pragma once
// A peer helper (tests/peer/helper) in a process of its own, driven a command line at
// a time, with a home of its own; inside a network namespace when one is named.
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace inkora::test {

class HelperPeer {
public:
    // On 127.0.0.1, finding its peers through the static list `endpoint`.
    HelperPeer(const QString& role, const QString& name, const QString& endpoint)
        : HelperPeer(QString(), role, name, {"--peers", endpoint})
    {
    }
    // In the namespace `ns`, finding its peers by multicast on `address`.
    HelperPeer(const QString& ns, const QString& role, const QString& name, const QString& address)
        : HelperPeer(ns, role, name, {"--peers", "127.0.0.1:9", "--multicast", address})
    {
    }
private:
    HelperPeer(const QString& ns, const QString& role, const QString& name, const QStringList& discovery)
        : m_name(name)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("INKORA_HOME"), m_home.path());
        m_p.setProcessEnvironment(env);
        m_p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QStringList args = QStringList{"--role", role, "--name", name} + discovery;
        if (ns.isEmpty())
            m_p.start(QStringLiteral(PEER_LOOPBACK_HELPER), args);
        else
            m_p.start(QStringLiteral("ip"), QStringList{"netns", "exec", ns, QStringLiteral(PEER_LOOPBACK_HELPER)} + args);
        EXPECT_TRUE(m_p.waitForStarted(5000));
        EXPECT_TRUE(saw("ready", 10));
    }

public:
    ~HelperPeer()
    {
        command("quit");
        if (!m_p.waitForFinished(5000))
            m_p.kill();
        m_p.waitForFinished(2000);
    }
    HelperPeer(const HelperPeer&) = delete;
    HelperPeer& operator=(const HelperPeer&) = delete;

    void command(const QString& c)
    {
        m_p.write((c + "\n").toUtf8());
        m_p.waitForBytesWritten(1000);
    }
    // The first line from now on starting with one of the prefixes ("" when none
    // came in time). Waits are generous: a busy machine slows every process down.
    QString waitForOneOf(const QStringList& prefixes, double seconds)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            for (int i = m_next; i < m_lines.size(); ++i)
                for (const QString& prefix : prefixes)
                    if (m_lines[i].startsWith(prefix)) {
                        m_next = i + 1;
                        return m_lines[i];
                    }
            if (t.elapsed() > seconds * 3000)
                return QString();
            m_p.waitForReadyRead(50);
            while (m_p.canReadLine())
                m_lines << QString::fromUtf8(m_p.readLine()).trimmed();
        }
    }
    QString waitFor(const QString& prefix, double seconds = 10) { return waitForOneOf({prefix}, seconds); }
    bool saw(const QString& prefix, double seconds) { return !waitFor(prefix, seconds).isEmpty(); }
    QString transcript() const { return m_name + ":\n  " + m_lines.join("\n  "); }
    QString name() const { return m_name; }
    qint64 pid() const { return m_p.processId(); }

private:
    QTemporaryDir m_home;
    QProcess m_p;
    QString m_name;
    QStringList m_lines;
    int m_next = 0;
};

// Asks until the peer answers with exactly this line (or time runs out); chat lines
// come as several "line" answers closed by "lines end".
inline bool until(HelperPeer& p, const QString& command, const QString& prefix, const QString& wanted)
{
    for (int i = 0; i < 60; ++i) {
        p.command(command);
        for (QString l = p.waitFor(prefix, 5); !l.isEmpty(); l = p.waitFor(prefix, 5)) {
            if (l == wanted)
                return true;
            if (prefix != "line" || l == "lines end")
                break;
        }
        QThread::msleep(200);
    }
    return false;
}

inline void join(HelperPeer& host, HelperPeer& guest)
{
    bool inviting = false;
    for (int attempt = 0; attempt < 5 && !inviting; ++attempt) {
        host.command("invite " + guest.name());
        inviting = host.waitForOneOf({"inviting", "unknown"}, 10).startsWith("inviting");
        if (!inviting)
            host.waitFor("nearby", 3);
    }
    ASSERT_TRUE(inviting) << "the host never listed " << guest.name().toStdString();
    ASSERT_TRUE(guest.saw("alert " + host.name() + " invites you", 10)) << guest.transcript().toStdString();
    guest.command("accept");
    ASSERT_TRUE(host.saw("connected " + guest.name(), 10)) << host.transcript().toStdString();
    ASSERT_TRUE(guest.saw("connected " + host.name(), 10)) << guest.transcript().toStdString();
}

} // namespace inkora::test
