#include "ui/PrefsController.h"

#include "desktop/WindowCloseKeys.h"

#include "core/Defaults.h"
#include "core/Localization.h"
#include "core/Logging.h"
#include "core/SettingsKeys.h"
#include "launch/LoginItemsController.h"
#include "service/PreferenceRules.h"
#include "service/StoredSignIn.h"
#include "shell/AppController.h"
#include "shell/AppDelegate.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString sameAsFile = QStringLiteral("TARNDownloadSameAsFile");

// What a pop-up item does besides showing the chosen folder.
enum FolderItemRole { ShowsFolder = 0, ChoosesFolder = 1, ResetsFolder = 2 };

QString localized(const QString& key)
{
    return tarnLocalizedString(key);
}

} // namespace

// The order is that of the toolbar. Other names are built from an identifier: "Sync" leads to
// SyncPane, SyncPreferences.svg, SyncPrefsLabel and SyncPrefsTooltip. An identifier added here
// also needs an entry in the constructor's table of makers, since a missing one yields a null
// method pointer that is then called.
const QStringList PrefsController::paneIdentifiers
    = {"Download", "Connection", "Sync", "Xml", "Info", "Update", "File"};

PrefsController::PrefsController(AppDelegate& delegate, QWidget* parent)
    : QMainWindow(parent)
    , m_delegate(delegate)
    , m_application(delegate.application())
    , m_chooseFolder([this](const QString& title, const QString& start) {
        QFileDialog dialog(this, title, start);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setLabelText(QFileDialog::Accept, localized(QStringLiteral("ChooseDirectoryOKButton")));
        dialog.setWindowModality(Qt::WindowModal);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                       : QString();
    })
{
    setObjectName(QStringLiteral("prefsWindow"));
    closeOnEscapeAndControlW(this);
    m_stack = new QStackedWidget(this);
    setCentralWidget(m_stack);

    // The panes, in the toolbar's order.
    const QHash<QString, QWidget* (PrefsController::*)()> makers{
        {"Download", &PrefsController::makeDownloadPane}, {"Connection", &PrefsController::makeConnectionPane},
        {"Sync", &PrefsController::makeSyncPane},         {"Xml", &PrefsController::makeXmlPane},
        {"Info", &PrefsController::makeInfoPane},         {"Update", &PrefsController::makeUpdatePane},
        {"File", &PrefsController::makeFilePane}};
    m_toolbar = addToolBar(QStringLiteral("theToolbar"));
    m_toolbar->setObjectName(QStringLiteral("theToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->toggleViewAction()->setEnabled(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    auto* group = new QActionGroup(this);
    for (const QString& identifier : paneIdentifiers) {
        QWidget* pane = (this->*makers.value(identifier))();
        pane->setObjectName(identifier + QStringLiteral("Pane"));
        m_panes.insert(identifier, pane);
        m_stack->addWidget(pane);
        const QString image = identifier + QStringLiteral("Preferences.svg");
        QAction* item
            = m_toolbar->addAction(QIcon(m_application.bundle().pathForResource(QStringLiteral("images/") + image)),
                                   localized(identifier + QStringLiteral("PrefsLabel")));
        item->setObjectName(identifier);
        item->setToolTip(localized(identifier + QStringLiteral("PrefsTooltip")));
        item->setCheckable(true);
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, identifier] { showPrefsPane(identifier); });
    }

    // The switch follows the login items, whoever changes them.
    LoginItemsController& loginItems = m_delegate.loginItems();
    connect(&loginItems, &LoginItemsController::isInLoginItemsChanged, this, [this](bool on) {
        const QSignalBlocker blocker(m_loginItemSwitch);
        m_loginItemSwitch->setChecked(on);
    });
    connect(&loginItems, &LoginItemsController::failed, this, [this](const QString& message) {
        m_application.alerts().runAlert({QStringLiteral("LoginItemsFailedMessageText"),
                                         {},
                                         QStringLiteral("LoginItemsFailedInformativeText"),
                                         {message},
                                         {QStringLiteral("OKButtonText")},
                                         {}});
    });

    // Window loaded, in its order.
    for (const QString& key :
         {SettingsKeys::audioDownloadFolder, SettingsKeys::videoDownloadFolder, SettingsKeys::xmlDowloadFolder,
          SettingsKeys::mxfDowloadFolder, SettingsKeys::uncDowloadFolder})
        showFolder(key);
    fillCredentialFields();
    refreshControls();
    showPrefsPane();
    validatePassword();
}

PrefsController::~PrefsController() = default;

void PrefsController::showWindow()
{
    // Settings may have changed elsewhere while the window was hidden. This reads the bound
    // controls and the login switch again, but not the folder pop-ups or the credential fields.
    refreshControls();
    show();
    raise();
    activateWindow();
}

void PrefsController::showPrefsPane(const QString& identifier)
{
    const QString chosen
        = identifier.isEmpty() || !m_panes.contains(identifier) ? QStringLiteral("Download") : identifier;
    m_currentPane = chosen;
    for (QAction* item : m_toolbar->actions())
        item->setChecked(item->objectName() == chosen);
    // The title is the tab's own label.
    setWindowTitle(localized(chosen + QStringLiteral("PrefsLabel")));
    // Only the pane shown counts for the window's size; its top edge stays.
    for (QWidget* pane : std::as_const(m_panes))
        pane->setSizePolicy(pane == m_panes.value(chosen) ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                            pane == m_panes.value(chosen) ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    m_stack->setCurrentWidget(m_panes.value(chosen));
    const QPoint topLeft = pos();
    adjustSize();
    move(topLeft);
}

QCheckBox* PrefsController::boundCheckBox(const QString& key, const QString& labelKey, QWidget* parent)
{
    auto* box = new QCheckBox(localized(labelKey), parent);
    box->setObjectName(key);
    m_checkBoxes.insert(key, box);
    connect(box, &QCheckBox::toggled, this, [this, key](bool on) {
        if (m_refreshing)
            return;
        if (!PreferenceRules::isVideoFolderOption(key)) {
            m_application.defaults().setBool(key, on);
            return;
        }
        const QString other = PreferenceRules::setVideoFolderOption(m_application.defaults(), key, on);
        if (!other.isNull()) {
            const QSignalBlocker blocker(m_checkBoxes.value(other));
            m_checkBoxes.value(other)->setChecked(false);
        }
    });
    return box;
}

QLineEdit* PrefsController::boundLineEdit(const QString& key, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(key);
    m_lineEdits.insert(key, field);
    connect(field, &QLineEdit::editingFinished, this, [this, key, field] {
        if (!m_refreshing)
            m_application.defaults().setString(key, field->text());
    });
    return field;
}

void PrefsController::refreshControls()
{
    m_refreshing = true;
    const Defaults& defaults = m_application.defaults();
    for (auto it = m_checkBoxes.cbegin(); it != m_checkBoxes.cend(); ++it)
        it.value()->setChecked(defaults.boolForKey(it.key()));
    for (auto it = m_lineEdits.cbegin(); it != m_lineEdits.cend(); ++it)
        it.value()->setText(defaults.stringForKey(it.key()));
    m_pollingInterval->setValue(int(defaults.integerForKey(SettingsKeys::pollingInterval)));
    {
        const QSignalBlocker blocker(m_loginItemSwitch);
        m_loginItemSwitch->setChecked(m_delegate.loginItems().isInLoginItems());
    }
    m_refreshing = false;
    enableQualityCheckBoxes();
}

void PrefsController::enableQualityCheckBoxes()
{
    const Defaults& defaults = m_application.defaults();
    // A greyed switch says in its tool tip what would free it.
    const QString bypassed = localized(QStringLiteral("QAChecksBypassedToolTip"));
    const bool advancedFree = PreferenceRules::canChangePerformAdvVideoQAChecks(defaults);
    QCheckBox* advanced = m_checkBoxes.value(SettingsKeys::performAdvVideoQAChecks);
    advanced->setEnabled(advancedFree);
    advanced->setToolTip(advancedFree ? QString() : bypassed);
    const bool singlesFree = PreferenceRules::canChangeSingleQAChecks(defaults);
    const QString singlesWhy = singlesFree ? QString()
        : advancedFree                     ? localized(QStringLiteral("QAChecksNeedAdvancedToolTip"))
                                           : bypassed;
    for (const QString& key : PreferenceRules::singleQAChecks) {
        m_checkBoxes.value(key)->setEnabled(singlesFree);
        m_checkBoxes.value(key)->setToolTip(singlesWhy);
    }
}

void PrefsController::refreshQualityCheckBoxes()
{
    const Defaults& defaults = m_application.defaults();
    m_refreshing = true;
    for (const QString& key : QStringList{SettingsKeys::bypassVideoQAChecks, SettingsKeys::performAdvVideoQAChecks}
             + PreferenceRules::singleQAChecks)
        m_checkBoxes.value(key)->setChecked(defaults.boolForKey(key));
    m_refreshing = false;
    enableQualityCheckBoxes();
}

QWidget* PrefsController::makeDownloadPane()
{
    auto* pane = new QWidget;
    auto* form = new QFormLayout(pane);
    form->addRow(localized(QStringLiteral("AudioFolderLabel")),
                 folderPopUp(SettingsKeys::audioDownloadFolder, &PrefsController::chooseAudioDownloadFolder, pane));
    form->addRow(localized(QStringLiteral("VideoFolderLabel")),
                 folderPopUp(SettingsKeys::videoDownloadFolder, &PrefsController::chooseVideoDownloadFolder, pane));
    form->addRow(QString(),
                 boundCheckBox(SettingsKeys::downloadAudioToReleaseFolder,
                               QStringLiteral("DownloadAudioToReleaseFolderLabel"), pane));
    form->addRow(QString(),
                 boundCheckBox(SettingsKeys::downloadVideoToReleaseFolder,
                               QStringLiteral("DownloadVideoToReleaseFolderLabel"), pane));
    form->addRow(
        QString(),
        boundCheckBox(SettingsKeys::downloadVideoToSDHDFolder, QStringLiteral("DownloadVideoToSDHDFolderLabel"), pane));
    m_pollingInterval = new QSpinBox(pane);
    m_pollingInterval->setObjectName(SettingsKeys::pollingInterval);
    m_pollingInterval->setRange(1, 1440);
    m_pollingInterval->setSuffix(localized(QStringLiteral("PollingIntervalUnit")));
    connect(m_pollingInterval, &QSpinBox::valueChanged, this, [this](int minutes) {
        if (m_refreshing)
            return;
        // Stored as text, as the setting always has been.
        m_application.defaults().setString(SettingsKeys::pollingInterval, QString::number(minutes));
        emit pollingIntervalChanged();
    });
    form->addRow(localized(QStringLiteral("PollingIntervalLabel")), m_pollingInterval);
    form->addRow(QString(),
                 boundCheckBox(SettingsKeys::newTrackNotification, QStringLiteral("NewTrackNotificationLabel"), pane));
    form->addRow(
        QString(),
        boundCheckBox(SettingsKeys::TARNShowDesktopNotifications, QStringLiteral("DesktopNotificationsLabel"), pane));
    form->addRow(
        QString(),
        boundCheckBox(SettingsKeys::TARNShowUploadNotifications, QStringLiteral("UploadNotificationsLabel"), pane));
    form->addRow(
        QString(),
        boundCheckBox(SettingsKeys::openTARNWebsiteAfterLogin, QStringLiteral("OpenWebsiteAfterLoginLabel"), pane));
    m_loginItemSwitch = new QCheckBox(localized(QStringLiteral("LaunchAtLoginLabel")), pane);
    m_loginItemSwitch->setObjectName(QStringLiteral("isInLoginItems"));
    connect(m_loginItemSwitch, &QCheckBox::toggled, this,
            [this](bool on) { m_delegate.loginItems().setIsInLoginItems(on); });
    form->addRow(QString(), m_loginItemSwitch);
    return pane;
}

QWidget* PrefsController::makeConnectionPane()
{
    auto* pane = new QWidget;
    auto* form = new QFormLayout(pane);
    form->addRow(localized(QStringLiteral("ServiceHostLabel")), boundLineEdit(SettingsKeys::tarnHost, pane));
    form->addRow(QString(), boundCheckBox(SettingsKeys::useHttps, QStringLiteral("UseHttpsLabel"), pane));
    form->addRow(QString(),
                 boundCheckBox(SettingsKeys::useHttpsForLogin, QStringLiteral("UseHttpsForLoginLabel"), pane));
    form->addRow(localized(QStringLiteral("URLTimeoutLabel")), boundLineEdit(SettingsKeys::URLTimeoutInterval, pane));
    form->addRow(QString(), boundCheckBox(SettingsKeys::tarnUseAutoLogin, QStringLiteral("UseAutoLoginLabel"), pane));

    m_userName = new QLineEdit(pane);
    m_userName->setObjectName(QStringLiteral("userName"));
    m_password = new QLineEdit(pane);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_confirmPassword = new QLineEdit(pane);
    m_confirmPassword->setObjectName(QStringLiteral("confirmPassword"));
    m_confirmPassword->setEchoMode(QLineEdit::Password);
    m_passwordStatus = new QLabel(pane);
    m_passwordStatus->setObjectName(QStringLiteral("passwordStatus"));
    m_passwordStatus->setWordWrap(true);
    m_saveCredentials = new QPushButton(localized(QStringLiteral("SaveCredentialsButtonText")), pane);
    m_saveCredentials->setObjectName(QStringLiteral("saveCredentials"));
    for (QLineEdit* field : {m_userName, m_password, m_confirmPassword})
        connect(field, &QLineEdit::textChanged, this, &PrefsController::validatePassword);
    connect(m_saveCredentials, &QPushButton::clicked, this, &PrefsController::commitCredentials);
    form->addRow(localized(QStringLiteral("UserNameLabel")), m_userName);
    form->addRow(localized(QStringLiteral("PasswordLabel")), m_password);
    form->addRow(localized(QStringLiteral("ConfirmPasswordLabel")), m_confirmPassword);
    form->addRow(QString(), m_passwordStatus);
    form->addRow(QString(), m_saveCredentials);
    return pane;
}

QWidget* PrefsController::makeSyncPane()
{
    auto* pane = new QWidget;
    auto* form = new QFormLayout(pane);
    form->addRow(
        QString(),
        boundCheckBox(SettingsKeys::addDownloadedTracksToiTunes, QStringLiteral("AddToMusicLibraryLabel"), pane));
    form->addRow(QString(),
                 boundCheckBox(SettingsKeys::deleteAfteriTunesImport, QStringLiteral("DeleteAfterImportLabel"), pane));
    form->addRow(localized(QStringLiteral("PlaylistLabel")), boundLineEdit(SettingsKeys::iTunesPlaylist, pane));
    form->addRow(QString(),
                 boundCheckBox(SettingsKeys::TARNWriteMP3ID3Tags, QStringLiteral("WriteID3TagsLabel"), pane));
    return pane;
}

QWidget* PrefsController::makeXmlPane()
{
    auto* pane = new QWidget;
    auto* form = new QFormLayout(pane);
    form->addRow(QString(),
                 boundCheckBox(SettingsKeys::downloadXMLFiles, QStringLiteral("DownloadXMLFilesLabel"), pane));
    form->addRow(localized(QStringLiteral("XMLFolderLabel")),
                 folderPopUp(SettingsKeys::xmlDowloadFolder, &PrefsController::chooseXMLDownloadFolder, pane));
    form->addRow(localized(QStringLiteral("XMLFormatLabel")), boundLineEdit(SettingsKeys::xmlDownloadFormat, pane));
    return pane;
}

QWidget* PrefsController::makeFilePane()
{
    auto* pane = new QWidget;
    auto* form = new QFormLayout(pane);
    form->addRow(localized(QStringLiteral("MXFFolderLabel")),
                 folderPopUp(SettingsKeys::mxfDowloadFolder, &PrefsController::chooseMXFDownloadFolder, pane));
    form->addRow(QString(), boundCheckBox(SettingsKeys::moveMXFDownload, QStringLiteral("MoveMXFLabel"), pane));
    form->addRow(localized(QStringLiteral("UNCFolderLabel")),
                 folderPopUp(SettingsKeys::uncDowloadFolder, &PrefsController::chooseUNCDownloadFolder, pane));
    form->addRow(QString(), boundCheckBox(SettingsKeys::moveUNCDownload, QStringLiteral("MoveUNCLabel"), pane));
    form->addRow(QString(),
                 boundCheckBox(SettingsKeys::TARNMakeLocalCopyOnImport, QStringLiteral("MakeLocalCopyLabel"), pane));

    // The quality checks of the uploader, linked as the rules say.
    QCheckBox* bypass
        = boundCheckBox(SettingsKeys::bypassVideoQAChecks, QStringLiteral("BypassVideoQAChecksLabel"), pane);
    QCheckBox* advanced
        = boundCheckBox(SettingsKeys::performAdvVideoQAChecks, QStringLiteral("PerformAdvVideoQAChecksLabel"), pane);
    connect(bypass, &QCheckBox::clicked, this, &PrefsController::bypassVideoQAChecks);
    connect(advanced, &QCheckBox::clicked, this, &PrefsController::performAdvVideoQAChecks);
    form->addRow(QString(), bypass);
    form->addRow(QString(), advanced);
    for (const QString& key : PreferenceRules::singleQAChecks) {
        QCheckBox* single = boundCheckBox(key, key + QStringLiteral("Label"), pane);
        single->setContentsMargins(20, 0, 0, 0);
        form->addRow(QString(), single);
    }
    return pane;
}

QWidget* PrefsController::makeUpdatePane()
{
    auto* pane = new QWidget;
    auto* form = new QFormLayout(pane);
    // No updater of the agent's own runs here: the system's packages bring
    // new versions, so the pane says so and offers no switch.
    auto* note = new QLabel(localized(QStringLiteral("UpdatePaneNote")), pane);
    note->setWordWrap(true);
    form->addRow(QString(), note);
    return pane;
}

QWidget* PrefsController::makeInfoPane()
{
    auto* pane = new QWidget;
    auto* layout = new QVBoxLayout(pane);
    layout->addWidget(new QLabel(
        QStringLiteral("%1 %2").arg(QGuiApplication::applicationDisplayName(), m_application.client().versionString()),
        pane));
    auto* logButton = new QPushButton(localized(QStringLiteral("OpenLogFileButtonText")), pane);
    connect(logButton, &QPushButton::clicked, this, &PrefsController::openLogFile);
    auto* resetButton = new QPushButton(localized(QStringLiteral("RevertToInitialValuesButtonText")), pane);
    resetButton->setObjectName(QStringLiteral("revertToInitialValues"));
    connect(resetButton, &QPushButton::clicked, this, &PrefsController::revertToInitialValues);
    layout->addWidget(logButton);
    layout->addWidget(resetButton);
    layout->addStretch();
    return pane;
}

QComboBox* PrefsController::folderPopUp(const QString& key, void (PrefsController::*choose)(), QWidget* parent)
{
    auto* popUp = new QComboBox(parent);
    popUp->setObjectName(key);
    popUp->setMinimumContentsLength(24);
    m_folderPopUps.insert(key, popUp);
    connect(popUp, &QComboBox::activated, this, [this, key, popUp, choose](int index) {
        const int role = popUp->itemData(index).toInt();
        if (role == ChoosesFolder) {
            (this->*choose)();
        } else if (role == ResetsFolder) {
            if (key == SettingsKeys::xmlDowloadFolder)
                chooseDefaultXMLDownloadFolder();
            else if (key == SettingsKeys::mxfDowloadFolder)
                chooseDefaultMXFDownloadFolder();
            else if (key == SettingsKeys::uncDowloadFolder)
                chooseDefaultUNCDownloadFolder();
        }
        showFolder(key);
    });
    return popUp;
}

void PrefsController::showFolder(const QString& key)
{
    QComboBox* popUp = m_folderPopUps.value(key);
    if (!popUp)
        return;
    const QString folder = m_application.defaults().stringForKey(key);
    popUp->clear();
    if (key == SettingsKeys::xmlDowloadFolder && folder == sameAsFile) {
        popUp->addItem(localized(QStringLiteral("Same as Downloads")), int(ResetsFolder));
    } else {
        static const QFileIconProvider icons;
        popUp->addItem(icons.icon(QFileInfo(folder)).pixmap(16, 16), QFileInfo(folder).fileName(), int(ShowsFolder));
        popUp->setItemData(0, folder, Qt::ToolTipRole);
    }
    popUp->insertSeparator(1);
    if (key == SettingsKeys::xmlDowloadFolder && folder != sameAsFile)
        popUp->addItem(localized(QStringLiteral("Same as Downloads")), int(ResetsFolder));
    else if (key == SettingsKeys::mxfDowloadFolder)
        popUp->addItem(localized(QStringLiteral("SameAsVideoFolder")), int(ResetsFolder));
    else if (key == SettingsKeys::uncDowloadFolder)
        popUp->addItem(localized(QStringLiteral("SameAsAudioFolder")), int(ResetsFolder));
    popUp->addItem(localized(QStringLiteral("ChooseFolderMenuItemText")), int(ChoosesFolder));
    popUp->setCurrentIndex(0);
}

void PrefsController::chooseFolder(const QString& key)
{
    QString start = m_application.defaults().stringForKey(key);
    if (start == sameAsFile)
        start = m_application.defaults().stringForKey(SettingsKeys::audioDownloadFolder);
    const QString chosen
        = m_chooseFolder ? m_chooseFolder(localized(QStringLiteral("ChooseDirectoryTitle")), start) : QString();
    // A cancelled chooser changes nothing.
    if (!chosen.isEmpty())
        m_application.defaults().setString(key, QDir::cleanPath(chosen));
    showFolder(key);
}

void PrefsController::chooseAudioDownloadFolder()
{
    chooseFolder(SettingsKeys::audioDownloadFolder);
}

void PrefsController::chooseVideoDownloadFolder()
{
    chooseFolder(SettingsKeys::videoDownloadFolder);
}

void PrefsController::chooseXMLDownloadFolder()
{
    chooseFolder(SettingsKeys::xmlDowloadFolder);
}

void PrefsController::chooseMXFDownloadFolder()
{
    chooseFolder(SettingsKeys::mxfDowloadFolder);
}

void PrefsController::chooseUNCDownloadFolder()
{
    chooseFolder(SettingsKeys::uncDowloadFolder);
}

void PrefsController::chooseDefaultXMLDownloadFolder()
{
    m_application.defaults().setString(SettingsKeys::xmlDowloadFolder, sameAsFile);
    showFolder(SettingsKeys::xmlDowloadFolder);
}

void PrefsController::chooseDefaultMXFDownloadFolder()
{
    m_application.defaults().setString(SettingsKeys::mxfDowloadFolder,
                                       m_application.defaults().stringForKey(SettingsKeys::videoDownloadFolder));
    showFolder(SettingsKeys::mxfDowloadFolder);
}

void PrefsController::chooseDefaultUNCDownloadFolder()
{
    m_application.defaults().setString(SettingsKeys::uncDowloadFolder,
                                       m_application.defaults().stringForKey(SettingsKeys::audioDownloadFolder));
    showFolder(SettingsKeys::uncDowloadFolder);
}

void PrefsController::performAdvVideoQAChecks(bool on)
{
    PreferenceRules::setPerformAdvVideoQAChecks(m_application.defaults(), on);
    refreshQualityCheckBoxes();
}

void PrefsController::bypassVideoQAChecks(bool on)
{
    PreferenceRules::setBypassVideoQAChecks(m_application.defaults(), on);
    refreshQualityCheckBoxes();
}

void PrefsController::fillCredentialFields()
{
    const StoredSignIn::Loaded signIn = StoredSignIn::load(m_application.defaults(), m_application.credentials());
    if (signIn.account.isEmpty())
        return;
    m_userName->setText(signIn.account);
    if (!signIn.password.isNull())
        m_password->setText(signIn.password);
    else if (!signIn.failure.isNull())
        m_passwordStatus->setText(signIn.failure);
}

void PrefsController::validatePassword()
{
    const QString password = m_password->text();
    const QString confirmation = m_confirmPassword->text();
    // Saving needs a name and two equal, non-empty passwords. With "abc" and "ab" the button is
    // off and the mismatch is shown; adding the "c" enables it and clears the message.
    m_saveCredentials->setEnabled(!m_userName->text().isEmpty() && !password.isEmpty() && password == confirmation);
    // An empty confirmation is not reported, since the user has not come to it yet. The other
    // branch removes only the mismatch text, so a keyring failure put there by another method
    // stays readable.
    if (!confirmation.isEmpty() && password != confirmation)
        m_passwordStatus->setText(localized(QStringLiteral("Passwords do not match")));
    else if (m_passwordStatus->text() == localized(QStringLiteral("Passwords do not match")))
        m_passwordStatus->clear();
}

void PrefsController::commitCredentials()
{
    const QString why = StoredSignIn::store(m_application.defaults(), m_application.credentials(), m_userName->text(),
                                            m_password->text());
    if (!why.isNull()) {
        m_passwordStatus->setText(why);
        m_application.alerts().runAlert({QStringLiteral("CredentialsNotSavedMessageText"),
                                         {},
                                         QStringLiteral("CredentialsNotSavedInformativeText"),
                                         {why},
                                         {QStringLiteral("OKButtonText")},
                                         {}});
        return;
    }
    m_application.alerts().runAlert(
        {QStringLiteral("CredentialsSaved"), {}, {}, {}, {QStringLiteral("OKButtonText")}, {}});
    m_confirmPassword->clear();
    m_passwordStatus->clear();
    validatePassword();
}

void PrefsController::revertToInitialValues()
{
    PreferenceRules::revertToInitialValues(m_application.defaults(), m_application.bundle(), m_delegate.loginItems());
    for (const QString& key :
         {SettingsKeys::audioDownloadFolder, SettingsKeys::videoDownloadFolder, SettingsKeys::xmlDowloadFolder,
          SettingsKeys::mxfDowloadFolder, SettingsKeys::uncDowloadFolder})
        showFolder(key);
    refreshControls();
    emit pollingIntervalChanged();
}

void PrefsController::openLogFile()
{
    const QString log = m_application.bundle().logFilePath(QDir::homePath());
    if (!log.isNull())
        QDesktopServices::openUrl(QUrl::fromLocalFile(log));
}

void PrefsController::closeEvent(QCloseEvent* event)
{
    m_application.defaults().synchronize();
    if (AppController* menu = m_delegate.appController())
        menu->configureDownloadMenuItems();
    event->accept();
}
