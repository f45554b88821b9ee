#pragma once

#include "core/ApplicationBundle.h"
#include "core/PrivateFolder.h"
#include "tarn-receive/AssetResult.h"
#include "tarn-receive/ConsoleAgentAlerts.h"
#include "tarn-receive/ReceiveOptions.h"
#include "tarn-receive/ResultFormatter.h"
#include "tarn-receive/RunSettings.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <memory>
#include <vector>

class AgentApplication;
class Console;
class ConsoleDownloadWindow;
class DownloadService;
class LoginDocument;
class LoginPagePresenter;
class MediaAsset;
class SignalWatcher;

// One run of tarn-receive, over the agent's own application layer: the
// agent's settings (with the command line's for this run on top), its
// application (the session with its web-service client, the private folder
// as the temporary folder), its login logic (a given token, or the stored
// sign-in through the login page), the configuration that makes the session,
// and then its download service, polling as the agent does, or with --once
// by one poll and the polls the engine makes after each asset. Every asset's end is one result on standard
// output. Lives on the main thread.
class CommandLineReceive : public QObject {
    Q_OBJECT

public:
    static constexpr int exitSuccess = 0;
    static constexpr int exitFailure = 1;
    static constexpr int exitUsage = CommonOptions::exitUsage;

    CommandLineReceive(const ReceiveOptions& options, const ApplicationBundle& bundle, Console& console,
                       QObject* parent = nullptr);
    ~CommandLineReceive() override;

    // Runs until the run is over; answers the exit status.
    int exec();

private:
    bool prepare(int* status);
    bool openLog();
    void applyOptions();
    bool signIn();
    bool signInWithStoredPassword();
    void createEngine();

    void assetEnded(const std::shared_ptr<MediaAsset>& asset, bool completed, const QString& finalPath,
                    const QString& message);
    void destinationRefused(const QString& message);
    void report(const AssetResult& result);

    // The run winds down: no new poll is asked for, a transfer under way (or
    // one that still starts) is cancelled, and the run ends once the engine
    // rests.
    void stop();
    void cancelTransferUnderWay();
    void fail(const QString& message);
    void interrupted();
    // Whether the engine has nothing under way: no poll, no asset, no
    // transport, no reply to come.
    bool engineAtRest() const;
    void checkRest();
    int exitStatus() const;

    const ReceiveOptions m_options;
    const ApplicationBundle m_bundle;
    Console& m_console;
    std::unique_ptr<ResultFormatter> m_formatter;

    // Destroyed last, once nothing writes into them any more.
    PrivateFolder m_folder;
    PrivateFolder m_downloadFolder;
    RunSettings m_settings;
    SignalWatcher* m_signals = nullptr;
    ConsoleAgentAlerts m_alerts;
    std::unique_ptr<AgentApplication> m_application;
    std::unique_ptr<LoginPagePresenter> m_loginPresenter;
    std::unique_ptr<LoginDocument> m_login;
    // Destroyed before the window it reports to.
    std::unique_ptr<ConsoleDownloadWindow> m_window;
    std::unique_ptr<DownloadService> m_downloads;

    std::vector<AssetResult> m_results;
    QEventLoop m_loop;
    QTimer m_restWatch;
    int m_quietChecks = 0;
    bool m_stopping = false;
    // Between a transport's start and the whole file (or the asset's end).
    bool m_transferUnderWay = false;
    bool m_drained = false;
    bool m_failed = false;
    // A failed asset since the last poll: the engine may rest without
    // polling again (a refused destination, a transfer that could not start).
    bool m_failedSinceLastPoll = false;
};
