// TarnUpload: the uploader's window application.

#include "app/TARNUpload_AppDelegate.h"
#include "core/ApplicationBundle.h"
#include "core/Defaults.h"
#include "core/Localization.h"
#include "desktop/ProgramHelp.h"
#include "desktop/SingleInstance.h"
#include "ui/TarnUploadApplication.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QIcon>

#include <cstdio>

int main(int argc, char* argv[])
{
    const ProgramHelp help{"Usage: TarnUpload [--help] [--version] [FILE]...\n"
                           "TarnUpload, the Tarn uploader: catalogue, check and upload media files to the\n"
                           "Tarn service. The FILEs are added to its catalogue; a second start hands them to\n"
                           "the window already open. It signs in through Tarn App; tarn-upload does the\n"
                           "same work without a window.\n",
                           TARN_UPLOAD_VERSION, "TarnUpload"};
    if (const std::optional<int> status = help.answer(argc, argv))
        return *status;

    // The web view of the quality report needs this before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TarnUpload"));
    QApplication::setApplicationDisplayName(QStringLiteral("TarnUpload"));
    QApplication::setApplicationVersion(QStringLiteral(TARN_UPLOAD_VERSION));
    QApplication::setOrganizationDomain(QStringLiteral("fenwhist.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.fenwhist.tarnupload"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("com.fenwhist.tarnupload")));
    // Only the application object decides when to quit (the quit rules).
    QApplication::setQuitOnLastWindowClosed(false);

    const ApplicationBundle bundle = ApplicationBundle::mainBundleOr(QStringLiteral(TARN_UPLOAD_BUILD_RESOURCES));
    TARNUpload_AppDelegate::redirectLog(bundle, QDir::homePath());

    QStringList files = QApplication::arguments().mid(1);
    files.removeIf([](const QString& argument) { return argument.startsWith(QLatin1Char('-')); });

    // A second start leaves the first one's folders alone: it only brings the
    // running window to the front.
    SingleInstance instance(TARNUpload_AppDelegate::bundleIdentifier, QDBusConnection::sessionBus());
    if (!instance.claim()) {
        if (!instance.activateRunningInstance(files)) {
            std::fprintf(stderr, "TarnUpload is already running (lock %s) and cannot be reached.\n",
                         qUtf8Printable(instance.lockFilePath()));
            return 1;
        }
        return 0;
    }

    Defaults::setApplicationDomain(TARNUpload_AppDelegate::bundleIdentifier);
    QString strings = bundle.pathForResource(QStringLiteral("en.strings"));
    if (strings.isNull())
        strings = QStringLiteral(TARN_UPLOAD_BUILD_RESOURCES "/en.strings");
    Localization::shared().load(strings);
    TARNUpload_AppDelegate::registerDefaults(Defaults::standardUserDefaults(), bundle);
    if (QIcon::fromTheme(QStringLiteral("com.fenwhist.tarnupload")).isNull()) {
        const QString icon = bundle.pathForResource(QStringLiteral("icons/com.fenwhist.tarnupload.svg"));
        if (!icon.isNull())
            QApplication::setWindowIcon(QIcon(icon));
    }

    TarnUploadApplication::Options options;
    options.bundle = bundle;
    options.bundlePath = QApplication::applicationFilePath();
    TarnUploadApplication uploader(options);
    QObject::connect(&instance, &SingleInstance::activationRequested, &uploader, &TarnUploadApplication::activate);
    QObject::connect(&uploader, &TarnUploadApplication::quitRequested, &application, &QApplication::quit);
    uploader.start(files);
    return application.exec();
}
