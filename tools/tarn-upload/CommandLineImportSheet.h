#pragma once

#include "app/ImportSheetPresenter.h"
#include "import/ImportSheetView.h"
#include "qa/QAReportPage.h"

#include <QStringList>

#include <QHash>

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
// The service's quality report of a video is not shown: its address goes to
// the log and the video is kept, as the report's Add button keeps it. The
// engine's own report is kept for the run's report.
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
    // The engine's report of the video of that file name when its checks
    // ran in this run; null otherwise.
    const QAReport* engineReport(const QString& fileName) const
    {
        const auto found = m_engineReports.constFind(fileName);
        return found == m_engineReports.cend() ? nullptr : &*found;
    }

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
    void showReportSubject(const QString& fileName, const QAReport* engineReport,
                           const QString& enginePagePath) override;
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
    QHash<QString, QAReport> m_engineReports;
    double m_qaValue = 0;
};
