#include "app/TARNUpload_AppDelegate.h"

#include "app/AgentLocation.h"
#include "app/ImportSheetPresenter.h"
#include "catalogue/Asset.h"
#include "catalogue/AssetCatalogue.h"
#include "catalogue/ManagedObjectContext.h"
#include "catalogue/RecordStore.h"
#include "core/Defaults.h"
#include "core/DistributedNotificationCenter.h"
#include "core/FileUtilities.h"
#include "core/Localization.h"
#include "core/Logging.h"
#include "core/NotificationNames.h"
#include "core/PrivateFolder.h"
#include "core/ProductType.h"
#include "core/SafePaths.h"
#include "core/SettingsKeys.h"
#include "core/VariantValues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cmath>

const QString TARNUpload_AppDelegate::bundleIdentifier = QStringLiteral("com.fenwhist.tarnupload");
const QString TARNUpload_AppDelegate::agentDefaultsDomain = QStringLiteral("com.fenwhist.tarnapp");

namespace {

const QString okButton = QStringLiteral("OKButtonText");
const QString cancelButton = QStringLiteral("CancelButtonText");
const QString yesButton = QStringLiteral("YesButtonText");
const QString noButton = QStringLiteral("NoButtonText");

const QString logSeparator = QStringLiteral("____________________________________________");

// Not owned. The constructor sets it and the destructor clears it, so shared() answers null before
// the first and after the second.
TARNUpload_AppDelegate* sharedInstance = nullptr;

// How the log shows a path that could not be made.
// The bytes live as long as the returned array, so callers keep it for the
// whole log call.
QByteArray printable(const QString& text)
{
    return text.isNull() ? QByteArrayLiteral("(null)") : text.toUtf8();
}

// A credentials flag as the agent may send it: a truth value, a number or a
// text such as "YES", "true" or "1". Anything else is false.
bool truthValue(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool();
    if (VariantValues::isWholeNumber(value) || VariantValues::isRealNumber(value))
        return value.toDouble() != 0;
    if (value.metaType().id() != QMetaType::QString)
        return false;
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return false;
    const QChar first = text.front().toLower();
    return first == u'y' || first == u't' || (first >= u'1' && first <= u'9');
}

// A credentials text; a number stands for its decimal text. Null otherwise.
QString textValue(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QString)
        return value.toString();
    if (VariantValues::isWholeNumber(value) || VariantValues::isRealNumber(value))
        return value.toString();
    return QString();
}

// An organisation's "id" read as an integer: a whole number, a real number
// cut to its whole part, or a text that is a whole number. Nothing else has one.
std::optional<qint64> integerValue(const QVariant& value)
{
    if (VariantValues::isWholeNumber(value))
        return value.toLongLong();
    if (VariantValues::isRealNumber(value)) {
        const double real = value.toDouble();
        if (!std::isfinite(real) || std::fabs(real) >= 0x1p63)
            return std::nullopt;
        return qint64(real);
    }
    if (value.metaType().id() == QMetaType::QString) {
        bool ok = false;
        const qint64 number = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return number;
    }
    return std::nullopt;
}

bool removeItem(const QFileInfo& item)
{
    // isDir follows links, so without the second test a link to a folder would have the contents
    // of its target deleted. A link goes to QFile::remove instead, which takes away the link
    // alone.
    if (item.isDir() && !item.isSymLink())
        return QDir(item.filePath()).removeRecursively();
    return QFile::remove(item.filePath());
}

} // namespace

QVariantMap TARNUpload_AppDelegate::registeredDefaults(const ApplicationBundle& bundle)
{
    QVariantMap values{
        {SettingsKeys::useiTunesForCDMetadata, true},
        {SettingsKeys::asperaMaxUploadAttempts, 5},
        {SettingsKeys::TARNShowUploadNotifications, true},
    };
    const QVariant host = bundle.objectForInfoDictionaryKey(QStringLiteral("TARNDefaultHost"));
    if (host.isValid())
        values.insert(SettingsKeys::tarnHost, host);
    return values;
}

void TARNUpload_AppDelegate::registerDefaults(Defaults& defaults, const ApplicationBundle& bundle)
{
    defaults.registerDefaults(registeredDefaults(bundle));
}

void TARNUpload_AppDelegate::redirectLog(const ApplicationBundle& bundle, const QString& homePath)
{
    // These first two lines go to wherever standard error points before the switch, the last two
    // to the log file. With a null path nothing is redirected and all four end up in the same
    // place.
    tarnLogLine(logSeparator);
    tarnLogLine(QStringLiteral("Loading Log File..."));
    const QString logFile = bundle.logFilePath(homePath);
    if (!logFile.isNull())
        redirectStandardErrorTo(logFile);
    tarnLogLine(logSeparator);
    tarnLogLine(QStringLiteral("Launching upload agent"));
}

QString TARNUpload_AppDelegate::agentApplicationPath(const QString& uploaderBundlePath)
{
    return AgentLocation::applicationPath(uploaderBundlePath);
}

QString TARNUpload_AppDelegate::windowTitle()
{
    return tarnLocalizedString(QStringLiteral("TARN App : Upload"));
}

// The defaults and the local center may be null and then fall back to the shared ones. The
// distributed center and both presenters are dereferenced at once and must not be null. Centers,
// defaults and presenters are held by reference, so they must outlive this object.
TARNUpload_AppDelegate::TARNUpload_AppDelegate(const Services& services, QObject* parent)
    : QObject(parent)
    , m_defaults(services.defaults ? *services.defaults : Defaults::standardUserDefaults())
    , m_distributedCenter(*services.distributedCenter)
    , m_localCenter(services.localCenter ? *services.localCenter : NotificationCenter::defaultCenter())
    , m_alertPresenter(*services.alertPresenter)
    , m_importSheetPresenter(*services.importSheetPresenter)
    , m_bundle(services.bundle)
    , m_bundlePath(services.bundlePath)
{
    // The store lives in memory and writes nothing there; the folder is made
    // before it all the same, as the uploader always has.
    const QString support = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QDir().mkpath(QDir(support.isEmpty() ? QDir::tempPath() : support).filePath(QStringLiteral("CoreDataTest")));
    // Each of these three is built on the one before it, so the order is fixed; the destructor
    // takes them down from the other end.
    m_store = std::make_unique<RecordStore>();
    m_mainContext = std::make_unique<ManagedObjectContext>(*m_store);
    // From here on the catalogue merges the saves of the other contexts.
    m_catalogue = std::make_unique<AssetCatalogue>(*m_mainContext);
    m_agentAnswerTimer = new QTimer(this);
    m_agentAnswerTimer->setSingleShot(true);
    m_agentAnswerTimer->setInterval(defaultAgentAnswerMilliseconds);
    connect(m_agentAnswerTimer, &QTimer::timeout, this, &TARNUpload_AppDelegate::agentDidNotAnswer);
    // The assertion is active in debug builds only. In a release build a second object would
    // replace the first as the shared one, which is why the destructor compares before clearing.
    Q_ASSERT_X(!sharedInstance, "TARNUpload_AppDelegate", "one application object per process");
    sharedInstance = this;
}

TARNUpload_AppDelegate::~TARNUpload_AppDelegate()
{
    // The catalogue refers to the main context and the context to the store, so they go in this
    // order. The store follows when the members are destroyed.
    m_catalogue.reset();
    m_mainContext.reset();
    if (sharedInstance == this)
        sharedInstance = nullptr;
}

TARNUpload_AppDelegate* TARNUpload_AppDelegate::shared()
{
    return sharedInstance;
}

void TARNUpload_AppDelegate::start()
{
    m_distributedCenter.addObserver(
        this, NotificationNames::loginCredentials,
        [this](const QString&, const QVariantMap& userInfo) { handleLoginCredentials(userInfo); });
    m_distributedCenter.addObserver(this, NotificationNames::appIsQuitting,
                                    [this](const QString& name, const QVariantMap&) { handleAgentIsQuitting(name); });
    m_distributedCenter.addObserver(
        this, NotificationNames::bringAllToFront,
        [this](const QString&, const QVariantMap&) { emit applicationActivationRequested(); });
    const QString agent = agentApplicationPath(m_bundlePath);
    if (!agent.isNull())
        emit applicationOpenRequested(agent);
    postLoginRequestNotification();

    m_defaults.addSuiteNamed(agentDefaultsDomain);

    if (!prepareDirectories())
        return;

    emit windowFrontRequested();
    emit applicationActivationRequested();
    m_defaults.setBool(SettingsKeys::NSQuitAlwaysKeepsWindows, false);

    m_dataPListPath = QDir(m_cachesDirectory).filePath(QStringLiteral("data.plist"));
    decideOnResume();

    tarnLog("Generated uploadToken: %s", qUtf8Printable(m_uploadToken));
    writePListObject(m_uploadToken, ResumeFile::uploadGUIDKey);
}

bool TARNUpload_AppDelegate::prepareDirectories()
{
    const QString cacheHome = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);

    m_tempDirectory.clear();
    if (!cacheHome.isEmpty()) {
        const QString privateFolder = QDir(cacheHome).filePath(bundleIdentifier + QStringLiteral(".temporary"));
        const QString temp = QDir(privateFolder).filePath(QStringLiteral("tarn"));
        QString error;
        if (!QDir().mkpath(cacheHome) || !PrivateFolder::makeOwnFolder(privateFolder, &error))
            tarnLog("The temporary directory is not used: %s", qUtf8Printable(error));
        else if (FileUtilities::createDirectoryAtPath(temp, true))
            m_tempDirectory = temp;
    }

    m_cachesDirectory.clear();
    const QString caches = cacheHome.isEmpty() ? QString() : QDir(cacheHome).filePath(bundleIdentifier);
    tarnLog("Preparing caches directory at: %s", printable(caches).constData());
    if (FileUtilities::createDirectoryAtPath(caches, false))
        m_cachesDirectory = caches;

    // The upload history outlives the caches folder, which goes at every
    // quit: it lies in the state folder, the user's alone.
    m_historyPath.clear();
    const QString state = QFileInfo(defaultHistoryPath()).path();
    QString stateError = QStringLiteral("cannot make %1").arg(QFileInfo(state).path());
    if (QDir().mkpath(QFileInfo(state).path()) && PrivateFolder::makeOwnFolder(state, &stateError))
        m_historyPath = defaultHistoryPath();
    else
        tarnLog("The upload history is not kept: %s", qUtf8Printable(stateError));

    tarnLog("Created temp directory: %s", printable(m_tempDirectory).constData());
    tarnLog("Created caches directory: %s", printable(m_cachesDirectory).constData());

    const Alert failed{QStringLiteral("FailedToInitializeAlert"),
                       {},
                       QStringLiteral("FailedToInitializInformativeText"),
                       {},
                       {okButton}};
    for (const QString* directory : {&m_tempDirectory, &m_cachesDirectory}) {
        if (directory->isNull() && runAlert(failed) == 0) {
            terminate();
            return false;
        }
    }
    // Without both folders nothing further can work, and a null caches path
    // would make the cleaning below act on the current folder.
    return !m_tempDirectory.isNull() && !m_cachesDirectory.isNull();
}

void TARNUpload_AppDelegate::decideOnResume()
{
    const std::optional<QVariantMap> data = getPListData();
    const Alert resume{QStringLiteral("ResumeBrokenUploadsAlert"),
                       {},
                       QStringLiteral("ResumeBrokenUploadsInformativeText"),
                       {},
                       {yesButton, noButton}};
    if (!data || data->size() < 2 || runAlert(resume) != 0) {
        cleanCachesDirectory();
        m_uploadToken = FileUtilities::uniqueString();
        return;
    }

    const QVariant storedToken = data->value(ResumeFile::uploadGUIDKey);
    // Only a text can name the server's upload session.
    if (storedToken.metaType().id() == QMetaType::QString && !storedToken.toString().isEmpty())
        m_uploadToken = storedToken.toString();

    QStringList candidates;
    for (auto entry = data->cbegin(); entry != data->cend(); ++entry) {
        if (SafePaths::isPlainFileName(entry.key()))
            candidates.append(QDir(m_cachesDirectory).filePath(entry.key()));
    }

    const QVariant organization = data->value(ResumeFile::currentOrganizationKey);
    if (VariantValues::isDictionary(organization))
        restoreOrganization(organization.toMap());

    openImportSheetWithFilePaths(candidates);

    if (m_uploadToken.isEmpty())
        m_uploadToken = FileUtilities::uniqueString();
}

// Selects the recorded organisation only if the last credentials still list its id. Ids are
// compared as integers, so 7, 7.0 and "7" all match.
void TARNUpload_AppDelegate::restoreOrganization(const QVariantMap& stored)
{
    const std::optional<qint64> storedID = integerValue(stored.value(QStringLiteral("id")));
    if (!storedID)
        return;
    for (const QVariant& organization : m_organizations) {
        // A listed organisation without a readable id yields an empty optional, which never equals
        // storedID, known to be set here. The stored dictionary becomes the selection, not the
        // listed one.
        if (integerValue(organization.toMap().value(QStringLiteral("id"))) == storedID) {
            setSelectedOrganization(stored);
            return;
        }
    }
}

void TARNUpload_AppDelegate::cleanCachesDirectory()
{
    // QDir takes an empty path for the current folder, so without this test the loop would delete
    // whatever lies there.
    if (m_cachesDirectory.isEmpty())
        return;
    // Hidden and system entries are asked for explicitly, as QDir would otherwise leave them out
    // and they would survive the cleaning. The two dot entries must stay out, or the loop would
    // reach the folder itself and its parent.
    const QFileInfoList items
        = QDir(m_cachesDirectory).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& item : items) {
        // A failure is logged and the loop goes on, so one locked file does not keep the others.
        if (!removeItem(item))
            tarnLog("Error removing file at %s", qUtf8Printable(item.filePath()));
    }
    QFile::remove(m_dataPListPath);
}

QString TARNUpload_AppDelegate::defaultStateFolder()
{
    return PrivateFolder::defaultStatePath(QStringLiteral("fenwhist/") + bundleIdentifier);
}

QString TARNUpload_AppDelegate::defaultHistoryPath()
{
    return QDir(defaultStateFolder()).filePath(QStringLiteral("history.json"));
}

bool TARNUpload_AppDelegate::makeLocalCopyOnImport() const
{
    return m_defaults.boolForKey(SettingsKeys::TARNMakeLocalCopyOnImport);
}

QString TARNUpload_AppDelegate::versionString() const
{
    return QStringLiteral("%1.%2.0").arg(
        m_bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString")).toString(),
        m_bundle.objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion")).toString());
}

void TARNUpload_AppDelegate::setSelectedOrganization(const QVariantMap& organization)
{
    m_selectedOrganization = organization;
}

QString TARNUpload_AppDelegate::productType() const
{
    if (m_defaults.boolForKey(SettingsKeys::ForceAdProductType))
        return ProductType::advertising;
    return textValue(m_loginCredentials.value(QStringLiteral("productType")));
}

bool TARNUpload_AppDelegate::useAspera() const
{
    return truthValue(m_loginCredentials.value(QStringLiteral("useAspera")));
}

QString TARNUpload_AppDelegate::asperaHost() const
{
    return textValue(m_loginCredentials.value(QStringLiteral("asperaHost")));
}

QString TARNUpload_AppDelegate::sessionId() const
{
    return textValue(m_loginCredentials.value(QStringLiteral("sessionId")));
}

quint64 TARNUpload_AppDelegate::uploadSizeLimit() const
{
    const qint64 configured = m_defaults.integerForKey(SettingsKeys::maxUploadSizeLimit);
    return configured == 0 ? defaultUploadSizeLimit : quint64(configured);
}

bool TARNUpload_AppDelegate::isWithinUploadCountLimit(qint64 count) const
{
    // The limit itself is allowed, here as for the size.
    return count <= uploadCountLimit;
}

bool TARNUpload_AppDelegate::isWithinUploadSizeLimit(quint64 bytes) const
{
    return bytes <= uploadSizeLimit();
}

qint64 TARNUpload_AppDelegate::currentAssetsCount() const
{
    return m_catalogue->count();
}

quint64 TARNUpload_AppDelegate::currentAssetsSize() const
{
    // Added up anew on each call from the catalogue, so there is no running total to keep in step
    // with it.
    quint64 total = 0;
    for (const Asset* asset : m_catalogue->assets())
        total += quint64(asset->assetSizeValue());
    return total;
}

void TARNUpload_AppDelegate::setIsWindowBusy(bool busy)
{
    // The flag does more than disable the table: isCommandEnabled refuses every command while it
    // is set, and handleAgentIsQuitting then leaves the ending to the import sheet. Whoever sets
    // it must see that it is cleared again.
    m_isBusy = busy;
    emit assetTableEnabledChanged(!busy);
}

bool TARNUpload_AppDelegate::isCommandEnabled(Command command, qsizetype selectedCount) const
{
    if (m_isBusy)
        return false;
    switch (command) {
    case Command::AddFromMenu: {
        // Strictly below both limits, unlike the checks before an upload: with a limit of 10, ten
        // assets may still be uploaded, but there is no room to add an eleventh.
        const qint64 count = currentAssetsCount();
        return count < uploadCountLimit && currentAssetsSize() < uploadSizeLimit();
    }
    case Command::Remove:
    case Command::Preview:
    case Command::EditMetadata:
    case Command::InvertSelection:
        return selectedCount > 0;
    case Command::Upload:
        return currentAssetsCount() > 0;
    case Command::AddFromToolbar:
    case Command::Other:
        return true;
    }
    return true;
}

std::optional<QVariantMap> TARNUpload_AppDelegate::getPListData() const
{
    if (m_dataPListPath.isEmpty())
        return std::nullopt;
    return resumeFile().read();
}

bool TARNUpload_AppDelegate::writePListObject(const QVariant& object, const QString& key) const
{
    // An empty path answers false without reaching the file, just as a failed write does.
    return !m_dataPListPath.isEmpty() && resumeFile().writeObject(object, key);
}

bool TARNUpload_AppDelegate::removePListObject(const QString& key) const
{
    return !m_dataPListPath.isEmpty() && resumeFile().removeObject(key);
}

bool TARNUpload_AppDelegate::saveAction()
{
    // The reason is handed to the signal, so callers learn only whether the save succeeded and
    // need not show the error themselves.
    QString error;
    if (managedObjectContext().save(&error))
        return true;
    emit errorPresentationRequested(error);
    return false;
}

void TARNUpload_AppDelegate::removeAssets(const QList<Asset*>& assets)
{
    for (Asset* asset : assets) {
        removeOwnCopy(asset->finalFilePath());
        removePListObject(asset->fileName());
        asset->deleteSelf();
    }
    saveAction();
}

void TARNUpload_AppDelegate::postLoginRequestNotification()
{
    m_distributedCenter.postNotificationName(NotificationNames::loginRequest, QVariantMap(), true);
}

void TARNUpload_AppDelegate::showHelpPage()
{
    m_distributedCenter.postNotificationName(NotificationNames::helpPageRequest, QVariantMap(), true);
    // The agent may not be running, or not show help: the uploader's own
    // page, installed with it, opens in any case.
    const QString page = m_bundle.pathForResource(QStringLiteral("help.html"));
    if (page.isEmpty()) {
        tarnLog("No help page in %s", qUtf8Printable(m_bundle.resourcesPath()));
        return;
    }
    emit helpPageOpenRequested(QUrl::fromLocalFile(page));
}

void TARNUpload_AppDelegate::showPreferencesWindow()
{
    m_distributedCenter.postNotificationName(NotificationNames::preferencesRequest, QVariantMap(), true);
}

// Checks the limits for the files that would be new and, if they fit, hands the paths to the
// import sheet. Nothing is added to the catalogue here.
void TARNUpload_AppDelegate::openImportSheetWithFilePaths(const QStringList& filePaths)
{
    QStringList paths = filePaths;
    // Only a folder given alone is opened up, and only one level deep. Its subfolders enter the
    // list but are skipped by the count below, as are folders given among other paths.
    if (paths.size() == 1 && QFileInfo(paths.front()).isDir()) {
        const QDir folder(paths.front());
        paths.clear();
        const QStringList names
            = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        // QDir::Hidden also returns names with a leading dot, which are dropped here; files hidden
        // by other means stay in.
        for (const QString& name : names) {
            if (!name.startsWith(u'.'))
                paths.append(folder.filePath(name));
        }
    }

    qint64 kept = 0;
    quint64 bytes = 0;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // The cheap tests come first. What fails here is left out of the count and the size but
        // stays in paths, so the presenter receives the full list.
        if (!info.exists() || info.isDir() || !Asset::shouldProcessAsset(path, managedObjectContext()))
            continue;
        ++kept;
        // A file whose size cannot be read still counts as one file, with zero bytes.
        bytes += FileUtilities::fileSizeForPath(path).value_or(0);
    }

    // The limits apply to old and new together: 90 assets in the catalogue and 20 accepted files
    // are checked as 110. Either alert ends the call with nothing imported, not even the part that
    // would fit.
    const qint64 newCount = currentAssetsCount() + kept;
    const quint64 newSize = currentAssetsSize() + bytes;
    if (!isWithinUploadCountLimit(newCount)) {
        runAlert({QStringLiteral("WhenAddingdCountLimitExceededAlert"),
                  {},
                  QStringLiteral("WhenAddingCountLimitExceededInformativeText"),
                  {QString::number(newCount), QString::number(uploadCountLimit)},
                  {okButton}});
        return;
    }
    if (!isWithinUploadSizeLimit(newSize)) {
        runAlert({QStringLiteral("WhenAddingSizeLimitExceededAlert"),
                  {},
                  QStringLiteral("WhenAddingSizeLimitExceededInformativeText"),
                  {formattedBytes(newSize), formattedBytes(uploadSizeLimit())},
                  {okButton}});
        return;
    }
    // Leaving before the window is marked busy matters, since no sheet would open to release it.
    if (kept == 0)
        return;
    setIsWindowBusy(true);
    m_importSheetPresenter.openImportSheet(paths);
}

void TARNUpload_AppDelegate::uploadAssets()
{
    const qint64 count = currentAssetsCount();
    const quint64 size = currentAssetsSize();
    const bool isAd = productType() == ProductType::advertising;

    bool hasArtist = true;
    bool hasADID = true;
    bool validArtist = true;
    // The files whose artist is still the placeholder, named in the alert.
    QList<Asset*> placeholderArtists;
    bool missingFrameRate = false;
    bool missingSOM = false;
    bool missingLOM = false;
    bool badADID = false;
    for (Asset* asset : assetController().assets()) {
        hasArtist = hasArtist && asset->validateHasArtist(isAd);
        hasADID = hasADID && asset->validateHasADID(isAd);
        if (!asset->validateValidArtist(isAd)) {
            validArtist = false;
            placeholderArtists.append(asset);
        }
        if (isAd && asset->isVideo()) {
            missingFrameRate = missingFrameRate || !asset->validateHasFrameRate();
            missingSOM = missingSOM || !asset->validateHasSOM();
            missingLOM = missingLOM || !asset->validateHasLOM();
            badADID = badADID || !asset->validateADIDFormat();
        }
    }

    if (!isWithinUploadCountLimit(count)) {
        runAlert({QStringLiteral("UploadCountLimitExceededAlert"),
                  {},
                  QStringLiteral("UploadCountLimitExceededInformativeText"),
                  {QString::number(count), QString::number(uploadCountLimit)},
                  {okButton}});
        return;
    }
    if (!isWithinUploadSizeLimit(size)) {
        runAlert({QStringLiteral("UploadSizeLimitExceededAlert"),
                  {},
                  QStringLiteral("UploadSizeLimitExceededInformativeText"),
                  {formattedBytes(size), formattedBytes(uploadSizeLimit())},
                  {okButton}});
        return;
    }

    const QString artistLabel = tarnLocalizedString(isAd ? QStringLiteral("Brand") : QStringLiteral("Artist"));
    if (missingFrameRate || missingSOM || missingLOM || !hasADID || !hasArtist) {
        QString missing;
        const auto addLine = [&missing](const QString& label) { missing += QStringLiteral("\n  - ") + label; };
        if (!hasADID)
            addLine(tarnLocalizedString(QStringLiteral("AD ID/ISIC")));
        if (!hasArtist)
            addLine(artistLabel);
        if (missingFrameRate)
            addLine(tarnLocalizedString(QStringLiteral("Frame Rate")));
        if (missingSOM)
            addLine(tarnLocalizedString(QStringLiteral("Start of Message (SOM)")));
        if (missingLOM)
            addLine(tarnLocalizedString(QStringLiteral("Length of Message (LOM)")));
        runAlert({QStringLiteral("AssetsMissingGenericMetadataAlert"),
                  {},
                  QStringLiteral("AssetsMissingMetadataMultiInformativeText"),
                  {missing},
                  {okButton}});
        return;
    }
    if (!validArtist) {
        QString names;
        for (const Asset* asset : std::as_const(placeholderArtists))
            names += QStringLiteral("\n  - ") + asset->fileName();
        runAlert({QStringLiteral("AssetsInvalidArtistMetadataAlert"),
                  {artistLabel},
                  QStringLiteral("AssetsInvalidArtistInformativeText"),
                  {artistLabel, names},
                  {okButton}});
        // Where the first of them can be mended at once.
        emit metadataEditRequested(placeholderArtists.front());
        return;
    }
    if (badADID) {
        runAlert({QStringLiteral("AssetsInvalidADIDMetadataAlert"),
                  {},
                  QStringLiteral("AssetsInvalidADIDInformativeText"),
                  {},
                  {okButton}});
        return;
    }

    setUploadRequested(true);
    postLoginRequestNotification();
    // Without an agent nothing would ever answer, and the Upload command
    // would seem to do nothing.
    m_agentAnswerTimer->start();
}

void TARNUpload_AppDelegate::setAgentAnswerTimeout(int milliseconds)
{
    // Changing the interval of a running QTimer restarts it, so a wait in progress begins again
    // with the new length.
    m_agentAnswerTimer->setInterval(milliseconds);
}

void TARNUpload_AppDelegate::agentDidNotAnswer()
{
    // Covers an answer that was handled before uploadAssets started the timer: the upload has then
    // begun and no alert is due.
    if (!m_uploadRequested)
        return;
    // Credentials arriving later do not start an upload the user has been
    // told did not start.
    m_uploadRequested = false;
    tarnLogLine(QStringLiteral("The agent did not answer the login request"));
    runAlert({QStringLiteral("AgentNotAnsweringAlert"),
              {},
              QStringLiteral("AgentNotAnsweringInformativeText"),
              {},
              {okButton}});
}

void TARNUpload_AppDelegate::openUploadWindow()
{
    tarnLogLine(QStringLiteral("Upload Assets"));
    saveAction();
    // handleLoginCredentials has refreshed the contact just before this call, so the window gets
    // the one from the latest answer together with the current token and selection.
    emit uploadWindowRequested(m_currentContactID, m_uploadToken, assetController().assets(), m_selectedOrganization);
}

void TARNUpload_AppDelegate::handleLoginCredentials(const QVariantMap& credentials)
{
    m_agentAnswerTimer->stop();
    m_loginCredentials = credentials;
    m_currentContactID = textValue(credentials.value(QStringLiteral("contactID")));

    if (!truthValue(credentials.value(QStringLiteral("canUpload")))) {
        const Alert refused{QStringLiteral("InsufficientPrivilegesAlert"),
                            {},
                            QStringLiteral("InsufficientPrivilegesInformativeText"),
                            {},
                            {okButton}};
        if (runAlert(refused) == 0)
            terminate();
        return;
    }

    m_organizations.clear();
    for (const QVariant& organization : credentials.value(QStringLiteral("organizations")).toList()) {
        if (VariantValues::isDictionary(organization))
            m_organizations.append(organization.toMap());
    }
    emit organizationsChanged();
    if (m_selectedOrganization.isEmpty() && !m_organizations.isEmpty())
        setSelectedOrganization(m_organizations.front().toMap());

    emit windowFrontRequested();
    if (m_uploadRequested) {
        m_uploadRequested = false;
        openUploadWindow();
    }
    emit windowRedisplayRequested();
}

void TARNUpload_AppDelegate::handleAgentIsQuitting(const QString& notificationName)
{
    tarnLog("Agent Is Quitting %s", qUtf8Printable(notificationName));
    m_localCenter.postNotification(NotificationNames::forceUploadQuit, this);
    assetController().detach();
    // A busy window belongs to the import sheet, which cancels and ends the
    // application itself.
    if (!m_isBusy)
        terminate();
}

bool TARNUpload_AppDelegate::isSafeToQuit()
{
    // The user has agreed to quit: the windows closing on the way out do not
    // ask again.
    if (m_quitConfirmed)
        return true;
    const QList<Asset*>& assets = assetController().assets();
    const bool allUploaded
        = std::all_of(assets.cbegin(), assets.cend(), [](const Asset* asset) { return asset->isUploadedValue(); });
    if (allUploaded)
        return true;
    return runAlert({QStringLiteral("HasAssetsOnQuitAlert"),
                     {},
                     QStringLiteral("HasAssetsOnQuitInformativeText"),
                     {},
                     {okButton, cancelButton}})
        == 0;
}

void TARNUpload_AppDelegate::windowWillClose()
{
    // The resume file lies in this folder, so closing the window also gives up the offer to resume
    // at the next start. The test for an empty path keeps QDir from taking it for the current
    // folder.
    if (!m_cachesDirectory.isEmpty() && QFileInfo::exists(m_cachesDirectory)
        && !QDir(m_cachesDirectory).removeRecursively())
        tarnLog("Error removing caches folder at %s", qUtf8Printable(m_cachesDirectory));
    assetController().detach();
    terminate();
}

bool TARNUpload_AppDelegate::applicationShouldTerminate()
{
    if (!isSafeToQuit())
        return false;
    m_quitConfirmed = true;
    if (!m_tempDirectory.isEmpty())
        FileUtilities::createDirectoryAtPath(m_tempDirectory, true);
    return true;
}

// Asks first and then only emits a signal, so control returns to the caller in either case.
// Callers must stop on their own afterwards, as prepareDirectories does by answering false.
void TARNUpload_AppDelegate::terminate()
{
    if (applicationShouldTerminate())
        emit quitRequested();
}

void TARNUpload_AppDelegate::terminateAfter(int milliseconds)
{
    QTimer::singleShot(milliseconds, this, [this] { terminate(); });
}

void TARNUpload_AppDelegate::requestApplicationActivation()
{
    emit applicationActivationRequested();
}

int TARNUpload_AppDelegate::runAlert(const Alert& request)
{
    return m_alertPresenter.runAlert(request);
}

QString TARNUpload_AppDelegate::formattedBytes(quint64 bytes) const
{
    return m_byteFormatter.stringForObjectValue(QVariant::fromValue(bytes));
}
