// A host sends its whole photo-like drawing to two guests over the real transport,
// three times: what each finished send held is handed back to the system, so the
// host's resident memory ends where it was before the first send.
#include "HelperPeer.h"
#include "TestSupport.h"

#include "platform/nearby/NearbySocket.h"

#include <QFile>

#include <gtest/gtest.h>

using inkora::test::HelperPeer;
using inkora::test::join;
using inkora::test::until;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizedAllocator = true;
#else
constexpr bool kSanitizedAllocator = false;
#endif
#else
constexpr bool kSanitizedAllocator = false;
#endif

qint64 residentKbOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith("VmRSS:"))
            return l.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

QString freeEndpoint()
{
    using namespace inkora::platform::nearby;
    Socket probe = Socket::listenTcp(QStringLiteral("127.0.0.1"), 0, nullptr);
    return QStringLiteral("127.0.0.1:%1").arg(probe.localPort());
}

} // namespace

TEST(PeerDrawingMemory, ThreeSendsOfALargeDrawingLeaveTheHostsMemoryWhereItWas)
{
    if (kSanitizedAllocator)
        GTEST_SKIP() << "the sanitizer's allocator keeps what is freed for itself: resident memory tells nothing here";
    const QString ep = freeEndpoint();
    HelperPeer host("host", "Hana", ep);
    HelperPeer ann("guest", "Ann", ep);
    HelperPeer bo("guest", "Bo", ep);
    host.command("start");
    ann.command("start");
    bo.command("start");
    ASSERT_TRUE(host.saw("nearby Ann,Bo", 10));
    ASSERT_NO_FATAL_FAILURE(join(host, ann));
    ASSERT_NO_FATAL_FAILURE(join(host, bo));
    // About 1.7 MB on the wire: large enough that what a send leaves behind shows.
    host.command("photo 1536 1152");
    ASSERT_TRUE(host.saw("canvas", 10));
    for (HelperPeer* g : {&ann, &bo}) {
        g->command("canvas 96 64");
        ASSERT_TRUE(g->saw("canvas", 5));
    }
    host.command("done");
    ASSERT_TRUE(ann.saw("started", 5));
    ASSERT_TRUE(bo.saw("started", 5));
    ASSERT_TRUE(until(host, "streams", "streams", "streams 0"));

    const qint64 before = residentKbOf(host.pid());
    ASSERT_GT(before, 0);
    for (int send = 1; send <= 3; ++send) {
        SCOPED_TRACE(send);
        host.command("newdrawing");
        ASSERT_TRUE(ann.saw("message 65536", 60)) << ann.transcript().toStdString();
        ASSERT_TRUE(bo.saw("message 65536", 60)) << bo.transcript().toStdString();
        // Both guests confirmed their streams, and nothing is left to send.
        ASSERT_TRUE(until(host, "streams", "streams", "streams 0")) << host.transcript().toStdString();
    }
    const qint64 after = residentKbOf(host.pid());
    EXPECT_LT(after, before * 12 / 10) << before << " kB before the first send, " << after << " kB after the third";
}
