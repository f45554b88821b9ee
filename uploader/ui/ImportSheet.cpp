#include "ui/ImportSheet.h"

#include "app/TARNUpload_AppDelegate.h"
#include "core/Localization.h"
#include "core/Logging.h"
#include "import/TARNImportController.h"
#include "qa/QAReportPage.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cmath>

namespace {

// Bars count in thousandths: byte counts do not fit a bar's int.
constexpr int barMaximum = 1000;

// Plain text keeps a file name containing markup characters literal, and the ignored horizontal
// size hint keeps a long name from widening the sheet.
QLabel* plainLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

QProgressBar* bar(QWidget* parent, const char* name)
{
    auto* progress = new QProgressBar(parent);
    progress->setObjectName(QLatin1String(name));
    progress->setRange(0, barMaximum);
    progress->setValue(0);
    progress->setTextVisible(false);
    return progress;
}

// Maps a value to the bar's thousandths: 3 of 8 is 0.375 and shows as 375. A maximum of zero or
// less, or a value that is not finite, shows an empty bar, and overshoot stops at full. Setting
// the range each time also ends the busy state left by setCurrentProgressIndeterminate().
void showFraction(QProgressBar* progress, double value, double maximum)
{
    progress->setRange(0, barMaximum);
    const double fraction = maximum > 0 && std::isfinite(value) ? std::clamp(value / maximum, 0.0, 1.0) : 0.0;
    progress->setValue(int(std::lround(fraction * barMaximum)));
}

} // namespace

ImportSheet::ImportSheet(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ImportProgressSheet"));
    setWindowTitle(tr("Importing"));
    setWindowModality(Qt::WindowModal);
    m_pages = new QStackedWidget(this);
    m_progressPage = makeProgressView();
    m_reportPage = makeReportView();
    m_pages->addWidget(m_progressPage);
    m_pages->addWidget(m_reportPage);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);
    // Needs both pages in the stack, so it comes last.
    showProgressView();
}

QWidget* ImportSheet::makeProgressView()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("progressView"));
    m_file = plainLabel(page, "currentFile");
    QFont bold = m_file->font();
    bold.setBold(true);
    m_file->setFont(bold);
    m_step = plainLabel(page, "currentStep");
    m_overall = bar(page, "overallProgress");
    m_current = bar(page, "currentProgress");
    m_qaLabel = plainLabel(page, "qaStatus");
    m_qaBar = bar(page, "qaProgress");
    // Unlike the other two bars this one counts in its own units, which setQABarValue() writes
    // without scaling.
    m_qaBar->setRange(0, int(qaBarMaximum));
    m_cancel = new QPushButton(tarnLocalizedString(QStringLiteral("CancelButtonText")), page);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(m_cancel, &QPushButton::clicked, this, &ImportSheet::reject);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_file);
    layout->addWidget(m_overall);
    layout->addWidget(m_step);
    layout->addWidget(m_current);
    layout->addWidget(m_qaLabel);
    layout->addWidget(m_qaBar);
    layout->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    setQAVisible(false);
    return page;
}

QWidget* ImportSheet::makeReportView()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("reportView"));
    m_add = new QPushButton(tr("Add"), page);
    m_add->setObjectName(QStringLiteral("addButton"));
    m_reject = new QPushButton(tr("Reject"), page);
    m_reject->setObjectName(QStringLiteral("rejectButton"));
    m_reportCancel = new QPushButton(tarnLocalizedString(QStringLiteral("CancelButtonText")), page);
    connect(m_add, &QPushButton::clicked, this, [this] {
        if (m_controller)
            m_controller->acceptAsset();
    });
    connect(m_reject, &QPushButton::clicked, this, [this] {
        if (m_controller)
            m_controller->rejectAsset();
    });
    connect(m_reportCancel, &QPushButton::clicked, this, &ImportSheet::reject);
    // The file Add and Reject are for, above both reports.
    m_subject = plainLabel(page, "reportSubject");
    QFont heading = m_subject->font();
    heading.setBold(true);
    heading.setPointSizeF(heading.pointSizeF() * 1.25);
    m_subject->setFont(heading);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_subject);
    // The web views are made on the first report: the engine is costly to start.
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_reportCancel);
    buttons->addStretch(1);
    buttons->addWidget(m_reject);
    buttons->addWidget(m_add);
    layout->addStretch(1);
    layout->addLayout(buttons);
    return page;
}

void ImportSheet::ensureWebView()
{
    if (m_web)
        return;
    auto* views = new QSplitter(Qt::Horizontal, m_reportPage);
    views->setObjectName(QStringLiteral("reportViews"));
    views->setChildrenCollapsible(false);
    m_engineWeb = new QWebEngineView(views);
    m_engineWeb->setObjectName(QStringLiteral("engineReportWebView"));
    m_engineWeb->setMinimumSize(360, 420);
    m_engineWeb->hide();
    m_web = new QWebEngineView(views);
    m_web->setObjectName(QStringLiteral("reportWebView"));
    m_web->setMinimumSize(360, 420);
    views->addWidget(m_engineWeb);
    views->addWidget(m_web);
    views->setStretchFactor(0, 3);
    views->setStretchFactor(1, 2);
    auto* layout = static_cast<QVBoxLayout*>(m_reportPage->layout());
    // In place of the stretch that held its room, under the file's name.
    delete layout->takeAt(1);
    layout->insertWidget(1, views, 1);
    connect(m_web, &QWebEngineView::loadFinished, this, [this](bool ok) {
        if (m_controller)
            m_controller->reportPageDidLoad(ok);
    });
}

bool ImportSheet::showsReport() const
{
    return m_pages->currentWidget() == m_reportPage;
}

void ImportSheet::openImportSheet(const QStringList& filePaths)
{
    if (!m_application)
        return;
    TARNImportController* import
        = TARNImportController::sharedImportWindowControllerWithAssetIds(filePaths, *m_application);
    if (!m_mediaInfoToolPath.isEmpty())
        import->setMediaInfoToolPath(m_mediaInfoToolPath);
    // Already attached to this controller: carrying on would wipe the progress shown and connect
    // sheetEnded twice, so importEnded would be emitted twice.
    if (m_controller == import)
        return;
    m_controller = import;
    // Connected before openSheet(), so that an end signalled during that call is noticed too.
    connect(import, &TARNImportController::sheetEnded, this, [this] {
        m_controller = nullptr;
        emit importEnded();
    });
    // The sheet is reused, so whatever the previous import left on show is cleared before it
    // opens.
    m_file->clear();
    m_step->clear();
    showFraction(m_overall, 0, 1);
    showFraction(m_current, 0, 1);
    setQAVisible(false);
    showProgressView();
    // Returns at once instead of waiting for the dialog to close, so the controller receives a
    // sheet that is already open.
    open();
    import->openSheet(*this);
}

void ImportSheet::showProgressView()
{
    m_pages->setCurrentWidget(m_progressPage);
    // A resize cannot go below the minimum size, so that is cleared before shrinking from the
    // report's dimensions.
    setMinimumSize(0, 0);
    resize(480, 220);
}

void ImportSheet::showReportView()
{
    ensureWebView();
    m_pages->setCurrentWidget(m_reportPage);
    resize(m_engineWeb->isVisible() ? 1100 : 720, 620);
}

void ImportSheet::setCurrentFileText(const QString& text)
{
    m_file->setText(text);
}

void ImportSheet::setCurrentStepText(const QString& text)
{
    m_step->setText(text);
}

void ImportSheet::setOverallProgress(double value, double maximum)
{
    showFraction(m_overall, value, maximum);
}

void ImportSheet::setCurrentProgress(double value, double maximum)
{
    showFraction(m_current, value, maximum);
}

void ImportSheet::setCurrentProgressIndeterminate()
{
    // An empty range is how Qt shows a busy bar; the next setCurrentProgress() restores the normal
    // one.
    m_current->setRange(0, 0);
}

void ImportSheet::display()
{
    // Paints immediately instead of queuing an update, so new texts appear even if the caller
    // keeps the event loop waiting.
    m_progressPage->repaint();
}

void ImportSheet::loadReportPage(const QUrl& url)
{
    // Makes the view itself, so a report can be loaded before its page is shown.
    ensureWebView();
    tarnLog("Loading the quality report %s", qUtf8Printable(url.toString()));
    m_web->load(url);
}

void ImportSheet::showReportSubject(const QString& fileName, const QAReport* engineReport,
                                    const QString& enginePagePath)
{
    ensureWebView();
    m_subject->setText(fileName);
    if (!engineReport) {
        m_engineWeb->hide();
        m_engineWeb->setHtml(QString());
        return;
    }
    // setHtml() hands the page over as a data: URL, which may not exceed
    // 2 MB once percent-encoded; a larger page is shown from its file.
    const std::string html = QAReportPage::page(*engineReport);
    const QByteArray encoded = QByteArray::fromRawData(html.data(), qsizetype(html.size())).toPercentEncoding();
    if (encoded.size() < 2 * 1024 * 1024 - 64 || enginePagePath.isEmpty())
        m_engineWeb->setHtml(QString::fromStdString(html));
    else
        m_engineWeb->load(QUrl::fromLocalFile(enginePagePath));
    m_engineWeb->show();
}

void ImportSheet::closeSheet()
{
    if (m_web)
        m_web->stop();
    if (m_engineWeb)
        m_engineWeb->stop();
    QDialog::accept();
}

void ImportSheet::setQAStatusText(const QString& text)
{
    m_qaLabel->setText(text);
}

void ImportSheet::setQAVisible(bool visible)
{
    m_qaLabel->setVisible(visible);
    m_qaBar->setVisible(visible);
}

void ImportSheet::setQABarIndeterminate(bool indeterminate)
{
    // Qt resets a bar whose value falls outside a new range, so a value above 0 shown before the
    // busy state does not come back with the normal range; m_qaValue still holds it.
    if (indeterminate)
        m_qaBar->setRange(0, 0);
    else
        m_qaBar->setRange(0, int(qaBarMaximum));
}

double ImportSheet::qaBarValue() const
{
    return m_qaValue;
}

void ImportSheet::setQABarValue(double value)
{
    // Kept unrounded and unclamped for qaBarValue(), so small steps add up: 0.4 added twice reads
    // back as 0.8, whereas the bar's whole number would stay at 0.
    m_qaValue = value;
    m_qaBar->setValue(int(std::lround(std::clamp(value, 0.0, qaBarMaximum))));
}

void ImportSheet::displayQA()
{
    m_qaLabel->repaint();
    m_qaBar->repaint();
}

// Both Cancel buttons and the Escape key end up here.
void ImportSheet::reject()
{
    // The sheet closes when the import has cleaned up, not before.
    if (m_controller)
        m_controller->cancelImport();
    else
        QDialog::reject();
}
