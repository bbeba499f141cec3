#include "platform/keychain/SecretServiceKeyStore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <functional>

namespace inkora::platform {

namespace {

KeyStore::Status statusOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return KeyStore::Status::Ok;
    case QKeychain::EntryNotFound:
        return KeyStore::Status::NotFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return KeyStore::Status::Unavailable;
    case QKeychain::OtherError:
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
    case QKeychain::CouldNotDeleteEntry:
        break;
    }
    return KeyStore::Status::Failed;
}

// Whether a Secret Service runs on the session bus or can be started by it.
bool secretServiceReachable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString name = QStringLiteral("org.freedesktop.secrets");
    if (bus.interface()->isServiceRegistered(name).value())
        return true;
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(name);
}

// Runs `fn` on the main thread and waits for it (directly when already there).
void onMainThread(const std::function<void()>& fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

// Starts the job and waits for its end (or the timeout) in a local event loop.
// The job is deleted afterwards; it never keeps a secret longer than this call.
KeyStore::Status runJob(QKeychain::Job* job, double timeout, const std::function<void(QKeychain::Job&)>& done)
{
    if (!QCoreApplication::instance() || !secretServiceReachable()) {
        delete job;
        return KeyStore::Status::Unavailable;
    }
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(int(timeout * 1000));
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    KeyStore::Status status = KeyStore::Status::Unavailable;
    if (finished) {
        status = statusOf(job->error());
        if (status == KeyStore::Status::Failed && !secretServiceReachable())
            status = KeyStore::Status::Unavailable; // the store went away meanwhile
        done(*job);
        delete job;
    } else {
        // Still waiting for a store that does not answer: let it go when it ends.
        job->setAutoDelete(true);
    }
    return status;
}

} // namespace

SecretServiceKeyStore::SecretServiceKeyStore(double timeoutSeconds)
    : m_timeout(timeoutSeconds)
{
}

KeyStore::ReadResult SecretServiceKeyStore::read(const QString& service, const QString& account)
{
    ReadResult result;
    onMainThread([&] {
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setKey(account);
        result.status = runJob(job, m_timeout, [&](QKeychain::Job& j) {
            if (j.error() == QKeychain::NoError)
                result.value = static_cast<QKeychain::ReadPasswordJob&>(j).textData();
        });
    });
    return result;
}

KeyStore::Status SecretServiceKeyStore::write(const QString& service, const QString& account, const QString& value)
{
    Status status = Status::Unavailable;
    onMainThread([&] {
        auto* job = new QKeychain::WritePasswordJob(service);
        job->setKey(account);
        job->setTextData(value);
        status = runJob(job, m_timeout, [](QKeychain::Job&) {});
    });
    return status;
}

KeyStore::Status SecretServiceKeyStore::remove(const QString& service, const QString& account)
{
    Status status = Status::Unavailable;
    onMainThread([&] {
        auto* job = new QKeychain::DeletePasswordJob(service);
        job->setKey(account);
        status = runJob(job, m_timeout, [](QKeychain::Job&) {});
    });
    return status == Status::NotFound ? Status::Ok : status;
}

} // namespace inkora::platform
