#pragma once

#include <QDBusConnection>
#include <QLockFile>
#include <QObject>
#include <QStringList>

#include <memory>

// One instance of a program per user. The first start takes the lock file
// "<name>.lock" in the user's runtime folder and the name `name` on the
// session bus (from which the other application sees that it runs); a second
// start finds the lock held, asks the first over the bus to come to the front
// (and to open the files it was given), and ends without touching the first
// one's folders.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.fenwhist.Tarn.Application")

public:
    // `name` is the program's reverse-DNS name ("com.fenwhist.tarnapp"); the
    // lock lies in `lockFolder`, defaultFolder() when empty.
    SingleInstance(const QString& name, const QDBusConnection& bus, const QString& lockFolder = QString(),
                   QObject* parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR when it names a folder, else "fenwhist" under the
    // user's cache folder.
    static QString defaultFolder();

    // True when this process is the first: it holds the lock from now on, and
    // the bus name when isRegistered().
    bool claim();
    // Whether claim() took the name on the bus.
    bool isRegistered() const { return m_registered; }
    // Asks the running instance to come to the front and open `filePaths`;
    // false when it cannot be reached.
    bool activateRunningInstance(const QStringList& filePaths) const;

    QString lockFilePath() const { return m_lockPath; }

public slots:
    // Called over the bus by a second start.
    Q_SCRIPTABLE void Open(const QStringList& filePaths);

signals:
    void activationRequested(const QStringList& filePaths);

private:
    QString m_name;
    QString m_objectPath;
    QDBusConnection m_bus;
    QString m_lockPath;
    std::unique_ptr<QLockFile> m_lock;
    bool m_registered = false;
};
