#include "service/SecretServiceCredentialStore.h"

#include "core/Defaults.h"
#include "service/StoredSignIn.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// The keyring tests run in a child process of this program, on a session bus
// and a keyring of their own that the parent starts, in a temporary home, and
// stops once the child has ended. A process cannot share them: the Secret
// Service client keeps its connection and session for the life of the
// process, ends the process when that bus goes away, and fails against a
// keyring that was restarted under it.

namespace {

const QString service = CredentialStore::loginService;
const QByteArray childMarker = QByteArrayLiteral("TARN_TEST_KEYRING_CHILD");
const QByteArray keyringPassword = QByteArrayLiteral("unlock-test-keyring");
const QString lockedAccount = QStringLiteral("ann@example.net");
const QString lockedPassword = QStringLiteral("filed-before-locking");

enum class Session {
    // A bus with an unlocked gnome-keyring on it.
    WithKeyring,
    // A bus with a gnome-keyring whose login collection holds the sign-in of
    // `lockedAccount` but is locked, and nothing on the bus or display to ask
    // the person to unlock it.
    WithLockedKeyring,
    // As WithLockedKeyring, and a prompter on the bus that takes the unlock
    // prompt and never answers it, as when nobody is at the desktop.
    WithUnansweredUnlockPrompt,
    // A bus on which nothing provides the Secret Service.
    WithoutSecretService,
    // An address where no bus listens.
    NoBus,
};

// Takes every call to the prompter that gnome-keyring shows its unlock
// prompt with, and answers none of them.
class SilentPrompter : public QDBusVirtualObject {
public:
    QString introspect(const QString& /*path*/) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& /*connection*/) override
    {
        if (message.member() == QLatin1String("BeginPrompting"))
            ++prompts;
        return true;
    }

    int prompts = 0;
};

// A child process that is stopped when the test is done with it.
struct OwnedProcess {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    ~OwnedProcess()
    {
        if (process->state() == QProcess::NotRunning)
            return;
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished();
        }
    }
};

// The environment every process of a test gets: its home and XDG folders in
// `home`, so that nothing reaches the user's own keyring, and `busAddress`.
QProcessEnvironment environmentFor(const QString& home, const QString& busAddress)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys()) {
        // The child must not write the parent's report or run another shard.
        if (name.startsWith(QLatin1String("GTEST_")))
            environment.remove(name);
    }
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return environment;
}

// A session bus that activates no service: the Secret Service is on it only
// when a test starts one.
const char* const busConfiguration = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

class SecretServiceCredentialStoreTest : public testing::Test {
protected:
    static bool isChild() { return qEnvironmentVariableIsSet(childMarker.constData()); }
    // In the child: the session it runs in.
    static Session childSession()
    {
        return static_cast<Session>(qEnvironmentVariableIntValue(childMarker.constData()));
    }

    // Runs the current test again in a child process, once for each session,
    // and checks that it passed there.
    void runInChild(const std::vector<Session>& sessions)
    {
        const QStringList programs{QStringLiteral("dbus-daemon"), QStringLiteral("gnome-keyring-daemon")};
        for (const QString& program : programs) {
            if (QStandardPaths::findExecutable(program).isEmpty())
                GTEST_SKIP() << program.toStdString() << " is not installed (packages dbus, gnome-keyring)";
        }
        for (const Session session : sessions)
            runInChild(session);
    }

    void runInChild(Session session)
    {
        SCOPED_TRACE(testing::Message() << "session " << static_cast<int>(session));
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        for (const char* folder : {"data", "config", "cache", "run", "bus"})
            ASSERT_TRUE(QDir(home.path()).mkpath(QLatin1String(folder)));
        QFile::setPermissions(home.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        OwnedProcess bus;
        OwnedProcess keyring;
        QString busAddress = QStringLiteral("unix:path=") + home.filePath(QStringLiteral("bus/none"));
        if (session != Session::NoBus) {
            QFile configuration(home.filePath(QStringLiteral("bus.conf")));
            ASSERT_TRUE(configuration.open(QIODevice::WriteOnly));
            configuration.write(
                QString::fromLatin1(busConfiguration).arg(home.filePath(QStringLiteral("bus"))).toUtf8());
            configuration.close();
            bus.process->setProcessEnvironment(environmentFor(home.path(), QString()));
            bus.process->start(QStringLiteral("dbus-daemon"),
                               {QStringLiteral("--config-file=") + configuration.fileName(), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address=1")});
            while (!bus.process->canReadLine() && bus.process->waitForReadyRead(10000)) {}
            busAddress = QString::fromUtf8(bus.process->readLine()).trimmed();
            ASSERT_FALSE(busAddress.isEmpty()) << "dbus-daemon did not start";
        }
        const bool locked = session == Session::WithLockedKeyring || session == Session::WithUnansweredUnlockPrompt;
        if (session == Session::WithKeyring || locked) {
            ASSERT_NO_FATAL_FAILURE(startKeyring(keyring, home.path(), busAddress));
        }
        if (locked) {
            ASSERT_NO_FATAL_FAILURE(fileItemAndLock(busAddress));
        }
        const QString prompterName = QStringLiteral("tarn-silent-prompter");
        SilentPrompter prompter;
        const auto dropPrompter = qScopeGuard([&] { QDBusConnection::disconnectFromBus(prompterName); });
        if (session == Session::WithUnansweredUnlockPrompt) {
            QDBusConnection connection = QDBusConnection::connectToBus(busAddress, prompterName);
            ASSERT_TRUE(connection.isConnected());
            ASSERT_TRUE(connection.registerVirtualObject(QStringLiteral("/org/gnome/keyring/Prompter"), &prompter,
                                                         QDBusConnection::SubPath));
            ASSERT_TRUE(connection.registerService(QStringLiteral("org.gnome.keyring.SystemPrompter")));
        }

        QProcess child;
        QProcessEnvironment environment = environmentFor(home.path(), busAddress);
        environment.insert(QString::fromLatin1(childMarker), QString::number(static_cast<int>(session)));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
        // A keyring call that hangs shows as a child that does not end. The
        // events run meanwhile, for the prompter.
        const bool ended = QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, 90000);
        const std::string output = child.readAll().toStdString();
        ASSERT_TRUE(ended) << "the child did not end\n" << output;
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
        EXPECT_EQ(child.exitCode(), 0) << output;
        // A filter that matched nothing would pass as well.
        EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
        if (session == Session::WithUnansweredUnlockPrompt) {
            EXPECT_GT(prompter.prompts, 0) << "the keyring did not ask to be unlocked";
        }
    }

    static void startKeyring(OwnedProcess& keyring, const QString& home, const QString& busAddress)
    {
        keyring.process->setProcessEnvironment(environmentFor(home, busAddress));
        // Creates and unlocks a login keyring with the password read from
        // standard input.
        keyring.process->start(
            QStringLiteral("gnome-keyring-daemon"),
            {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        ASSERT_TRUE(keyring.process->waitForStarted());
        keyring.process->write(keyringPassword);
        keyring.process->closeWriteChannel();

        const QString name = QStringLiteral("tarn-keyring-probe");
        {
            QDBusConnection probe = QDBusConnection::connectToBus(busAddress, name);
            ASSERT_TRUE(probe.isConnected());
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return probe.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value()
                        || keyring.process->state() == QProcess::NotRunning;
                },
                10000));
            EXPECT_EQ(keyring.process->state(), QProcess::Running) << keyring.process->readAll().toStdString();
        }
        QDBusConnection::disconnectFromBus(name);
    }

    // Files the sign-in of `lockedAccount` in the login collection as
    // QtKeychain files it, then locks the collection, through the Secret
    // Service itself on a connection of its own.
    static void fileItemAndLock(const QString& busAddress)
    {
        qDBusRegisterMetaType<QMap<QString, QString>>();
        const QString name = QStringLiteral("tarn-keyring-locker");
        {
            QDBusConnection bus = QDBusConnection::connectToBus(busAddress, name);
            ASSERT_TRUE(bus.isConnected());
            const QString secrets = QStringLiteral("org.freedesktop.secrets");
            QDBusInterface secretService(secrets, QStringLiteral("/org/freedesktop/secrets"),
                                         QStringLiteral("org.freedesktop.Secret.Service"), bus);
            const QDBusMessage alias = secretService.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
            ASSERT_EQ(alias.type(), QDBusMessage::ReplyMessage) << alias.errorMessage().toStdString();
            const QDBusObjectPath collection = qdbus_cast<QDBusObjectPath>(alias.arguments().value(0));
            ASSERT_EQ(collection.path(), QStringLiteral("/org/freedesktop/secrets/collection/login"));

            // A session without encryption: the secret crosses only this
            // private bus.
            const QDBusMessage opened = secretService.call(QStringLiteral("OpenSession"), QStringLiteral("plain"),
                                                           QVariant::fromValue(QDBusVariant(QString())));
            ASSERT_EQ(opened.type(), QDBusMessage::ReplyMessage) << opened.errorMessage().toStdString();
            const QDBusObjectPath session = qdbus_cast<QDBusObjectPath>(opened.arguments().value(1));

            const QMap<QString, QString> attributes{{QStringLiteral("server"), service},
                                                    {QStringLiteral("user"), lockedAccount},
                                                    {QStringLiteral("type"), QStringLiteral("plaintext")},
                                                    {QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")}};
            const QVariantMap properties{
                {QStringLiteral("org.freedesktop.Secret.Item.Label"), service},
                {QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(attributes)}};
            QDBusArgument secret;
            secret.beginStructure();
            secret << session << QByteArray() << lockedPassword.toUtf8() << QStringLiteral("text/plain");
            secret.endStructure();
            QDBusInterface login(secrets, collection.path(), QStringLiteral("org.freedesktop.Secret.Collection"), bus);
            const QDBusMessage created
                = login.call(QStringLiteral("CreateItem"), properties, QVariant::fromValue(secret), true);
            ASSERT_EQ(created.type(), QDBusMessage::ReplyMessage) << created.errorMessage().toStdString();

            const QDBusMessage locked
                = secretService.call(QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath>{collection}));
            ASSERT_EQ(locked.type(), QDBusMessage::ReplyMessage) << locked.errorMessage().toStdString();
            // Locking asks nobody: it is done when the call returns, without
            // a prompt to complete.
            EXPECT_EQ(qdbus_cast<QList<QDBusObjectPath>>(locked.arguments().value(0)),
                      QList<QDBusObjectPath>{collection});
            EXPECT_EQ(qdbus_cast<QDBusObjectPath>(locked.arguments().value(1)).path(), QStringLiteral("/"));
            EXPECT_TRUE(login.property("Locked").toBool());
        }
        QDBusConnection::disconnectFromBus(name);
    }

    // In the child: the items of the Secret Service filed under `forService`
    // and `account`, as QtKeychain files them.
    static int itemsFiledFor(const QString& forService, const QString& account)
    {
        qDBusRegisterMetaType<QMap<QString, QString>>();
        QDBusInterface secrets(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                               QStringLiteral("org.freedesktop.Secret.Service"), QDBusConnection::sessionBus());
        const QMap<QString, QString> attributes{{QStringLiteral("server"), forService},
                                                {QStringLiteral("user"), account}};
        const QDBusMessage reply = secrets.call(QStringLiteral("SearchItems"), QVariant::fromValue(attributes));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
            ADD_FAILURE() << "SearchItems failed: " << reply.errorMessage().toStdString();
            return -1;
        }
        return qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0)).size()
            + qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)).size();
    }

    SecretServiceCredentialStore store;
};

TEST_F(SecretServiceCredentialStoreTest, ReadsBackWhatWasStoredAndFilesItInTheKeyring)
{
    if (!isChild())
        return runInChild({Session::WithKeyring});

    struct Case {
        const char* label;
        QString account;
        QString password;
    };
    const std::vector<Case> cases{
        {"separators and spaces", QStringLiteral("ann@example.net"), QStringLiteral(" p,w+d & x=1 %rd# ")},
        {"non-ASCII", QStringLiteral("zoë@example.net"), QStringLiteral("pässwörd ✓ 密码")},
        {"an empty password is an item", QStringLiteral("empty@example.net"), QStringLiteral("")},
        {"a long password", QStringLiteral("long@example.net"), QString(500, QLatin1Char('x'))},
    };

    testing::internal::CaptureStderr();
    for (const Case& c : cases)
        EXPECT_TRUE(store.storePassword(service, c.account, c.password)) << c.label;
    // Read back after every item is in, so that one that overwrote another shows.
    for (const Case& c : cases) {
        const QString read = store.passwordForAccount(service, c.account);
        EXPECT_FALSE(read.isNull()) << c.label;
        EXPECT_EQ(read, c.password) << c.label;
        EXPECT_EQ(itemsFiledFor(service, c.account), 1) << c.label;
    }
    const std::string log = testing::internal::GetCapturedStderr();

    // In the keyring, encrypted, and nowhere in the clear: not in the log,
    // not in a file of the home folder.
    QDirIterator files(qEnvironmentVariable("HOME"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QByteArrayList contents;
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            contents << file.readAll();
    }
    EXPECT_FALSE(contents.isEmpty()) << "the keyring keeps its items in the home folder";
    for (const Case& c : cases) {
        if (c.password.isEmpty())
            continue;
        EXPECT_EQ(log.find(c.password.toStdString()), std::string::npos) << c.label << "\n" << log;
        for (const QByteArray& content : contents)
            EXPECT_FALSE(content.contains(c.password.toUtf8())) << c.label;
    }
}

TEST_F(SecretServiceCredentialStoreTest, StoringAgainReplacesTheItem)
{
    if (!isChild())
        return runInChild({Session::WithKeyring});

    const QString account = QStringLiteral("ann@example.net");
    ASSERT_TRUE(store.storePassword(service, account, QStringLiteral("first")));
    ASSERT_TRUE(store.storePassword(service, account, QStringLiteral("second")));

    EXPECT_EQ(store.passwordForAccount(service, account), QStringLiteral("second"));
    EXPECT_EQ(itemsFiledFor(service, account), 1);
}

TEST_F(SecretServiceCredentialStoreTest, RemovingTakesOnlyThatAccountsItem)
{
    if (!isChild())
        return runInChild({Session::WithKeyring});

    ASSERT_TRUE(store.storePassword(service, QStringLiteral("old@example.net"), QStringLiteral("old-secret")));
    ASSERT_TRUE(store.storePassword(service, QStringLiteral("new@example.net"), QStringLiteral("new-secret")));

    EXPECT_TRUE(store.removePassword(service, QStringLiteral("old@example.net")));
    EXPECT_TRUE(store.lastFailure().isNull());
    EXPECT_EQ(itemsFiledFor(service, QStringLiteral("old@example.net")), 0);
    EXPECT_TRUE(store.passwordForAccount(service, QStringLiteral("old@example.net")).isNull());
    // An item that is not there is no failure of the keyring.
    EXPECT_TRUE(store.lastFailure().isNull());
    EXPECT_EQ(store.passwordForAccount(service, QStringLiteral("new@example.net")), QStringLiteral("new-secret"));
    EXPECT_TRUE(store.removePassword(service, QStringLiteral("nobody@example.net")));
}

TEST_F(SecretServiceCredentialStoreTest, AnAccountWithoutAnItemHasNoPassword)
{
    if (!isChild())
        return runInChild({Session::WithKeyring});

    ASSERT_TRUE(store.storePassword(service, QStringLiteral("ann@example.net"), QStringLiteral("secret-of-ann")));

    testing::internal::CaptureStderr();
    EXPECT_TRUE(store.passwordForAccount(service, QStringLiteral("bob@example.net")).isNull());
    EXPECT_TRUE(store.passwordForAccount(QStringLiteral("OtherService"), QStringLiteral("ann@example.net")).isNull());
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_NE(log.find("holds no stored sign-in"), std::string::npos) << log;
    for (const char* secret : {"bob@example.net", "ann@example.net", "secret-of-ann"})
        EXPECT_EQ(log.find(secret), std::string::npos) << log;
}

TEST_F(SecretServiceCredentialStoreTest, WithoutAUsableKeyringNothingIsReadOrStored)
{
    if (!isChild())
        return runInChild({Session::WithLockedKeyring, Session::WithUnansweredUnlockPrompt,
                           Session::WithoutSecretService, Session::NoBus});

    // In the locked keyring this account has an item, which must neither be
    // read, nor replaced, nor removed.
    const QString account = lockedAccount;
    const QString password = QStringLiteral("never-stored");
    const Session session = childSession();
    const bool locked = session == Session::WithLockedKeyring || session == Session::WithUnansweredUnlockPrompt;
    // A call waiting for an unlock prompt gives up after this.
    SecretServiceCredentialStore keyring(std::chrono::seconds(2));

    testing::internal::CaptureStderr();
    EXPECT_FALSE(keyring.storePassword(service, account, password));
    const QString storeFailure = keyring.lastFailure();
    EXPECT_TRUE(keyring.passwordForAccount(service, account).isNull());
    const QString readFailure = keyring.lastFailure();
    EXPECT_FALSE(keyring.removePassword(service, account));
    const QString removeFailure = keyring.lastFailure();
    const std::string log = testing::internal::GetCapturedStderr();

    const std::vector<const char*> logLines = session == Session::WithUnansweredUnlockPrompt
        ? std::vector{"did not answer within 2 seconds; the sign-in was not stored",
                      "did not answer within 2 seconds; no stored sign-in is used",
                      "did not answer within 2 seconds; the old sign-in was not removed"}
        : std::vector{"The keychain did not store the sign-in", "The keychain could not be read",
                      "The keychain did not remove the old sign-in"};
    for (const char* line : logLines)
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // The user is told why, in a sentence of its own.
    for (const QString& failure : {storeFailure, readFailure, removeFailure}) {
        EXPECT_FALSE(failure.isEmpty()) << log;
        if (locked) {
            EXPECT_TRUE(failure.contains(QLatin1String("locked"))) << failure.toStdString();
        }
    }
    if (locked) {
        EXPECT_EQ(itemsFiledFor(service, account), 1);
    }
    for (const QString& secret : {account, password, lockedPassword})
        EXPECT_EQ(log.find(secret.toStdString()), std::string::npos) << log;
    // No plain-text copy either.
    QDirIterator files(qEnvironmentVariable("HOME"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray content = file.readAll();
            for (const QString& secret : {password, lockedPassword})
                EXPECT_FALSE(content.contains(secret.toUtf8())) << file.fileName().toStdString();
        }
    }
}

// The stored sign-in's rules (service/StoredSignIn.h) run against the same
// keyring as the store they keep in step with the name in the defaults.
TEST_F(SecretServiceCredentialStoreTest, TheStoredSignInKeepsTheNameAndTheKeyringInStep)
{
    if (!isChild())
        return runInChild({Session::WithKeyring});

    QTemporaryDir folder;
    Defaults defaults(QStringLiteral("com.fenwhist.tarnapp"), folder.path());
    const QString name = QStringLiteral("tarnManagerUsername");
    EXPECT_TRUE(StoredSignIn::load(defaults, store).account.isEmpty());

    EXPECT_TRUE(
        StoredSignIn::store(defaults, store, QStringLiteral("old@example.net"), QStringLiteral("old-secret")).isNull());
    EXPECT_TRUE(
        StoredSignIn::store(defaults, store, QStringLiteral("new@example.net"), QStringLiteral("new-secret")).isNull());
    // The item of the old name became the new one's.
    EXPECT_EQ(defaults.stringForKey(name), QStringLiteral("new@example.net"));
    EXPECT_EQ(itemsFiledFor(service, QStringLiteral("old@example.net")), 0);
    const StoredSignIn::Loaded loaded = StoredSignIn::load(defaults, store);
    EXPECT_EQ(loaded.account, QStringLiteral("new@example.net"));
    EXPECT_EQ(loaded.password, QStringLiteral("new-secret"));
    EXPECT_TRUE(loaded.failure.isNull());

    // A name whose item is gone is a broken sign-in: forgotten, and the
    // automatic login with it.
    defaults.setBool(QStringLiteral("tarnUseAutoLogin"), true);
    ASSERT_TRUE(store.removePassword(service, QStringLiteral("new@example.net")));
    const StoredSignIn::Loaded broken = StoredSignIn::load(defaults, store);
    EXPECT_TRUE(broken.password.isNull());
    EXPECT_TRUE(broken.failure.isNull());
    EXPECT_TRUE(defaults.stringForKey(name).isEmpty());
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("tarnUseAutoLogin")));
}

TEST_F(SecretServiceCredentialStoreTest, WithoutAUsableKeyringTheStoredSignInStaysAsItWas)
{
    if (!isChild())
        return runInChild({Session::WithoutSecretService});

    QTemporaryDir folder;
    Defaults defaults(QStringLiteral("com.fenwhist.tarnapp"), folder.path());
    const QString name = QStringLiteral("tarnManagerUsername");
    defaults.setString(name, QStringLiteral("ann@example.net"));
    defaults.setBool(QStringLiteral("tarnUseAutoLogin"), true);
    SecretServiceCredentialStore keyring(std::chrono::seconds(2));

    const StoredSignIn::Loaded loaded = StoredSignIn::load(defaults, keyring);
    EXPECT_EQ(loaded.account, QStringLiteral("ann@example.net"));
    EXPECT_TRUE(loaded.password.isNull());
    EXPECT_FALSE(loaded.failure.isEmpty());
    const QString why = StoredSignIn::store(defaults, keyring, QStringLiteral("bob@example.net"), QStringLiteral("pw"));
    EXPECT_FALSE(why.isEmpty());

    EXPECT_EQ(defaults.stringForKey(name), QStringLiteral("ann@example.net"));
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("tarnUseAutoLogin")));
}

} // namespace
