// tarn-upload: the uploader without windows. Its files become catalogue
// assets, pass the Upload command's checks and go through the same upload
// session the progress window runs.

#include "CommandLineUpload.h"
#include "Console.h"
#include "Defaults.h"
#include "Localization.h"
#include "TARNUpload_AppDelegate.h"
#include "UploadOptions.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace {

// The installed bundle (share/tarn/tarn-upload, or TARN_RESOURCES_DIR), or
// the one this build made beside the program.
ApplicationBundle resourcesBundle()
{
    const ApplicationBundle installed = ApplicationBundle::mainBundle();
    if (!installed.pathForResource(QStringLiteral("Info.plist")).isNull())
        return installed;
    return ApplicationBundle(QStringLiteral(TARN_UPLOAD_BUILD_RESOURCES));
}

} // namespace

int main(int argc, char* argv[])
{
    // Before anything may redirect standard error to the log.
    Console console(QStringLiteral("tarn-upload"), Console::StatusOnError::Wipe);
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarn-upload"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARN_UPLOAD_VERSION));

    QString error;
    const std::optional<UploadOptions> options = UploadOptions::parse(QCoreApplication::arguments(), &error);
    if (!options) {
        console.error(error);
        console.write(UploadOptions::usage() + QStringLiteral("Try 'tarn-upload --help'.\n"));
        return 2;
    }
    if (options->help) {
        const QByteArray help = UploadOptions::helpText().toUtf8();
        std::fwrite(help.constData(), 1, size_t(help.size()), stdout);
        return 0;
    }

    // The catalogue reads the uploader's defaults through the process-wide
    // instance.
    Defaults::setApplicationDomain(TARNUpload_AppDelegate::bundleIdentifier);
    const ApplicationBundle bundle = resourcesBundle();
    QString strings = bundle.pathForResource(QStringLiteral("en.strings"));
    if (strings.isNull())
        strings = QStringLiteral(TARN_UPLOAD_BUILD_RESOURCES "/en.strings");
    Localization::shared().load(strings);

    CommandLineUpload upload(*options, bundle, console);
    return upload.exec();
}
