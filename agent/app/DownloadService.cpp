#include "app/DownloadService.h"

#include "app/AgentApplication.h"
#include "core/Logging.h"
#include "core/PrivateFolder.h"
#include "download/DownloadPollScheduler.h"
#include "download/DownloadPollTriggers.h"
#include "download/StandardDownloadHandlers.h"
#include "download/TARNDownloadController.h"

#include <QDir>

DownloadService::DownloadService(AgentApplication& application, const DownloadViews& views, QObject* parent)
    : QObject(parent)
    , m_application(application)
{
    const Defaults& defaults = application.defaults();
    m_transports = std::make_unique<StandardDownloadHandlers>(defaults);
    m_engine = std::make_unique<TARNDownloadController>(application.client(), defaults, views, *m_transports);
    m_engine->setDecryptToolPath(application.environment().decryptTool);
    m_engine->setTemporaryDirectory(application.temporaryDirectory());
    setDownloadFolder(application.downloadDirectory());
    application.setDownloadService(this);
}

DownloadService::~DownloadService()
{
    if (m_application.downloadService() == this)
        m_application.setDownloadService(nullptr);
    // The triggers feed the scheduler, which calls the engine.
    m_triggers.reset();
    m_scheduler.reset();
    m_engine.reset();
}

void DownloadService::setTemporaryDirectory(const QString& path)
{
    m_engine->setTemporaryDirectory(path);
}

void DownloadService::setDownloadFolder(const QString& path)
{
    if (path.isEmpty())
        return;
    const QString partials = QDir(path).filePath(QStringLiteral("partials"));
    QString error;
    // Inside a folder of the user's alone already; its own check costs nothing.
    if (!PrivateFolder::makeOwnFolder(partials, &error)) {
        tarnLog("Partial downloads are not kept: %s", qUtf8Printable(error));
        return;
    }
    m_engine->setTemporaryDirectory(partials);
    m_engine->setJournalPath(QDir(path).filePath(QStringLiteral("journal.json")));
}

bool DownloadService::downloadIsActive() const
{
    return m_engine->downloadIsActive();
}

void DownloadService::pollNow()
{
    m_engine->downloadAssetXML(false);
}

void DownloadService::startPolling(const QDBusConnection& sessionBus, const QDBusConnection& systemBus)
{
    if (m_scheduler)
        return;
    AgentSession* session = &m_application.session();
    m_scheduler = std::make_unique<DownloadPollScheduler>(
        m_application.defaults(),
        [session] {
            return DownloadPollScheduler::Session{session->hasSession(), session->canDownload()};
        },
        [this] { pollNow(); });
    m_triggers
        = std::make_unique<DownloadPollTriggers>(*m_scheduler, sessionBus, systemBus, m_application.notifications());
}

void DownloadService::stopPolling()
{
    m_triggers.reset();
    if (m_scheduler)
        m_scheduler->invalidateAutoPollTimer();
}
