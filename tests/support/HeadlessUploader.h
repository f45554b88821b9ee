#pragma once

#include "app/ImportSheetPresenter.h"
#include "app/TARNUpload_AppDelegate.h"
#include "catalogue/Asset.h"
#include "core/DLMD5HashUtilities.h"
#include "core/Defaults.h"
#include "core/DistributedNotificationCenter.h"
#include "core/Localization.h"
#include "core/NotificationCenter.h"

#include "support/DevServerProcess.h"
#include "support/RecordingAlerts.h"

#include <QDBusConnection>
#include <QTemporaryDir>

#include <memory>

// An uploader of a test's own: home, caches and defaults in a temporary
// folder, no bus, alerts recorded, started and given `credentials`. Restores
// the environment when it goes.
class HeadlessUploader {
public:
    HeadlessUploader()
    {
        for (const char* name : {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
            m_saved.append({name, qgetenv(name)});
            qputenv(name, root.filePath(QString::fromLatin1(name)).toUtf8());
        }
        DevServerProcess::writeFile(root.filePath("resources/Info.plist"), R"(<plist version="1.0"><dict>
<key>CFBundleShortVersionString</key><string>3.1</string><key>CFBundleVersion</key><string>9</string>
</dict></plist>)");
        Localization::shared().load(QStringLiteral(TARN_SOURCE_DIR "/resources/strings/en.strings"));
        TARNUpload_AppDelegate::Services services;
        services.defaults = &defaults;
        services.distributedCenter = &offBus;
        services.localCenter = &notifications;
        services.alertPresenter = &alerts;
        services.importSheetPresenter = &importSheet;
        services.bundle = ApplicationBundle(root.filePath("resources"));
        application = std::make_unique<TARNUpload_AppDelegate>(services);
        application->start();
    }

    ~HeadlessUploader()
    {
        application.reset();
        for (const auto& [name, value] : m_saved)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }

    HeadlessUploader(const HeadlessUploader&) = delete;
    HeadlessUploader& operator=(const HeadlessUploader&) = delete;

    // The credentials the agent would send for `token` and the stand-in's
    // upload server on `uploadPort`.
    static QVariantMap credentials(const QString& token, const QString& host, quint16 uploadPort)
    {
        return {{"contactID", "1001"},
                {"canUpload", true},
                {"organizations", QVariantList{QVariantMap{{"name", "Sample Records"}, {"id", "2001"}}}},
                {"sessionId", token},
                {"uploadSocketHost2", host},
                {"uploadSocketPort2", QString::number(uploadPort)},
                {"productType", "4"}};
    }

    // A file of the catalogue, written where the import would have put its
    // copy, with its MD5.
    Asset& addAsset(const QString& name, const QByteArray& content)
    {
        const QString path = application->cachesDirectory() + QLatin1Char('/') + name;
        DevServerProcess::writeFile(path, content);
        Asset* asset = Asset::insertInManagedObjectContext(application->managedObjectContext(), path,
                                                           QStringLiteral("4"), *application);
        asset->setAssetHash(DLMD5HashUtilities().calculateMD5ForFile(path, 1 << 20));
        asset->setArtist(QStringLiteral("Ann"));
        application->saveAction();
        return *asset;
    }

    class NoImportSheet : public ImportSheetPresenter {
    public:
        void openImportSheet(const QStringList&) override {}
    };

    QTemporaryDir root;
    Defaults defaults{TARNUpload_AppDelegate::bundleIdentifier, root.filePath("defaults")};
    DistributedNotificationCenter offBus{
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/tarn-bus"), "tarn-uploader-off")};
    NotificationCenter notifications;
    RecordingAlerts alerts;
    NoImportSheet importSheet;
    std::unique_ptr<TARNUpload_AppDelegate> application;

private:
    QList<std::pair<const char*, QByteArray>> m_saved;
};
