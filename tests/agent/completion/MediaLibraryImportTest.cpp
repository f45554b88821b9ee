#include "completion/MediaLibraryImport.h"

#include "completion/MediaLibraryImportPresenter.h"
#include "core/ApplicationBundle.h"
#include "core/Defaults.h"
#include "core/Localization.h"
#include "core/ScriptRunner.h"
#include "download/MediaAsset.h"
#include "download/TARNDownloadError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include <ostream>

static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << qPrintable(text) << '"';
}

namespace {

QString localized(const char* key)
{
    return Localization::shared().localizedString(QString::fromLatin1(key));
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A short 8-bit mono WAV file; `fill` varies its content.
bool writeWav(const QString& path, char fill = '\x80')
{
    const QByteArray samples(100, fill);
    const auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    const auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    return writeFile(path,
                     "RIFF" + le32(36 + samples.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(8000)
                         + le32(8000) + le16(1) + le16(8) + "data" + le32(samples.size()) + samples);
}

bool makeVideo(const QString& path)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg.start(
        QStringLiteral("ffmpeg"),
        {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:duration=0.2", "-pix_fmt", "yuv420p", path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

class RecordingPresenter : public MediaLibraryImportPresenter {
public:
    void setProgressLabels(const QString& status, const QString& detail) override
    {
        events.append(QStringLiteral("labels: ") + status + QStringLiteral(" | ") + detail);
    }
    void setProgressIndicatorIndeterminate() override { events.append(QStringLiteral("indeterminate")); }
    void setProgressIndicatorDeterminate() override { events.append(QStringLiteral("determinate")); }
    void setCancelButtonEnabled(bool enabled) override
    {
        events.append(enabled ? QStringLiteral("cancel enabled") : QStringLiteral("cancel disabled"));
    }
    void redisplay() override { events.append(QStringLiteral("redisplay")); }
    void recordError(const TARNDownloadError& error) override
    {
        events.append(QStringLiteral("error"));
        errors.push_back(error);
    }

    QStringList events;
    std::vector<TARNDownloadError> errors;
};

// Each test has a resources folder, a temporary folder and defaults of its own.
class MediaLibraryImportTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(Localization::shared().load(QStringLiteral(TARN_SOURCE_DIR "/resources/strings/en.strings")));
        ASSERT_TRUE(QDir().mkpath(path("temp")));
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // A script in place of itunes_tarn that records each call's arguments in
    // calls/<n> and runs the given shell code for each handler.
    void writeRecordingScript(const QByteArray& activate, const QByteArray& convert)
    {
        ASSERT_TRUE(QDir().mkpath(path("calls")));
        const QByteArray script = "#!/bin/sh\n"
                                  "calls='"
            + path("calls").toUtf8()
            + "'\n"
              "n=$(ls \"$calls\" | wc -l)\n"
              "printf '%s\\0' \"$@\" > \"$calls/$n\"\n"
              "case $1 in\n"
              "activateiTunes) "
            + activate
            + " ;;\n"
              "convertAssetAndAddToPlaylist) "
            + convert
            + " ;;\n"
              "esac\n";
        ASSERT_TRUE(writeFile(path("resources/scripts/itunes_tarn"), script));
        ASSERT_TRUE(QFile::setPermissions(path("resources/scripts/itunes_tarn"),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // The arguments of every call the recording script heard, in order.
    QList<QStringList> calls() const
    {
        QList<QStringList> heard;
        for (int n = 0;; ++n) {
            const QString file = path(QStringLiteral("calls/%1").arg(n));
            if (!QFile::exists(file))
                return heard;
            QStringList arguments = QString::fromUtf8(readFile(file)).split(QChar(0));
            arguments.removeLast();
            heard.append(arguments);
        }
    }

    // An asset whose temporary file (named by the download URL) is `fileName`.
    MediaAsset asset(const QString& fileName) const
    {
        MediaAsset asset;
        asset.type = QStringLiteral("Audio");
        asset.downloadUrl = QStringLiteral("https://tarn.example/Download/") + fileName + QStringLiteral("?id=7");
        asset.temporaryDirectory = path("temp");
        return asset;
    }

    MediaAsset taggedAudio() const
    {
        MediaAsset audio = asset(QStringLiteral("song.wav"));
        audio.title = QStringLiteral("Night Drive");
        audio.artist = QStringLiteral("The Fenwhists");
        audio.composer = QStringLiteral("A. Composer");
        audio.albumTitle = QStringLiteral("Roads");
        audio.discNumber = QStringLiteral("2");
        audio.trackNumber = QStringLiteral("11");
        EXPECT_TRUE(writeWav(audio.tempFilePath()));
        return audio;
    }

    bool addTrack(const MediaAsset& asset)
    {
        MediaLibraryImport import(presenter, defaults, ApplicationBundle(path("resources")));
        import.setScriptTimeout(timeout);
        return import.addTrackToiTunes(asset);
    }

    static QStringList shownAndRestored(bool withError)
    {
        QStringList events{
            QStringLiteral("labels: ") + localized("DownloadProgressITunesImport") + QStringLiteral(" | ")
                + localized("DownloadProgressProcessing"),
            QStringLiteral("indeterminate"),
            QStringLiteral("cancel disabled"),
            QStringLiteral("redisplay"),
        };
        if (withError)
            events.append(QStringLiteral("error"));
        return events + QStringList{QStringLiteral("cancel enabled"), QStringLiteral("determinate")};
    }

    QTemporaryDir dir;
    Defaults defaults{QStringLiteral("com.fenwhist.tarnapp"), dir.filePath(QStringLiteral("defaults"))};
    RecordingPresenter presenter;
    std::chrono::milliseconds timeout = ScriptRunner::defaultTimeout;
};

TEST_F(MediaLibraryImportTest, EveryTextItShowsHasAnEnglishText)
{
    for (const char* key :
         {"DownloadProgressITunesImport", "DownloadProgressProcessing", "iTunesTimeoutErrorMessageText",
          "iTunesTimeoutErrorInformativeText", "iTunesImportErrorMessageText", "iTunesImportErrorInformativeText",
          "iTunesScriptMissingErrorInformativeText"}) {
        SCOPED_TRACE(key);
        EXPECT_NE(localized(key), QString::fromLatin1(key));
    }
    EXPECT_TRUE(localized("iTunesImportErrorInformativeText").contains(QStringLiteral("%@")));
}

TEST_F(MediaLibraryImportTest, OnlyAudioIsHandedOver)
{
    writeRecordingScript(R"(echo '{"result":"ok"}')", R"(echo '{"result":"ok"}')");
    struct Case {
        const char* name;
        MediaAsset asset;
    };
    MediaAsset video = asset(QStringLiteral("clip.mp4"));
    video.type = QStringLiteral("Video");
    ASSERT_TRUE(makeVideo(video.tempFilePath()));
    MediaAsset document = asset(QStringLiteral("notes.txt"));
    document.type = QStringLiteral("Document");
    ASSERT_TRUE(writeFile(document.tempFilePath(), "Liner notes\n"));
    taggedAudio();
    MediaAsset noTemporaryFolder = asset(QStringLiteral("song.wav"));
    noTemporaryFolder.temporaryDirectory.clear();
    const Case cases[] = {
        {"a video", video},
        {"a document", document},
        {"an audio file that is not there", asset(QStringLiteral("gone.wav"))},
        {"an asset without its temporary folder", noTemporaryFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(addTrack(c.asset));
        EXPECT_TRUE(presenter.events.isEmpty()) << qPrintable(presenter.events.join(", "));
        EXPECT_TRUE(calls().isEmpty());
    }
}

struct ParameterCase {
    const char* name;
    std::function<void(MediaAsset&)> change;
    std::optional<QString> playlistPreference;
    QStringList expected; // after the path
};

TEST_F(MediaLibraryImportTest, HandsTheFieldsOverInOrderWithBackslashesDoubled)
{
    writeRecordingScript(R"(echo '{"result":"/music"}')", R"(echo '{"result":"/music/TARN/song.wav"}')");
    const ParameterCase cases[] = {
        {"every field",
         [](MediaAsset&) {},
         QStringLiteral("Station Picks"),
         {"Station Picks", "Night Drive", "The Fenwhists", "A. Composer", "Roads", "2", "11"}},
        {"no composer and no track number",
         [](MediaAsset& a) {
             a.composer.clear();
             a.trackNumber = QString();
         },
         QStringLiteral("Station Picks"),
         {"Station Picks", "Night Drive", "The Fenwhists", "", "Roads", "2", "0"}},
        {"nothing but the file",
         [](MediaAsset& a) {
             a.title = QString();
             a.artist = QString();
             a.composer = QStringLiteral("");
             a.albumTitle = QString();
             a.discNumber = QStringLiteral("");
             a.trackNumber = QString();
         },
         std::nullopt,
         {"TARN", "", "", "", "", "0", "0"}},
        {"backslashes and quotes",
         [](MediaAsset& a) {
             a.title = QStringLiteral("Back\\slash \"quoted\" it's");
             a.artist = QStringLiteral("\\\\server");
             a.albumTitle = QStringLiteral("$(touch x) `id`\nsecond line");
         },
         QStringLiteral("Mix\\Tape"),
         {"Mix\\\\Tape", "Back\\\\slash \"quoted\" it's", "\\\\\\\\server", "A. Composer",
          "$(touch x) `id`\nsecond line", "2", "11"}},
        {"an empty playlist preference",
         [](MediaAsset&) {},
         QStringLiteral(""),
         {"", "Night Drive", "The Fenwhists", "A. Composer", "Roads", "2", "11"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(path("calls")).removeRecursively();
        QDir().mkpath(path("calls"));
        presenter = RecordingPresenter();
        if (c.playlistPreference)
            defaults.setString(MediaLibraryImport::playlistKey, *c.playlistPreference);
        else
            defaults.removeObjectForKey(MediaLibraryImport::playlistKey);
        MediaAsset audio = taggedAudio();
        c.change(audio);

        EXPECT_TRUE(addTrack(audio));

        EXPECT_EQ(calls(),
                  (QList<QStringList>{{"activateiTunes"},
                                      QStringList{"convertAssetAndAddToPlaylist", audio.tempFilePath()} + c.expected}));
        EXPECT_EQ(presenter.events, shownAndRestored(false));
    }
}

TEST_F(MediaLibraryImportTest, TheTemporaryPathGoesOverWithItsBackslashesDoubled)
{
    writeRecordingScript(R"(echo '{"result":"/music"}')", R"(echo '{"result":"/music/TARN/song.wav"}')");
    MediaAsset audio = asset(QStringLiteral("back\\slash.wav"));
    ASSERT_TRUE(writeWav(audio.tempFilePath()));

    EXPECT_TRUE(addTrack(audio));

    ASSERT_EQ(calls().size(), 2);
    EXPECT_EQ(calls().at(1).at(1), path("temp/back\\\\slash.wav"));
}

enum class Recorded { Nothing, ActivationError, ImportError };

struct OutcomeCase {
    const char* name;
    QByteArray activate;
    QByteArray convert;
    bool added;
    int calls;
    Recorded error;
    QString message; // of an import error
    std::chrono::milliseconds timeout = ScriptRunner::defaultTimeout;
};

TEST_F(MediaLibraryImportTest, TheTrackIsAddedOnlyWhenTheLastHandlerAnswersAValue)
{
    const QByteArray value = R"(echo '{"result":"done"}')";
    const QByteArray noValue = "echo '{}'";
    const OutcomeCase cases[] = {
        {"both answer a value", value, value, true, 2, Recorded::Nothing, {}},
        {"activation answers no value", noValue, value, true, 2, Recorded::Nothing, {}},
        {"activation fails", "echo 'no music folder' >&2; exit 1", value, false, 1, Recorded::ActivationError, {}},
        {"activation does not answer in time",
         "exec sleep 30",
         value,
         false,
         1,
         Recorded::ActivationError,
         {},
         std::chrono::seconds(3)},
        {"the import fails", value, "echo '  The disk is full.  ' >&2; exit 1", false, 2, Recorded::ImportError,
         QStringLiteral("The disk is full.")},
        {"the import answers something else", value, "echo 'done'", false, 2, Recorded::ImportError,
         QStringLiteral("The script's answer is not understood.")},
        {"the import answers no value", value, noValue, false, 2, Recorded::Nothing, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        timeout = c.timeout;
        QDir(path("calls")).removeRecursively();
        writeRecordingScript(c.activate, c.convert);
        presenter = RecordingPresenter();
        const MediaAsset audio = taggedAudio();

        EXPECT_EQ(addTrack(audio), c.added);

        const auto heard = calls();
        ASSERT_EQ(heard.size(), c.calls);
        EXPECT_EQ(heard.first(), QStringList{"activateiTunes"});
        EXPECT_EQ(presenter.events, shownAndRestored(c.error != Recorded::Nothing));
        if (c.error == Recorded::Nothing) {
            EXPECT_TRUE(presenter.errors.empty());
            continue;
        }
        ASSERT_EQ(presenter.errors.size(), 1u);
        const TARNDownloadError& error = presenter.errors.front();
        EXPECT_EQ(error.domain, QStringLiteral("TARNAgentError"));
        EXPECT_EQ(error.code, 991);
        EXPECT_EQ(error.type, QStringLiteral("itunesImport"));
        ASSERT_TRUE(error.asset);
        EXPECT_EQ(error.asset->title, audio.title);
        EXPECT_EQ(error.asset->tempFilePath(), audio.tempFilePath());
        if (c.error == Recorded::ActivationError) {
            EXPECT_EQ(error.description, localized("iTunesTimeoutErrorInformativeText"));
            EXPECT_EQ(error.reason, localized("iTunesTimeoutErrorMessageText"));
        } else {
            EXPECT_EQ(error.description, filledFormat(localized("iTunesImportErrorInformativeText"), {c.message}));
            EXPECT_TRUE(error.description.contains(c.message));
            EXPECT_EQ(error.reason, localized("iTunesImportErrorMessageText"));
        }
    }
}

TEST_F(MediaLibraryImportTest, AScriptThatCannotBeLoadedIsRecorded)
{
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"no script", [] {}},
        {"a script that may not run",
         [this] {
             ASSERT_TRUE(writeFile(path("resources/scripts/itunes_tarn"), "#!/bin/sh\necho '{\"result\":\"x\"}'\n"));
             ASSERT_TRUE(
                 QFile::setPermissions(path("resources/scripts/itunes_tarn"), QFile::ReadOwner | QFile::WriteOwner));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        presenter = RecordingPresenter();

        EXPECT_FALSE(addTrack(taggedAudio()));

        EXPECT_EQ(presenter.events, shownAndRestored(true));
        ASSERT_EQ(presenter.errors.size(), 1u);
        EXPECT_EQ(presenter.errors.front().code, 991);
        EXPECT_EQ(presenter.errors.front().type, QStringLiteral("itunesImport"));
        EXPECT_EQ(presenter.errors.front().description, localized("iTunesScriptMissingErrorInformativeText"));
        EXPECT_EQ(presenter.errors.front().reason, localized("iTunesImportErrorMessageText"));
    }
}

// The shipped script, run in a home of the test's own whose desktop music
// folder is ~/Music.
class MediaLibraryShippedScriptTest : public MediaLibraryImportTest {
protected:
    void SetUp() override
    {
        MediaLibraryImportTest::SetUp();
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            savedEnvironment.append({name, qgetenv(name)});
            qputenv(name, path(QString::fromLatin1(name)).toUtf8());
        }
        ASSERT_TRUE(QDir().mkpath(home()));
        ASSERT_TRUE(writeFile(path("XDG_CONFIG_HOME/user-dirs.dirs"), "XDG_MUSIC_DIR=\"$HOME/Music\"\n"));
    }

    void TearDown() override
    {
        for (const auto& [name, value] : savedEnvironment)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }

    QString home() const { return path("HOME"); }
    QString music(const QString& name = QString()) const { return path("HOME/Music/") + name; }

    bool addTrackWithShippedScript(const MediaAsset& asset)
    {
        MediaLibraryImport import(presenter, defaults, ApplicationBundle(QStringLiteral(TARN_SOURCE_DIR "/resources")));
        return import.addTrackToiTunes(asset);
    }

    QList<std::pair<const char*, QByteArray>> savedEnvironment;
};

TEST_F(MediaLibraryShippedScriptTest, CopiesTheTrackIntoThePlaylistFolderAndListsIt)
{
    defaults.setString(MediaLibraryImport::playlistKey, QStringLiteral("Station Picks"));
    const MediaAsset audio = taggedAudio();

    EXPECT_TRUE(addTrackWithShippedScript(audio));

    EXPECT_TRUE(presenter.errors.empty());
    EXPECT_EQ(readFile(music("Station Picks/song.wav")), readFile(audio.tempFilePath()));
    EXPECT_EQ(readFile(music("Station Picks.m3u8")),
              QByteArray("#EXTM3U\n"
                         "#EXTINF:-1,The Fenwhists - Night Drive\n"
                         "Station Picks/song.wav\n"));
    EXPECT_TRUE(QFile::exists(audio.tempFilePath()));
}

TEST_F(MediaLibraryShippedScriptTest, NeverReplacesADifferentFileAndListsATrackOnce)
{
    const MediaAsset first = taggedAudio();
    ASSERT_TRUE(addTrackWithShippedScript(first));
    // The same download again: the copy in place is the same file.
    ASSERT_TRUE(addTrackWithShippedScript(first));
    MediaAsset second = asset(QStringLiteral("song.wav"));
    second.title = QStringLiteral("Second");
    ASSERT_TRUE(writeWav(second.tempFilePath(), '\x81'));
    ASSERT_TRUE(addTrackWithShippedScript(second));
    MediaAsset third = asset(QStringLiteral("song.wav"));
    third.title = QStringLiteral("Third");
    ASSERT_TRUE(writeWav(third.tempFilePath(), '\x82'));
    ASSERT_TRUE(addTrackWithShippedScript(third));

    EXPECT_TRUE(presenter.errors.empty());
    EXPECT_EQ(QDir(music("TARN")).entryList(QDir::Files, QDir::Name),
              (QStringList{"song (2).wav", "song (3).wav", "song.wav"}));
    EXPECT_EQ(readFile(music("TARN/song.wav")).right(1), QByteArray("\x80"));
    EXPECT_EQ(readFile(music("TARN/song (2).wav")).right(1), QByteArray("\x81"));
    EXPECT_EQ(readFile(music("TARN/song (3).wav")), readFile(third.tempFilePath()));
    EXPECT_EQ(readFile(music("TARN.m3u8")),
              QByteArray("#EXTM3U\n"
                         "#EXTINF:-1,The Fenwhists - Night Drive\n"
                         "TARN/song.wav\n"
                         "#EXTINF:-1,Second\n"
                         "TARN/song (2).wav\n"
                         "#EXTINF:-1,Third\n"
                         "TARN/song (3).wav\n"));
}

TEST_F(MediaLibraryShippedScriptTest, TakesHostileFieldsAsText)
{
    const QString marker = path("evaluated");
    const QString touch = QStringLiteral("touch ") + marker;
    defaults.setString(MediaLibraryImport::playlistKey,
                       QStringLiteral("-../Night \\ \"Mix\"\n\t$(") + touch + QStringLiteral(")"));
    // Were the name evaluated, the copy would be named otherwise.
    MediaAsset audio = asset(QStringLiteral("-It's \"$(id)\" \\ `uname`.wav"));
    audio.title = QStringLiteral("Say \"hi\"\n$(") + touch + QStringLiteral(") `") + touch + QStringLiteral("`");
    audio.artist = QStringLiteral("-n \\ back\\\\slash");
    audio.composer = QStringLiteral("'; ") + touch + QStringLiteral("; '");
    audio.albumTitle = QStringLiteral("\\$HOME ${PATH}");
    audio.discNumber = QStringLiteral("$(") + touch + QStringLiteral(")");
    audio.trackNumber = QStringLiteral("--help");
    ASSERT_TRUE(writeWav(audio.tempFilePath()));

    EXPECT_TRUE(addTrackWithShippedScript(audio));

    EXPECT_TRUE(presenter.errors.empty());
    EXPECT_FALSE(QFile::exists(marker));
    const QString playlist
        = QStringLiteral("_-..+Night \\ \"Mix\"$(touch ") + QString(marker).replace('/', '+') + QStringLiteral(")");
    const QString fileName = QStringLiteral("_-It's \"$(id)\" \\ `uname`.wav");
    EXPECT_EQ(QDir(music()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
              (QStringList{playlist, playlist + QStringLiteral(".m3u8")}));
    EXPECT_EQ(QDir(home()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"Music"});
    EXPECT_EQ(readFile(music(playlist + QStringLiteral("/") + fileName)), readFile(audio.tempFilePath()));
    EXPECT_EQ(QString::fromUtf8(readFile(music(playlist + QStringLiteral(".m3u8")))),
              QStringLiteral("#EXTM3U\n#EXTINF:-1,-n \\ back\\\\slash - Say \"hi\" $(") + touch + QStringLiteral(") `")
                  + touch + QStringLiteral("`\n") + playlist + QStringLiteral("/") + fileName + QStringLiteral("\n"));
}

TEST_F(MediaLibraryShippedScriptTest, AMusicFolderThatCannotBeMadeStopsTheImportBeforeItStarts)
{
    ASSERT_TRUE(writeFile(music().chopped(1), "a file where the folder should be"));
    const MediaAsset audio = taggedAudio();

    EXPECT_FALSE(addTrackWithShippedScript(audio));

    ASSERT_EQ(presenter.errors.size(), 1u);
    EXPECT_EQ(presenter.errors.front().description, localized("iTunesTimeoutErrorInformativeText"));
    EXPECT_EQ(QDir(home()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"Music"});
}

} // namespace
