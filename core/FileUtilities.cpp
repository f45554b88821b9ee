#include "core/FileUtilities.h"

#include "core/DRMUtilities.h"
#include "core/MediaHandle.h"
#include "core/TypeIdentifiers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QUuid>

#include <sys/stat.h>

const QString FileUtilities::fileNameRemovalSet = QStringLiteral("()*&^%$#@!\"':;<>,.?/{}[]\\|+=");

namespace {

bool extensionIsOneOf(const QString& extension, std::initializer_list<const char*> extensions)
{
    for (const char* candidate : extensions) {
        if (extension.compare(QLatin1String(candidate), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// What the identifier-level tests need to know of a file, gathered in one go so that several tests
// can share it.
struct PathFacts {
    QString identifier;
    QString extension;
};

// A link whose target is missing counts as not existing. The extension is what follows the last
// full stop, so "a.tar.gz" gives "gz".
std::optional<PathFacts> factsForPath(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return std::nullopt;
    return PathFacts{TypeIdentifiers::contentTypeForPath(path), info.suffix()};
}

} // namespace

bool FileUtilities::fileUTIConformsToItemInArray(const QString& identifier, const QStringList& identifiers)
{
    // With no known content type nothing can conform, which leaves the decision to the extension
    // in those tests that look at one.
    if (identifier.isEmpty())
        return false;
    for (const QString& candidate : identifiers) {
        if (TypeIdentifiers::conformsTo(identifier, candidate))
            return true;
    }
    return false;
}

// Either sign is enough: an "aif" file is audio whatever its identifier says, while MP3 and WAV
// are known by identifier alone. Protection is not considered here.
bool FileUtilities::fileUTIIsAudio(const QString& identifier, const QString& extension)
{
    static const QStringList identifiers{TypeIdentifiers::kUTTypeMP3, QStringLiteral("public.aiff-audio"),
                                         QStringLiteral("com.microsoft.waveform-audio")};
    return fileUTIConformsToItemInArray(identifier, identifiers) || extensionIsOneOf(extension, {"aiff", "aif"});
}

// The extension plays no part, so protection is seen only through the content type.
bool FileUtilities::fileUTIIsProtectedAudio(const QString& identifier, const QString&)
{
    static const QStringList identifiers{TypeIdentifiers::kUTTypeAppleProtectedMPEG4Audio};
    return fileUTIConformsToItemInArray(identifier, identifiers);
}

// The extension list works by itself, so a file ending in "mp2" or "mp4" counts as video even when
// its identifier conforms to none of the types above it.
bool FileUtilities::fileUTIIsVideo(const QString& identifier, const QString& extension)
{
    static const QStringList identifiers{TypeIdentifiers::kUTTypeQuickTimeMovie,
                                         QStringLiteral("com.microsoft.windows-media-wmv"),
                                         QStringLiteral("public.avi"), QStringLiteral("public.dv-movie")};
    return fileUTIConformsToItemInArray(identifier, identifiers)
        || extensionIsOneOf(
               extension,
               {"dv", "avi", "mpeg", "mpg", "mp2", "mp4", "imx", "3gpp", "flv", "wmv", "gxf", "mxf", "omf", "tifo"});
}

bool FileUtilities::fileUTIIsDocument(const QString& identifier, const QString& extension)
{
    static const QStringList identifiers{
        QStringLiteral("com.microsoft.word.doc"),       QStringLiteral("com.microsoft.excel.xls"),
        QStringLiteral("com.microsoft.powerpoint.ppt"), QStringLiteral("com.adobe.illustrator.ai-image"),
        QStringLiteral("com.adobe.photoshop-image"),    TypeIdentifiers::kUTTypePDF};
    return fileUTIConformsToItemInArray(identifier, identifiers)
        || extensionIsOneOf(extension, {"txt", "dxf", "docx", "xlsx"});
}

bool FileUtilities::fileUTIIsImage(const QString& identifier, const QString&)
{
    static const QStringList identifiers{TypeIdentifiers::kUTTypeJPEG, TypeIdentifiers::kUTTypePNG,
                                         TypeIdentifiers::kUTTypeBMP, TypeIdentifiers::kUTTypeGIF};
    return fileUTIConformsToItemInArray(identifier, identifiers);
}

// An empty `facts` ends the test before it is dereferenced; the later operands rely on that order.
bool FileUtilities::fileTypeIsAudio(const QString& path)
{
    const auto facts = factsForPath(path);
    return facts && fileUTIIsAudio(facts->identifier, facts->extension)
        && !fileUTIIsProtectedAudio(facts->identifier, facts->extension);
}

bool FileUtilities::fileTypeIsVideo(const QString& path)
{
    const auto facts = factsForPath(path);
    return facts && fileUTIIsVideo(facts->identifier, facts->extension);
}

bool FileUtilities::fileTypeIsImage(const QString& path)
{
    const auto facts = factsForPath(path);
    return facts && fileUTIIsImage(facts->identifier, facts->extension);
}

// The tests are alternatives and the first that holds accepts the file. Failing the protection
// test therefore refuses nothing by itself, but only passes the file on to the tests that follow.
bool FileUtilities::fileTypeIsAcceptable(const QString& path)
{
    const auto facts = factsForPath(path);
    if (!facts)
        return false;
    const QString& identifier = facts->identifier;
    const QString& extension = facts->extension;
    const bool isOnCD = volumeForPathIsCD(path);
    // The extension "aiff" already makes a file audio, so the CD test below decides only for one
    // whose identifier marks it as protected.
    const bool isAiff = extension.compare(QLatin1String("aiff"), Qt::CaseInsensitive) == 0;

    if (fileUTIIsAudio(identifier, extension) && !fileUTIIsProtectedAudio(identifier, extension))
        return true;
    // CD tracks are offered as AIFF files whatever their content type says.
    if (isOnCD && isAiff)
        return true;
    return fileUTIIsVideo(identifier, extension) || fileUTIIsImage(identifier, extension)
        || fileUTIIsDocument(identifier, extension);
}

// Protection can be asked only of an opened file. When it is found, the handle is destroyed on
// return, which closes the file again.
std::unique_ptr<MediaHandle> FileUtilities::qtMovieForPath(const QString& path)
{
    auto movie = MediaHandle::open(path);
    if (movie && DRMUtilities::audioAssetIsProtected(*movie))
        return nullptr;
    return movie;
}

// An empty file gives 0, which is not the same as nothing: test the optional itself, not its
// value.
std::optional<quint64> FileUtilities::fileSizeForPath(const QString& path)
{
    struct stat status {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return static_cast<quint64>(status.st_size);
}

bool FileUtilities::volumeForPathIsCD(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return false;
    const QStorageInfo storage(info.absoluteFilePath());
    if (!storage.isValid())
        return false;
    return isAudioCDLocation(info.absoluteFilePath(), storage.rootPath(), QString::fromUtf8(storage.fileSystemType()));
}

bool FileUtilities::isAudioCDLocation(const QString& absolutePath, const QString& mountRoot,
                                      const QString& fileSystemType)
{
    // gvfs shows every mount of the desktop under one FUSE mount, one folder
    // per mount named after its location ("cdda:host=sr0" for an audio CD).
    if (fileSystemType != QLatin1String("fuse.gvfsd-fuse"))
        return false;
    // The closing slash keeps a sibling with a longer name from matching: for the root
    // "/run/gvfs", "/run/gvfs2/cdda:x" is turned down, while "/run/gvfs/cdda:host=sr0/Track 1.wav"
    // leaves "cdda:host=sr0/Track 1.wav" and is accepted.
    const QString root = mountRoot.endsWith(QLatin1Char('/')) ? mountRoot : mountRoot + QLatin1Char('/');
    if (!absolutePath.startsWith(root))
        return false;
    return absolutePath.mid(root.size()).startsWith(QLatin1String("cdda:"));
}

QString FileUtilities::lastPathComponent(const QString& path)
{
    QString trimmed = path;
    // Stopping at one character keeps a path made only of slashes from shrinking to nothing.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    // The root is its own last component.
    if (trimmed == QLatin1String("/"))
        return trimmed;
    // Without a slash lastIndexOf gives -1, so the cut starts at 0 and the whole text is the name.
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString FileUtilities::pathExtension(const QString& path)
{
    // Taking the last component first keeps a full stop in a folder's name out of it: "/a.b/c" has
    // no extension.
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QStringLiteral("");
}

// The full stop is among the removed characters, so an extension runs into the name: "My take.wav"
// becomes "My_takewav". Pass the name without its extension and add that afterwards.
QString FileUtilities::cleanFileName(const QString& name)
{
    return removeCharactersFromString(fileNameRemovalSet, name);
}

QString FileUtilities::removeCharactersFromString(const QString& characters, const QString& text)
{
    if (text.isNull())
        return {};
    QString result = text;
    // Removal comes before the spaces are replaced, so a space listed in `characters` disappears
    // instead of becoming an underscore. Each remaining space gives its own underscore: two in a
    // row give "__".
    result.removeIf([&characters](QChar c) { return characters.contains(c); });
    result.replace(QLatin1Char(' '), QLatin1Char('_'));
    return result;
}

bool FileUtilities::filePathIsUnique(const QString& path, const AssetPathLookup& catalogue)
{
    // A failed fetch finds no records, so the path counts as unique.
    const auto count = catalogue.countAssetsWithFilePath(path);
    return !count || *count == 0;
}

// With `overwriting`, whatever stands at the path is deleted first, a folder with all its
// contents. Without it, a folder already there counts as success and a file there as failure.
bool FileUtilities::createDirectoryAtPath(const QString& path, bool overwriting)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, which would still block the new
    // folder; hence the second question.
    if (overwriting && (info.exists() || info.isSymLink())) {
        // A link to a folder is removed as a link, so the folder it points to keeps its contents.
        const bool removed = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
        if (!removed)
            return false;
    }
    QDir().mkpath(path);
    // The state on disk decides, not the answer of mkpath, which also creates missing parent
    // folders.
    return QFileInfo(path).isDir();
}

// A random UUID of 36 characters, 32 hexadecimal digits and four hyphens, unique for practical
// purposes without any register of those handed out.
QString FileUtilities::uniqueString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}
