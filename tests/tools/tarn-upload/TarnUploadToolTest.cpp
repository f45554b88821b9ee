#include "core/Defaults.h"
#include "core/DistributedNotificationCenter.h"
#include "core/NotificationCenter.h"
#include "core/NotificationNames.h"
#include "core/PropertyList.h"
#include "service/LoginDocument.h"
#include "service/LoginPresenter.h"

#include "StallingUploadProxy.h"
#include "support/BinaryPropertyList.h"
#include "support/DevServerProcess.h"
#include "support/GeneratedMedia.h"
#include "support/PrivateSessionBus.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

// GoogleTest finds this by argument-dependent lookup, so it has to stand in QString's own
// namespace, the global one, and not in the unnamed namespace below. Without it a failed
// comparison would print a QString as raw data and not as readable text.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Upper bound for one wait, not a delay: waitFor returns as soon as its condition holds, so a
// generous value costs time only when a test fails.
constexpr int patienceMilliseconds = 60000;
// A socket path that does not exist, so connecting fails. It is the default bus of every run here,
// which keeps the tests away from the session bus of the person running them.
const QString noBus = QStringLiteral("unix:path=/nonexistent/tarn-upload-test-bus");

// LoginDocument needs a presenter to be built. This one does nothing, so making a session inside
// the test opens no page, browser or alert.
class SilentPresenter : public LoginPresenter {
public:
    void loadLoginPage(const QUrl&) override {}
    void openInBrowser(const QUrl&) override {}
    void showAlert(const QString&, const QString&, const QStringList&, const QStringList&) override {}
};

// The same seed gives the same bytes. The generator fills whole 32-bit words, so `size / 4` leaves
// up to three bytes at the end unset when the size is no multiple of four; callers with such sizes
// have to ask for more and cut.
QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(data.data()), size_t(size / 4));
    return data;
}

// An 8-bit mono WAV file of random samples, which the catalogue takes as
// audio.
QByteArray wav(qint64 samples, quint32 seed)
{
    // Both helpers copy the number's bytes as they lie in memory, which gives the byte order RIFF
    // wants on a little-endian host.
    const auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    const auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    // The header takes 44 bytes: the RIFF size counts the 36 of them that follow it plus the
    // samples. The format is PCM, one channel, 8000 samples and 8000 bytes a second, 8 bits each,
    // so one sample is one byte. Four bytes too many are drawn and cut off again, so the part
    // randomBytes may leave unset is not used: 1001 samples ask for 1005 bytes, 1004 get filled,
    // 1001 are kept.
    return "RIFF" + le32(quint32(36 + samples)) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(8000) + le32(8000)
        + le16(1) + le16(8) + "data" + le32(quint32(samples)) + randomBytes(samples + 4, seed).left(samples);
}

// Lower-case hexadecimal, the form in which the program's JSON report is compared.
QByteArray md5(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

// A file that cannot be opened gives a text of its own and not empty bytes. Otherwise the check of
// the stored copy of an empty file would also pass when nothing had been stored.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Runs the event loop (the stand-in's answers to the test) until `done`.
bool waitFor(const std::function<bool()>& done, int milliseconds = patienceMilliseconds)
{
    return QTest::qWaitFor(done, milliseconds);
}

// What one finished run left behind. The exit code stays -1 for a process that crashed or had to
// be killed, which no test expects, so such an end cannot pass for an ordinary failure with 1 or
// 2.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// tarn-upload run as a person runs it, with a home, caches and settings of
// its own, against a stand-in of the test's own; its session comes from the
// stand-in's configuration reply through the agent's login logic.
class TarnUploadToolTest : public testing::Test {
protected:
    // `serverConfig`, when given, is the stand-in's configuration.
    explicit TarnUploadToolTest(const QByteArray& serverConfig = QByteArray())
        : server({}, serverConfig)
    {
    }

    // A fatal failure here makes GoogleTest skip the test body, so the tests can rely on a running
    // server and an existing folder.
    void SetUp() override
    {
        ASSERT_TRUE(server.isReady()) << server.standardError().toStdString();
        ASSERT_TRUE(root.isValid());
    }

    QString path(const QString& name) const { return root.filePath(name); }
    // Without a name this is the folder itself, with its closing slash. It lies below the
    // XDG_CACHE_HOME that environment() sets, so the two have to change together.
    QString cachesPath(const QString& name = QString()) const
    {
        return path(QStringLiteral("cache/com.fenwhist.tarnupload/") + name);
    }
    QString logPath() const
    {
        return useDefaultLog ? cachesPath(QStringLiteral("tarn-upload.log")) : path(QStringLiteral("tarn-upload.log"));
    }

    // Takes a name relative to the test's folder and answers the full path, ready to be used as an
    // argument of the program.
    QString writeFile(const QString& name, const QByteArray& content) const
    {
        DevServerProcess::writeFile(path(name), content);
        return path(name);
    }

    // The session dictionary the agent builds after the sample user signed
    // in.
    QVariantMap session()
    {
        // The token of this sign-in is used twice: to ask the server for the configuration, and
        // below as the session id of the login document that reads the reply.
        const QString token = server.signIn();
        const DevServerProcess::Answer reply = server.request(
            QStringLiteral("/TARN.WebApp.Public/Services/AgentServices.asmx/GetAgentConfiguration_Transitional?"
                           "agentTokenID=")
            + token);
        pugi::xml_document document;
        EXPECT_TRUE(document.load_buffer(reply.body.constData(), size_t(reply.body.size())))
            << reply.body.toStdString();
        // The login document gets settings in a folder that goes away with this call, and a
        // notification centre without a bus, so building the session neither reads the user's
        // settings nor announces a login to running programs.
        QTemporaryDir folder;
        Defaults defaults(QStringLiteral("com.fenwhist.tarnapp"), folder.path());
        NotificationCenter notifications;
        DistributedNotificationCenter unreachable(
            QDBusConnection::connectToBus(noBus, QStringLiteral("tarn-upload-test-none")));
        SilentPresenter presenter;
        LoginDocument login(defaults, notifications, unreachable, presenter);
        login.setSessionId(token);
        const std::optional<QVariantMap> info = login.loadLoginInfofromXMLElement(document.document_element());
        EXPECT_TRUE(info) << reply.body.toStdString();
        // As plain values, the way a file or the bus carries them.
        return QJsonDocument::fromVariant(info.value_or(QVariantMap())).object().toVariantMap();
    }

    // The program reads both forms, so the tests use both: JSON by default, a property list in the
    // test that commits files. The file name depends only on the form, so a second call with the
    // same form overwrites the first session file.
    QString writeSession(const QVariantMap& credentials, bool asPropertyList = false) const
    {
        if (!asPropertyList)
            return writeFile(QStringLiteral("session.json"), QJsonDocument::fromVariant(credentials).toJson());
        const PropertyList::Node node = PropertyList::fromVariant(credentials);
        return writeFile(QStringLiteral("session.plist"), PropertyList::toXml(node.get()));
    }

    QProcessEnvironment environment(const QString& busAddress = noBus) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), path(QStringLiteral("state")));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        environment.remove(QStringLiteral("TARN_RESOURCES_DIR"));
        return environment;
    }

    // Returns while the program is still running, for tests that have to act in the middle of a
    // transfer; those pass the process to finish() themselves. TARN_UPLOAD_PATH is a string
    // literal set by the build.
    std::unique_ptr<QProcess> start(const QStringList& arguments, const QString& busAddress = noBus) const
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment(busAddress));
        // The log option goes before the test's own arguments. With useDefaultLog it is left out,
        // and the program has to choose the place that logPath() then expects.
        const QStringList log = useDefaultLog ? QStringList() : QStringList{"--log", logPath()};
        process->start(QStringLiteral(TARN_UPLOAD_PATH), log + arguments);
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }

    static Outcome finish(QProcess& process)
    {
        // Waits by way of the event loop and not with waitForFinished alone, since that would not
        // serve the other objects of this process, such as the observer that answers login
        // requests while the program waits for its credentials.
        EXPECT_TRUE(waitFor([&process] { return process.state() == QProcess::NotRunning; }))
            << "tarn-upload did not end";
        // After a timeout the failure is already recorded; the process is killed so that it does
        // not outlive the test, and what it printed until then still goes into the outcome. The
        // kill counts as a crash, so the exit code becomes -1.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
        Outcome run;
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    Outcome run(const QStringList& arguments, const QString& busAddress = noBus) const
    {
        // The temporary unique_ptr lives to the end of the full expression, so the process still
        // exists while finish() works on it.
        return finish(*start(arguments, busAddress));
    }

    // The server's journal of upload calls, cut down to one operation and kept in order, so index
    // 0 is the first such call. The journal covers the whole test, not just the latest run: tests
    // with several runs count across all of them.
    QJsonArray calls(const QString& operation) const
    {
        QJsonArray matching;
        for (const QJsonValue& call : server.journal(QStringLiteral("upload-calls"))) {
            if (call[QStringLiteral("operation")].toString() == operation)
                matching.append(call);
        }
        return matching;
    }

    // The record from which a later run resumes, a dictionary keyed by file name. There may be
    // none, so callers test the optional before they look inside.
    std::optional<QVariantMap> resumeFile() const
    {
        return PropertyList::readDictionary(cachesPath(QStringLiteral("data.plist")));
    }

    // Where the server keeps a committed file: a folder for the upload, in it one for the asset,
    // and in that the file named after the asset token and not after its original name.
    QString stored(const QString& uploadToken, const QString& assetToken, const QString& extension) const
    {
        return server.statePath(QStringLiteral("inbox/%1/%2/%2.%3").arg(uploadToken, assetToken, extension));
    }

    // GoogleTest builds a new fixture object for every test, so the server's journal, its faults
    // and the folder start fresh each time.
    DevServerProcess server;
    QTemporaryDir root;
    // The log where tarn-upload keeps it without --log: in the caches folder
    // that start-up empties.
    bool useDefaultLog = false;
};

// The stand-in's sample user uploads with Aspera.
class TarnUploadAsperaTest : public TarnUploadToolTest {
protected:
    TarnUploadAsperaTest()
        : TarnUploadToolTest(R"({"users": [{"name": "sample", "password": "sample", "useAspera": true,
            "aspera": {"passphrase": "a passphrase of this run's own"}}]})")
    {
    }
};

} // namespace

TEST_F(TarnUploadAsperaTest, WithUseAsperaTheFilesGoThroughTheAsperaServerAndAreCommitted)
{
    ASSERT_FALSE(server.value(QStringLiteral("TARN_DEVSERVER_ASPERA_PORT")).isEmpty())
        << "the stand-in runs no Aspera server (rsync and stunnel are needed)";
    const QVariantMap credentials = session();
    ASSERT_TRUE(credentials.value(QStringLiteral("useAspera")).toBool());
    const QString sessionFile = writeSession(credentials);
    const QByteArray tone = wav(500 * 1000, 9);
    const QString toneFile = writeFile(QStringLiteral("media/tone.wav"), tone);
    // The stand-in's certificate is trusted by this user's setting; the rate
    // is one a test's file moves at quickly.
    writeFile(QStringLiteral("config/fenwhist/com.fenwhist.tarnupload.conf"),
              "[General]\nasperaTrustedCertificates="
                  + server.value(QStringLiteral("TARN_DEVSERVER_ASPERA_CERTIFICATE")).toUtf8()
                  + "\nasperaMaxRate=1000000\n");

    const QString metadataFile = writeFile(QStringLiteral("metadata.json"),
                                           R"({"tone.wav": {"artist": "The Samples", "album": "Demo Tones"}})");

    const Outcome result
        = run({"--session", sessionFile, "--host", server.authority(), "--metadata", metadataFile, "--json", toneFile});

    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString() << result.out.toStdString();
    const QJsonObject report = QJsonDocument::fromJson(result.out.toUtf8()).object();
    EXPECT_EQ(report["committed"].toInt(), 1) << result.out.toStdString();
    const QJsonArray commits = calls(QStringLiteral("CommitUploadNew_Transitional"));
    ASSERT_EQ(commits.size(), 1);
    // Nothing went over the socket upload server.
    EXPECT_TRUE(calls(QStringLiteral("uploadAsset")).isEmpty());
    const QString uploadToken = commits[0][QStringLiteral("uploadToken")].toString();
    const QString token = commits[0][QStringLiteral("assetToken")].toString();
    EXPECT_EQ(readAll(stored(uploadToken, token, "wav")), tone);
    const QByteArray log = readAll(logPath());
    EXPECT_TRUE(log.contains("Creating Aspera upload controller")) << log.toStdString();
    EXPECT_FALSE(log.contains("a passphrase of this run's own"));
    EXPECT_FALSE(result.err.toUtf8().contains("a passphrase of this run's own"));
}

TEST_F(TarnUploadToolTest, CommitsEveryFileWithItsMetadataAndLeavesTheUsersSettingsAlone)
{
    const QVariantMap credentials = session();
    const QString sessionFile = writeSession(credentials, true);
    const QByteArray tone = wav(300 * 1000, 1);
    const QString toneFile = writeFile(QStringLiteral("media/tone.wav"), tone);
    // A short sound: an empty file is not audio and would be refused.
    const QByteArray silence = wav(1000, 0);
    const QString silenceFile = writeFile(QStringLiteral("media/silence.wav"), silence);
    const QString metadataFile = writeFile(QStringLiteral("metadata.json"), R"({
        "tone.wav": {"title": "Night Tone", "artist": "The Samples", "album": "Demo Tones", "genre": 2,
                     "trackNum": 3, "canconMString": "Full"},
        "silence.wav": {"artist": "Nobody", "isShared": false}})");
    // The user's own settings name another host; the run's --host must not
    // replace them.
    const QString userSettings = path(QStringLiteral("config/fenwhist/com.fenwhist.tarnupload.conf"));
    writeFile(QStringLiteral("config/fenwhist/com.fenwhist.tarnupload.conf"),
              "[General]\ntarnHost=elsewhere.example\n");
    useDefaultLog = true;

    const Outcome result = run({"--session", sessionFile, "--host", server.authority(), "--organization", "2002",
                                "--metadata", metadataFile, "--json", toneFile, silenceFile});

    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString() << result.out.toStdString();
    const QJsonObject report = QJsonDocument::fromJson(result.out.toUtf8()).object();
    EXPECT_EQ(report["committed"].toInt(), 2);
    EXPECT_EQ(report["failed"].toInt(), 0);
    const QJsonArray assets = report["assets"].toArray();
    ASSERT_EQ(assets.size(), 2) << result.out.toStdString();

    const QJsonArray uploads = calls(QStringLiteral("commitAsset"));
    ASSERT_EQ(uploads.size(), 2);
    const QString uploadToken = uploads[0][QStringLiteral("uploadGUID")].toString();
    struct Expected {
        QString name;
        QByteArray content;
        QStringList metadata;
    };
    const Expected expected[] = {
        {"tone.wav",
         tone,
         {"<title>Night Tone</title>", "<artist>The Samples</artist>", "<album>Demo Tones</album>",
          "<genre>Jazz</genre>", "<trackNumber>3</trackNumber>", "<maplMusic>2</maplMusic>",
          "<isShared>true</isShared>"}},
        {"silence.wav", silence, {"<title>silence</title>", "<artist>Nobody</artist>", "<isShared>false</isShared>"}},
    };
    for (qsizetype index = 0; index < 2; ++index) {
        const Expected& file = expected[index];
        const QJsonObject asset = assets[index].toObject();
        SCOPED_TRACE(file.name.toStdString());
        EXPECT_EQ(asset["name"].toString(), file.name);
        EXPECT_EQ(asset["outcome"].toString(), "committed");
        EXPECT_EQ(asset["size"].toInteger(), file.content.size());
        EXPECT_EQ(asset["md5"].toString().toUtf8(), md5(file.content));
        const QString token = asset["token"].toString();
        EXPECT_EQ(readAll(stored(uploadToken, token, "wav")), file.content);
        const QString folder = server.statePath(QStringLiteral("inbox/%1/%2/").arg(uploadToken, token));
        const QByteArray metadata = readAll(folder + "metadata.xml");
        for (const QString& element : file.metadata)
            EXPECT_TRUE(metadata.contains(element.toUtf8())) << element.toStdString() << "\n" << metadata.toStdString();
        EXPECT_TRUE(readAll(folder + "commit.xml").contains("<contactListID>2002</contactListID>"));
    }

    EXPECT_EQ(readAll(userSettings), "[General]\ntarnHost=elsewhere.example\n");
    // Nothing is left to resume, and no copy of the files stays behind.
    EXPECT_FALSE(QFileInfo::exists(cachesPath(QStringLiteral("data.plist"))));
    EXPECT_FALSE(QFileInfo::exists(cachesPath(QStringLiteral("tone.wav"))));
    // The log kept the whole run, start-up included, and none of the
    // session's secrets.
    const QByteArray log = readAll(logPath());
    EXPECT_TRUE(log.contains("Preparing caches directory")) << log.toStdString();
    EXPECT_TRUE(log.contains("Upload Assets")) << log.toStdString();
    for (const char* secret : {"sessionId", "asperaPassphase"}) {
        const QByteArray value = credentials.value(QLatin1String(secret)).toString().toUtf8();
        ASSERT_FALSE(value.isEmpty()) << secret;
        EXPECT_FALSE(log.contains(value)) << secret;
        EXPECT_FALSE(result.err.toUtf8().contains(value)) << secret;
    }
}

TEST_F(TarnUploadToolTest, UsageErrorsEndWithTwoBeforeAnythingIsSent)
{
    const QString sessionFile = writeSession(session());
    const QString tone = writeFile(QStringLiteral("tone.wav"), wav(1000, 2));
    writeFile(QStringLiteral("other/tone.wav"), wav(1000, 3));
    writeFile(QStringLiteral("garbage.json"), "{\"contactID\": ");
    writeFile(QStringLiteral("program.bin"),
              QByteArray("\x7f"
                         "ELF\x02\x01\x01",
                         7)
                  + randomBytes(4096, 4));
    writeFile(QStringLiteral("unknown-key.json"), R"({"tone.wav": {"artist": "A", "colour": "red"}})");
    writeFile(QStringLiteral("other-kind.json"), R"({"tone.wav": {"spot_title": "Spot"}})");
    writeFile(QStringLiteral("wrong-type.json"), R"({"tone.wav": {"genre": "Jazz"}})");
    writeFile(QStringLiteral("other-file.json"), R"({"song.wav": {"artist": "A"}})");
    // libplist aborts on a wide text that holds a null character.
    const QString withNull = QStringLiteral("\u00e9") + QChar::Null;
    writeFile(QStringLiteral("null-session.plist"),
              BinaryPropertyList::binaryDictionary(BinaryPropertyList::asciiString("contactID"),
                                                   BinaryPropertyList::unicodeString(withNull)));
    writeFile(QStringLiteral("null-metadata.plist"),
              BinaryPropertyList::binaryDictionary(BinaryPropertyList::unicodeString(withNull),
                                                   BinaryPropertyList::asciiString("x")));
    QDir().mkpath(path(QStringLiteral("folder")));
    const QString cached = writeFile(QStringLiteral("cache/com.fenwhist.tarnupload/cached.wav"), wav(1000, 9));

    struct Case {
        const char* name;
        QStringList arguments;
        const char* message;
    };
    const Case cases[] = {
        {"unknown option", {"--session", sessionFile, "--colour", tone}, "Unknown option"},
        {"no media", {"--session", sessionFile}, "no MEDIA"},
        {"missing media", {"--session", sessionFile, path("missing.wav")}, "no such file"},
        {"folder as media", {"--session", sessionFile, path("folder")}, "not a file"},
        {"file in the uploader's caches folder", {"--session", sessionFile, cached}, "own folder"},
        {"missing session file", {"--session", path("missing.json"), tone}, "cannot read the session file"},
        {"malformed session file", {"--session", path("garbage.json"), tone}, "cannot read the session file"},
        {"session file with a null character",
         {"--session", path("null-session.plist"), tone},
         "a text or a key holds a null character"},
        {"metadata file with a null character",
         {"--session", sessionFile, "--metadata", path("null-metadata.plist"), tone},
         "a text or a key holds a null character"},
        {"host with a path", {"--session", sessionFile, "--host", "example.com/evil", tone}, "--host"},
        {"host with a user", {"--session", sessionFile, "--host", "me@example.com", tone}, "--host"},
        {"port zero", {"--session", sessionFile, "--host", "example.com:0", tone}, "--host"},
        {"unknown metadata key", {"--session", sessionFile, "--metadata", path("unknown-key.json"), tone}, "colour"},
        {"key of another kind of file",
         {"--session", sessionFile, "--metadata", path("other-kind.json"), tone},
         "no metadata key of a music audio file"},
        {"value of the wrong type",
         {"--session", sessionFile, "--metadata", path("wrong-type.json"), tone},
         "whole number"},
        {"metadata of another file",
         {"--session", sessionFile, "--metadata", path("other-file.json"), tone},
         "song.wav"},
        {"unknown organisation", {"--session", sessionFile, "--organization", "9999", tone}, "2001 (Sample Records)"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Outcome result = run(test.arguments);
        EXPECT_EQ(result.exitCode, 2) << result.out.toStdString();
        EXPECT_TRUE(result.err.contains(QLatin1String(test.message))) << result.err.toStdString();
        EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
    }
    EXPECT_TRUE(server.journal(QStringLiteral("upload-calls")).isEmpty());
}

TEST_F(TarnUploadToolTest, AFileTheImportRefusesFailsAloneAndTheOthersGoOn)
{
    const QString sessionFile = writeSession(session());
    const QByteArray song = wav(300 * 1000, 6);
    const QString songFile = writeFile(QStringLiteral("song.wav"), song);
    const QString sameName = writeFile(QStringLiteral("other/song.wav"), wav(1000, 7));
    const QString program = writeFile(QStringLiteral("program.bin"),
                                      QByteArray("\x7f"
                                                 "ELF\x02\x01\x01",
                                                 7)
                                          + randomBytes(4096, 4));
    const QString notSound = writeFile(QStringLiteral("notes.wav"), "These are words, not a sound.\n");
    writeFile(QStringLiteral("metadata.json"), R"({"song.wav": {"artist": "The Samples"},
                                                  "notes.wav": {"artist": "The Samples"}})");

    const Outcome result = run({"--session", sessionFile, "--metadata", path("metadata.json"), "--json", program,
                                songFile, songFile, sameName, notSound});

    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    const QJsonObject report = QJsonDocument::fromJson(result.out.toUtf8()).object();
    EXPECT_EQ(report["committed"].toInt(), 1) << result.out.toStdString();
    EXPECT_EQ(report["failed"].toInt(), 4) << result.out.toStdString();
    const QJsonArray assets = report["assets"].toArray();
    ASSERT_EQ(assets.size(), 5) << result.out.toStdString();
    const struct {
        const char* name;
        const char* outcome;
        const char* message;
    } expected[] = {
        {"program.bin", "failed", "not a kind of file the catalogue accepts"},
        {"song.wav", "committed", ""},
        {"song.wav", "failed", "named twice"},
        {"song.wav", "failed", "has the same name as"},
        {"notes.wav", "failed", "no audio"},
    };
    for (qsizetype index = 0; index < assets.size(); ++index) {
        SCOPED_TRACE(index);
        const QJsonObject asset = assets[index].toObject();
        EXPECT_EQ(asset["name"].toString(), expected[index].name);
        EXPECT_EQ(asset["outcome"].toString(), expected[index].outcome);
        EXPECT_TRUE(asset["message"].toString().contains(QLatin1String(expected[index].message)))
            << asset["message"].toString().toStdString();
    }
    EXPECT_EQ(calls(QStringLiteral("commitAsset")).size(), 1);
    const QString uploadToken = calls(QStringLiteral("commitAsset"))[0][QStringLiteral("uploadGUID")].toString();
    EXPECT_EQ(readAll(stored(uploadToken, assets[1].toObject()["token"].toString(), "wav")), song);
}

TEST_F(TarnUploadToolTest, HostNamesTheWebServicesOnlyAndAWarningSaysWhereTheUploadGoes)
{
    const QVariantMap credentials = session();
    const QString sessionFile = writeSession(credentials);
    const QString socketHost = credentials.value(QStringLiteral("uploadSocketHost2")).toString();
    ASSERT_FALSE(socketHost.isEmpty());
    const QString tone = writeFile(QStringLiteral("tone.wav"), wav(5000, 9));
    const QString warning = QStringLiteral("--host names only the web services");

    const Outcome help = run({"--help"});
    EXPECT_TRUE(help.out.simplified().contains(warning)) << help.out.toStdString();

    const struct {
        const char* name;
        QString host;
        bool warns;
    } cases[] = {
        {"the session's socket host", socketHost + QLatin1Char(':') + QString::number(server.httpPort()), false},
        {"another host", QStringLiteral("localhost:") + QString::number(server.httpPort()), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome result = run({"--session", sessionFile, "--host", c.host, "--import-only", tone});
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_EQ(result.err.contains(warning), c.warns) << result.err.toStdString();
        if (c.warns) {
            EXPECT_TRUE(result.err.contains(socketHost)) << result.err.toStdString();
        }
    }
}

TEST_F(TarnUploadToolTest, ARefusedUploadFailsWithTheReasonAndEndsWithOne)
{
    const QString sessionFile = writeSession(session());
    // 5000 samples and the 44 bytes of header make 5044 bytes, well over the limit of 1000 that
    // the third case sets.
    const QString tone = writeFile(QStringLiteral("tone.wav"), wav(5000, 5));
    writeFile(QStringLiteral("with-artist.json"), R"({"tone.wav": {"artist": "The Samples"}})");
    writeFile(QStringLiteral("without-artist.json"), R"({"tone.wav": {"album": "Demo"}})");

    struct Case {
        const char* name;
        QByteArray userSettings;
        QString metadata;
        const char* line; // on standard output
        // Whether the upload request reached the server before the run failed. Only the first case
        // gets that far; the other two are stopped inside the program.
        bool serverAsked;
        // A file the server refused is offered again by the next run.
        bool keepsResumeRecord;
    };
    const Case cases[] = {
        {"the server refuses", "", path("with-artist.json"),
         "failed tone.wav: The upload server refused to start the upload.", true, true},
        {"the Upload command's checks refuse", "", path("without-artist.json"),
         "failed tone.wav: Some files have no real Artist.", false, false},
        {"the size limit of the user's settings refuses", "maxUploadSizeLimit=1000\n", path("with-artist.json"),
         "failed tone.wav: These files cannot be added. The catalogue would hold", false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Rewritten for every case, so the size limit applies to its own case only.
        writeFile(QStringLiteral("config/fenwhist/com.fenwhist.tarnupload.conf"), "[General]\n" + test.userSettings);
        // The first case leaves a resume record. Removed here, it can neither influence the next
        // run nor be mistaken for that run's own.
        QFile::remove(cachesPath(QStringLiteral("data.plist")));
        // Arms one refusal. The server counts uploadErrorTimes down when it uses it, so 0
        // afterwards means that the request came and 1 that it did not. It is armed anew for every
        // case because the first one uses it up.
        ASSERT_TRUE(server.setFaults("uploadErrorCommand=uploadAsset&uploadErrorCode=53&uploadErrorTimes=1"));

        const Outcome result = run({"--session", sessionFile, "--metadata", test.metadata, tone});

        EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
        EXPECT_TRUE(result.out.startsWith(QLatin1String(test.line))) << result.out.toStdString();
        // One line for the one file, so the failure is not reported twice.
        EXPECT_EQ(result.out.count(QLatin1Char('\n')), 1) << result.out.toStdString();
        const QJsonObject faults
            = QJsonDocument::fromJson(server.request(QStringLiteral("/devserver/faults")).body).object();
        EXPECT_EQ(faults["uploadErrorTimes"].toInt(), test.serverAsked ? 0 : 1) << "whether the server was asked";
        EXPECT_TRUE(calls(QStringLiteral("commitAsset")).isEmpty());
        const std::optional<QVariantMap> resume = resumeFile();
        EXPECT_EQ(resume && resume->contains(QStringLiteral("tone.wav")), test.keepsResumeRecord);
    }
}

TEST_F(TarnUploadToolTest, TheReportCarriesTheEnginesVerdictsWithTheirFiguresInJsonAndALinePerCheckInText)
{
    const QString sessionFile = writeSession(session());
    // Past the five seconds of slate the bundled settings skip.
    const QString video = generatedMedia(QStringLiteral("tool-clip-9s.mov"),
                                         lavfiInput("testsrc=s=160x120:r=25:d=9") + lavfiInput("sine=d=9")
                                             + QStringList{"-c:v", "mpeg4", "-c:a", "pcm_s16le", "-shortest"});
    ASSERT_FALSE(video.isEmpty());
    writeFile(QStringLiteral("config/fenwhist/com.fenwhist.tarnupload.conf"),
              "[General]\nperformAdvVideoQAChecks=true\nlevelsVideoQAChecks=true\nchromaVideoQAChecks=true\n"
              "fieldDomVideoQAChecks=true\n");

    const Outcome json = run(QStringList{"--session", sessionFile, "--import-only", "--json", video});
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonObject clip = QJsonDocument::fromJson(json.out.toUtf8()).object()["assets"].toArray()[0].toObject();
    const QJsonArray verdicts = clip["qaVerdicts"].toArray();
    QStringList tests;
    for (const QJsonValue& verdict : verdicts)
        tests.append(verdict["test"].toString());
    ASSERT_EQ(tests, (QStringList{"levels", "chroma", "field"})) << json.out.toStdString();
    // The verdicts agree with the codes the asset stores.
    const QJsonObject codes = clip["qa"].toObject();
    for (const auto& [index, code] : {std::pair{0, "levels"}, std::pair{1, "chroma"}}) {
        const QJsonObject verdict = verdicts[index].toObject();
        EXPECT_EQ(verdict["pass"].toBool(), codes[code].toInt() == 1) << code;
        EXPECT_EQ(verdict["verdict"].toString(), codes[code].toInt() == 1 ? "pass" : "fail") << code;
    }
    EXPECT_TRUE(verdicts[1]["summary"].toString().contains(QRegularExpression("Y \\d+\\.\\.\\d+")))
        << json.out.toStdString();
    const QJsonArray channels = verdicts[0]["details"].toArray();
    ASSERT_EQ(channels.size(), 1) << "one mono channel";
    EXPECT_TRUE(channels[0].toString().contains(QRegularExpression("peak -?\\d+\\.\\d\\d dB")));
    EXPECT_EQ(verdicts[2]["verdict"].toString(), "progressive");
    EXPECT_TRUE(verdicts[2]["pass"].isNull());

    const Outcome text = run(QStringList{"--session", sessionFile, "--import-only", video});
    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    QStringList lines;
    for (const QString& line : text.out.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("  qa ")) && line.contains(QStringLiteral(": ")))
            lines.append(line.section(QLatin1Char(':'), 0, 1));
    }
    EXPECT_EQ(lines,
              (QStringList{"  qa levels: " + verdicts[0]["verdict"].toString(),
                           "  qa chroma: " + verdicts[1]["verdict"].toString(), "  qa field: progressive"}))
        << text.out.toStdString();
}

TEST_F(TarnUploadToolTest, ImportOnlyReportsWhatTheProbeAndTheChecksFoundAndSendsNothing)
{
    const QString sessionFile = writeSession(session());
    // Two seconds of a 320x240 test picture at 25 frames a second with a sine tone; the probe
    // values checked below follow from these numbers.
    const QString video = generatedMedia(QStringLiteral("tool-clip.mov"),
                                         lavfiInput("testsrc=s=320x240:r=25:d=2") + lavfiInput("sine=d=2")
                                             + QStringList{"-c:v", "mpeg4", "-c:a", "pcm_s16le", "-shortest"});
    // The service takes MP3 files at 44.1 kHz only.
    const QString refused = generatedMedia(QStringLiteral("tool-32k.mp3"),
                                           lavfiInput("sine=r=32000:d=31") + QStringList{"-c:a", "libmp3lame"});
    // An empty path means that the clip could not be made, and nothing after this would make sense
    // without it.
    ASSERT_FALSE(video.isEmpty());
    ASSERT_FALSE(refused.isEmpty());
    const QString tone = writeFile(QStringLiteral("media/tone.wav"), wav(300 * 1000, 1));
    // The user's settings switch the chroma check on.
    writeFile(QStringLiteral("config/fenwhist/com.fenwhist.tarnupload.conf"),
              "[General]\nperformAdvVideoQAChecks=true\nchromaVideoQAChecks=true\n");

    struct Case {
        const char* name;
        QStringList options;
        bool checked;
    };
    // The same settings file applies to both runs. The second shows that --no-qa wins over checks
    // the user switched on.
    const Case cases[] = {{"the user's checks", {}, true}, {"--no-qa", {"--no-qa"}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome result = run(QStringList{"--session", sessionFile, "--import-only", "--json"} + c.options
                                   + QStringList{video, refused, tone});

        // One refused file among three is enough for exit code 1, while the other two are still
        // reported as imported.
        EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
        const QJsonObject report = QJsonDocument::fromJson(result.out.toUtf8()).object();
        EXPECT_EQ(report["imported"].toInt(), 2) << result.out.toStdString();
        const QJsonArray assets = report["assets"].toArray();
        // The refused file stays in the list at its place, so the indexes below follow the command
        // line.
        ASSERT_EQ(assets.size(), 3) << result.out.toStdString();

        const QJsonObject clip = assets[0].toObject();
        EXPECT_EQ(clip["outcome"].toString(), "imported");
        // Compared with the source file itself, which shows that the sum covers the whole file as
        // it lies on disk.
        EXPECT_EQ(clip["md5"].toString().toUtf8(), md5(readAll(video)));
        EXPECT_EQ(clip["probe"]["type"].toString(), "Video");
        EXPECT_EQ(clip["probe"]["width"].toInt(), 320);
        EXPECT_EQ(clip["probe"]["frameRate"].toString(), "25");
        EXPECT_EQ(clip["qa"].toObject().contains("chroma"), c.checked) << result.out.toStdString();
        // Holds in both runs: the settings do not ask for that check, so no result for it may
        // appear.
        EXPECT_FALSE(clip["qa"].toObject().contains("mono"));

        const QJsonObject mp3 = assets[1].toObject();
        EXPECT_EQ(mp3["outcome"].toString(), "failed");
        EXPECT_TRUE(mp3["message"].toString().contains("sample rate")) << mp3["message"].toString().toStdString();

        const QJsonObject wave = assets[2].toObject();
        EXPECT_EQ(wave["outcome"].toString(), "imported");
        EXPECT_EQ(wave["probe"]["audioSampleRate"].toInt(), 8000) << result.out.toStdString();
        EXPECT_EQ(wave["probe"]["audioBitDepth"].toInt(), 8);
        // 300000 samples at 8000 a second last 37.5 seconds; the report gives whole seconds, cut
        // and not rounded up to 38.
        EXPECT_EQ(wave["probe"]["durationSeconds"].toInt(), 37);

        // Neither the import nor the failure may lead to a request to start an upload, and the
        // caches folder must end up without a copy or a resume record.
        EXPECT_TRUE(calls(QStringLiteral("uploadAsset")).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(cachesPath(QStringLiteral("tone.wav"))));
        EXPECT_FALSE(QFileInfo::exists(cachesPath(QStringLiteral("data.plist"))));
    }
}

// The parameter is the number of the signal to send; everything else comes from the fixture above.
class TarnUploadSignalTest : public TarnUploadToolTest, public testing::WithParamInterface<int> {};

TEST_P(TarnUploadSignalTest, CancelsTheTransferAsTheCancelButtonDoes)
{
    const int signal = GetParam();
    StallingUploadProxy network(server.uploadPort(), 1 << 20);
    QVariantMap credentials = session();
    credentials.insert(QStringLiteral("uploadSocketPort2"), QString::number(network.port()));
    const QString sessionFile = writeSession(credentials);
    const QString big = writeFile(QStringLiteral("big.wav"), wav(64 << 20, 6));
    const QString metadata = writeFile(QStringLiteral("metadata.json"), R"({"big.wav": {"artist": "A"}})");

    const std::unique_ptr<QProcess> upload = start({"--session", sessionFile, "--metadata", metadata, big});
    ASSERT_TRUE(waitFor([&network] { return network.dataPassed() == 1 << 20; })) << readAll(logPath()).toStdString();
    ::kill(pid_t(upload->processId()), signal);
    const Outcome result = finish(*upload);

    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    EXPECT_EQ(result.out,
              QStringLiteral("cancelled big.wav: cancelled by %1\n").arg(signal == SIGINT ? "SIGINT" : "SIGTERM"));
    // The message says what happens: at once, and nothing of it to resume.
    EXPECT_TRUE(result.err.contains(
        QStringLiteral("%1: cancelling the upload now: the file being sent is given up and the server drops what it "
                       "has of it, no later file is sent, and nothing is left to resume (again to end at once)")
            .arg(signal == SIGINT ? "SIGINT" : "SIGTERM")))
        << result.err.toStdString();
    const QJsonArray cancels = calls(QStringLiteral("cancelUpload"));
    ASSERT_EQ(cancels.size(), 1);
    const QString assetToken = cancels[0][QStringLiteral("assetGUID")].toString();
    EXPECT_EQ(assetToken, calls(QStringLiteral("uploadAsset"))[0][QStringLiteral("assetGUID")].toString());
    EXPECT_FALSE(QFileInfo::exists(server.statePath(QStringLiteral("partial/") + assetToken + ".wav")));
    EXPECT_TRUE(calls(QStringLiteral("commitAsset")).isEmpty());
    const std::optional<QVariantMap> resume = resumeFile();
    EXPECT_FALSE(resume && resume->contains(QStringLiteral("big.wav"))) << "the resume record is kept";
}

INSTANTIATE_TEST_SUITE_P(InterruptAndTerminate, TarnUploadSignalTest, testing::Values(SIGINT, SIGTERM));

TEST_F(TarnUploadToolTest, AKilledUploadResumesWhereTheServersCopyEnds)
{
    // 3 MiB, that is 3145728 bytes: where the first transfer stalls and so where the second has to
    // continue.
    constexpr qint64 passed = 3 << 20;
    const QVariantMap credentials = session();
    // Written before the session is changed below, so the second run goes to the server without
    // the proxy. The other session gets a file name of its own because writeSession() would
    // overwrite this one.
    const QString directSession = writeSession(credentials);
    const QByteArray content = wav(64 << 20, 7);
    const QString big = writeFile(QStringLiteral("big.wav"), content);
    const QString metadata = writeFile(QStringLiteral("metadata.json"), R"({"big.wav": {"artist": "A"}})");

    {
        // The proxy lives only in this block; it is gone before the second run starts.
        StallingUploadProxy network(server.uploadPort(), passed);
        QVariantMap stalling = credentials;
        stalling.insert(QStringLiteral("uploadSocketPort2"), QString::number(network.port()));
        const QString stallingSession
            = writeFile(QStringLiteral("stalling.json"), QJsonDocument::fromVariant(stalling).toJson());
        const std::unique_ptr<QProcess> first = start({"--session", stallingSession, "--metadata", metadata, big});
        ASSERT_TRUE(waitFor([&network] { return network.dataPassed() == passed; }));
        // SIGKILL leaves the program no chance to tidy up or to save anything, so whatever the
        // second run resumes from must have been on disk already.
        first->kill();
        first->waitForFinished();
        // Closes the first data connection towards the server. The journal entry awaited next
        // shows that the server is done with it; without that wait the second run could ask for
        // the offset while the first connection was still being written.
        network.endHeldData();
        ASSERT_TRUE(waitFor([this] { return calls(QStringLiteral("data")).size() == 1; }));
    }
    const QString assetToken = calls(QStringLiteral("uploadAsset"))[0][QStringLiteral("assetGUID")].toString();
    const std::optional<QVariantMap> resume = resumeFile();
    ASSERT_TRUE(resume);
    // The record must hold the token the server knows, or the second run would begin a new asset.
    EXPECT_EQ(resume->value(QStringLiteral("big.wav")).toMap().value(QStringLiteral("assetGUID")).toString(),
              assetToken);

    // The same file and metadata in a new process: the caches folder is all that connects the two
    // runs.
    const Outcome second = run({"--session", directSession, "--metadata", metadata, "--json", big});

    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    const QJsonObject report = QJsonDocument::fromJson(second.out.toUtf8()).object();
    EXPECT_EQ(report["assets"][0]["token"].toString(), assetToken);
    const QJsonArray starts = calls(QStringLiteral("uploadAsset"));
    ASSERT_EQ(starts.size(), 2);
    // The second run does ask to start the upload again, but with the tokens of the first, so the
    // server can find its partial copy.
    EXPECT_EQ(starts[1][QStringLiteral("assetGUID")].toString(), assetToken);
    EXPECT_EQ(starts[1][QStringLiteral("uploadGUID")].toString(), starts[0][QStringLiteral("uploadGUID")].toString());
    const QJsonArray data = calls(QStringLiteral("data"));
    ASSERT_EQ(data.size(), 2);
    // Exactly what the proxy let through, and not marked as complete.
    EXPECT_EQ(data[0][QStringLiteral("received")].toInteger(), passed);
    EXPECT_FALSE(data[0][QStringLiteral("complete")].toBool());
    // The second connection carried the rest of the file from the server's
    // offset on, and "ENDMSG".
    EXPECT_EQ(data[1][QStringLiteral("received")].toInteger(), content.size() - passed + 6);
    EXPECT_TRUE(data[1][QStringLiteral("complete")].toBool());
    const QString uploadToken = starts[0][QStringLiteral("uploadGUID")].toString();
    // Compared inside EXPECT_TRUE so that a difference does not print two files of 64 MiB.
    EXPECT_TRUE(readAll(stored(uploadToken, assetToken, "wav")) == content) << "the stored file differs";
}

TEST_F(TarnUploadToolTest, WithoutASessionFileTheCredentialsComeFromTheAgentOverTheSessionBus)
{
    const QString tone = writeFile(QStringLiteral("tone.wav"), wav(5000, 8));
    const QString metadata = writeFile(QStringLiteral("metadata.json"), R"({"tone.wav": {"artist": "A"}})");

    const Outcome unreachable = run({"--metadata", metadata, tone});
    EXPECT_EQ(unreachable.exitCode, 1);
    EXPECT_TRUE(unreachable.err.contains(QLatin1String("--session"))) << unreachable.err.toStdString();

    PrivateSessionBus bus;
    if (!bus.isInstalled())
        GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_FALSE(bus.address().isEmpty());

    // A bus on which no program owns the agent's name: it is not running,
    // and nothing is waited for.
    const Outcome noAgent = run({"--metadata", metadata, tone}, bus.address());
    EXPECT_EQ(noAgent.exitCode, 1);
    EXPECT_TRUE(noAgent.err.contains(QLatin1String("the agent (com.fenwhist.tarnapp) is not running")))
        << noAgent.err.toStdString();
    EXPECT_FALSE(noAgent.err.contains(QLatin1String("asking the agent"))) << noAgent.err.toStdString();

    const QVariantMap credentials = session();
    // The agent: it owns its name on the bus, as TarnApp does, and every
    // login request is answered with the session.
    QObject agentLife;
    // A connection name of this bus's own: Qt hands out an existing
    // connection of the same name, which may be to an earlier test's bus.
    QDBusConnection agentBus = QDBusConnection::connectToBus(bus.address(), QStringLiteral("agent ") + bus.address());
    ASSERT_TRUE(agentBus.registerService(QStringLiteral("com.fenwhist.tarnapp")));
    DistributedNotificationCenter agent(agentBus);
    ASSERT_TRUE(agent.isListening());
    int requests = 0;
    agent.addObserver(&agentLife, NotificationNames::loginRequest, [&](const QString&, const QVariantMap&) {
        ++requests;
        agent.postNotificationName(NotificationNames::loginCredentials, credentials, true);
    });

    const Outcome result = run({"--metadata", metadata, tone}, bus.address());

    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.startsWith(QLatin1String("committed tone.wav (MD5 "))) << result.out.toStdString();
    // Once at start, once more for the Upload command.
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(calls(QStringLiteral("commitAsset")).size(), 1);
}

TEST_F(TarnUploadToolTest, AKilledUploadIsKeptForItsFileWhenTheNextRunNamesAnother)
{
    constexpr qint64 passed = 2 << 20;
    const QVariantMap credentials = session();
    const QString directSession = writeSession(credentials);
    const QByteArray first = wav(16 << 20, 11);
    const QString a = writeFile(QStringLiteral("a.wav"), first);
    const QString b = writeFile(QStringLiteral("b.wav"), wav(5000, 12));
    const QString onlyB = writeFile(QStringLiteral("metadata-b.json"), R"({"b.wav": {"artist": "B"}})");
    const QString onlyA = writeFile(QStringLiteral("metadata-a.json"), R"({"a.wav": {"artist": "A"}})");
    {
        StallingUploadProxy network(server.uploadPort(), passed);
        QVariantMap stalling = credentials;
        stalling.insert(QStringLiteral("uploadSocketPort2"), QString::number(network.port()));
        const QString stallingSession
            = writeFile(QStringLiteral("stalling.json"), QJsonDocument::fromVariant(stalling).toJson());
        const std::unique_ptr<QProcess> killed = start({"--session", stallingSession, "--metadata", onlyA, a});
        ASSERT_TRUE(waitFor([&network] { return network.dataPassed() == passed; }));
        killed->kill();
        killed->waitForFinished();
        network.endHeldData();
        ASSERT_TRUE(waitFor([this] { return calls(QStringLiteral("data")).size() == 1; }));
    }
    const QString assetToken = calls(QStringLiteral("uploadAsset"))[0][QStringLiteral("assetGUID")].toString();

    const Outcome other = run({"--session", directSession, "--metadata", onlyB, b});

    ASSERT_EQ(other.exitCode, 0) << other.err.toStdString();
    const std::optional<QVariantMap> resume = resumeFile();
    ASSERT_TRUE(resume) << "the resume file went with the other file's run";
    EXPECT_EQ(resume->value(QStringLiteral("a.wav")).toMap().value(QStringLiteral("assetGUID")).toString(), assetToken);
    EXPECT_FALSE(resume->contains(QStringLiteral("b.wav")));
    EXPECT_TRUE(QFileInfo::exists(cachesPath(QStringLiteral("a.wav")))) << "a.wav's copy is kept with its record";
    EXPECT_FALSE(QFileInfo::exists(cachesPath(QStringLiteral("b.wav"))));

    const Outcome resumed = run({"--session", directSession, "--metadata", onlyA, "--json", a});

    ASSERT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
    const QJsonObject report = QJsonDocument::fromJson(resumed.out.toUtf8()).object();
    EXPECT_EQ(report["assets"][0]["token"].toString(), assetToken);
    const QJsonArray data = calls(QStringLiteral("data"));
    ASSERT_FALSE(data.isEmpty());
    EXPECT_EQ(data.last()[QStringLiteral("received")].toInteger(), first.size() - passed + 6)
        << "the resumed run sent only the rest";
    EXPECT_FALSE(resumeFile()) << "nothing is left to resume";
}

TEST_F(TarnUploadToolTest, ARunKilledRightAfterTheCommitIsNeitherSentNorCommittedAgain)
{
    const QString sessionFile = writeSession(session());
    const QByteArray content = wav(1 << 20, 13);
    const QString tone = writeFile(QStringLiteral("tone.wav"), content);
    const QString metadata = writeFile(QStringLiteral("metadata.json"), R"({"tone.wav": {"artist": "A"}})");
    // The server commits at once and answers only a minute later: the run
    // is killed while the answer is under way.
    ASSERT_TRUE(server.setFaults("delayTarget=commitAsset&delayMilliseconds=60000"));
    const std::unique_ptr<QProcess> killed = start({"--session", sessionFile, "--metadata", metadata, tone});
    ASSERT_TRUE(waitFor([this] { return calls(QStringLiteral("commitAsset")).size() == 1; }));
    const QJsonObject start = calls(QStringLiteral("uploadAsset"))[0].toObject();
    const QString stored = this->stored(start[QStringLiteral("uploadGUID")].toString(),
                                        start[QStringLiteral("assetGUID")].toString(), QStringLiteral("wav"));
    ASSERT_TRUE(waitFor([&stored] { return QFileInfo::exists(stored); }));
    killed->kill();
    killed->waitForFinished();

    const Outcome again = run({"--session", sessionFile, "--metadata", metadata, tone});

    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.startsWith(QLatin1String("committed tone.wav"))) << again.out.toStdString();
    EXPECT_EQ(calls(QStringLiteral("commitAsset")).size(), 1) << "committed twice";
    EXPECT_EQ(calls(QStringLiteral("data")).size(), 1) << "the file was sent again";
    EXPECT_TRUE(readAll(stored) == content);
    EXPECT_FALSE(resumeFile());
    EXPECT_FALSE(QFileInfo::exists(cachesPath(QStringLiteral("tone.wav"))));
}

TEST_F(TarnUploadToolTest, ARefusalNamesWhatTheServersCodeMeansInTextAndJson)
{
    const QString sessionFile = writeSession(session());
    const QString tone = writeFile(QStringLiteral("tone.wav"), wav(5000, 14));
    const QString metadata = writeFile(QStringLiteral("metadata.json"), R"({"tone.wav": {"artist": "A"}})");
    struct Case {
        const char* command;
        int code;
        const char* cause;
    };
    const Case cases[] = {
        {"uploadAsset", 10, "The current contact does not have permissions to upload this asset, code 10"},
        {"fileVerification", 50, "An unknown error has occurred, code 50"},
        {"commitAsset", 130,
         "The was a problem while attempting to move the uploaded asset to it's final destination, code 130"},
        {"uploadAsset", 77, "code 77"},
    };
    for (const Case& test : cases) {
        for (const bool json : {false, true}) {
            SCOPED_TRACE(std::string(test.command) + (json ? " json" : " text"));
            ASSERT_TRUE(server.setFaults(QStringLiteral("uploadErrorCommand=%1&uploadErrorCode=%2&uploadErrorTimes=1")
                                             .arg(QLatin1String(test.command))
                                             .arg(test.code)
                                             .toLatin1()));
            QStringList arguments{"--session", sessionFile, "--metadata", metadata, tone};
            if (json)
                arguments.prepend(QStringLiteral("--json"));

            const Outcome result = run(arguments);

            EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
            const QString message = json
                ? QJsonDocument::fromJson(result.out.toUtf8()).object()["assets"][0]["message"].toString()
                : result.out;
            EXPECT_TRUE(message.contains(QLatin1String(test.cause))) << message.toStdString();
            // A refused commit is no commit: the next run sends the file
            // rather than take it as committed.
            const std::optional<QVariantMap> resume = resumeFile();
            ASSERT_TRUE(resume && resume->contains(QStringLiteral("tone.wav")));
            EXPECT_FALSE(resume->value(QStringLiteral("tone.wav")).toMap().contains(QStringLiteral("commitSent")));
        }
    }
}

TEST_F(TarnUploadToolTest, PendingListsAKeptUploadAndDiscardTellsTheServerAndRemovesItsCopy)
{
    constexpr qint64 passed = 1 << 20;
    const QVariantMap credentials = session();
    const QString directSession = writeSession(credentials);
    const QString a = writeFile(QStringLiteral("a.wav"), wav(8 << 20, 15));
    const QString metadata = writeFile(QStringLiteral("metadata.json"), R"({"a.wav": {"artist": "A"}})");
    {
        StallingUploadProxy network(server.uploadPort(), passed);
        QVariantMap stalling = credentials;
        stalling.insert(QStringLiteral("uploadSocketPort2"), QString::number(network.port()));
        const QString stallingSession
            = writeFile(QStringLiteral("stalling.json"), QJsonDocument::fromVariant(stalling).toJson());
        const std::unique_ptr<QProcess> killed = start({"--session", stallingSession, "--metadata", metadata, a});
        ASSERT_TRUE(waitFor([&network] { return network.dataPassed() == passed; }));
        killed->kill();
        killed->waitForFinished();
        network.endHeldData();
        ASSERT_TRUE(waitFor([this] { return calls(QStringLiteral("data")).size() == 1; }));
    }
    const QString assetToken = calls(QStringLiteral("uploadAsset"))[0][QStringLiteral("assetGUID")].toString();
    const QString partial = server.statePath(QStringLiteral("partial/%1.wav").arg(assetToken));
    ASSERT_TRUE(QFileInfo::exists(partial));

    const Outcome pending = run({"--pending", "--json"});

    ASSERT_EQ(pending.exitCode, 0) << pending.err.toStdString();
    const QJsonArray listed = QJsonDocument::fromJson(pending.out.toUtf8()).object()["pending"].toArray();
    ASSERT_EQ(listed.size(), 1) << pending.out.toStdString();
    EXPECT_EQ(listed[0]["name"].toString(), QStringLiteral("a.wav"));
    EXPECT_EQ(listed[0]["token"].toString(), assetToken);
    EXPECT_TRUE(listed[0]["cachedCopy"].toBool());

    const Outcome unknown = run({"--discard", "nothing.wav", "--session", directSession});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_TRUE(resumeFile() && resumeFile()->contains(QStringLiteral("a.wav")));

    const Outcome discarded = run({"--discard", a, "--session", directSession});

    ASSERT_EQ(discarded.exitCode, 0) << discarded.err.toStdString();
    EXPECT_EQ(discarded.out, QStringLiteral("discarded a.wav\n"));
    const QJsonArray cancels = calls(QStringLiteral("cancelUpload"));
    ASSERT_EQ(cancels.size(), 1);
    EXPECT_EQ(cancels[0][QStringLiteral("assetGUID")].toString(), assetToken);
    EXPECT_FALSE(QFileInfo::exists(partial)) << "the server dropped what it held";
    EXPECT_FALSE(QFileInfo::exists(cachesPath(QStringLiteral("a.wav"))));
    EXPECT_FALSE(resumeFile() && resumeFile()->contains(QStringLiteral("a.wav")));
    EXPECT_EQ(run({"--pending"}).out, QStringLiteral("nothing pending\n"));
}

TEST_F(TarnUploadToolTest, AFileWhoseCommitAnEarlierRunReportedIsNotSentAgain)
{
    const QString sessionFile = writeSession(session());
    const QString tone = writeFile(QStringLiteral("tone.wav"), wav(5000, 16));
    const QString metadata = writeFile(QStringLiteral("metadata.json"), R"({"tone.wav": {"artist": "A"}})");
    const Outcome first = run({"--session", sessionFile, "--metadata", metadata, tone});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    ASSERT_EQ(calls(QStringLiteral("commitAsset")).size(), 1);
    // What a run killed between its report and the record's removal leaves.
    const QString token = calls(QStringLiteral("uploadAsset"))[0][QStringLiteral("assetGUID")].toString();
    const QVariantMap left{
        {"uploadGUID", calls(QStringLiteral("uploadAsset"))[0][QStringLiteral("uploadGUID")].toString()},
        {"tone.wav",
         QVariantMap{
             {"assetGUID", token}, {"assetMetadata", QVariantMap()}, {"commitSent", true}, {"committed", true}}}};
    DevServerProcess::writeFile(cachesPath(QStringLiteral("data.plist")),
                                PropertyList::toXml(PropertyList::fromVariant(left).get()));

    const Outcome again = run({"--session", sessionFile, "--metadata", metadata, tone});

    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.startsWith(QLatin1String("committed tone.wav"))) << again.out.toStdString();
    EXPECT_EQ(calls(QStringLiteral("uploadAsset")).size(), 1) << "sent again";
    EXPECT_EQ(calls(QStringLiteral("commitAsset")).size(), 1) << "committed again";
    EXPECT_FALSE(resumeFile());
}

TEST_F(TarnUploadToolTest, ASessionThatExpiresMidUploadIsRenewedOnceFromTheAgentAndTheFileResumes)
{
    PrivateSessionBus bus;
    if (!bus.isInstalled())
        GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_FALSE(bus.address().isEmpty());
    const QByteArray content = wav(1 << 20, 17);
    const QString tone = writeFile(QStringLiteral("tone.wav"), content);
    const QString metadata = writeFile(QStringLiteral("metadata.json"), R"({"tone.wav": {"artist": "A"}})");
    QVariantMap credentials = session();
    // The agent: it owns its name on the bus, as TarnApp does, and every
    // login request is answered with its current session; once the service
    // has ended that session, it signs in afresh.
    QObject agentLife;
    QDBusConnection agentBus = QDBusConnection::connectToBus(bus.address(), QStringLiteral("agent ") + bus.address());
    ASSERT_TRUE(agentBus.registerService(QStringLiteral("com.fenwhist.tarnapp")));
    DistributedNotificationCenter agent(agentBus);
    ASSERT_TRUE(agent.isListening());
    int requests = 0;
    agent.addObserver(&agentLife, NotificationNames::loginRequest, [&](const QString&, const QVariantMap&) {
        ++requests;
        if (requests == 3)
            credentials.insert(QStringLiteral("sessionId"), server.signIn());
        agent.postNotificationName(NotificationNames::loginCredentials, credentials, true);
    });
    // The whole file has arrived when the session ends.
    ASSERT_TRUE(server.setFaults("expireTokenAt=fileVerification"));

    const Outcome result = run({"--metadata", metadata, tone}, bus.address());

    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.startsWith(QLatin1String("committed tone.wav"))) << result.out.toStdString();
    EXPECT_EQ(requests, 3) << "fresh credentials are asked for once";
    const QJsonArray data = calls(QStringLiteral("data"));
    ASSERT_EQ(data.size(), 2);
    EXPECT_EQ(data[1][QStringLiteral("received")].toInteger(), 6) << "the file resumed at its end";
    EXPECT_EQ(calls(QStringLiteral("commitAsset")).size(), 1);
}

TEST_F(TarnUploadToolTest, HistoryListsEachFilesEndOfEarlierRunsWithWhomItWentToAndWhy)
{
    const QString sessionFile = writeSession(session());
    const QByteArray refusedContent = wav(5000, 31);
    const QByteArray goodContent = wav(6000, 32);
    const QString refused = writeFile(QStringLiteral("media/a-refused.wav"), refusedContent);
    const QString good = writeFile(QStringLiteral("media/b-good.wav"), goodContent);
    const QString metadata = writeFile(QStringLiteral("metadata.json"),
                                       R"({"a-refused.wav": {"artist": "Ann"}, "b-good.wav": {"artist": "Bo"}})");
    const Outcome none = run({"--history"});
    EXPECT_EQ(none.exitCode, 0) << none.err.toStdString();
    EXPECT_EQ(none.out, QString()) << "no upload yet";

    ASSERT_TRUE(server.setFaults("uploadErrorCommand=uploadAsset&uploadErrorCode=53&uploadErrorTimes=1"));
    const Outcome upload = run({"--session", sessionFile, "--metadata", metadata, "--json", refused, good});
    ASSERT_EQ(upload.exitCode, 1) << upload.err.toStdString() << upload.out.toStdString();
    const QJsonArray reported = QJsonDocument::fromJson(upload.out.toUtf8()).object()["assets"].toArray();
    ASSERT_EQ(reported.size(), 2) << upload.out.toStdString();

    const Outcome json = run({"--history", "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QStringList lines = json.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << json.out.toStdString();
    const struct {
        QString path;
        qint64 bytes;
        const char* outcome;
    } expected[] = {{refused, refusedContent.size(), "failed"}, {good, goodContent.size(), "completed"}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QJsonObject entry = QJsonDocument::fromJson(lines[i].toUtf8()).object();
        EXPECT_EQ(entry["name"].toString(), reported[i].toObject()["name"].toString());
        EXPECT_EQ(entry["outcome"].toString(), QLatin1String(expected[i].outcome));
        EXPECT_EQ(entry["message"].toString(), i == 0 ? reported[i].toObject()["message"].toString() : QString());
        EXPECT_EQ(entry["to"].toString(), QStringLiteral("Sample Records"));
        EXPECT_EQ(entry["path"].toString(), expected[i].path);
        EXPECT_EQ(entry["bytes"].toInteger(), expected[i].bytes);
        EXPECT_EQ(entry["kind"].toString(), QStringLiteral("Audio"));
        EXPECT_TRUE(QDateTime::fromString(entry["ended"].toString(), Qt::ISODateWithMs).isValid());
    }
    EXPECT_FALSE(reported[0].toObject()["message"].toString().isEmpty());

    const Outcome text = run({"--history"});
    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    const QStringList textLines = text.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(textLines.size(), 2) << text.out.toStdString();
    EXPECT_TRUE(textLines[0].contains(" failed a-refused.wav to Sample Records <- " + refused + ": "
                                      + reported[0].toObject()["message"].toString().simplified() + ", "))
        << textLines[0].toStdString();
    EXPECT_TRUE(textLines[1].contains(" completed b-good.wav to Sample Records <- " + good
                                      + QStringLiteral(", %1 bytes, ").arg(goodContent.size())))
        << textLines[1].toStdString();

    const Outcome mixed = run({"--history", good});
    EXPECT_EQ(mixed.exitCode, 2) << "--history takes no MEDIA";
}
