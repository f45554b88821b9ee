// tarn-upload --watch DIR run as a program against a stand-in of the test's
// own: what is dropped into the folder is committed once, byte for byte, and
// what is not media ends in failed/ with its reason, through a SIGKILL and a
// restart.

#include "core/Defaults.h"
#include "core/DistributedNotificationCenter.h"
#include "core/NotificationCenter.h"
#include "service/LoginDocument.h"
#include "service/LoginPresenter.h"

#include "support/DevServerProcess.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <set>

namespace {

constexpr int patienceMilliseconds = 120000;
const QString noBus = QStringLiteral("unix:path=/nonexistent/tarn-upload-watch-test-bus");

class SilentPresenter : public LoginPresenter {
public:
    void loadLoginPage(const QUrl&) override {}
    void openInBrowser(const QUrl&) override {}
    void showAlert(const QString&, const QString&, const QStringList&, const QStringList&) override {}
};

// An 8-bit mono WAV file of random samples, which the catalogue takes as
// audio; each seed gives other bytes.
QByteArray wav(qint64 samples, quint32 seed)
{
    const auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    const auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    QByteArray data(samples + 4, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(data.data()), size_t(data.size() / 4));
    return "RIFF" + le32(quint32(36 + samples)) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(8000) + le32(8000)
        + le16(1) + le16(8) + "data" + le32(quint32(samples)) + data.left(samples);
}

QByteArray md5(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

void write(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(mode)) << path.toStdString();
    file.write(bytes);
}

class TarnUploadWatchTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isReady()) << server.standardError().toStdString();
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(folder()));
        sessionFile = path(QStringLiteral("session.json"));
        write(sessionFile, QJsonDocument::fromVariant(session()).toJson());
    }

    QString path(const QString& name) const { return root.filePath(name); }
    QString folder() const { return path(QStringLiteral("drop")); }
    QString inFolder(const QString& name) const { return QDir(folder()).filePath(name); }

    // The session dictionary the agent builds after the sample user signed
    // in.
    QVariantMap session()
    {
        const QString token = server.signIn();
        const DevServerProcess::Answer reply = server.request(
            QStringLiteral("/TARN.WebApp.Public/Services/AgentServices.asmx/GetAgentConfiguration_Transitional?"
                           "agentTokenID=")
            + token);
        pugi::xml_document document;
        EXPECT_TRUE(document.load_buffer(reply.body.constData(), size_t(reply.body.size())));
        QTemporaryDir settings;
        Defaults defaults(QStringLiteral("com.fenwhist.tarnapp"), settings.path());
        NotificationCenter notifications;
        DistributedNotificationCenter unreachable(
            QDBusConnection::connectToBus(noBus, QStringLiteral("tarn-upload-watch-test-none")));
        SilentPresenter presenter;
        LoginDocument login(defaults, notifications, unreachable, presenter);
        login.setSessionId(token);
        const std::optional<QVariantMap> info = login.loadLoginInfofromXMLElement(document.document_element());
        EXPECT_TRUE(info);
        return QJsonDocument::fromVariant(info.value_or(QVariantMap())).object().toVariantMap();
    }

    std::unique_ptr<QProcess> startWatch(const QStringList& extra = {}) const
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), path(QStringLiteral("state")));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), noBus);
        environment.remove(QStringLiteral("TARN_RESOURCES_DIR"));
        process->setProcessEnvironment(environment);
        process->start(QStringLiteral(TARN_UPLOAD_PATH),
                       QStringList{"--log", path(QStringLiteral("tarn-upload.log")), "--session", sessionFile, "--host",
                                   server.authority(), "--watch", folder(), "--json"}
                           + extra);
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }

    // The JSON lines printed so far, by file name.
    static void readLines(QProcess& process, std::multimap<QString, QJsonObject>& lines)
    {
        while (process.canReadLine()) {
            const QJsonObject line = QJsonDocument::fromJson(process.readLine()).object();
            lines.emplace(line[QStringLiteral("name")].toString(), line);
        }
    }

    static int stop(QProcess& process)
    {
        if (process.state() != QProcess::Running || process.processId() <= 0)
            return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        ::kill(pid_t(process.processId()), SIGTERM);
        EXPECT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, patienceMilliseconds));
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QJsonArray calls(const QString& operation) const
    {
        QJsonArray matching;
        for (const QJsonValue& call : server.journal(QStringLiteral("upload-calls"))) {
            if (call[QStringLiteral("operation")].toString() == operation)
                matching.append(call);
        }
        return matching;
    }

    // The MD5 of every file the stand-in holds as committed.
    std::multiset<QByteArray> committedContents() const
    {
        std::multiset<QByteArray> contents;
        for (const QJsonValue& commit : calls(QStringLiteral("commitAsset"))) {
            const QString upload = commit[QStringLiteral("uploadGUID")].toString();
            const QString asset = commit[QStringLiteral("assetGUID")].toString();
            QDirIterator files(server.statePath(QStringLiteral("inbox/%1/%2").arg(upload, asset)), QDir::Files);
            while (files.hasNext()) {
                const QString file = files.next();
                if (QFileInfo(file).completeBaseName() == asset)
                    contents.insert(md5(readAll(file)));
            }
        }
        return contents;
    }

    DevServerProcess server;
    QTemporaryDir root;
    QString sessionFile;
};

} // namespace

TEST_F(TarnUploadWatchTest, SendsADroppedFileWithTheFoldersMetadataAndFilesWhatIsNotMediaWithItsReason)
{
    write(inFolder(QStringLiteral(".tarn-metadata")), R"({"artist": "The Samples", "album": "Demo Tones"})");
    const QByteArray tone = wav(20000, 1);
    const std::unique_ptr<QProcess> watch = startWatch({"--settle", "0.3"});
    write(inFolder(QStringLiteral("tone.wav")), tone);
    write(inFolder(QStringLiteral("notes.bin")), "\x7f\x01\x02 not media");
    std::multimap<QString, QJsonObject> lines;

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            readLines(*watch, lines);
            return lines.size() >= 2 || watch->state() == QProcess::NotRunning;
        },
        patienceMilliseconds))
        << watch->readAllStandardError().toStdString();
    EXPECT_EQ(stop(*watch), 0) << watch->readAllStandardError().toStdString();

    ASSERT_EQ(lines.count(QStringLiteral("tone.wav")), 1u);
    const QJsonObject sent = lines.find(QStringLiteral("tone.wav"))->second;
    EXPECT_EQ(sent[QStringLiteral("outcome")].toString(), QStringLiteral("sent"));
    EXPECT_EQ(sent[QStringLiteral("movedTo")].toString(), QStringLiteral("sent/tone.wav"));
    EXPECT_EQ(readAll(inFolder(QStringLiteral("sent/tone.wav"))), tone);
    EXPECT_EQ(committedContents(), std::multiset<QByteArray>{md5(tone)});
    // The folder's defaults are the asset's metadata.
    const QJsonArray commits = calls(QStringLiteral("commitAsset"));
    ASSERT_EQ(commits.size(), 1);
    const QByteArray metadata = readAll(server.statePath(QStringLiteral("inbox/%1/%2/metadata.xml")
                                                             .arg(commits[0][QStringLiteral("uploadGUID")].toString(),
                                                                  commits[0][QStringLiteral("assetGUID")].toString())));
    for (const char* element : {"<artist>The Samples</artist>", "<album>Demo Tones</album>"})
        EXPECT_TRUE(metadata.contains(element)) << element << "\n" << metadata.toStdString();

    ASSERT_EQ(lines.count(QStringLiteral("notes.bin")), 1u);
    const QJsonObject failed = lines.find(QStringLiteral("notes.bin"))->second;
    EXPECT_EQ(failed[QStringLiteral("outcome")].toString(), QStringLiteral("failed"));
    EXPECT_EQ(readAll(inFolder(QStringLiteral("failed/notes.bin"))), "\x7f\x01\x02 not media");
    const QByteArray reason = readAll(inFolder(QStringLiteral("failed/notes.bin.txt")));
    EXPECT_TRUE(reason.contains("not a kind of file the catalogue accepts")) << reason.toStdString();
    EXPECT_EQ(failed[QStringLiteral("reason")].toString().toUtf8() + '\n', reason);
}

// Files dropped at random moments, some written slowly, some links, some
// not media, with a SIGKILL in the middle and a restart. TARN_WATCH_FILES
// sets how many (50 by default) for a longer run by hand.
TEST_F(TarnUploadWatchTest, EveryDroppedMediaFileIsCommittedOnceThroughAKillAndEveryOtherIsFiledWithItsReason)
{
    const int count
        = qEnvironmentVariableIntValue("TARN_WATCH_FILES") > 0 ? qEnvironmentVariableIntValue("TARN_WATCH_FILES") : 50;
    const quint32 seed = quint32(qEnvironmentVariableIntValue("TARN_WATCH_SEED"));
    QRandomGenerator random(seed ? seed : 2027);
    SCOPED_TRACE(QStringLiteral("seed %1").arg(seed ? seed : 2027).toStdString());

    // Not media named as media (a ".wav" of words, a link to one) must be
    // refused by what it holds.
    enum class Kind { Media, SlowMedia, LinkToMedia, Text, LinkToFolder, DanglingLink, FakeWav, LinkToFakeWav };
    struct Drop {
        QString name;
        Kind kind;
        QByteArray content; // of the media, or of the file written
    };
    std::vector<Drop> drops;
    for (int index = 0; index < count; ++index) {
        const Kind kind = Kind(random.bounded(8));
        const bool media = kind == Kind::Media || kind == Kind::SlowMedia || kind == Kind::LinkToMedia;
        const bool namedAsMedia = media || kind == Kind::FakeWav || kind == Kind::LinkToFakeWav;
        const QString name
            = QStringLiteral("drop-%1.%2").arg(index, 2, 10, QLatin1Char('0')).arg(namedAsMedia ? "wav" : "bin");
        drops.push_back(
            {name, kind,
             media ? wav(4000 + random.bounded(20000), quint32(index + 1)) : QByteArray("\x7f\x01\x02 words")});
    }

    write(inFolder(QStringLiteral(".tarn-metadata")), R"({"artist": "The Samples"})");
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("outside/folder"))));
    // The kill lands while a file is handed on and not yet filed: its
    // journal entry says so.
    const auto fileUnderWay = [this] {
        QDirIterator journals(path(QStringLiteral("state/fenwhist/com.fenwhist.tarnupload")), {"watch-*.json"},
                              QDir::Files);
        while (journals.hasNext()) {
            if (readAll(journals.next()).contains("\"handed\""))
                return true;
        }
        return false;
    };
    std::unique_ptr<QProcess> watch = startWatch({"--settle", "0.5"});
    std::multimap<QString, QJsonObject> lines;
    int dropped = 0;
    bool killed = false;
    // Slow writers: file, bytes still to write.
    std::vector<std::pair<QString, QByteArray>> slow;
    const auto everythingFiled = [&] {
        for (const Drop& drop : drops) {
            if (!QFileInfo(inFolder(QStringLiteral("sent/") + drop.name)).isSymLink()
                && !QFileInfo::exists(inFolder(QStringLiteral("sent/") + drop.name))
                && !QFileInfo(inFolder(QStringLiteral("failed/") + drop.name)).isSymLink()
                && !QFileInfo::exists(inFolder(QStringLiteral("failed/") + drop.name)))
                return false;
        }
        return true;
    };

    const bool finished = QTest::qWaitFor(
        [&] {
            readLines(*watch, lines);
            // The SIGKILL, once a few files have gone and half were dropped,
            // then a restart at once.
            if (!killed && dropped >= count / 2 && lines.size() >= 3 && fileUnderWay()) {
                watch->kill();
                watch->waitForFinished();
                killed = true;
                watch = startWatch({"--settle", "0.5"});
            }
            for (auto& [file, rest] : slow) {
                // Well within the settle time of the chunk before.
                const QByteArray chunk = rest.left(200);
                rest.remove(0, chunk.size());
                if (!chunk.isEmpty())
                    write(file, chunk, QIODevice::Append);
            }
            if (dropped < count && random.bounded(4) == 0) {
                const Drop& drop = drops[size_t(dropped++)];
                const QString target = inFolder(drop.name);
                switch (drop.kind) {
                case Kind::Media:
                    // Half are written under a partial name and renamed
                    // when whole, as a copying program does.
                    if (dropped % 2 == 0) {
                        write(target + QStringLiteral(".part"), drop.content);
                        QFile::rename(target + QStringLiteral(".part"), target);
                    } else {
                        write(target, drop.content);
                    }
                    break;
                case Kind::Text:
                case Kind::FakeWav:
                    write(target, drop.content);
                    break;
                case Kind::LinkToFakeWav:
                    write(path(QStringLiteral("outside/") + drop.name), drop.content);
                    QFile::link(path(QStringLiteral("outside/") + drop.name), target);
                    break;
                case Kind::SlowMedia:
                    write(target, drop.content.left(44));
                    slow.emplace_back(target, drop.content.mid(44));
                    break;
                case Kind::LinkToMedia:
                    write(path(QStringLiteral("outside/") + drop.name), drop.content);
                    QFile::link(path(QStringLiteral("outside/") + drop.name), target);
                    break;
                case Kind::LinkToFolder:
                    QFile::link(path(QStringLiteral("outside/folder")), target);
                    break;
                case Kind::DanglingLink:
                    QFile::link(path(QStringLiteral("outside/nothing-here")), target);
                    break;
                }
            }
            return dropped == count && everythingFiled();
        },
        patienceMilliseconds * 2);
    EXPECT_TRUE(killed);
    EXPECT_EQ(stop(*watch), 0) << watch->readAllStandardError().toStdString();
    ASSERT_TRUE(finished) << readAll(path(QStringLiteral("tarn-upload.log"))).right(4000).toStdString();

    std::multiset<QByteArray> media;
    for (const Drop& drop : drops) {
        SCOPED_TRACE(drop.name.toStdString());
        switch (drop.kind) {
        case Kind::Media:
        case Kind::SlowMedia:
        case Kind::LinkToMedia:
            media.insert(md5(drop.content));
            EXPECT_EQ(readAll(inFolder(QStringLiteral("sent/") + drop.name)), drop.content);
            EXPECT_EQ(QFileInfo(inFolder(QStringLiteral("sent/") + drop.name)).isSymLink(),
                      drop.kind == Kind::LinkToMedia);
            break;
        case Kind::Text:
        case Kind::LinkToFolder:
        case Kind::DanglingLink:
        case Kind::FakeWav:
        case Kind::LinkToFakeWav:
            EXPECT_TRUE(QFileInfo(inFolder(QStringLiteral("failed/") + drop.name)).isSymLink()
                        || QFileInfo::exists(inFolder(QStringLiteral("failed/") + drop.name)));
            EXPECT_FALSE(
                readAll(inFolder(QStringLiteral("failed/") + drop.name + QStringLiteral(".txt"))).trimmed().isEmpty());
            break;
        }
    }
    // Each media file committed exactly once, byte for byte, and nothing
    // else.
    EXPECT_EQ(committedContents(), media);
    EXPECT_EQ(calls(QStringLiteral("commitAsset")).size(), qsizetype(media.size()));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("outside/folder"))).isDir());
}

TEST_F(TarnUploadWatchTest, AnInterruptStopsItOnceTheFileUnderWayIsCommitted)
{
    write(inFolder(QStringLiteral(".tarn-metadata")), R"({"artist": "The Samples"})");
    const QByteArray tone = wav(20000, 7);
    // The commit's answer comes late: the interrupt arrives while the file
    // is under way.
    ASSERT_TRUE(server.setFaults("delayTarget=commitAsset&delayMilliseconds=2000"));
    const std::unique_ptr<QProcess> watch = startWatch({"--settle", "0.3"});
    write(inFolder(QStringLiteral("tone.wav")), tone);
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return calls(QStringLiteral("commitAsset")).size() == 1; }, patienceMilliseconds));

    ::kill(pid_t(watch->processId()), SIGINT);
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch->state() == QProcess::NotRunning; }, patienceMilliseconds));

    EXPECT_EQ(watch->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(watch->exitCode(), 0) << watch->readAllStandardError().toStdString();
    const QJsonObject line = QJsonDocument::fromJson(watch->readLine()).object();
    EXPECT_EQ(line[QStringLiteral("outcome")].toString(), QStringLiteral("sent"));
    EXPECT_EQ(readAll(inFolder(QStringLiteral("sent/tone.wav"))), tone);
    EXPECT_EQ(committedContents(), std::multiset<QByteArray>{md5(tone)});
}

TEST_F(TarnUploadWatchTest, AWatchKilledRightAfterTheCommitNeitherSendsNorCommitsTheFileAgain)
{
    write(inFolder(QStringLiteral(".tarn-metadata")), R"({"artist": "The Samples"})");
    const QByteArray tone = wav(20000, 11);
    // The server commits at once and answers only a minute later: the watch
    // is killed while the answer is under way.
    ASSERT_TRUE(server.setFaults("delayTarget=commitAsset&delayMilliseconds=60000"));
    std::unique_ptr<QProcess> watch = startWatch({"--settle", "0.3"});
    write(inFolder(QStringLiteral("tone.wav")), tone);
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return calls(QStringLiteral("commitAsset")).size() == 1; }, patienceMilliseconds));
    ASSERT_TRUE(QTest::qWaitFor([this] { return committedContents().size() == 1; }, patienceMilliseconds));
    watch->kill();
    watch->waitForFinished();

    watch = startWatch({"--settle", "0.3"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(inFolder(QStringLiteral("sent/tone.wav"))); },
                                patienceMilliseconds))
        << watch->readAllStandardError().toStdString();
    EXPECT_EQ(stop(*watch), 0);

    EXPECT_EQ(calls(QStringLiteral("commitAsset")).size(), 1) << "committed twice";
    EXPECT_EQ(calls(QStringLiteral("data")).size(), 1) << "the file was sent again";
    EXPECT_EQ(committedContents(), std::multiset<QByteArray>{md5(tone)});
    EXPECT_EQ(readAll(inFolder(QStringLiteral("sent/tone.wav"))), tone);
}

TEST_F(TarnUploadWatchTest, UsageErrorsEndWithTwo)
{
    const std::vector<QStringList> cases{
        {"--settle", "1", "tone.wav"},
        {"--watch", folder(), "tone.wav"},
        {"--watch", folder(), "--settle", "soon"},
        {"--watch", folder(), "--pending"},
        {"--watch", folder(), "--metadata", "m.json"},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        QProcess process;
        process.start(QStringLiteral(TARN_UPLOAD_PATH), arguments);
        ASSERT_TRUE(process.waitForFinished());
        EXPECT_EQ(process.exitCode(), 2);
        EXPECT_FALSE(process.readAllStandardError().isEmpty());
    }
}
