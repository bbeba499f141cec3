/*
 * Runs one write, read, overwrite and remove sequence against an in-memory key store and against
 * one backed by a real keyring, so both have to give the same answers. The keyring tests skip
 * themselves unless their environment variable is set, because each needs a different session
 * around the process. The threaded test depends on the main thread processing events while a
 * worker waits for its calls to finish.
 */
#include "TestSupport.h"

#include "platform/keychain/KeyStore.h"
#include "platform/keychain/SecretServiceKeyStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace inkora;
using platform::KeyStore;

namespace {

// Processes events in slices of up to 20 ms instead of sleeping, so work handed to the calling
// thread can run during the wait. The condition is evaluated once more at the end, so one that
// turns true in the last slice still counts.
bool waitUntil(const std::function<bool()>& done, double seconds)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Create, read, update, delete, and the answers for missing items.
void exerciseStore(KeyStore& store)
{
    // A fresh UUID in the service name keeps items left in a lasting keyring by an earlier run
    // from upsetting the first NotFound check.
    const QString service = QStringLiteral("InkoraTest") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    EXPECT_EQ(store.read(service, QStringLiteral("a")).status, KeyStore::Status::NotFound);
    EXPECT_EQ(store.write(service, QStringLiteral("a"), QStringLiteral("one")), KeyStore::Status::Ok);
    // The percent sequence and the accented letter must come back exactly as written: a store that
    // decoded "%2F" to a slash would fail the read below.
    EXPECT_EQ(store.write(service, QStringLiteral("b"), QString::fromUtf8("zwei %2F é")), KeyStore::Status::Ok);
    EXPECT_EQ(store.read(service, QStringLiteral("a")).value, "one");
    EXPECT_EQ(store.write(service, QStringLiteral("a"), QStringLiteral("two")), KeyStore::Status::Ok);
    EXPECT_EQ(store.read(service, QStringLiteral("a")).value, "two");
    EXPECT_EQ(store.read(service, QStringLiteral("b")).value, QString::fromUtf8("zwei %2F é"));
    // The service is part of an item's identity, so the same account under another service name
    // finds nothing.
    EXPECT_EQ(store.read(service + QStringLiteral("x"), QStringLiteral("a")).status, KeyStore::Status::NotFound);
    EXPECT_EQ(store.remove(service, QStringLiteral("a")), KeyStore::Status::Ok);
    EXPECT_EQ(store.read(service, QStringLiteral("a")).status, KeyStore::Status::NotFound);
    EXPECT_EQ(store.remove(service, QStringLiteral("a")), KeyStore::Status::Ok); // already gone
    EXPECT_EQ(store.remove(service, QStringLiteral("b")), KeyStore::Status::Ok);
}

} // namespace

TEST(MemoryKeyStore, ItemsAndAnUnavailableStore)
{
    platform::MemoryKeyStore store;
    exerciseStore(store);
    store.write(QStringLiteral("s"), QStringLiteral("a"), QStringLiteral("v"));
    // The item written just before still exists, so the answer has to be Unavailable and not
    // NotFound.
    store.setAvailable(false);
    EXPECT_EQ(store.read(QStringLiteral("s"), QStringLiteral("a")).status, KeyStore::Status::Unavailable);
    EXPECT_EQ(store.write(QStringLiteral("s"), QStringLiteral("a"), QStringLiteral("w")), KeyStore::Status::Unavailable);
}

// Needs the private keyring of scripts/with-keyring.sh (registered as its own test).
TEST(KeyringSecretServiceKeyStore, ItemsInARealKeyringFromTheMainAndOtherThreads)
{
    if (!qEnvironmentVariableIsSet("INKORA_TEST_KEYRING"))
        GTEST_SKIP() << "runs under scripts/with-keyring.sh";
    platform::SecretServiceKeyStore store;
    exerciseStore(store);
    // From a worker thread the call is handed to the main thread, which keeps running.
    KeyStore::ReadResult fromWorker;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        store.write(QStringLiteral("InkoraTestThread"), QStringLiteral("k"), QStringLiteral("v"));
        fromWorker = store.read(QStringLiteral("InkoraTestThread"), QStringLiteral("k"));
        store.remove(QStringLiteral("InkoraTestThread"), QStringLiteral("k"));
        done = true;
    });
    // Joining straight away would block the thread the worker's calls are handed to, and neither
    // could go on. The plain fromWorker is read only after the join, when the worker has finished
    // writing it.
    ASSERT_TRUE(waitUntil([&] { return done.load(); }, 30));
    worker.join();
    EXPECT_EQ(fromWorker.status, KeyStore::Status::Ok);
    EXPECT_EQ(fromWorker.value, "v");
}

// Run with no session bus at all: nothing answers, nothing is stored in clear.
TEST(KeyringSecretServiceKeyStore, NoSecretServiceIsUnavailable)
{
    if (!qEnvironmentVariableIsSet("INKORA_TEST_NO_KEYRING"))
        GTEST_SKIP() << "runs without a session bus (registered as its own test)";
    platform::SecretServiceKeyStore store(5);
    EXPECT_EQ(store.write(QStringLiteral("InkoraTest"), QStringLiteral("a"), QStringLiteral("secret")),
              KeyStore::Status::Unavailable);
    EXPECT_EQ(store.read(QStringLiteral("InkoraTest"), QStringLiteral("a")).status, KeyStore::Status::Unavailable);
}
