#pragma once

#include <QString>

// A request that did not complete: no connection, a broken transfer, a
// certificate that does not verify, a time-out.
struct UrlError {
    // Always "QNetworkReply"; `code` is then a QNetworkReply::NetworkError.
    QString domain;
    int code = 0;
    QString description;
};
