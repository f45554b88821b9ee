#include "tarndecrypt/DecryptKeyLocation.h"

#include "core/Defaults.h"
#include "core/SettingsKeys.h"

#include <QDir>
#include <QStandardPaths>

QString decryptKeyFilePath()
{
    const Defaults defaults(QStringLiteral("com.fenwhist.tarnapp"));
    const QString setting = defaults.stringForKey(SettingsKeys::TARNDecryptKeyFile);
    if (setting.isEmpty())
        return defaultDecryptKeyFilePath();
    if (setting.startsWith(QLatin1String("~/")))
        return QDir::homePath() + setting.mid(1);
    return setting;
}

QString defaultDecryptKeyFilePath()
{
    // The same folder the user defaults are kept in.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/fenwhist/tarndecrypt.key");
}
