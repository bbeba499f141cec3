/*
 * Checks which HTTP replies may be cached, for how long, and how the cache treats its files on
 * disk. The rules are static functions of status, headers and time, while storing and lookup go
 * through a cache object bound to a folder. Times are passed in as plain numbers, so expiry is
 * tested without waiting. Opening a second cache on the same folder stands for a restarted
 * process.
 */
#include "TestSupport.h"

#include "platform/foundation/Paths.h"
#include "platform/net/HttpResponseCache.h"

#include <QDir>

#include <gtest/gtest.h>

#include <thread>

using namespace inkora::platform;

namespace {
// Leaves the status at its default, which the disk test later expects to read back as 200.
HttpResponseCache::Entry entry(const QByteArray& body, double expires)
{
    HttpResponseCache::Entry e;
    e.body = body;
    e.expires = expires;
    e.url = "http://127.0.0.1/x";
    e.headers = {{"Content-Type", "text/plain"}, {"Cache-Control", "max-age=60"}};
    return e;
}
} // namespace

// Which replies may be kept, and for how long.
TEST(HttpResponseCache, OnlyFreshAnonymousRepliesAreKept)
{
    const double now = 1.7e9; // late 2023
    struct Case {
        long status;
        HttpHeaderList headers;
        std::optional<double> until;
    };
    // A max-age counts from now, so 60 gives 1700000060, while Expires is already a point in time
    // and is returned as it is. The second case shows that header names match in any case and that
    // max-age is found behind another directive.
    const Case cases[] = {
        {200, {{"Cache-Control", "max-age=60"}}, now + 60},
        {200, {{"cache-control", "public, max-age=30"}}, now + 30},
        {200, {{"Expires", "Sun, 06 Nov 2095 08:49:37 GMT"}}, 3971407777.0},
        {200, {{"Expires", "Sun, 06 Nov 1994 08:49:37 GMT"}}, std::nullopt},
        {200, {}, std::nullopt},
        {200, {{"Cache-Control", "max-age=0"}}, std::nullopt},
        {200, {{"Cache-Control", "private, max-age=60"}}, std::nullopt},
        {200, {{"Cache-Control", "no-store"}}, std::nullopt},
        {200, {{"Cache-Control", "max-age=60"}, {"Set-Cookie", "a=b"}}, std::nullopt},
        {200, {{"Cache-Control", "max-age=60"}, {"Vary", "Cookie"}}, std::nullopt},
        {404, {{"Cache-Control", "max-age=60"}}, std::nullopt},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(HttpResponseCache::freshUntil(cases[i].status, cases[i].headers, now), cases[i].until);
    }
    EXPECT_TRUE(HttpResponseCache::isRequestCacheable("GET", {{"Accept", "*/*"}}, false));
    EXPECT_FALSE(HttpResponseCache::isRequestCacheable("POST", {}, false));
    EXPECT_FALSE(HttpResponseCache::isRequestCacheable("GET", {{"Authorization", "OAuth x"}}, false));
    EXPECT_FALSE(HttpResponseCache::isRequestCacheable("GET", {{"Cookie", "a=b"}}, false));
    EXPECT_FALSE(HttpResponseCache::isRequestCacheable("GET", {}, true));
    // Replies to different Accept headers may differ, so the header is part of the key and the two
    // are stored apart.
    EXPECT_NE(HttpResponseCache::keyFor("u", {{"Accept", "a"}}), HttpResponseCache::keyFor("u", {{"Accept", "b"}}));
}

TEST(HttpResponseCache, KeepsRepliesOnDiskUntilTheyExpire)
{
    const QString folder = Paths::join(inkora::test::home(), QStringLiteral("c"));
    {
        HttpResponseCache cache(folder, 1024 * 1024, 1024 * 1024);
        ASSERT_TRUE(cache.store("k1", entry("one", 2000)));
        ASSERT_TRUE(cache.store("k2", entry("two", 1500)));
        // A twentieth of 1048576 is about 52428 bytes, which the body of 60000 exceeds.
        EXPECT_FALSE(cache.store("big", entry(QByteArray(60000, 'x'), 2000))); // above a twentieth of the disk
    }
    HttpResponseCache again(folder, 1024 * 1024, 1024 * 1024); // a new process, the same folder
    auto hit = again.lookup("k1", 1000);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->body, QByteArray("one"));
    EXPECT_EQ(hit->status, 200);
    EXPECT_EQ(hit->url, QByteArray("http://127.0.0.1/x"));
    EXPECT_EQ(hit->headers.size(), 2);
    // The lookup at 1600 is past the expiry at 1500 and deletes the file as well. The single file
    // left is that of k1, as the refused big reply left none.
    EXPECT_FALSE(again.lookup("k2", 1600)); // stale: dropped
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
    EXPECT_FALSE(again.lookup("missing", 1000));
    again.clear();
    EXPECT_FALSE(again.lookup("k1", 1000));
    EXPECT_EQ(again.diskUsage(), 0);
}

TEST(HttpResponseCache, DiskStaysWithinItsCapacity)
{
    const QString folder = Paths::join(inkora::test::home(), QStringLiteral("c"));
    HttpResponseCache cache(folder, 0, 4000);
    for (int i = 0; i < 30; ++i) {
        // The bodies alone add up to 30 times 150, or 4500 bytes, so some must go to stay within
        // 4000. Each body is below the twentieth of 200 bytes above which a reply is refused.
        ASSERT_TRUE(cache.store(QByteArray("k") + QByteArray::number(i), entry(QByteArray(150, 'a' + i % 26), 2000)));
        // Spaces the replies apart in time, so it is clear which is the oldest.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_LE(cache.diskUsage(), 4000);
    EXPECT_TRUE(cache.lookup("k29", 1000)); // the newest stay
    EXPECT_FALSE(cache.lookup("k0", 1000)); // the oldest went first
}

// A stored reply damaged on disk (here one whose header count claims billions of
// headers, found by fuzzing) is a miss and is removed, without a huge allocation.
TEST(HttpResponseCache, ADamagedFileIsAMissAndIsRemoved)
{
    const QString folder = Paths::join(inkora::test::home(), "damaged-cache");
    const QByteArray key = HttpResponseCache::keyFor("http://127.0.0.1/x", {});
    {
        HttpResponseCache cache(folder, 1 << 20, 1 << 24);
        // Expires long after the lookup time of 1e9 used below, so a miss there can only come from
        // the damage.
        ASSERT_TRUE(cache.store(key, entry("seed", 4e9)));
    }
    const QStringList files = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QString path = QDir(folder).filePath(files.first());
    QFile fixture(QStringLiteral(INKORA_SOURCE_DIR "/fuzz/corpus/http_cache/huge-header-count"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray damaged = fixture.readAll();
    // Read before the loop overwrites the file, so these are the first 20 bytes of a valid reply.
    const QByteArray truncated = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll().left(20);
    }();
    // Each lookup removes the file, so every round writes it anew. The cache is new each time too,
    // so no reply kept in memory can answer instead of the disk.
    for (const QByteArray& bytes : {damaged, truncated, QByteArray()}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        HttpResponseCache cache(folder, 1 << 20, 1 << 24);
        EXPECT_FALSE(cache.lookup(key, 1e9));
        EXPECT_FALSE(QFile::exists(path));
    }
}
