#include "core/ApplicationBundle.h"

#include "core/Logging.h"
#include "core/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

ApplicationBundle::ApplicationBundle(const QString& resourcesPath)
    : resources(resourcesPath)
{
}

ApplicationBundle ApplicationBundle::mainBundle()
{
    // The variable wins over the installed place. Without it, a program "demo" in /usr/bin gets
    // /usr/share/tarn/demo.
    const QString configured = qEnvironmentVariable("TARN_RESOURCES_DIR");
    if (!configured.isEmpty())
        return ApplicationBundle(configured);
    return ApplicationBundle(QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/tarn/")
                                             + QCoreApplication::applicationName()));
}

ApplicationBundle ApplicationBundle::mainBundleOr(const QString& buildResourcesPath)
{
    ApplicationBundle installed = mainBundle();
    // The presence of Info.plist decides whether the installed directory counts.
    if (!installed.pathForResource(QStringLiteral("Info.plist")).isNull())
        return installed;
    return ApplicationBundle(buildResourcesPath);
}

QString ApplicationBundle::pathForResource(const QString& name) const
{
    const QString path = QDir(resources).filePath(name);
    return QFileInfo::exists(path) ? path : QString();
}

QVariantMap ApplicationBundle::infoDictionary() const
{
    return readPropertyList(QDir(resources).filePath(QStringLiteral("Info.plist")));
}

QVariant ApplicationBundle::objectForInfoDictionaryKey(const QString& key) const
{
    return infoDictionary().value(key);
}

QString ApplicationBundle::logFilePath(const QString& homePath) const
{
    const QString relative = objectForInfoDictionaryKey(QStringLiteral("TARNAppLogFile")).toString();
    if (relative.isEmpty() || QDir::isAbsolutePath(relative))
        return {};
    const QString home = QDir::cleanPath(homePath);
    const QString path = QDir::cleanPath(home + QLatin1Char('/') + relative);
    // Checked after cleaning, so ".." is already resolved: with home /home/u, "../x" becomes
    // /home/x and is refused. The slash in the prefix also keeps out /home/u2.
    if (!path.startsWith(home + QLatin1Char('/')))
        return {};
    return path;
}

QVariantMap ApplicationBundle::readPropertyList(const QString& path)
{
    const auto dictionary = PropertyList::readDictionary(path);
    // A missing file is normal and gives an empty map silently; one that exists but cannot be read
    // is logged.
    if (!dictionary && QFile::exists(path))
        tarnLog("Cannot read the property list %s", qUtf8Printable(path));
    return dictionary.value_or(QVariantMap());
}
