// tarn-upload: the uploader without windows. Its files become catalogue
// assets, pass the Upload command's checks and go through the same upload
// session the progress window runs.

#include "app/TARNUpload_AppDelegate.h"
#include "common/Console.h"
#include "common/HistoryPrinter.h"
#include "core/ApplicationBundle.h"
#include "core/Defaults.h"
#include "core/Localization.h"
#include "tarn-upload/CommandLineUpload.h"
#include "tarn-upload/CommandLineWatch.h"
#include "tarn-upload/UploadOptions.h"

#include <QCoreApplication>
#include <QFileInfo>

int main(int argc, char* argv[])
{
    // Before anything may redirect standard error to the log.
    Console console(QStringLiteral("tarn-upload"), Console::StatusOnError::Wipe);
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarn-upload"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARN_UPLOAD_VERSION));

    QString error;
    const std::optional<UploadOptions> options = UploadOptions::parse(QCoreApplication::arguments(), &error);
    if (!options)
        return console.usageError(error, UploadOptions::usage());
    if (options->help) {
        console.result(UploadOptions::helpText());
        return 0;
    }
    if (options->history) {
        HistoryPrinter::print(TARNUpload_AppDelegate::defaultHistoryPath(), options->json, console);
        return 0;
    }

    // The catalogue reads the uploader's defaults through the process-wide
    // instance.
    Defaults::setApplicationDomain(TARNUpload_AppDelegate::bundleIdentifier);
    const ApplicationBundle bundle = ApplicationBundle::mainBundleOr(QStringLiteral(TARN_UPLOAD_BUILD_RESOURCES));
    QString strings = bundle.pathForResource(QStringLiteral("en.strings"));
    if (strings.isNull())
        strings = QStringLiteral(TARN_UPLOAD_BUILD_RESOURCES "/en.strings");
    Localization::shared().load(strings);

    if (!options->watch.isEmpty()) {
        CommandLineWatch watch(*options, bundle, console);
        return watch.exec();
    }
    CommandLineUpload upload(*options, bundle, console);
    return upload.exec();
}
