#pragma once

#include <QString>
#include <QVariantMap>

// An application's resources folder and its information file (Info.plist, a
// property list of deployment settings such as "TARNDefaultHost" and
// "TARNAppLogFile").
class ApplicationBundle {
public:
    explicit ApplicationBundle(const QString& resourcesPath);

    // The running application's bundle: the folder named by the environment
    // variable TARN_RESOURCES_DIR when set, else share/tarn/<application
    // name> beside the program's bin folder.
    static ApplicationBundle mainBundle();
    // The main bundle when it holds an information file (an installed
    // program, or TARN_RESOURCES_DIR), else the bundle a build made at
    // `buildResourcesPath` for a program run from the build tree.
    static ApplicationBundle mainBundleOr(const QString& buildResourcesPath);

    const QString& resourcesPath() const { return resources; }
    // The path of a resource, or a null string when there is no such file.
    QString pathForResource(const QString& name) const;

    // The information file's entries; empty when it is missing or unreadable.
    QVariantMap infoDictionary() const;
    QVariant objectForInfoDictionaryKey(const QString& key) const;

    // The log file: "TARNAppLogFile" under the home folder, or a null string
    // when the entry is missing, absolute or leaves the home folder.
    QString logFilePath(const QString& homePath) const;

    static QVariantMap readPropertyList(const QString& path);

private:
    QString resources;
};
