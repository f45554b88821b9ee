#include "app/UploadHistory.h"

#include "catalogue/Asset.h"
#include "core/Localization.h"
#include "core/Logging.h"

#include <QDateTime>

#include <algorithm>

QString UploadSummary::headline() const
{
    if (failures.isEmpty() && cancelled.isEmpty())
        return uploaded.size() == 1 ? tarnLocalizedString(QStringLiteral("UploadSummaryOneFileUploaded"))
                                    : filledFormat(tarnLocalizedString(QStringLiteral("UploadSummaryFilesUploaded")),
                                                   {QString::number(uploaded.size())});
    QStringList parts{
        filledFormat(tarnLocalizedString(QStringLiteral("UploadSummaryUploaded")), {QString::number(uploaded.size())})};
    if (!failures.isEmpty())
        parts << filledFormat(tarnLocalizedString(QStringLiteral("UploadSummaryFailed")),
                              {QString::number(failures.size())});
    if (!cancelled.isEmpty())
        parts << filledFormat(tarnLocalizedString(QStringLiteral("UploadSummaryCancelled")),
                              {QString::number(cancelled.size())});
    return parts.join(QStringLiteral(", "));
}

QString UploadSummary::details() const
{
    if (failures.isEmpty())
        return uploaded.join(QLatin1Char('\n'));
    QStringList lines;
    for (const Failure& failure : failures)
        lines << failure.name + QStringLiteral(": ") + failure.message.simplified();
    return lines.join(QLatin1Char('\n'));
}

QString UploadSummary::text() const
{
    if (failures.isEmpty())
        return headline();
    QStringList causes;
    for (const Failure& failure : failures)
        causes << failure.name + QStringLiteral(": ") + failure.message.simplified();
    return headline() + QStringLiteral(": ") + causes.join(QStringLiteral("; "));
}

UploadSessionHistory::UploadSessionHistory(const QString& historyPath, const QString& receiver)
    : m_path(historyPath)
    , m_receiver(receiver)
{
}

void UploadSessionHistory::begin(const QList<Asset*>& assets)
{
    m_files.clear();
    m_summary = UploadSummary();
    for (const Asset* asset : assets) {
        if (!asset)
            continue;
        // A record made before its import finished has no kind yet; its
        // name tells it.
        const QString kind
            = asset->assetType().isEmpty() ? Asset::calculateAssetTypeWithPath(asset->filePath()) : asset->assetType();
        m_files.append(
            {asset->fileName(), kind, asset->filePath(), std::max<qint64>(0, asset->assetSizeValue()), false});
    }
    m_clock.start();
}

bool UploadSessionHistory::hasEnded(const QString& fileName) const
{
    for (const File& file : m_files) {
        if (file.name == fileName)
            return file.ended;
    }
    return false;
}

void UploadSessionHistory::assetEnded(const QString& fileName, TransferHistoryEntry::Outcome outcome,
                                      const QString& message)
{
    for (File& file : m_files) {
        if (file.name == fileName && !file.ended) {
            record(file, outcome, message);
            return;
        }
    }
}

void UploadSessionHistory::endSession(TransferHistoryEntry::Outcome outcome, const QString& message)
{
    for (File& file : m_files) {
        if (!file.ended)
            record(file, outcome, message);
    }
}

void UploadSessionHistory::record(File& file, TransferHistoryEntry::Outcome outcome, const QString& message)
{
    file.ended = true;
    // The files go one after the other: each one's time runs from the end
    // of the one before (or the session's start) to its own end.
    const double seconds = m_clock.isValid() ? double(m_clock.restart()) / 1000.0 : 0.0;
    switch (outcome) {
    case TransferHistoryEntry::Outcome::Completed:
        m_summary.uploaded << file.name;
        break;
    case TransferHistoryEntry::Outcome::Failed:
        m_summary.failures.append({file.name, message});
        break;
    case TransferHistoryEntry::Outcome::Cancelled:
        m_summary.cancelled << file.name;
        break;
    }
    if (m_path.isEmpty())
        return;
    TransferHistoryEntry entry;
    entry.name = file.name;
    entry.kind = file.kind;
    entry.to = m_receiver;
    entry.ended = QDateTime::currentDateTimeUtc();
    entry.path = file.source;
    entry.outcome = outcome;
    entry.message = outcome == TransferHistoryEntry::Outcome::Completed ? QString() : message;
    entry.bytes = file.bytes;
    entry.seconds = seconds;
    QString error;
    if (!TransferHistory(m_path).record(entry, &error))
        tarnLog("The upload of %s is not in the history: %s", qUtf8Printable(file.name), qUtf8Printable(error));
}
