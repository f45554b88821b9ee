#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class Asset;
class ManagedObjectContext;
class UploadEnvironment;

// The logic of the metadata editor: the assets it edits as records of its own
// context (so that edits reach the catalogue only on save or paging and are
// dropped on cancel), the vocabularies of its pop-up menus, the tab labels,
// the common title of several audio assets, and paging through the
// catalogue. The editor's widgets bind to it; tests drive it headless.
// Main thread; the upload environment outlives it.
class MetadataWindowController : public QObject {
    Q_OBJECT

public:
    enum Layout { OtherProducts = 0, Advertising = 1 };
    enum Tab { AudioTab = 0, VideoTab = 1, ImageTab = 2, DocumentTab = 3 };

    explicit MetadataWindowController(UploadEnvironment& environment, QObject* parent = nullptr);
    ~MetadataWindowController() override;

    // Set-up, in this order. Each asset is fetched again into the editor's
    // context by its identifier.
    void setAssets(const QList<Asset*>& assets);
    void setAllAssets(const QList<Asset*>& assets);
    void setProductType(int productType) { m_productType = productType; }

    const QList<Asset*>& assets() const { return m_assets; }
    const QList<Asset*>& allAssets() const { return m_allAssets; }
    int productType() const { return m_productType; }
    ManagedObjectContext& managedObjectContext();

    // The edited assets of one kind each.
    QList<Asset*> audioAssets() const;
    QList<Asset*> videoAssets() const;
    QList<Asset*> imageAssets() const;
    QList<Asset*> documentAssets() const;
    // The tab of the first edited asset's kind.
    Tab tabForFirstAsset() const;
    // The position of the first edited asset among all assets; -1 when none.
    int currentIndex() const;

    // Vocabularies
    static QStringList availableOutros();
    static QStringList availableFundingOrgs();
    static QStringList availableLyricRatings();
    static QStringList availableArtistTypes();
    static QStringList availableRightsSocieties();
    static QStringList availableClipDurations();
    QStringList availableAudioGenres() const;
    QStringList availableVideoGenres() const;
    // These four put the one edited asset's own value first when the list
    // does not hold it.
    QStringList availableAspectRatios();
    QStringList availableVideoFormats();
    // What a person reads for a video format's stored name ("PAL_HD" reads
    // "PAL HD (1920×1080, 25 or 50)"); the name itself when it has no label.
    static QString videoFormatLabel(const QString& format);
    QStringList availableFrameRates();
    QStringList availableAudioConfigs();

    QString audioTabLabel() const;
    QString videoTabLabel() const;
    QString imageTabLabel() const;
    QString documentTabLabel() const;

    // The title shared by every edited audio asset, or the localised
    // "-multiple values-" when they differ. Setting that text changes nothing.
    QString assetName() const;
    void setAssetName(const QString& name);

    bool canPageThroughAssets() const;
    bool hasPreviousAsset() const;
    bool hasNextAsset() const;

    // Commands. Paging and saving save the editor's context first; false,
    // with the reason, when that fails (the edits stay).
    bool editPreviousAsset(QString* error = nullptr);
    bool editNextAsset(QString* error = nullptr);
    bool save(QString* error = nullptr);
    // Drops every unsaved edit.
    void cancel();
    // The window closed, whichever way: the uploader is no longer busy.
    void windowWillClose();

signals:
    // The edited assets changed (paging).
    void assetsChanged();

private:
    QList<Asset*> ownRecords(const QList<Asset*>& assets);
    QList<Asset*> assetsOfType(bool (Asset::*isOfType)() const) const;
    QString tabLabel(const QString& key, const QList<Asset*>& assets) const;
    QStringList withOwnValueFirst(std::optional<QStringList>& cache, const QStringList& fixed,
                                  QString (*valueOf)(const Asset&));
    bool page(int step, QString* error);

    UploadEnvironment& m_environment;
    std::unique_ptr<ManagedObjectContext> m_context;
    QList<Asset*> m_assets;
    QList<Asset*> m_allAssets;
    int m_productType = OtherProducts;
    std::optional<QStringList> m_audioConfigs;
    std::optional<QStringList> m_frameRates;
    std::optional<QStringList> m_videoFormats;
    std::optional<QStringList> m_clipDurations;
    std::optional<QStringList> m_aspectRatios;
};
