#pragma once

#include <QDBusConnection>
#include <QLockFile>
#include <QObject>
#include <QStringList>

#include <memory>

// One uploader per user. The first start takes a lock file in the user's
// runtime folder and the name "com.fenwhist.tarnupload" on the session bus;
// a second start finds the lock held, asks the first over the bus to come to
// the front (and to add the files it was given), and ends without touching
// the first one's folders.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.fenwhist.tarnupload.Application")

public:
    static const QString serviceName;
    static const QString objectPath;

    // `lockFolder` is where the lock file lies; the runtime folder when empty.
    explicit SingleInstance(const QDBusConnection& bus, const QString& lockFolder = QString(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first: it holds the lock from now on.
    bool claim();
    // Asks the running instance to come to the front and add `filePaths`;
    // false when it cannot be reached.
    bool activateRunningInstance(const QStringList& filePaths) const;

    QString lockFilePath() const { return m_lockPath; }

public slots:
    // Called over the bus by a second start.
    Q_SCRIPTABLE void Open(const QStringList& filePaths);

signals:
    void activationRequested(const QStringList& filePaths);

private:
    QDBusConnection m_bus;
    QString m_lockPath;
    std::unique_ptr<QLockFile> m_lock;
    bool m_registered = false;
};
