// A second process for the distributed notification tests: posts one
// notification on the bus named by DBUS_SESSION_BUS_ADDRESS and quits at once.
//   tarn_notify_post <name> <user information as a JSON object>
#include "core/DistributedNotificationCenter.h"

#include <QCoreApplication>
#include <QJsonDocument>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3)
        return 2;
    const QVariantMap userInfo = QJsonDocument::fromJson(arguments[2].toUtf8()).toVariant().toMap();
    DistributedNotificationCenter center;
    return center.postNotificationName(arguments[1], userInfo, true) ? 0 : 1;
}
