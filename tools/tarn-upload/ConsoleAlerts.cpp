#include "tarn-upload/ConsoleAlerts.h"

#include "common/Console.h"
#include "core/Localization.h"
#include "core/Logging.h"

namespace {

// Compared with a request's messageKey, not with its localised text, so the language in use has no
// effect on the match.
const QStringList answeredQuestions = {
    QStringLiteral("ResumeBrokenUploadsAlert"),
    QStringLiteral("CancelUploadsWarning"),
    QStringLiteral("HasAssetsOnQuitAlert"),
};

} // namespace

ConsoleAlerts::ConsoleAlerts(Console& console)
    : m_console(console)
{
}

QString ConsoleAlerts::text(const Alert& request)
{
    const QString message = request.localizedMessage().trimmed();
    const QString informative = request.localizedInformative().trimmed();
    if (informative.isEmpty())
        return message;
    return message.isEmpty() ? informative : message + QLatin1Char(' ') + informative;
}

int ConsoleAlerts::runAlert(const Alert& request)
{
    const QString shown = text(request);
    if (answeredQuestions.contains(request.messageKey)) {
        tarnLog("Answered \"%s\" with \"%s\"", qUtf8Printable(shown),
                qUtf8Printable(tarnLocalizedString(request.buttonKeys.value(0))));
        return 0;
    }
    // A sound file shorter than 30 seconds is kept when the user says so;
    // a command line was told to send it.
    if (request.informativeKey == QLatin1String("UnsafeAssetDurrationInformativeText")) {
        tarnLog("Answered \"%s\" with \"%s\"", qUtf8Printable(shown),
                qUtf8Printable(tarnLocalizedString(request.buttonKeys.value(0))));
        m_console.error(QStringLiteral("note: %1 Yes: the command line named it.").arg(shown));
        return 0;
    }
    tarnLog("Alert: %s", qUtf8Printable(shown));
    m_errors.append(shown);
    m_console.error(shown);
    return 0;
}
