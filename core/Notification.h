#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

// One in-process notification as its observers receive it.
struct Notification {
    QString name;
    // The object that posted it, or null; observers may filter on it.
    QObject* sender = nullptr;
    QVariantMap userInfo;
};
