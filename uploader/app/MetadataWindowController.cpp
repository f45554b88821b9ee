#include "app/MetadataWindowController.h"

#include "app/UploadEnvironment.h"
#include "catalogue/Asset.h"
#include "catalogue/AssetDocuments.h"
#include "catalogue/ManagedObjectContext.h"
#include "core/Localization.h"
#include "core/Logging.h"
#include "core/SettingsKeys.h"

namespace {

// This and the three functions below give withOwnValueFirst one plain function pointer type for
// reading a value from an asset.
QString aspectRatioOf(const Asset& asset)
{
    return asset.videoAspectRatio();
}

QString videoFormatOf(const Asset& asset)
{
    return videoTypeString(asset);
}

QString frameRateOf(const Asset& asset)
{
    return asset.videoFrameRate();
}

QString audioConfigOf(const Asset& asset)
{
    return asset.audioConfig();
}

} // namespace

MetadataWindowController::MetadataWindowController(UploadEnvironment& environment, QObject* parent)
    : QObject(parent)
    , m_environment(environment)
{
}

// Defined here, where ManagedObjectContext is a complete type, as the unique_ptr needs in order to
// delete it.
MetadataWindowController::~MetadataWindowController() = default;

ManagedObjectContext& MetadataWindowController::managedObjectContext()
{
    if (!m_context)
        m_context = std::make_unique<ManagedObjectContext>(m_environment.persistentStoreCoordinator());
    return *m_context;
}

// Maps records from whichever context to those of this controller's context, keeping their order.
// Null entries and IDs that don't resolve to an Asset are left out, so the result can be shorter
// than the input.
QList<Asset*> MetadataWindowController::ownRecords(const QList<Asset*>& assets)
{
    QList<Asset*> own;
    for (const Asset* asset : assets) {
        if (!asset)
            continue;
        if (auto* record = dynamic_cast<Asset*>(managedObjectContext().objectWithID(asset->objectID())))
            own.append(record);
    }
    return own;
}

void MetadataWindowController::setAssets(const QList<Asset*>& assets)
{
    m_assets = ownRecords(assets);
    // The cached choice lists may start with the previous asset's own value, so they must be
    // dropped before assetsChanged makes listeners ask for them again.
    m_audioConfigs.reset();
    m_frameRates.reset();
    m_videoFormats.reset();
    m_clipDurations.reset();
    m_aspectRatios.reset();
    emit assetsChanged();
}

void MetadataWindowController::setAllAssets(const QList<Asset*>& assets)
{
    m_allAssets = ownRecords(assets);
}

// Keeps the order of the selection. The pointers remain those in m_assets, so setting a value
// through them edits this context's records.
QList<Asset*> MetadataWindowController::assetsOfType(bool (Asset::*isOfType)() const) const
{
    QList<Asset*> matching;
    for (Asset* asset : m_assets) {
        if ((asset->*isOfType)())
            matching.append(asset);
    }
    return matching;
}

QList<Asset*> MetadataWindowController::audioAssets() const
{
    return assetsOfType(&Asset::isAudio);
}

QList<Asset*> MetadataWindowController::videoAssets() const
{
    return assetsOfType(&Asset::isVideo);
}

QList<Asset*> MetadataWindowController::imageAssets() const
{
    return assetsOfType(&Asset::isImage);
}

QList<Asset*> MetadataWindowController::documentAssets() const
{
    return assetsOfType(&Asset::isDocument);
}

// Follows the first selected asset alone. An empty selection gives the audio tab, and an asset
// that is not audio, video or image gives the document tab.
MetadataWindowController::Tab MetadataWindowController::tabForFirstAsset() const
{
    if (m_assets.isEmpty())
        return AudioTab;
    const Asset& first = *m_assets.front();
    if (first.isAudio())
        return AudioTab;
    if (first.isVideo())
        return VideoTab;
    if (first.isImage())
        return ImageTab;
    return DocumentTab;
}

// The position of the first selected asset in the paging list, or -1 when nothing is selected or
// it is not in that list. The search compares pointers, so both lists must hold records of the
// same context.
int MetadataWindowController::currentIndex() const
{
    return m_assets.isEmpty() ? -1 : int(m_allAssets.indexOf(m_assets.front()));
}

QStringList MetadataWindowController::availableOutros()
{
    return {QStringLiteral("None"), QStringLiteral("Cold"), QStringLiteral("FadeOut"), QStringLiteral("ColdFade")};
}

QStringList MetadataWindowController::availableFundingOrgs()
{
    return {QStringLiteral("None"),      QStringLiteral("FACTOR"),      QStringLiteral("MUCHFACT"),
            QStringLiteral("VIDEOFACT"), QStringLiteral("MUSICACTION"), QStringLiteral("BRAVOFACT"),
            QStringLiteral("MAXFACT"),   QStringLiteral("PROMOFACT")};
}

QStringList MetadataWindowController::availableLyricRatings()
{
    return {QStringLiteral(" "), QStringLiteral("Non Explicit"), QStringLiteral("Explicit")};
}

QStringList MetadataWindowController::availableArtistTypes()
{
    return {QString(""), QStringLiteral("Individual"), QStringLiteral("Group"), QStringLiteral("Collaboration")};
}

QStringList MetadataWindowController::availableRightsSocieties()
{
    return {QStringLiteral(" "),     QStringLiteral("ASCAP"),         QStringLiteral("BMI"),
            QStringLiteral("SESAC"), QStringLiteral("SoundExchange"), QStringLiteral("SOCAN"),
            QStringLiteral("CMRRA"), QStringLiteral("SODRAC"),        QStringLiteral("SPACQ"),
            QStringLiteral("STIM"),  QStringLiteral("PRS"),           QStringLiteral("GEMA"),
            QStringLiteral("APRA"),  QStringLiteral("PPL"),           QStringLiteral("SIAE")};
}

QStringList MetadataWindowController::availableClipDurations()
{
    return {QStringLiteral(" "),  QStringLiteral("5"),  QStringLiteral("10"), QStringLiteral("15"),
            QStringLiteral("20"), QStringLiteral("30"), QStringLiteral("45"), QStringLiteral("60"),
            QStringLiteral("90"), QStringLiteral("120")};
}

QStringList MetadataWindowController::availableAudioGenres() const
{
    return QStringList{QStringLiteral(" ")}
    + m_environment.loginCredentials().value(QStringLiteral("audioGenres")).toStringList();
}

QStringList MetadataWindowController::availableVideoGenres() const
{
    return QStringList{QStringLiteral(" ")}
    + m_environment.loginCredentials().value(QStringLiteral("videoGenres")).toStringList();
}

// Builds a choice list that can show a single asset's value even when it is not among the fixed
// ones. With the aspect ratios, an asset at "2:1" gives "2:1", "4:3", "16:9", "3:2", while one at
// "16:9" leaves the fixed list as it is. With several assets no value is added. The result stays
// cached until setAssets(), so editing the value meanwhile does not change the choices.
QStringList MetadataWindowController::withOwnValueFirst(std::optional<QStringList>& cache, const QStringList& fixed,
                                                        QString (*valueOf)(const Asset&))
{
    if (cache)
        return *cache;
    QStringList list = fixed;
    if (m_assets.size() == 1) {
        const QString own = valueOf(*m_assets.front());
        if (!own.isEmpty() && !list.contains(own))
            list.prepend(own);
    }
    cache = list;
    return list;
}

QStringList MetadataWindowController::availableAspectRatios()
{
    return withOwnValueFirst(m_aspectRatios, {QStringLiteral("4:3"), QStringLiteral("16:9"), QStringLiteral("3:2")},
                             aspectRatioOf);
}

QString MetadataWindowController::videoFormatLabel(const QString& format)
{
    const QString key = QStringLiteral("VideoFormatLabel_") + format;
    const QString label = tarnLocalizedString(key);
    return label == key ? format : label;
}

QStringList MetadataWindowController::availableVideoFormats()
{
    return withOwnValueFirst(m_videoFormats,
                             {QStringLiteral("LEGACY"), QStringLiteral("NTSC_SD"), QStringLiteral("NTSC_HD"),
                              QStringLiteral("PAL_SD"), QStringLiteral("PAL_HD"), QStringLiteral("PREVIEW")},
                             videoFormatOf);
}

QStringList MetadataWindowController::availableFrameRates()
{
    // The first entry is thirteen, as the service has it.
    return withOwnValueFirst(m_frameRates,
                             {QStringLiteral("13"), QStringLiteral("23.976"), QStringLiteral("24"),
                              QStringLiteral("25"), QStringLiteral("29.97"), QStringLiteral("59.94")},
                             frameRateOf);
}

QStringList MetadataWindowController::availableAudioConfigs()
{
    return withOwnValueFirst(m_audioConfigs,
                             {QStringLiteral("Stereo"), QStringLiteral("Mono"), QStringLiteral("5.1"),
                              QStringLiteral("Dolby"), QStringLiteral("DigitalAudio"), QStringLiteral("SAP")},
                             audioConfigOf);
}

QString MetadataWindowController::tabLabel(const QString& key, const QList<Asset*>& assets) const
{
    // The count appears only when several assets are selected and some are of this type. With two
    // audio files and one image, the audio label is filled with "2", the image label with "1", and
    // the video label stays plain.
    if (!assets.isEmpty() && m_assets.size() > 1)
        return filledFormat(tarnLocalizedString(key + QStringLiteral("WithCount")), {QString::number(assets.size())});
    return tarnLocalizedString(key);
}

QString MetadataWindowController::audioTabLabel() const
{
    return tabLabel(QStringLiteral("AudioTabLabel"), audioAssets());
}

QString MetadataWindowController::videoTabLabel() const
{
    return tabLabel(QStringLiteral("VideoTabLabel"), videoAssets());
}

QString MetadataWindowController::imageTabLabel() const
{
    return tabLabel(QStringLiteral("ImageTabLabel"), imageAssets());
}

QString MetadataWindowController::documentTabLabel() const
{
    return tabLabel(QStringLiteral("DocumentTabLabel"), documentAssets());
}

// Covers the audio assets only: their common name, a placeholder text when the names differ, or a
// null string when there are none.
QString MetadataWindowController::assetName() const
{
    const QList<Asset*> audio = audioAssets();
    if (audio.isEmpty())
        return QString();
    const QString first = audio.front()->assetName();
    for (const Asset* asset : audio) {
        if (asset->assetName() != first)
            return tarnLocalizedString(QStringLiteral("-multiple values-"));
    }
    return first;
}

void MetadataWindowController::setAssetName(const QString& name)
{
    // The placeholder coming back unedited from the name field must not overwrite the differing
    // names.
    if (name == tarnLocalizedString(QStringLiteral("-multiple values-")))
        return;
    for (Asset* asset : audioAssets())
        asset->setAssetName(name);
}

bool MetadataWindowController::canPageThroughAssets() const
{
    return m_assets.size() == 1 && m_allAssets.size() > 1;
}

bool MetadataWindowController::hasPreviousAsset() const
{
    return canPageThroughAssets() && currentIndex() > 0;
}

bool MetadataWindowController::hasNextAsset() const
{
    // The check for -1 is needed because -1 + 1 = 0 would otherwise pass as a valid next position.
    return canPageThroughAssets() && currentIndex() >= 0 && currentIndex() + 1 < m_allAssets.size();
}

bool MetadataWindowController::page(int step, QString* error)
{
    // Edits are saved before the selection moves; if that fails, the current asset stays selected
    // and the caller gets false.
    if (!managedObjectContext().save(error))
        return false;
    const int target = currentIndex() + step;
    // Having nowhere to go counts as success, since the save has worked. In a list of three,
    // stepping by 1 from index 2 gives target 3 and the selection stays put.
    if (currentIndex() < 0 || target < 0 || target >= m_allAssets.size())
        return true;
    setAssets({m_allAssets.at(target)});
    return true;
}

bool MetadataWindowController::editPreviousAsset(QString* error)
{
    return page(-1, error);
}

bool MetadataWindowController::editNextAsset(QString* error)
{
    return page(1, error);
}

bool MetadataWindowController::save(QString* error)
{
    if (m_environment.defaults().boolForKey(SettingsKeys::logAssetXMLOnSave) && !m_assets.isEmpty()) {
        const Asset& first = *m_assets.front();
        const pugi::xml_document document = assetResourceXML(first, m_environment.loginCredentials());
        tarnLog("ASSET XML FOR: %s \n%s", qUtf8Printable(first.assetName()),
                qUtf8Printable(compactXmlText(document.document_element())));
    }
    if (!managedObjectContext().save(error))
        return false;
    m_environment.setIsWindowBusy(false);
    return true;
}

void MetadataWindowController::cancel()
{
    // The context goes with its unsaved edits; the records shown are gone
    // with it.
    m_assets.clear();
    m_allAssets.clear();
    m_context.reset();
    m_environment.setIsWindowBusy(false);
}

void MetadataWindowController::windowWillClose()
{
    m_environment.setIsWindowBusy(false);
}
