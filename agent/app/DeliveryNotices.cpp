#include "app/DeliveryNotices.h"

#include "app/SessionRenewal.h"
#include "core/Defaults.h"
#include "core/Localization.h"
#include "core/SettingsKeys.h"
#include "download/MediaAsset.h"
#include "download/TARNDownloadController.h"

#include <QFileInfo>

namespace {

// What the engine reports for an asset the user (or a confirmed quit)
// cancelled: nothing the desktop needs telling.
const QString cancelledMessage = QStringLiteral("cancelled");

} // namespace

DeliveryNotices::DeliveryNotices(Defaults& defaults, TARNDownloadController& engine, SessionRenewal* renewal,
                                 QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    connect(&engine, &TARNDownloadController::assetEnded, this, &DeliveryNotices::assetEnded);
    if (renewal)
        connect(renewal, &SessionRenewal::signInNeeded, this, &DeliveryNotices::sessionDidExpire);
    else
        connect(&engine, &TARNDownloadController::sessionDidExpire, this, &DeliveryNotices::sessionDidExpire);
}

bool DeliveryNotices::areEnabled() const
{
    return m_defaults.boolForKey(SettingsKeys::TARNShowDesktopNotifications);
}

void DeliveryNotices::assetEnded(const std::shared_ptr<MediaAsset>& asset, bool completed, const QString& finalPath,
                                 const QString& message)
{
    if (!asset || !areEnabled())
        return;
    if (!completed && message == cancelledMessage)
        return;
    const QString name = finalPath.isEmpty() ? asset->localFileName() : QFileInfo(finalPath).fileName();
    DeliveryNotice notice;
    if (completed) {
        notice.kind = DeliveryNotice::Kind::Filed;
        notice.summary = tarnLocalizedString(QStringLiteral("DeliveryFiledNotificationTitle"));
        notice.body = name;
        notice.path = finalPath;
    } else {
        notice.kind = DeliveryNotice::Kind::Failed;
        notice.summary = tarnLocalizedString(QStringLiteral("DeliveryFailedNotificationTitle"));
        notice.body
            = filledFormat(tarnLocalizedString(QStringLiteral("DeliveryFailedNotificationText")), {name, message});
    }
    emit noticeDue(notice);
}

void DeliveryNotices::sessionDidExpire()
{
    if (!areEnabled())
        return;
    DeliveryNotice notice;
    notice.kind = DeliveryNotice::Kind::SessionExpired;
    notice.summary = tarnLocalizedString(QStringLiteral("SessionExpiredNotificationTitle"));
    notice.body = tarnLocalizedString(QStringLiteral("SessionExpiredNotificationText"));
    emit noticeDue(notice);
}
