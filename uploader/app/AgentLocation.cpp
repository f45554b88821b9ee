#include "app/AgentLocation.h"

#include <QDir>
#include <QFileInfo>

namespace {

const char* const programVariable = "TARN_AGENT_PROGRAM";

} // namespace

AgentLocation::AgentLocation(const QString& buildTreeAgent)
    : m_buildTreeAgent(buildTreeAgent)
{
}

QString AgentLocation::applicationPath(const QString& uploaderBundlePath)
{
    if (uploaderBundlePath.isEmpty())
        return QString();
    QString folder = QFileInfo(QDir::cleanPath(uploaderBundlePath)).path();
    // Inside the agent's bundle the uploader sits in <agent>/Contents/SharedSupport.
    if (QFileInfo(folder).fileName() == QLatin1String("SharedSupport")) {
        for (int level = 0; level < 3; ++level)
            folder = QFileInfo(folder).path();
    }
    return QDir(folder).filePath(QStringLiteral("Tarn App.app"));
}

QStringList AgentLocation::candidates(const QString& applicationPath) const
{
    if (qEnvironmentVariableIsSet(programVariable))
        return {qEnvironmentVariable(programVariable)};
    // "Tarn App" is installed as TarnApp in the same folder.
    QStringList programs{applicationPath, QDir(QFileInfo(applicationPath).path()).filePath(QStringLiteral("TarnApp"))};
    if (!m_buildTreeAgent.isEmpty())
        programs.append(m_buildTreeAgent);
    return programs;
}

QString AgentLocation::program(const QString& applicationPath) const
{
    for (const QString& candidate : candidates(applicationPath)) {
        const QFileInfo program(candidate);
        if (!candidate.isEmpty() && program.isFile() && program.isExecutable())
            return program.absoluteFilePath();
    }
    return QString();
}
