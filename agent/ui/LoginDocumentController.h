#pragma once

#include "LoginPresenter.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

class AppDelegate;
class LoginDocument;
class LoginWindow;
class QTimer;
class QWebEngineView;

// The login window: the service's login page in a web view, and the login
// logic (LoginDocument) behind it. The controller keeps at most one open.
// The window and its web view are destroyed when it closes, so that the web
// engine's page does not stay in memory while the agent sits in the tray.
class LoginDocumentController : public QObject {
    Q_OBJECT

public:
    explicit LoginDocumentController(AppDelegate& delegate, QObject* parent = nullptr);
    ~LoginDocumentController() override;

    // Opens a login window unless one is open already, which is brought to
    // the front instead. The start-up login offers the stored sign-in when
    // the delegate's isAutologinRequest is set.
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
class LoginWindow : public QWidget, public LoginPresenter {
    Q_OBJECT

public:
    LoginWindow(AppDelegate& delegate, QWidget* parent = nullptr);
    ~LoginWindow() override;

    LoginDocument& document() { return *m_document; }
    QWebEngineView* webView() const { return m_webView; }

    // --- LoginPresenter -----------------------------------------------------
    void loadLoginPage(const QUrl& url) override;
    void openInBrowser(const QUrl& url) override;
    void showAlert(const QString& messageKey, const QString& informativeKey, const QStringList& informativeArguments,
                   const QStringList& buttonKeys) override;

signals:
    void closed();
    // The login page finished loading (ok false: it could not be loaded).
    void pageLoaded(bool ok);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void pageClosedItself();

    AppDelegate& m_delegate;
    std::unique_ptr<LoginDocument> m_document;
    QWebEngineView* m_webView = nullptr;
    QObject* m_page = nullptr;
    QTimer* m_loadWatch = nullptr;
    bool m_closing = false;
};
