// tarn-devserver: the local stand-in for the service, so that the suite can
// be developed, tested and shown on one machine.

#include "core/Logging.h"
#include "devserver/AsperaServer.h"
#include "devserver/DevServerConfig.h"
#include "devserver/DevServerState.h"
#include "devserver/DownloadSocketServer.h"
#include "devserver/FaultSwitches.h"
#include "devserver/Outbox.h"
#include "devserver/ServiceEndpoints.h"
#include "devserver/UploadSocketServer.h"
#include "devserver/WebService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Carries a signal from the handler into the event loop: `onSignal` writes to [1], and a notifier
// in `main` watches [0]. The handlers are installed only after `pipe2` has succeeded, so they do
// not see the -1 values.
int signalPipe[2] = {-1, -1};

// A signal can interrupt any code, so the handler may call only async-signal-safe functions.
// `write` is one; quitting the application from here would not be. The byte's value carries no
// meaning, since the notifier reacts to the pipe becoming readable.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// Returns the exit status 2 so that callers can write `return usageError(...)`. Failures after the
// command line has been accepted return 1 instead.
int usageError(const QString& message)
{
    std::fprintf(stderr, "tarn-devserver: %s\nTry 'tarn-devserver --help'.\n", qPrintable(message));
    return 2;
}

// `toUInt` also returns 0 for text it cannot parse, so `ok` is what tells "0" from "abc". The
// range check comes before the narrowing: 70000 parses, but as a `quint16` it would silently
// become 4464.
std::optional<quint16> portOption(const QCommandLineParser& parser, const QString& name)
{
    bool ok = false;
    const uint port = parser.value(name).toUInt(&ok);
    return ok && port <= 65535 ? std::optional<quint16>(quint16(port)) : std::nullopt;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarn-devserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The local stand-in for the TARN service: web services and pages, the socket upload server and the "
        "socket download server. Prints its addresses on standard output as NAME=VALUE lines and runs until "
        "interrupted."));
    parser.addHelpOption();
    const QCommandLineOption stateOption(QStringLiteral("state"), QStringLiteral("The state folder (required)."),
                                         QStringLiteral("folder"));
    const QCommandLineOption configOption(QStringLiteral("config"),
                                          QStringLiteral("The configuration file (JSON); without it one sample "
                                                         "user \"sample\" with the password \"sample\" exists."),
                                          QStringLiteral("file"));
    const QCommandLineOption hostOption(QStringLiteral("host"),
                                        QStringLiteral("The address to listen on (default 127.0.0.1)."),
                                        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption httpPortOption(QStringLiteral("http-port"),
                                            QStringLiteral("The web port (default: any free port)."),
                                            QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption uploadPortOption(QStringLiteral("upload-port"),
                                              QStringLiteral("The upload control port (default: any free port)."),
                                              QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption downloadPortOption(QStringLiteral("download-port"),
                                                QStringLiteral("The socket download port (default: any free port)."),
                                                QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption certificateOption(QStringLiteral("tls-certificate"),
                                               QStringLiteral("Serve the web side over TLS with this PEM certificate."),
                                               QStringLiteral("file"));
    const QCommandLineOption keyOption(QStringLiteral("tls-key"),
                                       QStringLiteral("The PEM private key of the TLS certificate."),
                                       QStringLiteral("file"));
    const QCommandLineOption faultOption(QStringLiteral("fault"),
                                         QStringLiteral("Switch on a fault from the start (may be repeated)."),
                                         QStringLiteral("name=value"));
    parser.addOptions({stateOption, configOption, hostOption, httpPortOption, uploadPortOption, downloadPortOption,
                       certificateOption, keyOption, faultOption});
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().constFirst()));
    if (!parser.isSet(stateOption))
        return usageError(QStringLiteral("--state is required"));
    const QHostAddress address(parser.value(hostOption));
    if (address.isNull())
        return usageError(QStringLiteral("--host needs an IP address, not \"%1\"").arg(parser.value(hostOption)));
    const std::optional<quint16> httpPort = portOption(parser, httpPortOption.names().constFirst());
    const std::optional<quint16> uploadPort = portOption(parser, uploadPortOption.names().constFirst());
    const std::optional<quint16> downloadPort = portOption(parser, downloadPortOption.names().constFirst());
    if (!httpPort || !uploadPort || !downloadPort)
        return usageError(QStringLiteral("a port is a number from 0 to 65535"));
    if (parser.isSet(certificateOption) != parser.isSet(keyOption))
        return usageError(QStringLiteral("--tls-certificate and --tls-key go together"));

    FaultSwitches faults;
    for (const QString& fault : parser.values(faultOption)) {
        QString error;
        const qsizetype equals = fault.indexOf(QLatin1Char('='));
        if (equals <= 0 || !faults.set(fault.left(equals), fault.mid(equals + 1), &error))
            return usageError(error.isEmpty() ? QStringLiteral("--fault takes name=value") : error);
    }

    DevServerConfig config = DevServerConfig::sample();
    QString error;
    if (parser.isSet(configOption) && !DevServerConfig::load(parser.value(configOption), config, &error)) {
        std::fprintf(stderr, "tarn-devserver: %s\n", qPrintable(error));
        return 1;
    }
    DevServerState state(parser.value(stateOption), config);
    if (!state.open(&error)) {
        std::fprintf(stderr, "tarn-devserver: %s\n", qPrintable(error));
        return 1;
    }

    ServiceEndpoints endpoints;
    endpoints.host = address.toString();
    endpoints.https = parser.isSet(certificateOption);
    Outbox outbox(state);
    WebService web(state, outbox, faults, endpoints);
    UploadSocketServer upload(state, faults);
    DownloadSocketServer download(state, outbox, faults,
                                  [&web](const QString& token) { return web.lastOfferedTo(token); });

    if (endpoints.https) {
        QFile certificateFile(parser.value(certificateOption));
        QFile keyFile(parser.value(keyOption));
        if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "tarn-devserver: cannot read the TLS certificate or key\n");
            return 1;
        }
        const QSslCertificate certificate(&certificateFile, QSsl::Pem);
        const QByteArray keyText = keyFile.readAll();
        QSslKey key(keyText, QSsl::Rsa, QSsl::Pem);
        if (key.isNull())
            key = QSslKey(keyText, QSsl::Ec, QSsl::Pem);
        if (certificate.isNull() || key.isNull()) {
            std::fprintf(stderr, "tarn-devserver: the TLS certificate or key is not PEM\n");
            return 1;
        }
        web.sslSetup(certificate, key);
    }
    endpoints.httpPort = web.listen(address, *httpPort);
    if (endpoints.httpPort == 0) {
        std::fprintf(stderr, "tarn-devserver: the web port cannot listen on %s:%u\n", qPrintable(endpoints.host),
                     unsigned(*httpPort));
        return 1;
    }
    if (!upload.listen(address, *uploadPort, &error) || !download.listen(address, *downloadPort, &error)) {
        std::fprintf(stderr, "tarn-devserver: %s\n", qPrintable(error));
        return 1;
    }
    endpoints.uploadControlPort = upload.port();
    endpoints.downloadPort = download.port();
    // Only a configuration with an Aspera user has the Aspera server.
    AsperaServer aspera(state, faults);
    const bool asperaUsers = std::any_of(config.users.cbegin(), config.users.cend(),
                                         [](const DevServerUser& user) { return user.useAspera; });
    if (asperaUsers && aspera.start(address, &error))
        endpoints.asperaPort = aspera.port();
    else if (asperaUsers)
        tarnLog("tarn-devserver: no Aspera server: %s", qPrintable(error));

    if (::pipe2(signalPipe, O_CLOEXEC) != 0) {
        std::perror("tarn-devserver: pipe");
        return 1;
    }
    QSocketNotifier stopRequest(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopRequest, &QSocketNotifier::activated, &application, &QCoreApplication::quit);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::printf("TARN_DEVSERVER_URL=%s\n", qPrintable(endpoints.baseUrl()));
    std::printf("TARN_DEVSERVER_HOST=%s\n", qPrintable(endpoints.host));
    std::printf("TARN_DEVSERVER_HTTP_PORT=%u\n", unsigned(endpoints.httpPort));
    std::printf("TARN_DEVSERVER_UPLOAD_PORT=%u\n", unsigned(endpoints.uploadControlPort));
    std::printf("TARN_DEVSERVER_DOWNLOAD_PORT=%u\n", unsigned(endpoints.downloadPort));
    if (endpoints.asperaPort != 0) {
        std::printf("TARN_DEVSERVER_ASPERA_PORT=%u\n", unsigned(endpoints.asperaPort));
        std::printf("TARN_DEVSERVER_ASPERA_CERTIFICATE=%s\n", qPrintable(aspera.certificatePath()));
    }
    std::printf("TARN_DEVSERVER_STATE=%s\n", qPrintable(state.folder()));
    std::printf("TARN_DEVSERVER_READY=1\n");
    std::fflush(stdout);
    tarnLog("tarn-devserver serving %s, state in %s", qPrintable(endpoints.baseUrl()), qPrintable(state.folder()));

    const int status = application.exec();
    tarnLog("tarn-devserver stopped");
    return status;
}
