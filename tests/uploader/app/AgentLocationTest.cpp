#include "app/AgentLocation.h"

#include "support/DevServerProcess.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Sets or clears TARN_AGENT_PROGRAM for one test and puts it back after.
class AgentProgramVariable {
public:
    AgentProgramVariable()
        : m_saved(qgetenv(name))
        , m_wasSet(qEnvironmentVariableIsSet(name))
    {
        qunsetenv(name);
    }
    ~AgentProgramVariable() { m_wasSet ? qputenv(name, m_saved) : qunsetenv(name); }
    void set(const QByteArray& value) { qputenv(name, value); }

private:
    static constexpr const char* name = "TARN_AGENT_PROGRAM";
    QByteArray m_saved;
    bool m_wasSet;
};

QString program(const QString& path, bool executable)
{
    DevServerProcess::writeFile(path, "#!/bin/sh\n");
    QFile::setPermissions(path,
                          executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                     : QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

} // namespace

TEST(AgentLocation, TriesTheBundleThenTarnAppBesideItThenTheBuildTreesAgent)
{
    AgentProgramVariable variable;
    EXPECT_EQ(AgentLocation("/build/agent/TarnApp").candidates("/opt/tarn/Tarn App.app"),
              QStringList({"/opt/tarn/Tarn App.app", "/opt/tarn/TarnApp", "/build/agent/TarnApp"}));
    EXPECT_EQ(AgentLocation().candidates("/opt/tarn/Tarn App.app"),
              QStringList({"/opt/tarn/Tarn App.app", "/opt/tarn/TarnApp"}))
        << "an installed uploader has no build tree to fall back on";
}

TEST(AgentLocation, TheEnvironmentNamesTheOnlyProgramOrNoneWhenEmpty)
{
    AgentProgramVariable variable;
    QTemporaryDir folder;
    const QString beside = program(folder.filePath("TarnApp"), true);
    const QString named = program(folder.filePath("other-agent"), true);
    const AgentLocation location(beside);

    variable.set(named.toUtf8());
    EXPECT_EQ(location.candidates(folder.filePath("Tarn App.app")), QStringList{named});
    EXPECT_EQ(location.program(folder.filePath("Tarn App.app")), named);

    variable.set("");
    EXPECT_EQ(location.candidates(folder.filePath("Tarn App.app")), QStringList{QString()});
    EXPECT_TRUE(location.program(folder.filePath("Tarn App.app")).isNull());
}

TEST(AgentLocation, OpensTheFirstCandidateThatIsAnExecutableFile)
{
    AgentProgramVariable variable;
    QTemporaryDir installed;
    QTemporaryDir build;
    const QString application = installed.filePath("Tarn App.app");
    const QString buildAgent = program(build.filePath("TarnApp"), true);
    const AgentLocation location(buildAgent);

    EXPECT_EQ(location.program(application), buildAgent) << "nothing is installed";
    program(installed.filePath("TarnApp"), false);
    EXPECT_EQ(location.program(application), buildAgent) << "a file it cannot run is passed over";
    const QString beside = program(installed.filePath("TarnApp"), true);
    EXPECT_EQ(location.program(application), beside);
    EXPECT_EQ(AgentLocation().program(build.filePath("Tarn App.app")), buildAgent)
        << "TarnApp beside the bundle's name is found without a build tree";
}
