#include "completion/TARNDecryptOperation.h"

#include "core/Localization.h"
#include "core/Logging.h"

#include <QFile>
#include <QFutureWatcher>
#include <QProcess>
#include <QtConcurrent>

#include <sys/prctl.h>

#include <csignal>

TARNDecryptOperation::TARNDecryptOperation(TARNDecryptOperationDelegate* delegate, const QString& toolPath,
                                           const QString& sourcePath, const QString& destinationPath,
                                           const QString& assetName, QObject* parent)
    : QObject(parent)
    , m_delegate(delegate)
    , m_toolPath(toolPath)
    , m_sourcePath(sourcePath)
    , m_destinationPath(destinationPath)
    , m_assetName(assetName)
{
}

void TARNDecryptOperation::start()
{
    auto* watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (m_delegate) {
            if (watcher->result())
                m_delegate->decryptOperationDidFinishSuccessfully(*this);
            else
                m_delegate->decryptOperationDidFail(*this, m_result, 0);
        }
        emit done();
    });
    // Set after the connection is made, so that even a run that ends at once is heard.
    watcher->setFuture(QtConcurrent::run([this] { return main(); }));
}

bool TARNDecryptOperation::main()
{
    QProcess tool;
    // Its standard error goes where the agent's own log goes.
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A tool that outlived a killed agent would go on writing while the next
    // run takes the same decryption up again. (The signal follows the death
    // of this worker thread, which waits for the tool.)
    tool.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    tool.start(m_toolPath, {QStringLiteral("-in:") + m_sourcePath, QStringLiteral("-out:") + m_destinationPath});
    if (!tool.waitForStarted(-1)) {
        tarnLog("Decription operation failed with exception: %s - %s", "ProcessFailedToStart",
                qUtf8Printable(tool.errorString()));
        tarnLog("Exception: %s", qUtf8Printable(tool.errorString()));
        m_result = tarnLocalizedString(QStringLiteral("Decryption failed with exception, check the log for details"));
        return false;
    }
    tool.waitForFinished(-1);
    if (tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0 && QFile::exists(m_destinationPath)) {
        if (QFile::exists(m_sourcePath))
            QFile::remove(m_sourcePath);
        return true;
    }
    m_result = QString::fromUtf8(tool.readAllStandardOutput());
    if (tool.exitStatus() != QProcess::NormalExit && m_result.isEmpty())
        m_result = QStringLiteral("The decrypt tool stopped: %1").arg(tool.errorString());
    return false;
}
