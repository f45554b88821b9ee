#include "import/TARNImportController.h"

#include "app/ResumeFile.h"
#include "catalogue/Asset.h"
#include "catalogue/AssetCatalogue.h"
#include "catalogue/ManagedObjectContext.h"
#include "core/DLMD5HashUtilities.h"
#include "core/NotificationNames.h"
#include "import/ImportSheetView.h"
#include "qa/QAReportPage.h"

#include "support/GeneratedMedia.h"
#include "support/HeadlessUploader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include <unistd.h>

namespace {

// The import sheet as a test sees it: what it was told, and a hook for each
// file the progress view names, to act at that point of the import.
class RecordingSheet : public ImportSheetView {
public:
    void showProgressView() override { views.append("progress"); }
    void showReportView() override
    {
        views.append("report");
        if (onReportShown)
            QTimer::singleShot(0, [this] { onReportShown(); });
    }
    void setCurrentFileText(const QString& text) override
    {
        files.append(text);
        if (onFile)
            onFile(text);
    }
    void setCurrentStepText(const QString& text) override
    {
        steps.append(text);
        if (onStep)
            onStep(text);
    }
    void setOverallProgress(double value, double maximum) override
    {
        overall = value;
        overallMaximum = maximum;
    }
    void setCurrentProgress(double, double) override {}
    void setCurrentProgressIndeterminate() override {}
    void display() override {}
    void loadReportPage(const QUrl& url) override
    {
        reportPages.append(url);
        // The page answers later, as a web view does.
        QTimer::singleShot(0, [this] { TARNImportController::shared()->reportPageDidLoad(reportPageLoads); });
    }
    void showReportSubject(const QString& fileName, const QAReport* engineReport,
                           const QString& enginePagePath) override
    {
        subjects.append(fileName);
        engineReports.append(engineReport ? std::optional<QAReport>(*engineReport) : std::nullopt);
        enginePages.append(enginePagePath);
    }
    void closeSheet() override { closed = true; }

    void setQAStatusText(const QString& text) override { qaTexts.append(text); }
    void setQAVisible(bool) override {}
    void setQABarIndeterminate(bool) override {}
    double qaBarValue() const override { return qaValue; }
    void setQABarValue(double value) override { qaValue = value; }
    void displayQA() override {}

    QStringList views;
    QStringList files;
    QStringList steps;
    QStringList qaTexts;
    QList<QUrl> reportPages;
    QStringList subjects;
    QList<std::optional<QAReport>> engineReports;
    QStringList enginePages;
    double overall = 0;
    double overallMaximum = 0;
    double qaValue = 0;
    bool reportPageLoads = true;
    bool closed = false;
    std::function<void(const QString&)> onFile;
    std::function<void(const QString&)> onStep;
    std::function<void()> onReportShown;
};

QStringList tone(double seconds, int rate, const QString& codec)
{
    return {"-f", "lavfi", "-i", QStringLiteral("sine=f=440:r=%1:d=%2").arg(rate).arg(seconds), "-c:a", codec};
}

QStringList smallVideo()
{
    return {"-f",   "lavfi", "-i",       "testsrc=s=64x48:r=25:d=1", "-f", "lavfi", "-i", "sine=d=1", "-c:v", "mpeg4",
            "-c:a", "aac",   "-shortest"};
}

QString md5(const QString& path)
{
    return DLMD5HashUtilities().calculateMD5ForFile(path, 1 << 20);
}

class ImportController : public testing::Test {
protected:
    void SetUp() override
    {
        uploader.application->handleLoginCredentials(HeadlessUploader::credentials("token", "127.0.0.1", 1));
        uploader.defaults.setString(QStringLiteral("tarnHost"), QStringLiteral("tarn.example"));
        sources = uploader.root.filePath("sources");
        QDir().mkpath(sources);
    }

    QString source(const QString& name) const { return sources + QLatin1Char('/') + name; }

    // Between the cases of one test: the catalogue empty, its copies gone, a
    // fresh sheet, nothing recorded.
    void reset()
    {
        for (Asset* asset : catalogue()) {
            QFile::remove(asset->finalFilePath());
            asset->deleteSelf();
        }
        uploader.application->saveAction();
        uploader.alerts.requests.clear();
        sheet = RecordingSheet();
        imported.clear();
        dropped.clear();
    }

    // Runs an import of `paths` to its end; `prepare` sees the controller
    // before it starts.
    void import(const QStringList& paths, const std::function<void(TARNImportController*)>& prepare = {})
    {
        uploader.application->setIsWindowBusy(true);
        TARNImportController* controller
            = TARNImportController::sharedImportWindowControllerWithAssetIds(paths, *uploader.application);
        QObject::connect(controller, &TARNImportController::assetDropped,
                         [this](const QString& path, const QString& reason) {
                             dropped.append({path, reason});
                         });
        QObject::connect(controller, &TARNImportController::assetImported,
                         [this](Asset* asset) { imported.append(asset->fileName()); });
        if (prepare)
            prepare(controller);
        const QPointer<TARNImportController> running(controller);
        controller->openSheet(sheet);
        ASSERT_TRUE(QTest::qWaitFor([this] { return sheet.closed; }, 60000));
        // Gone, with its record context, before the uploader the test made.
        EXPECT_TRUE(QTest::qWaitFor([&running] { return running.isNull(); }, 5000));
        // The catalogue merges the import's last save from the event loop.
        QCoreApplication::processEvents();
        EXPECT_EQ(TARNImportController::shared(), nullptr);
        EXPECT_FALSE(uploader.application->isWindowBusy());
    }

    QList<Asset*> catalogue() const { return uploader.application->assetController().assets(); }

    Asset* assetNamed(const QString& fileName) const
    {
        for (Asset* asset : catalogue()) {
            if (asset->fileName() == fileName)
                return asset;
        }
        return nullptr;
    }

    // The copies in the caches folder, without the resume file.
    QStringList cachedFiles() const
    {
        QStringList files = QDir(uploader.application->cachesDirectory()).entryList(QDir::Files | QDir::Hidden);
        files.removeAll(QStringLiteral("data.plist"));
        return files;
    }

    QStringList alertKeys() const
    {
        QStringList keys;
        for (const Alert& request : uploader.alerts.requests)
            keys.append(request.informativeKey);
        return keys;
    }

    HeadlessUploader uploader;
    RecordingSheet sheet;
    QString sources;
    QStringList imported;
    QList<std::pair<QString, QString>> dropped;
};

} // namespace

TEST_F(ImportController, AShortMp3AsksAndTheAnswerDecidesWhileTheNextFileGoesOn)
{
    ASSERT_TRUE(makeMedia(source("short.mp3"), tone(20, 44100, "libmp3lame")));
    ASSERT_TRUE(makeMedia(source("long.wav"), tone(31, 44100, "pcm_s16le")));

    for (const int answer : {0, 1}) {
        SCOPED_TRACE(answer == 0 ? "OK" : "Cancel");
        reset();
        uploader.alerts.answers = {answer};

        import({source("short.mp3"), source("long.wav")});

        ASSERT_EQ(uploader.alerts.requests.size(), 1);
        const Alert& alert = uploader.alerts.requests.front();
        EXPECT_EQ(alert.messageKey, "UnsafeAssetDurrationAlert");
        EXPECT_EQ(alert.informativeKey, "UnsafeAssetDurrationInformativeText");
        EXPECT_EQ(alert.informativeArguments, QStringList{"short.mp3"});
        EXPECT_EQ(alert.buttonKeys, (QStringList{"OKButtonText", "CancelButtonText"}));

        EXPECT_EQ(sheet.files, (QStringList{"short.mp3", "long.wav"}));
        EXPECT_EQ(assetNamed("short.mp3") != nullptr, answer == 0);
        EXPECT_EQ(cachedFiles().contains("short.mp3"), answer == 0);
        Asset* wav = assetNamed("long.wav");
        ASSERT_NE(wav, nullptr);
        EXPECT_EQ(wav->assetHash(), md5(source("long.wav")));
        EXPECT_EQ(md5(wav->finalFilePath()), md5(source("long.wav")));
        EXPECT_EQ(wav->audioSampleRate(), 44100);
        EXPECT_EQ(wav->durationInSeconds(), 31);
        EXPECT_EQ(wav->assetType(), "Audio");
        EXPECT_EQ(sheet.overall, sheet.overallMaximum);
        EXPECT_GT(sheet.overallMaximum, 0);
        if (answer == 0) {
            EXPECT_EQ(assetNamed("short.mp3")->durationInSeconds(), 20);
        }
    }
}

TEST_F(ImportController, AWavAtTheWrongRateIsRefusedWithoutAChoiceAndLeavesNoCopy)
{
    ASSERT_TRUE(makeMedia(source("low.wav"), tone(31, 32000, "pcm_s16le")));

    import({source("low.wav")});

    ASSERT_EQ(uploader.alerts.requests.size(), 1);
    EXPECT_EQ(uploader.alerts.requests.front().informativeKey, "UnsafeWavAssetSampleRate");
    EXPECT_EQ(uploader.alerts.requests.front().buttonKeys, QStringList{"OKButtonText"});
    EXPECT_TRUE(catalogue().isEmpty());
    EXPECT_TRUE(cachedFiles().isEmpty()) << qPrintable(cachedFiles().join(", "));
}

TEST_F(ImportController, CancelDuringTheSecondCopyKeepsOnlyTheFirstFile)
{
    ASSERT_TRUE(makeMedia(source("first.wav"), tone(31, 44100, "pcm_s16le")));
    // Large enough that its copy is still running when the cancel comes.
    for (const char* name : {"second.wav", "third.wav"}) {
        QFile big(source(name));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(qint64(1) << 30));
    }
    // Pressed once the second file's copy runs.
    sheet.onFile = [](const QString& name) {
        if (name == "second.wav")
            QTimer::singleShot(0, [] { TARNImportController::shared()->cancelImport(); });
    };

    import({source("first.wav"), source("second.wav"), source("third.wav")});

    EXPECT_EQ(sheet.files, (QStringList{"first.wav", "second.wav"}));
    ASSERT_EQ(catalogue().size(), 1);
    EXPECT_EQ(catalogue().front()->fileName(), "first.wav");
    EXPECT_EQ(cachedFiles(), QStringList{"first.wav"});
    EXPECT_TRUE(uploader.alerts.requests.isEmpty());
}

TEST_F(ImportController, VideosGoThroughTheirReportUnlessTheChecksAreBypassed)
{
    ASSERT_TRUE(makeMedia(source("clip.mp4"), smallVideo()));
    struct Case {
        const char* name;
        bool bypass;
        bool pageLoads;
        bool reject;
        bool kept;
    };
    const Case cases[] = {
        {"bypassed", true, true, false, true},
        {"accepted", false, true, false, true},
        {"rejected", false, true, true, false},
        {"page fails to load", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        sheet.reportPageLoads = c.pageLoads;
        sheet.onReportShown = [&c] {
            c.reject ? TARNImportController::shared()->rejectAsset() : TARNImportController::shared()->acceptAsset();
        };
        uploader.defaults.setBool(QStringLiteral("bypassVideoQAChecks"), c.bypass);

        import({source("clip.mp4")});

        EXPECT_EQ(assetNamed("clip.mp4") != nullptr, c.kept);
        EXPECT_EQ(cachedFiles().contains("clip.mp4"), c.kept);
        EXPECT_EQ(sheet.reportPages.size(), c.bypass ? 0 : 1);
        if (!sheet.reportPages.isEmpty()) {
            const QUrl page = sheet.reportPages.front();
            EXPECT_EQ(page.path(), "/TARN.WebApp.Public/Manager/Agent/VideoUpload/VideoQA2.aspx");
            const QUrlQuery query(page);
            EXPECT_EQ(query.queryItemValue("videoQALevel"), "0");
            EXPECT_EQ(query.queryItemValue("vw"), "64");
            EXPECT_EQ(query.queryItemValue("vfr"), "25");
            EXPECT_EQ(sheet.views.contains("report"), c.pageLoads);
        }
        if (Asset* clip = assetNamed("clip.mp4")) {
            EXPECT_EQ(clip->assetType(), "Video");
            EXPECT_EQ(clip->videoWidth(), 64);
        }
    }
}

TEST_F(ImportController, EachVideosReportNamesItsFileAndCarriesTheEnginesOwnVerdictsWhenItsChecksRan)
{
    ASSERT_TRUE(makeMedia(source("first.mp4"), smallVideo()));
    ASSERT_TRUE(makeMedia(source("second.mp4"), smallVideo()));
    uploader.defaults.setBool(QStringLiteral("bypassVideoQAChecks"), false);
    for (const bool checked : {false, true}) {
        SCOPED_TRACE(checked ? "checked" : "not checked");
        reset();
        // The first is rejected, the second added.
        sheet.onReportShown = [this] {
            sheet.subjects.size() == 1 ? TARNImportController::shared()->rejectAsset()
                                       : TARNImportController::shared()->acceptAsset();
        };
        uploader.defaults.setBool(QStringLiteral("performAdvVideoQAChecks"), checked);
        for (const char* key : {"monoVideoQAChecks", "phaseVideoQAChecks", "levelsVideoQAChecks",
                                "loudnessVideoQAChecks", "chromaVideoQAChecks", "fieldDomVideoQAChecks"})
            uploader.defaults.setBool(QLatin1String(key), QByteArray(key) != "loudnessVideoQAChecks");

        import({source("first.mp4"), source("second.mp4")});

        // Named before its service page loads, in the order of the pages.
        ASSERT_EQ(sheet.subjects, (QStringList{"first.mp4", "second.mp4"}));
        ASSERT_EQ(sheet.engineReports.size(), 2);
        ASSERT_EQ(sheet.reportPages.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const std::optional<QAReport>& report = sheet.engineReports[i];
            EXPECT_EQ(report.has_value(), checked);
            EXPECT_EQ(sheet.enginePages[i].isEmpty(), !checked);
            if (!report)
                continue;
            EXPECT_EQ(report->media, sheet.subjects[i].toStdString());
            if (i == 0) {
                // A rejected video's page goes with its copy.
                EXPECT_EQ(assetNamed(sheet.subjects[i]), nullptr);
                EXPECT_FALSE(QFileInfo::exists(sheet.enginePages[i]));
                continue;
            }
            QStringList tests;
            for (const QAReportVerdict& verdict : report->verdicts)
                tests.append(QString::fromStdString(verdict.test));
            EXPECT_EQ(tests, (QStringList{"mono", "phase", "levels", "chroma", "field"}));
            const Asset* asset = assetNamed(sheet.subjects[i]);
            ASSERT_NE(asset, nullptr);
            EXPECT_EQ(report->verdicts[3].pass, std::optional<bool>(asset->passChromaCheck() == 1));
            // With what the probe found of the picture.
            std::map<std::string, std::string> picture;
            for (const QAReportGroup& group : report->probe) {
                if (group.title == "Picture") {
                    for (const QAReportFact& fact : group.facts)
                        picture[fact.name] = fact.value;
                }
            }
            EXPECT_EQ(picture["width"], QString::number(*asset->videoWidth()).toStdString());
            EXPECT_EQ(picture["frame rate"], asset->videoFrameRate().toStdString());

            QFile page(sheet.enginePages[i]);
            ASSERT_TRUE(page.open(QIODevice::ReadOnly));
            EXPECT_EQ(page.readAll().toStdString(), QAReportPage::page(*report));
            EXPECT_EQ(page.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                      QFileDevice::Permissions());
        }
        if (checked) {
            EXPECT_NE(sheet.enginePages[0], sheet.enginePages[1]);
        }
    }
}

TEST_F(ImportController, ASecondFileOfTheSameNameIsRefusedAndTheFirstKeepsItsCopy)
{
    ASSERT_TRUE(QDir().mkpath(source("a")));
    ASSERT_TRUE(QDir().mkpath(source("b")));
    ASSERT_TRUE(makeMedia(source("a/take.wav"), tone(31, 44100, "pcm_s16le")));
    ASSERT_TRUE(makeMedia(source("b/take.wav"), tone(32, 44100, "pcm_s16le")));

    import({source("a/take.wav"), source("b/take.wav")});
    // Added later, in another import, the answer is the same.
    sheet = RecordingSheet();
    import({source("b/take.wav")});

    ASSERT_EQ(catalogue().size(), 1);
    EXPECT_EQ(catalogue().front()->filePath(), source("a/take.wav"));
    EXPECT_EQ(md5(uploader.application->cachesDirectory() + "/take.wav"), md5(source("a/take.wav")));
    EXPECT_EQ(alertKeys(), (QStringList{"DuplicateFileNameInformativeText", "DuplicateFileNameInformativeText"}));
    ASSERT_EQ(dropped.size(), 2);
    EXPECT_EQ(dropped.front().first, source("b/take.wav"));
}

TEST_F(ImportController, ACancelWhileAnAlertIsUpEndsTheImportThere)
{
    ASSERT_TRUE(QDir().mkpath(source("a")));
    ASSERT_TRUE(QDir().mkpath(source("b")));
    ASSERT_TRUE(makeMedia(source("a/take.wav"), tone(31, 44100, "pcm_s16le")));
    ASSERT_TRUE(makeMedia(source("b/take.wav"), tone(32, 44100, "pcm_s16le")));
    ASSERT_TRUE(makeMedia(source("other.wav"), tone(33, 44100, "pcm_s16le")));
    // A window's alert runs the event loop while it waits for its answer.
    uploader.alerts.onAlert = [](const Alert&) {
        TARNImportController::shared()->cancelImport();
        QCoreApplication::processEvents();
    };

    import({source("a/take.wav"), source("b/take.wav"), source("other.wav")});

    EXPECT_EQ(uploader.alerts.requests.size(), 1);
    EXPECT_TRUE(sheet.files.isEmpty());
    EXPECT_TRUE(catalogue().isEmpty());
    EXPECT_TRUE(cachedFiles().isEmpty()) << qPrintable(cachedFiles().join(", "));
}

TEST_F(ImportController, AResumedFileIsUsedInPlaceAndGetsBackWhatTheUserTyped)
{
    // What an upload that broke off left: the cached copy and its record.
    const QString cached = uploader.application->cachesDirectory() + "/song.wav";
    ASSERT_TRUE(makeMedia(cached, tone(31, 44100, "pcm_s16le")));
    const QVariantMap metadata{{"title", "Typed Title"}, {"artist", "Typed Artist"}};
    ASSERT_TRUE(uploader.application->resumeFile().writeObject(ResumeFile::assetEntry("guid-1", metadata), "song.wav"));

    import({cached});

    EXPECT_TRUE(uploader.alerts.requests.isEmpty());
    Asset* song = assetNamed("song.wav");
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->finalFilePath(), cached);
    EXPECT_EQ(song->assetHash(), md5(cached));
    EXPECT_EQ(song->assetName(), "Typed Title");
    EXPECT_EQ(song->artist(), "Typed Artist");
}

TEST_F(ImportController, AFileThatFailsAloneIsDroppedWithAnAlertAndTheRestGoesOn)
{
    struct Case {
        const char* name;
        std::function<void(const QString& path)> spoil; // at the moment its copy is about to start
        const char* reason;
    };
    const Case cases[] = {
        {"vanishes", [](const QString& path) { QFile::remove(path); }, "No such file"},
        {"shrinks", [](const QString& path) { QFile(path).resize(1000); }, "changed while it was copied"},
    };
    ASSERT_TRUE(makeMedia(source("good.wav"), tone(31, 44100, "pcm_s16le")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        ASSERT_TRUE(makeMedia(source("bad.wav"), tone(31, 44100, "pcm_s16le")));
        sheet.onFile = [&](const QString& name) {
            if (name == "bad.wav")
                c.spoil(source("bad.wav"));
        };

        import({source("bad.wav"), source("good.wav")});

        ASSERT_EQ(uploader.alerts.requests.size(), 1);
        EXPECT_EQ(uploader.alerts.requests.front().messageKey, "ImportFailedAlert");
        EXPECT_EQ(uploader.alerts.requests.front().messageArguments, QStringList{"bad.wav"});
        ASSERT_EQ(dropped.size(), 1);
        EXPECT_TRUE(dropped.front().second.contains(c.reason)) << qPrintable(dropped.front().second);
        EXPECT_EQ(assetNamed("bad.wav"), nullptr);
        EXPECT_NE(assetNamed("good.wav"), nullptr);
        EXPECT_EQ(cachedFiles(), QStringList{"good.wav"});
    }
}

TEST_F(ImportController, NamesWithLineBreaksComeInAndUnspellableNamesAreDroppedAlone)
{
    const QString lineBreak = source("two\nlines.wav");
    ASSERT_TRUE(makeMedia(lineBreak, tone(31, 44100, "pcm_s16le")));
    // A name whose bytes are not UTF-8 reaches the import as a text that
    // names no file.
    const QByteArray rawName = QFile::encodeName(sources) + "/bad-\xff\xfe.wav";
    ASSERT_EQ(::link(QFile::encodeName(lineBreak).constData(), rawName.constData()), 0);
    const QString unspellable = QFile::decodeName(rawName);
    ASSERT_FALSE(QFileInfo::exists(unspellable));

    import({unspellable, lineBreak});

    // Only logged, as the resume file's entries that name no file are.
    EXPECT_TRUE(uploader.alerts.requests.isEmpty());
    ASSERT_EQ(catalogue().size(), 1);
    Asset* asset = assetNamed("two\nlines.wav");
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->assetHash(), md5(lineBreak));
    EXPECT_EQ(asset->durationInSeconds(), 31);
}

TEST_F(ImportController, AProbeThatCannotRunDropsTheFileWithItsReason)
{
    ASSERT_TRUE(makeMedia(source("tone.wav"), tone(31, 44100, "pcm_s16le")));

    import({source("tone.wav")}, [this](TARNImportController* controller) {
        controller->setMediaInfoToolPath(uploader.root.filePath("no-such-mediainfo"));
});

EXPECT_TRUE(catalogue().isEmpty());
EXPECT_TRUE(cachedFiles().isEmpty()) << qPrintable(cachedFiles().join(", "));
ASSERT_EQ(dropped.size(), 1);
EXPECT_TRUE(dropped.front().second.contains("mediainfo")) << qPrintable(dropped.front().second);
}

TEST_F(ImportController, TheAgentQuittingCancelsAndThenEndsTheUploader)
{
    ASSERT_TRUE(makeMedia(source("first.wav"), tone(31, 44100, "pcm_s16le")));
    QSignalSpy quit(uploader.application.get(), &TARNUpload_AppDelegate::quitRequested);
    sheet.onStep = [this](const QString& step) {
        if (step == "Processing...")
            QTimer::singleShot(
                0, [this] { uploader.notifications.postNotification(NotificationNames::forceUploadQuit, nullptr); });
    };

    import({source("first.wav")});

    EXPECT_TRUE(catalogue().isEmpty());
    EXPECT_TRUE(cachedFiles().isEmpty()) << qPrintable(cachedFiles().join(", "));
    EXPECT_TRUE(quit.wait(5000));
}

TEST_F(ImportController, AFileIsAdmittedByItsContentAndALinkOnlyToARegularFile)
{
    struct Case {
        const char* name;
        std::function<bool(const QString& path)> make;
        const char* reason; // nullptr: imported
    };
    const QString words = uploader.root.filePath("words.txt");
    {
        QFile file(words);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("root:$y$j9T$secret:19000:0:99999:7:::\n");
    }
    const QString realWav = uploader.root.filePath("real.wav");
    ASSERT_TRUE(makeMedia(realWav, tone(31, 44100, "pcm_s16le")));
    const QString folder = uploader.root.filePath("folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto linkTo
        = [](const QString& target) { return [target](const QString& path) { return QFile::link(target, path); }; };
    const auto copyOf = [](const QString& original) {
        return [original](const QString& path) { return QFile::copy(original, path); };
    };
    const Case cases[] = {
        {"text.wav", copyOf(words), "no audio"},
        {"text.mov", copyOf(words), "no video"},
        {"shadow.wav", linkTo(words), "no audio"},
        {"linked.wav", linkTo(realWav), nullptr},
        {"folder.wav", linkTo(folder), "not a regular file"},
        {"device.wav", linkTo(QStringLiteral("/dev/null")), "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        const QString path = source(c.name);
        QFile::remove(path);
        ASSERT_TRUE(c.make(path));

        import({path});

        if (!c.reason) {
            EXPECT_TRUE(dropped.isEmpty());
            ASSERT_NE(assetNamed(c.name), nullptr);
            EXPECT_EQ(assetNamed(c.name)->assetHash(), md5(realWav));
            continue;
        }
        EXPECT_TRUE(catalogue().isEmpty());
        EXPECT_TRUE(cachedFiles().isEmpty()) << qPrintable(cachedFiles().join(", "));
        ASSERT_EQ(dropped.size(), 1);
        EXPECT_EQ(dropped.front().first, path);
        EXPECT_TRUE(dropped.front().second.contains(c.reason)) << qPrintable(dropped.front().second);
        ASSERT_EQ(uploader.alerts.requests.size(), 1);
        EXPECT_EQ(uploader.alerts.requests.front().messageKey, "ImportFailedAlert");
        EXPECT_EQ(uploader.alerts.requests.front().messageArguments, QStringList{c.name});
    }
}
