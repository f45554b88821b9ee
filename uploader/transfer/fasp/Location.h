#pragma once

#include <QString>
#include <QStringList>

namespace Aspera::FaspManager {

// One end of a job: a local file, or a path on a remote host reached as
// `user` with `passphrase`. The host may carry a port ("host:port"); without
// one the engine's TLS port applies.
class Location {
public:
    static Location CreateLocal();
    static Location CreateRemote(const QString& host, const QString& user, const QString& passphrase);

    void AddFilepath(const QString& path) { m_paths.append(path); }

    bool isRemote() const { return m_remote; }
    const QString& host() const { return m_host; }
    const QString& user() const { return m_user; }
    const QString& passphrase() const { return m_passphrase; }
    const QStringList& paths() const { return m_paths; }

private:
    bool m_remote = false;
    QString m_host;
    QString m_user;
    QString m_passphrase;
    QStringList m_paths;
};

} // namespace Aspera::FaspManager
