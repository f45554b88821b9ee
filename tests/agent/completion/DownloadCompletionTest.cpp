#include "core/ApplicationBundle.h"
#include "core/Defaults.h"
#include "download/DownloadJournal.h"
#include "download/MediaAsset.h"
#include "download/StandardDownloadHandlers.h"
#include "download/TARNDownloadController.h"
#include "service/TARNAgentServiceClient.h"

#include "support/DevServerProcess.h"
#include "support/RandomBytes.h"
#include "support/RecordingDownloadWindow.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Every file below `folder`, relative to it, sorted.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

struct Ending {
    QString title;
    bool completed;
    QString finalPath;
    QString message;
};

// The agent's download engine with its real transports, signed in to a
// stand-in of its own, filing into folders of the test's own.
class DownloadCompletionTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isReady());
        DevServerProcess::writeFile(folder.filePath("bundle/Info.plist"), R"(<plist version="1.0"><dict>
<key>CFBundleShortVersionString</key><string>2.4</string><key>CFBundleVersion</key><string>311</string>
<key>TARNEnableSD</key><true/></dict></plist>)");
        defaults.registerDefaults({{"downloadXMLFiles", true},
                                   {"xmlDowloadFolder", "TARNDownloadSameAsFile"},
                                   {"downloadAudioToReleaseFolder", true},
                                   {"downloadVideoToReleaseFolder", true},
                                   {"TARNWriteMP3ID3Tags", true}});
        defaults.setString("tarnHost", server.authority());
        defaults.setString("networkReachabilityHost", "127.0.0.1");
        defaults.setString("audioDownloadFolder", path("audio"));
        defaults.setString("videoDownloadFolder", path("video"));
        for (const char* name : {"audio", "video", "mxf", "xml", "tmp"})
            QDir().mkpath(path(name));

        QUrlQuery form;
        form.addQueryItem("u", client.sessionId());
        form.addQueryItem("username", "sample");
        form.addQueryItem("password", "sample");
        server.request("/TARN.WebApp.Public/Manager/Login/AgentLogin.aspx", form.query(QUrl::FullyEncoded).toUtf8());
        client.setLoginInfo({{"downloadSocketHost", server.host()},
                             {"downloadSocketPort", QString::number(server.downloadPort())},
                             {"productType", "4"},
                             {"contactListId", "2001"},
                             {"limelightLocationID", 7}});
        engine.setTemporaryDirectory(path("tmp"));
        engine.setDecryptToolPath(QStringLiteral(TARNDECRYPT_PATH));
        transports.setReconnectDelay(20);
        QObject::connect(&engine, &TARNDownloadController::assetEnded,
                         [this](std::shared_ptr<MediaAsset> asset, bool completed, const QString& finalPath,
                                const QString& message) {
                             endings.push_back({asset->title, completed, finalPath, message});
                         });
        // The decrypt tool finds the stand-in's key where the stand-in made it.
        qputenv("XDG_CONFIG_HOME", server.configHome().toUtf8());
    }

    void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }

    QString path(const QString& name) const { return folder.filePath(name); }

    // Polls once and lets the engine drain what waits, until it rests.
    void drain() { drain(engine); }
    void drain(TARNDownloadController& engine)
    {
        engine.downloadAssetXML(false);
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (!engine.downloadIsActive())
                loop.quit();
        });
        check.start(50);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_FALSE(engine.downloadIsActive()) << "the engine did not come to rest";
        QTest::qWait(150);
    }

    QStringList calls(const QString& operation = QString()) const
    {
        QStringList result;
        for (const QJsonValue& call : server.journal("download-calls")) {
            const QString name = call["operation"].toString();
            if (operation.isEmpty() ? name != QLatin1String("socket") : name == operation)
                result << name;
        }
        return result;
    }

    DevServerProcess server;
    QTemporaryDir folder;
    Defaults defaults{"com.fenwhist.tarnapp", folder.filePath("defaults")};
    TARNAgentServiceClient client{defaults, ApplicationBundle(folder.filePath("bundle"))};
    RecordingWindow window;
    StandardDownloadHandlers transports{defaults};
    TARNDownloadController engine{client, defaults, DownloadViews::of(window), transports};
    std::vector<Ending> endings;
};

} // namespace

TEST_F(DownloadCompletionTest, DeliveriesAreVerifiedDecryptedAndFiledEachFollowedByOnePoll)
{
    const QByteArray video = randomBytes(300000, 1);
    const QByteArray song = randomBytes(40000, 2);
    const QByteArray secret = randomBytes(50000, 3);
    server.addDelivery(
        "a-clip.mov", video,
        "<Download><Video><Title>Clip</Title><Artist>Ann</Artist></Video>"
        "<Release><Title>Debut</Title><Artist>Ann</Artist><ReleaseID>55</ReleaseID></Release></Download>");
    server.addDelivery("b-song.wav", song,
                       "<Download><Audio><Title>Song</Title><Artist>Bo</Artist></Audio></Download>");
    server.addDelivery(
        "c-secret.wav", secret,
        "<Download encrypted=\"true\"><Audio><Title>Secret</Title><Artist>Cy</Artist></Audio></Download>");
    // The video's connection breaks after 10 bytes once and resumes.
    ASSERT_TRUE(server.setFaults("downloadDropAfterBytes=10"));
    drain();

    ASSERT_EQ(endings.size(), 3u);
    for (const Ending& ending : endings)
        EXPECT_TRUE(ending.completed) << ending.title.toStdString() << ": " << ending.message.toStdString();
    EXPECT_EQ(readFile(path("video/Ann Debut/Ann Clip.mov")), video);
    EXPECT_EQ(readFile(path("audio/Bo Song.wav")), song);
    EXPECT_EQ(readFile(path("audio/Cy Secret.wav")), secret);
    EXPECT_TRUE(readFile(path("video/Ann Debut/Ann Clip.xml")).contains("<Title>Clip</Title>"));
    EXPECT_TRUE(filesBelow(path("tmp")).isEmpty()) << filesBelow(path("tmp")).join(' ').toStdString();
    EXPECT_EQ(calls("DownloadAsset_Completed").size(), 3);
    EXPECT_EQ(calls("DownloadAsset").size(), 4) << "one poll, then one after each asset";
}

TEST_F(DownloadCompletionTest, AHashMismatchIsReportedFailedOnceAndFollowedByOnePoll)
{
    server.addDelivery("clip.mov", randomBytes(5000, 4),
                       "<Download><Video><Title>Clip</Title><CRCCheck>00000000000000000000000000000000</CRCCheck>"
                       "</Video></Download>");
    drain();

    ASSERT_GE(endings.size(), 1u);
    EXPECT_FALSE(endings[0].completed);
    EXPECT_EQ(calls("DownloadAsset_Failed").size(), 1);
    EXPECT_EQ(calls("DownloadAsset").size(), 2);
    ASSERT_EQ(window.errors.size(), 1u);
    EXPECT_EQ(window.errors[0].domain, "TARNAgentError");
    EXPECT_EQ(window.errors[0].code, 991);
    EXPECT_EQ(window.errors[0].type, "hashCheck");
    EXPECT_TRUE(filesBelow(path("video")).isEmpty());
}

TEST_F(DownloadCompletionTest, ATamperedEncryptedDeliveryFailsWithTheToolsMessageAndLeavesNothingBehind)
{
    server.addDelivery("secret.wav", randomBytes(50000, 5),
                       "<Download encrypted=\"true\"><Audio><Title>Secret</Title></Audio></Download>");
    // The stand-in makes its encrypted copy on the first offer; a byte of it
    // is then changed, as a bad link or a bad disk would.
    ASSERT_EQ(server
                  .request("/TARN.WebApp.Public/Services/AgentDownloadServices.asmx/DownloadAsset",
                           ("contactInfoXML=" + QUrl::toPercentEncoding(client.contactInfoXML())))
                  .status,
              200);
    const QStringList cached = QDir(server.statePath("cache")).entryList(QDir::Files);
    ASSERT_EQ(cached.size(), 1);
    QFile copy(server.statePath("cache/" + cached[0]));
    ASSERT_TRUE(copy.open(QIODevice::ReadWrite) && copy.seek(1000));
    const char flipped = char(~copy.peek(1).at(0));
    copy.write(&flipped, 1);
    copy.close();
    drain();

    ASSERT_GE(endings.size(), 1u);
    EXPECT_FALSE(endings[0].completed);
    EXPECT_TRUE(endings[0].message.startsWith("tarndecrypt:")) << endings[0].message.toStdString();
    ASSERT_EQ(window.errors.size(), 1u);
    EXPECT_EQ(window.errors[0].code, 992);
    EXPECT_EQ(window.errors[0].type, "decrypt");
    EXPECT_TRUE(filesBelow(path("audio")).isEmpty());
    EXPECT_TRUE(filesBelow(path("tmp")).isEmpty()) << filesBelow(path("tmp")).join(' ').toStdString();
}

TEST_F(DownloadCompletionTest, SidecarsAndSpecialDestinationsFollowThePreferences)
{
    defaults.setString("xmlDowloadFolder", path("xml"));
    defaults.setBool("moveMXFDownload", true);
    defaults.setString("mxfDowloadFolder", path("mxf"));
    const QByteArray content = randomBytes(5000, 6);
    server.addDelivery("master.mxf", content,
                       "<Download><Video><Title>Master</Title><Artist>Ann</Artist></Video>"
                       "<Release><Title>Debut</Title><ReleaseID>55</ReleaseID></Release></Download>");
    drain();

    ASSERT_EQ(endings.size(), 1u);
    EXPECT_TRUE(endings[0].completed) << endings[0].message.toStdString();
    EXPECT_EQ(readFile(path("mxf/Ann Master.mxf")), content) << "straight into the MXF folder, no subfolders";

    // With the network share on, every other asset goes straight there.
    defaults.setBool("moveUNCDownload", true);
    defaults.setString("uncDowloadFolder", path("unc"));
    QDir().mkpath(path("unc"));
    server.addDelivery("song.wav", content,
                       "<Download><Audio><Title>Song</Title><Artist>Bo</Artist></Audio>"
                       "<Release><Title>Debut</Title><ReleaseID>55</ReleaseID></Release></Download>");
    drain();
    ASSERT_EQ(endings.size(), 2u);
    EXPECT_TRUE(endings[1].completed) << endings[1].message.toStdString();
    EXPECT_EQ(readFile(path("unc/Bo Song.wav")), content);
    const QByteArray sidecar = readFile(path("xml/Ann Master.xml"));
    EXPECT_TRUE(sidecar.contains("<FileLocation>" + path("video/Debut/Ann Master.mxf").toUtf8() + "</FileLocation>"))
        << sidecar.toStdString();
}

TEST_F(DownloadCompletionTest, NamesFromTheServiceStayInsideTheirFolder)
{
    server.addDelivery("evil.wav", randomBytes(1000, 7),
                       "<Download><Audio><Title>../../../escaped</Title><Artist>..</Artist></Audio>"
                       "<Release><Title>../..</Title><Artist>/etc</Artist><ReleaseID>9</ReleaseID></Release>"
                       "</Download>");
    drain();

    ASSERT_EQ(endings.size(), 1u);
    EXPECT_TRUE(endings[0].completed) << endings[0].message.toStdString();
    const QStringList filed = filesBelow(path("audio"));
    ASSERT_EQ(filed.size(), 2) << filed.join(' ').toStdString();
    for (const QString& file : filed)
        EXPECT_EQ(file.count('/'), 1) << "one release folder, no more: " << file.toStdString();
    const QStringList named = filesBelow(folder.path()).filter("escaped");
    EXPECT_EQ(named.size(), 2) << "the file and its sidecar";
    for (const QString& file : named)
        EXPECT_TRUE(file.startsWith("audio/")) << file.toStdString();
}

TEST_F(DownloadCompletionTest, ACancelledTransferIsReportedCancelledAndNotFollowedByAPoll)
{
    server.addDelivery("big.mov", randomBytes(16 << 20, 8));
    window.onBytes = [this] { engine.cancelDownload(); };
    drain();

    ASSERT_EQ(endings.size(), 1u);
    EXPECT_FALSE(endings[0].completed);
    EXPECT_EQ(calls("DownloadAsset_Cancelled").size(), 1);
    EXPECT_EQ(calls("DownloadAsset").size(), 1);
    EXPECT_TRUE(window.calls.contains("state canceled"));
}

TEST_F(DownloadCompletionTest, AnExpiredTokenEndsTheSessionAndThePolling)
{
    ASSERT_EQ(server.request("/devserver/expire-tokens", "").status, 200);
    drain();
    EXPECT_TRUE(window.calls.contains("reset for logoff"));
    EXPECT_TRUE(window.calls.contains("status badged 1"));
    EXPECT_EQ(calls("DownloadAsset").size(), 1);
}

TEST_F(DownloadCompletionTest, AnEncryptedMp3IsDecryptedTaggedAndFiledInItsReleaseFolder)
{
    QProcess ffmpeg;
    const QString source = path("source.mp3");
    ffmpeg.start("ffmpeg",
                 {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1", "-c:a", "libmp3lame",
                  "-metadata", "composer=Someone Else", source});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    server.addDelivery("tune.mp3", readFile(source),
                       "<Download encrypted=\"true\"><Audio><Title>Tune</Title><Artist>Dee</Artist>"
                       "<Composer>Ezra</Composer><ISRC>GBXYZ0000001</ISRC><TrackNumber>4</TrackNumber></Audio>"
                       "<Release><Title>Songs</Title><Artist>Dee</Artist><ReleaseID>12</ReleaseID></Release>"
                       "</Download>");
    drain();

    ASSERT_EQ(endings.size(), 1u);
    EXPECT_TRUE(endings[0].completed) << endings[0].message.toStdString();
    const QString filed = path("audio/Dee Songs/4 Dee Tune.mp3");
    EXPECT_EQ(endings[0].finalPath, filed);
    TagLib::MPEG::File file(QFile::encodeName(filed).constData());
    ASSERT_TRUE(file.isOpen());
    EXPECT_EQ(file.tag()->title().to8Bit(true), "Tune");
    EXPECT_EQ(file.tag()->artist().to8Bit(true), "Dee");
    EXPECT_EQ(file.tag()->track(), 4u);
    ASSERT_TRUE(file.ID3v2Tag());
    const TagLib::ID3v2::FrameList composers = file.ID3v2Tag()->frameListMap()["TCOM"];
    ASSERT_EQ(composers.size(), 1u);
    EXPECT_EQ(composers.front()->toString().to8Bit(true), "Ezra");
    EXPECT_EQ(file.ID3v2Tag()->frameListMap()["TSRC"].front()->toString().to8Bit(true), "GBXYZ0000001");
    EXPECT_TRUE(readFile(path("audio/Dee Songs/4 Dee Tune.xml")).contains("<Composer>Ezra</Composer>"));
}

namespace {

// The calls the stand-in took, of one operation: a call refused for its
// token is not one the service acted on.
int acceptedCalls(const DevServerProcess& server, const QString& operation)
{
    int count = 0;
    for (const QJsonValue& call : server.journal("download-calls"))
        count += call["operation"].toString() == operation && !call["refused"].toBool();
    return count;
}

} // namespace

TEST_F(DownloadCompletionTest, ADeliveryThatCannotBeMadeUsableHereIsReportedFailedAndNothingOfItIsFiled)
{
    const QString emptyConfig = path("no-key-config");
    QDir().mkpath(emptyConfig);
    const struct {
        const char* label;
        const char* file;
        QByteArray sidecar;
        // Done before the poll; the second once the whole file is in.
        std::function<void()> before;
        std::function<void()> whenTheFileIsIn;
    } cases[] = {
        {"the decryption key is missing", "a-nokey.wav",
         "<Download encrypted=\"true\"><Audio><Title>Nokey</Title><Artist>Bo</Artist></Audio></Download>",
         [&] { qputenv("XDG_CONFIG_HOME", emptyConfig.toUtf8()); }, nullptr},
        // A byte of the encrypted copy the stand-in made is changed, as a bad
        // link or a bad disk would: it fails its authentication.
        {"the encrypted file was tampered with", "a-tampered.wav",
         "<Download encrypted=\"true\"><Audio><Title>Tampered</Title><Artist>Bo</Artist></Audio></Download>",
         [this] {
             const QStringList known = QDir(server.statePath("cache")).entryList(QDir::Files);
             ASSERT_EQ(server
                           .request("/TARN.WebApp.Public/Services/AgentDownloadServices.asmx/DownloadAsset",
                                    ("contactInfoXML=" + QUrl::toPercentEncoding(client.contactInfoXML())))
                           .status,
                       200);
             QStringList cached = QDir(server.statePath("cache")).entryList(QDir::Files);
             cached.removeIf([&known](const QString& name) { return known.contains(name); });
             ASSERT_EQ(cached.size(), 1);
             QFile copy(server.statePath("cache/" + cached[0]));
             ASSERT_TRUE(copy.open(QIODevice::ReadWrite) && copy.seek(1000));
             const char flipped = char(~copy.peek(1).at(0));
             copy.write(&flipped, 1);
         },
         nullptr},
        // As a full disk would, something stops the decrypted copy from
        // being written: a folder stands where it goes.
        {"the decrypted copy cannot be written", "b-blocked.wav",
         "<Download encrypted=\"true\"><Audio><Title>Blocked</Title><Artist>Bo</Artist></Audio></Download>", nullptr,
         [this] {
             for (const QString& name : QDir(path("tmp")).entryList({"*.tarn"}, QDir::Files))
                 QDir(path("tmp")).mkdir(name.chopped(5));
         }},
        // The release folder it goes to cannot be made: a file is in the way.
        {"the move into its folder fails", "c-unmovable.wav",
         "<Download><Audio><Title>Unmovable</Title><Artist>Bo</Artist></Audio>"
         "<Release><Title>Debut</Title><Artist>Bo</Artist><ReleaseID>8</ReleaseID></Release></Download>",
         [this] { DevServerProcess::writeFile(path("audio/Bo Debut"), "in the way"); }, nullptr},
        // The sidecar folder is a file: its sidecar cannot be written.
        {"the sidecar cannot be written", "d-nosidecar.wav",
         "<Download><Audio><Title>Nosidecar</Title><Artist>Bo</Artist></Audio></Download>",
         [this] {
             DevServerProcess::writeFile(path("xml-file"), "in the way");
             defaults.setString("xmlDowloadFolder", path("xml-file"));
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        server.addDelivery(c.file, randomBytes(30000, 9), c.sidecar);
        const int completedBefore = calls("DownloadAsset_Completed").size();
        const int failedBefore = calls("DownloadAsset_Failed").size();
        const size_t endingsBefore = endings.size();
        if (c.before)
            c.before();
        QMetaObject::Connection hook;
        if (c.whenTheFileIsIn)
            hook = QObject::connect(&engine, &TARNDownloadController::assetTransferFinished, c.whenTheFileIsIn);
        drain();
        QObject::disconnect(hook);
        qputenv("XDG_CONFIG_HOME", server.configHome().toUtf8());
        defaults.setString("xmlDowloadFolder", "TARNDownloadSameAsFile");

        ASSERT_EQ(endings.size(), endingsBefore + 1);
        EXPECT_FALSE(endings.back().completed);
        EXPECT_FALSE(endings.back().message.isEmpty());
        EXPECT_EQ(calls("DownloadAsset_Completed").size(), completedBefore) << "never reported completed";
        EXPECT_EQ(calls("DownloadAsset_Failed").size(), failedBefore + 1) << "so that the service offers it again";
        const QStringList filed = filesBelow(path("audio"));
        EXPECT_TRUE(filed.isEmpty() || filed == QStringList{"Bo Debut"}) << filed.join(' ').toStdString();
        EXPECT_TRUE(filesBelow(path("xml")).isEmpty());
        QDir(path("tmp")).removeRecursively();
        QDir().mkpath(path("tmp"));
        QFile::remove(path("audio/Bo Debut"));
    }
}

TEST_F(DownloadCompletionTest, TwoDeliveriesOfOneTitleAndArtistAreBothFiledAndTheSameOneOfferedAgainIsNotFiledTwice)
{
    const QByteArray first = randomBytes(20000, 10);
    const QByteArray second = randomBytes(20000, 11);
    const QByteArray sidecar = "<Download><Audio><Title>Song</Title><Artist>Bo</Artist></Audio></Download>";
    server.addDelivery("a-song.wav", first, sidecar);
    server.addDelivery("b-song.wav", second, sidecar);
    drain();

    ASSERT_EQ(endings.size(), 2u);
    EXPECT_TRUE(endings[0].completed && endings[1].completed);
    EXPECT_EQ(readFile(path("audio/Bo Song.wav")), first);
    EXPECT_EQ(readFile(path("audio/Bo Song (2).wav")), second);
    EXPECT_EQ(endings[1].finalPath, path("audio/Bo Song (2).wav"));
    EXPECT_EQ(filesBelow(path("audio")),
              QStringList({"Bo Song (2).wav", "Bo Song (2).xml", "Bo Song.wav", "Bo Song.xml"}));

    // The service offers the first one again: it is where it was filed, so
    // nothing is fetched or filed, and the service is told again.
    server.addDelivery("a-song.wav", first, sidecar);
    window.calls.clear();
    drain();
    ASSERT_EQ(endings.size(), 3u);
    EXPECT_TRUE(endings[2].completed) << endings[2].message.toStdString();
    EXPECT_EQ(endings[2].finalPath, path("audio/Bo Song.wav"));
    EXPECT_TRUE(window.calls.filter(QRegularExpression("^bytes \\d")).isEmpty()) << "fetched again";
    EXPECT_EQ(filesBelow(path("audio")),
              QStringList({"Bo Song (2).wav", "Bo Song (2).xml", "Bo Song.wav", "Bo Song.xml"}));
    EXPECT_EQ(calls("DownloadAsset_Completed").size(), 3);
}

TEST_F(DownloadCompletionTest, ARunCutShortAfterItsFileWasPlacedFilesItOnceAtTheNextStart)
{
    const QByteArray song = randomBytes(20000, 16);
    const QByteArray sidecar = "<Download><Audio><Title>Song</Title><Artist>Bo</Artist></Audio></Download>";
    ASSERT_TRUE(QDir().mkpath(path("state")));
    engine.setJournalPath(path("state/journal.json"));
    server.addDelivery("a-song.wav", song, sidecar);
    drain();
    ASSERT_EQ(filesBelow(path("audio")), QStringList({"Bo Song.wav", "Bo Song.xml"}));

    // As a run killed in its move leaves it: the journal says filing, the
    // copy is in place and its source still in the partial folder, and a
    // half copy of a move across file systems lies beside it.
    DownloadJournal journal;
    QString problem;
    ASSERT_TRUE(journal.open(path("state/journal.json"), &problem)) << problem.toStdString();
    ASSERT_EQ(journal.entries().size(), 1);
    DownloadJournal::Entry entry = journal.entries().front();
    entry.state = DownloadJournal::State::Filing;
    ASSERT_TRUE(journal.put(entry, &problem)) << problem.toStdString();
    DevServerProcess::writeFile(path("tmp/" + entry.key + ".wav"), song);
    DevServerProcess::writeFile(path("audio/.tarn-partial-Xy12Z9"), song.left(5000));
    server.addDelivery("a-song.wav", song, sidecar);

    TARNDownloadController restarted{client, defaults, DownloadViews::of(window), transports};
    restarted.setTemporaryDirectory(path("tmp"));
    restarted.setDecryptToolPath(QStringLiteral(TARNDECRYPT_PATH));
    restarted.setJournalPath(path("state/journal.json"));
    drain(restarted);

    EXPECT_EQ(filesBelow(path("audio")), QStringList({"Bo Song.wav", "Bo Song.xml"})) << "filed once, nothing left";
    EXPECT_EQ(readFile(path("audio/Bo Song.wav")), song);
    EXPECT_EQ(filesBelow(path("tmp")), QStringList());
    EXPECT_TRUE(calls("DownloadAsset_Failed").isEmpty());
    EXPECT_EQ(calls("DownloadAsset_Completed").size(), 2);
}

TEST_F(DownloadCompletionTest, ACompletionTheServiceRefusesIsNotReportedCompletedAndIsSentAgainAfterTheNextSignIn)
{
    server.addDelivery("song.wav", randomBytes(20000, 12),
                       "<Download><Audio><Title>Song</Title><Artist>Bo</Artist></Audio></Download>");
    // The session ends while the file is being finished.
    const QMetaObject::Connection hook
        = QObject::connect(&engine, &TARNDownloadController::assetTransferFinished,
                           [this] { ASSERT_EQ(server.request("/devserver/expire-tokens", "").status, 200); });
    drain();
    QObject::disconnect(hook);

    ASSERT_EQ(endings.size(), 1u);
    EXPECT_FALSE(endings[0].completed);
    EXPECT_TRUE(endings[0].message.contains("TOKEN_EXPIRED")) << endings[0].message.toStdString();
    EXPECT_EQ(endings[0].finalPath, path("audio/Bo Song.wav"));
    EXPECT_TRUE(window.calls.contains("reset for logoff"));
    EXPECT_EQ(acceptedCalls(server, "DownloadAsset_Completed"), 0);

    // Signed in again, the engine tells the service before it asks for more.
    QUrlQuery form;
    form.addQueryItem("u", client.sessionId());
    form.addQueryItem("username", "sample");
    form.addQueryItem("password", "sample");
    server.request("/TARN.WebApp.Public/Manager/Login/AgentLogin.aspx", form.query(QUrl::FullyEncoded).toUtf8());
    drain();
    ASSERT_EQ(endings.size(), 2u);
    EXPECT_TRUE(endings[1].completed) << endings[1].message.toStdString();
    EXPECT_EQ(endings[1].finalPath, path("audio/Bo Song.wav"));
    EXPECT_EQ(acceptedCalls(server, "DownloadAsset_Completed"), 1);
    drain();
    EXPECT_EQ(acceptedCalls(server, "DownloadAsset_Completed"), 1) << "exactly once";
}

TEST_F(DownloadCompletionTest, ACompletionAnsweredWithAnErrorIsNotReportedCompleted)
{
    server.addDelivery("song.wav", randomBytes(20000, 13),
                       "<Download><Audio><Title>Song</Title><Artist>Bo</Artist></Audio></Download>");
    ASSERT_TRUE(server.setFaults("errorTarget=DownloadAsset_Completed&errorStatus=500"));
    drain();

    ASSERT_EQ(endings.size(), 1u);
    EXPECT_FALSE(endings[0].completed);
    EXPECT_TRUE(endings[0].message.contains("500")) << endings[0].message.toStdString();
    EXPECT_EQ(readFile(path("audio/Bo Song.wav")).size(), 20000) << "filed all the same";
}

TEST_F(DownloadCompletionTest, PartialFilesOfDeliveriesNotOfferedAgainGoAfterTheirTimeOrPastTheirSpace)
{
    defaults.setString("TARNPartialDownloadMaxAgeHours", "48");
    defaults.setString("TARNPartialDownloadMaxMegabytes", "1");
    const auto partial = [this](const QString& name, qint64 size, int hoursAgo) {
        DevServerProcess::writeFile(path("tmp/" + name), randomBytes(size, 14));
        QFile file(path("tmp/" + name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600 * hoursAgo),
                                     QFileDevice::FileModificationTime));
    };
    partial("old.wav", 1000, 72);
    partial("older-big.mov", 700000, 10);
    partial("newer-big.mov", 700000, 5);
    partial("recent.wav", 1000, 1);
    drain();
    // Past its age; then the oldest until the rest fits in 1 MB.
    EXPECT_EQ(filesBelow(path("tmp")), QStringList({"newer-big.mov", "recent.wav"}));
}

TEST_F(DownloadCompletionTest, AJournalEntryThatIsNotOfItsDeliveryFilesNothing)
{
    // A well-formed entry whose key is not that of the delivery it
    // describes, with a partial file under that key.
    const QString key(32, QLatin1Char('a'));
    const QByteArray journal = "{\"version\":1,\"entries\":[{\"key\":\"" + key.toUtf8()
        + "\",\"state\":\"filing\",\"descriptor\":\"<Download><Audio><Title>Stray</Title><Artist>Bo</Artist>"
          "<TarnUrl>http://h/s.wav?x</TarnUrl></Audio></Download>\",\"advertising\":false,\"copy\":1,"
          "\"finalPath\":\"\",\"completionRefused\":false,\"updated\":\"2030-01-01T00:00:00Z\"}]}";
    DevServerProcess::writeFile(path("state/journal.json"), journal);
    DevServerProcess::writeFile(path("tmp/" + key + ".wav"), randomBytes(1000, 15));
    engine.setJournalPath(path("state/journal.json"));
    ASSERT_EQ(engine.journal().entries().size(), 1);
    drain();

    EXPECT_TRUE(filesBelow(path("audio")).isEmpty());
    EXPECT_TRUE(engine.journal().entries().isEmpty()) << "dropped";
    EXPECT_EQ(calls("DownloadAsset").size(), 1) << "the engine went on to poll";
}
