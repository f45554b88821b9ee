#include "ui/TarnUploadApplication.h"

#include "app/AgentLocation.h"
#include "app/TARNUpload_AppDelegate.h"
#include "app/UploadHistory.h"
#include "app/WatchFolderRunner.h"
#include "core/Defaults.h"
#include "core/DistributedNotificationCenter.h"
#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "core/SettingsKeys.h"
#include "desktop/DesktopNotifier.h"
#include "desktop/MessageBoxAlertPresenter.h"
#include "ui/ImportSheet.h"
#include "ui/MainWindow.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

namespace {

// Forwards the application object's calls to the import sheet, which exists
// only once the window does.
class DeferredImportSheetPresenter : public ImportSheetPresenter {
public:
    ImportSheet* sheet = nullptr;
    void openImportSheet(const QStringList& filePaths) override
    {
        if (sheet)
            sheet->openImportSheet(filePaths);
    }
};

} // namespace

TarnUploadApplication::TarnUploadApplication(const Options& options, QObject* parent)
    : QObject(parent)
    , m_distributedCenter(std::make_unique<DistributedNotificationCenter>(options.bus))
    , m_localCenter(std::make_unique<NotificationCenter>())
    , m_alerts(std::make_unique<MessageBoxAlertPresenter>())
{
    auto* importPresenter = new DeferredImportSheetPresenter;
    m_importPresenter.reset(importPresenter);
    TARNUpload_AppDelegate::Services services;
    services.defaults = options.defaults;
    services.distributedCenter = m_distributedCenter.get();
    services.localCenter = m_localCenter.get();
    services.alertPresenter = m_alerts.get();
    services.importSheetPresenter = importPresenter;
    services.bundle = options.bundle;
    services.bundlePath = options.bundlePath;
    m_delegate = std::make_unique<TARNUpload_AppDelegate>(services);

    m_window = std::make_unique<MainWindow>(*m_delegate, *m_alerts);
    m_alerts->setWindow(m_window.get());
    m_importSheet = new ImportSheet(m_window.get());
    m_importSheet->setApplication(m_delegate.get());
    m_importSheet->setMediaInfoToolPath(options.mediaInfoToolPath);
    importPresenter->sheet = m_importSheet;
    m_defaults = options.defaults ? options.defaults : &Defaults::standardUserDefaults();
    m_watchFolder
        = std::make_unique<WatchFolderRunner>(WatchFolderRunner::findProgram(QCoreApplication::applicationDirPath()));
    m_window->showWatchFolder(*m_watchFolder, *m_defaults);

    // The end of an upload session, on the desktop: the preference is read
    // at the moment of each.
    m_notifier = std::make_unique<DesktopNotifier>(options.bus);
    m_notifier->setApplicationName(QStringLiteral("TarnUpload"));
    connect(m_window.get(), &MainWindow::uploadSummarized, this, [this](const UploadSummary& summary) {
        if (m_delegate->defaults().boolForKey(SettingsKeys::TARNShowUploadNotifications))
            m_notifier->notify(summary.headline(), summary.details());
    });

    connect(m_delegate.get(), &TARNUpload_AppDelegate::quitRequested, this, &TarnUploadApplication::quitRequested,
            Qt::QueuedConnection);
    connect(m_delegate.get(), &TARNUpload_AppDelegate::applicationOpenRequested, this,
            &TarnUploadApplication::openApplication);
    connect(
        m_delegate.get(), &TARNUpload_AppDelegate::errorPresentationRequested, this,
        [this](const QString& description) {
            m_alerts->runAlert({QStringLiteral("%@"), {description}, QString(), {}, {QStringLiteral("OKButtonText")}});
        });
}

TarnUploadApplication::~TarnUploadApplication()
{
    // The import sheet's controller and the window go before the application
    // object they hold; the watch folder's run ends with its file under way.
    m_window.reset();
    m_watchFolder.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_delegate.reset();
}

void TarnUploadApplication::start(const QStringList& filePaths)
{
    m_window->show();
    m_delegate->start();
    m_watchFolder->applySettings(*m_defaults);
    if (!filePaths.isEmpty())
        m_window->addFilePaths(filePaths);
}

void TarnUploadApplication::activate(const QStringList& filePaths)
{
    tarnLog("Brought to the front by a second start");
    m_window->show();
    if (m_window->isMinimized())
        m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
    if (!filePaths.isEmpty())
        m_window->addFilePaths(filePaths);
}

void TarnUploadApplication::openApplication(const QString& path)
{
    // Starting an agent that already runs merely brings it up, as it keeps
    // one instance itself.
    const QString program = AgentLocation(QStringLiteral(TARN_UPLOAD_BUILD_AGENT)).program(path);
    if (program.isNull())
        tarnLog("No agent to open at %s", qUtf8Printable(path));
    else if (!QProcess::startDetached(program, {}))
        tarnLog("Could not open the agent at %s", qUtf8Printable(program));
}
