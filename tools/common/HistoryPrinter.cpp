#include "common/HistoryPrinter.h"

#include "common/Console.h"
#include "core/StringAdditions.h"
#include "core/TransferHistory.h"

#include <QJsonDocument>

namespace HistoryPrinter {

QString textLine(const TransferHistoryEntry& entry)
{
    QString outcome;
    switch (entry.outcome) {
    case TransferHistoryEntry::Outcome::Completed:
        outcome = QStringLiteral("completed");
        break;
    case TransferHistoryEntry::Outcome::Failed:
        outcome = QStringLiteral("failed");
        break;
    case TransferHistoryEntry::Outcome::Cancelled:
        outcome = QStringLiteral("cancelled");
        break;
    }
    const bool upload = !entry.to.isEmpty();
    QString line = entry.ended.toUTC().toString(Qt::ISODate) + QLatin1Char(' ') + outcome + QLatin1Char(' ')
        + escapedControlCharacters(entry.name)
        + (upload ? QStringLiteral(" to ") + escapedControlCharacters(entry.to)
                  : QStringLiteral(" from ") + escapedControlCharacters(entry.from));
    if (!entry.path.isEmpty())
        line += (upload ? QStringLiteral(" <- ") : QStringLiteral(" -> ")) + escapedControlCharacters(entry.path);
    if (entry.outcome != TransferHistoryEntry::Outcome::Completed)
        line += QStringLiteral(": ") + escapedControlCharacters(entry.message.simplified());
    line += QStringLiteral(", %1 bytes, %2 s").arg(entry.bytes).arg(entry.seconds, 0, 'f', 1);
    return line + QLatin1Char('\n');
}

QString jsonLine(const TransferHistoryEntry& entry)
{
    return QString::fromUtf8(QJsonDocument(entry.toJson()).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
}

void print(const QString& path, bool json, Console& console)
{
    TransferHistory history(path);
    QString setAside;
    if (!history.load(&setAside) && !setAside.isEmpty())
        console.error(QStringLiteral("the history could not be read; it is kept as %1").arg(setAside));
    for (const TransferHistoryEntry& entry : history.entries())
        console.result(json ? jsonLine(entry) : textLine(entry));
}

} // namespace HistoryPrinter
