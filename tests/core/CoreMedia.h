#pragma once

// Media are made with makeMedia (support/GeneratedMedia.h); these shape
// files further for the core library's tests.
#include "support/GeneratedMedia.h"

#include <QString>
#include <QStringList>

// Writes `bytes` to `path`.
bool writeBytes(const QString& path, const QByteArray& bytes);

// Sets or clears the "enabled" flag of each track header of an ISO media
// file, in track order, so that tests can build files whose tracks are
// enabled as they need.
bool setTracksEnabled(const QString& path, const QList<bool>& enabled);
