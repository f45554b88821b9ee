#include "service/StoredSignIn.h"

#include "core/Defaults.h"
#include "core/Localization.h"
#include "core/SettingsKeys.h"
#include "service/CredentialStore.h"

namespace StoredSignIn {

Loaded load(Defaults& defaults, CredentialStore& keyring)
{
    Loaded loaded;
    loaded.account = defaults.stringForKey(SettingsKeys::tarnManagerUsername);
    if (loaded.account.isEmpty())
        return loaded;
    loaded.password = keyring.passwordForAccount(CredentialStore::loginService, loaded.account);
    if (!loaded.password.isNull())
        return loaded;
    loaded.failure = keyring.lastFailure();
    if (!loaded.failure.isNull())
        return loaded;
    defaults.removeObjectForKey(SettingsKeys::tarnManagerUsername);
    defaults.setBool(SettingsKeys::tarnUseAutoLogin, false);
    return loaded;
}

QString store(Defaults& defaults, CredentialStore& keyring, const QString& account, const QString& password)
{
    const QString previous = defaults.stringForKey(SettingsKeys::tarnManagerUsername);
    if (!keyring.storePassword(CredentialStore::loginService, account, password)) {
        // Never a plain-text fallback: the user is told why nothing was kept.
        const QString why = keyring.lastFailure();
        return why.isNull() ? tarnLocalizedString(QStringLiteral("CredentialsNotSavedUnknownReason")) : why;
    }
    if (!previous.isEmpty() && previous != account)
        keyring.removePassword(CredentialStore::loginService, previous);
    defaults.setString(SettingsKeys::tarnManagerUsername, account);
    return {};
}

} // namespace StoredSignIn
