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
};
