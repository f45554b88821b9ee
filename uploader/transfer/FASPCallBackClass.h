#pragma once

#include "transfer/fasp/FileStats.h"
#include "transfer/fasp/JobStats.h"

#include <QString>
#include <QVariantMap>

class NotificationCenter;

// Turns each event of a transfer job into a dictionary of "FASP_" keys and
// posts it, on the engine's thread and synchronously, in `center`: a session
// error as "FASP_UploadErrorNotification", every other event as
// "FASP_UploadPogressNotification". The center outlives the callback.
class FASPCallBackClass {
public:
    static inline const QString uploadProgressNotification = QStringLiteral("FASP_UploadPogressNotification");
    static inline const QString uploadErrorNotification = QStringLiteral("FASP_UploadErrorNotification");

    explicit FASPCallBackClass(NotificationCenter& center)
        : m_center(center)
    {
    }

    void ReceiveCallback(int eventCode, const Aspera::FaspManager::JobStats& job,
                         const Aspera::FaspManager::FileStats& file);

    // The dictionary of one event.
    static QVariantMap notificationInfo(int eventCode, const Aspera::FaspManager::JobStats& job,
                                        const Aspera::FaspManager::FileStats& file);

private:
    NotificationCenter& m_center;
};
