// tarn-receive: the agent without its tray. It signs in, polls for the
// deliveries waiting for its user and fetches, checks, decrypts, tags and
// files them with the agent's own engine.

#include "common/Console.h"
#include "common/HistoryPrinter.h"
#include "core/ApplicationBundle.h"
#include "core/Localization.h"
#include "tarn-receive/CommandLineReceive.h"
#include "tarn-receive/ReceiveOptions.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    // Before the log takes over standard error.
    Console console(QStringLiteral("tarn-receive"), Console::StatusOnError::Keep);
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarn-receive"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARN_RECEIVE_VERSION));

    QString error;
    const std::optional<ReceiveOptions> options = ReceiveOptions::parse(QCoreApplication::arguments(), &error);
    if (!options)
        return console.usageError(error, ReceiveOptions::usage());
    if (options->help) {
        console.result(ReceiveOptions::helpText());
        return CommandLineReceive::exitSuccess;
    }
    if (options->history) {
        HistoryPrinter::print(ReceiveOptions::historyPath(), options->json, console);
        return CommandLineReceive::exitSuccess;
    }

    const ApplicationBundle bundle = ApplicationBundle::mainBundleOr(QStringLiteral(TARN_RECEIVE_BUILD_RESOURCES));
    QString strings = bundle.pathForResource(QStringLiteral("en.strings"));
    if (strings.isNull())
        strings = QStringLiteral(TARN_RECEIVE_BUILD_RESOURCES "/en.strings");
    Localization::shared().load(strings);

    CommandLineReceive receive(*options, bundle, console);
    return receive.exec();
}
