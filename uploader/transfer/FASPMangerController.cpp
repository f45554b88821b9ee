#include "transfer/FASPMangerController.h"

#include "app/UploadEnvironment.h"
#include "core/Defaults.h"
#include "core/Logging.h"
#include "core/SettingsKeys.h"
#include "transfer/FASPCallBackClass.h"
#include "transfer/fasp/Environment.h"
#include "transfer/fasp/JobOrder.h"
#include "transfer/fasp/Manager.h"

#include <QCoreApplication>
#include <QDir>

using namespace Aspera::FaspManager;

std::atomic<bool> FASPMangerController::jobRunning{false};

namespace {

QMutex instanceMutex;
FASPMangerController* instance = nullptr;

} // namespace

FASPMangerController& FASPMangerController::sharedFASPManagerController(UploadEnvironment& environment)
{
    QMutexLocker lock(&instanceMutex);
    if (!instance)
        instance = new FASPMangerController(environment);
    instance->m_environment = &environment;
    return *instance;
}

FASPMangerController::FASPMangerController(UploadEnvironment& environment)
    : m_environment(&environment)
    , m_ascpClientPath(defaultAscpClientPath())
    , m_user(QStringLiteral("tarnAspera"))
{
    tarnLogLine(QStringLiteral("INIT called"));
    readServer();
}

QString FASPMangerController::defaultAscpClientPath()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../libexec/tarn/ascp"));
}

void FASPMangerController::readServer()
{
    m_server = m_environment->loginCredentials().value(QStringLiteral("asperaHost")).toString();
}

XferParams FASPMangerController::transferParameters(quint64 maxRate)
{
    XferParams params;
    params.targetRateKbps = maxRate != 0 ? maxRate : 10000;
    params.minimumRateKbps = 1000;
    params.encryption = true;
    params.ratePolicy = XferParams::Fair;
    params.createDirectory = false;
    params.resumeCheck = XferParams::ResumeFullChecksum;
    params.cookie = QStringLiteral("kc efcbth znpjqo");
    return params;
}

void FASPMangerController::uploadFile(const QString& path, const QString& destination, const QString&,
                                      const QString& passphrase, quint64 maxRate)
{
    // New credentials may name another server: the one of this moment.
    readServer();
    Environment::SetFasp2AscpPath(m_ascpClientPath);
    Location source = Location::CreateLocal();
    source.AddFilepath(path);
    Location target = Location::CreateRemote(m_server, m_user, passphrase);
    target.AddFilepath(destination);
    XferParams params = transferParameters(maxRate);
    params.trustedCertificates = m_environment->defaults().stringForKey(SettingsKeys::asperaTrustedCertificates);
    const JobOrder order(source, target, params);
    tarnLogLine(QStringLiteral("Aspera source and destination configured"));
    tarnLog("Transfer engine: rsync over TLS, target rate %llu kbps; not applied by it: minimum rate %llu kbps, "
            "rate policy %d, cookie",
            static_cast<unsigned long long>(params.targetRateKbps),
            static_cast<unsigned long long>(params.minimumRateKbps), params.ratePolicy);

    Manager* manager = Manager::GetInstance();
    manager->SetDebugLevel(2);
    auto callback = std::make_shared<FASPCallBackClass>(m_environment->localCenter());
    m_currentJobId = manager->LaunchJob(
        order,
        std::make_shared<CallbackFunctor<FASPCallBackClass>>(std::move(callback), &FASPCallBackClass::ReceiveCallback));
    jobRunning = true;
    tarnLogLine(QStringLiteral("Job started"));
}

void FASPMangerController::pauseCurrentJob()
{
    if (m_currentJobId.isEmpty())
        return;
    try {
        Manager::GetInstance()->ControlJob(Manager::Pause, m_currentJobId);
    } catch (const ManagerError& error) {
        tarnLog("Unable to pause the transfer: %s", error.what());
    }
}

bool FASPMangerController::stopJobs()
{
    if (m_currentJobId.isEmpty())
        return false;
    try {
        Manager::GetInstance()->ControlJob(Manager::Cancel, m_currentJobId);
        return true;
    } catch (const ManagerError&) {
        return false;
    }
}

void FASPMangerController::destroyManager()
{
    Manager::Destroy();
    jobRunning = false;
}
