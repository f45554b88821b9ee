#include "app/ResumeFile.h"

#include "core/Logging.h"
#include "core/PropertyList.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimeZone>

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

const QString ResumeFile::uploadGUIDKey = QStringLiteral("uploadGUID");
const QString ResumeFile::currentOrganizationKey = QStringLiteral("currentOrganization");
const QString ResumeFile::assetGUIDKey = QStringLiteral("assetGUID");
const QString ResumeFile::assetMetadataKey = QStringLiteral("assetMetadata");
const QString ResumeFile::commitSentKey = QStringLiteral("commitSent");
const QString ResumeFile::committedKey = QStringLiteral("committed");

bool ResumeFile::isAssetKey(const QString& key)
{
    return key != uploadGUIDKey && key != currentOrganizationKey;
}

namespace {

// The format numbers the platform's property-list reader reports.
constexpr int unknownFormat = 0;
constexpr int xmlFormat = 100;
constexpr int binaryFormat = 200;

// Serves the log line of load only; it looks at the first bytes and does not check the rest. A
// file that could not be opened or was too large has no bytes here and is logged as format 0.
int detectedFormat(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return unknownFormat;
    return bytes.startsWith("bplist") ? binaryFormat : xmlFormat;
}

enum class FileState { Missing, Unreadable, Read };

struct LoadedFile {
    FileState state = FileState::Missing;
    PropertyList::Node root;
};

LoadedFile load(const QString& path)
{
    if (!QFileInfo::exists(path))
        return {};
    QFile file(path);
    QString problem;
    QByteArray bytes;
    if (!file.open(QIODevice::ReadOnly)) {
        problem = file.errorString();
    } else if (file.size() > std::numeric_limits<uint32_t>::max()) {
        problem = QStringLiteral("the file is too large for a property list");
    } else {
        bytes = file.readAll();
        // The parser says why it refused the bytes.
        PropertyList::Node owner = PropertyList::parse(bytes, &problem);
        if (owner && plist_get_node_type(owner.get()) == PLIST_DICT)
            return {FileState::Read, std::move(owner)};
        if (owner)
            problem = QStringLiteral("the property list's root is not a dictionary");
    }
    tarnLog("Error reading plist: %s, format: %d", qUtf8Printable(problem), detectedFormat(bytes));
    return {FileState::Unreadable, nullptr};
}

void logWriteError(const QString& problem)
{
    tarnLog("Error writing plist: %s", qUtf8Printable(problem));
}

bool save(const QString& path, plist_t root)
{
    // The output is XML whatever format was read.
    const QByteArray xml = PropertyList::toXml(root);
    // Written beside the old file and renamed over it, so that a crash
    // leaves either the old or the new resume records, never half of them.
    QSaveFile file(path);
    // The tests run in this order and stop at the first failure. Without a successful commit the
    // old file stays in place, since QSaveFile drops its temporary file.
    if (!file.open(QIODevice::WriteOnly) || file.write(xml) != xml.size() || !file.commit()) {
        logWriteError(file.errorString());
        return false;
    }
    return true;
}

} // namespace

ResumeFile::ResumeFile(const QString& path)
    : m_path(path)
{
}

std::optional<QVariantMap> ResumeFile::read() const
{
    const LoadedFile loaded = load(m_path);
    if (loaded.state != FileState::Read)
        return std::nullopt;
    return PropertyList::toVariant(loaded.root.get()).toMap();
}

bool ResumeFile::writeObject(const QVariant& object, const QString& key) const
{
    LoadedFile loaded = load(m_path);
    // A file this version cannot read may hold records it does not know
    // (a newer version's, say); starting afresh would throw them away.
    if (loaded.state == FileState::Unreadable) {
        logWriteError(QStringLiteral("%1 cannot be read as a property list").arg(m_path));
        return false;
    }
    if (loaded.state == FileState::Missing)
        loaded.root.reset(plist_new_dict());
    QString problem;
    PropertyList::Node node = PropertyList::fromVariant(object, &problem);
    // libplist takes keys as C strings, so a key with a null inside would be cut there and could
    // overwrite another entry.
    if (!node || key.contains(QChar::Null)) {
        logWriteError(node ? QStringLiteral("a key holds a null character") : problem);
        return false;
    }
    // The dictionary takes ownership of the node, hence release and not get.
    plist_dict_set_item(loaded.root.get(), key.toUtf8().constData(), node.release());
    return save(m_path, loaded.root.get());
}

bool ResumeFile::removeObject(const QString& key) const
{
    LoadedFile loaded = load(m_path);
    if (loaded.state == FileState::Missing)
        return true;
    if (loaded.state == FileState::Unreadable) {
        logWriteError(QStringLiteral("%1 cannot be read as a property list").arg(m_path));
        return false;
    }
    const QByteArray name = key.toUtf8();
    // A key with a null counts as absent, because its cut form might match a different entry.
    // Returning here also spares a rewrite when nothing changes.
    if (key.contains(QChar::Null) || !plist_dict_get_item(loaded.root.get(), name.constData()))
        return true;
    plist_dict_remove_item(loaded.root.get(), name.constData());
    return save(m_path, loaded.root.get());
}

QVariantMap ResumeFile::assetEntry(const QString& assetGUID, const QVariantMap& assetMetadata)
{
    return {{assetGUIDKey, assetGUID}, {assetMetadataKey, assetMetadata}};
}
