#pragma once

#include <QHash>
#include <QMainWindow>
#include <QString>

#include <functional>

class AgentApplication;
class AppDelegate;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QToolBar;

// The preferences window: seven panes chosen from its toolbar, each showing
// settings of the agent's defaults (and the uploader's quality checks and
// transfer settings, which live there too), the folder choosers, the stored
// sign-in in the keyring, the linked quality-check switches, the switch that
// puts the agent into the login items, and the reset to initial values.
// Every control writes its setting at once.
class PrefsController : public QMainWindow {
    Q_OBJECT

public:
    // The toolbar's identifiers, in their order.
    static const QStringList paneIdentifiers;

    explicit PrefsController(AppDelegate& delegate, QWidget* parent = nullptr);
    ~PrefsController() override;

    void showWindow();
    // Selects the pane of `identifier` ("Download" when empty).
    void showPrefsPane(const QString& identifier = QString());
    QString currentPane() const { return m_currentPane; }
    QWidget* paneView(const QString& identifier) const { return m_panes.value(identifier); }
    QToolBar* toolbar() const { return m_toolbar; }

    // Where the folder choosers ask: a folder dialog for a person; tests
    // answer themselves. An empty answer is a cancel.
    using FolderChooser = std::function<QString(const QString& title, const QString& startFolder)>;
    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }

    void chooseAudioDownloadFolder();
    void chooseVideoDownloadFolder();
    void chooseXMLDownloadFolder();
    void chooseMXFDownloadFolder();
    void chooseUNCDownloadFolder();
    void chooseDefaultXMLDownloadFolder();
    void chooseDefaultMXFDownloadFolder();
    void chooseDefaultUNCDownloadFolder();
    void commitCredentials();
    void bypassVideoQAChecks(bool on);
    void performAdvVideoQAChecks(bool on);
    void revertToInitialValues();
    void openLogFile();
    void validatePassword();

    // The controls, for tests and screenshots.
    QSpinBox* pollingIntervalField() const { return m_pollingInterval; }
    QComboBox* folderPopUp(const QString& key) const { return m_folderPopUps.value(key); }
    QLineEdit* userNameField() const { return m_userName; }
    QLineEdit* passwordField() const { return m_password; }
    QLineEdit* confirmPasswordField() const { return m_confirmPassword; }
    QLabel* passwordStatusLabel() const { return m_passwordStatus; }
    QPushButton* saveCredentialsButton() const { return m_saveCredentials; }
    QCheckBox* checkBox(const QString& key) const { return m_checkBoxes.value(key); }
    QCheckBox* loginItemSwitch() const { return m_loginItemSwitch; }

signals:
    // The "pollingInterval" setting has changed; the poll timer restarts on it.
    void pollingIntervalChanged();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* makeDownloadPane();
    QWidget* makeConnectionPane();
    QWidget* makeSyncPane();
    QWidget* makeXmlPane();
    QWidget* makeFilePane();
    QWidget* makeUpdatePane();
    QWidget* makeInfoPane();
    QCheckBox* boundCheckBox(const QString& key, const QString& labelKey, QWidget* parent);
    QLineEdit* boundLineEdit(const QString& key, QWidget* parent);
    QComboBox* folderPopUp(const QString& key, void (PrefsController::*choose)(), QWidget* parent);
    void showFolder(const QString& key);
    void chooseFolder(const QString& key);
    void fillCredentialFields();
    void refreshControls();
    // The quality-check boxes as the settings and their rules stand.
    void refreshQualityCheckBoxes();
    void enableQualityCheckBoxes();

    AppDelegate& m_delegate;
    AgentApplication& m_application;
    FolderChooser m_chooseFolder;
    QToolBar* m_toolbar = nullptr;
    QStackedWidget* m_stack = nullptr;
    QHash<QString, QWidget*> m_panes;
    QString m_currentPane;
    QHash<QString, QCheckBox*> m_checkBoxes;
    QHash<QString, QLineEdit*> m_lineEdits;
    QHash<QString, QComboBox*> m_folderPopUps;
    QSpinBox* m_pollingInterval = nullptr;
    QLineEdit* m_userName = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_confirmPassword = nullptr;
    QLabel* m_passwordStatus = nullptr;
    QPushButton* m_saveCredentials = nullptr;
    QCheckBox* m_loginItemSwitch = nullptr;
    bool m_refreshing = false;
};
