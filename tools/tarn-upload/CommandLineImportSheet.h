#pragma once

#include "app/ImportSheetPresenter.h"
#include "import/ImportSheetView.h"

#include <QStringList>

#include <functional>

class TARNImportController;
class TARNUpload_AppDelegate;
class UploadProgressView;

// The import sheet of a command line. The application state opens it for
// the files of an interrupted upload at start, which a command line, taking
// its files from its arguments, only logs; and for the command line's own
// files once they passed the catalogue's admission test and the count and
// size limits, which it imports as the uploader's sheet does, drawing the
// progress on the terminal's status line.
//
// The quality report of a video is not shown: its address goes to the log
// and the video is kept, as the report's Add button keeps it.
class CommandLineImportSheet : public ImportSheetPresenter, public ImportSheetView {
public:
    explicit CommandLineImportSheet(UploadProgressView& progress);

    void setApplication(TARNUpload_AppDelegate* application) { m_application = application; }
    // When set, the next opening imports its files; `prepare` is given the
    // import before it starts, to connect to it.
    void importOnNextOpening(std::function<void(TARNImportController*)> prepare);

    void openImportSheet(const QStringList& filePaths) override;

    // The files of the last opening; empty when it was not opened since
    // clear().
    const QStringList& openedWith() const { return m_openedWith; }
    void clear() { m_openedWith.clear(); }

    // ImportSheetView
    void showProgressView() override {}
    void showReportView() override {}
    void setCurrentFileText(const QString& text) override;
    void setCurrentStepText(const QString& text) override;
    void setOverallProgress(double, double) override {}
    void setCurrentProgress(double value, double maximum) override;
    void setCurrentProgressIndeterminate() override;
    void display() override {}
    void loadReportPage(const QUrl& url) override;
    void closeSheet() override;
    void setQAStatusText(const QString& text) override;
    void setQAVisible(bool) override {}
    void setQABarIndeterminate(bool indeterminate) override;
    double qaBarValue() const override { return m_qaValue; }
    void setQABarValue(double value) override;
    void displayQA() override {}

private:
    UploadProgressView& m_progress;
    TARNUpload_AppDelegate* m_application = nullptr;
    QStringList m_openedWith;
    std::function<void(TARNImportController*)> m_prepare;
    bool m_importNext = false;
    QString m_fileName;
    double m_qaValue = 0;
};
