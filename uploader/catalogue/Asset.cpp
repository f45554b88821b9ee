#include "catalogue/Asset.h"

#include "catalogue/AssetDocuments.h"
#include "catalogue/AssetEnvironment.h"
#include "catalogue/Chunk.h"
#include "catalogue/ContextAssetPathLookup.h"
#include "catalogue/ManagedObjectContext.h"
#include "core/ProductType.h"
#include "core/FileUtilities.h"
#include "core/Localization.h"
#include "core/Logging.h"
#include "core/StringAdditions.h"

#include <QDir>
#include <QRegularExpression>

#include <limits>
#include <variant>

// The context creates objects by this name. What it returns for the name must be an Asset, or the
// cast in insertInManagedObjectContext gives a null pointer.
const QString Asset::entity = QStringLiteral("Asset");

namespace {

// These four texts are stored in the assetType attribute and compared again by isAudio, isVideo,
// isImage and isDocument. If one is changed, a record that already holds the old text matches none
// of the predicates.
const QString audioType = QStringLiteral("Audio");
const QString videoType = QStringLiteral("Video");
const QString imageType = QStringLiteral("Image");
const QString documentType = QStringLiteral("Document");

// The name without its extension; a leading full stop starts a name, not an
// extension, so ".wav" stays as it is.
QString deletingPathExtension(const QString& fileName)
{
    // lastIndexOf gives -1 when there is no full stop and 0 when the only one leads the name, so
    // the single test below covers both. With several full stops just the last part goes:
    // "mix.final.wav" becomes "mix.final".
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.left(dot) : fileName;
}

// Gives a null string when the directory is empty. Without that test QDir would take an empty path
// as the current directory, and the result would be a relative path that depends on where the
// program was started.
QString joinedPath(const QString& directory, const QString& name)
{
    if (directory.isEmpty())
        return QString();
    return QDir(directory).filePath(name);
}

// Text that trim reduces to nothing counts as empty, so a field holding just spaces does not
// satisfy a validator that uses this.
bool isNonEmpty(const QString& text)
{
    return !trim(text).isEmpty();
}

// Replaces null text alone. Empty text is returned as it is, so the two can be told apart in the
// output of description.
QString orNullText(const QString& text)
{
    return text.isNull() ? QStringLiteral("(null)") : text;
}

} // namespace

// First stage of an import. It records what can be known from the path at once and returns a null
// pointer if the context yields something other than an Asset. Asset type, chunk count and final
// format are not set here, so completeAssetInitialization has to follow before the type predicates
// or the chunk count mean anything.
Asset* Asset::insertInManagedObjectContext(ManagedObjectContext& context, const QString& path,
                                           const QString& productType, const AssetEnvironment& environment)
{
    auto* asset = dynamic_cast<Asset*>(context.insertNewObject(entity));
    if (!asset)
        return nullptr;

    asset->setProductType(productType);
    asset->setFilePath(path);
    // The token replaces the user's file name in finalFileName, so that two files both called
    // "song.wav" in different folders do not land on the same name in the temporary directory.
    const QString token = FileUtilities::uniqueString();
    asset->setAssetToken(token);
    const QString fileName = FileUtilities::lastPathComponent(path);
    asset->setFileName(fileName);
    const QString extension = FileUtilities::pathExtension(fileName);
    // The extension is kept so that the type can still be told from the final path. With a token
    // T1, "song.wav" becomes "T1.wav"; a file without an extension becomes plain "T1", with no
    // trailing full stop.
    const QString finalFileName = extension.isEmpty() ? token : token + QLatin1Char('.') + extension;
    asset->setFinalFileName(finalFileName);

    // The answer is needed twice: as the stored origin, which isFromCD reads back, and to force
    // the temporary directory for the final path.
    const bool fromCD = FileUtilities::volumeForPathIsCD(path);
    asset->setOrigin(fromCD ? QStringLiteral("CD") : QStringLiteral("HD"));
    asset->setFinalFilePath(finalFilePathForImport(fileName, finalFileName, fromCD, environment));

    asset->setAssetName(deletingPathExtension(fileName));
    // An unreadable size stays unset instead of being stored as 0, so it can be told from an empty
    // file through assetSize. calculateChunkCount uses assetSizeValue, which treats both as 0.
    const std::optional<quint64> size = calculateAssetSizeForPath(path);
    asset->setAssetSize(size ? std::optional<qint64>(static_cast<qint64>(*size)) : std::nullopt);
    // A placeholder to show until completeAssetInitialization overwrites it with the real
    // extension. Code that reads format before then gets this localized text, not a file type.
    asset->setFormat(tarnLocalizedString(QStringLiteral("Loading...")));
    return asset;
}

// Works out a path and copies nothing. For "song.wav" with final name "T1.wav" the result is
// "T1.wav" in the temporary directory when a copy is wanted or the file is on a CD, and "song.wav"
// in the caches directory otherwise. If the chosen directory is empty, joinedPath makes the result
// null.
QString Asset::finalFilePathForImport(const QString& fileName, const QString& finalFileName, bool fromCD,
                                      const AssetEnvironment& environment)
{
    // A CD track cannot stay where it is: the disc may be ejected before the
    // upload, so it is always copied, under the token name.
    if (environment.makeLocalCopyOnImport() || fromCD)
        return joinedPath(environment.tempDirectory(), finalFileName);
    tarnLog("Setting final aspera path for local copy");
    return joinedPath(environment.cachesDirectory(), fileName);
}

// The path is first looked up among the assets of the context, and the file type is tested just
// for a path that is not there yet. A false result does not tell the caller which of the two tests
// failed.
bool Asset::shouldProcessAsset(const QString& path, ManagedObjectContext& context)
{
    return FileUtilities::filePathIsUnique(path, ContextAssetPathLookup(context))
        && FileUtilities::fileTypeIsAcceptable(path);
}

// The first test that accepts the path decides, so the order matters if a file could pass more
// than one. Document is the fallback and not a test of its own: a file with an unrecognised type
// is classed as a document too.
QString Asset::calculateAssetTypeWithPath(const QString& path)
{
    if (FileUtilities::fileTypeIsAudio(path))
        return audioType;
    if (FileUtilities::fileTypeIsVideo(path))
        return videoType;
    if (FileUtilities::fileTypeIsImage(path))
        return imageType;
    return documentType;
}

std::optional<quint64> Asset::calculateAssetSizeForPath(const QString& path)
{
    return FileUtilities::fileSizeForPath(path);
}

// Second stage of an import, to be run once fileName, finalFilePath, assetSize and productType are
// stored. The steps depend on each other: the type has to be known before isAudio and isVideo are
// asked, and the identifier is written last. Running it again derives name, format and chunk count
// afresh and overwrites edits made to them in between.
void Asset::completeAssetInitialization()
{
    // The type is judged from the final path, while name and format below come from the original
    // file name. The final name may be a token, which would be of no use to a person reading it.
    setAssetType(calculateAssetTypeWithPath(finalFilePath()));
    const QString name = deletingPathExtension(fileName());
    setAssetName(name);
    // Replaces the loading placeholder. Lower case makes "Song.WAV" and "song.wav" both give
    // "wav"; a name without an extension gives empty text.
    setFormat(FileUtilities::pathExtension(fileName()).toLower());
    calculateChunkCount();
    autopopulateAttributes(*this);
    // An audio or video advertisement takes its file name as its identifier. This comes after
    // autopopulateAttributes, so the file name wins over a value set there. "ABC123.mov" gives
    // "ABC123", which validateADIDFormat accepts; "Spring Sale.mov" gives a name with a space,
    // which it refuses for a video. Nothing is checked at this point.
    if (isAdvertising() && (isAudio() || isVideo()))
        setIsci(name);
}

// Divides the stored size into chunks, so assetSize must be set first; later changes to the size
// do not update the count by themselves.
void Asset::calculateChunkCount()
{
    const qint64 size = assetSizeValue();
    // Rounds up, so that a last partial chunk is counted. If chunkSize were 10, a size of 25 would
    // give 2 + 1 = 3 and a size of 20 would give 2 + 0 = 2. Testing the remainder avoids adding to
    // the size before dividing, which could overflow for a very large value. An unset, zero or
    // negative size gives 0 chunks.
    const qint64 chunks = size > 0 ? size / chunkSize + (size % chunkSize != 0 ? 1 : 0) : 0;
    // Beyond the attribute's range a count would wrap to a wrong, even
    // negative, number; no count is better than a wrong one.
    if (chunks > std::numeric_limits<qint16>::max())
        setChunkCount(std::nullopt);
    else
        setChunkCountValue(static_cast<qint16>(chunks));
}

bool Asset::isLaurel() const
{
    return ProductType::isLaurel(productType());
}

bool Asset::isBrio() const
{
    return ProductType::isBrio(productType());
}

// Reads the product type stored on the asset. The artist and ADID validators do not ask this; they
// take isAd from their caller, who has to pass a value that agrees with it.
bool Asset::isAdvertising() const
{
    return ProductType::isAdvertising(productType());
}

bool Asset::isMusic() const
{
    return ProductType::isMusic(productType());
}

// Compares the stored type and does not look at the file. Inserting an asset sets no type, so this
// and the three predicates after it rely on completeAssetInitialization or setAssetType having
// run.
bool Asset::isAudio() const
{
    return assetType() == audioType;
}

bool Asset::isVideo() const
{
    return assetType() == videoType;
}

bool Asset::isImage() const
{
    return assetType() == imageType;
}

bool Asset::isDocument() const
{
    return assetType() == documentType;
}

// Goes by the extension of the original file name and not by assetType, so it works as soon as
// fileName is set. Case is ignored: "SONG.MP3" matches.
bool Asset::isMp3() const
{
    return FileUtilities::pathExtension(fileName()).compare(QLatin1String("mp3"), Qt::CaseInsensitive) == 0;
}

bool Asset::isWav() const
{
    return FileUtilities::pathExtension(fileName()).compare(QLatin1String("wav"), Qt::CaseInsensitive) == 0;
}

bool Asset::isAiff() const
{
    return FileUtilities::pathExtension(fileName()).compare(QLatin1String("aiff"), Qt::CaseInsensitive) == 0;
}

// The text must stay the same as the one insertInManagedObjectContext stores as origin.
bool Asset::isFromCD() const
{
    return origin() == QLatin1String("CD");
}

QString Asset::displayName() const
{
    // Both values go into one arg call, which replaces the markers in a single pass. With two
    // chained calls, an asset name that itself contained "%2" would have the artist inserted into
    // it.
    if (isAudio() || isVideo())
        return QStringLiteral("%1 - %2").arg(assetName(), artist());
    return assetName();
}

// Advertisements need no artist, and neither do documents or assets whose type is not set yet. For
// the other types the placeholder written by awakeFromInsert counts as an artist here;
// validateValidArtist is the check that refuses it.
bool Asset::validateHasArtist(bool isAd) const
{
    if (isAd)
        return true;
    if (isImage() || isAudio() || isVideo())
        return isNonEmpty(artist());
    return true;
}

bool Asset::validateValidArtist(bool isAd) const
{
    // The localized key has to be the one awakeFromInsert uses for its placeholder. If the two
    // differed, an artist nobody has filled in would pass as a real one.
    return validateHasArtist(isAd) && artist() != tarnLocalizedString(QStringLiteral("Unknown"));
}

// Asks for an identifier on audio and video advertisements and passes everything else. It checks
// that there is some text, not how it is formed; validateADIDFormat does that.
bool Asset::validateHasADID(bool isAd) const
{
    if (!isAd || !(isAudio() || isVideo()))
        return true;
    return isNonEmpty(isci());
}

// Applies to videos whether or not they are advertisements, since it takes no isAd. One to fifteen
// ASCII letters or digits are accepted: "ABC123" passes, while "ABC-123", sixteen letters, or a
// null or empty identifier fail.
bool Asset::validateADIDFormat() const
{
    if (!isVideo())
        return true;
    // The whole text must match: an unanchored "$" would also accept a
    // trailing line break.
    const QRegularExpression adID(QRegularExpression::anchoredPattern(QStringLiteral("^[a-zA-Z0-9]{1,15}$")));
    const QString id = isci();
    return !id.isNull() && adID.match(id).hasMatch();
}

// What is tested is the duration text, not assetLength and not durationInSeconds. Blank text fails
// for a video; other types pass.
bool Asset::validateHasLOM() const
{
    return !isVideo() || isNonEmpty(duration());
}

bool Asset::validateHasSOM() const
{
    return !isVideo() || isNonEmpty(startOfMessage());
}

// Looks for a null value alone, whereas the two checks above also refuse blank text.
bool Asset::validateHasFrameRate() const
{
    return !isVideo() || !videoFrameRate().isNull();
}

// The limit is inclusive: 30 passes and 29 fails. An unset duration fails, and so does the 0 that
// awakeFromInsert stores, so a new asset fails until its real length has been recorded.
bool Asset::isRequiredDuration() const
{
    const std::optional<qint64> seconds = durationInSeconds();
    return seconds && *seconds >= 30;
}

// Files other than MP3 pass untested. For an MP3 an unset rate fails as well, because an empty
// optional never equals a number.
bool Asset::isRequiredMp3SampleRate() const
{
    return !isMp3() || audioSampleRate() == 44100;
}

bool Asset::isRequiredWavRates() const
{
    if (!isWav())
        return true;
    const std::optional<qint16> depth = audioBitDepth();
    // An empty optional differs from both numbers, so a WAV file with no recorded depth leaves
    // here with true, as does one of 8 bits. The rate matters just for 16 and 24 bits: at 22050 a
    // 16-bit file fails and an 8-bit file passes.
    if (depth != 16 && depth != 24)
        return true;
    const std::optional<qint32> rate = audioSampleRate();
    // An unset rate equals none of the three and therefore fails.
    return rate == 44100 || rate == 48000 || rate == 96000;
}

// Decides from recorded duration, depth and rates; the audio itself is not examined. A file name
// has one extension, so at most one of the two format rules applies, and an asset that is neither
// MP3 nor WAV has to meet the duration alone. The result does not say which condition failed.
bool Asset::passesWatermarkTest() const
{
    return isRequiredDuration() && isRequiredMp3SampleRate() && isRequiredWavRates();
}

// Removal goes through the owning context, which also created the object, and not through delete.
// An asset that has no context is left as it is.
void Asset::deleteSelf()
{
    if (ManagedObjectContext* owner = context())
        owner->deleteObject(this);
}

QString Asset::description() const
{
    // One arg call with four values keeps a "%" sequence inside a name or path from being taken
    // for a marker. For audio and video displayName is built from a pattern and so is not null: a
    // missing artist shows as "Song - " and not as "(null)".
    return QStringLiteral("Asset Name: %1\nFile Path: %2\nLength: %3\nDuration: %4\n")
        .arg(orNullText(displayName()), orNullText(finalFilePath()), orNullText(assetLength()), orNullText(duration()));
}

// Gives a null pointer both when there is no related object and when the related object is not a
// Chunk, so callers have to test the result.
Chunk* Asset::currentChunk() const
{
    return dynamic_cast<Chunk*>(relatedObject(QStringLiteral("currentChunk")));
}

void Asset::setCurrentChunk(Chunk* chunk)
{
    setRelatedObject(QStringLiteral("currentChunk"), chunk);
}

void Asset::setStartOfMessage(const QString& value)
{
    AssetAttr::startOfMessage.set(*this, value);
    recalculateLengthAttributes(*this, true);
}

void Asset::setAssetLength(const QString& value)
{
    AssetAttr::assetLength.set(*this, value);
    recalculateLengthAttributes(*this, false);
}

void Asset::awakeFromInsert()
{
    ManagedObject::awakeFromInsert();
    // The defaults are the table's; an attribute without one starts unset.
    for (const AssetAttr::AnyAttribute& attribute : AssetAttr::all)
        std::visit([this](const auto* descriptor) { descriptor->setInsertionDefault(*this); }, attribute);
}
