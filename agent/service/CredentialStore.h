#pragma once

#include <QString>

// Where the stored sign-in password lives: the user's secret store (the
// Secret Service through QtKeychain for a person, a double in tests). The
// password is asked for only at the moment it is used and is never kept,
// logged or written anywhere else.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The service under which the agent files its sign-in password.
    static inline const QString loginService = QStringLiteral("TARNManagerApp");

    // The password stored for `account` under `service`: a null text when the
    // store holds no such item or cannot be reached, the empty text for an
    // item with an empty password.
    virtual QString passwordForAccount(const QString& service, const QString& account) = 0;

    // Stores `password` for `account` under `service`, replacing an existing
    // item; false when the store refused it.
    virtual bool storePassword(const QString& service, const QString& account, const QString& password) = 0;

    // Removes the item of `account` under `service`; true when it is gone
    // (also when there was none), false when the store refused or cannot be
    // reached. A store that cannot remove answers false.
    virtual bool removePassword(const QString& /*service*/, const QString& /*account*/) { return false; }

    // Why the last call found nothing or failed when the store itself could
    // not be used (no keyring running, a locked keyring, no answer): a
    // sentence to show the user. Null when the last call reached the store.
    virtual QString lastFailure() const { return {}; }
};
