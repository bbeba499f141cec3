#pragma once
// Secrets kept as generic passwords, keyed by service and account.
//
// Backends: the desktop's password store over the Secret Service (QtKeychain,
// never with its plain-text fallback), and an in-memory store for tests. When no
// Secret Service answers, every operation reports Unavailable and nothing is kept
// anywhere.
#include <QMap>
#include <QPair>
#include <QString>

#include <memory>
#include <mutex>

namespace inkora::platform {

class KeyStore {
public:
    enum class Status {
        Ok,
        NotFound,    // read: no item for this service and account
        Unavailable, // no password store answers on this desktop
        Failed,      // the store answered with an error
    };
    struct ReadResult {
        Status status = Status::NotFound;
        QString value;
        bool ok() const { return status == Status::Ok; }
    };

    virtual ~KeyStore() = default;

    virtual ReadResult read(const QString& service, const QString& account) = 0;
    // Creates the item or replaces its value.
    virtual Status write(const QString& service, const QString& account, const QString& value) = 0;
    // Deleting an item that does not exist is Ok.
    virtual Status remove(const QString& service, const QString& account) = 0;

    // The store of the program: the Secret Service one unless replaced.
    // Thread-safe.
    static std::shared_ptr<KeyStore> shared();
    static void setShared(std::shared_ptr<KeyStore> store);
};

// Items in memory, for logic tests. `setAvailable(false)` makes it behave like a
// desktop without a password store.
class MemoryKeyStore : public KeyStore {
public:
    ReadResult read(const QString& service, const QString& account) override;
    Status write(const QString& service, const QString& account, const QString& value) override;
    Status remove(const QString& service, const QString& account) override;

    void setAvailable(bool on);
    int count() const;

private:
    mutable std::mutex m_mutex;
    QMap<QPair<QString, QString>, QString> m_items;
    bool m_available = true;
};

} // namespace inkora::platform
