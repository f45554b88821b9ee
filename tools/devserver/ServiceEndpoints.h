#pragma once

#include <QString>

// Where the stand-in's servers listen, as the clients are told in the
// configuration reply and the file URLs.
struct ServiceEndpoints {
    QString host;
    bool https = false;
    quint16 httpPort = 0;
    quint16 uploadControlPort = 0;
    quint16 downloadPort = 0;
    // The Aspera server's TLS port; 0 when it does not run.
    quint16 asperaPort = 0;

    QString baseUrl() const
    {
        return QStringLiteral("%1://%2:%3")
            .arg(https ? QStringLiteral("https") : QStringLiteral("http"),
                 host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host)
            .arg(httpPort);
    }
};
