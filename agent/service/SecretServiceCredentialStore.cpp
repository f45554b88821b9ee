#include "service/SecretServiceCredentialStore.h"

#include "core/Logging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace {

// Runs `job` until it has finished or `timeout` has passed. A job that has
// finished comes back; one still running is left to delete itself when it
// ends, because the keyring's late answer is delivered to it.
std::unique_ptr<QKeychain::Job> runToCompletion(std::unique_ptr<QKeychain::Job> job, std::chrono::milliseconds timeout)
{
    job->setAutoDelete(false);
    // Without a keyring the secret must not land in a settings file instead.
    job->setInsecureFallback(false);

    QEventLoop loop;
    bool finished = false;
    QObject::connect(job.get(), &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    job->start();
    // An application that quits ends this loop early; the job is then treated
    // as one that timed out.
    loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (finished)
        return job;
    job.release()->setAutoDelete(true);
    return nullptr;
}

// The sentence for a keyring that could not be used, or null when the job
// reached it (an item that is not there is no failure of the keyring).
QString failureOf(const QKeychain::Job* job, std::chrono::milliseconds timeout)
{
    if (!job)
        return QStringLiteral(
                   "The keyring did not answer within %1 seconds. It may be locked with nobody to unlock it.")
            .arg(std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
    switch (job->error()) {
    case QKeychain::NoError:
    case QKeychain::EntryNotFound:
        return {};
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        return QStringLiteral("The keyring is locked or refused access: %1").arg(job->errorString());
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return QStringLiteral("No keyring is running (the Secret Service is not available): %1")
            .arg(job->errorString());
    default:
        return QStringLiteral("The keyring could not be used: %1").arg(job->errorString());
    }
}

// Whether the Secret Service holds a locked item of `account` under `service`.
// With nobody to unlock it (no unlock prompt can be shown, or the person
// dismisses it) QtKeychain passes over such an item without an error: a read
// finds nothing and a removal removes nothing, as if there were no item. Only
// the Secret Service's own search tells the two apart.
bool hasLockedItem(const QString& service, const QString& account, std::chrono::milliseconds timeout)
{
    static const bool registered = [] {
        qDBusRegisterMetaType<QMap<QString, QString>>();
        return true;
    }();
    Q_UNUSED(registered);

    QDBusMessage search = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    // QtKeychain files an item with these two attributes (and its type).
    search << QVariant::fromValue(
        QMap<QString, QString>{{QStringLiteral("server"), service}, {QStringLiteral("user"), account}});
    // The question never starts a keyring that is not running already.
    search.setAutoStartService(false);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        search, QDBus::Block, static_cast<int>(std::min<std::chrono::milliseconds::rep>(timeout.count(), INT_MAX)));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return false;
    return !qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)).isEmpty();
}

const QString lockedFailure
    = QStringLiteral("The keyring is locked and was not unlocked, so the sign-in stored in it cannot be used.");

} // namespace

SecretServiceCredentialStore::SecretServiceCredentialStore(std::chrono::milliseconds timeout)
    : m_timeout(timeout)
{
}

QString SecretServiceCredentialStore::passwordForAccount(const QString& service, const QString& account)
{
    // Neither the account nor the secret is logged: both are the user's
    // sign-in.
    auto read = std::make_unique<QKeychain::ReadPasswordJob>(service);
    read->setKey(account);
    const std::unique_ptr<QKeychain::Job> job = runToCompletion(std::move(read), m_timeout);
    m_lastFailure = failureOf(job.get(), m_timeout);
    if (!job) {
        tarnLog("The keychain did not answer within %lld seconds; no stored sign-in is used",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(m_timeout).count()));
        return {};
    }
    if (job->error() == QKeychain::EntryNotFound) {
        if (hasLockedItem(service, account, m_timeout)) {
            m_lastFailure = lockedFailure;
            tarnLog("The keychain could not be read: the stored sign-in is in a locked keyring");
            return {};
        }
        tarnLog("The keychain holds no stored sign-in for service %s", qUtf8Printable(service));
        return {};
    }
    if (job->error() != QKeychain::NoError) {
        tarnLog("The keychain could not be read (error %d): %s", static_cast<int>(job->error()),
                qUtf8Printable(job->errorString()));
        return {};
    }
    // An item with an empty password comes back as the empty text, not null.
    return static_cast<QKeychain::ReadPasswordJob*>(job.get())->textData();
}

bool SecretServiceCredentialStore::storePassword(const QString& service, const QString& account,
                                                 const QString& password)
{
    auto write = std::make_unique<QKeychain::WritePasswordJob>(service);
    write->setKey(account);
    write->setTextData(password);
    const std::unique_ptr<QKeychain::Job> job = runToCompletion(std::move(write), m_timeout);
    m_lastFailure = failureOf(job.get(), m_timeout);
    if (!job) {
        tarnLog("The keychain did not answer within %lld seconds; the sign-in was not stored",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(m_timeout).count()));
        return false;
    }
    if (job->error() != QKeychain::NoError) {
        tarnLog("The keychain did not store the sign-in (error %d): %s", static_cast<int>(job->error()),
                qUtf8Printable(job->errorString()));
        return false;
    }
    return true;
}

bool SecretServiceCredentialStore::removePassword(const QString& service, const QString& account)
{
    auto remove = std::make_unique<QKeychain::DeletePasswordJob>(service);
    remove->setKey(account);
    const std::unique_ptr<QKeychain::Job> job = runToCompletion(std::move(remove), m_timeout);
    m_lastFailure = failureOf(job.get(), m_timeout);
    if (!job) {
        tarnLog("The keychain did not answer within %lld seconds; the old sign-in was not removed",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(m_timeout).count()));
        return false;
    }
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        tarnLog("The keychain did not remove the old sign-in (error %d): %s", static_cast<int>(job->error()),
                qUtf8Printable(job->errorString()));
        return false;
    }
    if (hasLockedItem(service, account, m_timeout)) {
        m_lastFailure = lockedFailure;
        tarnLog("The keychain did not remove the old sign-in: it is in a locked keyring");
        return false;
    }
    return true;
}
