#include "app/WatchFolder.h"

#include "app/TARNUpload_AppDelegate.h"

#include "core/Logging.h"
#include "core/PrivateFolder.h"
#include "core/SafePaths.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace {

const QString stateKey = QStringLiteral("state");
const QString reasonKey = QStringLiteral("reason");
const QString deviceKey = QStringLiteral("device");
const QString inodeKey = QStringLiteral("inode");
const QString handedState = QStringLiteral("handed");
const QString committedState = QStringLiteral("committed");
const QString failedState = QStringLiteral("failed");

struct Identity {
    bool exists = false;
    qint64 device = 0;
    qint64 inode = 0;
};

// The entry itself, not where a link leads: a rename keeps it.
Identity identityOf(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return {true, qint64(status.st_dev), qint64(status.st_ino)};
}

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

const QString WatchFolder::metadataFileName = QStringLiteral(".tarn-metadata");
const QString WatchFolder::sentFolderName = QStringLiteral("sent");
const QString WatchFolder::failedFolderName = QStringLiteral("failed");

QString WatchFolder::defaultJournalPath(const QString& folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QByteArray key
        = QCryptographicHash::hash(
              QFile::encodeName(canonical.isEmpty() ? QFileInfo(folder).absoluteFilePath() : canonical),
              QCryptographicHash::Sha1)
              .toHex()
              .left(16);
    // Beside the upload history, in the uploader's state folder.
    return QDir(TARNUpload_AppDelegate::defaultStateFolder())
        .filePath(QStringLiteral("watch-%1.json").arg(QString::fromLatin1(key)));
}

WatchFolder::WatchFolder(const QString& folder, const QString& journalPath, Sender sender, QObject* parent)
    : QObject(parent)
    , m_folder(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()))
    , m_journalPath(journalPath)
    , m_sender(std::move(sender))
{
    m_poll.setSingleShot(false);
    connect(&m_poll, &QTimer::timeout, this, &WatchFolder::scan);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &WatchFolder::scan);
}

WatchFolder::~WatchFolder() = default;

void WatchFolder::setSettleMilliseconds(int milliseconds)
{
    m_settleMilliseconds = std::max(0, milliseconds);
    // A file is looked at a few times within its settle time, and at least
    // once a second, for a change that inotify did not report (a write
    // into a file already open, a network file system).
    m_poll.setInterval(std::clamp(m_settleMilliseconds / 4, 20, 1000));
}

bool WatchFolder::start(QString* error)
{
    const QFileInfo info(m_folder);
    if (!info.isDir()) {
        *error = QStringLiteral("%1: not a folder").arg(m_folder);
        return false;
    }
    for (const QString& name : {sentFolderName, failedFolderName}) {
        const QString path = QDir(m_folder).filePath(name);
        const QFileInfo sub(path);
        if (sub.isSymLink() || (sub.exists() && !sub.isDir())) {
            *error = QStringLiteral("%1: something other than a folder stands there").arg(path);
            return false;
        }
        if (!QDir().mkpath(path)) {
            *error = QStringLiteral("%1: cannot be made").arg(path);
            return false;
        }
    }
    const QString stateFolder = QFileInfo(m_journalPath).absolutePath();
    // The state home may not be there yet on a fresh account.
    QDir().mkpath(QFileInfo(stateFolder).absolutePath());
    if (!PrivateFolder::makeOwnFolder(stateFolder, error))
        return false;
    QFile journal(m_journalPath);
    if (journal.exists()) {
        if (!journal.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("%1: %2").arg(m_journalPath, journal.errorString());
            return false;
        }
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(journal.readAll(), &parseError);
        if (!document.isObject()) {
            *error = QStringLiteral("%1: not the watch folder's journal (%2)")
                         .arg(m_journalPath, parseError.errorString());
            return false;
        }
        m_journal = document.object();
    }
    if (!writeJournal(error))
        return false;

    setSettleMilliseconds(m_settleMilliseconds);
    m_running = true;
    m_stopping = false;
    tarnLog("Watching %s (settle time %d ms)", qUtf8Printable(m_folder), m_settleMilliseconds);
    recover();
    m_watcher.addPath(m_folder);
    m_poll.start();
    setStatus(QStringLiteral("Watching %1").arg(m_folder));
    QTimer::singleShot(0, this, &WatchFolder::scan);
    return true;
}

void WatchFolder::stop()
{
    if (!m_running)
        return;
    m_stopping = true;
    m_poll.stop();
    m_watcher.removePaths(m_watcher.directories());
    if (isBusy())
        setStatus(QStringLiteral("Stopping once %1 has ended").arg(m_current));
    endIfStopping();
}

QString WatchFolder::statusText() const
{
    return m_status;
}

void WatchFolder::recover()
{
    // What a kill left half done. Handed-on files stay in the journal: the
    // scan finds them again and hands them on at once.
    const QStringList names = m_journal.keys();
    for (const QString& name : names) {
        const QJsonObject entry = m_journal.value(name).toObject();
        const QString path = QDir(m_folder).filePath(name);
        const Identity identity = identityOf(path);
        if (!SafePaths::isPlainFileName(name) || !identity.exists
            || identity.device != entry.value(deviceKey).toInteger()
            || identity.inode != entry.value(inodeKey).toInteger()) {
            // Moved before the journal heard of it, or removed: nothing is
            // left to do with it.
            m_journal.remove(name);
            continue;
        }
        if (entry.value(stateKey).toString() != handedState)
            settle(name);
    }
    writeJournal();
}

bool WatchFolder::isIgnored(const QString& name) const
{
    return name.startsWith(QLatin1Char('.')) || name.endsWith(QLatin1String(".part")) || name == sentFolderName
        || name == failedFolderName;
}

QString WatchFolder::refusal(const QString& name) const
{
    const QFileInfo entry(QDir(m_folder).filePath(name));
    if (entry.isSymLink()) {
        const QFileInfo target(entry.canonicalFilePath());
        if (entry.canonicalFilePath().isEmpty() || !target.exists())
            return QStringLiteral("a symbolic link to nothing (%1)").arg(entry.symLinkTarget());
        if (!target.isFile())
            return QStringLiteral("a symbolic link to %1, which is not a regular file").arg(entry.symLinkTarget());
    } else if (!entry.isFile()) {
        return QStringLiteral("not a regular file");
    }
    if (!entry.isReadable())
        return QStringLiteral("not readable");
    return QString();
}

void WatchFolder::scan()
{
    if (!m_running || m_stopping)
        return;
    const QDir dir(m_folder);
    const QStringList names
        = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QHash<QString, Candidate> seen;
    const qint64 time = now();
    for (const QString& name : names) {
        if (isIgnored(name) || name == m_current || !SafePaths::isPlainFileName(name))
            continue;
        // A link is judged by what it leads to: that is what grows.
        const QFileInfo info(dir.filePath(name));
        Candidate candidate = m_candidates.value(name);
        const qint64 size = info.exists() ? info.size() : -1;
        const qint64 modified = info.exists() ? info.lastModified().toMSecsSinceEpoch() : 0;
        if (candidate.size != size || candidate.modified != modified || candidate.stableSince == 0) {
            candidate.size = size;
            candidate.modified = modified;
            candidate.stableSince = time;
        }
        seen.insert(name, candidate);
    }
    m_candidates = seen;
    handOnNext();
}

void WatchFolder::handOnNext()
{
    if (isBusy() || !m_running || m_stopping)
        return;
    const qint64 time = now();
    QStringList ready;
    for (auto candidate = m_candidates.cbegin(); candidate != m_candidates.cend(); ++candidate) {
        // One the journal holds as handed on was stable before a kill.
        const bool handedOn = m_journal.value(candidate.key()).toObject().value(stateKey).toString() == handedState;
        if (handedOn || time - candidate->stableSince >= m_settleMilliseconds)
            ready.append(candidate.key());
    }
    if (ready.isEmpty())
        return;
    ready.sort();
    const QString name = ready.first();
    m_candidates.remove(name);
    const QString path = QDir(m_folder).filePath(name);
    const Identity identity = identityOf(path);
    if (!identity.exists) {
        QTimer::singleShot(0, this, &WatchFolder::scan);
        return;
    }
    QJsonObject entry = m_journal.value(name).toObject();
    if (entry.value(deviceKey).toInteger() != identity.device || entry.value(inodeKey).toInteger() != identity.inode)
        entry = QJsonObject();
    if (!entry.isEmpty() && entry.value(stateKey).toString() != handedState) {
        // Decided before, and its move failed: only the move is tried
        // again, a settle time later; it is never sent twice.
        if (settle(name))
            writeJournal();
        else
            setStatus(QStringLiteral("Cannot move %1 out of the way; trying again").arg(name));
        QTimer::singleShot(0, this, &WatchFolder::scan);
        return;
    }
    entry.insert(deviceKey, identity.device);
    entry.insert(inodeKey, identity.inode);
    const QString refused = refusal(name);
    if (!refused.isEmpty()) {
        entry.insert(stateKey, failedState);
        entry.insert(reasonKey, refused);
        m_journal.insert(name, entry);
        m_current = name;
        finish(name, Outcome::Failed, refused);
        return;
    }
    entry.insert(stateKey, handedState);
    m_journal.insert(name, entry);
    QString error;
    if (!writeJournal(&error)) {
        // Without the journal a kill could send the file twice: nothing
        // goes until it can be written.
        setStatus(QStringLiteral("Cannot write the journal: %1").arg(error));
        return;
    }
    m_current = name;
    setStatus(QStringLiteral("Sending %1").arg(name));
    tarnLog("Watch folder: handing on %s", qUtf8Printable(name));
    emit fileHandedOn(name);
    const QString metadata = QDir(m_folder).filePath(metadataFileName);
    auto called = std::make_shared<bool>(false);
    m_sender(path, QFileInfo(metadata).isFile() ? metadata : QString(),
             [this, name, called](Outcome outcome, const QString& reason) {
                 if (*called)
                     return;
                 *called = true;
                 finish(name, outcome, reason);
             });
}

void WatchFolder::finish(const QString& name, Outcome outcome, const QString& reason)
{
    QJsonObject entry = m_journal.value(name).toObject();
    if (outcome == Outcome::Unfinished) {
        // Kept as handed on: the next start hands it on again.
        tarnLog("Watch folder: %s did not finish: %s", qUtf8Printable(name), qUtf8Printable(reason));
    } else {
        entry.insert(stateKey, outcome == Outcome::Sent ? committedState : failedState);
        if (outcome == Outcome::Failed)
            entry.insert(reasonKey, reason.isEmpty() ? QStringLiteral("it failed for an unknown reason") : reason);
        m_journal.insert(name, entry);
        writeJournal();
    }
    // The move waits for the sender to let go of the file.
    QTimer::singleShot(0, this, [this, name, outcome, reason] {
        if (outcome != Outcome::Unfinished && settle(name))
            writeJournal();
        const QString movedTo = outcome == Outcome::Unfinished ? QString() : m_lastMoved;
        const QString why = outcome == Outcome::Failed && reason.isEmpty()
            ? QStringLiteral("it failed for an unknown reason")
            : reason;
        m_current.clear();
        emit fileFinished(name, outcome, why, movedTo);
        if (m_stopping) {
            endIfStopping();
            return;
        }
        setStatus(QStringLiteral("Watching %1").arg(m_folder));
        QTimer::singleShot(0, this, &WatchFolder::scan);
    });
}

bool WatchFolder::settle(const QString& name)
{
    m_lastMoved.clear();
    const QJsonObject entry = m_journal.value(name).toObject();
    const QString state = entry.value(stateKey).toString();
    QString error;
    if (state == committedState) {
        m_lastMoved = moveInto(name, sentFolderName, &error);
    } else if (state == failedState) {
        const QString reason = entry.value(reasonKey).toString();
        m_lastMoved = moveInto(name, failedFolderName, &error);
        if (!m_lastMoved.isEmpty()) {
            // Beside it, under the name it now has.
            QSaveFile note(m_lastMoved + QStringLiteral(".txt"));
            if (note.open(QIODevice::WriteOnly)) {
                note.write(reason.toUtf8() + '\n');
                note.commit();
            }
        }
    } else {
        return false;
    }
    if (m_lastMoved.isEmpty()) {
        tarnLog("Watch folder: cannot move %s: %s", qUtf8Printable(name), qUtf8Printable(error));
        return false;
    }
    m_journal.remove(name);
    return true;
}

QString WatchFolder::moveInto(const QString& name, const QString& subfolder, QString* error) const
{
    const QDir target(QDir(m_folder).filePath(subfolder));
    const QFileInfo base(name);
    QString moved = target.filePath(name);
    // A file of that name sent before keeps its place; this one gets a
    // number.
    for (int number = 2; QFileInfo(moved).exists() || QFileInfo(moved).isSymLink()
         || QFileInfo(moved + QStringLiteral(".txt")).exists();
         ++number) {
        const QString suffix = base.completeSuffix();
        moved = target.filePath(suffix.isEmpty()
                                    ? QStringLiteral("%1 (%2)").arg(name).arg(number)
                                    : QStringLiteral("%1 (%2).%3").arg(base.baseName()).arg(number).arg(suffix));
    }
    if (!SafePaths::isInside(moved, m_folder)) {
        *error = QStringLiteral("%1 is outside the folder").arg(moved);
        return QString();
    }
    // A rename moves the entry itself: a link stays a link, and where it
    // leads is not touched.
    if (::rename(QFile::encodeName(QDir(m_folder).filePath(name)).constData(), QFile::encodeName(moved).constData())
        != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return QString();
    }
    return moved;
}

bool WatchFolder::writeJournal(QString* error)
{
    QSaveFile file(m_journalPath);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    file.write(QJsonDocument(m_journal).toJson(QJsonDocument::Compact));
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void WatchFolder::setStatus(const QString& text)
{
    if (text == m_status)
        return;
    m_status = text;
    emit statusChanged(text);
}

void WatchFolder::endIfStopping()
{
    if (!m_stopping || isBusy() || !m_running)
        return;
    m_running = false;
    m_stopping = false;
    setStatus(QStringLiteral("Stopped"));
    emit stopped();
}
