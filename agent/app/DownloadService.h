#pragma once

#include "download/DownloadViews.h"

#include "core/TransferHistory.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <memory>

class AgentApplication;
class MediaAsset;
class DownloadPollScheduler;
class DownloadPollTriggers;
class StandardDownloadHandlers;
class TARNDownloadController;

// The agent's download side, wired once for every front end: the engine
// with the real transports, reporting to the front end's views, and, once
// polling starts, the poll scheduler fed by its triggers. The downloads
// window owns one in the tray application, CommandLineReceive in
// tarn-receive. The session, the settings, the decrypt tool and the
// temporary folder come from the application, which must outlive the
// service and asks it about a transfer under way when a quit or a logoff
// comes. The views are not owned and must outlive it too. Lives on, and is
// called from, the main thread.
class DownloadService : public QObject {
    Q_OBJECT

public:
    DownloadService(AgentApplication& application, const DownloadViews& views, QObject* parent = nullptr);
    ~DownloadService() override;

    TARNDownloadController& engine() { return *m_engine; }
    const TARNDownloadController& engine() const { return *m_engine; }
    StandardDownloadHandlers& transports() { return *m_transports; }
    void setTemporaryDirectory(const QString& path);
    // The kept folder whose "partials" the transports write to, beside the
    // download journal ("journal.json") and the history of deliveries
    // ("history.json"); an empty path changes nothing.
    void setDownloadFolder(const QString& path);
    // Where every asset's end is recorded; empty until a download folder is set.
    QString historyPath() const { return m_historyPath; }
    // What the history keeps of an asset that ended after `seconds`.
    static TransferHistoryEntry historyEntryFor(const MediaAsset& asset, bool completed, const QString& finalPath,
                                                const QString& message, double seconds);

    // A poll or an asset is under way.
    bool downloadIsActive() const;
    // Asks the service at once whether an asset is waiting.
    void pollNow();

    // The agent's own polling: the timer while a session may download, a
    // poll at once after a login, and the desktop's events on `sessionBus`
    // and `systemBus` (DownloadPollTriggers). Without it (a single run of
    // tarn-receive) only pollNow and the engine's own follow-up polls ask.
    void startPolling(const QDBusConnection& sessionBus,
                      const QDBusConnection& systemBus = QDBusConnection::systemBus());
    bool isPolling() const { return m_scheduler != nullptr; }
    // Null until startPolling.
    DownloadPollScheduler* pollScheduler() const { return m_scheduler.get(); }
    // No more polls, whatever triggers them; the timer stops.
    void stopPolling();

private:
    void recordEnd(const std::shared_ptr<MediaAsset>& asset, bool completed, const QString& finalPath,
                   const QString& message);

    AgentApplication& m_application;
    QString m_historyPath;
    QElapsedTimer m_assetClock;
    std::unique_ptr<StandardDownloadHandlers> m_transports;
    std::unique_ptr<TARNDownloadController> m_engine;
    std::unique_ptr<DownloadPollScheduler> m_scheduler;
    std::unique_ptr<DownloadPollTriggers> m_triggers;
};
