#include "ui/MetadataEditor.h"

#include "app/TARNUpload_AppDelegate.h"
#include "catalogue/Asset.h"
#include "catalogue/AssetDocuments.h"
#include "core/Defaults.h"
#include "core/Localization.h"
#include "core/TARNAssetLengthFormatter.h"
#include "core/TARNTimeDurationFormatter.h"
#include "desktop/DurationValidator.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

QPointer<MetadataEditor> sharedEditor;
const QString frameKey = QStringLiteral("NSWindow Frame EditInfoWindow");

QString multipleValues()
{
    return tarnLocalizedString(QStringLiteral("-multiple values-"));
}

using TextGetter = QString (Asset::*)() const;
using TextSetter = void (Asset::*)(const QString&);

// A text attribute through the record's accessors, which drop the characters
// the metadata documents cannot carry.
std::function<QString(const Asset&)> textOf(TextGetter getter)
{
    return [getter](const Asset& asset) { return (asset.*getter)(); };
}

std::function<void(Asset&, const QString&)> setTextOf(TextSetter setter)
{
    return [setter](Asset& asset, const QString& text) { (asset.*setter)(text); };
}

// A pop-up whose stored value is the index of the chosen entry (0: none).
std::function<QString(const Asset&)> entryOf(const QString& key, std::function<QStringList()> entries)
{
    return [key, entries](const Asset& asset) {
        const QStringList list = entries();
        const qint64 index = integerFromStoredValue(asset.value(key)).value_or(0);
        return index >= 0 && index < list.size() ? list.at(index) : QString();
    };
}

std::function<void(Asset&, const QString&)> setEntryOf(const QString& key, std::function<QStringList()> entries)
{
    return [key, entries](Asset& asset, const QString& text) {
        const qsizetype index = entries().indexOf(text);
        asset.setValue(key, index <= 0 ? QVariant() : QVariant::fromValue(qint16(index)));
    };
}

} // namespace

struct MetadataEditor::Binding {
    MetadataWindowController::Tab tab;
    QString key;
    QLineEdit* line = nullptr;
    QComboBox* choice = nullptr;
    std::function<QStringList()> entries;
    std::function<QString(const Asset&)> get;
    std::function<void(Asset&, const QString&)> set;
};

MetadataEditor* MetadataEditor::shared()
{
    return sharedEditor;
}

MetadataEditor* MetadataEditor::sharedMetadataWindowControllerWithSelectedAssets(const QList<Asset*>& selected,
                                                                                 const QList<Asset*>& allAssets,
                                                                                 int productType,
                                                                                 TARNUpload_AppDelegate& application,
                                                                                 QWidget* parent)
{
    if (!sharedEditor)
        sharedEditor = new MetadataEditor(application, parent);
    MetadataEditor* editor = sharedEditor;
    editor->m_controller.setAssets(selected);
    editor->m_controller.setAllAssets(allAssets);
    editor->m_controller.setProductType(productType);
    const bool advertising = productType == MetadataWindowController::Advertising;
    editor->m_layouts->setCurrentWidget(advertising ? editor->m_advertisingTabView : editor->m_musicTabView);
    editor->reloadFields();
    return editor;
}

MetadataEditor::MetadataEditor(TARNUpload_AppDelegate& application, QWidget* parent)
    : QDialog(parent)
    , m_application(application)
    , m_controller(application)
{
    setObjectName(QStringLiteral("MetadataWindow"));
    setWindowTitle(tr("Edit Info"));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);

    m_layouts = new QStackedWidget(this);
    m_musicTabView = makeLayout(false);
    m_musicTabView->setObjectName(QStringLiteral("musicTabView"));
    m_advertisingTabView = makeLayout(true);
    m_advertisingTabView->setObjectName(QStringLiteral("advertisingTabView"));
    m_layouts->addWidget(m_musicTabView);
    m_layouts->addWidget(m_advertisingTabView);

    m_previous = new QPushButton(tr("Previous"), this);
    m_next = new QPushButton(tr("Next"), this);
    m_cancel = new QPushButton(tarnLocalizedString(QStringLiteral("CancelButtonText")), this);
    m_save = new QPushButton(tr("Save"), this);
    m_save->setDefault(true);
    connect(m_previous, &QPushButton::clicked, this, &MetadataEditor::editPreviousAssetAction);
    connect(m_next, &QPushButton::clicked, this, &MetadataEditor::editNextAssetAction);
    connect(m_cancel, &QPushButton::clicked, this, &MetadataEditor::cancelAction);
    connect(m_save, &QPushButton::clicked, this, &MetadataEditor::saveAction);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_previous);
    buttons->addWidget(m_next);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_layouts, 1);
    layout->addLayout(buttons);

    const QByteArray frame = QByteArray::fromBase64(application.defaults().stringForKey(frameKey).toLatin1());
    if (frame.isEmpty() || !restoreGeometry(frame))
        resize(560, 480);
}

MetadataEditor::~MetadataEditor()
{
    qDeleteAll(m_bindings);
}

QTabWidget* MetadataEditor::tabView() const
{
    return static_cast<QTabWidget*>(m_layouts->currentWidget());
}

QTabWidget* MetadataEditor::makeLayout(bool advertising)
{
    auto* tabs = new QTabWidget(this);
    for (const auto tab : {MetadataWindowController::AudioTab, MetadataWindowController::VideoTab,
                           MetadataWindowController::ImageTab, MetadataWindowController::DocumentTab})
        tabs->addTab(makeTab(tab, advertising), QString());
    return tabs;
}

QWidget* MetadataEditor::makeTab(MetadataWindowController::Tab tab, bool advertising)
{
    using Tab = MetadataWindowController::Tab;
    auto* page = new QWidget(this);
    auto* form = new QFormLayout(page);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    const auto text = [&](const QString& label, const QString& key, TextGetter getter, TextSetter setter) {
        addText(page, tab, label, key, textOf(getter), setTextOf(setter));
    };
    const auto indexed = [&](const QString& label, const QString& key, std::function<QStringList()> entries) {
        addChoice(page, tab, label, key, entries, entryOf(key, entries), setEntryOf(key, entries));
    };
    const auto named
        = [&](const QString& label, const QString& key, std::function<QStringList()> entries, TextGetter getter,
              TextSetter setter) { addChoice(page, tab, label, key, entries, textOf(getter), setTextOf(setter)); };
    MetadataWindowController* controller = &m_controller;
    // The picture's frame rate, aspect ratio and format, in both layouts.
    const auto pictureFormat = [&] {
        named(
            tarnLocalizedString(QStringLiteral("Frame Rate")), QStringLiteral("videoFrameRate"),
            [controller] { return controller->availableFrameRates(); }, &Asset::videoFrameRate,
            &Asset::setVideoFrameRate);
        named(
            tr("Aspect Ratio"), QStringLiteral("videoAspectRatio"),
            [controller] { return controller->availableAspectRatios(); }, &Asset::videoAspectRatio,
            &Asset::setVideoAspectRatio);
        addChoice(
            page, tab, tr("Video Format"), QStringLiteral("videoType"),
            [controller] { return controller->availableVideoFormats(); },
            [](const Asset& asset) { return videoTypeString(asset); },
            [](Asset& asset, const QString& value) { setVideoTypeString(asset, value); });
    };

    // The common title: on the audio tab it goes through the controller, which
    // keeps several files' names when "-multiple values-" stays.
    if (tab == Tab::AudioTab) {
        addText(
            page, tab, tr("Title"), QStringLiteral("assetName"), [](const Asset& asset) { return asset.assetName(); },
            [controller](Asset&, const QString& name) { controller->setAssetName(name); });
    } else {
        text(tr("Title"), QStringLiteral("assetName"), &Asset::assetName, &Asset::setAssetName);
    }
    text(tarnLocalizedString(advertising ? QStringLiteral("Brand") : QStringLiteral("Artist")),
         QStringLiteral("artist"), &Asset::artist, &Asset::setArtist);

    if (advertising) {
        if (tab == Tab::AudioTab || tab == Tab::VideoTab) {
            text(tarnLocalizedString(QStringLiteral("AD ID/ISIC")), QStringLiteral("isci"), &Asset::isci,
                 &Asset::setIsci);
            addChoice(
                page, tab, tr("Clip Length"), QStringLiteral("clipLength"),
                [] { return MetadataWindowController::availableClipDurations(); },
                [](const Asset& asset) { return clipLength(asset); },
                [](Asset& asset, const QString& value) { setClipLength(asset, value.trimmed()); });
            named(
                tr("Outro"), QStringLiteral("outro"), [] { return MetadataWindowController::availableOutros(); },
                &Asset::outro, &Asset::setOutro);
            named(
                tr("Audio"), QStringLiteral("audioConfig"),
                [controller] { return controller->availableAudioConfigs(); }, &Asset::audioConfig,
                &Asset::setAudioConfig);
            text(tr("Production House"), QStringLiteral("productionHouse"), &Asset::productionHouse,
                 &Asset::setProductionHouse);
        }
        if (tab == Tab::VideoTab) {
            addText(
                page, tab, tarnLocalizedString(QStringLiteral("Start of Message (SOM)")),
                QStringLiteral("startOfMessage"), [](const Asset& asset) { return asset.startOfMessage(); },
                [](Asset& asset, const QString& value) { asset.setStartOfMessage(value); });
            formatAsDuration(m_bindings.back()->line, TARNTimeDurationFormatter());
            addText(
                page, tab, tarnLocalizedString(QStringLiteral("Length of Message (LOM)")),
                QStringLiteral("assetLength"), [](const Asset& asset) { return asset.assetLength(); },
                [](Asset& asset, const QString& value) { asset.setAssetLength(value); });
            formatAsDuration(m_bindings.back()->line, TARNAssetLengthFormatter());
            pictureFormat();
        }
    } else {
        if (tab == Tab::AudioTab) {
            text(tr("Album"), QStringLiteral("album"), &Asset::album, &Asset::setAlbum);
            text(tr("Composer"), QStringLiteral("composer"), &Asset::composer, &Asset::setComposer);
            text(tr("Publisher"), QStringLiteral("publisher"), &Asset::publisher, &Asset::setPublisher);
            text(tr("ISRC"), QStringLiteral("isrcCode"), &Asset::isrcCode, &Asset::setIsrcCode);
            text(tr("Release Year"), QStringLiteral("releaseYear"), &Asset::releaseYear, &Asset::setReleaseYear);
            indexed(tr("Genre"), QStringLiteral("genre"), [controller] { return controller->availableAudioGenres(); });
            indexed(tr("Rights Society"), QStringLiteral("rightsSociety"),
                    [] { return MetadataWindowController::availableRightsSocieties(); });
            indexed(tr("Lyrics"), QStringLiteral("lyricsRating"),
                    [] { return MetadataWindowController::availableLyricRatings(); });
            indexed(tr("Artist Type"), QStringLiteral("artistType"),
                    [] { return MetadataWindowController::availableArtistTypes(); });
            indexed(tr("Funding"), QStringLiteral("canconFunding"),
                    [] { return MetadataWindowController::availableFundingOrgs(); });
        }
        if (tab == Tab::VideoTab) {
            text(tr("Director"), QStringLiteral("director"), &Asset::director, &Asset::setDirector);
            text(tr("Producer"), QStringLiteral("producer"), &Asset::producer, &Asset::setProducer);
            text(tr("Release Year"), QStringLiteral("releaseYear"), &Asset::releaseYear, &Asset::setReleaseYear);
            indexed(tr("Genre"), QStringLiteral("genre"), [controller] { return controller->availableVideoGenres(); });
            pictureFormat();
        }
    }
    if (tab == Tab::ImageTab || tab == Tab::DocumentTab)
        text(tr("Caption"), QStringLiteral("caption"), &Asset::caption, &Asset::setCaption);
    return page;
}

void MetadataEditor::addText(QWidget* page, MetadataWindowController::Tab tab, const QString& label, const QString& key,
                             std::function<QString(const Asset&)> get, std::function<void(Asset&, const QString&)> set)
{
    auto* line = new QLineEdit(page);
    line->setObjectName(key);
    static_cast<QFormLayout*>(page->layout())->addRow(label, line);
    auto* binding = new Binding{tab, key, line, nullptr, {}, get, set};
    m_bindings.append(binding);
    connect(line, &QLineEdit::textEdited, this, [this, binding](const QString& text) {
        if (m_loading || text == multipleValues())
            return;
        for (Asset* asset : assetsOf(binding->tab))
            binding->set(*asset, text);
    });
}

void MetadataEditor::formatAsDuration(QLineEdit* line, const DurationFormatter& formatter)
{
    // The field takes digits only and places the colons itself as they are
    // typed; a refused key is only a beep.
    auto* validator = new DurationValidator(formatter, line);
    validator->watchKeysOf(line);
    line->setValidator(validator);
    connect(validator, &DurationValidator::editRefused, line, [] { QApplication::beep(); });
}

void MetadataEditor::addChoice(QWidget* page, MetadataWindowController::Tab tab, const QString& label,
                               const QString& key, std::function<QStringList()> entries,
                               std::function<QString(const Asset&)> get,
                               std::function<void(Asset&, const QString&)> set)
{
    auto* choice = new QComboBox(page);
    choice->setObjectName(key);
    static_cast<QFormLayout*>(page->layout())->addRow(label, choice);
    auto* binding = new Binding{tab, key, nullptr, choice, entries, get, set};
    m_bindings.append(binding);
    connect(choice, &QComboBox::activated, this, [this, binding](int) {
        const QString text = binding->choice->currentText();
        if (m_loading || text == multipleValues())
            return;
        for (Asset* asset : assetsOf(binding->tab))
            binding->set(*asset, text);
    });
}

QList<Asset*> MetadataEditor::assetsOf(MetadataWindowController::Tab tab) const
{
    switch (tab) {
    case MetadataWindowController::AudioTab:
        return m_controller.audioAssets();
    case MetadataWindowController::VideoTab:
        return m_controller.videoAssets();
    case MetadataWindowController::ImageTab:
        return m_controller.imageAssets();
    case MetadataWindowController::DocumentTab:
        return m_controller.documentAssets();
    }
    return {};
}

QWidget* MetadataEditor::field(MetadataWindowController::Tab tab, const QString& key) const
{
    QWidget* page = tabView()->widget(tab);
    return page ? page->findChild<QWidget*>(key) : nullptr;
}

void MetadataEditor::reloadFields()
{
    m_loading = true;
    for (QTabWidget* tabs : {m_musicTabView, m_advertisingTabView}) {
        tabs->setTabText(MetadataWindowController::AudioTab, m_controller.audioTabLabel());
        tabs->setTabText(MetadataWindowController::VideoTab, m_controller.videoTabLabel());
        tabs->setTabText(MetadataWindowController::ImageTab, m_controller.imageTabLabel());
        tabs->setTabText(MetadataWindowController::DocumentTab, m_controller.documentTabLabel());
        for (int tab = 0; tab < tabs->count(); ++tab)
            tabs->setTabEnabled(tab, !assetsOf(MetadataWindowController::Tab(tab)).isEmpty());
        tabs->setCurrentIndex(m_controller.tabForFirstAsset());
    }
    for (Binding* binding : std::as_const(m_bindings)) {
        const QList<Asset*> assets = assetsOf(binding->tab);
        QString value;
        bool differ = false;
        for (qsizetype index = 0; index < assets.size(); ++index) {
            const QString own = binding->get(*assets.at(index));
            if (index == 0)
                value = own;
            else if (own != value)
                differ = true;
        }
        if (differ)
            value = multipleValues();
        if (binding->line) {
            binding->line->setText(value);
            // A text set here bypasses the field's validator, which must know
            // it as the text before the next edit.
            if (auto* duration = binding->line->findChild<DurationValidator*>())
                duration->setOriginalText(value);
        } else {
            QStringList entries = binding->entries();
            if (differ)
                entries.prepend(value);
            binding->choice->clear();
            binding->choice->addItems(entries);
            const qsizetype at = entries.indexOf(value);
            binding->choice->setCurrentIndex(at < 0 ? 0 : int(at));
        }
    }
    m_previous->setVisible(m_controller.canPageThroughAssets());
    m_next->setVisible(m_controller.canPageThroughAssets());
    m_previous->setEnabled(m_controller.hasPreviousAsset());
    m_next->setEnabled(m_controller.hasNextAsset());
    const QList<Asset*>& assets = m_controller.assets();
    setWindowTitle(assets.size() == 1 ? assets.front()->displayName()
                                      : tr("Edit Info (%n files)", nullptr, int(assets.size())));
    m_loading = false;
}

void MetadataEditor::finishEditing()
{
    // Edits are applied as they are typed; the focus leaves the field so that
    // nothing is half-way when the context saves.
    setFocus();
}

void MetadataEditor::presentError(const QString& error)
{
    QMessageBox box(QMessageBox::Warning, windowTitle(), error, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}

void MetadataEditor::saveAction()
{
    finishEditing();
    QString error;
    if (!m_controller.save(&error)) {
        presentError(error);
        return;
    }
    m_finished = true;
    saveFrame();
    QDialog::accept();
}

void MetadataEditor::cancelAction()
{
    if (m_finished)
        return;
    m_finished = true;
    m_controller.cancel();
    saveFrame();
    QDialog::reject();
}

void MetadataEditor::editPreviousAssetAction()
{
    finishEditing();
    QString error;
    if (!m_controller.editPreviousAsset(&error))
        presentError(error);
    reloadFields();
}

void MetadataEditor::editNextAssetAction()
{
    finishEditing();
    QString error;
    if (!m_controller.editNextAsset(&error))
        presentError(error);
    reloadFields();
}

void MetadataEditor::reject()
{
    // Escape and the window's close button drop the edits, as Cancel does.
    cancelAction();
}

void MetadataEditor::done(int result)
{
    m_controller.windowWillClose();
    QDialog::done(result);
}

void MetadataEditor::saveFrame()
{
    m_application.defaults().setString(frameKey, QString::fromLatin1(saveGeometry().toBase64()));
}
