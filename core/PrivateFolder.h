#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

// A program's private working folder, where transfers and copies are written
// before they are filed. It is the user's alone, so that nobody else can read
// a delivery on its way or put a file or a link where one is about to be
// written (as they could in a folder of a predictable name under the shared
// /tmp): created with mode 0700, and refused when it is a link or belongs to
// someone else. A lock keeps a second process from emptying it under the
// first. Emptied when opened and when destroyed, unless it is opened to keep
// what it holds (the partial downloads and the journal that must outlive a
// kill, a quit or a reboot).
class PrivateFolder {
public:
    enum class Contents { Emptied, Kept };

    PrivateFolder() = default;
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // $XDG_RUNTIME_DIR/<name> when that variable names a folder, else
    // <XDG cache>/<name>/tmp.
    static QString defaultPath(const QString& name);
    // $XDG_STATE_HOME/<name> when that variable is an absolute path, else
    // ~/.local/state/<name>: a folder that survives a reboot.
    static QString defaultStatePath(const QString& name);

    // Makes `path` a folder of this user's only (mode 0700), or accepts one
    // that already is, tightening its mode; false, with `error` set, when a
    // link or a file stands in its place, or it belongs to someone else.
    static bool makeOwnFolder(const QString& path, QString* error);

    // Makes (or checks) the folder, locks it and, unless `contents` is Kept,
    // empties it; false, with `error` set, when it is unsafe, cannot be made
    // or is in use. A kept folder is not emptied when destroyed either.
    bool open(const QString& path, QString* error, Contents contents = Contents::Emptied);

    const QString& path() const { return m_path; }
    // Removes everything in the folder but its lock.
    void empty() const;
    // Removes the folder with all it holds and lets go of it.
    void remove();

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    Contents m_contents = Contents::Emptied;
};
