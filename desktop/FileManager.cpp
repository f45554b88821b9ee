#include "desktop/FileManager.h"

#include "core/Logging.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>

bool showInFileManager(const QString& path, const std::function<bool(const QUrl&)>& openUrl)
{
    const QString fileManager = QStringLiteral("org.freedesktop.FileManager1");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(fileManager)) {
        QDBusMessage call = QDBusMessage::createMethodCall(fileManager, QStringLiteral("/org/freedesktop/FileManager1"),
                                                           fileManager, QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
        if (bus.send(call))
            return true;
    }
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    const bool opened = openUrl ? openUrl(folder) : QDesktopServices::openUrl(folder);
    if (!opened)
        tarnLog("Cannot open %s", qUtf8Printable(folder.toLocalFile()));
    return opened;
}
