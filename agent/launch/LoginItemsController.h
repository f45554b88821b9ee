#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

// Keeps the agent in the user's login items: an XDG autostart entry
// (<XDG config>/autostart/com.fenwhist.tarnapp.desktop) that starts the
// agent's program when the user signs in to the desktop, through the shell:
// when the program is gone (the package removed), that start removes the
// entry instead, so that none is left behind. The agent counts as
// present when any enabled entry of the folder starts a program at or inside
// the agent's program path. The folder is watched, so that an entry added,
// removed or disabled elsewhere (the desktop's settings, a file manager) is
// noticed and the switch follows it without writing anything back.
//
// The tray application uses the process-wide sharedInstance(); tests make
// their own for a folder and a program of their choosing.
class LoginItemsController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isInLoginItems READ isInLoginItems WRITE setIsInLoginItems NOTIFY isInLoginItemsChanged)

public:
    // The file name of the entry the agent writes.
    static inline const QString entryFileName = QStringLiteral("com.fenwhist.tarnapp.desktop");

    // `autostartFolder` is watched (its parent too while it does not exist);
    // `programPath` is what the entry starts.
    LoginItemsController(const QString& autostartFolder, const QString& programPath, QObject* parent = nullptr);
    ~LoginItemsController() override;

    // The instance for this process: the default folder and this program,
    // made on first use (thread-safe) and kept until the process ends.
    static LoginItemsController& sharedInstance();
    // "autostart" under $XDG_CONFIG_HOME, or under ~/.config when unset.
    static QString defaultAutostartFolder();

    // Whether the agent is in the login items, as last seen or as requested.
    bool isInLoginItems() const { return m_isInLoginItems; }
    // Requests the change: true adds the agent's entry, false removes every
    // entry that starts the agent. A request that cannot be carried out
    // (the folder is not writable) is logged and reported by `failed`, and
    // the property returns to what the folder holds.
    void setIsInLoginItems(bool inLoginItems);

    bool isApplicationInItemList() const;
    // The agent's own entry (entryFileName) written by another copy of the
    // agent (a build tree, an older install) is made to start this program.
    // An entry switched off stays as it is. True when it was rewritten.
    bool claimEntryOfAnotherCopy();
    bool addToLoginItems();
    bool removeFromLoginItems();

    QString autostartFolder() const { return m_folder; }
    QString entryPath() const;

signals:
    void isInLoginItemsChanged(bool inLoginItems);
    // A change could not be made; `message` says why, for an alert.
    void failed(const QString& message);

private:
    void folderChanged();
    void watch();
    bool startsAgent(const QString& entryPath) const;
    bool writeEntry();
    // What the entry's Exec key holds (with the TryExec line when the paths
    // do not fit the launcher).
    QString execLine() const;
    void settle(bool present);

    const QString m_folder;
    const QString m_program;
    QFileSystemWatcher m_watcher;
    bool m_isInLoginItems = false;
};
