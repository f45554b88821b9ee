#include "ui/MetadataEditor.h"

#include "app/TARNUpload_AppDelegate.h"
#include "catalogue/Asset.h"
#include "catalogue/AssetAttributes.h"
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

// Becomes null by itself when the dialog is deleted on close, which is how the next request knows
// to build a new one.
QPointer<MetadataEditor> sharedEditor;
const QString frameKey = QStringLiteral("NSWindow Frame EditInfoWindow");

QString multipleValues()
{
    return tarnLocalizedString(QStringLiteral("-multiple values-"));
}

using TextAttribute = AssetAttribute<QString>;
using CodeAttribute = AssetAttribute<qint16>;

// A text attribute through its descriptor, which drops the characters the
// metadata documents cannot carry. The descriptors are constants of the
// table, so the bindings may keep them by reference.
std::function<QString(const Asset&)> textOf(const TextAttribute& attribute)
{
    return [&attribute](const Asset& asset) { return attribute.get(asset); };
}

std::function<void(Asset&, const QString&)> setTextOf(const TextAttribute& attribute)
{
    return [&attribute](Asset& asset, const QString& text) { attribute.set(asset, text); };
}

// A pop-up whose stored value is the index of the chosen entry (0: none).
std::function<QString(const Asset&)> entryOf(const QString& key, std::function<QStringList()> entries)
{
    // The list is fetched on every call, so the index is read against the current entries. A
    // missing or non-numeric value counts as 0 and gives the first entry; an index outside the
    // list gives an empty string. With five entries, a stored 2 gives the third and a stored 9
    // gives the empty string.
    return [key, entries](const Asset& asset) {
        const QStringList list = entries();
        const qint64 index = integerFromStoredValue(asset.value(key)).value_or(0);
        return index >= 0 && index < list.size() ? list.at(index) : QString();
    };
}

std::function<void(Asset&, const QString&)> setEntryOf(const QString& key, std::function<QStringList()> entries)
{
    return [key, entries](Asset& asset, const QString& text) {
        // The text is looked up again in the plain list, so a placeholder row added to the pop-up
        // does not shift the stored index. Both the first entry (0) and an unknown text (-1) clear
        // the attribute; the fourth entry is stored as 3.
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
    // The text shown for a pop-up's entry, when it is not the entry itself.
    std::function<QString(const QString&)> entryLabel;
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
    // An open editor is reused, in which case application and parent have no effect and the
    // records below replace the ones it was editing.
    if (!sharedEditor)
        sharedEditor = new MetadataEditor(application, parent);
    MetadataEditor* editor = sharedEditor;
    // The controller must have its assets before reloadFields runs, since tab labels, enabled tabs
    // and field values are all drawn from it.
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
    // Closing destroys the dialog, which also empties sharedEditor; pointers returned by shared()
    // must not be kept beyond that.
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
    // Enter in a line edit therefore triggers Save.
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

    // The geometry is kept as base64 text, the form saveFrame writes. With nothing stored, or data
    // that restoreGeometry rejects, the window starts at 560 by 480.
    const QByteArray frame = QByteArray::fromBase64(application.defaults().stringForKey(frameKey).toLatin1());
    if (frame.isEmpty() || !restoreGeometry(frame))
        resize(560, 480);
}

MetadataEditor::~MetadataEditor()
{
    // Bindings are plain structs without a QObject parent, so they need freeing here; the field
    // widgets go later with the QWidget base.
    qDeleteAll(m_bindings);
}

QTabWidget* MetadataEditor::tabView() const
{
    // The cast holds because m_layouts receives nothing but the two tab widgets from makeLayout.
    return static_cast<QTabWidget*>(m_layouts->currentWidget());
}

QTabWidget* MetadataEditor::makeLayout(bool advertising)
{
    auto* tabs = new QTabWidget(this);
    // The order of this list has to match the values of the Tab enum: field and reloadFields use
    // the enum value directly as the tab index. The titles stay empty until reloadFields sets
    // them.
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
    const auto text = [&](const QString& label, const TextAttribute& attribute) {
        addText(page, tab, label, attribute.key(), textOf(attribute), setTextOf(attribute));
    };
    const auto indexed
        = [&](const QString& label, const CodeAttribute& attribute, std::function<QStringList()> entries) {
              const QString key = attribute.key();
              addChoice(page, tab, label, key, entries, entryOf(key, entries), setEntryOf(key, entries));
          };
    const auto named = [&](const QString& label, const TextAttribute& attribute, std::function<QStringList()> entries) {
        addChoice(page, tab, label, attribute.key(), entries, textOf(attribute), setTextOf(attribute));
    };
    MetadataWindowController* controller = &m_controller;
    // The picture's frame rate, aspect ratio and format, in both layouts.
    const auto pictureFormat = [&] {
        named(tarnLocalizedString(QStringLiteral("Frame Rate")), AssetAttr::videoFrameRate,
              [controller] { return controller->availableFrameRates(); });
        named(tr("Aspect Ratio"), AssetAttr::videoAspectRatio,
              [controller] { return controller->availableAspectRatios(); });
        addChoice(
            page, tab, tr("Video Format"), QStringLiteral("videoType"),
            [controller] { return controller->availableVideoFormats(); },
            [](const Asset& asset) { return videoTypeString(asset); },
            [](Asset& asset, const QString& value) { setVideoTypeString(asset, value); },
            &MetadataWindowController::videoFormatLabel);
    };

    // The common title: on the audio tab it goes through the controller, which
    // keeps several files' names when "-multiple values-" stays.
    if (tab == Tab::AudioTab) {
        addText(
            page, tab, tr("Title"), AssetAttr::assetName.key(), [](const Asset& asset) { return asset.assetName(); },
            [controller](Asset&, const QString& name) { controller->setAssetName(name); });
    } else {
        text(tr("Title"), AssetAttr::assetName);
    }
    text(tarnLocalizedString(advertising ? QStringLiteral("Brand") : QStringLiteral("Artist")), AssetAttr::artist);

    if (advertising) {
        if (tab == Tab::AudioTab || tab == Tab::VideoTab) {
            text(tarnLocalizedString(QStringLiteral("AD ID/ISIC")), AssetAttr::isci);
            addChoice(
                page, tab, tr("Clip Length"), QStringLiteral("clipLength"),
                [] { return MetadataWindowController::availableClipDurations(); },
                [](const Asset& asset) { return clipLength(asset); },
                [](Asset& asset, const QString& value) { setClipLength(asset, value.trimmed()); });
            named(tr("Outro"), AssetAttr::outro, [] { return MetadataWindowController::availableOutros(); });
            named(tr("Audio"), AssetAttr::audioConfig, [controller] { return controller->availableAudioConfigs(); });
            text(tr("Production House"), AssetAttr::productionHouse);
        }
        if (tab == Tab::VideoTab) {
            addText(
                page, tab, tarnLocalizedString(QStringLiteral("Start of Message (SOM)")),
                AssetAttr::startOfMessage.key(), [](const Asset& asset) { return asset.startOfMessage(); },
                [](Asset& asset, const QString& value) { asset.setStartOfMessage(value); });
            formatAsDuration(m_bindings.back()->line, TARNTimeDurationFormatter());
            addText(
                page, tab, tarnLocalizedString(QStringLiteral("Length of Message (LOM)")), AssetAttr::assetLength.key(),
                [](const Asset& asset) { return asset.assetLength(); },
                [](Asset& asset, const QString& value) { asset.setAssetLength(value); });
            formatAsDuration(m_bindings.back()->line, TARNAssetLengthFormatter());
            pictureFormat();
        }
    } else {
        if (tab == Tab::AudioTab) {
            text(tr("Album"), AssetAttr::album);
            text(tr("Composer"), AssetAttr::composer);
            text(tr("Publisher"), AssetAttr::publisher);
            text(tr("ISRC"), AssetAttr::isrcCode);
            text(tr("Release Year"), AssetAttr::releaseYear);
            indexed(tr("Genre"), AssetAttr::genre, [controller] { return controller->availableAudioGenres(); });
            indexed(tr("Rights Society"), AssetAttr::rightsSociety,
                    [] { return MetadataWindowController::availableRightsSocieties(); });
            indexed(tr("Lyrics"), AssetAttr::lyricsRating,
                    [] { return MetadataWindowController::availableLyricRatings(); });
            indexed(tr("Artist Type"), AssetAttr::artistType,
                    [] { return MetadataWindowController::availableArtistTypes(); });
            indexed(tr("Funding"), AssetAttr::canconFunding,
                    [] { return MetadataWindowController::availableFundingOrgs(); });
        }
        if (tab == Tab::VideoTab) {
            text(tr("Director"), AssetAttr::director);
            text(tr("Producer"), AssetAttr::producer);
            text(tr("Release Year"), AssetAttr::releaseYear);
            indexed(tr("Genre"), AssetAttr::genre, [controller] { return controller->availableVideoGenres(); });
            pictureFormat();
        }
    }
    if (tab == Tab::ImageTab || tab == Tab::DocumentTab)
        text(tr("Caption"), AssetAttr::caption);
    return page;
}

void MetadataEditor::addText(QWidget* page, MetadataWindowController::Tab tab, const QString& label, const QString& key,
                             std::function<QString(const Asset&)> get, std::function<void(Asset&, const QString&)> set)
{
    auto* line = new QLineEdit(page);
    line->setObjectName(key);
    static_cast<QFormLayout*>(page->layout())->addRow(label, line);
    auto* binding = new Binding{tab, key, line, nullptr, {}, get, set, {}};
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
                               std::function<void(Asset&, const QString&)> set,
                               std::function<QString(const QString&)> entryLabel)
{
    auto* choice = new QComboBox(page);
    choice->setObjectName(key);
    static_cast<QFormLayout*>(page->layout())->addRow(label, choice);
    auto* binding = new Binding{tab, key, nullptr, choice, entries, get, set, entryLabel};
    m_bindings.append(binding);
    connect(choice, &QComboBox::activated, this, [this, binding](int) {
        // Each entry keeps its stored text beside the label shown.
        const QString text = binding->choice->currentData().toString();
        if (m_loading || text == multipleValues())
            return;
        for (Asset* asset : assetsOf(binding->tab))
            binding->set(*asset, text);
    });
}

QList<Asset*> MetadataEditor::assetsOf(MetadataWindowController::Tab tab) const
{
    // The kind of tab selects the records, so an edit on the video tab leaves selected audio files
    // alone. An unknown value yields an empty list, and the edit then touches nothing.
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
    // Looks in the visible layout only, although the hidden one has fields with the same keys. An
    // index without a page and an unknown key both give null.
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
            // An artist still at its default is shown as the placeholder it
            // is: the field reads empty and the first key typed replaces it.
            const QString placeholder = tarnLocalizedString(QStringLiteral("Unknown"));
            const bool unknownArtist = binding->key == AssetAttr::artist.key() && !differ && value == placeholder;
            binding->line->setPlaceholderText(unknownArtist ? placeholder : QString());
            if (unknownArtist)
                value.clear();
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
            for (const QString& entry : std::as_const(entries)) {
                const bool labelled = binding->entryLabel && !(differ && entry == value);
                binding->choice->addItem(labelled ? binding->entryLabel(entry) : entry, entry);
            }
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
    // The error text is shown as plain text so that markup characters in it appear literally. exec
    // blocks here, and the caller continues only after the box is dismissed.
    QMessageBox box(QMessageBox::Warning, windowTitle(), error, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}

void MetadataEditor::saveAction()
{
    finishEditing();
    QString error;
    // On failure the dialog stays open with m_finished still false, so the user can correct the
    // fields and save again, or cancel.
    if (!m_controller.save(&error)) {
        presentError(error);
        return;
    }
    // Marked before closing, so that a later reject() finds the session ended and does not cancel
    // what was just saved. The frame is stored before accept, which closes the window and lets it
    // be deleted.
    m_finished = true;
    saveFrame();
    QDialog::accept();
}

void MetadataEditor::cancelAction()
{
    // Cancel, Escape and the close button all end up here, and the controller's cancel must not
    // run twice or after a save.
    if (m_finished)
        return;
    m_finished = true;
    m_controller.cancel();
    saveFrame();
    // The base version is named explicitly: a plain reject() would call the override, which leads
    // back to this method and would return at the guard without closing.
    QDialog::reject();
}

void MetadataEditor::editPreviousAssetAction()
{
    finishEditing();
    QString error;
    // After an error the fields are reloaded as well, so they match whichever asset the controller
    // now holds, whether or not it moved.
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
    // QDialog's accept and reject both pass through done, so this one place tells the controller
    // of the closing after a save and after a cancel alike. It comes before the base call, which
    // hides the dialog and may schedule its deletion.
    m_controller.windowWillClose();
    QDialog::done(result);
}

void MetadataEditor::saveFrame()
{
    // saveGeometry returns binary data, and base64 turns it into characters that survive being
    // stored as a string. The constructor reverses the steps in the same order.
    m_application.defaults().setString(frameKey, QString::fromLatin1(saveGeometry().toBase64()));
}
