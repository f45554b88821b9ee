#include "tarn-upload/CommandLineImportSheet.h"

#include "app/TARNUpload_AppDelegate.h"
#include "app/UploadProgressView.h"
#include "core/Logging.h"
#include "import/TARNImportController.h"

#include <QTimer>

CommandLineImportSheet::CommandLineImportSheet(UploadProgressView& progress)
    : m_progress(progress)
{
}

void CommandLineImportSheet::importOnNextOpening(std::function<void(TARNImportController*)> prepare)
{
    m_importNext = true;
    m_prepare = std::move(prepare);
}

void CommandLineImportSheet::openImportSheet(const QStringList& filePaths)
{
    for (const QString& path : filePaths)
        tarnLog("Import sheet opened with %s", qUtf8Printable(path));
    m_openedWith = filePaths;
    if (!m_application)
        return;
    if (!m_importNext) {
        m_application->setIsWindowBusy(false);
        return;
    }
    m_importNext = false;
    TARNImportController* import
        = TARNImportController::sharedImportWindowControllerWithAssetIds(filePaths, *m_application);
    if (m_prepare)
        m_prepare(import);
    import->openSheet(*this);
}

void CommandLineImportSheet::setCurrentFileText(const QString& text)
{
    m_fileName = text;
    m_progress.showAssetName(text);
}

void CommandLineImportSheet::setCurrentStepText(const QString& text)
{
    m_progress.showAssetProgressText(text);
}

void CommandLineImportSheet::setCurrentProgress(double value, double maximum)
{
    // Gives a percentage, 3 of 12 being 25; a maximum of 0 counts as done and is never divided by.
    m_progress.showAssetProgress(maximum > 0 ? 100 * value / maximum : 100, false);
}

void CommandLineImportSheet::setCurrentProgressIndeterminate()
{
    m_progress.showAssetProgress(0, true);
}

void CommandLineImportSheet::loadReportPage(const QUrl& url)
{
    tarnLog("Quality report of %s: %s", qUtf8Printable(m_fileName), qUtf8Printable(url.toString()));
    // From the event loop, as a page's answer comes.
    QTimer::singleShot(0, [] {
        // Looked up when the timer fires, as the import may be gone by then.
        if (TARNImportController* import = TARNImportController::shared())
            import->acceptAsset();
    });
}

void CommandLineImportSheet::showReportSubject(const QString& fileName, const QAReport* engineReport,
                                               const QString& enginePagePath)
{
    if (!engineReport) {
        m_engineReports.remove(fileName);
        return;
    }
    m_engineReports.insert(fileName, *engineReport);
    if (!enginePagePath.isEmpty())
        tarnLog("QA report page of %s: %s", qUtf8Printable(fileName), qUtf8Printable(enginePagePath));
}

void CommandLineImportSheet::closeSheet()
{
    m_progress.close();
}

void CommandLineImportSheet::setQAStatusText(const QString& text)
{
    m_progress.showAssetProgressText(text);
}

void CommandLineImportSheet::setQABarIndeterminate(bool indeterminate)
{
    // Reuses the last value, so leaving the indeterminate state shows it again.
    m_progress.showAssetProgress(m_qaValue, indeterminate);
}

void CommandLineImportSheet::setQABarValue(double value)
{
    m_qaValue = value;
    m_progress.showAssetProgress(value, false);
}
