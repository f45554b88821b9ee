#pragma once

#include "app/ImportSheetPresenter.h"
#include "import/ImportSheetView.h"
#include "import/TARNImportController.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QWebEngineView;
class TARNUpload_AppDelegate;

// The import sheet over the main window. Its progress view shows the file
// and the step, the overall and current bars and, while a video's quality
// checks run, the QA label and bar; its report view shows the service's
// quality report with Add and Reject. Cancel works in both.
class ImportSheet : public QDialog, public ImportSheetPresenter, public ImportSheetView {
    Q_OBJECT

public:
    explicit ImportSheet(QWidget* parent);

    void setApplication(TARNUpload_AppDelegate* application) { m_application = application; }
    // Where the media probe's tool lies; the PATH's `mediainfo` when empty.
    void setMediaInfoToolPath(const QString& path) { m_mediaInfoToolPath = path; }

    // The running import while the sheet is open.
    TARNImportController* controller() const { return m_controller; }

    QLabel* currentFileLabel() const { return m_file; }
    QLabel* currentStepLabel() const { return m_step; }
    QLabel* qaLabel() const { return m_qaLabel; }
    QProgressBar* overallBar() const { return m_overall; }
    QProgressBar* currentBar() const { return m_current; }
    QProgressBar* qaBar() const { return m_qaBar; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* rejectButton() const { return m_reject; }
    // Whether the report view is the one shown.
    bool showsReport() const;
    QWebEngineView* reportView() const { return m_web; }
    // The engine's own report beside the service's, shown when the video's
    // checks ran; and the name of the file Add and Reject are for.
    QWebEngineView* engineReportView() const { return m_engineWeb; }
    QLabel* reportSubjectLabel() const { return m_subject; }

    // ImportSheetPresenter
    void openImportSheet(const QStringList& filePaths) override;

    // ImportSheetView
    void showProgressView() override;
    void showReportView() override;
    void setCurrentFileText(const QString& text) override;
    void setCurrentStepText(const QString& text) override;
    void setOverallProgress(double value, double maximum) override;
    void setCurrentProgress(double value, double maximum) override;
    void setCurrentProgressIndeterminate() override;
    void display() override;
    void loadReportPage(const QUrl& url) override;
    void showReportSubject(const QString& fileName, const QAReport* engineReport,
                           const QString& enginePagePath) override;
    void closeSheet() override;
    void setQAStatusText(const QString& text) override;
    void setQAVisible(bool visible) override;
    void setQABarIndeterminate(bool indeterminate) override;
    double qaBarValue() const override;
    void setQABarValue(double value) override;
    void displayQA() override;

    // Escape and the close button cancel the import.
    void reject() override;

signals:
    // The import ended and the sheet closed.
    void importEnded();

private:
    QWidget* makeProgressView();
    QWidget* makeReportView();
    void ensureWebView();

    TARNUpload_AppDelegate* m_application = nullptr;
    QString m_mediaInfoToolPath;
    QPointer<TARNImportController> m_controller;

    QStackedWidget* m_pages = nullptr;
    QWidget* m_progressPage = nullptr;
    QWidget* m_reportPage = nullptr;
    QLabel* m_file = nullptr;
    QLabel* m_step = nullptr;
    QLabel* m_qaLabel = nullptr;
    QProgressBar* m_overall = nullptr;
    QProgressBar* m_current = nullptr;
    QProgressBar* m_qaBar = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_reportCancel = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_reject = nullptr;
    QWebEngineView* m_web = nullptr;
    QWebEngineView* m_engineWeb = nullptr;
    QLabel* m_subject = nullptr;
    double m_qaValue = 0;
};
