#include "download/MediaAsset.h"

#include "core/Logging.h"
#include "core/SafePaths.h"
#include "core/SettingsKeys.h"

#include "core/Defaults.h"
#include "core/FileUtilities.h"
#include "core/StringAdditions.h"
#include "core/XmlAdditions.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <QStandardPaths>
#include <QStringList>
#include <sstream>

namespace {

const QString fallbackUrlFileName = QStringLiteral("download.tmp");
const QString fallbackFileName = QStringLiteral("Untitled");
const QString encryptedSuffix = QStringLiteral(".tarn");

// The element name doubles as the asset's type, and the comparison is case-sensitive.
bool isAssetElementName(const QString& name)
{
    return name == QLatin1String("Audio") || name == QLatin1String("Video") || name == QLatin1String("Image")
        || name == QLatin1String("Document");
}

// A track or disc number is only worth keeping when it says something.
QString meaningfulNumber(const QString& text)
{
    const QString trimmed = trim(text);
    // " 7 " becomes "7", while "0" and blank text become null, so calculatedFileName puts no
    // number in front of the name.
    if (trimmed.isEmpty() || trimmed == QLatin1String("0"))
        return {};
    return trimmed;
}

// Whether a name from the download URL, joined to the temporary directory,
// names a file directly inside it: a plain name, not hidden, and not one
// starting with ":", which Qt's file classes take for a resource path
// whatever folder it is joined to.
bool isFitTemporaryName(const QString& name)
{
    return SafePaths::isPlainFileName(name) && !name.startsWith(QLatin1Char('.')) && !name.startsWith(QLatin1Char(':'));
}

// Only null gets the marker; an empty string stays empty, so the log shows the difference.
QString orNullMarker(const QString& text)
{
    return text.isNull() ? QStringLiteral("(null)") : text;
}

} // namespace

// Looks at direct children only. The factory below returns an object even when there is no asset
// element, so this is the way to tell the two cases apart.
bool MediaAsset::downloadXMLDescribesAnAsset(const pugi::xml_node& root)
{
    for (const pugi::xml_node& child : root.children()) {
        if (child.type() == pugi::node_element && isAssetElementName(QString::fromUtf8(child.name())))
            return true;
    }
    return false;
}

// The result is never null; without an asset element its type stays unset and the type tests are
// all false. Only the first asset element is read, while a later Release overwrites the values of
// an earlier one. The two may come in either order.
std::shared_ptr<MediaAsset> MediaAsset::mediaAssetWithContentOfDownloadXML(const pugi::xml_node& root,
                                                                           bool /*mayBeEncrypted*/, bool isAdvertising)
{
    auto asset = std::make_shared<MediaAsset>();
    asset->isAdvertising = isAdvertising;
    bool assetSeen = false;

    for (const pugi::xml_node& child : root.children()) {
        if (child.type() != pugi::node_element)
            continue;
        const QString name = QString::fromUtf8(child.name());
        if (isAssetElementName(name) && !assetSeen) {
            assetSeen = true;
            asset->type = name;
            asset->title = safeStringValueForName(child, QStringLiteral("Title"));
            asset->mediaId = safeStringValueForName(child, QStringLiteral("MediaID"));
            asset->mediaValueId = safeStringValueForName(child, QStringLiteral("MediaValueID"));
            asset->metaTypeId = safeStringValueForName(child, QStringLiteral("MetaTypeID"));
            asset->expectedHash = safeStringValueForName(child, QStringLiteral("CRCCheck"));
            asset->artist = safeStringValueForName(child, QStringLiteral("Artist"));
            asset->albumTitle = safeStringValueForName(child, QStringLiteral("Album"));
            asset->composer = safeStringValueForName(child, QStringLiteral("Composer"));
            asset->assetLength = safeStringValueForName(child, QStringLiteral("Length"));
            // For advertising the ad identifier takes the place of the ISRC in the same field, and
            // calculatedFileName relies on that.
            asset->isrc
                = safeStringValueForName(child, isAdvertising ? QStringLiteral("ADID") : QStringLiteral("ISRC"));
            asset->copyrightDate = safeStringValueForName(child, QStringLiteral("CopyrightDate"));
            asset->copyrightOwner = safeStringValueForName(child, QStringLiteral("CopyrightOwner"));
            asset->primaryGraphicPath = safeStringValueForName(child, QStringLiteral("PrimaryGfx"));
            asset->trackNumber = meaningfulNumber(safeStringValueForName(child, QStringLiteral("TrackNumber")));
            asset->discNumber = meaningfulNumber(safeStringValueForName(child, QStringLiteral("DiscNumber")));
            asset->originalFileName = safeStringValueForName(child, QStringLiteral("FileName"));
            asset->assetFileSize = safeStringValueForName(child, QStringLiteral("FileSize"));
            asset->downloadFormatID = safeStringValueForName(child, QStringLiteral("DownloadFormatID"));
            asset->isOnline = safeStringValueForName(child, QStringLiteral("IsOnline"));
            asset->format = safeStringValueForName(child, QStringLiteral("Format"));

            const QString tarnUrl = safeStringValueForName(child, QStringLiteral("TarnUrl"));
            // When this element is present its URL wins, the other one is not read and isEncrypted
            // is left as it is.
            if (!tarnUrl.isNull()) {
                asset->downloadUrl = tarnUrl;
            } else {
                // Only the content network's URLs can point at an encrypted file,
                // and only those with a query: the signed ones.
                asset->downloadUrl = safeStringValueForName(child, QStringLiteral("LimeLightUrl"));
                // The extension is taken from the part before the query: "a.wav.tarn?x=1" is
                // encrypted, "a.wav?x=1" is not, and "a.wav.tarn" without a query is not either.
                const qsizetype query = asset->downloadUrl.indexOf(QLatin1Char('?'));
                asset->isEncrypted = query >= 0
                    && FileUtilities::pathExtension(asset->downloadUrl.left(query)) == QLatin1String("tarn");
            }
        } else if (name == QLatin1String("Release")) {
            asset->releaseTitle = safeStringValueForName(child, QStringLiteral("Title"));
            asset->releaseArtist = safeStringValueForName(child, QStringLiteral("Artist"));
            asset->releaseID = safeStringValueForName(child, QStringLiteral("ReleaseID"));
        }
    }
    // The status calls send a release identifier whether or not there is a release.
    if (asset->releaseID.isNull())
        asset->releaseID = QStringLiteral("-1");
    return asset;
}

QString MediaAsset::urlFileName() const
{
    if (!m_urlFileName) {
        const QStringList parts = downloadUrl.split(QLatin1Char('?'));
        if (parts.size() < 2) {
            m_urlFileName = fallbackUrlFileName;
        } else {
            const QString name = FileUtilities::lastPathComponent(parts.first());
            // The name is joined to the temporary directory as it stands.
            m_urlFileName = isFitTemporaryName(name) ? name
                : isEncrypted                        ? fallbackUrlFileName + encryptedSuffix
                                                     : fallbackUrlFileName;
        }
    }
    return *m_urlFileName;
}

// The extension of the decrypted file: "dir/song.wav.tarn?x=1" gives "wav", because the encryption
// suffix is removed first. A URL without a query gives "tmp", in line with the fallback name in
// urlFileName.
QString MediaAsset::calculatedFileExtension() const
{
    if (!m_fileExtension) {
        const QStringList parts = downloadUrl.split(QLatin1Char('?'));
        if (parts.size() < 2) {
            m_fileExtension = QStringLiteral("tmp");
        } else {
            QString path = parts.first();
            if (path.endsWith(encryptedSuffix))
                path.chop(encryptedSuffix.size());
            m_fileExtension = FileUtilities::pathExtension(path);
        }
    }
    return *m_fileExtension;
}

// Once kept, the path no longer follows isEncrypted or the temporary directory; only
// setTempFilePath changes it.
QString MediaAsset::tempFilePath() const
{
    if (!m_tempFilePath) {
        const QString path = calculatedTempFilePathIsEncrypted(isEncrypted);
        // Not kept until the directory is known, or the first early call would stick.
        if (path.isNull())
            return path;
        m_tempFilePath = path;
    }
    return *m_tempFilePath;
}

// Overrides the calculation for good. Even an empty path counts as set and is returned as it is.
void MediaAsset::setTempFilePath(const QString& path)
{
    m_tempFilePath = path;
}

// Nothing is kept here, so both names can be had for one asset: "song.wav.tarn" with true and
// "song.wav" with false. The null result for an unknown directory is what tempFilePath tests for.
QString MediaAsset::calculatedTempFilePathIsEncrypted(bool encrypted) const
{
    if (temporaryDirectory.isEmpty())
        return {};
    QString name = urlFileName();
    if (!encrypted && name.endsWith(encryptedSuffix))
        name.chop(encryptedSuffix.size());
    return QDir(temporaryDirectory).filePath(name);
}

// isMP3 and isMXF read this name, as do the folder choices built on isMXF, so asking any of them
// already fixes it for the asset's lifetime.
QString MediaAsset::localFileName() const
{
    if (!m_localFileName)
        m_localFileName = calculatedFileName(true);
    return *m_localFileName;
}

void MediaAsset::setCopyNumber(int number)
{
    m_copyNumber = number < 1 ? 1 : number;
    m_localFileName.reset();
    localFilePath.clear();
}

QString MediaAsset::calculatedFileName(bool withExtension) const
{
    const QString extension = calculatedFileExtension();
    // The copy's number goes after the name, before the extension.
    const QString copy = m_copyNumber > 1 ? QStringLiteral(" (%1)").arg(m_copyNumber) : QString();
    QString base = safeNameComponent(title);
    if (withExtension)
        base = (base.isNull() ? QStringLiteral("") : base) + copy + QLatin1Char('.') + extension;
    else
        base += copy;

    QString name;
    if (isAdvertising) {
        // The ad identifier names the file on its own and is not made safe by
        // the generic replacements, so it gets them here.
        const QString adIdentifier = safeNameComponent(isrc);
        if ((isAudio() || isVideo()) && !adIdentifier.isEmpty())
            name = withExtension ? adIdentifier + copy + QLatin1Char('.') + extension : adIdentifier + copy;
        else
            name = base;
    } else if (isAudio() || isVideo()) {
        const QString artistName = artist.isEmpty() ? QStringLiteral("Unknown") : safeNameComponent(artist);
        name = artistName + QLatin1Char(' ') + base;
        if (isAudio() && !trackNumber.isEmpty())
            name = safeNameComponent(trackNumber) + QLatin1Char(' ') + name;
    } else {
        name = base;
    }

    // With the extension an empty title would leave a hidden ".ext"; without
    // it an empty name. The stem is what must not be empty.
    if (name == (withExtension ? copy + QLatin1Char('.') + extension : copy))
        return fileNameFitForFolder(fallbackFileName + name, fallbackFileName);
    return fileNameFitForFolder(name, fallbackFileName);
}

// Artist "Band" and title "Album" give "Band Album"; without an artist the title stands alone.
// calculatedFolderPath asks for this only when hasRelease is true.
QString MediaAsset::releaseFolderName() const
{
    const QString name = releaseArtist.isEmpty() ? releaseTitle : releaseArtist + QLatin1Char(' ') + releaseTitle;
    return fileNameFitForFolder(safeNameComponent(name), fallbackFileName);
}

// A folder preference, or the user's Downloads folder when it is not set.
static QString folderPreference(const Defaults& defaults, const QString& key)
{
    const QString folder = defaults.stringForKey(key);
    return folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) : folder;
}

QString MediaAsset::currentDownloadPath(const Defaults& defaults) const
{
    return folderPreference(defaults,
                            isVideo() ? SettingsKeys::videoDownloadFolder : SettingsKeys::audioDownloadFolder);
}

QString MediaAsset::calculatedBaseDestinationFolder(const Defaults& defaults) const
{
    return folderPreference(defaults, baseDestinationFolderKey(defaults));
}

QString MediaAsset::baseDestinationFolderKey(const Defaults& defaults) const
{
    // The keys are spelled "Dowload".
    if (isMXF() && defaults.boolForKey(SettingsKeys::moveMXFDownload))
        return SettingsKeys::mxfDowloadFolder;
    if (defaults.boolForKey(SettingsKeys::moveUNCDownload))
        return SettingsKeys::uncDowloadFolder;
    return isVideo() ? SettingsKeys::videoDownloadFolder : SettingsKeys::audioDownloadFolder;
}

QString MediaAsset::calculatedFolderPath(const Defaults& defaults) const
{
    const QString base = currentDownloadPath(defaults);
    bool releaseFolders = defaults.boolForKey(SettingsKeys::downloadAudioToReleaseFolder);
    if (isVideo()) {
        if (defaults.boolForKey(SettingsKeys::downloadVideoToSDHDFolder)) {
            if (isHDVideo())
                return QDir(base).filePath(QStringLiteral("HD"));
            if (isSDVideo())
                return QDir(base).filePath(QStringLiteral("SD"));
            return base;
        }
        releaseFolders = defaults.boolForKey(SettingsKeys::downloadVideoToReleaseFolder);
    }
    if (hasRelease() && releaseFolders)
        return QDir(base).filePath(releaseFolderName());
    return base;
}

// The first result is stored in localFilePath, and a path already there is returned untouched.
// Later changes to the preferences therefore do not move a file whose path is already decided.
QString MediaAsset::calculatedFilePath(const Defaults& defaults)
{
    if (localFilePath.isEmpty())
        localFilePath = QDir(calculatedFolderPath(defaults)).filePath(localFileName());
    return localFilePath;
}

QString MediaAsset::calculatedFinalFilePath(const Defaults& defaults)
{
    if (isMXF() && defaults.boolForKey(SettingsKeys::moveMXFDownload))
        return QDir(folderPreference(defaults, SettingsKeys::mxfDowloadFolder)).filePath(localFileName());
    if (defaults.boolForKey(SettingsKeys::moveUNCDownload))
        return QDir(folderPreference(defaults, SettingsKeys::uncDowloadFolder)).filePath(localFileName());
    return calculatedFilePath(defaults);
}

QString MediaAsset::calculatedXMLPath(const Defaults& defaults) const
{
    const QString name = fileNameFitForFolder(calculatedFileName(false), fallbackFileName) + QStringLiteral(".xml");
    const QString folder = defaults.stringForKey(SettingsKeys::xmlDowloadFolder);
    if (folder.isEmpty() || folder == QLatin1String("TARNDownloadSameAsFile"))
        return QDir(calculatedFolderPath(defaults)).filePath(name);
    return QDir(folder).filePath(name);
}

bool MediaAsset::writeAssetXMLToFile(const pugi::xml_document& document, const Defaults& defaults)
{
    const QString path = calculatedXMLPath(defaults);
    // Written indented, every line costs its depth: a document nested past
    // what the reader takes would make a file that grows with the square of
    // its depth.
    if (elementDepth(document) > maximumElementDepth) {
        tarnLog("Failed to write asset's XML document out to %s: its elements nest deeper than %d levels",
                qUtf8Printable(path), maximumElementDepth);
        return false;
    }
    pugi::xml_document sidecar;
    sidecar.reset(document);
    const QString folder = defaults.stringForKey(SettingsKeys::xmlDowloadFolder);
    if (!folder.isEmpty() && folder != QLatin1String("TARNDownloadSameAsFile"))
        sidecar.document_element()
            .append_child("FileLocation")
            .text()
            .set(calculatedFilePath(defaults).toUtf8().constData());
    std::ostringstream text;
    sidecar.save(text, "  ");
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(QByteArray::fromStdString(text.str())) >= 0 && file.commit())
        return true;
    tarnLog("Failed to write asset's XML document out to %s...", qUtf8Printable(path));
    return false;
}

bool MediaAsset::checkDownloadDirectory(const Defaults& defaults) const
{
    const bool needsSubfolder = isImage() || isDocument()
        || (isVideo() && defaults.boolForKey(SettingsKeys::downloadVideoToSDHDFolder))
        || (hasRelease() && isVideo() && defaults.boolForKey(SettingsKeys::downloadVideoToReleaseFolder))
        || (hasRelease() && isAudio() && defaults.boolForKey(SettingsKeys::downloadAudioToReleaseFolder));
    if (!needsSubfolder)
        return true;
    return QDir().mkpath(calculatedFolderPath(defaults));
}

// An empty result means the size is unknown, and the transfer then skips its length checks. "
// 1048576 " gives 1048576, while "12 MB", "-5" and "+5" are refused by the digit test.
std::optional<quint64> MediaAsset::assetFileSizeInBytes() const
{
    const QString text = trim(assetFileSize);
    if (text.isEmpty())
        return std::nullopt;
    for (const QChar character : text) {
        if (character < QLatin1Char('0') || character > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    // Digits alone can still be too large: 9223372036854775808 is one past the signed 64-bit range
    // and counts as unknown.
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return static_cast<quint64>(value);
}

quint64 MediaAsset::heldTemporaryBytes() const
{
    const QString path = tempFilePath();
    if (path.isEmpty())
        return 0;
    const QFileInfo held(path);
    const std::optional<quint64> size = assetFileSizeInBytes();
    if (!held.isFile() || !size || quint64(held.size()) > *size)
        return 0;
    return quint64(held.size());
}

bool MediaAsset::isAudio() const
{
    return type == QLatin1String("Audio");
}

bool MediaAsset::isVideo() const
{
    return type == QLatin1String("Video");
}

bool MediaAsset::isImage() const
{
    return type == QLatin1String("Image");
}

bool MediaAsset::isDocument() const
{
    return type == QLatin1String("Document");
}

// Judged by the extension of the local name, whatever its case, because the service's type says
// only "Audio".
bool MediaAsset::isMP3() const
{
    return isAudio()
        && FileUtilities::pathExtension(localFileName()).compare(QLatin1String("mp3"), Qt::CaseInsensitive) == 0;
}

bool MediaAsset::isMXF() const
{
    return isVideo()
        && FileUtilities::pathExtension(localFileName()).compare(QLatin1String("mxf"), Qt::CaseInsensitive) == 0;
}

// Formats other than these and the two in isHDVideo, including a missing one, are neither SD nor
// HD.
bool MediaAsset::isSDVideo() const
{
    return isVideo() && (format == QLatin1String("0") || format == QLatin1String("2"));
}

bool MediaAsset::isHDVideo() const
{
    return isVideo() && (format == QLatin1String("1") || format == QLatin1String("3"));
}

// A title of blanks alone counts as no release, so no folder is made for it.
bool MediaAsset::hasRelease() const
{
    return !trim(releaseTitle).isEmpty();
}

QString MediaAsset::description() const
{
    // The texts go in with a single arg call, which fills all places in one pass; a title that
    // contains "%1" is therefore printed as it is. Asking for the local file name here also fixes
    // it.
    return QStringLiteral("\nType: %1\nRelease: %2\nTitle: %3\nArtist: %4\nTrack Number:%5\nFile Name: %6\n"
                          "Original File Name:%7\nDownload Path: %8\nFile Size: %9")
        .arg(orNullMarker(type), orNullMarker(releaseTitle), orNullMarker(title), orNullMarker(artist),
             orNullMarker(trackNumber), orNullMarker(localFileName()), orNullMarker(originalFileName),
             orNullMarker(localFilePath), orNullMarker(assetFileSize));
}

QString MediaAsset::safeNameComponent(const QString& text)
{
    return stringSafeForFileSystem(text);
}

// Makes one path component, not a whole path: "a/b" becomes "a+b", since a slash would otherwise
// point into a subfolder, and ".." becomes "_..". The fallback is returned unchanged, so it must
// already be a usable name.
QString MediaAsset::fileNameFitForFolder(const QString& name, const QString& fallback)
{
    if (name.isEmpty())
        return fallback;
    QString fit = name;
    fit.replace(QLatin1Char('/'), QLatin1Char('+'));
    fit.replace(QChar(u'\0'), QLatin1Char('+'));
    // Also turns "." and ".." into ordinary names.
    if (fit.startsWith(QLatin1Char('.')))
        fit.prepend(QLatin1Char('_'));
    return fit;
}
