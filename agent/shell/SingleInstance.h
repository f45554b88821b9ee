#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

// One agent per user: the first process holds a lock file and listens on a
// local socket that only the user may connect to; a second start finds the
// lock taken, asks the running agent to show itself and ends.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // `folder` holds the lock and the socket: the user's runtime folder.
    explicit SingleInstance(const QString& folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR when it names a folder, else the agent's folder under
    // the user's cache folder.
    static QString defaultFolder();

    // True for the first process of the user (it now listens); false when
    // another one runs, which has been asked to show itself.
    bool claim();

signals:
    // Another start asked this agent to show itself.
    void activationRequested();

private:
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
};
