#include "core/TypeIdentifiers.h"

#include "core/DRMUtilities.h"
#include "core/MediaHandle.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QMutex>

#include <optional>

#include <sys/stat.h>

// These constants must be constructed before either lookup table is first built, because the
// tables copy their values. The tables are built on first use, so the first call belongs after
// static initialisation, not in another file's static initialiser.
const QString TypeIdentifiers::kUTTypeMP3 = QStringLiteral("public.mp3");
const QString TypeIdentifiers::kUTTypeQuickTimeMovie = QStringLiteral("com.apple.quicktime-movie");
const QString TypeIdentifiers::kUTTypePDF = QStringLiteral("com.adobe.pdf");
const QString TypeIdentifiers::kUTTypeJPEG = QStringLiteral("public.jpeg");
const QString TypeIdentifiers::kUTTypePNG = QStringLiteral("public.png");
const QString TypeIdentifiers::kUTTypeBMP = QStringLiteral("com.microsoft.bmp");
const QString TypeIdentifiers::kUTTypeGIF = QStringLiteral("com.compuserve.gif");
const QString TypeIdentifiers::kUTTypeAppleProtectedMPEG4Audio = QStringLiteral("com.apple.protected-mpeg-4-audio");

namespace {

// Shared by both tables, so the identifier a MIME type maps to is spelled exactly like the one its
// parents are declared under.
const QString mpeg4Audio = QStringLiteral("public.mpeg-4-audio");
const QString mpeg4 = QStringLiteral("public.mpeg-4");

// MIME types by their canonical shared-mime-info name; aliases resolve to
// these names before the lookup.
const QHash<QString, QString>& identifiersByMimeType()
{
    // The entries for text/plain and application/octet-stream also serve as fallbacks: a type
    // without its own entry gets one of them when its ancestors lead there and no nearer ancestor
    // is listed.
    static const QHash<QString, QString> table{
        {QStringLiteral("audio/mpeg"), TypeIdentifiers::kUTTypeMP3},
        {QStringLiteral("audio/x-aiff"), QStringLiteral("public.aiff-audio")},
        {QStringLiteral("audio/x-aifc"), QStringLiteral("public.aifc-audio")},
        {QStringLiteral("audio/x-wav"), QStringLiteral("com.microsoft.waveform-audio")},
        {QStringLiteral("audio/mp4"), mpeg4Audio},
        {QStringLiteral("audio/x-m4b"), mpeg4Audio},
        {QStringLiteral("video/quicktime"), TypeIdentifiers::kUTTypeQuickTimeMovie},
        {QStringLiteral("video/x-ms-wmv"), QStringLiteral("com.microsoft.windows-media-wmv")},
        {QStringLiteral("video/x-msvideo"), QStringLiteral("public.avi")},
        {QStringLiteral("video/dv"), QStringLiteral("public.dv-movie")},
        {QStringLiteral("video/mp4"), mpeg4},
        {QStringLiteral("video/mpeg"), QStringLiteral("public.mpeg")},
        {QStringLiteral("video/mp2t"), QStringLiteral("public.mpeg-2-transport-stream")},
        {QStringLiteral("application/mxf"), QStringLiteral("org.smpte.mxf")},
        {QStringLiteral("application/msword"), QStringLiteral("com.microsoft.word.doc")},
        {QStringLiteral("application/vnd.ms-excel"), QStringLiteral("com.microsoft.excel.xls")},
        {QStringLiteral("application/vnd.ms-powerpoint"), QStringLiteral("com.microsoft.powerpoint.ppt")},
        {QStringLiteral("application/illustrator"), QStringLiteral("com.adobe.illustrator.ai-image")},
        {QStringLiteral("image/vnd.adobe.photoshop"), QStringLiteral("com.adobe.photoshop-image")},
        {QStringLiteral("application/pdf"), TypeIdentifiers::kUTTypePDF},
        {QStringLiteral("image/jpeg"), TypeIdentifiers::kUTTypeJPEG},
        {QStringLiteral("image/png"), TypeIdentifiers::kUTTypePNG},
        {QStringLiteral("image/bmp"), TypeIdentifiers::kUTTypeBMP},
        {QStringLiteral("image/gif"), TypeIdentifiers::kUTTypeGIF},
        {QStringLiteral("text/plain"), QStringLiteral("public.plain-text")},
        {QStringLiteral("application/xml"), QStringLiteral("public.xml")},
        {QStringLiteral("application/octet-stream"), QStringLiteral("public.data")},
    };
    return table;
}

// Which identifier refines which, as the desktop's type declarations give it.
const QHash<QString, QStringList>& declaredParents()
{
    // Protected MPEG-4 audio refines only audio, so it does not conform to public.mpeg-4-audio or
    // public.mpeg-4. Plain MPEG-4 audio has two parents and, through public.mpeg-4, conforms to
    // public.movie as well as to public.audio. An identifier without an entry, such as
    // public.item, ends the chain.
    static const QString audio = QStringLiteral("public.audio");
    static const QString movie = QStringLiteral("public.movie");
    static const QString image = QStringLiteral("public.image");
    static const QString content = QStringLiteral("public.content");
    static const QString data = QStringLiteral("public.data");
    static const QHash<QString, QStringList> table{
        {TypeIdentifiers::kUTTypeMP3, {audio}},
        {QStringLiteral("public.aiff-audio"), {audio}},
        {QStringLiteral("public.aifc-audio"), {audio}},
        {QStringLiteral("com.microsoft.waveform-audio"), {audio}},
        {mpeg4Audio, {audio, mpeg4}},
        {TypeIdentifiers::kUTTypeAppleProtectedMPEG4Audio, {audio}},
        {TypeIdentifiers::kUTTypeQuickTimeMovie, {movie}},
        {QStringLiteral("com.microsoft.windows-media-wmv"), {movie}},
        {QStringLiteral("public.avi"), {movie}},
        {QStringLiteral("public.dv-movie"), {movie}},
        {mpeg4, {movie}},
        {QStringLiteral("public.mpeg"), {movie}},
        {QStringLiteral("public.mpeg-2-transport-stream"), {movie}},
        {QStringLiteral("org.smpte.mxf"), {movie}},
        {QStringLiteral("com.microsoft.word.doc"), {data, content}},
        {QStringLiteral("com.microsoft.excel.xls"), {data, content}},
        {QStringLiteral("com.microsoft.powerpoint.ppt"), {data, content}},
        {QStringLiteral("com.adobe.illustrator.ai-image"), {image}},
        {QStringLiteral("com.adobe.photoshop-image"), {image}},
        {TypeIdentifiers::kUTTypePDF, {data, content}},
        {TypeIdentifiers::kUTTypeJPEG, {image}},
        {TypeIdentifiers::kUTTypePNG, {image}},
        {TypeIdentifiers::kUTTypeBMP, {image}},
        {TypeIdentifiers::kUTTypeGIF, {image}},
        {QStringLiteral("public.plain-text"), {QStringLiteral("public.text")}},
        {QStringLiteral("public.xml"), {QStringLiteral("public.text")}},
        {QStringLiteral("public.text"), {data, content}},
        {audio, {QStringLiteral("public.audiovisual-content")}},
        {movie, {QStringLiteral("public.audiovisual-content")}},
        {QStringLiteral("public.audiovisual-content"), {data, content}},
        {image, {data, content}},
        {data, {QStringLiteral("public.item")}},
        {content, {}},
    };
    return table;
}

bool isMpeg4Family(const QMimeType& mimeType)
{
    // inherits() also accepts the type itself, so the three listed types pass as well as those
    // derived from them.
    for (const char* name : {"video/mp4", "video/quicktime", "audio/mp4"}) {
        if (mimeType.inherits(QLatin1String(name)))
            return true;
    }
    return false;
}

} // namespace

QString TypeIdentifiers::forMimeType(const QMimeType& mimeType)
{
    if (!mimeType.isValid())
        return {};
    const auto& table = identifiersByMimeType();
    if (const auto found = table.constFind(mimeType.name()); found != table.constEnd())
        return *found;
    // allAncestors() lists the nearest ancestors first.
    const QMimeDatabase database;
    for (const QString& ancestor : mimeType.allAncestors()) {
        // An ancestor may be listed under an alias, while the table holds canonical names, so each
        // one is resolved first. An unknown name resolves to an invalid type with an empty name,
        // which matches no entry.
        const QString name = database.mimeTypeForName(ancestor).name();
        if (const auto found = table.constFind(name); found != table.constEnd())
            return *found;
    }
    return {};
}

namespace {

// What identifies one version of a file: a file replaced, rewritten or grown
// since the last answer is looked at again.
struct FileVersion {
    // Inode numbers are unique only within one device, so both are compared. Together they notice
    // a file replaced by another of equal size and time.
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modifiedNanoseconds = 0;

    bool operator==(const FileVersion&) const = default;
};

std::optional<FileVersion> fileVersion(const QString& path)
{
    struct stat status {};
    // stat() follows symbolic links, so the version describes the target, and changing the target
    // invalidates an answer kept under the link's path.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    // The seconds are widened to 64 bits before multiplying, so the product cannot overflow a
    // narrower type: 2 s and 5 ns become 2000000005.
    return FileVersion{status.st_dev, status.st_ino, status.st_size,
                       qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

// Deciding a content type reads the file (its magic and, for the MPEG-4
// family, the media themselves), which is slow on a network share and is
// asked several times per file while one import classifies it. Each answer is
// kept for as long as the file stays the same version.
class ContentTypeMemo {
public:
    // No value means "look at the file"; a value holding a null string is a remembered answer that
    // no identifier is known. An outdated entry is left in place until keep() overwrites it.
    std::optional<QString> find(const QString& path, const FileVersion& version)
    {
        const QMutexLocker lock(&m_mutex);
        const auto entry = m_entries.constFind(path);
        if (entry == m_entries.cend() || !(entry->version == version))
            return std::nullopt;
        return entry->identifier;
    }

    void keep(const QString& path, const FileVersion& version, const QString& identifier)
    {
        const QMutexLocker lock(&m_mutex);
        // A bound on what a long session keeps; a full memo simply starts over.
        if (m_entries.size() >= 4096)
            m_entries.clear();
        // Replaces an older version's entry for the same path. With 4096 entries present, the next
        // call leaves just the new one.
        m_entries.insert(path, {version, identifier});
    }

private:
    struct Entry {
        FileVersion version;
        QString identifier;
    };
    QMutex m_mutex;
    // Accessed only with m_mutex held; find() returns a copy, so no reference outlives the lock.
    QHash<QString, Entry> m_entries;
};

ContentTypeMemo& contentTypeMemo()
{
    static ContentTypeMemo memo;
    return memo;
}

QString readContentType(const QString& path, const QFileInfo& info);

} // namespace

QString TypeIdentifiers::contentTypeForPath(const QString& path)
{
    const QFileInfo info(path);
    // Tested before the memo, so a file that has become unreadable gives null even if an answer
    // was kept earlier.
    if (!info.exists() || !info.isReadable())
        return {};
    // The absolute path keeps a relative name from matching another file's entry after the working
    // directory changes.
    const QString key = info.absoluteFilePath();
    // Taken before reading, so that the comparison afterwards covers the whole read. Without a
    // version the answer is still worked out, just not kept. The lock is not held meanwhile, so a
    // slow file does not block other threads.
    const std::optional<FileVersion> version = fileVersion(key);
    if (version) {
        if (std::optional<QString> known = contentTypeMemo().find(key, *version))
            return *known;
    }
    const QString identifier = readContentType(path, info);
    // Kept only when the file did not change while it was read.
    if (version && fileVersion(key) == version)
        contentTypeMemo().keep(key, *version, identifier);
    return identifier;
}

namespace {

QString readContentType(const QString& path, const QFileInfo& info)
{
    const QMimeDatabase database;
    const QMimeType mimeType = database.mimeTypeForFile(info, QMimeDatabase::MatchDefault);
    const QString identifier = TypeIdentifiers::forMimeType(mimeType);
    // Folders and other non-regular files are never opened as media. If the media cannot be
    // opened, the identifier found from the MIME type stands.
    if (info.isFile() && isMpeg4Family(mimeType)) {
        // Only the media tell whether the sound is encrypted; the name and
        // the container's magic are the same as for the free file.
        if (const auto handle = MediaHandle::open(path);
            handle && !handle->hasPictures() && DRMUtilities::audioAssetIsProtected(*handle))
            return TypeIdentifiers::kUTTypeAppleProtectedMPEG4Audio;
    }
    return identifier;
}

} // namespace

bool TypeIdentifiers::conformsTo(const QString& identifier, const QString& parent)
{
    // An empty identifier does not even conform to itself, so the null type of an unreadable file
    // satisfies no rule.
    if (identifier.isEmpty() || parent.isEmpty())
        return false;
    if (identifier == parent)
        return true;
    const auto& table = declaredParents();
    QStringList pending = table.value(identifier);
    QStringList seen;
    // Walks the parents breadth first. From public.mpeg-4-audio to public.movie, the queue starts
    // with public.audio and public.mpeg-4; the latter adds public.movie, which then matches. An
    // undeclared identifier starts with an empty queue and gives false.
    while (!pending.isEmpty()) {
        const QString next = pending.takeFirst();
        if (next == parent)
            return true;
        // Several branches meet at public.data and public.content; skipping visited names avoids
        // repeated work and would also end the loop if the table ever held a cycle.
        if (seen.contains(next))
            continue;
        seen.append(next);
        pending.append(table.value(next));
    }
    return false;
}

QStringList TypeIdentifiers::parentsOf(const QString& identifier)
{
    // One step only, unlike conformsTo(). The list is empty both for an undeclared identifier and
    // for one declared without parents, such as public.content.
    return declaredParents().value(identifier);
}
