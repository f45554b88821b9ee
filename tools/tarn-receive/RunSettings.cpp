#include "tarn-receive/RunSettings.h"

#include "core/ApplicationBundle.h"
#include "service/AgentDefaults.h"

#include <QDir>
#include <QFile>

bool RunSettings::open(const QString& folder, const ApplicationBundle& bundle, QString* error)
{
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot make %1").arg(folder);
        return false;
    }
    // Defaults looks for every domain of its search list in one folder: the
    // user's domain is linked in, so that it is read where it is, never
    // copied. A link to a file that does not exist yet reads as empty.
    const QString userFile = Defaults(agentDomain).fileName();
    const QString link = QDir(folder).filePath(agentDomain + QStringLiteral(".conf"));
    if (!QFile::link(userFile, link)) {
        *error = QStringLiteral("cannot link the agent's settings into %1").arg(folder);
        return false;
    }
    m_defaults = std::make_unique<Defaults>(QStringLiteral("tarn-receive"), folder);
    m_defaults->addSuiteNamed(agentDomain);
    AgentDefaults::registerDefaults(*m_defaults, bundle);
    return true;
}
