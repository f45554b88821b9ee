#include "app/TARNUpload_AppDelegate.h"

#include "app/ImportSheetPresenter.h"
#include "app/ResumeFile.h"
#include "catalogue/Asset.h"
#include "catalogue/AssetCatalogue.h"
#include "catalogue/ManagedObjectContext.h"
#include "core/Defaults.h"
#include "core/DistributedNotificationCenter.h"
#include "core/NotificationCenter.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "support/PrivateSessionBus.h"
#include "support/RecordingAlerts.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <ostream>

static void PrintTo(const Alert& request, std::ostream* out)
{
    *out << qPrintable(request.messageKey) << " [" << qPrintable(request.messageArguments.join(", ")) << "] / "
         << qPrintable(request.informativeKey) << " [" << qPrintable(request.informativeArguments.join(", ")) << "] / "
         << qPrintable(request.buttonKeys.join(", "));
}

namespace {

const QString uuidPattern = QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
constexpr int patienceMilliseconds = 10000;

class RecordingImportSheet : public ImportSheetPresenter {
public:
    void openImportSheet(const QStringList& filePaths) override
    {
        opened.append(filePaths);
        if (onOpen)
            onOpen();
    }

    QList<QStringList> opened;
    std::function<void()> onOpen;
};

Alert okAlert(const QString& message, const QString& informative, const QStringList& arguments = {})
{
    return {message, {}, informative, arguments, {"OKButtonText"}};
}

// The uploader names its sizes by their unit of 1024 ("GiB").
QString formatted(quint64 bytes)
{
    return OXByteFormatter(QLocale(), OXByteFormatter::UnitNames::Binary)
        .stringForObjectValue(QVariant::fromValue(bytes));
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write(bytes);
}

// A short 8-bit mono WAV file, which the catalogue accepts.
void writeWav(const QString& path)
{
    QByteArray wav("RIFF");
    const QByteArray samples(100, '\x80');
    const auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    const auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    wav += le32(36 + samples.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(8000) + le32(8000) + le16(1)
        + le16(8) + "data" + le32(samples.size()) + samples;
    writeFile(path, wav);
}

// Each test runs with a home, XDG folders and an information file of its own.
class TARNUpload_AppDelegateTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        for (const char* name : {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            savedEnvironment.append({name, qgetenv(name)});
            qputenv(name, root.filePath(QString::fromLatin1(name)).toUtf8());
        }
        writeFile(root.filePath("resources/Info.plist"), R"(<plist version="1.0"><dict>
<key>TARNDefaultHost</key><string>upload.tarn.example</string>
<key>TARNAppLogFile</key><string>Library/Logs/TarnUpload.log</string>
<key>CFBundleShortVersionString</key><string>2.1</string>
<key>CFBundleVersion</key><string>345</string>
</dict></plist>)");
    }

    void TearDown() override
    {
        delegate.reset();
        for (const auto& [name, value] : savedEnvironment)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }

    TARNUpload_AppDelegate& create()
    {
        delegate.reset();
        TARNUpload_AppDelegate::Services services;
        services.defaults = &defaults;
        services.distributedCenter = &center();
        services.localCenter = &localCenter;
        services.alertPresenter = &alerts;
        services.importSheetPresenter = &importSheet;
        services.bundle = bundle;
        services.bundlePath = bundlePath;
        delegate = std::make_unique<TARNUpload_AppDelegate>(services);
        QObject::connect(delegate.get(), &TARNUpload_AppDelegate::quitRequested, [this] { ++quitRequests; });
        return *delegate;
    }

    TARNUpload_AppDelegate& started()
    {
        create();
        testing::internal::CaptureStderr();
        delegate->start();
        startLog = testing::internal::GetCapturedStderr();
        return *delegate;
    }

    virtual DistributedNotificationCenter& center()
    {
        // Without a bus a post fails and says so; these tests do not listen.
        if (!offBus)
            offBus = std::make_unique<DistributedNotificationCenter>(
                QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/tarn-bus"), "tarn-uploader-off"));
        return *offBus;
    }

    Asset& addAsset(const std::function<void(Asset&)>& configure = {})
    {
        auto* asset = static_cast<Asset*>(delegate->managedObjectContext().insertNewObject(Asset::entity));
        if (configure)
            configure(*asset);
        delegate->managedObjectContext().processPendingChanges();
        return *asset;
    }

    QString cacheHome() const { return root.filePath("XDG_CACHE_HOME"); }
    QString cachesPath() const { return cacheHome() + "/com.fenwhist.tarnupload"; }
    QString tempPath() const { return cacheHome() + "/com.fenwhist.tarnupload.temporary/tarn"; }
    ResumeFile dataFile() const { return ResumeFile(cachesPath() + "/data.plist"); }

    QTemporaryDir root;
    QList<std::pair<const char*, QByteArray>> savedEnvironment;
    Defaults defaults{TARNUpload_AppDelegate::bundleIdentifier, root.filePath("defaults")};
    ApplicationBundle bundle{root.filePath("resources")};
    QString bundlePath;
    NotificationCenter localCenter;
    RecordingAlerts alerts;
    RecordingImportSheet importSheet;
    std::unique_ptr<DistributedNotificationCenter> offBus;
    std::unique_ptr<TARNUpload_AppDelegate> delegate;
    int quitRequests = 0;
    std::string startLog;
};

TEST_F(TARNUpload_AppDelegateTest, StartUpMakesFreshFoldersAndKeepsItsSettingsWithTheAgents)
{
    writeFile(tempPath() + "/left-over.mov", "old");
    writeFile(cachesPath() + "/left-over.wav", "old");
    Defaults(TARNUpload_AppDelegate::agentDefaultsDomain, root.filePath("defaults"))
        .setBool("TARNMakeLocalCopyOnImport", true);
    create();
    EXPECT_FALSE(delegate->makeLocalCopyOnImport()) << "the agent's domain is searched from start-up on";

    started();

    EXPECT_EQ(delegate->tempDirectory(), tempPath());
    EXPECT_EQ(delegate->cachesDirectory(), cachesPath());
    EXPECT_EQ(delegate->dataPListPath(), cachesPath() + "/data.plist");
    EXPECT_TRUE(QDir(tempPath()).isEmpty());
    EXPECT_EQ(QDir(cachesPath()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"data.plist"});
    EXPECT_EQ(QFile::permissions(QFileInfo(tempPath()).path()).toInt() & 0x0077, 0)
        << "the temporary folder is private";
    EXPECT_TRUE(delegate->makeLocalCopyOnImport());
    EXPECT_TRUE(defaults.persistentDomainForName(defaults.domain()).contains("NSQuitAlwaysKeepsWindows"));
    EXPECT_FALSE(defaults.boolForKey("NSQuitAlwaysKeepsWindows"));
    EXPECT_TRUE(QFileInfo(root.filePath("XDG_DATA_HOME/CoreDataTest")).isDir());

    const QString token = delegate->uploadToken();
    EXPECT_TRUE(QRegularExpression(uuidPattern).match(token).hasMatch()) << qPrintable(token);
    EXPECT_EQ(dataFile().read(), (QVariantMap{{"uploadGUID", token}}));
    for (const QString& line :
         {"Preparing caches directory at: " + cachesPath(), "Created temp directory: " + tempPath(),
          "Created caches directory: " + cachesPath(), "Generated uploadToken: " + token})
        EXPECT_NE(startLog.find(line.toStdString()), std::string::npos) << qPrintable(line) << "\n" << startLog;
    EXPECT_TRUE(alerts.requests.isEmpty());
    EXPECT_EQ(quitRequests, 0);
}

TEST_F(TARNUpload_AppDelegateTest, WithoutItsFoldersTheUploaderShowsTheFailureAndGoesNoFurther)
{
    // A file where the cache folder should be: neither folder can be made.
    qputenv("XDG_CACHE_HOME", root.filePath("not-a-folder").toUtf8());
    writeFile(root.filePath("not-a-folder"), "x");
    const Alert failure = okAlert("FailedToInitializeAlert", "FailedToInitializInformativeText");
    struct Case {
        int answer;
        QList<Alert> expectedAlerts;
        int expectedQuits;
    };
    for (const Case& c : {Case{0, {failure}, 1}, Case{1, {failure, failure}, 0}}) {
        SCOPED_TRACE(c.answer);
        alerts.requests.clear();
        alerts.answers = {c.answer, c.answer};
        quitRequests = 0;

        started();

        EXPECT_EQ(alerts.requests, c.expectedAlerts);
        EXPECT_EQ(quitRequests, c.expectedQuits);
        EXPECT_TRUE(delegate->tempDirectory().isNull());
        EXPECT_TRUE(delegate->cachesDirectory().isNull());
        EXPECT_TRUE(delegate->uploadToken().isEmpty());
        EXPECT_NE(startLog.find("Created caches directory: (null)"), std::string::npos) << startLog;
    }
}

TEST_F(TARNUpload_AppDelegateTest, NoResumeIsOfferedWithoutTwoReadableEntries)
{
    const QString oldToken = QStringLiteral("0f8b6c1e-3a2d-4b8e-9c7f-5d1e2a3b4c5d");
    struct Case {
        const char* name;
        std::optional<QByteArray> contents;
    };
    const Case cases[] = {
        {"no file", std::nullopt},
        {"unreadable", QByteArray("<plist><dict><key>song.wav</key>")},
        {"only the token",
         "<plist><dict><key>uploadGUID</key><string>" + oldToken.toUtf8() + "</string></dict></plist>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(cachesPath()).removeRecursively();
        writeWav(cachesPath() + "/song.wav");
        if (c.contents)
            writeFile(cachesPath() + "/data.plist", *c.contents);

        started();

        EXPECT_TRUE(alerts.requests.isEmpty());
        EXPECT_TRUE(importSheet.opened.isEmpty());
        EXPECT_FALSE(QFile::exists(cachesPath() + "/song.wav"));
        EXPECT_NE(delegate->uploadToken(), oldToken);
        EXPECT_EQ(dataFile().read(), (QVariantMap{{"uploadGUID", delegate->uploadToken()}}));
    }
}

class ResumeTest : public TARNUpload_AppDelegateTest {
protected:
    void SetUp() override
    {
        TARNUpload_AppDelegateTest::SetUp();
        writeWav(cachesPath() + "/song.wav");
        writeWav(cacheHome() + "/outside.wav");
        ASSERT_TRUE(dataFile().writeObject(ResumeFile::assetEntry("7d1c", {{"title", "Song"}}), "song.wav"));
        ASSERT_TRUE(dataFile().writeObject(ResumeFile::assetEntry("9e2f", {}), "../outside.wav"));
    }

    const QString storedToken = QStringLiteral("0f8b6c1e-3a2d-4b8e-9c7f-5d1e2a3b4c5d");
    const Alert resumeAlert{
        "ResumeBrokenUploadsAlert", {}, "ResumeBrokenUploadsInformativeText", {}, {"YesButtonText", "NoButtonText"}};
};

TEST_F(ResumeTest, DecliningCleansTheCachesAndMakesANewToken)
{
    ASSERT_TRUE(dataFile().writeObject(storedToken, ResumeFile::uploadGUIDKey));
    alerts.answers = {1};

    started();

    EXPECT_EQ(alerts.requests, QList<Alert>{resumeAlert});
    EXPECT_TRUE(importSheet.opened.isEmpty());
    EXPECT_FALSE(QFile::exists(cachesPath() + "/song.wav"));
    EXPECT_TRUE(QFile::exists(cacheHome() + "/outside.wav"));
    EXPECT_NE(delegate->uploadToken(), storedToken);
    EXPECT_EQ(dataFile().read(), (QVariantMap{{"uploadGUID", delegate->uploadToken()}}));
}

TEST_F(ResumeTest, AcceptingKeepsTheTokenAndImportsTheCachedCopiesOnly)
{
    ASSERT_TRUE(dataFile().writeObject(storedToken, ResumeFile::uploadGUIDKey));
    const QVariantMap before = dataFile().read().value();

    started();

    EXPECT_EQ(alerts.requests, QList<Alert>{resumeAlert});
    EXPECT_EQ(delegate->uploadToken(), storedToken);
    // The reserved keys yield paths of no file, which the import drops; the
    // entry leading out of the caches directory yields none at all.
    const QStringList candidates{cachesPath() + "/song.wav", cachesPath() + "/uploadGUID"};
    EXPECT_EQ(importSheet.opened, QList<QStringList>{candidates});
    EXPECT_TRUE(delegate->isWindowBusy());
    EXPECT_TRUE(QFile::exists(cachesPath() + "/song.wav"));
    EXPECT_EQ(dataFile().read(), before);
}

TEST_F(ResumeTest, WithoutAUsableStoredTokenANewOneIsMadeAfterTheImportOpened)
{
    const std::optional<QVariant> storedValues[] = {std::nullopt, QVariant(12), QVariant(QString(""))};
    for (const std::optional<QVariant>& stored : storedValues) {
        SCOPED_TRACE(stored ? stored->toString().toStdString() : "none");
        if (stored) {
            ASSERT_TRUE(dataFile().writeObject(*stored, ResumeFile::uploadGUIDKey));
        }
        importSheet.opened.clear();
        std::optional<QString> tokenWhenOpened;
        importSheet.onOpen = [&] { tokenWhenOpened = delegate->uploadToken(); };

        started();

        ASSERT_EQ(importSheet.opened.size(), 1);
        EXPECT_EQ(tokenWhenOpened, QString());
        EXPECT_TRUE(QRegularExpression(uuidPattern).match(delegate->uploadToken()).hasMatch());
        EXPECT_EQ(dataFile().read().value().value("uploadGUID"), delegate->uploadToken());
    }
}

TEST_F(ResumeTest, TheUploadGoesBackToItsOrganizationWhenTheCredentialsKnowIt)
{
    const QVariantMap firstOffered{{"id", 3}, {"name", "Brio"}};
    const QVariantList offered{firstOffered, QVariantMap{{"id", "7"}, {"name", "Fenwhist"}}};
    struct Case {
        const char* name;
        QVariant stored;
        std::optional<QVariantList> organizations;
        QVariantMap expected;
    };
    const QVariantMap stored7{{"id", 7}, {"name", "Fenwhist Records (then)"}};
    const Case cases[] = {
        {"number against text", stored7, offered, stored7},
        {"real number", QVariantMap{{"id", 7.0}}, offered, QVariantMap{{"id", 7.0}}},
        {"unknown organisation", QVariantMap{{"id", 8}}, offered, firstOffered},
        {"no id", QVariantMap{{"name", "Fenwhist"}}, offered, firstOffered},
        {"id that is no number", QVariantMap{{"id", "seven"}}, offered, firstOffered},
        {"not a dictionary", QVariant("7"), offered, firstOffered},
        {"no credentials yet", stored7, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(dataFile().writeObject(c.stored, ResumeFile::currentOrganizationKey));
        create();
        if (c.organizations)
            delegate->handleLoginCredentials({{"canUpload", true}, {"organizations", *c.organizations}});

        testing::internal::CaptureStderr();
        delegate->start();
        testing::internal::GetCapturedStderr();

        EXPECT_EQ(delegate->selectedOrganization(), c.expected);
    }
}

TEST_F(TARNUpload_AppDelegateTest, ProcessStartMovesTheLogToTheFileTheInformationFileNames)
{
    testing::internal::CaptureStderr();
    TARNUpload_AppDelegate::redirectLog(bundle, root.filePath("HOME"));
    const std::string before = testing::internal::GetCapturedStderr();

    QFile log(root.filePath("HOME/Library/Logs/TarnUpload.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString after = QString::fromUtf8(log.readAll());
    EXPECT_NE(before.find("Loading Log File..."), std::string::npos) << before;
    EXPECT_EQ(before.find("Launching upload agent"), std::string::npos) << before;
    EXPECT_TRUE(after.contains("____________________________________________")) << qPrintable(after);
    EXPECT_TRUE(after.contains("Launching upload agent")) << qPrintable(after);
    EXPECT_FALSE(after.contains("Loading Log File...")) << qPrintable(after);
}

TEST_F(TARNUpload_AppDelegateTest, RegistersItsThreeDefaults)
{
    TARNUpload_AppDelegate::registerDefaults(defaults, bundle);

    EXPECT_EQ(defaults.stringForKey("tarnHost"), "upload.tarn.example");
    EXPECT_TRUE(defaults.boolForKey("useiTunesForCDMetadata"));
    EXPECT_EQ(defaults.integerForKey("asperaMaxUploadAttempts"), 5);
    EXPECT_TRUE(defaults.persistentDomainForName(defaults.domain()).isEmpty()) << "registered values are not stored";
}

TEST_F(TARNUpload_AppDelegateTest, FindsTheAgentAndNamesItsOwnVersion)
{
    const std::pair<QString, QString> paths[] = {
        {"/Applications/Tarn App.app/Contents/SharedSupport/TarnUpload.app", "/Applications/Tarn App.app"},
        {"/opt/tarn/TarnUpload.app", "/opt/tarn/Tarn App.app"},
        {"", QString()},
    };
    for (const auto& [uploader, agent] : paths)
        EXPECT_EQ(TARNUpload_AppDelegate::agentApplicationPath(uploader), agent) << qPrintable(uploader);

    bundlePath = paths[0].first;
    create();
    QStringList opened;
    QObject::connect(delegate.get(), &TARNUpload_AppDelegate::applicationOpenRequested,
                     [&](const QString& path) { opened << path; });
    testing::internal::CaptureStderr();
    delegate->start();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(opened, QStringList{paths[0].second});
    EXPECT_EQ(delegate->versionString(), "2.1.345.0");
}

TEST_F(TARNUpload_AppDelegateTest, TakesInCredentialsOfAnyShape)
{
    const QVariantMap seven{{"id", 7}};
    const QVariantMap nine{{"id", 9}};
    struct Case {
        const char* name;
        QVariantMap credentials;
        bool admitted;
        QString contactID;
        QVariantList organizations;
    };
    const Case cases[] = {
        {"complete",
         {{"canUpload", true}, {"contactID", "42"}, {"organizations", QVariantList{seven, nine}}},
         true,
         "42",
         {seven, nine}},
        {"text flag, number contact",
         {{"canUpload", "YES"}, {"contactID", 42}, {"organizations", "Fenwhist"}},
         true,
         "42",
         {}},
        {"number flag, mixed list",
         {{"canUpload", 1}, {"contactID", QVariantList{}}, {"organizations", QVariantList{"x", nine, 3}}},
         true,
         QString(),
         {nine}},
        {"no organisations", {{"canUpload", true}, {"organizations", QVariantList{}}}, true, QString(), {}},
        {"refused", {{"canUpload", false}, {"contactID", "42"}}, false, "42", {}},
        {"refused as text", {{"canUpload", "NO"}}, false, QString(), {}},
        {"flag of another type", {{"canUpload", QVariantMap{{"yes", true}}}}, false, QString(), {}},
        {"no flag", {{"contactID", "42"}}, false, "42", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        create();
        alerts.requests.clear();
        quitRequests = 0;

        delegate->handleLoginCredentials(c.credentials);

        EXPECT_EQ(delegate->loginCredentials(), c.credentials);
        EXPECT_EQ(delegate->currentContactID(), c.contactID);
        EXPECT_EQ(delegate->organizations(), c.organizations);
        EXPECT_EQ(delegate->selectedOrganization(), c.organizations.value(0).toMap());
        const QList<Alert> refusal{okAlert("InsufficientPrivilegesAlert", "InsufficientPrivilegesInformativeText")};
        EXPECT_EQ(alerts.requests, c.admitted ? QList<Alert>{} : refusal);
        EXPECT_EQ(quitRequests, c.admitted ? 0 : 1);
    }
}

TEST_F(TARNUpload_AppDelegateTest, LaterCredentialsKeepTheChosenOrganization)
{
    create();
    const QVariantMap chosen{{"id", 9}};
    delegate->handleLoginCredentials({{"canUpload", true}, {"organizations", QVariantList{QVariantMap{{"id", 7}}}}});
    delegate->setSelectedOrganization(chosen);

    delegate->handleLoginCredentials(
        {{"canUpload", true}, {"organizations", QVariantList{QVariantMap{{"id", 7}}, chosen}}});

    EXPECT_EQ(delegate->selectedOrganization(), chosen);
}

TEST_F(TARNUpload_AppDelegateTest, ReadsTheTransferSettingsAndProductTypeFromTheCredentials)
{
    struct Case {
        bool forceAd;
        QVariant credentialType;
        QString expected;
    };
    const Case cases[] = {
        {false, "4", "4"}, {true, "4", "3"}, {true, QVariant(), "3"}, {false, 1, "1"}, {false, QVariant(), QString()},
    };
    create();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        defaults.setBool("ForceAdProductType", c.forceAd);
        QVariantMap credentials{{"canUpload", true}};
        if (c.credentialType.isValid())
            credentials.insert("productType", c.credentialType);
        delegate->handleLoginCredentials(credentials);
        EXPECT_EQ(delegate->productType(), c.expected);
    }

    delegate->handleLoginCredentials(
        {{"canUpload", true}, {"useAspera", true}, {"asperaHost", "fasp.tarn.example"}, {"sessionId", "5d1e"}});
    EXPECT_TRUE(delegate->useAspera());
    EXPECT_EQ(delegate->asperaHost(), "fasp.tarn.example");
    EXPECT_EQ(delegate->sessionId(), "5d1e");
    delegate->handleLoginCredentials({{"canUpload", true}, {"useAspera", "NO"}, {"asperaHost", QVariantList{}}});
    EXPECT_FALSE(delegate->useAspera());
    EXPECT_TRUE(delegate->asperaHost().isNull());
}

TEST_F(TARNUpload_AppDelegateTest, LimitsCountsAndBytesInclusively)
{
    create();
    EXPECT_TRUE(delegate->isWithinUploadCountLimit(100));
    EXPECT_FALSE(delegate->isWithinUploadCountLimit(101));

    struct Case {
        QVariant setting;
        quint64 limit;
    };
    const Case cases[] = {
        {QVariant(), 3221225472ULL},
        {0, 3221225472ULL},
        {"0", 3221225472ULL},
        {1000, 1000},
        {"5368709120", 5368709120ULL},
        // Read as a signed number and compared unsigned: a negative setting lifts the limit.
        {-1, std::numeric_limits<quint64>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.toString().toStdString());
        defaults.setObject("maxUploadSizeLimit", c.setting);
        EXPECT_EQ(delegate->uploadSizeLimit(), c.limit);
        EXPECT_TRUE(delegate->isWithinUploadSizeLimit(c.limit));
        if (c.limit < std::numeric_limits<quint64>::max()) {
            EXPECT_FALSE(delegate->isWithinUploadSizeLimit(c.limit + 1));
        }
    }
}

// An asset that passes every check unless a case spoils it.
struct AssetFields {
    QString fileName = "spot.mov";
    QString type = "Video";
    QString artist = "Fenwhist Band";
    QString isci = "AB12";
    QString frameRate = "29.97";
    QString som = "00:00:00:00";
    QString lom = "00:00:30:00";
    qint64 size = 1000;
};

class UploadRequestTest : public TARNUpload_AppDelegateTest {
protected:
    void addAssets(const QList<AssetFields>& allFields)
    {
        for (const AssetFields& fields : allFields) {
            addAsset([&](Asset& asset) {
                asset.setFileName(fields.fileName);
                asset.setAssetType(fields.type);
                asset.setArtist(fields.artist);
                asset.setIsci(fields.isci);
                asset.setVideoFrameRate(fields.frameRate);
                asset.setValue("startOfMessage", fields.som.isNull() ? QVariant() : QVariant(fields.som));
                asset.setDuration(fields.lom);
                asset.setAssetSizeValue(fields.size);
            });
        }
    }
};

TEST_F(UploadRequestTest, ChecksLimitsThenMetadataInOrderAndNamesWhatIsMissing)
{
    const auto with = [](std::function<void(AssetFields&)> change) {
        AssetFields fields;
        change(fields);
        return fields;
    };
    const AssetFields complete;
    const AssetFields noArtist = with([](AssetFields& s) { s.artist = "  \n"; });
    const AssetFields unknownArtist = with([](AssetFields& s) { s.artist = "Unknown"; });
    const AssetFields bare = with([](AssetFields& s) {
        s.isci = QString();
        s.frameRate = QString();
        s.som = QString();
        s.lom = " ";
    });
    const quint64 gib = 1ULL << 30;
    const QString missing = "AssetsMissingGenericMetadataAlert";
    const QString missingText = "AssetsMissingMetadataMultiInformativeText";
    struct Case {
        const char* name;
        bool advertising;
        QList<AssetFields> assets;
        std::optional<Alert> expected;
    };
    const Case cases[] = {
        {"one too many, also incomplete", false, QList<AssetFields>(100, complete) << noArtist,
         okAlert("UploadCountLimitExceededAlert", "UploadCountLimitExceededInformativeText", {"101", "100"})},
        {"exactly 100", false, QList<AssetFields>(100, complete), std::nullopt},
        {"too large, also incomplete",
         false,
         {with([&](AssetFields& s) { s.size = 2 * gib; }), with([&](AssetFields& s) {
              s.size = gib + 1;
              s.artist = QString();
          })},
         okAlert("UploadSizeLimitExceededAlert", "UploadSizeLimitExceededInformativeText",
                 {formatted(3 * gib + 1), formatted(3 * gib)})},
        {"exactly 3 GiB", false, {with([&](AssetFields& s) { s.size = 3 * gib; })}, std::nullopt},
        {"advertising video without start of message",
         true,
         {complete, with([](AssetFields& s) { s.som = " "; })},
         okAlert(missing, missingText, {"\n  - Start of Message (SOM)"})},
        {"advertising video without anything",
         true,
         {bare},
         okAlert(missing, missingText,
                 {"\n  - AD ID/ISIC\n  - Frame Rate\n  - Start of Message (SOM)\n  - Length of Message (LOM)"})},
        {"advertising audio without ad id",
         true,
         {with([](AssetFields& s) {
             s.type = "Audio";
             s.isci = "";
             s.frameRate = QString();
         })},
         okAlert(missing, missingText, {"\n  - AD ID/ISIC"})},
        {"music without artist, before an unknown one",
         false,
         {unknownArtist, noArtist},
         okAlert(missing, missingText, {"\n  - Artist"})},
        {"music video with bare fields",
         false,
         {with([](AssetFields& s) {
             s.isci = QString();
             s.som = QString();
         })},
         std::nullopt},
        {"music image by Unknown",
         false,
         {complete, with([](AssetFields& s) {
              s.fileName = "cover.png";
              s.type = "Image";
              s.artist = "Unknown";
          })},
         Alert{"AssetsInvalidArtistMetadataAlert",
               {"Artist"},
               "AssetsInvalidArtistInformativeText",
               {"Artist", "\n  - cover.png"},
               {"OKButtonText"}}},
        {"advertising brand left Unknown",
         true,
         {with([](AssetFields& s) {
              s.fileName = "first.mov";
              s.artist = "Unknown";
          }),
          complete, with([](AssetFields& s) {
              s.fileName = "second.mov";
              s.artist = "Unknown";
          })},
         Alert{"AssetsInvalidArtistMetadataAlert",
               {"Brand"},
               "AssetsInvalidArtistInformativeText",
               {"Brand", "\n  - first.mov\n  - second.mov"},
               {"OKButtonText"}}},
        {"advertising ad id with a trailing space",
         true,
         {with([](AssetFields& s) { s.isci = "AB12 "; })},
         okAlert("AssetsInvalidADIDMetadataAlert", "AssetsInvalidADIDInformativeText")},
        {"advertising document",
         true,
         {with([](AssetFields& s) {
             s.type = "Document";
             s.isci = QString();
         })},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        create();
        alerts.requests.clear();
        defaults.setBool("ForceAdProductType", c.advertising);
        addAssets(c.assets);

        QList<Asset*> edited;
        QObject::connect(delegate.get(), &TARNUpload_AppDelegate::metadataEditRequested,
                         [&edited](Asset* asset) { edited.append(asset); });

        delegate->uploadAssets();

        EXPECT_EQ(alerts.requests, c.expected ? QList<Alert>{*c.expected} : QList<Alert>{});
        EXPECT_EQ(delegate->uploadRequested(), !c.expected.has_value());
        // An artist left "Unknown" opens the editor on the first such file.
        if (c.expected && c.expected->messageKey == "AssetsInvalidArtistMetadataAlert") {
            ASSERT_EQ(edited.size(), 1);
            EXPECT_EQ(edited.front()->fileName(),
                      c.expected->informativeArguments.at(1).split("\n  - ", Qt::SkipEmptyParts).front());
        } else {
            EXPECT_TRUE(edited.isEmpty());
        }
    }
}

TEST_F(UploadRequestTest, ThePassedRequestOpensTheUploadWindowWhenFreshCredentialsArrive)
{
    started();
    addAssets({AssetFields{}, AssetFields{}});
    const QVariantMap organization{{"id", 7}};
    struct Opened {
        QString contactID;
        QString token;
        QList<Asset*> assets;
        QVariantMap organization;
    };
    QList<Opened> opened;
    QObject::connect(
        delegate.get(), &TARNUpload_AppDelegate::uploadWindowRequested,
        [&](const QString& contact, const QString& token, const QList<Asset*>& assets, const QVariantMap& chosen) {
            opened.append({contact, token, assets, chosen});
        });
    const QVariantMap credentials{
        {"canUpload", true}, {"contactID", "42"}, {"organizations", QVariantList{organization}}};
    delegate->handleLoginCredentials(credentials);
    ASSERT_TRUE(opened.isEmpty());

    delegate->uploadAssets();
    ASSERT_TRUE(delegate->uploadRequested());
    testing::internal::CaptureStderr();
    delegate->handleLoginCredentials(credentials);
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(delegate->uploadRequested());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].contactID, "42");
    EXPECT_EQ(opened[0].token, delegate->uploadToken());
    EXPECT_EQ(opened[0].assets, delegate->assetController().assets());
    EXPECT_EQ(opened[0].assets.size(), 2);
    EXPECT_EQ(opened[0].organization, organization);
    EXPECT_NE(log.find("Upload Assets"), std::string::npos) << log;
    EXPECT_FALSE(delegate->managedObjectContext().hasChanges()) << "the catalogue is saved first";
}

class AddingFilesTest : public TARNUpload_AppDelegateTest {
protected:
    void SetUp() override
    {
        TARNUpload_AppDelegateTest::SetUp();
        folder = root.filePath("dropped");
        writeWav(folder + "/a.wav");
        writeWav(folder + "/b.wav");
        writeWav(folder + "/.hidden.wav");
        writeWav(folder + "/sub/c.wav");
        create();
    }

    QString folder;
};

TEST_F(AddingFilesTest, ADroppedFolderGivesItsVisibleEntriesToTheImport)
{
    delegate->openImportSheetWithFilePaths({folder});

    const QStringList entries{folder + "/a.wav", folder + "/b.wav", folder + "/sub"};
    EXPECT_EQ(importSheet.opened, QList<QStringList>{entries});
    EXPECT_TRUE(delegate->isWindowBusy());
    EXPECT_TRUE(alerts.requests.isEmpty());
}

TEST_F(AddingFilesTest, NothingOpensWithoutANewAcceptableFile)
{
    addAsset([&](Asset& asset) { asset.setFilePath(folder + "/a.wav"); });
    writeFile(folder + "/notes.xyz", "x");
    const QStringList attempts[] = {
        {folder + "/a.wav"},
        {folder + "/gone.wav", folder + "/sub"},
        {folder + "/notes.xyz"},
        {},
    };
    for (const QStringList& paths : attempts)
        delegate->openImportSheetWithFilePaths(paths);

    EXPECT_TRUE(importSheet.opened.isEmpty());
    EXPECT_FALSE(delegate->isWindowBusy());
    EXPECT_TRUE(alerts.requests.isEmpty());
}

TEST_F(AddingFilesTest, TheLimitsCountWhatIsInTheCatalogueAlready)
{
    const quint64 wav = QFileInfo(folder + "/a.wav").size();
    struct Case {
        const char* name;
        int existing;
        std::optional<qint64> sizeLimit;
        std::optional<Alert> expected;
    };
    const Case cases[] = {
        {"reaching 100", 99, std::nullopt, std::nullopt},
        {"passing 100", 100, std::nullopt,
         okAlert("WhenAddingdCountLimitExceededAlert", "WhenAddingCountLimitExceededInformativeText", {"101", "100"})},
        {"reaching the size limit", 2, qint64(20 + wav), std::nullopt},
        {"passing the size limit", 2, qint64(20 + wav - 1),
         okAlert("WhenAddingSizeLimitExceededAlert", "WhenAddingSizeLimitExceededInformativeText",
                 {formatted(20 + wav), formatted(20 + wav - 1)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        create();
        alerts.requests.clear();
        importSheet.opened.clear();
        defaults.setObject("maxUploadSizeLimit", c.sizeLimit ? QVariant(*c.sizeLimit) : QVariant());
        for (int i = 0; i < c.existing; ++i)
            addAsset([](Asset& asset) { asset.setAssetSizeValue(10); });

        delegate->openImportSheetWithFilePaths({folder + "/a.wav"});

        EXPECT_EQ(alerts.requests, c.expected ? QList<Alert>{*c.expected} : QList<Alert>{});
        EXPECT_EQ(importSheet.opened.size(), c.expected ? 0 : 1);
        EXPECT_EQ(delegate->isWindowBusy(), !c.expected);
    }
}

class QuitTest : public TARNUpload_AppDelegateTest {
protected:
    void SetUp() override
    {
        TARNUpload_AppDelegateTest::SetUp();
        started();
        writeFile(tempPath() + "/copy.mov", "x");
    }

    const Alert unsentAlert{
        "HasAssetsOnQuitAlert", {}, "HasAssetsOnQuitInformativeText", {}, {"OKButtonText", "CancelButtonText"}};
};

TEST_F(QuitTest, UnsentAssetsAskFirstAndAnAllowedQuitEmptiesTheTemporaryDirectory)
{
    struct Case {
        const char* name;
        QList<bool> uploaded;
        int answer;
        bool asked;
        bool quits;
    };
    const Case cases[] = {
        {"empty catalogue", {}, 1, false, true},
        {"all uploaded", {true, true}, 1, false, true},
        {"one unsent, confirmed", {true, false}, 0, true, true},
        {"one unsent, cancelled", {false, true}, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A granted quit ends the process: each case is a process of its own.
        started();
        writeFile(tempPath() + "/copy.mov", "x");
        for (bool uploaded : c.uploaded)
            addAsset([&](Asset& asset) { asset.setIsUploadedValue(uploaded); });
        alerts.requests.clear();
        alerts.answers = {c.answer};
        quitRequests = 0;

        delegate->terminate();

        EXPECT_EQ(alerts.requests, c.asked ? QList<Alert>{unsentAlert} : QList<Alert>{});
        EXPECT_EQ(quitRequests, c.quits ? 1 : 0);
        EXPECT_EQ(QFile::exists(tempPath() + "/copy.mov"), !c.quits);
        EXPECT_TRUE(QFileInfo(tempPath()).isDir());
    }
}

TEST_F(QuitTest, ClosingTheWindowRemovesTheCachesAndQuitsWithoutAskingAgain)
{
    addAsset();

    ASSERT_TRUE(delegate->windowShouldClose());
    delegate->windowWillClose();

    EXPECT_EQ(alerts.requests, QList<Alert>{unsentAlert});
    EXPECT_FALSE(QFileInfo::exists(cachesPath()));
    EXPECT_EQ(delegate->currentAssetsCount(), 0);
    EXPECT_EQ(quitRequests, 1);
}

TEST_F(TARNUpload_AppDelegateTest, TheAgentQuittingEndsTheUploaderUnlessItsWindowIsBusy)
{
    for (bool busy : {false, true}) {
        SCOPED_TRACE(busy);
        create();
        addAsset();
        delegate->setIsWindowBusy(busy);
        quitRequests = 0;
        int forced = 0;
        const NotificationCenter::Token observer = localCenter.addObserverForName(
            "kTARNForceUploadQuitNotification", delegate.get(), [&](const Notification&) { ++forced; });

        testing::internal::CaptureStderr();
        delegate->handleAgentIsQuitting("kTARNAppIsQuittingNotification");
        const std::string log = testing::internal::GetCapturedStderr();
        localCenter.removeObserver(observer);

        EXPECT_NE(log.find("Agent Is Quitting kTARNAppIsQuittingNotification"), std::string::npos) << log;
        EXPECT_EQ(forced, 1);
        EXPECT_EQ(delegate->currentAssetsCount(), 0);
        EXPECT_EQ(quitRequests, busy ? 0 : 1);
        EXPECT_TRUE(alerts.requests.isEmpty());
    }
}

// The notifications to and from the agent, over a private session bus.
class AgentNotificationsTest : public PrivateSessionBusSuite<TARNUpload_AppDelegateTest> {
protected:
    void SetUp() override
    {
        TARNUpload_AppDelegateTest::SetUp();
        if (!bus->isInstalled())
            GTEST_SKIP() << "dbus-daemon is not installed";
        address = bus->address();
        ASSERT_FALSE(address.isEmpty()) << "the private bus did not start";
        connection.emplace(QDBusConnection::connectToBus(address, connectionName));
        ASSERT_TRUE(connection->isConnected());
        onBus = std::make_unique<DistributedNotificationCenter>(*connection);
        onBus->addObserver(&agent, QString(), [this](const QString& name, const QVariantMap&) { posted << name; });
    }

    void TearDown() override
    {
        TARNUpload_AppDelegateTest::TearDown();
        onBus.reset();
        connection.reset();
        QDBusConnection::disconnectFromBus(connectionName);
    }

    DistributedNotificationCenter& center() override { return *onBus; }

    bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, patienceMilliseconds); }

    static inline QString address;
    const QString connectionName = QStringLiteral("tarn-uploader-")
        + QString::fromUtf8(testing::UnitTest::GetInstance()->current_test_info()->name());
    std::optional<QDBusConnection> connection;
    std::unique_ptr<DistributedNotificationCenter> onBus;
    QObject agent;
    QStringList posted;
};

TEST_F(AgentNotificationsTest, TheUploaderAsksTheAgentForCredentialsHelpAndPreferences)
{
    started();
    delegate->showHelpPage();
    delegate->showPreferencesWindow();
    addAsset([](Asset& asset) {
        asset.setAssetType("Audio");
        asset.setArtist("Band");
    });
    delegate->uploadAssets();

    const QStringList expected{"kTARNLoginRequestNotification", "kTARNHelpPageRequestNotification",
                               "kTARNPreferencesRequestNotification", "kTARNLoginRequestNotification"};
    EXPECT_TRUE(waitFor([&] { return posted.size() >= expected.size(); }));
    EXPECT_EQ(posted, expected);
}

TEST_F(AgentNotificationsTest, TheAgentsNotificationsReachTheUploader)
{
    started();
    int activations = 0;
    QObject::connect(delegate.get(), &TARNUpload_AppDelegate::applicationActivationRequested, [&] { ++activations; });

    onBus->postNotificationName("kTARNLoginCredentialsNotification", {{"canUpload", true}, {"contactID", "42"}}, true);
    EXPECT_TRUE(waitFor([&] { return delegate->currentContactID() == "42"; }));

    onBus->postNotificationName("kTARNBringAllToFronNotification", {}, true);
    EXPECT_TRUE(waitFor([&] { return activations == 1; }));

    testing::internal::CaptureStderr();
    onBus->postNotificationName("kTARNAppIsQuittingNotification", {}, true);
    EXPECT_TRUE(waitFor([&] { return quitRequests == 1; }));
    testing::internal::GetCapturedStderr();
}

} // namespace
