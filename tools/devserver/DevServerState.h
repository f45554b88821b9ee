#pragma once

#include "devserver/DevServerConfig.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// The stand-in's state folder and what it remembers: which user each agent
// token belongs to and until when, and the journals of the calls that tests
// and developers look at. Everything it writes stays inside the folder:
//   outbox/     deliveries waiting for the agents (media files and sidecars)
//   delivered/  deliveries an agent reported completed
//   inbox/      uploads: inbox/<upload>/<asset>/ with the file and metadata
//   partial/    socket uploads under way, by asset
//   cache/      encrypted copies of deliveries
//   sessions.json, status-calls.jsonl, upload-calls.jsonl
// Lives on the main thread.
class DevServerState {
public:
    enum class TokenState { Valid, Expired, Unknown };

    DevServerState(const QString& folder, const DevServerConfig& config);

    // Creates the folders and reads the sessions kept by an earlier run.
    bool open(QString* error);

    const DevServerConfig& config() const { return m_config; }
    QString folder() const { return m_folder; }
    QString path(const QString& name) const { return m_folder + QLatin1Char('/') + name; }

    // Ties `token` to `user` from now for the configured session time.
    void bindToken(const QString& token, const QString& user);
    // Whether `token` is signed in, and for whom (`user` is set for a valid
    // or an expired token).
    TokenState tokenState(const QString& token, const DevServerUser** user = nullptr) const;
    // Ends every session now, or only those of `user` when it is given.
    void expireTokens(const QString& user = QString());
    // Ends the session of `token` now.
    void expireToken(const QString& token);

    // Appends `entry`, with the time, to the journal "<name>.jsonl".
    void record(const QString& name, QJsonObject entry);
    QJsonArray journal(const QString& name) const;

    // Whether `name` can be used as one path component of the state folder:
    // letters, digits, "-", "_" and ".", not starting with ".", at most 128
    // characters. Everything a client names passes through this.
    static bool isSafeComponent(const QString& name);

private:
    struct Session {
        QString user;
        QDateTime expiry;
    };

    void saveSessions() const;

    const QString m_folder;
    const DevServerConfig m_config;
    QHash<QString, Session> m_sessions;
};
