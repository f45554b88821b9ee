#include "devserver/DeliveryCipher.h"

#include "core/Logging.h"
#include "tarndecrypt/TarnCipher.h"

#include <QFileInfo>

bool encryptDelivery(const QString& in, const QString& out, const QString& keyFile, QString* error)
{
    std::string failure;
    if (!QFileInfo::exists(keyFile)) {
        if (!TarnCipher::createKeyFile(keyFile.toStdString(), &failure)) {
            *error = QString::fromStdString(failure);
            return false;
        }
        tarnLog("Made a new delivery key: %s", qPrintable(keyFile));
    }
    TarnCipher::Key key;
    if (!TarnCipher::loadKeyFile(keyFile.toStdString(), key, &failure)
        || !TarnCipher::encryptFile(in.toStdString(), out.toStdString(), key, &failure)) {
        *error = QString::fromStdString(failure);
        return false;
    }
    return true;
}
