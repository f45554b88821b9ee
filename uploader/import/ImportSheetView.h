#pragma once

#include "qa/VideoQAProgressView.h"

struct QAReport;

#include <QString>
#include <QUrl>

// The import sheet as the import controller sees it: a window-modal sheet
// over the main window in the uploader, lines on a terminal in tarn-upload, a
// recording double in tests. It has two views, the progress view (file and
// step labels, the overall and current bars, the QA label and bar) and the
// quality-report view (a web page with Add and Reject).
//
// Changes need not show before the next pass of the event loop, except where
// display() or displayQA() asks for it.
class ImportSheetView : public VideoQAProgressView {
public:
    virtual void showProgressView() = 0;
    virtual void showReportView() = 0;

    virtual void setCurrentFileText(const QString& text) = 0;
    virtual void setCurrentStepText(const QString& text) = 0;

    // Bytes copied over all the files of the import.
    virtual void setOverallProgress(double value, double maximum) = 0;
    // The current file's bar: determinate with a value and a maximum, or
    // indeterminate and animating while the copy is hashed and probed.
    virtual void setCurrentProgress(double value, double maximum) = 0;
    virtual void setCurrentProgressIndeterminate() = 0;
    // Redraws the progress view at once.
    virtual void display() = 0;

    // Loads the service's quality report into the report view's web page; the
    // view answers through TARNImportController::reportPageDidLoad.
    virtual void loadReportPage(const QUrl& url) = 0;
    // Before the service's report loads: the video the report view's Add and
    // Reject are for (the name the user knows it by) and, when its quality
    // checks ran, the engine's own report of it, its page written at
    // `enginePagePath` (null when it could not be written); otherwise null.
    virtual void showReportSubject(const QString& fileName, const QAReport* engineReport, const QString& enginePagePath)
        = 0;

    // Orders the sheet out; the controller is done with the view.
    virtual void closeSheet() = 0;
};
