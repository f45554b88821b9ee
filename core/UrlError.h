#pragma once

#include <QString>

// A request that did not complete: no connection, a broken transfer, a
// certificate that does not verify, a time-out.
struct UrlError {
    // An answer longer than the request's bound (UrlRequest::maximumBodyBytes);
    // `code` is then 1 and the description names the bound.
    static inline const QString replyTooLargeDomain = QStringLiteral("TARNReplyTooLarge");

    // "QNetworkReply", `code` then being a QNetworkReply::NetworkError, or
    // replyTooLargeDomain.
    QString domain;
    int code = 0;
    QString description;

    // The failure of a request whose answer is longer than `bound` bytes.
    static UrlError replyTooLarge(qint64 bound)
    {
        return UrlError{replyTooLargeDomain, 1,
                        QStringLiteral("The service's reply is larger than %1 bytes").arg(bound)};
    }
};
