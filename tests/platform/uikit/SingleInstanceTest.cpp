#include "TestSupport.h"

#include "platform/foundation/Paths.h"
#include "platform/uikit/SingleInstance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>

#include <gtest/gtest.h>

using namespace inkora;

namespace {
// Runs the event loop until `done` or a second has passed.
template <class F>
bool spinUntil(F done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}
} // namespace

TEST(SingleInstance, ArgumentsBecomeUrls)
{
    struct Case {
        QString argument;
        QUrl expected;
    };
    const std::vector<Case> cases{
        {"picture.png", QUrl::fromLocalFile("/work/dir/picture.png")},
        {"../up.png", QUrl::fromLocalFile("/work/up.png")},
        {"/abs/p.png", QUrl::fromLocalFile("/abs/p.png")},
        {"inkora://pasteboard-image?return-url=x%3A%2F%2Fy", QUrl("inkora://pasteboard-image?return-url=x%3A%2F%2Fy")},
        {"file:///abs/q.png", QUrl::fromLocalFile("/abs/q.png")},
        {"c:odd.png", QUrl::fromLocalFile("/work/dir/c:odd.png")},
        {"", QUrl()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SingleInstance::urlFromArgument(c.argument, "/work/dir"), c.expected) << c.argument.toStdString();
}

TEST(SingleInstance, ALaterStartHandsItsArgumentToTheRunningOne)
{
    // Nobody listens yet.
    EXPECT_FALSE(SingleInstance::forward("first", 200));
    // A socket file left by a program that died does not stop the next one.
    {
        QLocalServer stale;
        ASSERT_TRUE(stale.listen(SingleInstance::serverName()));
    }
    SingleInstance running;
    QStringList received;
    running.received = [&received](const QString& m) { received << m; };
    ASSERT_TRUE(running.listen());

    // The forwarder blocks, so it runs in a second process: the program itself.
    // Here the receiving side is driven by hand over a raw socket instead.
    QLocalSocket client;
    client.connectToServer(SingleInstance::serverName());
    ASSERT_TRUE(client.waitForConnected(1000));
    client.write("file:///tmp/picture.png\n");
    client.flush();
    ASSERT_TRUE(spinUntil([&] { return client.canReadLine(); }));
    EXPECT_EQ(client.readLine(), "ok\n");
    // The receipt alone opens nothing: the sender confirms that it took it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.isEmpty());
    client.write("go\n");
    client.flush();
    ASSERT_TRUE(spinUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QStringList{"file:///tmp/picture.png"});

    // Another home folder is another program.
    const QString name = SingleInstance::serverName();
    qputenv("INKORA_HOME", (inkora::test::home() + "/other").toUtf8());
    EXPECT_NE(SingleInstance::serverName(), name);
}

TEST(SingleInstance, OverlongMessagesAreDropped)
{
    SingleInstance running;
    int received = 0;
    running.received = [&received](const QString&) { ++received; };
    ASSERT_TRUE(running.listen());
    QLocalSocket client;
    client.connectToServer(SingleInstance::serverName());
    ASSERT_TRUE(client.waitForConnected(1000));
    client.write(QByteArray(SingleInstance::kMaxMessageBytes + 10, 'a'));
    client.flush();
    EXPECT_TRUE(spinUntil([&] { return client.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(received, 0);
    // A refused message is not sent at all.
    EXPECT_FALSE(SingleInstance::forward(QString(SingleInstance::kMaxMessageBytes, 'a'), 200));
}

TEST(SingleInstance, AProgramThatDoesNotAnswerKeepsItsNameAndTheHandOverEnds)
{
    EXPECT_EQ(SingleInstance::handOver("file:///tmp/a.png", 300), SingleInstance::HandOver::NoInstance);
    // Listening but never answering, like a stopped or busy program.
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(SingleInstance::serverName()));
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(SingleInstance::handOver("file:///tmp/a.png", 300), SingleInstance::HandOver::NoAnswer);
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_EQ(SingleInstance::handOver(QString(SingleInstance::kMaxMessageBytes, 'a'), 300),
              SingleInstance::HandOver::Refused);
    // A later program does not take the name over: the first still gets what
    // is handed over.
    SingleInstance later;
    EXPECT_FALSE(later.listen());
    EXPECT_FALSE(later.errorString().isEmpty());
    while (silent.hasPendingConnections())
        delete silent.nextPendingConnection();
    QLocalSocket client;
    client.connectToServer(SingleInstance::serverName());
    ASSERT_TRUE(client.waitForConnected(1000));
    EXPECT_TRUE(spinUntil([&] { return silent.hasPendingConnections(); }));
}

TEST(SingleInstance, AHandOverGivenUpForLackOfAReceiptIsNeverCarriedOut)
{
    SingleInstance running;
    QStringList received;
    running.received = [&received](const QString& m) { received << m; };
    ASSERT_TRUE(running.listen());

    // The running side shares this thread, so it cannot answer while the
    // hand-over waits: like a stopped program, it reads the text only later.
    EXPECT_EQ(SingleInstance::handOver("file:///tmp/late.png", 300), SingleInstance::HandOver::NoAnswer);
    // A sender that quits before the receipt is the same to the running side.
    {
        QLocalSocket quitter;
        quitter.connectToServer(SingleInstance::serverName());
        ASSERT_TRUE(quitter.waitForConnected(1000));
        quitter.write("file:///tmp/quit.png\n");
        quitter.flush();
    }
    // A confirmed hand-over after them is carried out, and it alone.
    QLocalSocket client;
    client.connectToServer(SingleInstance::serverName());
    ASSERT_TRUE(client.waitForConnected(1000));
    client.write("file:///tmp/again.png\n");
    client.flush();
    ASSERT_TRUE(spinUntil([&] { return client.canReadLine(); }));
    EXPECT_EQ(client.readLine(), "ok\n");
    client.write("go\n");
    client.flush();
    ASSERT_TRUE(spinUntil([&] { return !received.isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(received, QStringList{"file:///tmp/again.png"});
}
