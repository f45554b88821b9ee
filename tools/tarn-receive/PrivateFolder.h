#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

// The run's private working folder, where the transports write and the run's
// own settings lie. It is the user's alone, so that nobody else can read a
// delivery on its way or put a file or a link where one is about to be
// written (as they could in a folder of a predictable name under the shared
// /tmp): created with mode 0700, and refused when it is a link or belongs to
// someone else. A lock keeps a second run from emptying it under the first.
// Emptied when opened and when destroyed.
class PrivateFolder {
public:
    PrivateFolder() = default;
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // $XDG_RUNTIME_DIR/tarn-receive when that variable names a folder,
    // else <XDG cache>/tarn-receive/tmp.
    static QString defaultPath();

    // Makes (or checks) the folder, locks it and empties it; false, with
    // `error` set, when it is unsafe, cannot be made or is in use.
    bool open(const QString& path, QString* error);

    const QString& path() const { return m_path; }
    // Removes everything in the folder but its lock.
    void empty() const;

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};
