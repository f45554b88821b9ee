#include "tarn-upload/TextReportFormatter.h"

#include "tarn-upload/UploadReport.h"

namespace {

// "  probe: type=Video, width=1920, ..." on a line of its own; nothing when
// there are no values.
QString valuesLine(const char* heading, const UploadReport::Values& values)
{
    if (values.isEmpty())
        return {};
    QStringList parts;
    for (const auto& [name, value] : values)
        parts.append(name + QLatin1Char('=') + value.toString().simplified());
    return QStringLiteral("  %1: %2\n").arg(QLatin1String(heading), parts.join(QStringLiteral(", ")));
}

} // namespace

QString TextReportFormatter::format(const UploadReport& report) const
{
    QString text;
    for (const UploadReport::Asset& asset : report.assets) {
        if (asset.outcome == UploadReport::Outcome::Committed || asset.outcome == UploadReport::Outcome::Imported) {
            text += QStringLiteral("%1 %2 (MD5 %3, %4 bytes)\n")
                        .arg(UploadReport::outcomeName(asset.outcome), asset.name, asset.md5)
                        .arg(asset.size);
            text += valuesLine("probe", asset.probe) + valuesLine("qa", asset.qa);
            for (const QAReportVerdict& verdict : asset.qaVerdicts)
                text += QStringLiteral("  qa %1: %2: %3\n")
                            .arg(QString::fromStdString(verdict.test), QString::fromStdString(verdict.word),
                                 QString::fromStdString(verdict.summary).simplified());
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
