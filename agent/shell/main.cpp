// Tarn App: the agent in the desktop's tray. It signs the user in to the
// service, polls for the deliveries released to them and fetches, checks,
// decrypts, tags and files them, and starts the uploader.

#include "core/ApplicationBundle.h"
#include "core/Defaults.h"
#include "core/Localization.h"
#include "core/Logging.h"
#include "desktop/MessageBoxAlertPresenter.h"
#include "desktop/ProgramHelp.h"
#include "desktop/SingleInstance.h"
#include "service/AgentDefaults.h"
#include "shell/AppController.h"
#include "shell/AppDelegate.h"
#include "shell/ProgramLocations.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QIcon>
#include <QSessionManager>

int main(int argc, char* argv[])
{
    const ProgramHelp help{"Usage: TarnApp [--help] [--version]\n"
                           "Tarn App, the media delivery agent in the desktop's tray: signs you in to the Tarn\n"
                           "service, receives the deliveries released to you, checks, decrypts, tags and\n"
                           "files them, and starts the uploader. Its log is ~/.cache/fenwhist/TarnApp.log;\n"
                           "tarn-receive does the same work without a window.\n",
                           TARN_AGENT_VERSION, "TarnApp"};
    if (const std::optional<int> status = help.answer(argc, argv))
        return *status;

    const QString separator(44, QLatin1Char('_'));
    // The log first, before anything else can write a line.
    QCoreApplication::setApplicationName(QStringLiteral(TARN_AGENT_PROGRAM_NAME));
    tarnLogLine(separator);
    tarnLogLine(QStringLiteral("Loading Log File..."));
    {
        // The bundle is looked up before the application object exists: from
        // the program's path as the kernel gives it.
        const ApplicationBundle bundle = ProgramLocations::resourcesBundle(argv[0]);
        const QString log = bundle.logFilePath(QDir::homePath());
        if (!log.isNull())
            redirectStandardErrorTo(log);
    }
    tarnLogLine(separator);
    tarnLogLine(QStringLiteral("Launching agent"));

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral(TARN_AGENT_PROGRAM_NAME));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarn App"));
    QApplication::setApplicationVersion(QStringLiteral(TARN_AGENT_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("com.fenwhist.tarnapp"));
    // A tray application: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    // The agent's name on the session bus, which the single instance takes:
    // the uploader sees from it that the agent runs.
    SingleInstance instance(AppDelegate::bundleIdentifier, QDBusConnection::sessionBus());
    if (!instance.claim()) {
        tarnLogLine(instance.activateRunningInstance({})
                        ? QStringLiteral("Tarn App is already running for this user; it was asked to show itself")
                        : QStringLiteral("Tarn App is already running for this user and cannot be reached"));
        return 0;
    }

    const ApplicationBundle bundle = ProgramLocations::resourcesBundle();
    tarnLog("Resources: %s", qUtf8Printable(bundle.resourcesPath()));
    if (!Localization::shared().load(bundle.pathForResource(QStringLiteral("en.strings"))))
        tarnLogLine(QStringLiteral("The string table en.strings cannot be read; windows show their keys"));
    QApplication::setWindowIcon(QIcon(bundle.pathForResource(QStringLiteral("images/com.fenwhist.tarnapp.svg"))));

    Defaults::setApplicationDomain(AppDelegate::bundleIdentifier);
    Defaults& defaults = Defaults::standardUserDefaults();
    AgentDefaults::registerDefaults(defaults, bundle);

    if (!instance.isRegistered())
        tarnLogLine(QStringLiteral("The agent's name could not be registered on the session bus; the uploader "
                                   "cannot reach the agent"));

    MessageBoxAlertPresenter alerts;
    AppDelegate::Environment environment;
    environment.uploaderProgram = ProgramLocations::uploaderProgram();
    environment.decryptTool = ProgramLocations::decryptTool();
    AppDelegate delegate(defaults, bundle, alerts, environment);
    QObject::connect(&delegate, &AppDelegate::quitRequested, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(&instance, &SingleInstance::activationRequested, &delegate, [&delegate] {
        tarnLogLine(QStringLiteral("Another start of Tarn App asked this one to show itself"));
        AppController* menu = delegate.appController();
        if (!menu)
            return;
        menu->bringToFront();
        if (delegate.session().hasSession())
            menu->showDownloadsWindow();
        else
            menu->showLoginWindow();
    });
    // The session manager ending the desktop session quits the agent without
    // a question nobody would answer.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &delegate,
                     [&delegate](QSessionManager&) { delegate.applicationWillTerminate(); });

    delegate.launch();
    const int status = application.exec();
    tarnLogLine(QStringLiteral("Tarn App has quit"));
    return status;
}
