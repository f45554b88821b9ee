#pragma once

#include <QString>
#include <QStringList>

// Where the uploader finds the agent it opens at start. The system names the
// agent's bundle, "Tarn App.app", beside the uploader's or around it when the
// uploader is installed in the agent's SharedSupport folder. On this desktop
// the agent is the program TarnApp in that folder, and a build-tree uploader
// falls back on the agent of its build, which the window program names.
// TARN_AGENT_PROGRAM, where set, names the only program to open; set empty,
// none is opened.
//
// A value; any thread. The environment and the files are read at the moment
// of use.
class AgentLocation {
public:
    // `buildTreeAgent` is tried last; nothing is when it is empty.
    explicit AgentLocation(const QString& buildTreeAgent = QString());

    // The agent's bundle as the system names it, seen from the uploader's
    // bundle path; null for an empty path.
    static QString applicationPath(const QString& uploaderBundlePath);

    // The programs that may stand for the agent at `applicationPath`, in the
    // order they are tried.
    QStringList candidates(const QString& applicationPath) const;
    // The absolute path of the first candidate that is an executable file;
    // null when none is.
    QString program(const QString& applicationPath) const;

private:
    QString m_buildTreeAgent;
};
