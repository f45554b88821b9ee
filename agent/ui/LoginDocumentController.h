#pragma once

#include "service/LoginPresenter.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

class AppDelegate;
class LoginDocument;
class LoginWindow;
class QTimer;
class WebWindowProcess;

// The login window: the service's login page in a web view, and the login
// logic (LoginDocument) behind it. The controller keeps at most one open.
// The page shows in the web window helper, which ends when the window
// closes, so that the web engine does not stay in memory while the agent
// sits in the tray.
class LoginDocumentController : public QObject {
    Q_OBJECT

public:
    explicit LoginDocumentController(AppDelegate& delegate, QObject* parent = nullptr);
    ~LoginDocumentController() override;

    // Opens a login window unless one is open already, which is brought to
    // the front instead. The start-up login offers the stored sign-in when
    // the session's isAutologinRequest is set.
    void newDocument();
    // The open login window, or null.
    LoginWindow* window() const { return m_window; }

signals:
    // The window has closed (by the page, the user or the agent).
    void windowClosed();

private:
    void windowDidClose();

    AppDelegate& m_delegate;
    QPointer<LoginWindow> m_window;
};

// One login window; implements what the login logic needs from it.
class LoginWindow : public QObject, public LoginPresenter {
    Q_OBJECT

public:
    explicit LoginWindow(AppDelegate& delegate, QObject* parent = nullptr);
    ~LoginWindow() override;

    LoginDocument& document() { return *m_document; }
    WebWindowProcess& webWindow() const { return *m_webWindow; }

    // Shows the window (empty until the document loads its page); false when
    // it cannot be shown, and closed() follows.
    bool open();
    void raise();
    // Closes the window; closed() follows.
    void close();

    // --- LoginPresenter -----------------------------------------------------
    void loadLoginPage(const QUrl& url) override;
    void openInBrowser(const QUrl& url) override;
    void showAlert(const QString& messageKey, const QString& informativeKey, const QStringList& informativeArguments,
                   const QStringList& buttonKeys) override;

signals:
    void closed();
    // The login page finished loading (ok false: it could not be loaded).
    void pageLoaded(bool ok);

private:
    bool acceptNavigation(const QUrl& url, bool mainFrame, bool newWindow);
    void pageAskedToClose(const QUrl& pageUrl, const QString& source);
    void pageClosedItself();

    AppDelegate& m_delegate;
    std::unique_ptr<LoginDocument> m_document;
    WebWindowProcess* m_webWindow = nullptr;
    // Where the login page was loaded from; only its pages may close the
    // window.
    QUrl m_serviceUrl;
    QTimer* m_loadWatch = nullptr;
    bool m_closing = false;
};
