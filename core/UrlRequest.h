#pragma once

#include <QByteArray>
#include <QNetworkRequest>

// A request as the URL loading calls take it: QNetworkRequest carries neither
// the method nor the body.
//
// A body without a content type goes as an HTML form body
// (application/x-www-form-urlencoded). A request without a transfer time-out
// gives up after 60 seconds without data.
struct UrlRequest {
    QNetworkRequest request;
    QByteArray verb = QByteArrayLiteral("GET");
    QByteArray body;
    // When above 0, the largest answer body taken: a longer one (by its
    // announced length or by what has come) ends the transfer at once and
    // fails the request with UrlError::replyTooLargeDomain, so that no more
    // than this is ever held.
    qint64 maximumBodyBytes = 0;
};
