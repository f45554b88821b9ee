#pragma once

#include "ImportSheetPresenter.h"

class TARNUpload_AppDelegate;

// The import sheet of a command line. The application state opens it for
// the files of an interrupted upload at start (which a command line, taking
// its files from its arguments, only logs) and for the command line's own
// files once they passed the catalogue's admission test and the count and
// size limits. It closes at once, making the window not busy again.
class CommandLineImportSheet : public ImportSheetPresenter {
public:
    void setApplication(TARNUpload_AppDelegate* application) { m_application = application; }
    void openImportSheet(const QStringList& filePaths) override;

    // The files of the last opening; empty when it was not opened since
    // clear().
    const QStringList& openedWith() const { return m_openedWith; }
    void clear() { m_openedWith.clear(); }

private:
    TARNUpload_AppDelegate* m_application = nullptr;
    QStringList m_openedWith;
};
