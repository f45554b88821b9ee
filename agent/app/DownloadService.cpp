#include "app/DownloadService.h"

#include "app/AgentApplication.h"
#include "core/Logging.h"
#include "core/PrivateFolder.h"
#include "download/DownloadPollScheduler.h"
#include "download/DownloadPollTriggers.h"
#include "download/MediaAsset.h"
#include "download/StandardDownloadHandlers.h"
#include "download/TARNDownloadController.h"

#include <QDir>
#include <QFileInfo>

DownloadService::DownloadService(AgentApplication& application, const DownloadViews& views, QObject* parent)
    : QObject(parent)
    , m_application(application)
{
    Defaults& defaults = application.defaults();
    m_transports = std::make_unique<StandardDownloadHandlers>(defaults);
    m_engine = std::make_unique<TARNDownloadController>(application.client(), defaults, views, *m_transports);
    m_engine->setDecryptToolPath(application.environment().decryptTool);
    m_engine->setTemporaryDirectory(application.temporaryDirectory());
    setDownloadFolder(application.downloadDirectory());
    application.setDownloadService(this);
    connect(m_engine.get(), &TARNDownloadController::assetStarted, this, [this] { m_assetClock.start(); });
    connect(m_engine.get(), &TARNDownloadController::assetEnded, this, &DownloadService::recordEnd);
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
    m_historyPath = QDir(path).filePath(QStringLiteral("history.json"));
}

TransferHistoryEntry DownloadService::historyEntryFor(const MediaAsset& asset, bool completed, const QString& finalPath,
                                                      const QString& message, double seconds)
{
    TransferHistoryEntry entry;
    // The name it was filed under, which may carry a copy's number.
    entry.name = finalPath.isEmpty() ? asset.localFileName() : QFileInfo(finalPath).fileName();
    entry.kind = asset.type;
    const QString artist = asset.artist.isEmpty() ? asset.releaseArtist : asset.artist;
    QStringList from;
    for (const QString& part : {artist, asset.releaseTitle}) {
        if (!part.trimmed().isEmpty())
            from << part.trimmed();
    }
    entry.from = from.isEmpty() ? QStringLiteral("the service") : from.join(QStringLiteral(" / "));
    entry.ended = QDateTime::currentDateTimeUtc();
    entry.path = finalPath;
    entry.outcome = completed ? TransferHistoryEntry::Outcome::Completed : TransferHistoryEntry::Outcome::Failed;
    entry.message = completed ? QString() : message;
    // What was filed, when it was; else the size the service gave.
    const QFileInfo filed(finalPath);
    entry.bytes = completed && filed.isFile() ? filed.size() : std::max<qint64>(0, asset.assetFileSize.toLongLong());
    entry.seconds = std::max(0.0, seconds);
    return entry;
}

void DownloadService::recordEnd(const std::shared_ptr<MediaAsset>& asset, bool completed, const QString& finalPath,
                                const QString& message)
{
    if (!asset || m_historyPath.isEmpty())
        return;
    const double seconds = m_assetClock.isValid() ? double(m_assetClock.elapsed()) / 1000.0 : 0.0;
    m_assetClock.invalidate();
    TransferHistory history(m_historyPath);
    QString error;
    if (!history.record(historyEntryFor(*asset, completed, finalPath, message, seconds), &error))
        tarnLog("The delivery is not in the history: %s", qUtf8Printable(error));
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
