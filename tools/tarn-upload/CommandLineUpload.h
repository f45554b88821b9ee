#pragma once

#include "core/ApplicationBundle.h"
#include "tarn-upload/CommandLineImportSheet.h"
#include "tarn-upload/ConsoleAlerts.h"
#include "tarn-upload/LogFile.h"
#include "tarn-upload/TerminalProgressView.h"
#include "tarn-upload/TransferClock.h"
#include "tarn-upload/UploadOptions.h"
#include "tarn-upload/UploadReport.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QTemporaryDir>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class Asset;
class Console;
class Defaults;
class DistributedNotificationCenter;
class QEventLoop;
class SignalWatcher;
class TARNUpload_AppDelegate;
class UploadProgressWindowController;

// One run of tarn-upload, driven as the uploader's windows drive the same
// logic: the application state starts (caches folder, resume file, upload
// token), takes the credentials, the files become catalogue assets with
// their metadata, the Upload command's checks run, and the progress window's
// logic carries out the session. Lives on the main thread; exec() runs the
// event loop as long as the run needs it.
class CommandLineUpload : public QObject {
    Q_OBJECT

public:
    CommandLineUpload(const UploadOptions& options, const ApplicationBundle& bundle, Console& console,
                      QObject* parent = nullptr);
    ~CommandLineUpload() override;

    // The exit status: 0 when every file was committed (imported, with
    // --import-only), 1 when any was not, 2 for a usage error found before
    // anything was sent.
    int exec();

    // For a front end that runs one upload after another in this process
    // (the watch folder). The signal watcher is the front end's: its
    // signals do not cancel this run, whose transfer goes to its end. The
    // sink takes the report in place of standard output, before the
    // committed files' resume records go, so that the front end can note
    // the commit first.
    void setSignalWatcher(SignalWatcher* watcher) { m_signals = watcher; }
    // Metadata for every file, each value used where the file's kind has its
    // key; what the metadata file gives a file wins.
    void setMetadataDefaults(const QVariantMap& defaults) { m_metadataDefaults = defaults; }
    void setReportSink(std::function<void(const UploadReport&)> sink) { m_reportSink = std::move(sink); }

private:
    struct File {
        QString source; // absolute
        UploadReport::Asset report;
        Asset* asset = nullptr; // of the main context, once imported
        QString copy; // where the asset's final path put it
        // Why the file is not imported at all (not a kind the catalogue
        // takes, named twice, or another file's name): it fails alone.
        QString refusal;
    };

    // --pending and --discard.
    int listPending();
    int discardPending();
    QString resumeFilePath() const;

    // Usage checks, before anything runs.
    bool checkMedia();
    bool readSession();
    bool readMetadata();
    bool openLog();

    void prepareDefaults();
    void createApplication();
    bool obtainCredentials();
    // Says when --host differs from the upload server the credentials name.
    void warnOfAnotherSocketHost();
    bool chooseOrganization();
    bool checkMetadataBeforeImport(int* usageFailure);
    void replaceLeftoverCopies();
    bool addAssets(int* usageFailure);
    bool requestUploadWindow();
    void runUploadWindow();
    void cleanUpResumeState();

    int report(UploadReport::Outcome unfinished, const QString& message);
    // What kept the files from being sent: the failure alerts and the run's
    // own reasons.
    QString failureMessage() const;
    // A reason the run cannot go on, told now and kept for the report.
    void fail(const QString& reason);
    QString interruptionMessage() const;
    void interrupted();

    // Runs the event loop until `done` answers true, `timeoutMilliseconds`
    // (when above 0) have passed, or, unless `throughSignals`, a signal came.
    bool waitFor(const std::function<bool()>& done, int timeoutMilliseconds, bool throughSignals);
    void wake();

    const UploadOptions m_options;
    const ApplicationBundle m_bundle;
    Console& m_console;
    SignalWatcher* m_signals = nullptr;
    LogFile m_log;
    ConsoleAlerts m_alerts;
    TerminalProgressView m_terminalView;
    CommandLineImportSheet m_importSheet;
    TransferClock m_view;

    QVariantMap m_session;
    QHash<QString, QVariantMap> m_metadata; // by file name
    QList<File> m_files;

    QTemporaryDir m_defaultsFolder;
    std::unique_ptr<Defaults> m_defaults;
    std::unique_ptr<DistributedNotificationCenter> m_distributedCenter;
    std::unique_ptr<TARNUpload_AppDelegate> m_application;
    std::unique_ptr<UploadProgressWindowController> m_window;
    bool m_importEnded = false;
    // Files the import did not take, by source path, with the reason.
    QHash<QString, QString> m_dropped;

    struct WindowRequest {
        QString contactID;
        QString uploadToken;
        QList<Asset*> assets;
        QVariantMap organization;
    };
    std::optional<WindowRequest> m_windowRequest;
    bool m_credentialsArrived = false;
    bool m_quitRequested = false;
    bool m_windowClosed = false;
    QHash<QString, UploadReport::Asset> m_finished; // by file name
    QStringList m_failures;
    std::optional<double> m_uploadSeconds;

    QEventLoop* m_waiting = nullptr;
    std::function<void(const UploadReport&)> m_reportSink;
    QVariantMap m_metadataDefaults;
};
