#include "tarn-receive/TextResultFormatter.h"

#include "tarn-receive/AssetResult.h"

QString TextResultFormatter::format(const AssetResult& result) const
{
    QString line = AssetResult::outcomeName(result.outcome) + QLatin1Char(' ') + result.name;
    switch (result.outcome) {
    case AssetResult::Outcome::Completed:
        // A file handed to the media library and then put away has no path.
        if (!result.path.isEmpty())
            line += QStringLiteral(" -> ") + result.path;
        break;
    case AssetResult::Outcome::Failed:
        // A message of several lines (a tool's output) stays on this one.
        line += QStringLiteral(": ") + result.message.simplified();
        break;
    case AssetResult::Outcome::Cancelled:
        break;
    }
    return line + QLatin1Char('\n');
}
