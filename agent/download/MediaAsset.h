#pragma once

#include <QString>

#include <pugixml.hpp>

#include <memory>
#include <optional>

class Defaults;

// One downloadable asset as the service described it in its answer to
// "DownloadAsset". Texts are kept as they came (nothing is converted while
// parsing); an element the answer lacks leaves its field null.
//
// Several of these texts end up as file and folder names on the user's disk,
// so every name this record makes is one that stays inside the folder it is
// joined to: never empty, never "." or "..", never hidden by a leading ".",
// never holding "/" or NUL.
class MediaAsset {
public:
    // A new record read from the answer's root element: the first child named
    // "Audio", "Video", "Image" or "Document" is the asset, every "Release"
    // child sets the release (the last one wins). The encryption decision
    // rests on the download URL alone; `mayBeEncrypted` does not change it.
    static std::shared_ptr<MediaAsset> mediaAssetWithContentOfDownloadXML(const pugi::xml_node& root,
                                                                          bool mayBeEncrypted, bool isAdvertising);
    // Whether `root` has a child the record reads as the asset ("Audio",
    // "Video", "Image" or "Document").
    static bool downloadXMLDescribesAnAsset(const pugi::xml_node& root);

    // --- As the service sent them -------------------------------------------
    QString type; // "Audio", "Video", "Image" or "Document"
    QString title;
    QString mediaId;
    QString mediaValueId;
    QString metaTypeId;
    QString expectedHash; // MD5 as hexadecimal text
    QString artist;
    QString albumTitle;
    QString composer;
    QString assetLength;
    QString isrc; // the ad identifier ("ADID") for an advertising account
    QString copyrightDate;
    QString copyrightOwner;
    QString primaryGraphicPath;
    QString trackNumber; // trimmed; null when absent or "0"
    QString discNumber; // trimmed; null when absent or "0"
    QString downloadUrl;
    QString originalFileName;
    QString assetFileSize; // decimal text
    QString downloadFormatID;
    QString isOnline;
    QString format; // "0"/"2" standard definition, "1"/"3" high definition
    QString releaseTitle;
    QString releaseArtist;
    QString releaseID; // "-1" when the answer named no release
    bool isEncrypted = false;
    bool isAdvertising = false;

    // --- Filled in along the download ---------------------------------------
    QString actualHash;
    // The agent's temporary directory; tempFilePath is null until it is set.
    QString temporaryDirectory;
    // Where the file lands in its download folder, once worked out.
    QString localFilePath;
    // The download failed after its transfer: nothing of it is to be filed.
    bool hasFailed = false;
    // Where the transport took up the transfer: the bytes of the temporary
    // file it kept from an earlier transfer and fetched only the rest of; 0
    // when it fetched the whole file.
    quint64 resumedFromOffset = 0;

    // Which copy of its name the file is filed as: 1 for the name itself,
    // n > 1 for "name (n).ext" (and its sidecar "name (n).xml"), when a
    // different delivery already holds the name. Setting it forgets the
    // names worked out so far.
    int copyNumber() const { return m_copyNumber; }
    void setCopyNumber(int number);

    // --- Derived on first use, then kept -------------------------------------

    // The file name the download URL carries. "download.tmp" when the URL has
    // no "?", and also when its name would not be a file directly inside the
    // temporary directory (empty, ".", "..", "/", hidden, holding NUL, or
    // starting with ":"); such a name keeps a ".tarn" ending when the URL
    // marks the file encrypted, so that the decrypted copy gets a name of its
    // own.
    QString urlFileName() const;
    // The extension of the file inside the URL's (possibly encrypted) file;
    // "tmp" when the URL has no "?".
    QString calculatedFileExtension() const;
    // calculatedTempFilePathIsEncrypted(isEncrypted), unless set otherwise.
    QString tempFilePath() const;
    void setTempFilePath(const QString& path);
    // The temporary directory joined with urlFileName, without its ".tarn"
    // ending when `encrypted` is false. Null while temporaryDirectory is unset.
    QString calculatedTempFilePathIsEncrypted(bool encrypted) const;
    // calculatedFileName(true).
    QString localFileName() const;
    // The name the file gets in its download folder, with or without the
    // extension; " (n)" follows the name for a copy number n above 1.
    QString calculatedFileName(bool withExtension) const;
    // The name of the release's subfolder: "artist title", or the title alone
    // when the release has no artist.
    QString releaseFolderName() const;
    // The folder the user's preferences give this kind of asset:
    // "videoDownloadFolder" for video, "audioDownloadFolder" for the rest; the
    // user's Downloads folder when the preference is not set.
    QString currentDownloadPath(const Defaults& defaults) const;
    // The folder the file finally lands in or under: "mxfDowloadFolder" for an
    // MXF video when "moveMXFDownload" is on, else "uncDowloadFolder" when
    // "moveUNCDownload" is on, else currentDownloadPath.
    QString calculatedBaseDestinationFolder(const Defaults& defaults) const;
    // The folder preference calculatedBaseDestinationFolder comes from.
    QString baseDestinationFolderKey(const Defaults& defaults) const;
    // The folder the file is downloaded to: for video with
    // "downloadVideoToSDHDFolder" on, an "HD" or "SD" subfolder of the base
    // folder (the base itself for a video of neither format); otherwise the
    // release's subfolder when the asset has a release and the kind's
    // preference ("downloadVideoToReleaseFolder" or
    // "downloadAudioToReleaseFolder") is on; otherwise the base folder.
    QString calculatedFolderPath(const Defaults& defaults) const;
    // The download folder joined with localFileName; kept in localFilePath.
    QString calculatedFilePath(const Defaults& defaults);
    // Where the file finally lands: the MXF or network-share folder itself
    // (no subfolders) when the asset goes there, else the local file path.
    QString calculatedFinalFilePath(const Defaults& defaults);
    // The sidecar: the file name without extension plus ".xml", in
    // "xmlDowloadFolder", or in the download folder when that preference is
    // "TARNDownloadSameAsFile".
    QString calculatedXMLPath(const Defaults& defaults) const;
    // Writes the asset's description, indented and atomically, to the
    // sidecar path; with a separate sidecar folder it gets a last element
    // "FileLocation" naming the local file path. A document whose elements
    // nest deeper than the XML reader takes is not written. A failure is
    // logged.
    bool writeAssetXMLToFile(const pugi::xml_document& document, const Defaults& defaults);
    // Makes the download folder and the folders above it when the asset
    // needs a subfolder (images and documents always; video in SD/HD or
    // release folders, audio in release folders, when their preferences say
    // so). False when a folder that is needed could not be made.
    bool checkDownloadDirectory(const Defaults& defaults) const;

    // assetFileSize as a number of bytes; nothing when it is not a whole
    // non-negative decimal number that fits.
    std::optional<quint64> assetFileSizeInBytes() const;
    // The bytes of this asset its temporary file already holds, from a
    // transfer that did not end (a kill, a quit, a reboot): what a transport
    // fetches only the rest of. 0 when there is no such file, and also when
    // the service announced no size or the file is larger than that size:
    // such a file is not known to be the beginning of this asset.
    quint64 heldTemporaryBytes() const;

    // --- Predicates ----------------------------------------------------------
    bool isAudio() const;
    bool isVideo() const;
    bool isImage() const;
    bool isDocument() const;
    bool isMP3() const;
    bool isMXF() const;
    bool isSDVideo() const;
    bool isHDVideo() const;
    bool hasRelease() const;

    // The asset as the log shows it, one field a line.
    QString description() const;

    // A text from the service made fit to be one piece of a file name: the
    // file-system replacements of "/" and ":".
    static QString safeNameComponent(const QString& text);
    // `name` made fit to be joined to a folder: "/" and NUL replaced by "+",
    // a leading "." guarded by a "_" in front, `fallback` for an empty name.
    static QString fileNameFitForFolder(const QString& name, const QString& fallback);

private:
    mutable std::optional<QString> m_urlFileName;
    mutable std::optional<QString> m_fileExtension;
    mutable std::optional<QString> m_localFileName;
    mutable std::optional<QString> m_tempFilePath;
    int m_copyNumber = 1;
};
