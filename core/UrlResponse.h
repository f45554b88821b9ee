#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

// What the server answered, whatever the status: the service reports its
// failures in the body, so a 500 is an answer, not a transport error.
struct UrlResponse {
    int statusCode = 0;
    // After any redirects.
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
};
