#include "TextReportFormatter.h"

#include "UploadReport.h"

QString TextReportFormatter::format(const UploadReport& report) const
{
    QString text;
    for (const UploadReport::Asset& asset : report.assets) {
        if (asset.outcome == UploadReport::Outcome::Committed) {
            text += QStringLiteral("committed %1 (MD5 %2, %3 bytes)\n").arg(asset.name, asset.md5).arg(asset.size);
            continue;
        }
        // A message may run over several lines; the report keeps one line
        // per file.
        QString message = asset.message.simplified();
        text += UploadReport::outcomeName(asset.outcome) + QLatin1Char(' ') + asset.name
            + (message.isEmpty() ? QString() : QStringLiteral(": ") + message) + QLatin1Char('\n');
    }
    return text;
}
