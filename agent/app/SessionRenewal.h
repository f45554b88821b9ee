#pragma once

#include <QObject>

#include <functional>
#include <memory>

class AgentApplication;
class MediaAsset;
class TARNDownloadController;

// What follows the service's refusal of the session's token, once the
// engine has reset the session and the tray: with automatic login on and a
// sign-in stored, the agent signs in again by itself, once, through the
// login page's automatic login, the same way as at start-up; otherwise, or
// when that sign-in fails, or when the renewed session expires again before
// it has been of use (a poll answered with nothing waiting, or a delivery
// filed), the user is asked to sign in (signInNeeded). The application and
// the engine must outlive it; lives on, and is called from, the main thread.
class SessionRenewal : public QObject {
    Q_OBJECT

public:
    // The front end's automatic sign-in: opens the login page as at
    // start-up (the session's isAutologinRequest is set while it is called)
    // and, once that login has ended, reports it with automaticSignInEnded.
    using AutomaticSignIn = std::function<void()>;

    SessionRenewal(AgentApplication& application, TARNDownloadController& engine, QObject* parent = nullptr);

    void setAutomaticSignIn(AutomaticSignIn signIn) { m_signIn = std::move(signIn); }

    // The login the automatic sign-in opened has ended (its window closed);
    // without a session the user is asked to sign in. Does nothing when no
    // automatic sign-in is under way.
    void automaticSignInEnded();

    // An automatic sign-in has been started and has not ended yet.
    bool isRenewing() const { return m_renewing; }

signals:
    // The session has ended and the agent will not sign in by itself.
    void signInNeeded();

private:
    void sessionDidExpire();
    void assetEnded(const std::shared_ptr<MediaAsset>& asset, bool completed);

    AgentApplication& m_application;
    AutomaticSignIn m_signIn;
    // An automatic sign-in was made and the session it gave has not been of
    // use yet: another expiry asks the user.
    bool m_spent = false;
    bool m_renewing = false;
};
