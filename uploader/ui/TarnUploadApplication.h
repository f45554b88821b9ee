#pragma once

#include "core/ApplicationBundle.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <memory>

class Defaults;
class DesktopNotifier;
class DistributedNotificationCenter;
class ImportSheet;
class ImportSheetPresenter;
class MainWindow;
class MessageBoxAlertPresenter;
class NotificationCenter;
class TARNUpload_AppDelegate;
class WatchFolderRunner;

// The uploader's parts put together: the application object over the
// window's alerts and import sheet, the main window, and the ways from the
// desktop to them (the agent's launch, files given at start). The program,
// the widget tests and the screenshots all assemble the uploader this way.
class TarnUploadApplication : public QObject {
    Q_OBJECT

public:
    struct Options {
        // The uploader's user defaults; the process-wide ones when null.
        Defaults* defaults = nullptr;
        // The bus the agent is reached on.
        QDBusConnection bus = QDBusConnection::sessionBus();
        ApplicationBundle bundle{QString()};
        // The program's own path: the agent is looked for beside it.
        QString bundlePath;
        // The media probe's tool; `mediainfo` on the PATH when empty.
        QString mediaInfoToolPath;
    };

    explicit TarnUploadApplication(const Options& options, QObject* parent = nullptr);
    ~TarnUploadApplication() override;

    // Shows the window and starts the application object; then adds
    // `filePaths` (files the desktop opened the uploader with), if any.
    void start(const QStringList& filePaths = {});

    TARNUpload_AppDelegate& delegate() const { return *m_delegate; }
    MainWindow& window() const { return *m_window; }
    WatchFolderRunner& watchFolder() const { return *m_watchFolder; }
    MessageBoxAlertPresenter& alerts() const { return *m_alerts; }
    ImportSheet& importSheet() const { return *m_importSheet; }
    DistributedNotificationCenter& distributedCenter() const { return *m_distributedCenter; }
    DesktopNotifier& desktopNotifier() const { return *m_notifier; }

    // Brings the window to the front and adds `filePaths`, as a second start
    // of the program asks.
    void activate(const QStringList& filePaths);

signals:
    // The application object asked to quit.
    void quitRequested();

private:
    void openApplication(const QString& path);

    std::unique_ptr<DistributedNotificationCenter> m_distributedCenter;
    std::unique_ptr<NotificationCenter> m_localCenter;
    std::unique_ptr<MessageBoxAlertPresenter> m_alerts;
    std::unique_ptr<ImportSheetPresenter> m_importPresenter;
    std::unique_ptr<TARNUpload_AppDelegate> m_delegate;
    // Parented to the window, which outlives neither.
    ImportSheet* m_importSheet = nullptr;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<DesktopNotifier> m_notifier;
    Defaults* m_defaults = nullptr;
    std::unique_ptr<WatchFolderRunner> m_watchFolder;
};
