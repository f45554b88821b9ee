#include "tarn-receive/ConsoleAgentAlerts.h"

#include "common/Console.h"
#include "core/Localization.h"

int ConsoleAgentAlerts::runAlert(const Alert& alert)
{
    QString text = filledFormat(tarnLocalizedString(alert.messageKey), alert.messageArguments);
    const QString informative = alert.informativeKey.isEmpty()
        ? alert.informativeText
        : filledFormat(tarnLocalizedString(alert.informativeKey), alert.informativeArguments);
    if (!informative.isEmpty())
        text += QLatin1Char(' ') + informative.trimmed();
    m_console.error(text);
    return alert.buttonKeys.isEmpty() ? 0 : int(alert.buttonKeys.size()) - 1;
}
