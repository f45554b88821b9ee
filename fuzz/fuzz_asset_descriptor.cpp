// Feeds arbitrary bytes to the poll's reading of a "Download" reply: the
// reply envelope, the asset descriptor (for a music and an advertising
// account) and the names and folders the engine works out from it.
#include "core/Defaults.h"
#include "download/MediaAsset.h"
#include "service/TARNServiceReply.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

struct Folders {
    QTemporaryDir folder;
    Defaults defaults{QStringLiteral("com.fenwhist.tarnapp"), folder.path()};
    QString audio = QDir(folder.path()).filePath(QStringLiteral("audio"));
    QString video = QDir(folder.path()).filePath(QStringLiteral("video"));
};

std::unique_ptr<Folders> folders;

// Whether `path` is `folder` itself or lies inside it.
bool isInside(const QString& path, const QString& folder)
{
    const QString clean = QDir::cleanPath(path);
    return clean == folder || clean.startsWith(folder + QLatin1Char('/'));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    folders = std::make_unique<Folders>();
    folders->defaults.setString(QStringLiteral("audioDownloadFolder"), folders->audio);
    folders->defaults.setString(QStringLiteral("videoDownloadFolder"), folders->video);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const TARNServiceReply reply = TARNServiceReply::read(bytes, std::nullopt, std::nullopt);
    if (reply.failed() || qstrcmp(reply.root().name(), "Download") != 0
        || !MediaAsset::downloadXMLDescribesAnAsset(reply.root()))
        return 0;

    const Defaults& defaults = folders->defaults;
    for (const bool isAdvertising : {false, true}) {
        const std::shared_ptr<MediaAsset> asset
            = MediaAsset::mediaAssetWithContentOfDownloadXML(reply.root(), true, isAdvertising);
        if (!asset || asset->type.isEmpty() || asset->releaseID.isEmpty())
            abort();
        (void)asset->description();
        (void)asset->urlFileName();
        (void)asset->calculatedFileExtension();
        (void)asset->assetFileSizeInBytes();
        (void)(asset->isMP3() || asset->isMXF() || asset->isSDVideo() || asset->isHDVideo() || asset->hasRelease());
        // The file and its sidecar stay inside the folder the preferences
        // give their kind, whatever the service names them.
        const QString base = asset->isVideo() ? folders->video : folders->audio;
        const QString folder = asset->calculatedFolderPath(defaults);
        if (!isInside(folder, base))
            abort();
        if (QDir::cleanPath(QFileInfo(asset->calculatedXMLPath(defaults)).path()) != QDir::cleanPath(folder))
            abort();
        if (asset->localFileName().contains(QLatin1Char('/')))
            abort();
    }
    return 0;
}
