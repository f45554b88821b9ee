#include "tarn-receive/TextResultFormatter.h"

#include "core/StringAdditions.h"
#include "core/TransferHistory.h"
#include "tarn-receive/AssetResult.h"

QString TextResultFormatter::format(const AssetResult& result) const
{
    // Names, paths and messages come from the service: none of them may end
    // the line or steer the terminal.
    QString line = AssetResult::outcomeName(result.outcome) + QLatin1Char(' ') + escapedControlCharacters(result.name);
    switch (result.outcome) {
    case AssetResult::Outcome::Completed:
        // A file handed to the media library and then put away has no path.
        if (!result.path.isEmpty())
            line += QStringLiteral(" -> ") + escapedControlCharacters(result.path);
        break;
    case AssetResult::Outcome::Failed:
        // A message of several lines (a tool's output) stays on this one.
        line += QStringLiteral(": ") + escapedControlCharacters(result.message.simplified());
        break;
    case AssetResult::Outcome::Cancelled:
        break;
    }
    return line + QLatin1Char('\n');
}

QString TextResultFormatter::formatHistoryEntry(const TransferHistoryEntry& entry) const
{
    const bool completed = entry.outcome == TransferHistoryEntry::Outcome::Completed;
    QString line = entry.ended.toUTC().toString(Qt::ISODate)
        + (completed ? QStringLiteral(" completed ") : QStringLiteral(" failed "))
        + escapedControlCharacters(entry.name) + QStringLiteral(" from ") + escapedControlCharacters(entry.from);
    if (!entry.path.isEmpty())
        line += QStringLiteral(" -> ") + escapedControlCharacters(entry.path);
    if (!completed)
        line += QStringLiteral(": ") + escapedControlCharacters(entry.message.simplified());
    line += QStringLiteral(", %1 bytes, %2 s").arg(entry.bytes).arg(entry.seconds, 0, 'f', 1);
    return line + QLatin1Char('\n');
}
