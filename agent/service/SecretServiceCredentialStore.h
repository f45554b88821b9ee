#pragma once

#include "service/CredentialStore.h"

#include <chrono>

// The stored sign-in in the user's keyring through QtKeychain: a generic
// password item filed under the service, keyed by the account name, in the
// Secret Service (gnome-keyring and the like) or KWallet, whichever the
// desktop runs. There is no plain-text fallback: without a keyring nothing is
// stored.
//
// Each call runs its keychain job to completion before it returns. It must be
// made on the main thread with a QCoreApplication: the keyring answers through
// the main event loop, which runs meanwhile (user input excluded), and a
// locked keyring may first ask the person to unlock it. An item that stays
// locked is a keyring that could not be used, not an item that is not there:
// nothing is read or removed, and `lastFailure()` says so.
class SecretServiceCredentialStore : public CredentialStore {
public:
    // `timeout` bounds each call: a keyring that never answers (an unlock
    // prompt nobody sees) counts as unreachable once it has passed.
    explicit SecretServiceCredentialStore(std::chrono::milliseconds timeout = std::chrono::minutes(2));

    QString passwordForAccount(const QString& service, const QString& account) override;
    bool storePassword(const QString& service, const QString& account, const QString& password) override;
    bool removePassword(const QString& service, const QString& account) override;
    QString lastFailure() const override { return m_lastFailure; }

private:
    const std::chrono::milliseconds m_timeout;
    QString m_lastFailure;
};
