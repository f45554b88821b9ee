#include "launch/LoginItemsController.h"

#include "core/Logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>

namespace {

// The launcher the entry runs: the shell (always there) starts the agent when
// its program is still installed, and otherwise removes the entry, so that
// removing the package leaves no entry behind that starts nothing. The paths
// stand in single quotes, so that the line holds no character the desktop
// entry format escapes (readers differ on those escapes: systemd's autostart
// generator keeps the backslash of a "\$" that GLib takes as "$"). Paths that hold such a
// character themselves are left to TryExec instead (launcherFits).
QString launcherScript(const QString& program, const QString& entry)
{
    return QStringLiteral("if [ -x '%1' ]; then exec '%1'; fi; rm -f -- '%2'").arg(program, entry);
}

bool launcherFits(const QString& path)
{
    static const QString escaped = QStringLiteral("'\"`$\\%\n\r\t");
    return std::none_of(path.begin(), path.end(), [](QChar c) { return escaped.contains(c); });
}

// The program behind the launcher, or nothing when `script` is none of ours.
QString programOfLauncher(const QString& script)
{
    static const QRegularExpression launcher(
        QStringLiteral("^if \\[ -x '([^']*)' \\]; then exec '\\1'; fi; rm -f -- '[^']*'$"));
    const QRegularExpressionMatch match = launcher.match(script);
    return match.hasMatch() ? match.captured(1) : QString();
}

// A value of the desktop entry format with its string escapes undone (\\ \s
// \n \t \r); an unknown escape is kept as written, for the Exec quoting.
QString unescapedValue(const QString& value)
{
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            text += c;
            continue;
        }
        const QChar next = value.at(++i);
        if (next == QLatin1Char('\\'))
            text += QLatin1Char('\\');
        else if (next == QLatin1Char('s'))
            text += QLatin1Char(' ');
        else if (next == QLatin1Char('n'))
            text += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            text += QLatin1Char('\t');
        else if (next == QLatin1Char('r'))
            text += QLatin1Char('\r');
        else
            text += QLatin1Char('\\') + next;
    }
    return text;
}

// The words of an Exec line (its string escapes undone), with the quoting and
// escapes of the desktop entry format undone.
QStringList wordsOfExec(const QString& exec)
{
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                word += exec.at(++i);
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
}

// The program an Exec line starts: the agent's program behind the launcher,
// else its first word.
QString programOfExec(const QString& exec)
{
    const QStringList words = wordsOfExec(exec);
    if (words.size() == 3 && (words.at(0) == QLatin1String("sh") || words.at(0) == QLatin1String("/bin/sh"))
        && words.at(1) == QLatin1String("-c")) {
        const QString program = programOfLauncher(words.at(2));
        if (!program.isEmpty())
            return program;
    }
    return words.value(0);
}

// One word quoted for an Exec line: inside double quotes, the quote,
// backquote, dollar sign and backslash are escaped with a backslash, and every
// backslash is then doubled for the string escapes of the format.
QString quotedForExec(const QString& word)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : word) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QStringLiteral("\\\\");
        quoted += c == QLatin1Char('\\') ? QStringLiteral("\\\\") : QString(c);
    }
    // "%" starts a field code in an Exec line.
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return quoted + QLatin1Char('"');
}

} // namespace

LoginItemsController::LoginItemsController(const QString& autostartFolder, const QString& programPath, QObject* parent)
    : QObject(parent)
    , m_folder(QDir::cleanPath(autostartFolder))
    , m_program(QDir::cleanPath(programPath))
{
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &LoginItemsController::folderChanged);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &LoginItemsController::folderChanged);
    // Watching starts before the first scan, so a change made during the scan still triggers
    // another one.
    watch();
    m_isInLoginItems = isApplicationInItemList();
}

LoginItemsController::~LoginItemsController() = default;

// The QCoreApplication must exist before the first call, because the program path is read from it
// then and kept.
LoginItemsController& LoginItemsController::sharedInstance()
{
    // Made once, under the lock the language puts around a local static.
    static LoginItemsController* instance
        = new LoginItemsController(defaultAutostartFolder(), QCoreApplication::applicationFilePath());
    return *instance;
}

QString LoginItemsController::defaultAutostartFolder()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is treated like an unset one, so the folder does not depend on the working
    // directory.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

QString LoginItemsController::entryPath() const
{
    return m_folder + QLatin1Char('/') + entryFileName;
}

void LoginItemsController::setIsInLoginItems(bool inLoginItems)
{
    // Listeners hear the requested state before the disk is touched. If turning on fails with no
    // entry present, they get true, then the failure, then false from settle. The disk work runs
    // even when the flag is unchanged, which restores an entry that has gone missing.
    const bool changed = inLoginItems != m_isInLoginItems;
    m_isInLoginItems = inLoginItems;
    if (changed)
        emit isInLoginItemsChanged(inLoginItems);
    const bool done = inLoginItems ? addToLoginItems() : removeFromLoginItems();
    if (!done)
        settle(isApplicationInItemList());
}

namespace {

// What an entry starts: its program (empty when none) and whether the desktop
// runs it at all.
struct EntryLaunch {
    QString program;
    bool enabled = true;
};

EntryLaunch readEntry(const QString& path)
{
    EntryLaunch launch;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return launch;
    QTextStream in(&file);
    bool inEntry = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Exec"))
            launch.program = programOfExec(unescapedValue(value));
        else if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            launch.enabled = false;
        else if (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false"))
            launch.enabled = false;
    }
    return launch;
}

} // namespace

bool LoginItemsController::startsAgent(const QString& path) const
{
    const EntryLaunch launch = readEntry(path);
    if (!launch.enabled || launch.program.isEmpty())
        return false;
    const QString resolved = QDir::cleanPath(launch.program);
    return resolved == m_program || resolved.startsWith(m_program + QLatin1Char('/'));
}

bool LoginItemsController::claimEntryOfAnotherCopy()
{
    // Nothing to take over, or this program starts already through an entry
    // of its own (a second one would start it twice).
    if (!QFileInfo::exists(entryPath()) || isApplicationInItemList())
        return false;
    const EntryLaunch launch = readEntry(entryPath());
    if (!launch.enabled || launch.program.isEmpty())
        return false;
    tarnLog("The autostart entry %s starts %s; it now starts %s", qUtf8Printable(entryPath()),
            qUtf8Printable(launch.program), qUtf8Printable(m_program));
    if (!writeEntry())
        return false;
    settle(true);
    return true;
}

bool LoginItemsController::isApplicationInItemList() const
{
    const QFileInfoList entries
        = QDir(m_folder).entryInfoList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (startsAgent(entry.filePath()))
            return true;
    }
    return false;
}

bool LoginItemsController::addToLoginItems()
{
    if (isApplicationInItemList())
        return true;
    return writeEntry();
}

QString LoginItemsController::execLine() const
{
    if (launcherFits(m_program) && launcherFits(entryPath()))
        return QStringLiteral("sh -c ") + quotedForExec(launcherScript(m_program, entryPath()));
    return quotedForExec(m_program) + QStringLiteral("\nTryExec=") + m_program;
}

bool LoginItemsController::writeEntry()
{
    if (!QDir().mkpath(m_folder)) {
        tarnLog("The autostart folder %s cannot be made", qUtf8Printable(m_folder));
        emit failed(QStringLiteral("The folder %1 cannot be made.").arg(m_folder));
        return false;
    }
    QSaveFile file(entryPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        QTextStream out(&file);
        out << "[Desktop Entry]\n"
            << "Type=Application\n"
            << "Name=Tarn App\n"
            << "Exec=" << execLine() << "\n"
            << "Icon=com.fenwhist.tarnapp\n"
            << "X-GNOME-Autostart-enabled=true\n";
        out.flush();
    }
    if (!file.commit()) {
        tarnLog("The autostart entry %s cannot be written: %s", qUtf8Printable(entryPath()),
                qUtf8Printable(file.errorString()));
        emit failed(
            QStringLiteral("The autostart entry %1 cannot be written: %2").arg(entryPath(), file.errorString()));
        return false;
    }
    watch();
    return true;
}

bool LoginItemsController::removeFromLoginItems()
{
    // One failure does not stop the loop, but it makes the caller rescan. A missing folder lists
    // nothing and counts as success.
    bool removed = true;
    const QFileInfoList entries
        = QDir(m_folder).entryInfoList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (!startsAgent(entry.filePath()))
            continue;
        if (!QFile::remove(entry.filePath())) {
            tarnLog("The autostart entry %s cannot be removed", qUtf8Printable(entry.filePath()));
            emit failed(QStringLiteral("The autostart entry %1 cannot be removed.").arg(entry.filePath()));
            removed = false;
        }
    }
    return removed;
}

void LoginItemsController::watch()
{
    // The watch list is rebuilt from scratch, since entries come and go and a replaced file can
    // drop out of the watcher.
    const QStringList watched = m_watcher.directories() + m_watcher.files();
    if (!watched.isEmpty())
        m_watcher.removePaths(watched);
    QStringList paths;
    if (QFileInfo(m_folder).isDir()) {
        paths << m_folder;
        // An edit in place (a switch turned off) changes a file, not the folder.
        for (const QFileInfo& entry :
             QDir(m_folder).entryInfoList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Hidden))
            paths << entry.filePath();
    } else if (QFileInfo(m_folder).dir().exists()) {
        // Without the folder, its parent is watched so that its creation is noticed; if the parent
        // is missing too, nothing is watched.
        paths << QFileInfo(m_folder).path();
    }
    if (!paths.isEmpty())
        m_watcher.addPaths(paths);
}

void LoginItemsController::folderChanged()
{
    // Renewing the watches before the scan leaves no gap in which a change could go unseen.
    watch();
    settle(isApplicationInItemList());
}

// Emits only on a real change: after a successful add, the watcher's rescan finds true against
// true and stays silent.
void LoginItemsController::settle(bool present)
{
    // Follows what the folder holds; adding or removing would change nothing.
    if (present == m_isInLoginItems)
        return;
    m_isInLoginItems = present;
    emit isInLoginItemsChanged(present);
}
