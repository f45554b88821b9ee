#include "CoreMedia.h"

#include <QFile>

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool setTracksEnabled(const QString& path, const QList<bool>& enabled)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    qsizetype at = 0;
    for (const bool on : enabled) {
        // Each search resumes past the last hit. More entries than headers give false before
        // anything is written; surplus headers keep their flag.
        at = bytes.indexOf("tkhd", at);
        if (at < 0)
            return false;
        // Box type, then one version byte and three flag bytes; bit 0 of the last is "enabled".
        char& flags = bytes[at + 7];
        flags = static_cast<char>(on ? (flags | 1) : (flags & ~1));
        at += 4;
    }
    // Reading left the position at the end; the length is unchanged, so writing from 0 replaces
    // everything.
    return file.seek(0) && file.write(bytes) == bytes.size();
}
