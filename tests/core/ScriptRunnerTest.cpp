#include "core/ScriptRunner.h"

#include "core/ApplicationBundle.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

using Outcome = ScriptRunner::Reply::Outcome;

#include <ostream>

// Lets gtest print a QString as readable text when a comparison fails. It stands outside the
// unnamed namespace because gtest finds it by argument-dependent lookup, which for QString
// searches the global namespace only.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << qPrintable(text) << '"';
}

namespace {

// A file that cannot be opened gives the same empty result as an empty file; processHasEnded()
// relies on this to notice a process whose /proc entry is gone.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True once the process is gone or a zombie nobody has reaped yet: either way
// it runs no more.
bool processHasEnded(const QByteArray& pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid.trimmed())));
    if (stat.isEmpty())
        return true;
    // The process name in parentheses may itself hold spaces or parentheses, so the state letter
    // is located from the last closing one. In "1234 (sleep) S 1" that is index 11, and the state
    // is at index 13.
    const qsizetype state = stat.lastIndexOf(')') + 2;
    return state < stat.size() && stat.at(state) == 'Z';
}

// Each test has a resources folder of its own with the scripts it writes.
class ScriptRunnerTest : public testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs without its folder.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("resources/scripts")));
    }

    QString scriptPath(const QString& name) const { return dir.filePath(QStringLiteral("resources/scripts/") + name); }
    QString scratch(const QString& name) const { return dir.filePath(name); }

    // Puts the shell's interpreter line before the body and replaces a script of the same name.
    void writeScript(const QString& name, const QByteArray& body,
                     QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                         | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther)
    {
        QFile file(scriptPath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.write("#!/bin/sh\n" + body + "\n") > 0);
        // Closing flushes the buffered text, and Linux refuses to execute a file that is still
        // open for writing.
        file.close();
        ASSERT_TRUE(file.setPermissions(permissions));
    }

    std::optional<ScriptRunner> load(const QString& name) const
    {
        return ScriptRunner::scriptNamed(name, ApplicationBundle(dir.filePath(QStringLiteral("resources"))));
    }

    // Overwrites the "handlers" script on every call, which lets a table of cases reuse one
    // folder. The ASSERT macros cannot be used in a function that returns a value, so a failed
    // load is recorded and a default reply is returned.
    ScriptRunner::Reply run(const QByteArray& body, const QStringList& arguments = {})
    {
        writeScript(QStringLiteral("handlers"), body);
        const auto script = load(QStringLiteral("handlers"));
        EXPECT_TRUE(script.has_value());
        return script ? script->callHandler(QStringLiteral("handler"), arguments) : ScriptRunner::Reply();
    }

    // Deletes the folder with its scripts when the fixture is destroyed; gtest creates a fixture
    // for each test.
    QTemporaryDir dir;
};

struct AnswerCase {
    const char* name;
    QByteArray body;
    Outcome outcome;
    QString value;
};

TEST_F(ScriptRunnerTest, ReadsTheAnswerOfAHandlerThatExitsNormally)
{
    const AnswerCase cases[] = {
        {"a value", R"(printf '{"result": "done"}\n')", Outcome::Value, QStringLiteral("done")},
        {"a value with escapes", R"(printf '{"result":"caf\\u00e9 \\"q\\" a\\\\b\\nc"}')", Outcome::Value,
         QStringLiteral("caf\u00e9 \"q\" a\\b\nc")},
        {"the empty text", R"(echo '{"result": ""}')", Outcome::Value, QStringLiteral("")},
        {"white space around", R"(printf '\n  {"result":"x"}  \n\n')", Outcome::Value, QStringLiteral("x")},
        {"noise on standard error", R"(echo warning >&2; echo '{"result":"x"}')", Outcome::Value, QStringLiteral("x")},
        {"the empty object", "echo '{}'", Outcome::NoValue, QString()},
        {"a null result", R"(echo '{"result": null}')", Outcome::NoValue, QString()},
        {"no answer", "exit 0", Outcome::Error, QString()},
        {"not JSON", "echo 'result: done'", Outcome::Error, QString()},
        {"a number", R"(echo '{"result": 5}')", Outcome::Error, QString()},
        {"a list", R"(echo '{"result": ["a"]}')", Outcome::Error, QString()},
        {"another member", R"(echo '{"result": "a", "extra": 1}')", Outcome::Error, QString()},
        {"only another member", R"(echo '{"value": "a"}')", Outcome::Error, QString()},
        {"an array", "echo '[]'", Outcome::Error, QString()},
        {"two objects", "echo '{}{}'", Outcome::Error, QString()},
        {"a cut answer", R"(printf '{"result": "do')", Outcome::Error, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = run(c.body);
        EXPECT_EQ(reply.outcome, c.outcome);
        EXPECT_EQ(reply.value, c.value);
        // QString compares null and empty as equal, so nullness is checked separately. It tells a
        // script that answered with empty text from one that gave no value.
        EXPECT_EQ(reply.value.isNull(), c.value.isNull());
        EXPECT_EQ(reply.hasValue(), c.outcome == Outcome::Value);
        EXPECT_EQ(reply.isError(), !reply.errorMessage.isEmpty());
    }
}

struct FailureCase {
    const char* name;
    QByteArray body;
    QString message;
};

TEST_F(ScriptRunnerTest, AFailedHandlerIsAnErrorWithWhatTheScriptSaid)
{
    const QString longLine(3000, QLatin1Char('x'));
    // A non-zero exit or a signal makes the call fail even if a valid answer was printed, as the
    // first row shows. Trimmed standard error becomes the message, and a generic text stands in
    // when the script wrote nothing there. An overlong message is cut to one less than the maximum
    // and gets an ellipsis, so the result has exactly the maximum length.
    const FailureCase cases[] = {
        {"an exit status with a message", "echo '  The library is locked.  ' >&2; echo '{\"result\":\"x\"}'; exit 3",
         QStringLiteral("The library is locked.")},
        {"a message over several lines", "printf 'first\\nsecond\\n\\n' >&2; exit 1", QStringLiteral("first\nsecond")},
        {"an exit status alone", "exit 4", QStringLiteral("The script failed with exit status 4.")},
        {"a crash", "kill -TERM $$", QStringLiteral("The script crashed.")},
        {"a crash with a message", "echo 'about to fail' >&2; kill -KILL $$", QStringLiteral("about to fail")},
        {"a long message", "printf '%03000d' 0 | tr 0 x >&2; exit 1",
         longLine.left(ScriptRunner::maximumErrorMessageLength - 1) + QChar(0x2026)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = run(c.body);
        EXPECT_EQ(reply.outcome, Outcome::Error);
        EXPECT_TRUE(reply.value.isNull());
        EXPECT_EQ(reply.errorMessage, c.message);
    }
}

TEST_F(ScriptRunnerTest, AnAnswerThatIsTooLongIsAnError)
{
    // The two million characters are wrapped in well-formed JSON, so it is the length and not the
    // syntax that is refused.
    const auto reply = run(R"(printf '{"result":"'; head -c 2000000 /dev/zero | tr '\0' x; printf '"}')");
    EXPECT_EQ(reply.outcome, Outcome::Error);
    EXPECT_EQ(reply.errorMessage, QStringLiteral("The script's answer is too long."));
}

TEST_F(ScriptRunnerTest, ArgumentsArriveAsTheyWereGiven)
{
    const QString record = scratch(QStringLiteral("arguments"));
    // The file that three of the arguments would create if a shell evaluated them on the way; it
    // must not exist afterwards.
    const QString marker = scratch(QStringLiteral("evaluated"));
    const QStringList arguments{
        QStringLiteral("two words"),
        QStringLiteral("it's \"quoted\""),
        QStringLiteral("line\nbreak\n\n"),
        QStringLiteral("$(touch ") + marker + QStringLiteral(")"),
        QStringLiteral("`touch ") + marker + QStringLiteral("`"),
        QStringLiteral("; touch ") + marker,
        QStringLiteral("$HOME ${PATH} $1"),
        QStringLiteral("-n"),
        QStringLiteral("--"),
        QString(),
        QStringLiteral("back\\slash \\\\ \\n"),
        QStringLiteral("* ? [a] ~"),
        QStringLiteral("\u00dcn\u00efc\u00f8d\u00e9 \u266b \U0001F3B5"),
        QStringLiteral(" \t leading and trailing \t "),
    };
    // The script records its arguments with a NUL after each. An argument can never contain that
    // character, so line breaks, empty arguments and trailing blanks can be told apart in the
    // record.
    const auto reply = run("printf '%s\\0' \"$@\" > '" + record.toUtf8() + "'; echo '{}'", arguments);

    EXPECT_EQ(reply.outcome, Outcome::NoValue) << qPrintable(reply.errorMessage);
    QStringList received = QString::fromUtf8(readFile(record)).split(QChar(0));
    // Each argument ends with a NUL, so the split leaves one empty piece at the end. Taking it off
    // also proves that the record was not cut short.
    ASSERT_EQ(received.takeLast(), QString());
    // The handler's name arrives as the first argument, before those of the caller.
    EXPECT_EQ(received, QStringList{QStringLiteral("handler")} + arguments);
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(ScriptRunnerTest, TheScriptRunsInTheUsersEnvironmentWithNothingOnItsInput)
{
    // Set before the call because a child process gets its copy of the environment when it starts,
    // and removed afterwards so that later tests do not see it.
    qputenv("TARN_SCRIPT_RUNNER_TEST", "from the user");
    // Without an input of its own the read would wait for the agent until the time-out.
    const auto reply = run(R"(read -r line; printf '{"result": "%s|%s"}' "$TARN_SCRIPT_RUNNER_TEST" "$line")");
    qunsetenv("TARN_SCRIPT_RUNNER_TEST");

    EXPECT_EQ(reply.outcome, Outcome::Value) << qPrintable(reply.errorMessage);
    // Nothing after the bar means that read met the end of its input and left the variable empty.
    EXPECT_EQ(reply.value, QStringLiteral("from the user|"));
}

TEST_F(ScriptRunnerTest, AScriptThatDoesNotAnswerInTimeIsKilledWithWhatItStarted)
{
    const QString childPid = scratch(QStringLiteral("child.pid"));
    // The shell starts a background child, notes its process id and waits, so two processes are
    // alive when the time runs out. Killing only the shell would leave the sleep running for
    // minutes.
    writeScript(QStringLiteral("slow"),
                "sleep 300 & echo $! > '" + childPid.toUtf8() + "'; wait; echo '{\"result\":\"late\"}'");
    auto script = load(QStringLiteral("slow"));
    ASSERT_TRUE(script.has_value());
    EXPECT_EQ(script->timeout(), ScriptRunner::defaultTimeout);
    script->setTimeout(std::chrono::milliseconds(300));

    const auto reply = script->callHandler(QStringLiteral("handler"));

    EXPECT_EQ(reply.outcome, Outcome::Error);
    EXPECT_EQ(reply.errorMessage, QStringLiteral("The script did not answer within 0.3 seconds."));
    const QByteArray pid = readFile(childPid);
    // Without a process id the path would become /proc//stat, the system-wide statistics, and the
    // loop below would wait its full 30 seconds for nothing.
    ASSERT_FALSE(pid.trimmed().isEmpty());
    // SIGKILL has been sent to the whole group; wait for it to land.
    QDeadlineTimer patience(30000);
    while (!processHasEnded(pid) && !patience.hasExpired())
        QThread::msleep(20);
    EXPECT_TRUE(processHasEnded(pid));
    // If the runner left the child alive, end it here so that a failed test does not leave a
    // sleeping process behind.
    if (!processHasEnded(pid))
        ::kill(pid.trimmed().toInt(), SIGKILL);
}

TEST_F(ScriptRunnerTest, AScriptThatIsMissingOrNotRunnableCannotBeLoaded)
{
    writeScript(QStringLiteral("readable"), "echo '{}'", QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("resources/scripts/folder")));
    writeScript(QStringLiteral("handlers"), "echo '{}'");
    // Beside the scripts folder, reachable only by leaving it.
    QFile::copy(scriptPath(QStringLiteral("handlers")), dir.filePath(QStringLiteral("resources/outside")));

    // The last two names lead to runnable files, so it is the form of the name that is refused and
    // not a missing target. The others name nothing, a file without execute permission, or a
    // folder.
    for (const QString& name : {QStringLiteral("missing"), QStringLiteral("readable"), QStringLiteral("folder"),
                                QStringLiteral(""), QStringLiteral("."), QStringLiteral(".."),
                                QStringLiteral("../outside"), QStringLiteral("folder/../handlers")}) {
        SCOPED_TRACE(qPrintable(name));
        EXPECT_FALSE(load(name).has_value());
    }
    // The same file that was refused through "folder/../handlers" loads under its plain name.
    const auto script = load(QStringLiteral("handlers"));
    ASSERT_TRUE(script.has_value());
    EXPECT_EQ(script->path(), scriptPath(QStringLiteral("handlers")));
}

TEST_F(ScriptRunnerTest, AScriptThatCannotStartIsAnError)
{
    // Executable by its mode, but neither a program nor a script the system can start.
    QFile file(scriptPath(QStringLiteral("broken")));
    // Written by hand because writeScript() would put a working interpreter line first. Loading
    // succeeds on the file's mode alone, and the failure appears only when the handler is called.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/nonexistent/interpreter\n");
    file.close();
    ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const auto script = load(QStringLiteral("broken"));
    ASSERT_TRUE(script.has_value());

    const auto reply = script->callHandler(QStringLiteral("handler"));

    EXPECT_EQ(reply.outcome, Outcome::Error);
    // Only the beginning is compared; the reason that follows is left open and printed if the
    // check fails.
    EXPECT_TRUE(reply.errorMessage.startsWith(QStringLiteral("The script cannot be started: ")))
        << qPrintable(reply.errorMessage);
}

} // namespace
