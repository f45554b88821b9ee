#pragma once

#include "app/ResumeFile.h"
#include "app/UploadEnvironment.h"
#include "catalogue/Asset.h"
#include "core/AlertPresenter.h"
#include "core/ApplicationBundle.h"
#include "core/NotificationCenter.h"
#include "core/OXByteFormatter.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

class AssetCatalogue;
class Defaults;
class DistributedNotificationCenter;
class ImportSheetPresenter;
class ManagedObjectContext;
class RecordStore;
class QTimer;

// The uploader's application object: everything that lives as long as the
// process. Its working folders and resume file, the upload token, the
// credentials the agent sends, the catalogue's record store, the product
// type, the count and size limits, the checks before an upload and the rules
// for quitting. There is one per process (shared()).
//
// The transports, the import and the progress and metadata controllers see
// it only as their UploadEnvironment.
//
// Headless: what a person sees goes out through the alert and import-sheet
// presenters and the signals below, which the window connects to.
//
// On this desktop the user's caches folder is $XDG_CACHE_HOME (~/.cache), so
// the caches directory is ~/.cache/com.fenwhist.tarnupload. The private
// temporary folder is ~/.cache/com.fenwhist.tarnupload.temporary (made
// owner-only) with "tarn" inside as the temporary directory: the copies kept
// there may be gigabytes, too large for the memory-backed $XDG_RUNTIME_DIR,
// and a folder of the uploader's own is never emptied by the agent's start.
class TARNUpload_AppDelegate : public QObject, public UploadEnvironment {
    Q_OBJECT

public:
    struct Services {
        // The user defaults of "com.fenwhist.tarnupload"; the process-wide
        // ones when null.
        Defaults* defaults = nullptr;
        DistributedNotificationCenter* distributedCenter = nullptr; // required
        // The in-process centre; the default centre when null.
        NotificationCenter* localCenter = nullptr;
        AlertPresenter* alertPresenter = nullptr; // required
        ImportSheetPresenter* importSheetPresenter = nullptr; // required
        // The uploader's information file.
        ApplicationBundle bundle{QString()};
        // Where the uploader is installed; the agent is looked for from there.
        QString bundlePath;
    };

    static const QString bundleIdentifier; // "com.fenwhist.tarnupload"
    // The uploader's own state, kept across starts (the caches folder is
    // emptied at every quit): $XDG_STATE_HOME/fenwhist/<bundleIdentifier>.
    static QString defaultStateFolder();
    static const QString agentDefaultsDomain; // "com.fenwhist.tarnapp"
    static constexpr qint64 uploadCountLimit = 100;
    static constexpr quint64 defaultUploadSizeLimit = 3221225472ULL;

    // Values registered before any instance exists: "tarnHost" (the
    // information file's "TARNDefaultHost"), "useiTunesForCDMetadata",
    // "asperaMaxUploadAttempts" and "TARNShowUploadNotifications".
    static QVariantMap registeredDefaults(const ApplicationBundle& bundle);
    static void registerDefaults(Defaults& defaults, const ApplicationBundle& bundle);
    // Process start: the first log lines, then standard error moved to the
    // log file the information file's "TARNAppLogFile" names under `homePath`.
    static void redirectLog(const ApplicationBundle& bundle, const QString& homePath);
    // Where the agent lies, seen from the uploader's installed bundle: beside
    // it, or three levels above its folder when that is "SharedSupport"
    // (AgentLocation, which also finds the program that stands for it).
    static QString agentApplicationPath(const QString& uploaderBundlePath);
    static QString windowTitle();

    explicit TARNUpload_AppDelegate(const Services& services, QObject* parent = nullptr);
    ~TARNUpload_AppDelegate() override;

    // The living instance, or null.
    static TARNUpload_AppDelegate* shared();

    // Start-up once the window is loaded: observers, the agent, the working
    // folders, the resume decision and the upload token.
    void start();

    // State
    // The uploader's user defaults (with the agent's domain as a suite).
    Defaults& defaults() const override { return m_defaults; }
    // The uploader's information file and resources.
    const ApplicationBundle& bundle() const override { return m_bundle; }
    // The in-process notification centre and the alerts, for the sheets.
    NotificationCenter& localCenter() const override { return m_localCenter; }
    AlertPresenter& alertPresenter() const override { return m_alertPresenter; }
    QString tempDirectory() const override { return m_tempDirectory; }
    QString cachesDirectory() const override { return m_cachesDirectory; }
    bool makeLocalCopyOnImport() const override;
    QString dataPListPath() const override { return m_dataPListPath; }
    // "history.json" in the uploader's state folder, which outlives a quit
    // and a reboot (the caches folder does not); empty until start() has
    // made the folder, or when it cannot be made.
    QString historyPath() const override { return m_historyPath; }
    // Where the history lies, made or not; tarn-upload --history reads it.
    static QString defaultHistoryPath();
    QString uploadToken() const { return m_uploadToken; }
    const OXByteFormatter& byteFormatter() const override { return m_byteFormatter; }
    QString versionString() const override;

    // Credentials
    QVariantMap loginCredentials() const override { return m_loginCredentials; }
    QString currentContactID() const { return m_currentContactID; }
    // The organisations of the credentials, dictionaries only.
    QVariantList organizations() const { return m_organizations; }
    QVariantMap selectedOrganization() const { return m_selectedOrganization; }
    void setSelectedOrganization(const QVariantMap& organization);
    QString productType() const override;
    bool useAspera() const override;
    QString asperaHost() const;
    QString sessionId() const override;

    // Limits
    quint64 uploadSizeLimit() const;
    bool isWithinUploadCountLimit(qint64 count) const;
    bool isWithinUploadSizeLimit(quint64 bytes) const;
    qint64 currentAssetsCount() const;
    quint64 currentAssetsSize() const;

    bool isWindowBusy() const { return m_isBusy; }
    bool isWindowNotBusy() const { return !m_isBusy; }
    void setIsWindowBusy(bool busy) override;

    // The main window's commands that have a rule of their own; the others
    // are enabled whenever the window is not busy.
    enum class Command { AddFromToolbar, AddFromMenu, Remove, Preview, EditMetadata, InvertSelection, Upload, Other };
    // Whether `command` may run now, with `selectedCount` assets selected.
    bool isCommandEnabled(Command command, qsizetype selectedCount) const;
    bool uploadRequested() const { return m_uploadRequested; }
    void setUploadRequested(bool requested) { m_uploadRequested = requested; }
    // How long an upload request waits for the agent's credentials before
    // the user is told that the agent does not answer.
    static constexpr int defaultAgentAnswerMilliseconds = 30 * 1000;
    void setAgentAnswerTimeout(int milliseconds);

    // data.plist
    ResumeFile resumeFile() const override { return ResumeFile(m_dataPListPath); }
    std::optional<QVariantMap> getPListData() const override;
    bool writePListObject(const QVariant& object, const QString& key) const override;
    bool removePListObject(const QString& key) const override;

    // Record store
    RecordStore& persistentStoreCoordinator() const override { return *m_store; }
    ManagedObjectContext& managedObjectContext() const { return *m_mainContext; }
    // The catalogue list: every asset of the main context.
    AssetCatalogue& assetController() const { return *m_catalogue; }
    bool saveAction();
    // Takes `assets` (main-context records) out of the catalogue: each one's
    // own copy (never a file of the user's), its resume record and its
    // record go, then the catalogue is saved.
    void removeAssets(const QList<Asset*>& assets);

    // Distributed notifications to the agent, delivered at once.
    void postLoginRequestNotification();
    void requestFreshCredentials() override { postLoginRequestNotification(); }
    void showHelpPage();
    void showPreferencesWindow();

    // Entry to the import: folder expansion, the catalogue's admission test
    // and the limits, then the import sheet.
    void openImportSheetWithFilePaths(const QStringList& filePaths);
    // The Upload command: the limits and metadata checks, then fresh
    // credentials, on whose arrival the upload window opens.
    void uploadAssets();
    void openUploadWindow();

    // Notification handlers
    void handleLoginCredentials(const QVariantMap& credentials);
    void handleAgentIsQuitting(const QString& notificationName);

    // Quitting
    bool isSafeToQuit();
    bool windowShouldClose() { return isSafeToQuit(); }
    void windowWillClose();
    bool applicationShouldTerminate();
    // Asks applicationShouldTerminate and, when it agrees, emits quitRequested.
    void terminate();
    void terminateAfter(int milliseconds) override;
    // Emits applicationActivationRequested.
    void requestApplicationActivation() override;

signals:
    // The application should quit now.
    void quitRequested();
    // Open an application with the desktop (the agent).
    void applicationOpenRequested(const QString& path);
    // Bring the application to the front, ignoring other applications.
    void applicationActivationRequested();
    // Bring the main window to the front when it is not visible.
    void windowFrontRequested();
    void windowRedisplayRequested();
    void assetTableEnabledChanged(bool enabled);
    void organizationsChanged();
    // Open the upload progress window over the main window, giving it these
    // in this order.
    void uploadWindowRequested(const QString& contactID, const QString& uploadToken, const QList<Asset*>& assets,
                               const QVariantMap& organization);
    // Show an error with the platform's standard presentation.
    void errorPresentationRequested(const QString& description);
    // Open this page with the desktop's default application (the local help).
    void helpPageOpenRequested(const QUrl& page);
    // Open the metadata editor on this asset (the upload was refused for what
    // it lacks).
    void metadataEditRequested(Asset* asset);

private:
    int runAlert(const Alert& request);
    bool prepareDirectories();
    void decideOnResume();
    void restoreOrganization(const QVariantMap& stored);
    void cleanCachesDirectory();
    QString formattedBytes(quint64 bytes) const;
    void agentDidNotAnswer();

    Defaults& m_defaults;
    DistributedNotificationCenter& m_distributedCenter;
    NotificationCenter& m_localCenter;
    AlertPresenter& m_alertPresenter;
    ImportSheetPresenter& m_importSheetPresenter;
    const ApplicationBundle m_bundle;
    const QString m_bundlePath;

    QString m_tempDirectory;
    QString m_cachesDirectory;
    QString m_dataPListPath;
    QString m_historyPath;
    QString m_uploadToken;
    // Sizes are counted in 1024s, and named so.
    OXByteFormatter m_byteFormatter{QLocale(), OXByteFormatter::UnitNames::Binary};

    QVariantMap m_loginCredentials;
    QString m_currentContactID;
    QVariantList m_organizations;
    QVariantMap m_selectedOrganization;

    // A quit request was granted: the process is on its way out.
    bool m_quitConfirmed = false;
    bool m_isBusy = false;
    bool m_uploadRequested = false;
    QTimer* m_agentAnswerTimer = nullptr;

    std::unique_ptr<RecordStore> m_store;
    std::unique_ptr<ManagedObjectContext> m_mainContext;
    std::unique_ptr<AssetCatalogue> m_catalogue;
};
