// Feeds arbitrary bytes to the sidecar's path: the "GetAssetXml" reply read
// as the engine reads it, then written to the sidecar file, beside the
// asset or (for inputs of odd length) in a folder of its own with the
// "FileLocation" element. What is written must read back and stay within a
// fixed cost per element of what came.
#include "core/Defaults.h"
#include "core/XmlAdditions.h"
#include "download/MediaAsset.h"
#include "service/TARNServiceReply.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

struct Sidecar {
    QTemporaryDir folder;
    Defaults defaults{QStringLiteral("com.fenwhist.tarnapp"), folder.path()};
    std::shared_ptr<MediaAsset> asset;
};

std::unique_ptr<Sidecar> sidecar;

// How many nodes `document` holds (pugixml walks the tree without recursion).
size_t nodeCount(const pugi::xml_document& document)
{
    struct Counter : pugi::xml_tree_walker {
        bool for_each(pugi::xml_node&) override
        {
            ++count;
            return true;
        }
        size_t count = 0;
    } counter;
    pugi::xml_node root = document; // a handle on the same tree
    root.traverse(counter);
    return counter.count;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    sidecar = std::make_unique<Sidecar>();
    sidecar->defaults.setString(QStringLiteral("audioDownloadFolder"), sidecar->folder.path());
    const auto descriptor = tarnXmlDocumentWithContentsOfData(
        "<Download><Audio><Title>Night Drive</Title><Artist>The Samples</Artist>"
        "<TarnUrl>http://127.0.0.1/files/night.mp3?t=1</TarnUrl></Audio></Download>");
    sidecar->asset = MediaAsset::mediaAssetWithContentOfDownloadXML(descriptor->document_element(), false, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const TARNServiceReply reply = TARNServiceReply::read(bytes, std::nullopt, std::nullopt);
    if (reply.failed() || reply.isRefused())
        return 0;

    Defaults& defaults = sidecar->defaults;
    defaults.setString(QStringLiteral("xmlDowloadFolder"),
                       size % 2 ? QDir(sidecar->folder.path()).filePath(QStringLiteral("xml"))
                                : QStringLiteral("TARNDownloadSameAsFile"));
    QDir().mkpath(QDir(sidecar->folder.path()).filePath(QStringLiteral("xml")));
    const QString path = sidecar->asset->calculatedXMLPath(defaults);
    QFile::remove(path);
    if (!sidecar->asset->writeAssetXMLToFile(*reply.document(), defaults))
        return 0;

    QString error;
    const auto written = tarnXmlDocumentWithContentsOfFile(path, &error);
    if (!written)
        abort();
    // Escaping writes a character as at most six ("&quot;"); each node adds
    // two lines of at most 64 levels of two spaces and a tag's spacing; then
    // the file location and the declaration.
    const qint64 perNode = 2 * (2 * maximumElementDepth + 2) + 16;
    const qint64 bound
        = 6 * qint64(bytes.size()) + qint64(nodeCount(*reply.document()) + 2) * perNode + path.size() * 6 + 256;
    if (QFileInfo(path).size() > bound)
        abort();
    return 0;
}
