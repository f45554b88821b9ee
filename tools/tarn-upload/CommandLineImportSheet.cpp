#include "CommandLineImportSheet.h"

#include "Logging.h"
#include "TARNUpload_AppDelegate.h"

void CommandLineImportSheet::openImportSheet(const QStringList& filePaths)
{
    for (const QString& path : filePaths)
        tarnLog("Import sheet opened with %s", qUtf8Printable(path));
    m_openedWith = filePaths;
    if (m_application)
        m_application->setIsWindowBusy(false);
}
