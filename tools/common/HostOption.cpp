#include "common/HostOption.h"

#include <QUrl>

bool isHostAndPort(const QString& authority)
{
    // Only what a host and a port are made of: nothing that would add a
    // user, a path, a query or a second address to the URLs built from it.
    for (const QChar c : authority) {
        if (!(c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u':' || c == u'[' || c == u']'))
            return false;
    }
    QString host = authority;
    QString port;
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0)
            return false;
        host = authority.left(close + 1);
        const QString rest = authority.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(u':'))
            return false;
        port = rest.mid(1);
        if (!rest.isEmpty() && port.isEmpty())
            return false;
    } else if (authority.count(u':') == 1) {
        host = authority.section(u':', 0, 0);
        port = authority.section(u':', 1);
        if (port.isEmpty())
            return false;
    } else if (authority.contains(u':')) {
        return false;
    }
    if (!port.isEmpty()) {
        bool ok = false;
        const uint number = port.toUInt(&ok);
        if (!ok || number == 0 || number > 65535 || !port.front().isDigit())
            return false;
    }
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty();
}
