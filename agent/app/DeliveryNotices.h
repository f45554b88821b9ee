#pragma once

#include <QObject>
#include <QString>

#include <memory>

class Defaults;
class MediaAsset;
class SessionRenewal;
class TARNDownloadController;

// What the agent tells the desktop about, beyond its windows.
struct DeliveryNotice {
    enum class Kind {
        // A delivery is in its folder (or handed to the media library) and
        // the service took it as delivered.
        Filed,
        // A delivery ended without that; the body says why.
        Failed,
        // The service signed the agent out.
        SessionExpired,
    };

    Kind kind = Kind::Filed;
    QString summary;
    QString body;
    // The filed file; empty when there is none to open (a failure, a
    // delivery handed to the media library).
    QString path;
};

// The rules of when the agent notifies the desktop: a delivery filed, a
// delivery failed (not one the user cancelled), the session expired (with a
// renewal given: once the agent will not sign in again by itself); none
// while the preference "TARNShowDesktopNotifications" is off, read at the
// moment of each. The front end shows what `noticeDue` carries. The engine,
// the renewal and the defaults must outlive it; lives on the main thread.
class DeliveryNotices : public QObject {
    Q_OBJECT

public:
    DeliveryNotices(Defaults& defaults, TARNDownloadController& engine, SessionRenewal* renewal = nullptr,
                    QObject* parent = nullptr);

    bool areEnabled() const;

signals:
    void noticeDue(const DeliveryNotice& notice);

private:
    void assetEnded(const std::shared_ptr<MediaAsset>& asset, bool completed, const QString& finalPath,
                    const QString& message);
    void sessionDidExpire();

    Defaults& m_defaults;
};
