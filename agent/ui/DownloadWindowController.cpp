#include "ui/DownloadWindowController.h"

#include "app/DownloadService.h"
#include "core/Defaults.h"
#include "core/Localization.h"
#include "core/Logging.h"
#include "core/NotificationNames.h"
#include "desktop/WebWindowProcess.h"
#include "desktop/WindowCloseKeys.h"
#include "download/DownloadErrorDetails.h"
#include "download/DownloadPollScheduler.h"
#include "download/MediaAsset.h"
#include "download/TARNDownloadController.h"
#include "shell/AppController.h"
#include "shell/AppDelegate.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QStorageInfo>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Some keys are whole sentences, such as "Click 'Show Details' to see all errors". The text is
// what gets looked up, so rewording one here changes the lookup.
QString localized(const char* key)
{
    return tarnLocalizedString(QLatin1String(key));
}

} // namespace

DownloadWindowController::DownloadWindowController(AppDelegate& delegate, QWidget* parent)
    : QWidget(parent)
    , m_delegate(delegate)
    , m_application(delegate.application())
{
    setObjectName(QStringLiteral("downloadWindow"));
    setWindowTitle(localized("DownloadWindowTitle"));
    // As its close box does; a transfer goes on.
    closeOnEscapeAndControlW(this);

    auto* layout = new QVBoxLayout(this);
    m_currentUserLabel = new QLabel(this);
    m_progressAssetName = new QLabel(this);
    m_progressAssetName->setObjectName(QStringLiteral("progressAssetName"));
    QFont bold = m_progressAssetName->font();
    bold.setBold(true);
    m_progressAssetName->setFont(bold);
    m_progressIndicator = new QProgressBar(this);
    m_progressIndicator->setRange(0, 100);
    m_progressIndicator->setValue(0);
    m_progressStatus = new QLabel(this);
    m_progressStatus->setObjectName(QStringLiteral("progressStatus"));
    m_progressStatus->setWordWrap(true);
    m_progressAmount = new QLabel(this);
    m_lastPollLabel = new QLabel(this);
    m_lastPollLabel->setObjectName(QStringLiteral("lastPollLabel"));
    // A failure's cause can be long; the line wraps rather than being cut.
    m_lastPollLabel->setWordWrap(true);
    m_cancelButton = new QPushButton(localized("CancelButtonText"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelDownload(true); });

    m_recentDeliveriesButton = new QPushButton(localized("RecentDeliveriesButtonText"), this);
    m_recentDeliveriesButton->setObjectName(QStringLiteral("recentDeliveriesButton"));
    connect(m_recentDeliveriesButton, &QPushButton::clicked, this, [this] {
        if (AppController* menu = m_delegate.appController())
            menu->showHistoryWindow();
    });

    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(m_progressStatus, 1);
    statusRow->addWidget(m_cancelButton);
    auto* linksRow = new QHBoxLayout;
    linksRow->addStretch(1);
    linksRow->addWidget(m_recentDeliveriesButton);

    m_errorStatusView = new QFrame(this);
    m_errorStatusView->setObjectName(QStringLiteral("errorStatusView"));
    m_errorStatusView->setFrameShape(QFrame::StyledPanel);
    auto* errorLayout = new QHBoxLayout(m_errorStatusView);
    auto* errorTexts = new QVBoxLayout;
    m_errorStatusLabel = new QLabel(m_errorStatusView);
    m_errorDescriptionLabel = new QLabel(m_errorStatusView);
    m_errorStatusLabel->setWordWrap(true);
    m_errorDescriptionLabel->setWordWrap(true);
    errorTexts->addWidget(m_errorStatusLabel);
    errorTexts->addWidget(m_errorDescriptionLabel);
    auto* detailsButton = new QPushButton(localized("ShowDetailsButtonText"), m_errorStatusView);
    detailsButton->setObjectName(QStringLiteral("showDetailsButton"));
    connect(detailsButton, &QPushButton::clicked, this, &DownloadWindowController::showErrorDetails);
    errorLayout->addLayout(errorTexts, 1);
    errorLayout->addWidget(detailsButton);

    layout->addWidget(m_currentUserLabel);
    layout->addWidget(m_progressAssetName);
    layout->addWidget(m_progressIndicator);
    layout->addLayout(statusRow);
    layout->addWidget(m_progressAmount);
    layout->addWidget(m_lastPollLabel);
    layout->addWidget(m_errorStatusView);
    layout->addLayout(linksRow);
    m_errorStatusView->hide();
    setMinimumWidth(420);

    m_downloads = std::make_unique<DownloadService>(m_application, DownloadViews::of(*this));
    m_downloads->startPolling(m_application.environment().bus);
    // A quit or a logoff the user confirmed cancels as the button does,
    // without asking again.
    connect(&m_application, &AgentApplication::cancelTransferRequested, this, [this] { cancelDownload(false); });

    NotificationCenter& notifications = m_application.notifications();
    notifications.addObserver(this, NotificationNames::showDownloadsWindow, nullptr,
                              [this](const Notification&) { showDownloadsWindow(); });
    notifications.addObserver(this, NotificationNames::closeDownloadsWindow, nullptr,
                              [this](const Notification&) { close(); });
}

DownloadWindowController::~DownloadWindowController()
{
    // The engine goes before the window it reports to.
    m_downloads.reset();
}

TARNDownloadController& DownloadWindowController::engine()
{
    return m_downloads->engine();
}

DownloadPollScheduler& DownloadWindowController::pollScheduler()
{
    return *m_downloads->pollScheduler();
}

void DownloadWindowController::showDownloadsWindow()
{
    m_currentUserLabel->setText(m_application.session().loginInfo().value(QStringLiteral("contactName")).toString());
    m_delegate.activateApplication();
    if (!isVisible() && !m_downloads->downloadIsActive()) {
        setWindowStateTo(DownloadWindowState::checking);
        m_downloads->pollNow();
    } else {
        showWindow();
    }
}

void DownloadWindowController::showWindow()
{
    m_currentUserLabel->setText(m_application.session().loginInfo().value(QStringLiteral("contactName")).toString());
    show();
    raise();
    activateWindow();
}

void DownloadWindowController::setWindowStateTo(const QString& state)
{
    using namespace DownloadWindowState;
    if (state != neutral)
        m_state = state;
    if (state == checking) {
        m_deliveriesThisCheck = 0;
        m_progressStatus->setText(localized("DownloadProgressChecking"));
        resetProgressIndicatorAndAssetName(true, false);
        showWindow();
    } else if (state == busy) {
        // A poll with the window hidden begins a check of its own; with the
        // window up, it is the next of the check it shows.
        if (!isVisible())
            m_deliveriesThisCheck = 0;
        m_pollSent = QDateTime::currentDateTime();
        resetProgressIndicatorAndAssetName(true, true);
        setStatusItemStatusBusy(true);
        // A new run can be cancelled again, unless errors of the last wait
        // to be closed.
        if (m_downloadErrors.empty())
            m_cancelButton->setText(localized("CancelButtonText"));
    } else if (state == processing || state == processingIndeterminate) {
        m_progressStatus->setText(localized("DownloadProgress"));
        m_progressAmount->setText(localized("DownloadProgressProcessing"));
        setProgressIndicatorIndeterminate();
        redisplay();
    } else if (state == copying) {
        m_progressStatus->setText(localized("DownloadCopyProgress"));
        m_progressAmount->setText(localized("DownloadProgressCopying"));
        setProgressIndicatorDeterminate();
        redisplay();
    } else if (state == canceled || state == pollingFailed || state == noTracks) {
        const char* key = state == canceled ? "DownloadProgressCancelled"
            : state == pollingFailed        ? "DownloadPollingFailed"
                                            : "DownloadProgressNoTracksAvailable";
        m_progressStatus->setText(localized(key));
        resetProgressIndicatorAndAssetName(false, false);
        m_deliveriesThisCheck = 0;
        if (state == pollingFailed && !m_pollFailureCause.isEmpty())
            noteLastPollOutcome(filledFormat(localized("DownloadPollingFailedBecause"), {m_pollFailureCause}));
        else if (state != canceled)
            noteLastPoll(QLatin1String(key));
        // A failed check stays on screen, so that its cause can be read; the
        // user closes it.
        if (state == pollingFailed)
            m_cancelButton->setText(localized("CloseButtonText"));
        else
            closeWindowAfterDelay();
    } else if (state == downloadComplete) {
        // A run in which a delivery failed did not complete them all.
        const char* key = m_downloadErrors.empty() ? "DownloadProgressComplete" : "DownloadProgressError";
        m_progressStatus->setText(localized(key));
        resetProgressIndicatorAndAssetName(false, false);
        m_deliveriesThisCheck = 0;
        noteLastPoll(QLatin1String(key));
        if (m_downloadErrors.empty()) {
            closeWindowAfterDelay();
        } else {
            m_cancelButton->setText(localized("CloseButtonText"));
            if (m_downloadErrors.size() > 1) {
                m_errorStatusLabel->setText(localized("Multiple download errors occured"));
                m_errorDescriptionLabel->setText(localized("Click 'Show Details' to see all errors"));
            }
        }
    }
    fitTextsInHeight();
    emit stateChanged(state);
}

void DownloadWindowController::noteLastPoll(const QString& outcomeKey)
{
    noteLastPollOutcome(tarnLocalizedString(outcomeKey));
}

void DownloadWindowController::noteLastPollOutcome(const QString& outcome, const QDateTime& at)
{
    m_lastPoll = at;
    m_lastPollLabel->setText(filledFormat(localized("LastPollText"),
                                          {QLocale().toString(m_lastPoll.time(), QLocale::ShortFormat), outcome}));
    fitTextsInHeight();
}

void DownloadWindowController::fitTextsInHeight()
{
    // A wrapped text that has grown by a line grows the window downwards,
    // never cut at its bottom.
    layout()->activate();
    const int needed = heightForWidth(width());
    if (needed > height())
        resize(width(), needed);
}

void DownloadWindowController::setPollFailureCause(const QString& cause)
{
    m_pollFailureCause = cause;
}

// Resets the widgets only; the byte count in m_bytesDownloaded stays as it is. The value 0 is
// valid in both the running and the percent range.
void DownloadWindowController::resetProgressIndicatorAndAssetName(bool clearName, bool animate)
{
    if (animate)
        setProgressIndicatorIndeterminate();
    else
        setProgressIndicatorDeterminate();
    m_progressIndicator->setValue(0);
    m_progressAmount->clear();
    if (clearName)
        m_progressAssetName->clear();
}

void DownloadWindowController::closeWindowAfterDelay()
{
    QTimer::singleShot(2000, this, [this] {
        // A window that a new run has taken over stays.
        if (!m_downloads->downloadIsActive())
            close();
    });
}

void DownloadWindowController::setProgressAssetName(const QString& name)
{
    m_progressAssetName->setText(name);
    if (name.isEmpty())
        return;
    // The last check found this one: the line says so rather than what the
    // check before it found.
    ++m_deliveriesThisCheck;
    const QString outcome = m_deliveriesThisCheck == 1
        ? filledFormat(localized("LastPollReceivingText"), {name})
        : filledFormat(localized("LastPollReceivingNthText"), {name, QString::number(m_deliveriesThisCheck)});
    noteLastPollOutcome(outcome, m_pollSent.isValid() ? m_pollSent : QDateTime::currentDateTime());
}

void DownloadWindowController::presentDownloadError()
{
    m_progressStatus->setText(localized("DownloadProgressError"));
}

void DownloadWindowController::resetBytesDownloaded()
{
    m_bytesDownloaded = 0;
    m_transferMeasured = false;
}

void DownloadWindowController::addBytesDownloaded(quint64 length, const std::shared_ptr<MediaAsset>& asset)
{
    m_bytesDownloaded += qint64(length);
    const TransferProgress::Clock::time_point now = TransferProgress::Clock::now();
    if (!m_transferMeasured && asset) {
        // The transport has said by its first bytes where it took up the
        // file: those before are on disk already.
        m_transfer.start(asset->assetFileSizeInBytes(), asset->resumedFromOffset, now);
        m_transferMeasured = true;
    }
    m_transfer.add(length, now);
    if (asset)
        updateProgressIndicatorWithCalculatedValuesForAsset(*asset);
}

void DownloadWindowController::updateProgressIndicatorWithCalculatedValuesForAsset(const MediaAsset& asset)
{
    const double size = double(asset.assetFileSizeInBytes().value_or(0));
    // A resumed transfer's amount includes what an earlier one left.
    const double amount = m_transferMeasured ? double(m_transfer.amount()) : double(m_bytesDownloaded);
    const double percent = size > 0 ? amount / size * 100.0 : 0.0;
    setProgressIndicatorDeterminate();
    m_progressIndicator->setRange(0, 100);
    m_progressIndicator->setValue(int(qBound(0.0, percent, 100.0)));
    QString detail = filledFormat(localized("DownloadProgressDetails"),
                                  {m_byteFormatter.stringForObjectValue(amount),
                                   m_byteFormatter.stringForObjectValue(size), QString::number(qint64(percent))});
    // The rate in the amounts' own units.
    const QString rate = m_transferMeasured
        ? m_transfer.rateText([this](double bytes) { return m_byteFormatter.stringForObjectValue(bytes); })
        : QString();
    if (!rate.isEmpty())
        detail = filledFormat(localized("DownloadProgressDetailsWithRate"), {detail, rate});
    m_progressAmount->setText(detail);
    m_progressStatus->setText(localized("DownloadProgress"));
    redisplay();
    emit progressChanged(m_progressIndicator->value(), m_progressAmount->text());
}

void DownloadWindowController::setProgressValue(double value, double maximum)
{
    // The bar counts in percent: a file's size does not fit its range.
    setProgressIndicatorDeterminate();
    // A value of 1.5e9 out of 6e9 sets the bar to 25. A maximum of zero or less sets it to 0 and
    // is never divided by.
    m_progressIndicator->setValue(maximum > 0 ? int(qBound(0.0, value / maximum * 100.0, 100.0)) : 0);
}

void DownloadWindowController::setProgressIndicatorIndeterminate()
{
    // A range from 0 to 0 is how QProgressBar shows work of unknown length.
    // setProgressIndicatorDeterminate and isProgressIndeterminate recognise this mode by the
    // maximum being 0, so no separate flag has to be kept in step.
    m_progressIndicator->setRange(0, 0);
}

void DownloadWindowController::setProgressIndicatorDeterminate()
{
    if (m_progressIndicator->maximum() == 0)
        m_progressIndicator->setRange(0, 100);
}

void DownloadWindowController::setProgressLabels(const QString& status, const QString& detail)
{
    m_progressStatus->setText(status);
    m_progressAmount->setText(detail);
}

void DownloadWindowController::setCancelButtonEnabled(bool enabled)
{
    m_cancelButton->setEnabled(enabled);
}

// repaint() paints at once instead of waiting for the event loop, so a new text is seen even when
// the caller goes on working in this thread.
void DownloadWindowController::redisplay()
{
    if (isVisible())
        repaint();
}

void DownloadWindowController::recordError(const TARNDownloadError& error)
{
    // Stored before anything is shown, because showErrorDetails renders its page from this list. A
    // details window that is open gets the new error straight away; one that is closed is not
    // opened.
    m_downloadErrors.push_back(error);
    updateWindowForError(error);
    if (m_errorWindow && m_errorWindow->isVisible())
        showErrorDetails();
}

void DownloadWindowController::updateWindowForError(const TARNDownloadError& error)
{
    // isHidden() looks at the strip's own flag. isVisible() would also be false while the whole
    // window is closed, and each error arriving then would resize and move the window again.
    if (m_errorStatusView->isHidden()) {
        // The window grows by the strip with its top edge where it was.
        const QPoint topLeft = pos();
        m_errorStatusView->show();
        adjustSize();
        move(topLeft);
    }
    m_errorStatusLabel->setText(error.reason);
    m_errorDescriptionLabel->setText(error.asset ? error.asset->localFileName() : QString());
}

void DownloadWindowController::hideErrorStrip()
{
    // Only the strip and the resizing depend on this test. The labels and the button title below
    // are reset in any case, which undoes the close title of a finished run. The list of errors is
    // not touched here; cancelDownload clears it.
    if (!m_errorStatusView->isHidden()) {
        const QPoint topLeft = pos();
        m_errorStatusView->hide();
        adjustSize();
        move(topLeft);
    }
    m_errorStatusLabel->clear();
    m_errorDescriptionLabel->clear();
    m_cancelButton->setText(localized("CancelButtonText"));
}

QString DownloadWindowController::renderErrorDetails() const
{
    return DownloadErrorDetails::render(m_application.bundle(), m_downloadErrors);
}

void DownloadWindowController::showErrorDetails()
{
    m_errorDetailsHtml = renderErrorDetails();
    if (!m_errorWindow) {
        m_errorWindow = std::make_unique<WebWindowProcess>(m_delegate.webWindowProgram());
        // Gone with its window: the web engine is not kept in memory for a
        // page nobody looks at.
        WebWindowProcess* window = m_errorWindow.get();
        connect(window, &WebWindowProcess::closed, this, [this, window] {
            QTimer::singleShot(0, this, [this, window] {
                if (m_errorWindow.get() == window)
                    hideErrorDetails();
            });
        });
        // A helper that cannot start would leave the button doing nothing:
        // the user is told why and what to do, as for the sign-in window.
        connect(window, &WebWindowProcess::failedToStart, this, [this, window](const QString& reason) {
            const QString program = window->program();
            QTimer::singleShot(0, this, [this, program, reason] {
                m_application.alerts().runAlert({QStringLiteral("ErrorDetailsCannotStartMessageText"),
                                                 {},
                                                 QStringLiteral("WebWindowCannotStartInformativeText"),
                                                 {program, reason},
                                                 {QStringLiteral("OKButtonText")},
                                                 {}});
            });
        });
        WebWindowProcess::Options options;
        options.objectName = QStringLiteral("errorWindow");
        options.title = localized("ErrorDetailsTitle");
        options.size = QSize(560, 380);
        options.iconPath = m_application.bundle().pathForResource(QStringLiteral("images/com.fenwhist.tarnapp.svg"));
        options.showWhenLoaded = true;
        if (!m_errorWindow->open(options))
            return;
    } else {
        m_errorWindow->raise();
    }
    m_errorWindow->setHtml(m_errorDetailsHtml,
                           QUrl::fromLocalFile(m_application.bundle().resourcesPath() + QLatin1Char('/')));
}

void DownloadWindowController::hideErrorDetails()
{
    m_errorWindow.reset();
}

void DownloadWindowController::cancelDownload(bool fromButton)
{
    if (m_downloads->downloadIsActive()) {
        bool confirmed = true;
        if (fromButton) {
            m_delegate.activateApplication();
            confirmed
                = m_application.alerts().runAlert({QStringLiteral("ActivityWarningMessageText"),
                                                   {},
                                                   QStringLiteral("ActivityWarningInformativeText"),
                                                   {},
                                                   {QStringLiteral("YesButtonText"), QStringLiteral("NoButtonText")},
                                                   {}})
                == 0;
        }
        if (confirmed && m_downloads->downloadIsActive()) {
            m_downloads->engine().cancelDownload();
            setWindowStateTo(DownloadWindowState::canceled);
        }
    } else {
        close();
    }
    m_downloadErrors.clear();
}

// Closing merely hides the window, as the constructor does not set WA_DeleteOnClose. The engine
// and the polling carry on, and the strip and button title are made ready for the next showing.
void DownloadWindowController::closeEvent(QCloseEvent* event)
{
    hideErrorStrip();
    event->accept();
}

void DownloadWindowController::setStatusItemStatusBusy(bool busy)
{
    if (AppController* menu = m_delegate.appController())
        menu->setStatusImage(busy ? QStringLiteral("tarn_menu_progress.png")
                                  : QStringLiteral("tarn_menu_connected.png"));
}

// The tray has one image, shared with setStatusItemStatusBusy, so the last call wins: false to
// either setter shows the connected image, even if the other had set its own.
void DownloadWindowController::setStatusItemStatusBadged(bool badged)
{
    if (AppController* menu = m_delegate.appController())
        menu->setStatusImage(badged ? QStringLiteral("tarn_menu_disconnected.png")
                                    : QStringLiteral("tarn_menu_connected.png"));
}

void DownloadWindowController::setStatusItemToolTip(const QString& toolTip)
{
    if (AppController* menu = m_delegate.appController())
        menu->setToolTip(toolTip);
}

void DownloadWindowController::setStatusItemFailure(const QString& cause)
{
    AppController* menu = m_delegate.appController();
    if (!menu)
        return;
    if (cause.isEmpty()) {
        menu->clearFailureState();
        return;
    }
    const QDateTime next = pollScheduler().nextTimerPoll();
    menu->showFailureState(
        next.isValid() ? filledFormat(localized("TARNMenuPollFailedToolTip"),
                                      {cause, QLocale().toString(next.toLocalTime().time(), QLocale::ShortFormat)})
                       : filledFormat(localized("TARNMenuPollFailedNoRetryToolTip"), {cause}));
}

void DownloadWindowController::resetForLogoff()
{
    if (AppController* menu = m_delegate.appController())
        menu->resetForLogoff();
}

void DownloadWindowController::showInsufficientDownloadVolumeSpaceAlertForPath(const QString& path, quint64 available,
                                                                               quint64 required)
{
    m_delegate.activateApplication();
    // The volume's display name: the first component of the folder's path
    // that names it, as the file manager shows it.
    const QString volume = QStorageInfo(path).displayName();
    m_application.alerts().runAlert({QStringLiteral("InsufficentDownloadVolumeSpaceMessageText"),
                                     {},
                                     QStringLiteral("InsufficentDownloadVolumeSpaceInformativeText"),
                                     {volume, m_byteFormatter.stringForObjectValue(double(required)),
                                      m_byteFormatter.stringForObjectValue(double(available))},
                                     {QStringLiteral("OKButtonText")},
                                     {}});
}

void DownloadWindowController::showInsufficientBootVolumeSpaceAlertForAvailable(quint64 available, quint64 required)
{
    m_delegate.activateApplication();
    m_application.alerts().runAlert(
        {QStringLiteral("InsufficentBootVolumeSpaceMessageText"),
         {},
         QStringLiteral("InsufficentBootVolumeSpaceInformativeText"),
         {QStorageInfo::root().displayName(), m_byteFormatter.stringForObjectValue(double(required)),
          m_byteFormatter.stringForObjectValue(double(available))},
         {QStringLiteral("OKButtonText")},
         {}});
}

DownloadDestinationAlerts::MissingFolderChoice
DownloadWindowController::showDownloadFolderMissingAlert(const QString& folderPath)
{
    m_delegate.activateApplication();
    const int answer = m_application.alerts().runAlert(
        {QStringLiteral("DownloadFolderMissingMessageText"),
         {},
         QStringLiteral("DownloadFolderMissingInformativeText"),
         {QDir::toNativeSeparators(folderPath)},
         {QStringLiteral("ChooseFolderButtonText"), QStringLiteral("CreateFolderButtonText"),
          QStringLiteral("CancelButtonText")},
         {}});
    switch (answer) {
    case 0:
        return MissingFolderChoice::ChooseAnother;
    case 1:
        return MissingFolderChoice::Create;
    default:
        return MissingFolderChoice::Cancel;
    }
}

void DownloadWindowController::showDownloadFolderNotCreatedAlert(const QString& folderPath, const QString& reason)
{
    m_delegate.activateApplication();
    m_application.alerts().runAlert({QStringLiteral("DownloadFolderNotCreatedMessageText"),
                                     {},
                                     QStringLiteral("DownloadFolderNotCreatedInformativeText"),
                                     {QDir::toNativeSeparators(folderPath), reason},
                                     {QStringLiteral("OKButtonText")},
                                     {}});
}

QString DownloadWindowController::chooseDownloadFolder(const QString& folderPath)
{
    QString start = folderPath;
    while (!start.isEmpty() && !QFileInfo(start).isDir()) {
        const QString parent = QFileInfo(start).path();
        start = parent == start ? QString() : parent;
    }
    return QFileDialog::getExistingDirectory(isVisible() ? this : nullptr,
                                             tarnLocalizedString(QStringLiteral("ChooseDownloadFolderTitle")),
                                             start.isEmpty() ? QDir::homePath() : start);
}

// This getter and those below read the widgets themselves rather than copies, so they give what
// the window shows, or would show if it were open.
QString DownloadWindowController::statusText() const
{
    return m_progressStatus->text();
}

QString DownloadWindowController::detailText() const
{
    return m_progressAmount->text();
}

QString DownloadWindowController::assetNameText() const
{
    return m_progressAssetName->text();
}

QString DownloadWindowController::currentUserText() const
{
    return m_currentUserLabel->text();
}

QString DownloadWindowController::lastPollText() const
{
    return m_lastPollLabel->text();
}

int DownloadWindowController::progressValue() const
{
    return m_progressIndicator->value();
}

bool DownloadWindowController::isProgressIndeterminate() const
{
    return m_progressIndicator->maximum() == 0;
}

QString DownloadWindowController::cancelButtonTitle() const
{
    return m_cancelButton->text();
}

// Tells whether the strip is switched on, so it can be true while the window itself is not on the
// screen.
bool DownloadWindowController::isErrorStripVisible() const
{
    return !m_errorStatusView->isHidden();
}

QString DownloadWindowController::errorStatusText() const
{
    return m_errorStatusLabel->text();
}

QString DownloadWindowController::errorDescriptionText() const
{
    return m_errorDescriptionLabel->text();
}
