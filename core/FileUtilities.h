#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class MediaHandle;

// Answers whether catalogue records with a given file path exist: the
// catalogue's side of filePathIsUnique. nullopt when the fetch failed.
class AssetPathLookup {
public:
    virtual std::optional<qsizetype> countAssetsWithFilePath(const QString& filePath) const = 0;

protected:
    ~AssetPathLookup() = default;
};

// What kind of media a file is and the path routines both applications share.
// Stateless; every failure is a negative answer (false, nothing).
class FileUtilities {
public:
    // The 28 characters cleanFileName removes.
    static const QString fileNameRemovalSet;

    // Identifier level: the identifier and extension are given, no file is read.
    static bool fileUTIConformsToItemInArray(const QString& identifier, const QStringList& identifiers);
    static bool fileUTIIsAudio(const QString& identifier, const QString& extension);
    static bool fileUTIIsProtectedAudio(const QString& identifier, const QString& extension);
    static bool fileUTIIsVideo(const QString& identifier, const QString& extension);
    static bool fileUTIIsDocument(const QString& identifier, const QString& extension);
    static bool fileUTIIsImage(const QString& identifier, const QString& extension);

    // Path level: false for a path that does not exist.
    static bool fileTypeIsAudio(const QString& path);
    static bool fileTypeIsVideo(const QString& path);
    static bool fileTypeIsImage(const QString& path);
    static bool fileTypeIsAcceptable(const QString& path);

    // The file opened for playing, or nothing when it cannot be opened or
    // its sound is copy-protected.
    static std::unique_ptr<MediaHandle> qtMovieForPath(const QString& path);

    // The size in bytes of what reading the path gives (a link's target),
    // nothing when that cannot be found.
    static std::optional<quint64> fileSizeForPath(const QString& path);
    // True when the file is a track of an audio CD, as the desktop's CD file
    // system (a gvfs "cdda" mount) shows it.
    static bool volumeForPathIsCD(const QString& path);
    // The same decision from the path's mount point and file-system type.
    static bool isAudioCDLocation(const QString& absolutePath, const QString& mountRoot, const QString& fileSystemType);

    // The last component of a slash-separated path; trailing slashes do not
    // make an empty component ("/a/b/" gives "b", "/" gives "/").
    static QString lastPathComponent(const QString& path);
    // The extension of the path's last component, without its full stop; the
    // empty text when it has none. A leading full stop starts a name, not an
    // extension: ".wav" has none.
    static QString pathExtension(const QString& path);

    static QString cleanFileName(const QString& name);
    static QString removeCharactersFromString(const QString& characters, const QString& text);
    static bool filePathIsUnique(const QString& path, const AssetPathLookup& catalogue);
    static bool createDirectoryAtPath(const QString& path, bool overwriting);
    static QString uniqueString();
};
