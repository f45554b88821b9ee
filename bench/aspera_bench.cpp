// One Aspera transfer job through the uploader's transfer-engine layer, for
// scripts/bench-aspera: the job (rsync behind stunnel, run by
// uploader/transfer/fasp), its events turned into notifications on the
// engine's thread and handed to the main thread, as the Aspera transport
// receives them. Prints the seconds from the launch to the session stop, the
// bytes written, and the peak resident sizes of this process and of its
// children (KiB). The passphrase is read from standard input.
//
//   aspera_bench HOST:PORT CERTIFICATE FILE DESTINATION < passphrase

#include "core/NotificationCenter.h"
#include "transfer/FASPCallBackClass.h"
#include "transfer/FASPMangerController.h"
#include "transfer/FASPNotificationRelay.h"
#include "transfer/fasp/Manager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

using namespace Aspera::FaspManager;

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: aspera_bench HOST:PORT CERTIFICATE FILE DESTINATION < passphrase\n");
        return 2;
    }
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return 2;
    const QString passphrase = QString::fromUtf8(input.readLine()).trimmed();

    Location source = Location::CreateLocal();
    source.AddFilepath(QString::fromLocal8Bit(argv[3]));
    Location destination
        = Location::CreateRemote(QString::fromLocal8Bit(argv[1]), QStringLiteral("tarnAspera"), passphrase);
    destination.AddFilepath(QString::fromLocal8Bit(argv[4]));
    // No rate limit worth the name: the link's own speed is measured.
    XferParams params = FASPMangerController::transferParameters(100'000'000);
    params.trustedCertificates = QString::fromLocal8Bit(argv[2]);

    NotificationCenter center;
    std::shared_ptr<FASPNotificationRelay> relay(new FASPNotificationRelay,
                                                 [](FASPNotificationRelay* r) { r->deleteLater(); });
    QElapsedTimer clock;
    int status = 1;
    quint64 written = 0;
    relay->attach(&application, [&](const QString& name, const QVariantMap& info) {
        if (name == FASPCallBackClass::uploadErrorNotification) {
            std::fprintf(stderr, "the job failed: %s\n",
                         qPrintable(info.value(QStringLiteral("FASP_SessionErrorDescription")).toString()));
            QCoreApplication::exit(1);
        } else if (info.contains(QStringLiteral("FASP_EventCodeIsSessionStop"))) {
            written = info.value(QStringLiteral("FASP_TotalWrittenBytes")).toULongLong();
            status = 0;
            QCoreApplication::exit(0);
        }
    });
    for (const QString& name :
         {FASPCallBackClass::uploadProgressNotification, FASPCallBackClass::uploadErrorNotification})
        center.addObserverForName(name, nullptr, [relay](const Notification& notification) {
            relay->deliver(notification.name, notification.userInfo);
        });

    clock.start();
    Manager::GetInstance()->LaunchJob(
        JobOrder(source, destination, params),
        std::make_shared<CallbackFunctor<FASPCallBackClass>>(std::make_shared<FASPCallBackClass>(center),
                                                             &FASPCallBackClass::ReceiveCallback));
    application.exec();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    relay->detach();
    Manager::Destroy();
    rusage self{};
    rusage children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    if (status == 0)
        std::printf("%.6f %llu %ld %ld\n", seconds, static_cast<unsigned long long>(written), self.ru_maxrss,
                    children.ru_maxrss);
    return status;
}
