#pragma once

#include <QString>

class CredentialStore;
class Defaults;

// The sign-in the agent keeps for its automatic login: the name in the
// defaults ("tarnManagerUsername"), the password in the keyring under
// CredentialStore::loginService, never anywhere else. The rules that keep
// the two in step, whoever asks (the preferences window today). Called on
// the main thread; the keyring calls may block it for their time-out.
namespace StoredSignIn {

struct Loaded {
    // The stored name; empty when none is kept.
    QString account;
    // Its password; null when the keyring gave none.
    QString password;
    // Why the keyring could not be asked, to show the user; null otherwise.
    QString failure;
};

// The stored name and its password. A keyring that cannot be asked says
// nothing about the sign-in: it stays as it is, with the failure. A keyring
// that holds no item for the name makes the sign-in a broken one, which is
// forgotten (the name removed, the automatic login off) so that it is never
// offered.
Loaded load(Defaults& defaults, CredentialStore& keyring);

// Keeps `password` for `account` and makes it the stored name. The item of
// a previous name becomes the new one's: stored under the new name first,
// then the old one removed, so that a failure in between never loses the
// sign-in. Answers null on success, else why nothing was kept: the
// keyring's reason, or a general text when it gives none; the stored name
// then stays as it was.
QString store(Defaults& defaults, CredentialStore& keyring, const QString& account, const QString& password);

} // namespace StoredSignIn
