#include "app/UploadEnvironment.h"

#include "core/Logging.h"
#include "core/SafePaths.h"

#include <QFile>
#include <QFileInfo>

bool UploadEnvironment::isOwnCopy(const QString& path) const
{
    return SafePaths::isInside(path, cachesDirectory()) || SafePaths::isInside(path, tempDirectory());
}

bool UploadEnvironment::removeOwnCopy(const QString& path) const
{
    if (!isOwnCopy(path) || !QFileInfo(path).isFile())
        return false;
    if (QFile::remove(path))
        return true;
    tarnLog("Could not remove the copy at %s", qUtf8Printable(path));
    return false;
}
