#include "devserver/Outbox.h"

#include "core/DLMD5HashUtilities.h"
#include "core/FileUtilities.h"
#include "devserver/DeliveryCipher.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <pugixml.hpp>

#include <sstream>

namespace {

// The sidecar of "clip.mp4" is "clip.mp4.download.xml". Every listing skips this ending, or
// sidecars would be offered as deliveries.
const QString sidecarSuffix = QStringLiteral(".download.xml");
// Has to include every name kindForFile() returns, or assetElement() would not find the element
// prepare() has just made.
const char* const assetKinds[] = {"Audio", "Video", "Image", "Document"};

// A stable decimal identifier for a name, so that a delivery keeps its
// identifiers across restarts of the stand-in.
QString identifierFor(const QString& salt, const QString& name)
{
    // The salt gives one file different media and value identifiers.
    const QByteArray digest = QCryptographicHash::hash((salt + name).toUtf8(), QCryptographicHash::Md5);
    quint64 value = 0;
    for (int i = 0; i < 6; ++i)
        value = (value << 8) | quint8(digest[i]);
    // Six digest bytes make a 48-bit number, which is brought into the range 1 to 1000000000000,
    // so 0 never occurs. For example, 1000000000005 leaves 5 and gives "6".
    return QString::number(value % 1000000000000ULL + 1);
}

// The first test that fits decides, and a type none of them knows becomes a Document.
QString kindForFile(const QString& path)
{
    if (FileUtilities::fileTypeIsVideo(path))
        return QStringLiteral("Video");
    if (FileUtilities::fileTypeIsAudio(path))
        return QStringLiteral("Audio");
    if (FileUtilities::fileTypeIsImage(path))
        return QStringLiteral("Image");
    return QStringLiteral("Document");
}

pugi::xml_node assetElement(const pugi::xml_node& root)
{
    // The first match in document order wins, whatever other children, such as Release, stand
    // before it. Without a match the result is a null node, which tests as false.
    for (pugi::xml_node child : root.children())
        for (const char* kind : assetKinds)
            if (std::string_view(child.name()) == kind)
                return child;
    return {};
}

void setIfAbsent(pugi::xml_node asset, const char* name, const QString& value)
{
    // Tests for the element and not for its text, so an empty element in a sidecar also keeps its
    // place.
    if (!asset.child(name))
        asset.append_child(name).text().set(value.toUtf8().constData());
}

QByteArray serialized(const pugi::xml_document& document)
{
    std::ostringstream text;
    document.save(text, "", pugi::format_raw | pugi::format_no_declaration);
    return QByteArray::fromStdString(text.str());
}

} // namespace

Outbox::Outbox(DevServerState& state)
    : m_state(state)
{
}

// Sorted by name, which is also the order in which next() offers files.
QStringList Outbox::waitingFiles() const
{
    QStringList files;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDir outbox(m_state.path(QStringLiteral("outbox")));
    for (const QString& name : outbox.entryList(QDir::Files, QDir::Name)) {
        // A file copied in under a name with a leading dot is not offered until it is renamed.
        if (name.endsWith(sidecarSuffix) || name.startsWith(QLatin1Char('.')))
            continue;
        // A hold that has run out stays in the table but no longer has an effect.
        const auto held = m_heldUntil.constFind(name);
        if (held != m_heldUntil.constEnd() && now < *held)
            continue;
        files << name;
    }
    return files;
}

std::optional<Delivery> Outbox::next(QString* error)
{
    // A delivery that cannot be prepared (an unreadable file, a broken
    // sidecar) is reported and passed over, so that it holds up no other.
    for (const QString& file : waitingFiles()) {
        QString failure;
        if (std::optional<Delivery> delivery = prepare(file, &failure))
            return delivery;
        // Failures of passed-over files are collected even if a later file succeeds, so text in
        // error does not mean that nothing was found.
        error->append(failure + QLatin1Char('\n'));
    }
    return std::nullopt;
}

// The identifier may come from a sidecar, so files have to be prepared one after another until one
// matches, which can mean hashing or encrypting them. Holds are ignored here, so a delivery
// already offered can still be found.
std::optional<Delivery> Outbox::byMediaValueId(const QString& mediaValueId, QString* error, bool includingDelivered)
{
    QStringList folders{QStringLiteral("outbox")};
    if (includingDelivered)
        folders << QStringLiteral("delivered");
    // The outbox comes first, so a waiting file wins over a delivered one with the same
    // identifier.
    for (const QString& folder : folders) {
        const QDir files(m_state.path(folder));
        for (const QString& name : files.entryList(QDir::Files, QDir::Name)) {
            if (name.endsWith(sidecarSuffix) || name.startsWith(QLatin1Char('.')))
                continue;
            std::optional<Delivery> delivery = prepare(name, error, folder);
            if (delivery && delivery->mediaValueId == mediaValueId)
                return delivery;
        }
    }
    return std::nullopt;
}

std::optional<Delivery> Outbox::byDeliveredName(const QString& name, QString* error)
{
    // A client may send the name as it stood in a URL: "my%20clip.mp4" finds "my clip.mp4".
    const QString decoded = QUrl::fromPercentEncoding(name.toUtf8());
    const QDir outbox(m_state.path(QStringLiteral("outbox")));
    for (const QString& file : outbox.entryList(QDir::Files, QDir::Name)) {
        if (file.endsWith(sidecarSuffix) || file.startsWith(QLatin1Char('.')))
            continue;
        // Comparing names first spares preparing every file in the folder.
        if (file != decoded && file + QStringLiteral(".tarn") != decoded)
            continue;
        std::optional<Delivery> delivery = prepare(file, error);
        // Only prepare() knows whether the file is encrypted. Asking for "clip.mp4.tarn" therefore
        // fails when "clip.mp4" is delivered plain, and the plain name fails when it is encrypted.
        if (delivery && (delivery->deliveredName == name || delivery->deliveredName == decoded))
            return delivery;
    }
    return std::nullopt;
}

std::optional<Delivery> Outbox::prepare(const QString& fileName, QString* error, const QString& folder)
{
    const QString path = m_state.path(folder + QLatin1Char('/') + fileName);
    const QFileInfo info(path);

    pugi::xml_document document;
    const QString sidecar = path + sidecarSuffix;
    if (QFileInfo::exists(sidecar)) {
        const pugi::xml_parse_result parsed = document.load_file(sidecar.toLocal8Bit().constData());
        if (!parsed || std::string_view(document.document_element().name()) != "Download"
            || !assetElement(document.document_element())) {
            *error = QStringLiteral("%1: not a \"Download\" document with an asset element").arg(sidecar);
            return std::nullopt;
        }
    } else {
        document.append_child("Download").append_child(kindForFile(path).toUtf8().constData());
    }
    pugi::xml_node root = document.document_element();
    pugi::xml_node asset = assetElement(root);

    Delivery delivery;
    delivery.fileName = fileName;
    delivery.encrypted = root.attribute("encrypted").as_bool();
    delivery.urlStyle = QString::fromUtf8(root.attribute("url").as_string(delivery.encrypted ? "limelight" : "tarn"));
    delivery.rangeStyle = QString::fromUtf8(root.attribute("ranges").as_string("honour"));
    delivery.redirectHops = root.attribute("redirects").as_int(0);
    delivery.redirectTo = QString::fromUtf8(root.attribute("redirectTo").as_string());
    for (const char* attribute : {"encrypted", "url", "ranges", "redirects", "redirectTo"})
        root.remove_attribute(attribute);

    Prepared& prepared = m_prepared[fileName];
    if (prepared.size != info.size() || prepared.modified != info.lastModified()
        || prepared.encrypted != delivery.encrypted || prepared.md5.isEmpty()
        || !QFileInfo::exists(prepared.deliveredPath)) {
        prepared = Prepared{info.size(), info.lastModified(), delivery.encrypted, path, info.size(), QString()};
        if (delivery.encrypted) {
            prepared.deliveredPath
                = m_state.path(QStringLiteral("cache/%1.tarn").arg(identifierFor(QStringLiteral("value:"), fileName)));
            if (!encryptDelivery(path, prepared.deliveredPath, m_state.config().encryptionKeyFile, error)) {
                m_prepared.remove(fileName);
                return std::nullopt;
            }
            prepared.deliveredSize = QFileInfo(prepared.deliveredPath).size();
        }
        prepared.md5 = DLMD5HashUtilities().calculateMD5ForFile(prepared.deliveredPath, 1 << 20);
        if (prepared.md5.isEmpty()) {
            *error = QStringLiteral("cannot read %1").arg(prepared.deliveredPath);
            m_prepared.remove(fileName);
            return std::nullopt;
        }
    }
    delivery.deliveredName = delivery.encrypted ? fileName + QStringLiteral(".tarn") : fileName;
    delivery.deliveredPath = prepared.deliveredPath;
    delivery.deliveredSize = prepared.deliveredSize;
    delivery.md5 = prepared.md5;

    setIfAbsent(asset, "Title", info.completeBaseName());
    setIfAbsent(asset, "MediaID", identifierFor(QStringLiteral("media:"), fileName));
    setIfAbsent(asset, "MediaValueID", identifierFor(QStringLiteral("value:"), fileName));
    setIfAbsent(asset, "MetaTypeID", QStringLiteral("1"));
    setIfAbsent(asset, "CRCCheck", delivery.md5);
    setIfAbsent(asset, "FileName", fileName);
    setIfAbsent(asset, "FileSize", QString::number(delivery.deliveredSize));
    setIfAbsent(asset, "IsOnline", QStringLiteral("1"));
    if (std::string_view(asset.name()) == "Video")
        setIfAbsent(asset, "Format", QStringLiteral("1"));
    delivery.mediaId = QString::fromUtf8(asset.child("MediaID").text().as_string());
    delivery.mediaValueId = QString::fromUtf8(asset.child("MediaValueID").text().as_string());
    const pugi::xml_node release = root.child("Release");
    delivery.releaseId
        = release ? QString::fromUtf8(release.child("ReleaseID").text().as_string("-1")) : QStringLiteral("-1");
    delivery.downloadTemplate = serialized(document);
    return delivery;
}

QByteArray Outbox::downloadXml(const Delivery& delivery, const QString& fileUrl, bool wrongMD5) const
{
    pugi::xml_document document;
    document.load_buffer(delivery.downloadTemplate.constData(), size_t(delivery.downloadTemplate.size()));
    pugi::xml_node asset = assetElement(document.document_element());
    if (wrongMD5) {
        // One digit off the digest of what is served, whatever the sidecar
        // said, so that the agent's check of the file fails.
        QString md5 = delivery.md5;
        md5[0] = md5[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
        pugi::xml_node crc = asset.child("CRCCheck");
        if (!crc)
            crc = asset.append_child("CRCCheck");
        crc.text().set(md5.toUtf8().constData());
    }
    const char* element = delivery.urlStyle == QLatin1String("tarn") ? "TarnUrl" : "LimeLightUrl";
    if (!asset.child("TarnUrl") && !asset.child("LimeLightUrl"))
        asset.append_child(element).text().set(fileUrl.toUtf8().constData());
    return serialized(document);
}

QByteArray Outbox::assetXml(const Delivery& delivery, bool flipFactory) const
{
    pugi::xml_document source;
    source.load_buffer(delivery.downloadTemplate.constData(), size_t(delivery.downloadTemplate.size()));
    pugi::xml_document document;
    pugi::xml_node root = document.append_child(flipFactory ? "FlipFactoryAsset" : "Asset");
    // Copies the children under a new root, since the two kinds of answer differ only in the
    // root's name.
    for (pugi::xml_node child : source.document_element().children())
        root.append_copy(child);
    return serialized(document);
}

void Outbox::markCompleted(const Delivery& delivery)
{
    const QString outbox = m_state.path(QStringLiteral("outbox/"));
    const QString delivered = m_state.path(QStringLiteral("delivered/"));
    for (const QString& name : {delivery.fileName, delivery.fileName + sidecarSuffix}) {
        // A sidecar is optional, and completion may be reported twice. Without this check a second
        // report would delete the delivered file just below.
        if (!QFileInfo::exists(outbox + name))
            continue;
        // QFile::rename does not overwrite, so an older file of that name has to go first.
        QFile::remove(delivered + name);
        QFile::rename(outbox + name, delivered + name);
    }
    // Only an encrypted delivery has a separate copy; for a plain one this path is the outbox file
    // itself.
    if (delivery.encrypted)
        QFile::remove(delivery.deliveredPath);
    m_prepared.remove(delivery.fileName);
    // Lets a new file under the same name be offered at once.
    m_heldUntil.remove(delivery.fileName);
}

// Holding the same file again restarts the wait from now.
void Outbox::holdBack(const Delivery& delivery)
{
    m_heldUntil.insert(delivery.fileName, QDateTime::currentDateTimeUtc().addSecs(m_state.config().redeliverySeconds));
}
