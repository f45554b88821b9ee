#include "service/TARNAgentServiceClient.h"

#include "support/DevServerProcess.h"
#include "support/PseudoTerminal.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <ostream>
#include <regex>
#include <unistd.h>

// GoogleTest finds PrintTo through the argument's namespace, so this one stands in the global
// namespace, where QString lives, and not in the unnamed one below.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// The limit for a whole run to end; the waits for a transfer to begin pass a shorter one.
constexpr int patienceMilliseconds = 90000;
// An address with no socket behind it, so that the child cannot reach the desktop's buses.
const QString noBus = QStringLiteral("unix:path=/nonexistent/tarn-receive-test-bus");

// The same seed gives the same bytes on each run, so a failure can be repeated. Deliveries in one
// test use different seeds, which makes swapped contents show.
QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& byte : data)
        byte = char(generator.bounded(256));
    return data;
}

// The marker keeps a file that cannot be opened apart from an empty one, and makes the comparison
// fail with a readable text.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Every file below `folder`, relative to it, sorted; hidden ones too.
QStringList filesBelow(const QString& folder)
{
    // A folder that does not exist gives an empty list, just as an empty folder does. The sort is
    // needed because QDirIterator promises no order.
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// A terminal for a program's standard error, and everything drawn on it.
class ProgramTerminal : public PseudoTerminal {
public:
    ProgramTerminal()
        : PseudoTerminal(400)
    {
    }
    const QByteArray& drawn()
    {
        m_drawn += QByteArray::fromStdString(take(0));
        return m_drawn;
    }

private:
    QByteArray m_drawn;
};

// Runs the event loop (the stand-in's answers to the test) until `done`.
bool waitFor(const std::function<bool()>& done, int milliseconds = patienceMilliseconds)
{
    return QTest::qWaitFor(done, milliseconds);
}

// An exit code of -1 means that the program crashed or was killed, which no expected code in these
// tests equals.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;

    // Reads one object per line of output. A line that is not a JSON object still adds an empty
    // one, so stray output changes the count the tests check.
    QList<QJsonObject> jsonLines() const
    {
        QList<QJsonObject> objects;
        for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            objects << QJsonDocument::fromJson(line.toUtf8()).object();
        return objects;
    }
};

// tarn-receive run as a person runs it, with a home, caches, settings and a
// runtime folder of its own, against a stand-in of the test's own. Its
// configuration folder is the stand-in's, so that the decrypt tool finds the
// stand-in's delivery key, and the agent's settings file is found there too.
class ReceiverRun : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isReady()) << server.standardError().toStdString();
        ASSERT_TRUE(QDir().mkpath(folder()));
        // A runtime folder is its user's alone.
        ASSERT_TRUE(QDir().mkpath(path("runtime")));
        QFile::setPermissions(path("runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QString path(const QString& name) const { return root.filePath(name); }
    QString folder() const { return path("received"); }
    QString temporaryFolder() const { return path("runtime/tarn-receive"); }
    // Kept across runs: the partial files and the download journal.
    QString downloadFolder() const { return path("state/tarn-receive"); }
    QString partialsFolder() const { return downloadFolder() + "/partials"; }
    QString userSettingsFile() const { return server.configHome() + "/fenwhist/com.fenwhist.tarnapp.conf"; }

    // A token the stand-in tied to the sample user, as a sign-in would.
    QString token() const
    {
        // Each call asks the server again. The checks are EXPECT because ASSERT returns without a
        // value and cannot stand in a function that returns one.
        const DevServerProcess::Answer answer = server.request("/devserver/sessions", "user=sample");
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        return QJsonDocument::fromJson(answer.body).object().value("token").toString();
    }

    // The usual run: this stand-in, a token of the sample user, the test's
    // folder.
    QStringList receiveArguments(const QStringList& more) const
    {
        // Fetches a token while building the list, so call it before anything that expires the
        // user's tokens.
        return QStringList{"--host", server.authority(), "--token", token(), "--folder", folder()} + more;
    }

    // `standardError`, when given, becomes the program's standard error (a
    // terminal's side, for the progress line).
    std::unique_ptr<QProcess> start(const QStringList& arguments, int standardError = -1) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", path("home"));
        environment.insert("XDG_CONFIG_HOME", server.configHome());
        environment.insert("XDG_CACHE_HOME", path("cache"));
        environment.insert("XDG_RUNTIME_DIR", path("runtime"));
        environment.insert("XDG_STATE_HOME", path("state"));
        environment.insert("DBUS_SESSION_BUS_ADDRESS", noBus);
        environment.insert("DBUS_SYSTEM_BUS_ADDRESS", noBus);
        environment.remove("TARN_RESOURCES_DIR");
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        if (standardError >= 0)
            process->setChildProcessModifier([standardError] { ::dup2(standardError, STDERR_FILENO); });
        process->start(TARN_RECEIVE_PATH, arguments);
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }

    static Outcome finish(QProcess& process)
    {
        // Waits by running events instead of blocking, so that the test's side stays responsive
        // while the child works.
        EXPECT_TRUE(waitFor([&process] { return process.state() == QProcess::NotRunning; }))
            << "tarn-receive did not end";
        // A child that overran the limit is killed and waited for, so that the process object is
        // not destroyed while it runs and the output so far can still be shown.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
        // QProcess gives a meaningful exit code only after a normal exit, hence the -1 otherwise.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }

    Outcome run(const QStringList& arguments, int standardError = -1) const
    {
        return finish(*start(arguments, standardError));
    }
    QString logFile() const { return path("cache/tarn-receive/tarn-receive.log"); }

    // Reads the journal anew on each call, so it can serve as the condition of a wait while the
    // child is running.
    int calls(const QString& operation) const
    {
        int count = 0;
        for (const QJsonValue& call : server.journal("download-calls"))
            count += call["operation"].toString() == operation;
        return count;
    }

    // A member, so each test gets a server process of its own.
    DevServerProcess server;
    QTemporaryDir root;
};

// The runs that sign in with a token the stand-in issued.
using TarnReceiveToolTest = ReceiverRun;

using TarnReceiveUsageTest = ReceiverRun;

} // namespace

TEST_F(TarnReceiveToolTest, OnceDrainsEveryDeliveryIntoTheFolderAndLeavesTheUsersSettingsAlone)
{
    const QByteArray video = randomBytes(300000, 1);
    const QByteArray song = randomBytes(40000, 2);
    const QByteArray secret = randomBytes(50000, 3);
    server.addDelivery("a-clip.mov", video,
                       "<Download><Video><Title>Clip</Title><Artist>Ann</Artist></Video></Download>");
    server.addDelivery("b-song.wav", song,
                       "<Download><Audio><Title>Song</Title><Artist>Bo</Artist></Audio>"
                       "<Release><Title>Debut</Title><Artist>Bo</Artist><ReleaseID>5</ReleaseID></Release></Download>");
    server.addDelivery(
        "c-secret.wav", secret,
        "<Download encrypted=\"true\"><Audio><Title>Secret</Title><Artist>Cy</Artist></Audio></Download>");
    // The user's own settings: a host this run overrides, and a sidecar
    // folder it keeps.
    const QByteArray userSettings
        = "[General]\ntarnHost=nowhere.invalid\nxmlDowloadFolder=" + path("sidecars").toUtf8() + "\n";
    DevServerProcess::writeFile(userSettingsFile(), userSettings);
    QDir().mkpath(path("sidecars"));
    // The sidecars come late, after the last poll has found nothing more.
    ASSERT_TRUE(server.setFaults("delayTarget=GetAssetXml&delayMilliseconds=1000&delayTimes=-1"));

    const Outcome run = this->run(receiveArguments({"--once", "--json"}));

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QList<QJsonObject> results = run.jsonLines();
    ASSERT_EQ(results.size(), 3) << run.out.toStdString() << run.err.toStdString();
    const struct {
        const char* name;
        const char* type;
        qint64 bytes; // -1: the encrypted copy, larger than the file
        const char* md5;
        QString path;
        QByteArray content;
    } expected[] = {
        {"Ann Clip.mov", "Video", video.size(), "match", folder() + "/Ann Clip.mov", video},
        {"Bo Song.wav", "Audio", song.size(), "not checked", folder() + "/Bo Debut/Bo Song.wav", song},
        {"Cy Secret.wav", "Audio", -1, "not checked", folder() + "/Cy Secret.wav", secret},
    };
    for (int i = 0; i < 3; ++i) {
        const QJsonObject& result = results[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(result["name"].toString(), expected[i].name);
        EXPECT_EQ(result["type"].toString(), expected[i].type);
        EXPECT_EQ(result["outcome"].toString(), "completed") << result["message"].toString().toStdString();
        EXPECT_EQ(result["md5"].toString(), expected[i].md5);
        EXPECT_EQ(result["path"].toString(), expected[i].path);
        if (expected[i].bytes >= 0)
            EXPECT_EQ(result["bytes"].toInteger(), expected[i].bytes);
        else
            EXPECT_GT(result["bytes"].toInteger(), secret.size());
        EXPECT_TRUE(result.contains("transferSeconds"));
        EXPECT_EQ(result["resumedFrom"].toInteger(-1), 0) << "nothing was left to take up";
        EXPECT_EQ(readFile(expected[i].path), expected[i].content);
    }
    // The run waited for each sidecar's reply.
    EXPECT_EQ(filesBelow(path("sidecars")), QStringList({"Ann Clip.xml", "Bo Song.xml", "Cy Secret.xml"}));
    EXPECT_EQ(calls("DownloadAsset_Completed"), 3);
    EXPECT_EQ(calls("DownloadAsset"), 4) << "one poll, then one after each asset";
    EXPECT_EQ(readFile(userSettingsFile()), userSettings) << "the run's settings went to the user's file";
    EXPECT_EQ(filesBelow(temporaryFolder()), QStringList()) << "the private folder is emptied at the end";
    EXPECT_EQ(QFileInfo(temporaryFolder()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

TEST_F(TarnReceiveToolTest, AMissingDownloadFolderIsNamedInFullOrMadeWithCreateFolder)
{
    const QString missing = path("Station/Downloads");
    DevServerProcess::writeFile(userSettingsFile(),
                                "[General]\naudioDownloadFolder=" + missing.toUtf8()
                                    + "\nvideoDownloadFolder=" + missing.toUtf8() + "\n");
    const QByteArray content = randomBytes(5000, 4);
    server.addDelivery("rota.pdf", content);
    const QStringList arguments{"--host", server.authority(), "--token", token(), "--once", "--json"};

    // Without the option the delivery waits and the run says where and why.
    const Outcome refused = run(arguments);
    EXPECT_EQ(refused.exitCode, 1) << refused.err.toStdString();
    const QList<QJsonObject> refusals = refused.jsonLines();
    ASSERT_EQ(refusals.size(), 1) << refused.out.toStdString() << refused.err.toStdString();
    const QString message = QStringLiteral("the download folder \"%1\" is missing: create it (--create-folder), or "
                                           "choose another with --folder")
                                .arg(missing);
    EXPECT_EQ(refusals[0]["outcome"].toString(), "failed");
    EXPECT_EQ(refusals[0]["message"].toString(), message);
    EXPECT_TRUE(refused.err.contains(message)) << refused.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(calls("DownloadAsset_Failed"), 0) << "the delivery waits for the next run";

    // With it the folder is made and the same delivery arrives.
    const Outcome created = run(arguments + QStringList{"--create-folder"});
    EXPECT_EQ(created.exitCode, 0) << created.err.toStdString();
    const QList<QJsonObject> results = created.jsonLines();
    ASSERT_EQ(results.size(), 1) << created.out.toStdString() << created.err.toStdString();
    EXPECT_EQ(results[0]["outcome"].toString(), "completed") << results[0]["message"].toString().toStdString();
    EXPECT_EQ(results[0]["path"].toString(), missing + "/rota.pdf");
    EXPECT_EQ(readFile(missing + "/rota.pdf"), content);
}

// The delivery's document states a hash that its bytes do not have. Without --json the result is
// one line of text, and the run must exit with 1, report the failure to the server once and leave
// neither a received nor a temporary file.
TEST_F(TarnReceiveToolTest, AHashMismatchFailsTheRunAndFilesNothing)
{
    server.addDelivery("clip.mov", randomBytes(5000, 4),
                       "<Download><Video><Title>Clip</Title><Artist>Ann</Artist>"
                       "<CRCCheck>00000000000000000000000000000000</CRCCheck></Video></Download>");

    const Outcome text = run(receiveArguments({"--once"}));

    EXPECT_EQ(text.exitCode, 1) << text.err.toStdString();
    EXPECT_TRUE(text.out.startsWith("failed Ann Clip.mov: ")) << text.out.toStdString();
    EXPECT_EQ(text.out.count('\n'), 1) << text.out.toStdString();
    EXPECT_EQ(filesBelow(folder()), QStringList());
    EXPECT_EQ(calls("DownloadAsset_Failed"), 1);
    EXPECT_EQ(filesBelow(temporaryFolder()), QStringList());
}

TEST_F(TarnReceiveUsageTest, UsageErrorsExitWithTwoBeforeAnythingIsSent)
{
    const QString someToken = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const struct {
        const char* label;
        QStringList arguments;
        const char* says;
    } cases[] = {
        {"neither token nor user", {"--host", server.authority(), "--once"}, "either --token or --user"},
        {"both token file and user",
         {"--token-file", path("token"), "--user", "sample", "--https"},
         "either --token or --user"},
        {"both token file and token",
         {"--token-file", path("token"), "--token", someToken},
         "either --token or --user"},
        {"both token and user", {"--token", someToken, "--user", "sample", "--https"}, "either --token or --user"},
        {"stored sign-in over http", {"--host", server.authority(), "--user", "sample"}, "--https"},
        {"a host with a path", {"--host", "example.net/x", "--token", someToken}, "--host"},
        {"a host with a bad port", {"--host", "example.net:99999", "--token", someToken}, "--host"},
        {"a token that is no token", {"--token", "a b&c", "--host", server.authority()}, "--token"},
        {"a folder that is missing", {"--token", someToken, "--folder", path("missing")}, "--folder"},
        {"an option twice", {"--token", someToken, "--token", someToken}, "more than once"},
        {"an unknown option", {"--token", someToken, "--everything"}, "everything"},
        {"an argument", {"--token", someToken, "stray"}, "stray"},
        {"no service host anywhere", {"--token", someToken, "--once"}, "no service host"},
    };
    for (const auto& c : cases) {
        const Outcome run = this->run(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << c.label << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.says)) << c.label << ": " << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << c.label;
    }
    EXPECT_EQ(server.journal("download-calls").size(), 0);
}

TEST_F(TarnReceiveToolTest, AnInterruptCancelsTheTransferUnderWayAndEndsTheRun)
{
    server.addDelivery("big.mov", randomBytes(8 << 20, 5));
    // Every connection breaks after 64 KiB and the transport waits a second
    // before it resumes: the transfer is under way for seconds.
    ASSERT_TRUE(server.setFaults("downloadDropAfterBytes=65536&downloadDropTimes=-1"));
    const std::unique_ptr<QProcess> process = start(receiveArguments({"--json"}));
    ASSERT_TRUE(waitFor(
        [this] {
            const QFileInfoList files = QDir(partialsFolder()).entryInfoList(QDir::Files);
            return !files.isEmpty() && files.constFirst().size() > 0;
        },
        30000))
        << "no transfer started";
    ::kill(pid_t(process->processId()), SIGINT);
    const Outcome run = finish(*process);

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QList<QJsonObject> results = run.jsonLines();
    ASSERT_EQ(results.size(), 1) << run.out.toStdString();
    EXPECT_EQ(results[0]["outcome"].toString(), "cancelled");
    EXPECT_EQ(results[0]["md5"].toString(), "not checked");
    EXPECT_EQ(calls("DownloadAsset_Cancelled"), 1);
    EXPECT_EQ(filesBelow(folder()), QStringList());
    EXPECT_EQ(filesBelow(temporaryFolder()), QStringList());
    // What came stays for the next offer of the delivery.
    const QFileInfoList kept = QDir(partialsFolder()).entryInfoList(QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_GT(kept[0].size(), 0);
}

// Covers a token that is dead before the first call and one that dies while a file is on its way.
// Both must exit with 1, but with different messages, which shows that each case took its own
// path.
TEST_F(TarnReceiveToolTest, AnExpiredSessionEndsTheRunWithAMessage)
{
    const struct {
        const char* label;
        bool expireBeforeTheRun;
        const char* says;
    } cases[] = {
        {"before the run", true, "TOKEN_EXPIRED"},
        {"during a transfer", false, "the service ended the session"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Both rows use the same file name, so the second writes over whatever the first left in
        // the outbox.
        DevServerProcess::writeFile(server.statePath("outbox/song.wav"), randomBytes(20000, 6));
        // Comes before the expiry, so the token is valid when issued. The second row needs a fresh
        // one because the first row expired the user's tokens.
        const QStringList arguments = receiveArguments({"--once", "--json"});
        if (c.expireBeforeTheRun)
            ASSERT_EQ(server.request("/devserver/expire-tokens", "user=sample").status, 200);
        else
            ASSERT_TRUE(server.setFaults("delayTarget=files&delayMilliseconds=1500"));
        const std::unique_ptr<QProcess> process = start(arguments);
        if (!c.expireBeforeTheRun) {
            // Once the asset is offered its file is held back a moment, in
            // which the session ends.
            ASSERT_TRUE(waitFor([this] { return calls("DownloadAsset") > 0; }, 30000));
            // Must happen within the 1500 milliseconds for which the file is held back, so it
            // follows directly on the wait.
            ASSERT_EQ(server.request("/devserver/expire-tokens", "user=sample").status, 200);
        }
        const Outcome run = finish(*process);
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
        // The private folder must be empty even when the session ended in the middle of a
        // transfer.
        EXPECT_EQ(filesBelow(temporaryFolder()), QStringList());
    }
}

TEST_F(TarnReceiveToolTest, TextFromTheServiceCannotForgeLinesOnStandardOutputTheProgressLineOrTheLog)
{
    // A title with a line break, a terminal's "erase line" and a result line
    // of its own making.
    const QString forged = "Clip\n\x1b[2Kcompleted Fake.wav -> /tmp/Fake.wav";
    const QString shown = R"(Clip\n\x1b[2Kcompleted Fake.wav -> +tmp+Fake.wav)";
    const QByteArray title = "Clip&#10;&#27;[2Kcompleted Fake.wav -&gt; /tmp/Fake.wav";
    const QByteArray song = randomBytes(20000, 7);
    server.addDelivery("a-song.wav", song,
                       "<Download><Audio><Title>" + title + "</Title><Artist>Ann</Artist></Audio></Download>");

    ProgramTerminal terminal;
    ASSERT_GE(terminal.terminal(), 0);
    const std::unique_ptr<QProcess> process = start(receiveArguments({"--once"}), terminal.terminal());
    EXPECT_TRUE(waitFor([&] {
        terminal.drawn();
        return process->state() == QProcess::NotRunning;
    }));
    const Outcome text = finish(*process);

    EXPECT_EQ(text.exitCode, 0) << text.out.toStdString();
    const QString name = "Ann " + forged.section('/', 0, 0) + "+tmp+Fake.wav.wav";
    EXPECT_EQ(readFile(folder() + "/" + name), song) << "the delivery itself is filed as it came";
    const QString escapedName = "Ann " + shown + ".wav";
    EXPECT_EQ(text.out, "completed " + escapedName + " -> " + folder() + "/" + escapedName + "\n");
    const QByteArray drawn = terminal.drawn();
    EXPECT_TRUE(drawn.contains(escapedName.toUtf8())) << drawn.toStdString();
    EXPECT_FALSE(drawn.contains("\x1b[2Kcompleted")) << drawn.toStdString();
    EXPECT_FALSE(drawn.contains("Clip\n")) << drawn.toStdString();

    // Every line of the log is one of its own, headed by its time stamp.
    const QByteArray log = readFile(logFile());
    EXPECT_TRUE(log.contains(shown.toUtf8())) << log.toStdString();
    const std::regex header(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} tarn-receive\[\d+\] [^\x1b\r]*)");
    for (const QByteArray& line : log.split('\n')) {
        if (!line.isEmpty()) {
            EXPECT_TRUE(std::regex_match(line.toStdString(), header)) << line.toStdString();
        }
    }

    // JSON has escapes of its own, and the name as it came.
    server.addDelivery("b-song.wav", song,
                       "<Download><Audio><Title>" + title + "</Title><Artist>Bo</Artist></Audio></Download>");
    const Outcome json = run(receiveArguments({"--once", "--json"}));
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    EXPECT_EQ(json.out.count('\n'), 1) << json.out.toStdString();
    EXPECT_FALSE(json.out.contains('\x1b')) << json.out.toStdString();
    const QList<QJsonObject> results = json.jsonLines();
    ASSERT_EQ(results.size(), 1) << json.out.toStdString();
    EXPECT_EQ(results[0]["name"].toString(), "Bo " + forged.section('/', 0, 0) + "+tmp+Fake.wav.wav");
}

TEST_F(TarnReceiveToolTest, TheTokenComesFromAPrivateFileOrStandardInputInPlaceOfTheCommandLine)
{
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QString valid = token();
    const struct {
        const char* label;
        QByteArray content; // null: no file at all
        QFileDevice::Permissions permissions;
        bool fromStandardInput;
        int exitCode;
        const char* says; // on standard error; empty for a run that receives
    } cases[] = {
        {"a file of one line", valid.toUtf8() + "\n", ownerOnly, false, 0, ""},
        {"standard input, blanks around", "  " + valid.toUtf8() + " \r\n", {}, true, 0, ""},
        {"a missing file", QByteArray(), ownerOnly, false, 2, "cannot open the token file"},
        {"a file too large", QByteArray(64 * 1024, 'a'), ownerOnly, false, 2, "is larger than"},
        {"an empty file", "\n \n", ownerOnly, false, 2, "holds no token"},
        {"standard input with nothing", "", {}, true, 2, "holds no token"},
        {"two lines", valid.toUtf8() + "\n" + valid.toUtf8() + "\n", ownerOnly, false, 2, "more than one line"},
        {"a file others may read", valid.toUtf8() + "\n", ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther,
         false, 2, "chmod 600 "},
        {"a folder", QByteArray(), ownerOnly, false, 2, "not a regular file"},
        {"not a token", "a b&c\n", ownerOnly, false, 2, "letters, digits"},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString tokenFile = path(QStringLiteral("token-%1").arg(++number));
        if (QByteArray(c.label) == "a folder")
            ASSERT_TRUE(QDir().mkpath(tokenFile));
        else if (!c.content.isNull() && !c.fromStandardInput) {
            DevServerProcess::writeFile(tokenFile, c.content);
            ASSERT_TRUE(QFile::setPermissions(tokenFile, c.permissions));
        }
        server.addDelivery(QStringLiteral("song-%1.wav").arg(number), randomBytes(2000, quint32(number)));
        const QStringList arguments{"--host",
                                    server.authority(),
                                    "--folder",
                                    folder(),
                                    "--once",
                                    "--token-file",
                                    c.fromStandardInput ? QStringLiteral("-") : tokenFile};
        const std::unique_ptr<QProcess> process = start(arguments);
        if (c.fromStandardInput)
            process->write(c.content);
        process->closeWriteChannel();
        const Outcome run = finish(*process);

        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
        if (c.exitCode == 0) {
            EXPECT_EQ(
                run.out,
                QStringLiteral("completed Unknown song-%1.wav -> %2/Unknown song-%1.wav\n").arg(number).arg(folder()));
        } else {
            EXPECT_EQ(run.out, "");
            EXPECT_FALSE(run.err.contains(valid)) << "the token is never shown";
        }
    }
    EXPECT_EQ(calls("DownloadAsset_Completed"), 2);
}

TEST_F(TarnReceiveToolTest, ARunKilledAnywhereInTheChainIsFinishedByTheNextWithOneCompletionPerDelivery)
{
    const QByteArray song = randomBytes(60000, 7);
    const QByteArray secret = randomBytes(60000, 8);
    const QByteArray clip = randomBytes(4 << 20, 9);
    // Where the run is when it is killed: each is held there by a fault.
    enum class KillPoint { SidecarAsked, CompletionSent, PartialHeld };
    const struct {
        const char* label;
        const char* file;
        QByteArray sidecar;
        QByteArray content;
        QString filedAs;
        QByteArray faults;
        KillPoint point;
    } cases[] = {
        {"while its sidecar is fetched, before it is filed", "a-song.wav",
         "<Download><Audio><Title>Song</Title><Artist>Bo</Artist></Audio></Download>", song, "Bo Song.wav",
         "delayTarget=GetAssetXml&delayMilliseconds=20000", KillPoint::SidecarAsked},
        {"before an encrypted delivery is decrypted", "b-secret.wav",
         "<Download encrypted=\"true\"><Audio><Title>Secret</Title><Artist>Cy</Artist></Audio></Download>", secret,
         "Cy Secret.wav", "delayTarget=GetAssetXml&delayMilliseconds=20000", KillPoint::SidecarAsked},
        {"while the service is told", "c-tune.wav",
         "<Download><Audio><Title>Tune</Title><Artist>Dee</Artist></Audio></Download>", song, "Dee Tune.wav",
         "delayTarget=DownloadAsset_Completed&delayMilliseconds=20000", KillPoint::CompletionSent},
        {"while the file is fetched", "d-clip.mov",
         "<Download><Video><Title>Clip</Title><Artist>Ann</Artist></Video></Download>", clip, "Ann Clip.mov",
         "downloadDropAfterBytes=65536&downloadDropTimes=-1", KillPoint::PartialHeld},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        server.addDelivery(c.file, c.content, c.sidecar);
        ASSERT_EQ(server.request("/devserver/faults", "clear=1&" + c.faults).status, 200);
        const int sidecarsBefore = calls("GetAssetXml");
        const int completionsBefore = calls("DownloadAsset_Completed");
        const std::unique_ptr<QProcess> killed = start(receiveArguments({"--once"}));
        ASSERT_TRUE(waitFor(
            [&] {
                switch (c.point) {
                case KillPoint::SidecarAsked:
                    return calls("GetAssetXml") > sidecarsBefore;
                case KillPoint::CompletionSent:
                    return calls("DownloadAsset_Completed") > completionsBefore;
                case KillPoint::PartialHeld:
                    break;
                }
                const QFileInfoList files = QDir(partialsFolder()).entryInfoList(QDir::Files);
                return !files.isEmpty() && files.constFirst().size() > 0;
            },
            30000))
            << "the run never got there";
        killed->kill();
        killed->waitForFinished();
        ASSERT_EQ(server.request("/devserver/faults", "clear=1").status, 200);

        const Outcome rerun = run(receiveArguments({"--once"}));
        EXPECT_EQ(rerun.exitCode, 0) << rerun.out.toStdString() << rerun.err.toStdString();
        EXPECT_EQ(readFile(folder() + "/" + c.filedAs), c.content) << rerun.out.toStdString();
        int completions = 0;
        for (const QJsonValue& call : server.journal("download-calls"))
            completions += call["operation"].toString() == "DownloadAsset_Completed" && call["file"] == c.file;
        EXPECT_EQ(completions, 1);
    }
    EXPECT_EQ(filesBelow(folder()),
              QStringList({"Ann Clip.mov", "Ann Clip.xml", "Bo Song.wav", "Bo Song.xml", "Cy Secret.wav",
                           "Cy Secret.xml", "Dee Tune.wav", "Dee Tune.xml"}));
    EXPECT_EQ(filesBelow(partialsFolder()), QStringList()) << "nothing is left over";
}

TEST_F(TarnReceiveToolTest, AResumedTransferShowsTheWholeFileOnItsProgressLine)
{
    // 4 MiB, of which a killed run left the first part.
    const QByteArray clip = randomBytes(4 << 20, 11);
    server.addDelivery("clip.mov", clip, "<Download><Video><Title>Clip</Title><Artist>Ann</Artist></Video></Download>");
    ASSERT_EQ(server.request("/devserver/faults", "downloadDropAfterBytes=65536&downloadDropTimes=-1").status, 200);
    const std::unique_ptr<QProcess> killed = start(receiveArguments({"--once"}));
    ASSERT_TRUE(waitFor(
        [&] {
            const QFileInfoList files = QDir(partialsFolder()).entryInfoList(QDir::Files);
            return !files.isEmpty() && files.constFirst().size() > 0;
        },
        30000));
    killed->kill();
    killed->waitForFinished();
    ASSERT_EQ(server.request("/devserver/faults", "clear=1").status, 200);

    ProgramTerminal terminal;
    ASSERT_GE(terminal.terminal(), 0);
    const std::unique_ptr<QProcess> process = start(receiveArguments({"--once"}), terminal.terminal());
    EXPECT_TRUE(waitFor([&] {
        terminal.drawn();
        return process->state() == QProcess::NotRunning;
    }));
    const Outcome rerun = finish(*process);
    ASSERT_EQ(rerun.exitCode, 0) << rerun.err.toStdString();
    EXPECT_EQ(readFile(folder() + "/Ann Clip.mov"), clip);
    // The line counts what the earlier run left with what this one brought.
    const QByteArray drawn = terminal.drawn();
    EXPECT_TRUE(drawn.contains("100%  4.0 MiB of 4.0 MiB")) << drawn.toStdString();
}

TEST_F(TarnReceiveToolTest, AFailedPollSaysWhetherTheServiceWasUnreachableOrFailing)
{
    const struct {
        const char* label;
        // Stops the stand-in while the poll waits for its answer.
        bool serviceGoesAway;
        QByteArray faults;
        const char* says;
    } cases[] = {
        {"the service fails", false, "errorTarget=DownloadAsset&errorStatus=503", "failed with HTTP status 503"},
        // Last: the stand-in is gone after it.
        {"the service goes away", true, "delayTarget=DownloadAsset&delayMilliseconds=20000", "could not be reached"},
    };
    QStringList lines;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(server.setFaults(c.faults));
        // The log is kept across runs: this run's poll is one more line.
        const qsizetype pollsBefore = readFile(logFile()).count("Checking for downloads");
        const std::unique_ptr<QProcess> process = start(receiveArguments({"--once"}));
        if (c.serviceGoesAway) {
            ASSERT_TRUE(waitFor(
                [this, pollsBefore] { return readFile(logFile()).count("Checking for downloads") > pollsBefore; },
                30000));
            server.stop();
        }
        const Outcome run = finish(*process);
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        const QStringList failed = run.err.split('\n').filter("checking for deliveries failed");
        ASSERT_EQ(failed.size(), 1) << run.err.toStdString();
        EXPECT_TRUE(failed.first().contains(c.says)) << run.err.toStdString();
        lines << failed.first();
    }
    EXPECT_NE(lines.at(0), lines.at(1));
}

TEST_F(TarnReceiveToolTest, HistoryListsTheDeliveriesOfEarlierRunsWithWhereTheyWentAndWhy)
{
    const QByteArray song = randomBytes(30000, 11);
    const QByteArray clip = randomBytes(60000, 12);
    // An artist with a line break and a terminal's "erase line".
    server.addDelivery("a-song.wav", song,
                       "<Download><Audio><Title>Song</Title><Artist>Bo&#10;&#27;[2K</Artist></Audio>"
                       "<Release><Title>Debut</Title><Artist>Bo</Artist><ReleaseID>5</ReleaseID></Release></Download>");
    server.addDelivery("b-clip.mov", clip,
                       "<Download><Video><Title>Clip</Title><Artist>Ann</Artist></Video></Download>");
    const Outcome first = run(receiveArguments({"--once", "--json"}));
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const QList<QJsonObject> received = first.jsonLines();
    ASSERT_EQ(received.size(), 2) << first.out.toStdString();
    server.addDelivery("c-bad.mov", randomBytes(5000, 13),
                       "<Download><Video><Title>Bad</Title><CRCCheck>00000000000000000000000000000000</CRCCheck>"
                       "</Video></Download>");
    const Outcome second = run(receiveArguments({"--once"}));
    ASSERT_EQ(second.exitCode, 1) << second.out.toStdString();

    const Outcome json = run({"--history", "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QList<QJsonObject> entries = json.jsonLines();
    ASSERT_EQ(entries.size(), 3) << json.out.toStdString();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i]["outcome"].toString(), "completed");
        EXPECT_EQ(entries[i]["name"].toString(), received[i]["name"].toString());
        EXPECT_EQ(entries[i]["path"].toString(), received[i]["path"].toString());
        EXPECT_TRUE(QFileInfo(entries[i]["path"].toString()).isFile());
        EXPECT_TRUE(QDateTime::fromString(entries[i]["ended"].toString(), Qt::ISODateWithMs).isValid());
        EXPECT_GE(entries[i]["seconds"].toDouble(-1), 0);
    }
    EXPECT_EQ(entries[0]["bytes"].toInteger(), song.size());
    EXPECT_EQ(entries[0]["kind"].toString(), "Audio");
    EXPECT_EQ(entries[0]["from"].toString(), "Bo\n\x1b[2K / Debut");
    EXPECT_EQ(entries[1]["bytes"].toInteger(), clip.size());
    EXPECT_EQ(entries[1]["from"].toString(), "Ann");
    EXPECT_EQ(entries[2]["outcome"].toString(), "failed");
    EXPECT_EQ(entries[2]["kind"].toString(), "Video");
    EXPECT_EQ(entries[2]["path"].toString(), "");
    EXPECT_FALSE(entries[2]["message"].toString().isEmpty());

    const Outcome text = run({"--history"});
    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    const QStringList lines = text.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << text.out.toStdString();
    // The artist's control characters, as the text shows them.
    const auto shown = [](QString text) { return text.replace("\n", R"(\n)").replace("\x1b", R"(\x1b)"); };
    EXPECT_TRUE(lines[0].contains(" completed " + shown(received[0]["name"].toString())
                                  + R"( from Bo\n\x1b[2K / Debut -> )" + shown(received[0]["path"].toString())
                                  + ", 30000 bytes, "))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(" completed " + received[1]["name"].toString() + " from Ann -> "
                                  + received[1]["path"].toString() + ", 60000 bytes, "))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains(" failed ") && lines[2].contains(entries[2]["message"].toString().simplified()))
        << lines[2].toStdString();
    EXPECT_FALSE(text.out.contains(QChar(0x1b)));
}

TEST_F(TarnReceiveUsageTest, HistoryWithNoneOrADamagedOneListsNothingAndKeepsTheDamagedFile)
{
    const Outcome none = run({"--history"});
    EXPECT_EQ(none.exitCode, 0) << none.err.toStdString();
    EXPECT_EQ(none.out, QString());

    const QString history = downloadFolder() + "/history.json";
    DevServerProcess::writeFile(history, "{\"entries\": [ {\"name\": ");
    const Outcome damaged = run({"--history", "--json"});
    EXPECT_EQ(damaged.exitCode, 0) << damaged.err.toStdString();
    EXPECT_EQ(damaged.out, QString());
    EXPECT_TRUE(damaged.err.contains(history + ".damaged")) << damaged.err.toStdString();
    EXPECT_EQ(readFile(history + ".damaged"), QByteArray("{\"entries\": [ {\"name\": "));
    EXPECT_FALSE(QFile::exists(history));
}
