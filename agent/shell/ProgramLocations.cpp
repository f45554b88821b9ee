#include "shell/ProgramLocations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace ProgramLocations {

namespace {

QString programFolder(const char* argv0)
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // /proc names the program whatever path started it.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (!self.isEmpty())
        return QFileInfo(self).path();
    return argv0 ? QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath() : QString();
}

// When no candidate can be run, the last one comes back, so the caller still has a path to name
// when the start fails. An empty string comes only from an empty list.
QString firstExecutable(const QStringList& candidates)
{
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isExecutable())
            return candidate;
    }
    return candidates.isEmpty() ? QString() : candidates.last();
}

} // namespace

ApplicationBundle resourcesBundle(const char* argv0)
{
    const QString configured = qEnvironmentVariable("TARN_RESOURCES_DIR");
    if (!configured.isEmpty())
        return ApplicationBundle(configured);
    // With the program in /opt/x/bin, the cleaned path is /opt/x/share/tarn/ followed by the
    // program name. An information file must be found there, otherwise the build tree's resources
    // serve.
    const ApplicationBundle installed(QDir::cleanPath(programFolder(argv0) + QStringLiteral("/../share/tarn/")
                                                      + QStringLiteral(TARN_AGENT_PROGRAM_NAME)));
    if (!installed.pathForResource(QStringLiteral("Info.plist")).isNull())
        return installed;
    return ApplicationBundle(QStringLiteral(TARN_AGENT_BUILD_RESOURCES));
}

QString uploaderProgram()
{
    return firstExecutable({programFolder(nullptr) + QStringLiteral("/TarnUpload"),
                            QStringLiteral(TARN_AGENT_BUILD_UPLOADER),
                            QStringLiteral(TARN_AGENT_INSTALLED_BINDIR "/TarnUpload")});
}

QString decryptTool()
{
    return firstExecutable({programFolder(nullptr) + QStringLiteral("/tarndecrypt"),
                            QStringLiteral(TARN_AGENT_BUILD_DECRYPT_TOOL),
                            QStringLiteral(TARN_AGENT_INSTALLED_BINDIR "/tarndecrypt")});
}

QString webWindowProgram()
{
    return firstExecutable({programFolder(nullptr) + QStringLiteral("/../libexec/tarn/tarn-web-window"),
                            QStringLiteral(TARN_AGENT_BUILD_WEB_WINDOW),
                            QStringLiteral(TARN_AGENT_INSTALLED_LIBEXECDIR "/tarn/tarn-web-window")});
}

} // namespace ProgramLocations
