#include "tarn-receive/ConsoleAgentAlerts.h"

#include "common/Console.h"

int ConsoleAgentAlerts::runAlert(const Alert& alert)
{
    QString text = alert.localizedMessage();
    const QString informative = alert.localizedInformative();
    if (!informative.isEmpty())
        text += QLatin1Char(' ') + informative.trimmed();
    m_console.error(text);
    return alert.buttonKeys.isEmpty() ? 0 : int(alert.buttonKeys.size()) - 1;
}
