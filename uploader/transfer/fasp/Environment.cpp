#include "transfer/fasp/Environment.h"

#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

namespace Aspera::FaspManager {

namespace {

QMutex pathMutex;
QString ascpPath;

} // namespace

void Environment::SetFasp2AscpPath(const QString& path)
{
    QMutexLocker lock(&pathMutex);
    ascpPath = path;
}

QString Environment::Fasp2AscpPath()
{
    QMutexLocker lock(&pathMutex);
    return ascpPath;
}

QString Environment::engineProgram(const QString& name)
{
    const QString ascp = Fasp2AscpPath();
    if (!ascp.isEmpty()) {
        const QFileInfo own(QFileInfo(ascp).absolutePath() + QLatin1Char('/') + name);
        if (own.isFile() && own.isExecutable())
            return own.absoluteFilePath();
    }
    return QStandardPaths::findExecutable(name);
}

} // namespace Aspera::FaspManager
