/*
 * Holds the program-wide key store behind a mutex and implements the in-memory store. The
 * in-memory operations take the object's own lock, and read, write and remove check availability
 * before touching the map.
 */
#include "platform/keychain/KeyStore.h"
#include "platform/keychain/SecretServiceKeyStore.h"

namespace inkora::platform {

namespace {

std::mutex& sharedMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<KeyStore>& sharedStore()
{
    static std::shared_ptr<KeyStore> s;
    return s;
}

} // namespace

std::shared_ptr<KeyStore> KeyStore::shared()
{
    std::lock_guard lock(sharedMutex());
    // The default store is built on first request, so installing another one beforehand means it
    // is never created. Setting a null store brings the default back at the next call.
    if (!sharedStore())
        sharedStore() = std::make_shared<SecretServiceKeyStore>();
    return sharedStore();
}

void KeyStore::setShared(std::shared_ptr<KeyStore> store)
{
    std::lock_guard lock(sharedMutex());
    sharedStore() = std::move(store);
}

KeyStore::ReadResult MemoryKeyStore::read(const QString& service, const QString& account)
{
    std::lock_guard lock(m_mutex);
    if (!m_available)
        return {Status::Unavailable, {}};
    auto it = m_items.constFind({service, account});
    if (it == m_items.constEnd())
        return {Status::NotFound, {}};
    return {Status::Ok, *it};
}

KeyStore::Status MemoryKeyStore::write(const QString& service, const QString& account, const QString& value)
{
    std::lock_guard lock(m_mutex);
    if (!m_available)
        return Status::Unavailable;
    m_items.insert({service, account}, value);
    return Status::Ok;
}

KeyStore::Status MemoryKeyStore::remove(const QString& service, const QString& account)
{
    std::lock_guard lock(m_mutex);
    if (!m_available)
        return Status::Unavailable;
    // Removing a missing key does nothing, so the answer is Ok either way.
    m_items.remove({service, account});
    return Status::Ok;
}

void MemoryKeyStore::setAvailable(bool on)
{
    std::lock_guard lock(m_mutex);
    // Items are kept while unavailable and can be read again once this is switched back on.
    m_available = on;
}

int MemoryKeyStore::count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_items.size());
}

} // namespace inkora::platform
