#pragma once

#include <QString>
#include <QStringList>

// Small media files made with Debian's ffmpeg for the core library's tests.
// Answers false (and the test should fail) when ffmpeg does not run.
bool makeMedia(const QString& path, const QStringList& ffmpegArguments);

// Writes `bytes` to `path`.
bool writeBytes(const QString& path, const QByteArray& bytes);

// Sets or clears the "enabled" flag of each track header of an ISO media
// file, in track order, so that tests can build files whose tracks are
// enabled as they need.
bool setTracksEnabled(const QString& path, const QList<bool>& enabled);
