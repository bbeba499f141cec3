#pragma once
#include "platform/keychain/KeyStore.h"

namespace inkora::platform {

// The desktop's password store through QtKeychain over the Secret Service
// (gnome-keyring, KWallet's Secret Service, KeePassXC...). The plain-text
// fallback of QtKeychain is never enabled: without a store, operations report
// Unavailable.
//
// Calls are synchronous. On the main thread a local event loop runs while the
// store answers; other threads hand the call to the main thread and wait.
class SecretServiceKeyStore : public KeyStore {
public:
    // Seconds an operation may take before it is reported as Unavailable.
    explicit SecretServiceKeyStore(double timeoutSeconds = 15);

    ReadResult read(const QString& service, const QString& account) override;
    Status write(const QString& service, const QString& account, const QString& value) override;
    Status remove(const QString& service, const QString& account) override;

private:
    double m_timeout;
};

} // namespace inkora::platform
