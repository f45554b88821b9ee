#include "transfer/FASPCallBackClass.h"
#include "core/NotificationCenter.h"
#include "transfer/FASPMangerController.h"
#include "transfer/fasp/CallbackFunctor.h"
#include "transfer/fasp/EngineJob.h"
#include "transfer/fasp/Environment.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Aspera::FaspManager;

namespace {

JobStats jobWith(quint64 written, quint64 elapsed, quint32 errorCode = 0)
{
    JobStats job;
    job.jobId = QStringLiteral("job-1");
    job.sourcePath = QStringLiteral("/tmp/T.wav");
    job.destinationPath = QStringLiteral("U/T/T.wav");
    job.writtenBytes = written;
    job.elapsedMilliseconds = elapsed;
    job.sessionErrorCode = errorCode;
    job.errorDescription = QStringLiteral("@ERROR: auth failed on module upload");
    return job;
}

FileStats fileOf(quint64 size, quint64 written)
{
    return {QStringLiteral("/tmp/T.wav"), size, written};
}

} // namespace

TEST(FASPCallBackClass, EveryNotificationCarriesEveryKeyAndOnlyItsOwnEventFlag)
{
    const QStringList always{"FASP_JobID",
                             "FASP_JobState",
                             "FASP_JobSrcPath",
                             "FASP_JobDestPath",
                             "FASP_TotalElapsedMSec",
                             "FASP_TotalWrittenBytes",
                             "FASP_MeasuredLinkRateKbps",
                             "FASP_TotalTransferredBytes",
                             "FASP_FileSize",
                             "FASP_FileWrittenBytes",
                             "FASP_TransferRateBps",
                             "FASP_PercentUploadCompleted",
                             "FASP_EventCode",
                             "FASP_SessionErrorCode",
                             "FASP_SessionErrorDescription",
                             "FASP_EventCodeIsFileStop",
                             "FASP_EventCodeIsSessionStart",
                             "FASP_EventCodeIsSessionError",
                             "FASP_SessionErrorIsUserCanceled"};
    const struct {
        int event;
        QString onlyKey;
    } cases[] = {
        {ProgressEvent, "FASP_EventCodeIsProgress"},
        {RateModificationEvent, "FASP_EventCodeIsRateModification"},
        {SessionStopEvent, "FASP_EventCodeIsSessionStop"},
        {SessionStartEvent, {}},
        {FileStopEvent, {}},
        {SessionErrorEvent, {}},
    };
    for (const auto& entry : cases) {
        const QVariantMap info = FASPCallBackClass::notificationInfo(entry.event, jobWith(10, 20), fileOf(100, 10));
        for (const QString& key : always)
            EXPECT_TRUE(info.contains(key)) << entry.event << " lacks " << key.toStdString();
        EXPECT_EQ(info.size(), always.size() + (entry.onlyKey.isEmpty() ? 0 : 1)) << entry.event;
        if (!entry.onlyKey.isEmpty()) {
            EXPECT_TRUE(info.value(entry.onlyKey).toBool()) << entry.event;
        }
        EXPECT_EQ(info.value("FASP_EventCode").toInt(), entry.event);
        EXPECT_EQ(info.value("FASP_EventCodeIsFileStop").toBool(), entry.event == FileStopEvent);
        EXPECT_EQ(info.value("FASP_EventCodeIsSessionStart").toBool(), entry.event == SessionStartEvent);
        EXPECT_EQ(info.value("FASP_EventCodeIsSessionError").toBool(), entry.event == SessionErrorEvent);
        EXPECT_EQ(info.value("FASP_SessionErrorDescription").toString(),
                  entry.event == SessionErrorEvent ? QStringLiteral("@ERROR: auth failed on module upload")
                                                   : QStringLiteral("No Error"));
    }
}

TEST(FASPCallBackClass, RateAndPercentFollowTheWrittenBytesAndAreZeroWithoutThem)
{
    const struct {
        quint64 written, elapsed, size;
        double rate, percent;
    } cases[] = {
        {0, 0, 1000, 0, 0},
        {0, 5000, 1000, 0, 0},
        {0, 5000, 0, 0, 0},
        {500, 2000, 1000, 250, 50},
        {1000, 500, 1000, 2000, 100},
        // Bytes already there before any time was measured (a resumed file):
        // no rate rather than an infinite one.
        {400, 0, 1000, 0, 40},
    };
    for (const auto& entry : cases) {
        const QVariantMap info = FASPCallBackClass::notificationInfo(
            ProgressEvent, jobWith(entry.written, entry.elapsed), fileOf(entry.size, entry.written));
        EXPECT_DOUBLE_EQ(info.value("FASP_TransferRateBps").toDouble(), entry.rate)
            << entry.written << "/" << entry.elapsed;
        EXPECT_DOUBLE_EQ(info.value("FASP_PercentUploadCompleted").toDouble(), entry.percent) << entry.written;
    }
}

TEST(FASPCallBackClass, ASessionErrorWithCode28IsAUserCancelAndGoesAsTheErrorNotification)
{
    NotificationCenter center;
    QStringList names;
    QList<bool> cancels;
    center.addObserverForName({}, nullptr, [&](const Notification& notification) {
        names << notification.name;
        cancels << notification.userInfo.value("FASP_SessionErrorIsUserCanceled").toBool();
    });
    FASPCallBackClass callback(center);
    callback.ReceiveCallback(SessionErrorEvent, jobWith(0, 10, userCancelledErrorCode), fileOf(10, 0));
    callback.ReceiveCallback(SessionErrorEvent, jobWith(0, 10, 5), fileOf(10, 0));
    callback.ReceiveCallback(ProgressEvent, jobWith(5, 10, 0), fileOf(10, 5));
    EXPECT_EQ(names,
              (QStringList{"FASP_UploadErrorNotification", "FASP_UploadErrorNotification",
                           "FASP_UploadPogressNotification"}));
    EXPECT_EQ(cancels, (QList<bool>{true, false, false}));
}

TEST(FASPMangerController, TheRateIsTheSettingOr10000WithAMinimumOf1000AndTheFixedParameters)
{
    const struct {
        quint64 setting, target;
        QString bwlimit;
    } cases[] = {{0, 10000, "--bwlimit=1220"}, {2000, 2000, "--bwlimit=244"}, {80000, 80000, "--bwlimit=9765"}};
    for (const auto& entry : cases) {
        const XferParams params = FASPMangerController::transferParameters(entry.setting);
        EXPECT_EQ(params.targetRateKbps, entry.target);
        EXPECT_EQ(params.minimumRateKbps, 1000u);
        EXPECT_TRUE(params.encryption);
        EXPECT_EQ(params.ratePolicy, XferParams::Fair);
        EXPECT_FALSE(params.createDirectory);
        EXPECT_EQ(params.resumeCheck, XferParams::ResumeFullChecksum);
        EXPECT_EQ(params.cookie, QStringLiteral("kc efcbth znpjqo"));
        const QStringList arguments = EngineJob::rsyncArguments(params, "/tmp/T.wav", "rsync://u@h/upload/U/T/T.wav");
        EXPECT_TRUE(arguments.contains(entry.bwlimit)) << arguments.join(' ').toStdString();
        EXPECT_TRUE(arguments.contains("--append-verify"));
        EXPECT_FALSE(arguments.contains("--mkpath"));
        EXPECT_EQ(arguments.mid(arguments.size() - 2), (QStringList{"/tmp/T.wav", "rsync://u@h/upload/U/T/T.wav"}));
    }
}

TEST(EngineJob, ReadsTheWrittenBytesFromProgressLinesOnly)
{
    EXPECT_EQ(EngineJob::progressBytes("     32,768   1%    0.00kB/s    0:00:00  "), 32768);
    EXPECT_EQ(EngineJob::progressBytes("  3,000,000 100%   61.52MB/s    0:00:00 (xfr#1, to-chk=0/1)"), 3000000);
    EXPECT_EQ(EngineJob::progressBytes("Total bytes sent: 3,001,048"), -1);
    EXPECT_EQ(EngineJob::progressBytes("sending incremental file list"), -1);
}

TEST(Environment, TheEngineProgramsAreLookedForBesideAscpBeforeThePath)
{
    QTemporaryDir sharedSupport;
    ASSERT_TRUE(sharedSupport.isValid());
    Environment::SetFasp2AscpPath(sharedSupport.filePath(QStringLiteral("ascp")));
    const QString system = QStandardPaths::findExecutable(QStringLiteral("rsync"));
    ASSERT_FALSE(system.isEmpty()) << "rsync is needed";
    EXPECT_EQ(Environment::engineProgram(QStringLiteral("rsync")), system);

    // A site's own build, put where the vendor's program would go.
    QFile own(sharedSupport.filePath(QStringLiteral("rsync")));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.close();
    EXPECT_EQ(Environment::engineProgram(QStringLiteral("rsync")), system) << "a file that cannot run is passed over";
    own.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(Environment::engineProgram(QStringLiteral("rsync")), QFileInfo(own).absoluteFilePath());
    EXPECT_TRUE(Environment::engineProgram(QStringLiteral("no-such-engine-program")).isEmpty());
    Environment::SetFasp2AscpPath(QString());
}
