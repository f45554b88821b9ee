#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

class ApplicationBundle;

// Calls the handlers of a script that ships in an application's resources
// folder as "scripts/<name>": an executable started once per call with the
// handler's name and then the handler's arguments as its own arguments (an
// argument list, never through a shell), in the user's environment, with
// nothing on standard input.
//
// A handler answers on standard output with one JSON object and exit status 0:
//   {"result": "text"}              a value, always a string
//   {} or {"result": null}          no value
// White space around the object is allowed. Anything else is a script error:
// no answer, an answer that is not such an object (other members, a result
// that is neither a string nor null, more than one value), an exit status
// other than 0, death by a signal, no exit within the time-out. On a time-out
// the script and the processes it started (its process group) are killed.
//
// A call blocks the calling thread until the script exits or the time-out
// passes; no event loop runs meanwhile.
class ScriptRunner {
public:
    struct Reply {
        enum class Outcome { Value, NoValue, Error };

        Outcome outcome = Outcome::NoValue;
        // The handler's value when the outcome is Value, else null.
        QString value;
        // When the outcome is Error: what the script wrote on standard error,
        // trimmed and cut to maximumErrorMessageLength characters, or a
        // sentence saying what happened when it wrote nothing there (and
        // always for a time-out or an answer that is not understood).
        QString errorMessage;

        bool hasValue() const { return outcome == Outcome::Value; }
        bool isError() const { return outcome == Outcome::Error; }
    };

    static constexpr std::chrono::milliseconds defaultTimeout{60000};
    static constexpr qsizetype maximumErrorMessageLength = 1000;

    // The script `name` of the bundle's "scripts" folder, or nothing when it
    // cannot be loaded: the name is not a plain file name, or there is no
    // executable file of that name.
    static std::optional<ScriptRunner> scriptNamed(const QString& name, const ApplicationBundle& bundle);

    const QString& path() const { return m_path; }

    // How long one call may take before the script is killed; defaultTimeout
    // unless set.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    std::chrono::milliseconds timeout() const { return m_timeout; }

    // Runs the handler `handler` with `arguments`, each passed as it is.
    Reply callHandler(const QString& handler, const QStringList& arguments = {}) const;

private:
    explicit ScriptRunner(const QString& path);

    QString m_path;
    std::chrono::milliseconds m_timeout = defaultTimeout;
};
