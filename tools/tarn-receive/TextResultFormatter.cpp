#include "tarn-receive/TextResultFormatter.h"

#include "core/StringAdditions.h"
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
