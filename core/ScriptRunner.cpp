#include "core/ScriptRunner.h"

#include "core/ApplicationBundle.h"
#include "core/SafePaths.h"
#include "core/StringAdditions.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace {

// What is kept of a script's output; the rest is read and dropped, so that a
// runaway script cannot fill the agent's memory.
constexpr qsizetype kMaximumAnswerBytes = 1024 * 1024;
constexpr qsizetype kMaximumErrorBytes = 64 * 1024;
// How often the pipes are emptied into the bounded buffers while waiting.
constexpr int kDrainIntervalMs = 100;
// Starting takes this long at most whatever the time-out, so that a short
// time-out on a loaded machine is not mistaken for a script that cannot start.
constexpr qint64 kStartPatienceMs = 5000;
// After SIGKILL a process ends at once; this only keeps a stuck kernel wait from
// hanging the caller.
constexpr int kReapPatienceMs = 5000;

using Reply = ScriptRunner::Reply;

Reply errorReply(const QString& message)
{
    return {Reply::Outcome::Error, QString(), message};
}

// False when some of `bytes` did not fit.
bool appendBounded(QByteArray& buffer, const QByteArray& bytes, qsizetype limit)
{
    const qsizetype room = std::max<qsizetype>(limit - buffer.size(), 0);
    buffer.append(bytes.left(room));
    return bytes.size() <= room;
}

QString boundedMessage(const QByteArray& bytes)
{
    QString message = trim(QString::fromUtf8(bytes));
    if (message.size() <= ScriptRunner::maximumErrorMessageLength)
        return message;
    qsizetype cut = ScriptRunner::maximumErrorMessageLength - 1;
    // Never leave half of a surrogate pair at the end.
    if (message.at(cut - 1).isHighSurrogate())
        --cut;
    return message.left(cut) + QChar(0x2026);
}

Reply replyForAnswer(const QByteArray& answer)
{
    const Reply notUnderstood = errorReply(QStringLiteral("The script's answer is not understood."));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(answer.trimmed(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return notUnderstood;
    const QJsonObject object = document.object();
    if (object.isEmpty())
        return {};
    if (object.size() != 1 || !object.contains(QStringLiteral("result")))
        return notUnderstood;
    const QJsonValue result = object.value(QStringLiteral("result"));
    if (result.isNull())
        return {};
    if (!result.isString())
        return notUnderstood;
    return {Reply::Outcome::Value, result.toString(), QString()};
}

} // namespace

ScriptRunner::ScriptRunner(const QString& path)
    : m_path(path)
{
}

std::optional<ScriptRunner> ScriptRunner::scriptNamed(const QString& name, const ApplicationBundle& bundle)
{
    if (!SafePaths::isPlainFileName(name))
        return std::nullopt;
    const QString path = QDir(bundle.resourcesPath()).filePath(QStringLiteral("scripts/") + name);
    const QFileInfo info(path);
    if (!info.isFile() || !info.isExecutable())
        return std::nullopt;
    return ScriptRunner(path);
}

ScriptRunner::Reply ScriptRunner::callHandler(const QString& handler, const QStringList& arguments) const
{
    QProcess process;
    process.setProgram(m_path);
    process.setArguments(QStringList{handler} + arguments);
    // A script that reads its input must not wait for an agent that never writes.
    process.setStandardInputFile(QProcess::nullDevice());
    // A group of its own, so that a time-out also ends whatever the script started.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });

    const QDeadlineTimer deadline(m_timeout);
    process.start();
    if (!process.waitForStarted(static_cast<int>(std::max(deadline.remainingTime(), kStartPatienceMs))))
        return errorReply(QStringLiteral("The script cannot be started: ") + process.errorString());

    QByteArray answer;
    QByteArray errors;
    bool answerFits = true;
    const auto drain = [&] {
        answerFits = appendBounded(answer, process.readAllStandardOutput(), kMaximumAnswerBytes) && answerFits;
        // The message is cut far below this anyway.
        appendBounded(errors, process.readAllStandardError(), kMaximumErrorBytes);
    };
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        process.waitForFinished(static_cast<int>(std::min<qint64>(deadline.remainingTime(), kDrainIntervalMs)));
        drain();
    }

    if (process.state() != QProcess::NotRunning) {
        const qint64 pid = process.processId();
        if (pid <= 0 || ::kill(static_cast<pid_t>(-pid), SIGKILL) != 0)
            process.kill();
        process.waitForFinished(kReapPatienceMs);
        const auto seconds = std::chrono::duration<double>(m_timeout).count();
        return errorReply(QStringLiteral("The script did not answer within %1 seconds.").arg(seconds));
    }
    drain();

    const QString message = boundedMessage(errors);
    if (process.exitStatus() == QProcess::CrashExit)
        return errorReply(message.isEmpty() ? QStringLiteral("The script crashed.") : message);
    if (process.exitCode() != 0)
        return errorReply(message.isEmpty()
                              ? QStringLiteral("The script failed with exit status %1.").arg(process.exitCode())
                              : message);
    if (!answerFits)
        return errorReply(QStringLiteral("The script's answer is too long."));
    return replyForAnswer(answer);
}
