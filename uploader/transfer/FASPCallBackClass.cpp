#include "transfer/FASPCallBackClass.h"

#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "transfer/fasp/CallbackFunctor.h"

using namespace Aspera::FaspManager;

QVariantMap FASPCallBackClass::notificationInfo(int eventCode, const JobStats& job, const FileStats& file)
{
    const quint64 written = job.writtenBytes;
    // Nothing written, or no time yet to measure it over: no rate.
    const double rate
        = written > 0 && job.elapsedMilliseconds > 0 ? double(written) / (double(job.elapsedMilliseconds) / 1000.0) : 0;
    const double percent = written > 0 && file.size > 0 ? double(written) / double(file.size) * 100.0 : 0;
    const bool isError = eventCode == SessionErrorEvent;

    QVariantMap info{
        {QStringLiteral("FASP_JobID"), job.jobId},
        {QStringLiteral("FASP_JobState"), job.state},
        {QStringLiteral("FASP_JobSrcPath"), job.sourcePath},
        {QStringLiteral("FASP_JobDestPath"), job.destinationPath},
        {QStringLiteral("FASP_TotalElapsedMSec"), QVariant::fromValue<quint64>(job.elapsedMilliseconds)},
        {QStringLiteral("FASP_TotalWrittenBytes"), QVariant::fromValue<quint64>(written)},
        {QStringLiteral("FASP_MeasuredLinkRateKbps"), QVariant::fromValue<uint>(job.measuredLinkRateKbps)},
        {QStringLiteral("FASP_TotalTransferredBytes"), QVariant::fromValue<quint64>(job.transferredBytes)},
        {QStringLiteral("FASP_FileSize"), QVariant::fromValue<quint64>(file.size)},
        {QStringLiteral("FASP_FileWrittenBytes"), QVariant::fromValue<quint64>(file.writtenBytes)},
        {QStringLiteral("FASP_TransferRateBps"), rate},
        {QStringLiteral("FASP_PercentUploadCompleted"), percent},
        {QStringLiteral("FASP_EventCode"), eventCode},
        {QStringLiteral("FASP_SessionErrorCode"), QVariant::fromValue<uint>(job.sessionErrorCode)},
        {QStringLiteral("FASP_SessionErrorDescription"), isError ? job.errorDescription : QStringLiteral("No Error")},
        {QStringLiteral("FASP_EventCodeIsFileStop"), eventCode == FileStopEvent},
        {QStringLiteral("FASP_EventCodeIsSessionStart"), eventCode == SessionStartEvent},
        {QStringLiteral("FASP_EventCodeIsSessionError"), isError},
        {QStringLiteral("FASP_SessionErrorIsUserCanceled"), isError && job.sessionErrorCode == userCancelledErrorCode},
    };
    if (eventCode == ProgressEvent)
        info.insert(QStringLiteral("FASP_EventCodeIsProgress"), true);
    if (eventCode == RateModificationEvent)
        info.insert(QStringLiteral("FASP_EventCodeIsRateModification"), true);
    if (eventCode == SessionStopEvent)
        info.insert(QStringLiteral("FASP_EventCodeIsSessionStop"), true);
    return info;
}

void FASPCallBackClass::ReceiveCallback(int eventCode, const JobStats& job, const FileStats& file)
{
    const QVariantMap info = notificationInfo(eventCode, job, file);
    if (eventCode == SessionErrorEvent) {
        tarnLog("\nSession error id:%s  Reason: %s\n", qUtf8Printable(job.jobId), qUtf8Printable(job.errorDescription));
        m_center.postNotification(uploadErrorNotification, nullptr, info);
    } else {
        m_center.postNotification(uploadProgressNotification, nullptr, info);
    }
}
