#include "app/TARNUpload_AppDelegate.h"
#include "app/WatchFolderRunner.h"
#include "catalogue/Asset.h"
#include "catalogue/AssetCatalogue.h"
#include "catalogue/ManagedObjectContext.h"
#include "core/DLMD5HashUtilities.h"
#include "core/Defaults.h"
#include "core/DistributedNotificationCenter.h"
#include "core/Localization.h"
#include "core/Logging.h"
#include "core/NotificationNames.h"
#include "core/SettingsKeys.h"
#include "desktop/DesktopNotifier.h"
#include "desktop/HistoryWindowController.h"
#include "desktop/MessageBoxAlertPresenter.h"
#include "desktop/SingleInstance.h"
#include "qa/QAReportPage.h"
#include "qa/VideoQAReportFile.h"
#include "ui/CatalogueTableModel.h"
#include "ui/CatalogueTableView.h"
#include "ui/ImportSheet.h"
#include "ui/MainWindow.h"
#include "ui/MetadataEditor.h"
#include "ui/PreviewWindow.h"
#include "ui/TarnUploadApplication.h"
#include "ui/UploadProgressSheet.h"

#include "support/DevServerProcess.h"
#include "support/GeneratedMedia.h"
#include "support/PrivateSessionBus.h"
#include "support/RandomBytes.h"
#include "support/RecordingNotificationServer.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMediaPlayer>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QWebEngineView>
#include <cstdio>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// The uploader's windows of a test's own: home, caches, runtime folder and
// defaults in a temporary folder, the suite's private session bus, the
// alerts answered as the test lines them up and their texts kept.
class UploaderWindow : public PrivateSessionBusSuite<> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus && !bus->address().isEmpty()) << "dbus-daemon is needed";
        for (const char* name : {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_STATE_HOME"}) {
            saved.append({name, qgetenv(name)});
            const QString folder = root.filePath(QString::fromLatin1(name));
            QDir().mkpath(folder);
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv(name, folder.toUtf8());
        }
        sources = root.filePath("sources");
        QDir().mkpath(sources);
        Localization::shared().load(QStringLiteral(TARN_UPLOAD_UI_RESOURCES "/en.strings"));
    }

    // The order matters: open alerts are ended first, then the application goes while the
    // variables still point at the temporary folders, and only then do the variables get their old
    // values back. It also copes with a fixture whose application was never started.
    void TearDown() override
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                box->done(0);
        }
        uploader.reset();
        // No event loop runs between tests, so objects left to deleteLater would outlive their
        // test unless their deletion events are sent here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A variable that was not set before is removed again rather than left empty.
        for (const auto& [name, value] : saved)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }

    // Builds and starts an application on the fixture's defaults and bus. Given credentials, it
    // hands them to the delegate directly, as if an agent had answered; with an empty map the
    // application is left to get them over the bus. A test may call it again after resetting
    // `uploader`, and the second application then finds the defaults the first one stored.
    void start(const QVariantMap& credentials = {})
    {
        // connectToBus returns the existing connection when a name is reused, so each start takes
        // a new one: uploader-window-1, then uploader-window-2, counted across all tests of the
        // process.
        static int connections = 0;
        const QString name = QStringLiteral("uploader-window-%1").arg(++connections);
        TarnUploadApplication::Options options;
        options.defaults = &defaults;
        options.bus = QDBusConnection::connectToBus(bus->address(), name);
        options.bundle = ApplicationBundle(QStringLiteral(TARN_UPLOAD_UI_RESOURCES));
        TARNUpload_AppDelegate::registerDefaults(defaults, options.bundle);
        uploader = std::make_unique<TarnUploadApplication>(options);
        // Connected before start(), so that an alert raised while the application starts is
        // recorded and answered too.
        QObject::connect(&uploader->alerts(), &MessageBoxAlertPresenter::alertShown, [this](QMessageBox* box) {
            alerts.append(box->text() + QLatin1Char('\n') + box->informativeText());
            // Each alert uses up one answer. With none left the answer is empty and the default
            // button is pressed, which is why tests that expect only a notice line up nothing.
            const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
            // The click waits for the next turn of the event loop, after the code that shows the
            // box has gone on. With the box as context, the click is dropped if the box is deleted
            // first.
            QTimer::singleShot(0, box, [box, answer] {
                QAbstractButton* chosen = box->defaultButton();
                // Answers are keys of the string table, such as "CancelButtonText", and are
                // compared by their localized text. A key that matches no button leaves the
                // default button chosen.
                for (QAbstractButton* button : box->buttons()) {
                    if (!answer.isEmpty() && button->text() == tarnLocalizedString(answer))
                        chosen = button;
                }
                chosen->click();
            });
        });
        uploader->start();
        if (!credentials.isEmpty())
            delegate().handleLoginCredentials(credentials);
    }

    TARNUpload_AppDelegate& delegate() const { return uploader->delegate(); }
    MainWindow& window() const { return uploader->window(); }
    QList<Asset*> catalogue() const { return delegate().assetController().assets(); }

    // Reads the names through the model, so the list has the order of the rows and not the order
    // in which the files were added.
    QStringList tableNames() const
    {
        QStringList names;
        const CatalogueTableModel* model = window().catalogueModel();
        for (int row = 0; row < model->rowCount(); ++row)
            names.append(model->index(row, CatalogueTableModel::Name).data().toString());
        return names;
    }

    // Writes a small PNG into the sources folder, outside the uploader's own folders, and returns
    // its path. The format is given outright and does not depend on the name. A failed save is
    // reported with EXPECT, since ASSERT cannot be used in a function that returns a value.
    QString makeImage(const QString& name, const QColor& colour = Qt::darkCyan) const
    {
        QImage image(16, 12, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = QDir(sources).filePath(name);
        EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
        return path;
    }

    // Drops `paths` on the table as the file manager does, and waits for the
    // import they start to end.
    void drop(const QStringList& paths, bool waitForImport = true, int timeoutMilliseconds = 60000)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        data.setUrls(urls);
        QWidget* viewport = window().tableView()->viewport();
        // wait() counts only signals that come after it is called, so the import has to end from
        // the event loop and not within sendDrop. Pass false for `waitForImport` when no import is
        // expected, or the wait runs to its timeout and fails the test.
        QSignalSpy ended(&uploader->importSheet(), &ImportSheet::importEnded);
        sendDrop(viewport, &data);
        if (waitForImport) {
            // A failed ASSERT leaves this helper only. The test that called it goes on, so it
            // still has to check the result of the drop.
            ASSERT_TRUE(ended.wait(timeoutMilliseconds)) << "the import did not end";
        }
        QCoreApplication::processEvents();
    }

    // A drag that enters `target` and is dropped there; answers whether the
    // drop was accepted. A drop is delivered only after its drag entered.
    static bool sendDrop(QWidget* target, const QMimeData* data)
    {
        // Both events are sent and handled before sendEvent returns, so `data` need only live as
        // long as this call.
        const QPoint point = target->rect().center();
        QDragEnterEvent enter(point, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QDropEvent event(QPointF(point), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
        return event.isAccepted();
    }

    // The enabled state of the commands, in the order of `commandNames`.
    QList<bool> commandStates() const
    {
        return {window().addToolbarAction()->isEnabled(), window().addMenuAction()->isEnabled(),
                window().deleteAction()->isEnabled(),     window().metadataAction()->isEnabled(),
                window().previewAction()->isEnabled(),    window().invertSelectionAction()->isEnabled(),
                window().uploadAction()->isEnabled()};
    }

    // An asset in the catalogue without an import: a file of the caches
    // folder, as an import leaves it.
    Asset& addAsset(const QString& name, const QByteArray& content = "content")
    {
        const QString path = QDir(delegate().cachesDirectory()).filePath(name);
        DevServerProcess::writeFile(path, content);
        Asset* asset = Asset::insertInManagedObjectContext(delegate().managedObjectContext(), path, "4", delegate());
        asset->setAssetType(Asset::calculateAssetTypeWithPath(path));
        // The hash is taken from the file just written, so the content has to be on disc before
        // this step.
        asset->setAssetHash(DLMD5HashUtilities().calculateMD5ForFile(path, 1 << 20));
        delegate().managedObjectContext().processPendingChanges();
        return *asset;
    }

    // The order of these members matters. `defaults` takes its path from `root`, and `uploader`
    // keeps working with the address of `defaults`; as members are destroyed in reverse order, the
    // application goes before both.
    QTemporaryDir root;
    Defaults defaults{TARNUpload_AppDelegate::bundleIdentifier, root.filePath("defaults")};
    QString sources;
    std::unique_ptr<TarnUploadApplication> uploader;
    // One entry for each alert shown: its main text, a line break, then its informative text.
    QStringList alerts;
    // String keys of the buttons to press, the next alert's first.
    QStringList answers;
    // The variables as SetUp found them. A test that runs SetUp twice adds the four again, with
    // the same values, because the TearDown in between has restored them.
    QList<std::pair<const char*, QByteArray>> saved;
};

// Enough to sign in and to work on the catalogue. It holds no session and no upload host; tests
// that really upload insert those into a copy.
const QVariantMap sampleCredentials{{"contactID", "1001"},
                                    {"canUpload", true},
                                    {"organizations", QVariantList{QVariantMap{{"name", "Sample"}, {"id", "2001"}}}},
                                    {"productType", "4"},
                                    {"audioGenres", QStringList{"Jazz"}}};

} // namespace

// Walks one application through a table of states and compares all seven commands in each. The
// cases build on each other: files are added and never removed, so the counts in the table must
// not fall from one case to the next.
TEST_F(UploaderWindow, CommandsFollowTheirEnablingRules)
{
    start(sampleCredentials);
    struct Case {
        const char* name;
        int assets;
        bool select;
        bool busy;
        // add (toolbar), add (menu), delete, edit, preview, invert, upload
        QList<bool> enabled;
    };
    const Case cases[] = {
        {"empty", 0, false, false, {true, true, false, false, false, false, false}},
        {"assets, none selected", 2, false, false, {true, true, false, false, false, false, true}},
        {"assets, one selected", 2, true, false, {true, true, true, true, true, true, true}},
        {"busy", 2, true, true, {false, false, false, false, false, false, false}},
        {"at the count limit", 100, true, false, {true, false, true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Adds only what is lacking: the last case starts with the 2 files of the case before and
        // adds file2.pdf to file99.pdf to reach 100.
        for (qsizetype index = catalogue().size(); index < c.assets; ++index)
            addAsset(QStringLiteral("file%1.pdf").arg(index));
        delegate().saveAction();
        QCoreApplication::processEvents();
        ASSERT_EQ(window().catalogueModel()->rowCount(), c.assets);
        // The row selected by the case before would otherwise still be selected.
        window().tableView()->clearSelection();
        if (c.select)
            window().tableView()->selectRow(0);
        // Set after the selection, so the busy case shows that a selected row does not keep its
        // commands enabled.
        delegate().setIsWindowBusy(c.busy);
        EXPECT_EQ(commandStates(), c.enabled);
        EXPECT_EQ(window().tableView()->isEnabled(), !c.busy);
        delegate().setIsWindowBusy(false);
    }
}

// Covers what a drop can bring, one kind after the other on the same catalogue: plain files, a
// folder, a sound, a web address and a file already there.
TEST_F(UploaderWindow, DroppedFilesAndAFoldersVisibleFilesAreImportedIntoTheTable)
{
    start(sampleCredentials);
    // Dropped with b first; the table is expected to list a first.
    drop({makeImage("b-picture.png"), makeImage("a-picture.png")});
    EXPECT_EQ(tableNames(), (QStringList{"a-picture", "b-picture"}));
    EXPECT_FALSE(delegate().isWindowBusy());
    EXPECT_FALSE(uploader->importSheet().isVisible());
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(" | ").toStdString();

    // A single folder: its visible files, not those of its subfolders nor the
    // hidden ones; a link to a file counts as the file it names.
    const QString folder = QDir(sources).filePath("folder");
    QDir().mkpath(folder + "/inner");
    // makeImage writes into the sources folder itself, so each picture is moved to where the case
    // needs it.
    QFile::rename(makeImage("c-picture.png"), folder + "/c-picture.png");
    QFile::rename(makeImage("inner.png"), folder + "/inner/inner.png");
    QFile::rename(makeImage(".hidden.png"), folder + "/.hidden.png");
    QFile::link(QDir(sources).filePath("a-picture.png"), folder + "/link-to-a.png");
    drop({folder});
    const QStringList names = tableNames();
    EXPECT_TRUE(names.contains("c-picture"));
    EXPECT_FALSE(names.contains("inner"));
    EXPECT_FALSE(names.contains(".hidden"));
    EXPECT_FALSE(names.contains("hidden"));
    EXPECT_FALSE(delegate().isWindowBusy());

    // A sound shows the length the probe measured.
    const QString song = generatedMedia("window-song-44k.wav", {"-f", "lavfi", "-i", "sine=f=440:r=44100:d=31"});
    ASSERT_FALSE(song.isEmpty()) << "ffmpeg is needed";
    drop({song});
    // A sound's name in the table is its title followed by its artist, which is "Unknown" here.
    // The pictures above show the title alone.
    const int songRow = tableNames().indexOf("window-song-44k - Unknown");
    ASSERT_GE(songRow, 0) << tableNames().join(", ").toStdString() << " / " << alerts.join(" | ").toStdString();
    const QString length = window().catalogueModel()->index(songRow, CatalogueTableModel::Duration).data().toString();
    EXPECT_EQ(length, "00:31");

    // Addresses that are no files, and files already listed, add nothing.
    const qsizetype before = catalogue().size();
    QMimeData web;
    web.setUrls({QUrl("https://example.invalid/song.mp3")});
    // The drop counts as accepted even though nothing in it can be imported, so acceptance alone
    // does not tell that an import began.
    EXPECT_TRUE(sendDrop(window().tableView()->viewport(), &web));
    // No import is expected, so there is no end to wait for. The 200 ms that follow give one that
    // started after all the time to change the catalogue.
    drop({QDir(sources).filePath("a-picture.png")}, false);
    QTest::qWait(200);
    EXPECT_EQ(catalogue().size(), before);
    EXPECT_FALSE(delegate().isWindowBusy());
}

// Opens the file panel from the menu command, chooses a file in it and follows the choice through
// the import to the table.
TEST_F(UploaderWindow, TheAddCommandsPanelIsASheetWhoseChoiceIsImported)
{
    start(sampleCredentials);
    const QString picture = makeImage("chosen.png");
    window().addMenuAction()->trigger();
    auto* panel = window().findChild<QFileDialog*>("addAssetsPanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFiles);
    // In place before the panel is accepted, since accepting it is what starts the import.
    QSignalSpy ended(&uploader->importSheet(), &ImportSheet::importEnded);
    panel->selectFile(picture);
    // QFileDialog makes accept() protected while QDialog has it public. The call is virtual, so
    // the panel's own version still runs.
    static_cast<QDialog*>(panel)->accept();
    ASSERT_TRUE(ended.wait(30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(tableNames(), QStringList{"chosen"});
}

// Takes away the third file while the first is being imported and checks that only that file is
// reported, that the other two are kept and that the window is usable again.
TEST_F(UploaderWindow, AFileThatVanishesMidImportIsReportedAndTheOthersStay)
{
    start(sampleCredentials);
    const QStringList paths{makeImage("a.png"), makeImage("b.png"), makeImage("c.png")};
    // The disc holding the last file goes while the first is imported.
    QTimer watcher;
    // Runs inside the event loop in which drop() waits. It polls every millisecond, because the
    // label shows a.png only while that file is being imported.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (uploader->importSheet().currentFileLabel()->text() == "a.png")
            QFile::remove(paths.at(2));
    });
    watcher.start(1);
    drop(paths);
    watcher.stop();
    // Had the timer missed the first file, nothing would have been removed and the checks below
    // would prove nothing, so the test stops here.
    ASSERT_FALSE(QFileInfo::exists(paths.at(2)));
    EXPECT_EQ(tableNames(), (QStringList{"a", "b"}));
    ASSERT_EQ(alerts.size(), 1) << alerts.join(" | ").toStdString();
    EXPECT_TRUE(alerts.front().startsWith("“c.png” was not added.")) << alerts.front().toStdString();
    EXPECT_FALSE(delegate().isWindowBusy());
    EXPECT_TRUE(window().addToolbarAction()->isEnabled());
}

// Plays an asset from the table, checks that the asset is marked as playing, then deletes it while
// its preview is still open.
TEST_F(UploaderWindow, PreviewPlaysTheSelectedSoundAndMarksItWhileItPlays)
{
    start(sampleCredentials);
    const QString tone = generatedMedia("window-tone.wav", {"-f", "lavfi", "-i", "sine=f=440:r=44100:d=2"});
    ASSERT_FALSE(tone.isEmpty()) << "ffmpeg is needed";
    // The first asset gets the bytes of a real sound, so that it can be played. The second is
    // never played and makes do with one byte.
    Asset& first = addAsset("first.wav", [&tone] {
        QFile file(tone);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }());
    addAsset("second.wav", "x");
    delegate().saveAction();
    QCoreApplication::processEvents();
    // The row is looked up from the asset, because the table has an order of its own.
    window().tableView()->selectRow(window().catalogueModel()->rowOf(&first));
    ASSERT_TRUE(window().previewAction()->isEnabled());

    window().previewAction()->trigger();
    PreviewWindow* preview = PreviewWindow::shared();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->player()->source(), QUrl::fromLocalFile(first.finalFilePath()));
    // The mark is set from the event loop and cannot be expected as soon as the preview opens.
    QCoreApplication::processEvents();
    EXPECT_TRUE(first.isNowPlayingValue());

    // Removing what plays closes the preview first.
    window().deleteAction()->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(PreviewWindow::shared(), nullptr);
    EXPECT_EQ(tableNames().size(), 1);
}

// Deletes two records at once, one with its copy in the caches folder and one whose path points
// elsewhere. Only the copy in the caches folder may go from disc.
TEST_F(UploaderWindow, RemovingAssetsTakesTheirCopiesAndResumeEntriesButNeverOtherFiles)
{
    start(sampleCredentials);
    Asset& own = addAsset("own.pdf");
    own.setAssetName("own");
    // A record whose copy is said to lie outside the uploader's folders.
    Asset& foreign = addAsset("foreign.pdf");
    const QString outside = QDir(sources).filePath("foreign.pdf");
    DevServerProcess::writeFile(outside, "the user's own file");
    // From here on the record names the outside file, so a delete that followed the path blindly
    // would remove it.
    foreign.setFinalFilePath(outside);
    delegate().saveAction();
    // Resume entries are kept under the file name, and the check after the delete looks for that
    // same key.
    delegate().writePListObject(QVariantMap{{"assetGUID", "x"}}, "own.pdf");
    QCoreApplication::processEvents();
    // The path is copied now, because the asset must not be used once it has been deleted.
    const QString ownCopy = own.finalFilePath();
    ASSERT_TRUE(QFileInfo::exists(ownCopy));

    window().tableView()->selectAll();
    ASSERT_TRUE(window().deleteAction()->isEnabled());
    window().deleteAction()->trigger();
    QCoreApplication::processEvents();

    EXPECT_EQ(window().catalogueModel()->rowCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(ownCopy));
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_FALSE(delegate().getPListData()->contains("own.pdf"));
    EXPECT_FALSE(window().uploadAction()->isEnabled());
}

// Goes through cancel and save in both layouts of the editor with two sounds selected, so each
// field stands for both assets at once.
TEST_F(UploaderWindow, TheEditorSavesOnSaveDropsOnCancelAndCleansWhatItCannotCarry)
{
    // The product type picks the layout: "4" in the sample credentials gives the music tabs, "3"
    // the advertising tabs.
    QVariantMap advertising = sampleCredentials;
    advertising.insert("productType", "3");
    struct Case {
        const char* name;
        QVariantMap credentials;
        const char* layout;
    };
    const Case layouts[]
        = {{"music", sampleCredentials, "musicTabView"}, {"advertising", advertising, "advertisingTabView"}};
    for (const Case& c : layouts) {
        SCOPED_TRACE(c.name);
        // Each layout needs a fresh application, so the fixture is taken down and set up again
        // within the test. On the first round there is no application yet and TearDown has nothing
        // to end.
        TearDown();
        SetUp();
        start(c.credentials);
        addAsset("first.mp3").setAssetName("First");
        addAsset("second.mp3").setAssetName("Second");
        delegate().saveAction();
        QCoreApplication::processEvents();
        window().tableView()->selectAll();

        window().metadataAction()->trigger();
        MetadataEditor* editor = MetadataEditor::shared();
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(editor->isVisible());
        EXPECT_EQ(editor->tabView()->objectName(), c.layout);
        EXPECT_EQ(editor->tabView()->tabText(0), "Audio (2)");
        EXPECT_TRUE(delegate().isWindowBusy());
        EXPECT_FALSE(window().uploadAction()->isEnabled());
        // Fields are found by tab and key. "artist" exists on other tabs too, so the tab has to
        // match the type of the assets being edited.
        auto* title = qobject_cast<QLineEdit*>(editor->field(MetadataWindowController::AudioTab, "assetName"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), "-multiple values-");
        auto* artist = qobject_cast<QLineEdit*>(editor->field(MetadataWindowController::AudioTab, "artist"));
        ASSERT_NE(artist, nullptr);

        // Cancel drops the edits.
        QTest::keyClicks(artist, "Dropped");
        editor->cancelButton()->click();
        QCoreApplication::processEvents();
        EXPECT_FALSE(delegate().isWindowBusy());
        for (const Asset* asset : catalogue())
            EXPECT_EQ(asset->artist(), "Unknown");

        // Save keeps them; a long text keeps its length and loses its
        // control characters.
        window().metadataAction()->trigger();
        // The pointers from before the cancel belong to an editor that has been closed, so the
        // editor and its field are both fetched again.
        editor = MetadataEditor::shared();
        ASSERT_NE(editor, nullptr);
        artist = qobject_cast<QLineEdit*>(editor->field(MetadataWindowController::AudioTab, "artist"));
        // 5,000 letters, two control characters and "tail" make 5,006 characters. Without the two
        // control characters 5,004 are left, the size expected in the table.
        const QString longName = QString(5000, QLatin1Char('x')) + QStringLiteral("\x01\x02tail");
        artist->setText(longName);
        // setText does not emit textEdited, which Qt keeps for changes made by the user. It is
        // emitted by hand so that the text counts as typed.
        emit artist->textEdited(longName);
        editor->saveButton()->click();
        QCoreApplication::processEvents();
        EXPECT_FALSE(delegate().isWindowBusy());
        ASSERT_EQ(catalogue().size(), 2);
        for (const Asset* asset : catalogue()) {
            EXPECT_EQ(asset->artist(), QString(5000, QLatin1Char('x')) + "tail");
        }
        EXPECT_EQ(catalogue().at(0)->assetName(), "First") << "the untouched title keeps both names";
        EXPECT_EQ(catalogue().at(1)->assetName(), "Second");
        EXPECT_EQ(window().catalogueModel()->index(0, CatalogueTableModel::Artist).data().toString().size(), 5004);
    }
}

TEST_F(UploaderWindow, TheVideoFormatsShowReadableLabelsAndStoreTheirCodes)
{
    start();
    Asset& video = addAsset("match.mov");
    video.setAssetType("Video");
    video.setVideoTypeCode(3);
    delegate().saveAction();
    QCoreApplication::processEvents();
    window().tableView()->selectRow(0);

    window().metadataAction()->trigger();
    MetadataEditor* editor = MetadataEditor::shared();
    ASSERT_NE(editor, nullptr);
    auto* formats = qobject_cast<QComboBox*>(editor->field(MetadataWindowController::VideoTab, "videoType"));
    ASSERT_NE(formats, nullptr);
    QStringList labels;
    QStringList codes;
    for (int index = 0; index < formats->count(); ++index) {
        labels.append(formats->itemText(index));
        codes.append(formats->itemData(index).toString());
    }
    EXPECT_EQ(codes, (QStringList{"LEGACY", "NTSC_SD", "NTSC_HD", "PAL_SD", "PAL_HD", "PREVIEW"}));
    for (const QString& label : std::as_const(labels))
        EXPECT_FALSE(label.contains('_')) << label.toStdString();
    EXPECT_EQ(formats->currentData().toString(), "PAL_HD");

    // Choosing a label stores its code.
    const int ntsc = formats->findData("NTSC_SD");
    formats->setCurrentIndex(ntsc);
    emit formats->activated(ntsc);
    editor->saveButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(catalogue().at(0)->videoTypeCode(), 0);
}

TEST_F(UploaderWindow, TheAdvertisingEditorsTimeFieldsPlaceTheirColonsAsTheyAreTyped)
{
    QVariantMap advertising = sampleCredentials;
    advertising.insert("productType", "3");
    start(advertising);
    addAsset("spot.mov").setAssetType("Video");
    delegate().saveAction();
    QCoreApplication::processEvents();
    window().tableView()->selectAll();
    window().metadataAction()->trigger();
    MetadataEditor* editor = MetadataEditor::shared();
    ASSERT_NE(editor, nullptr);
    editor->tabView()->setCurrentIndex(MetadataWindowController::VideoTab);
    auto* som = qobject_cast<QLineEdit*>(editor->field(MetadataWindowController::VideoTab, "startOfMessage"));
    auto* lom = qobject_cast<QLineEdit*>(editor->field(MetadataWindowController::VideoTab, "assetLength"));
    ASSERT_NE(som, nullptr);
    ASSERT_NE(lom, nullptr);

    const struct {
        QLineEdit* field;
        const char* typed;
        const char* shown;
    } steps[] = {
        {som, "123456", "12:34:56:"}, // two digits already show their colon
        {som, "x", "12:34:56:"}, // only digits are taken
        {som, "789", "12:34:56:78"}, // a ninth digit is refused
        {lom, "12345", "12:34"}, // a length has four digits at most
    };
    for (const auto& step : steps) {
        QTest::keyClicks(step.field, step.typed);
        EXPECT_EQ(step.field->text(), step.shown) << step.typed;
    }
    editor->saveButton()->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(catalogue().size(), 1);
    EXPECT_EQ(catalogue().front()->startOfMessage(), "12:34:56:78");
    EXPECT_EQ(catalogue().front()->assetLength(), "12:34");
}

// Closes the window twice with a file still waiting. The first question is answered with Cancel
// and must change nothing; the second is answered with OK and must end in a quit that removes the
// caches folder.
TEST_F(UploaderWindow, ClosingWithFilesNotUploadedAsksAndCancelKeepsTheWindow)
{
    start(sampleCredentials);
    addAsset("waiting.pdf");
    delegate().saveAction();
    QCoreApplication::processEvents();
    QSignalSpy quit(uploader.get(), &TarnUploadApplication::quitRequested);
    // Noted while the application still runs, for the check after the quit.
    const QString caches = delegate().cachesDirectory();

    answers = {"CancelButtonText"};
    EXPECT_FALSE(window().close());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.front(),
              "Some files have not been uploaded.\nQuitting removes them from the catalogue. Quit anyway?");
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(window().catalogueModel()->rowCount(), 1);
    QCoreApplication::processEvents();
    // The events have been handled by now, so a quit that was only delayed would show here as
    // well.
    EXPECT_EQ(quit.size(), 0);

    answers = {"OKButtonText"};
    EXPECT_TRUE(window().close());
    EXPECT_EQ(alerts.size(), 2) << "the quit that follows the close does not ask again";
    EXPECT_TRUE(quit.wait(5000));
    EXPECT_FALSE(QFileInfo::exists(caches));
}

TEST_F(UploaderWindow, TheQuitCommandAsksOnceThoughTheWindowsCloseAfterIt)
{
    start(sampleCredentials);
    addAsset("waiting.pdf");
    delegate().saveAction();
    QCoreApplication::processEvents();
    QSignalSpy quit(uploader.get(), &TarnUploadApplication::quitRequested);

    answers = {"OKButtonText", "OKButtonText"};
    window().findChild<QAction*>("quitAction")->trigger();
    ASSERT_TRUE(quit.wait(5000));
    // Quitting closes the application's windows, as Qt does when the event
    // loop is asked to end.
    EXPECT_TRUE(window().close());
    EXPECT_EQ(alerts.size(), 1) << alerts.join(" | ").toStdString();
}

TEST_F(UploaderWindow, HelpOpensTheLocalHelpPageFromF1)
{
    start(sampleCredentials);
    QList<QUrl> opened;
    window().setUrlOpener([&opened](const QUrl& url) {
        opened.append(url);
        return true;
    });

    EXPECT_EQ(window().helpAction()->shortcut(), QKeySequence(QKeySequence::HelpContents));
    window().helpAction()->trigger();

    ASSERT_EQ(opened.size(), 1);
    ASSERT_TRUE(opened.front().isLocalFile()) << opened.front().toString().toStdString();
    QFile page(opened.front().toLocalFile());
    ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << opened.front().toString().toStdString();
    EXPECT_TRUE(page.readAll().contains("<title>Tarn Help: TarnUpload</title>"));
}

// With 100 files in the catalogue, one more would make 101. The drop must be refused with both
// numbers in the alert, and the new file must not be added.
TEST_F(UploaderWindow, AddingOverTheCountLimitShowsItsAlertAndAddsNothing)
{
    start(sampleCredentials);
    for (int index = 0; index < 100; ++index)
        addAsset(QStringLiteral("file%1.pdf").arg(index));
    delegate().saveAction();
    QCoreApplication::processEvents();
    // A refused drop has no import to wait for. The pause below leaves time for the alert and its
    // answer instead.
    drop({makeImage("one-more.png")}, false);
    QTest::qWait(100);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.front(),
              "These files cannot be added.\nThe catalogue would hold 101 files; it takes at most 100.");
    EXPECT_EQ(catalogue().size(), 100);
    EXPECT_FALSE(delegate().isWindowBusy());
}

// No agent listens on the bus, so the click on Upload has to end in an alert once the waiting time
// is over. Credentials that come after that must not start the upload the user has already been
// told about.
TEST_F(UploaderWindow, WithoutAnAgentTheUploadCommandSaysSoAndLateCredentialsStartNothing)
{
    start(sampleCredentials);
    Asset& asset = addAsset("song.pdf");
    // The Upload command refuses files whose artist is still "Unknown". A real name gets past that
    // check and on to the request for credentials.
    asset.setArtist("Ann");
    delegate().saveAction();
    QCoreApplication::processEvents();
    // 300 ms instead of the usual waiting time, to keep the test short. The wait for the alert
    // allows 5 seconds, as a margin for a slow machine.
    delegate().setAgentAnswerTimeout(300);

    window().uploadAction()->trigger();
    EXPECT_TRUE(delegate().uploadRequested());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !alerts.isEmpty(); }, 5000));
    EXPECT_EQ(alerts.front(),
              "Tarn App does not answer.\nThe upload needs the sign-in that Tarn App holds. Open "
              "Tarn App, sign in, then click Upload again.");
    EXPECT_FALSE(delegate().uploadRequested());
    // The request was withdrawn with the alert, so these credentials are taken in without a sheet
    // being opened.
    delegate().handleLoginCredentials(sampleCredentials);
    EXPECT_EQ(window().uploadSheet(), nullptr);
    EXPECT_EQ(window().catalogueModel()->rowCount(), 1);
    EXPECT_TRUE(window().uploadAction()->isEnabled());
}

// Closes the window after a resize, starts a second application on the same defaults and compares
// the sizes.
TEST_F(UploaderWindow, TheWindowComesBackWhereItWasLeft)
{
    start(sampleCredentials);
    window().resize(640, 410);
    window().move(33, 44);
    QCoreApplication::processEvents();
    // Read back from the window, so the comparison holds even if it did not take exactly the size
    // asked for.
    const QRect left = window().geometry();
    QSignalSpy quit(uploader.get(), &TarnUploadApplication::quitRequested);
    ASSERT_TRUE(window().close()) << "an empty catalogue closes without a question";
    EXPECT_TRUE(alerts.isEmpty());
    ASSERT_TRUE(quit.wait(5000));

    // The first application has to be gone before the second starts, as both use the same folders
    // and defaults.
    uploader.reset();
    start(sampleCredentials);
    QCoreApplication::processEvents();
    EXPECT_EQ(window().size(), left.size());
}

TEST_F(UploaderWindow, TheWindowFitsTheScreenWhateverItsSizeWas)
{
    // The first start's own size, and a size left on a larger screen (or at
    // a smaller scale).
    const struct {
        const char* name;
        QSize left;
    } cases[] = {{"first start", QSize()}, {"left larger than the screen", QSize(4000, 3000)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.left.isValid()) {
            start(sampleCredentials);
            window().resize(c.left);
            QCoreApplication::processEvents();
            QSignalSpy quit(uploader.get(), &TarnUploadApplication::quitRequested);
            ASSERT_TRUE(window().close());
            ASSERT_TRUE(quit.wait(5000));
            uploader.reset();
        }
        start(sampleCredentials);
        QCoreApplication::processEvents();
        const QRect available = window().screen()->availableGeometry();
        EXPECT_TRUE(available.contains(window().frameGeometry()))
            << window().frameGeometry().width() << "x" << window().frameGeometry().height() << " on "
            << available.width() << "x" << available.height();
        uploader.reset();
    }
}

// Hides two toolbar items, restarts, and shows one of them again. The choice must outlive the
// application and the item must return to its old place.
TEST_F(UploaderWindow, TheToolbarKeepsTheItemsTheUserChose)
{
    start(sampleCredentials);
    const auto shownIdentifiers = [this] {
        QStringList identifiers;
        for (QAction* action : window().toolbar()->actions()) {
            // Separators are actions of the toolbar too, but they are no items the user can
            // choose.
            if (!action->isSeparator())
                identifiers.append(action->objectName());
        }
        return identifiers;
    };
    EXPECT_EQ(shownIdentifiers(), (QStringList{"AddItem", "DeleteItem", "UploadItem", "PreviewItem", "MetadataItem"}));
    window().setToolbarItemShown("PreviewItem", false);
    window().setToolbarItemShown("UploadItem", false);
    EXPECT_EQ(shownIdentifiers(), (QStringList{"AddItem", "DeleteItem", "MetadataItem"}));

    uploader.reset();
    start(sampleCredentials);
    EXPECT_EQ(shownIdentifiers(), (QStringList{"AddItem", "DeleteItem", "MetadataItem"}));
    window().setToolbarItemShown("UploadItem", true);
    // UploadItem comes back between DeleteItem and MetadataItem and not at the end, while
    // PreviewItem stays hidden.
    EXPECT_EQ(shownIdentifiers(), (QStringList{"AddItem", "DeleteItem", "UploadItem", "MetadataItem"}));
}

// Sends the same double click first to the header, where it must do nothing, and then to a row,
// where it must open the editor and make the window busy.
TEST_F(UploaderWindow, ADoubleClickOnARowOpensTheEditorButNotOneOnTheHeaders)
{
    start(sampleCredentials);
    addAsset("one.pdf");
    delegate().saveAction();
    QCoreApplication::processEvents();
    window().resize(800, 500);
    QHeaderView* header = window().tableView()->horizontalHeader();
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, header->height() / 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(MetadataEditor::shared(), nullptr);
    EXPECT_FALSE(delegate().isWindowBusy());

    const QRect row = window().tableView()->visualRect(window().catalogueModel()->index(0, 0));
    // visualRect answers in the coordinates of the viewport, so the click has to go to the
    // viewport and not to the table itself.
    QTest::mouseDClick(window().tableView()->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    QCoreApplication::processEvents();
    ASSERT_NE(MetadataEditor::shared(), nullptr);
    EXPECT_TRUE(MetadataEditor::shared()->isVisible());
    EXPECT_TRUE(delegate().isWindowBusy());
    MetadataEditor::shared()->cancelButton()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(delegate().isWindowBusy());
}

// Imports the same clip three times and ends the report with a different button each time. Only a
// reject leaves the file out; a cancel at the report keeps it, as does the Add button.
TEST_F(UploaderWindow, TheImportSheetShowsAVideosReportAndTakesRejectAddAndCancel)
{
    DevServerProcess server;
    ASSERT_TRUE(server.isReady());
    // Set before start(), so that the application finds the test's server from the beginning.
    defaults.setString("tarnHost", server.authority());
    start(sampleCredentials);
    const QString clip = QDir(sources).filePath("clip.mp4");
    const QString made = generatedMedia("window-clip.mp4",
                                        {"-f", "lavfi", "-i", "testsrc=s=64x48:r=25:d=1", "-f", "lavfi", "-i",
                                         "sine=d=1", "-c:v", "mpeg4", "-c:a", "aac", "-shortest"});
    ASSERT_FALSE(made.isEmpty()) << "ffmpeg is needed";
    ImportSheet& sheet = uploader->importSheet();
    struct Case {
        const char* name;
        // What is pressed once the report shows.
        std::function<void()> press;
        bool kept;
    };
    const Case cases[] = {
        {"rejected", [&sheet] { sheet.rejectButton()->click(); }, false},
        {"cancelled at the report", [&sheet] { sheet.reject(); }, true},
        {"added", [&sheet] { sheet.addButton()->click(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files already listed are not added again, so the clip of the case before has to go, copy
        // and record both. catalogue() returns a list of its own, which lets the loop delete
        // assets while it runs.
        for (Asset* asset : catalogue()) {
            QFile::remove(asset->finalFilePath());
            asset->deleteSelf();
        }
        delegate().saveAction();
        QCoreApplication::processEvents();
        // QFile::copy does not overwrite, so a clip left from the case before would make it fail.
        QFile::remove(clip);
        ASSERT_TRUE(QFile::copy(made, clip));
        bool reportSeen = false;
        QString fileShown;
        QTimer watcher;
        // drop() returns only when the import ends, and the import waits for an answer to the
        // report. The button therefore has to be pressed from a timer inside that wait.
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (reportSeen || !sheet.isVisible() || !sheet.showsReport())
                return;
            // Set before the press, so that a tick that comes while the press is still at work
            // does not press a second time.
            reportSeen = true;
            fileShown = sheet.currentFileLabel()->text();
            c.press();
        });
        watcher.start(20);
        drop({clip});
        watcher.stop();
        EXPECT_TRUE(reportSeen);
        EXPECT_EQ(fileShown, "clip.mp4");
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_FALSE(delegate().isWindowBusy());
        EXPECT_EQ(tableNames().size(), c.kept ? 1 : 0) << tableNames().join(",").toStdString();
        EXPECT_TRUE(alerts.isEmpty()) << alerts.join(" | ").toStdString();
    }
}

TEST_F(UploaderWindow, EachVideosReportNamesItsFileAndShowsTheEnginesOwnPageBesideTheServices)
{
    DevServerProcess server;
    ASSERT_TRUE(server.isReady());
    defaults.setString("tarnHost", server.authority());
    defaults.setBool("performAdvVideoQAChecks", true);
    for (const char* key : {"monoVideoQAChecks", "levelsVideoQAChecks", "chromaVideoQAChecks", "fieldDomVideoQAChecks"})
        defaults.setBool(QLatin1String(key), true);
    start(sampleCredentials);
    const QString made = generatedMedia("window-clip.mp4",
                                        {"-f", "lavfi", "-i", "testsrc=s=64x48:r=25:d=1", "-f", "lavfi", "-i",
                                         "sine=d=1", "-c:v", "mpeg4", "-c:a", "aac", "-shortest"});
    ASSERT_FALSE(made.isEmpty()) << "ffmpeg is needed";
    const QStringList names = {"morning.mp4", "evening.mp4"};
    QStringList files;
    for (const QString& name : names) {
        files.append(QDir(sources).filePath(name));
        ASSERT_TRUE(QFile::copy(made, files.back()));
    }
    ImportSheet& sheet = uploader->importSheet();
    QStringList subjects;
    QStringList engineTitles;
    bool waiting = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (waiting || !sheet.isVisible() || !sheet.showsReport())
            return;
        waiting = true;
        subjects.append(sheet.reportSubjectLabel()->text());
        const QString expected = QStringLiteral("QA report: ") + subjects.back();
        QWebEngineView* engine = sheet.engineReportView();
        // The page's title shows once the engine's view has loaded it.
        const bool loaded
            = engine && engine->isVisible() && QTest::qWaitFor([&] { return engine->title() == expected; }, 20000);
        engineTitles.append(loaded ? engine->title() : QString());
        // Reject the first, add the second.
        (subjects.size() == 1 ? sheet.rejectButton() : sheet.addButton())->click();
        waiting = false;
    });
    watcher.start(20);
    drop(files);
    watcher.stop();
    EXPECT_EQ(subjects, names);
    EXPECT_EQ(engineTitles, (QStringList{"QA report: morning.mp4", "QA report: evening.mp4"}));
    QStringList kept;
    for (const Asset* asset : catalogue())
        kept.append(asset->fileName());
    EXPECT_EQ(kept, QStringList{"evening.mp4"}) << "Reject and Add went to the file each named";
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(" | ").toStdString();

    // The main window shows the same page again for the selected video.
    MainWindow& main = window();
    EXPECT_FALSE(main.qaReportAction()->isEnabled()) << "nothing is selected";
    main.selectAll();
    ASSERT_TRUE(main.qaReportAction()->isEnabled());
    main.qaReportAction()->trigger();
    ASSERT_NE(main.qaReportWindow(), nullptr);
    EXPECT_TRUE(main.qaReportWindow()->isVisible());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return main.qaReportWindow()->windowTitle() == "QA report: evening.mp4"; }, 20000))
        << main.qaReportWindow()->windowTitle().toStdString();

    // Removing the video takes its page too.
    const QString page = videoQAReportPagePath(delegate().tempDirectory(), catalogue().front()->finalFilePath());
    ASSERT_TRUE(QFileInfo::exists(page));
    main.removeAssets();
    EXPECT_TRUE(catalogue().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(page));
}

TEST_F(UploaderWindow, AnEnginePageTooLargeToHandOverAsTextIsShownFromItsFile)
{
    start();
    ImportSheet& sheet = uploader->importSheet();
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    struct Case {
        const char* name;
        int lines;
        bool fromFile;
    };
    const Case cases[] = {{"small", 3, false}, {"over 2 MB", 40000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QAReport report;
        report.media = "large.mov";
        QAReportVerdict verdict{"levels", "pass", true, "within limits", {}};
        for (int i = 0; i < c.lines; ++i)
            verdict.details.push_back("Stream 0, channel " + std::to_string(i) + ": within limits, a line of findings");
        report.verdicts.push_back(verdict);
        const QString path = temp.filePath(QStringLiteral("%1.html").arg(c.lines));
        QString error;
        ASSERT_TRUE(writeVideoQAReportPage(path, QAReportPage::page(report), &error)) << error.toStdString();
        EXPECT_EQ(QFileInfo(path).size() > 2 * 1024 * 1024, c.fromFile);

        sheet.showReportSubject(QStringLiteral("large.mov"), &report, path);

        EXPECT_EQ(sheet.reportSubjectLabel()->text(), "large.mov");
        QWebEngineView* engine = sheet.engineReportView();
        ASSERT_NE(engine, nullptr);
        // As text the page comes as a data: URL; beyond the limit from its file.
        const auto shown = [&] {
            return engine->title() == "QA report: large.mov"
                && (c.fromFile ? engine->url() == QUrl::fromLocalFile(path) : engine->url().scheme() == "data");
        };
        EXPECT_TRUE(QTest::qWaitFor(shown, 20000)) << engine->url().toString().left(200).toStdString();
    }
}

// The agent as the uploader meets it on the bus: it answers each login
// request with the credentials.
class AgentOnTheBus {
public:
    AgentOnTheBus(const QString& address, const QVariantMap& credentials)
        : center(QDBusConnection::connectToBus(address, QStringLiteral("agent-on-the-bus")))
    {
        center.addObserver(&receiver, NotificationNames::loginRequest,
                           [this, credentials](const QString&, const QVariantMap&) {
                               // Counted before the answer goes out, so whoever has the
                               // credentials can also see the request that led to them.
                               ++requests;
                               center.postNotificationName(NotificationNames::loginCredentials, credentials, true);
                           });
    }
    // Gives the connection name free again. Otherwise a later agent in the same process would be
    // handed the old connection.
    ~AgentOnTheBus() { QDBusConnection::disconnectFromBus(QStringLiteral("agent-on-the-bus")); }

    // Declared before `center` and so destroyed after it: the observer is registered under this
    // object.
    QObject receiver;
    DistributedNotificationCenter center;
    int requests = 0;
};

TEST_F(UploaderWindow, AWholeSessionAddsEditsAndUploadsToTheStandIn)
{
    DevServerProcess server;
    ASSERT_TRUE(server.isReady());
    const QString token = server.signIn();
    ASSERT_FALSE(token.isEmpty());
    QVariantMap credentials = sampleCredentials;
    credentials.insert("sessionId", token);
    credentials.insert("uploadSocketHost2", server.host());
    credentials.insert("uploadSocketPort2", QString::number(server.uploadPort()));
    AgentOnTheBus agent(bus->address(), credentials);
    defaults.setString("tarnHost", server.authority());

    start();
    ASSERT_TRUE(QTest::qWaitFor([this] { return delegate().currentContactID() == "1001"; }, 10000))
        << "the agent's credentials did not arrive";
    const QString score = QDir(sources).filePath("score.pdf");
    DevServerProcess::writeFile(score, randomBytes(3 << 20, 17));
    drop({score});
    ASSERT_EQ(tableNames(), QStringList{"score"});

    // "Unknown" is no artist: the Upload command says so, names the file and
    // opens the editor on it, where "Unknown" is only the placeholder.
    window().uploadAction()->trigger();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.front().startsWith("Some files have no real Artist.")) << alerts.front().toStdString();
    EXPECT_TRUE(alerts.front().contains("score.pdf")) << alerts.front().toStdString();
    MetadataEditor* editor = MetadataEditor::shared();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    auto* artist = qobject_cast<QLineEdit*>(editor->field(MetadataWindowController::DocumentTab, "artist"));
    ASSERT_NE(artist, nullptr);
    EXPECT_EQ(artist->text(), "");
    EXPECT_EQ(artist->placeholderText(), "Unknown");
    QTest::keyClicks(artist, "The Samples");
    editor->saveButton()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(window().catalogueModel()->index(0, CatalogueTableModel::Artist).data().toString(), "The Samples");

    QList<int> totals;
    QStringList queueSeen;
    bool sheetShown = false;
    // The window opens the sheet and starts the session in this call; what
    // the session shows comes from the event loop afterwards.
    QObject::connect(&delegate(), &TARNUpload_AppDelegate::uploadWindowRequested, [&] {
        UploadProgressSheet* sheet = window().uploadSheet();
        if (!sheet)
            return;
        sheetShown = sheet->isVisible() && sheet->windowModality() == Qt::WindowModal;
        for (int row = 0; row < sheet->queueList()->count(); ++row)
            queueSeen.append(sheet->queueList()->item(row)->text());
        QObject::connect(sheet->totalProgressBar(), &QProgressBar::valueChanged,
                         [&totals](int value) { totals.append(value); });
    });
    const int requestsBefore = agent.requests;
    window().uploadAction()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([this] { return window().uploadSheet() != nullptr; }, 10000));
    EXPECT_GT(agent.requests, requestsBefore) << "fresh credentials are asked for before the upload";
    EXPECT_TRUE(sheetShown);
    ASSERT_TRUE(QTest::qWaitFor([this] { return window().uploadSheet() == nullptr; }, 60000))
        << "the upload did not end; alerts: " << alerts.join(" | ").toStdString();

    EXPECT_EQ(queueSeen, QStringList{"score"});
    ASSERT_FALSE(totals.isEmpty()) << alerts.join(" | ").toStdString();
    // The bar only moves forward and has shown most of the file going.
    EXPECT_TRUE(std::is_sorted(totals.cbegin(), totals.cend()));
    EXPECT_GT(totals.back(), 900);
    // A committed file leaves the catalogue; the session's save reaches the
    // window's list from the event loop.
    EXPECT_TRUE(QTest::qWaitFor([this] { return window().catalogueModel()->rowCount() == 0; }, 5000));
    EXPECT_FALSE(window().uploadAction()->isEnabled());
    EXPECT_EQ(alerts.size(), 1) << alerts.join(" | ").toStdString();
    const QDir inbox(server.statePath("inbox"));
    EXPECT_EQ(inbox.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
}

// Starts a large upload and cancels it twice from the sheet. After No the upload must go on; after
// Yes the sheet must close and the file must stay in the catalogue, not marked as uploaded.
TEST_F(UploaderWindow, CancelAsksFirstAndYesStopsTheUpload)
{
    DevServerProcess server;
    ASSERT_TRUE(server.isReady());
    const QString token = server.signIn();
    QVariantMap credentials = sampleCredentials;
    credentials.insert("sessionId", token);
    credentials.insert("uploadSocketHost2", server.host());
    credentials.insert("uploadSocketPort2", QString::number(server.uploadPort()));
    defaults.setString("tarnHost", server.authority());
    start(credentials);
    // 48 << 20 is 50,331,648 bytes, enough for the upload to be still running when the second
    // click comes.
    Asset& asset = addAsset("long.pdf", randomBytes(48 << 20, 18));
    asset.setArtist("Ann");
    delegate().saveAction();
    QCoreApplication::processEvents();

    // Once the first bytes have gone, Cancel is clicked twice from the event
    // loop: No, then Yes.
    bool stillRunningAfterNo = false;
    bool clicked = false;
    QObject::connect(&delegate(), &TARNUpload_AppDelegate::uploadWindowRequested, [&] {
        // The sheet can be deleted while the clicks are handled. The pointer then turns null, and
        // the checks below see that instead of using a dead object.
        QPointer<UploadProgressSheet> sheet = window().uploadSheet();
        QObject::connect(sheet->assetProgressBar(), &QProgressBar::valueChanged, sheet, [&, sheet](int value) {
            // Waits for the first value above zero and then lets only one round of clicks through,
            // however often the bar moves.
            if (clicked || value <= 0)
                return;
            clicked = true;
            // Lets the progress signal finish first, so that the cancel does not run in the middle
            // of the code that reports progress.
            QTimer::singleShot(0, sheet, [&, sheet] {
                answers = {"NoButtonText", "YesButtonText"};
                sheet->cancelButton()->click();
                stillRunningAfterNo = !sheet.isNull() && window().uploadSheet() == sheet;
                if (sheet)
                    sheet->cancelButton()->click();
            });
        });
    });
    window().uploadAction()->trigger();
    // No agent runs on this bus: the credentials come as it would send them.
    delegate().handleLoginCredentials(credentials);
    // The credentials open the sheet within the call above, so it must be there without a wait.
    ASSERT_NE(window().uploadSheet(), nullptr);
    EXPECT_EQ(window().uploadSheet()->queueList()->count(), 1);
    ASSERT_TRUE(QTest::qWaitFor([this] { return window().uploadSheet() == nullptr; }, 60000));

    EXPECT_TRUE(clicked);
    EXPECT_TRUE(stillRunningAfterNo) << "No leaves the upload running";
    ASSERT_GE(alerts.size(), 2) << alerts.join(" | ").toStdString();
    const QString question = "Cancel the upload?\nThe files not yet uploaded stay in the catalogue. A cancelled file "
                             "starts again from the beginning next time.";
    EXPECT_EQ(alerts.at(0), question);
    EXPECT_EQ(alerts.at(1), question);
    ASSERT_EQ(catalogue().size(), 1);
    EXPECT_FALSE(catalogue().front()->isUploadedValue());
    EXPECT_TRUE(window().uploadAction()->isEnabled());
}

// Runs the built program twice with the same folders and the same bus. The second process must
// hand its file to the first and end with code 0, without touching the folders the first is using.
TEST_F(UploaderWindow, ASecondStartBringsTheFirstForwardAndLeavesItsFoldersAlone)
{
    // The children get the fixture's folders, so nothing they write lands in the home of whoever
    // runs the tests.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
        environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus->address());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("TARN_RESOURCES_DIR", TARN_UPLOAD_UI_RESOURCES);
    // No agent of the build's to start: the test is the uploader's alone.
    environment.insert("TARN_AGENT_PROGRAM", "");
    const QString log = qEnvironmentVariable("HOME") + "/.local/state/tarn/TarnUpload.log";
    const QString temp = qEnvironmentVariable("XDG_CACHE_HOME") + "/com.fenwhist.tarnupload.temporary/tarn";

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(TARN_UPLOAD_PATH, {});
    // Reads the log afresh on each call. A log that does not exist yet gives an empty text, so
    // polling can begin before the first process has written anything.
    const auto logText = [&log] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    // This line in the log is the sign that the first process has got through its start. Until
    // then a second one would not meet a running uploader.
    ASSERT_TRUE(QTest::qWaitFor([&] { return logText().contains("Generated uploadToken"); }, 20000));
    // Stands for a copy the first process is working on. A second start that cleared the temporary
    // folder would remove it.
    DevServerProcess::writeFile(temp + "/work-in-progress", "a copy being made");

    // The file manager opening a file with the uploader while it runs.
    const QString picture = makeImage("opened.png");
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(TARN_UPLOAD_PATH, {picture});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo::exists(temp + "/work-in-progress"));
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(QTest::qWaitFor([&] { return logText().contains("Brought to the front by a second start"); }, 5000));
    // Both processes share the home folder and so the log. A count of 1 shows that the second
    // never came as far as this step of a start.
    EXPECT_EQ(logText().count("Generated uploadToken"), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return logText().contains("Copying from: " + picture); }, 10000))
        << "the first did not import the file the second was given";

    // Asks the process to end and kills it only if it has not done so within 5 seconds. The last
    // wait makes sure it is gone before its QProcess is destroyed.
    first.terminate();
    if (!first.waitForFinished(5000)) {
        first.kill();
        first.waitForFinished();
    }
}

// The figures of the window under load, printed for the record; the targets
// are no stall of the event loop over 100 ms while 200 files come in and
// under 200 MiB for a catalogue of 1,000 assets. The catalogue takes 100
// files at most: the 200 are dropped at once (the admission test runs over
// all of them and the count alert refuses them), then brought in as two
// imports of 100, the catalogue emptied between them.
TEST_F(UploaderWindow, PrintsTheLongestStallWhile200FilesComeInAndTheMemoryOf1000Assets)
{
    start(sampleCredentials);
    QStringList paths;
    // The number is padded to three digits, from picture-000.png to picture-199.png, and the hue
    // changes with it, so the pictures are not all alike.
    for (int index = 0; index < 200; ++index)
        paths.append(makeImage(QStringLiteral("picture-%1.png").arg(index, 3, 10, QLatin1Char('0')),
                               QColor::fromHsv(index, 200, 200)));
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(1);
    // The timer is due every millisecond, so a longer gap between two ticks is time in which the
    // event loop could not run. Ticks at 40 and 95 ms, for instance, count as a stall of 55 ms.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    // Times one piece of work and leaves its longest gap in `longest`, which is reset on each
    // call: read it before measuring again. The work has to run the event loop itself, or the
    // timer never ticks.
    const auto measure = [&](const std::function<void()>& work) {
        longest = 0;
        clock.start();
        last = 0;
        ticker.start();
        work();
        ticker.stop();
        return clock.elapsed();
    };

    const qint64 refused = measure([&] {
        drop(paths, false);
        EXPECT_TRUE(QTest::qWaitFor([this] { return !alerts.isEmpty(); }, 20000));
    });
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.front().contains("200 files")) << alerts.front().toStdString();
    std::printf("[ figures  ] 200 files dropped at once: refused by the count alert after %lld ms; "
                "longest event-loop stall %lld ms (target < 100 ms)\n",
                static_cast<long long>(refused), static_cast<long long>(longest));

    for (int half = 0; half < 2; ++half) {
        // The first round takes pictures 0 to 99, the second 100 to 199. The long timeout leaves
        // the verdict on speed to the printed figures.
        const qint64 total = measure([&] { drop(paths.mid(half * 100, 100), true, 280000); });
        ASSERT_EQ(window().catalogueModel()->rowCount(), 100);
        std::printf(
            "[ figures  ] files %d-%d imported in %lld ms; longest event-loop stall %lld ms (target < 100 ms)\n",
            half * 100 + 1, half * 100 + 100, static_cast<long long>(total), static_cast<long long>(longest));
        // The second hundred would go over the count limit if the first were still in the
        // catalogue.
        window().tableView()->selectAll();
        window().deleteAction()->trigger();
        QCoreApplication::processEvents();
        ASSERT_EQ(window().catalogueModel()->rowCount(), 0);
    }

    for (int index = 0; index < 1000; ++index)
        addAsset(QStringLiteral("asset-%1.pdf").arg(index), QByteArray(64, 'x'));
    delegate().saveAction();
    QCoreApplication::processEvents();
    // With every row selected the repaint has the most to draw, and repaint() does it at once
    // instead of leaving it to the event loop.
    window().tableView()->selectAll();
    window().repaint();
    EXPECT_EQ(window().catalogueModel()->rowCount(), 1000);
    QFile status("/proc/self/status");
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    for (const QByteArray& line : status.readAll().split('\n')) {
        // VmRSS is the memory resident now and VmHWM the highest it has been since the process
        // began, so the second also covers the imports above and any tests run before.
        if (line.startsWith("VmRSS") || line.startsWith("VmHWM"))
            std::printf("[ figures  ] a catalogue of 1,000 assets shown: %s (target < 200 MiB)\n",
                        line.simplified().constData());
    }
}

TEST_F(UploaderWindow, TheLogSaysWhatAnAlertShowedNotItsFormat)
{
    start();
    QTemporaryDir folder;
    const QString log = folder.filePath(QStringLiteral("alerts.log"));
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_TRUE(redirectStandardErrorTo(log));
    uploader->alerts().runAlert({QStringLiteral("%@"),
                                 {QStringLiteral("The upload failed with an error")},
                                 QStringLiteral("%@"),
                                 {QStringLiteral("The upload server cannot be reached. (127.0.0.1:9: refused)")},
                                 {QStringLiteral("OKButtonText")}});
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(written.contains(QLatin1String(
        "Alert: The upload failed with an error The upload server cannot be reached. (127.0.0.1:9: refused)")))
        << written.toStdString();
    EXPECT_FALSE(written.contains(QLatin1String("Alert: %@"))) << written.toStdString();
}

TEST_F(UploaderWindow, AnUploadEndsWithASummaryOnTheDesktopAndInTheStatusBarUntilTheNextCommand)
{
    RecordingNotificationServer notifications(bus->address());
    ASSERT_TRUE(notifications.isRegistered());
    DevServerProcess server;
    ASSERT_TRUE(server.isReady());
    QVariantMap credentials = sampleCredentials;
    credentials.insert("sessionId", server.signIn());
    credentials.insert("uploadSocketHost2", server.host());
    credentials.insert("uploadSocketPort2", QString::number(server.uploadPort()));
    defaults.setString("tarnHost", server.authority());
    start(credentials);
    for (const char* name : {"a-refused.pdf", "b-good.pdf"})
        addAsset(QString::fromLatin1(name), randomBytes(4000, 21)).setArtist("Ann");
    delegate().saveAction();
    QCoreApplication::processEvents();
    // The first file is refused before its data moves.
    ASSERT_TRUE(server.setFaults("uploadErrorCommand=uploadAsset&uploadErrorCode=53"));

    const auto upload = [this, &credentials] {
        window().uploadAction()->trigger();
        delegate().handleLoginCredentials(credentials);
        ASSERT_NE(window().uploadSheet(), nullptr);
        ASSERT_TRUE(QTest::qWaitFor([this] { return window().uploadSheet() == nullptr; }, 60000))
            << alerts.join(" | ").toStdString();
    };
    upload();
    const QString cause = tarnLocalizedString("Unable to initiate upload session")
        + " (The server does not have any available data ports, code 53)";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notifications.calls.isEmpty(); }, 10000)) << "nothing was notified";
    ASSERT_EQ(notifications.calls.size(), 1);
    EXPECT_EQ(notifications.calls[0].applicationName, QStringLiteral("TarnUpload"));
    EXPECT_EQ(notifications.calls[0].summary, QStringLiteral("1 uploaded, 1 failed"));
    EXPECT_EQ(notifications.calls[0].body, "a-refused.pdf: " + cause);
    QLabel* status = window().uploadSummaryLabel();
    EXPECT_FALSE(status->isHidden());
    EXPECT_EQ(status->text(), "1 uploaded, 1 failed: a-refused.pdf: " + cause);

    // The next command takes the summary away.
    window().tableView()->selectRow(0);
    window().invertSelectionAction()->trigger();
    EXPECT_TRUE(status->isHidden());
    EXPECT_TRUE(status->text().isEmpty());

    // With the preference off (as the agent's preferences window sets it)
    // the status bar still tells, the desktop does not.
    defaults.setBool("TARNShowUploadNotifications", false);
    ASSERT_EQ(catalogue().size(), 1) << "the refused file stays";
    upload();
    EXPECT_EQ(status->text(), QStringLiteral("1 file uploaded"));
    EXPECT_FALSE(status->isHidden());
    // A marker through the same notifier arrives after anything the upload
    // would have sent.
    uploader->desktopNotifier().notify(QStringLiteral("marker"), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifications.calls.size() >= 2; }, 10000));
    EXPECT_EQ(notifications.calls.size(), 2);
    EXPECT_EQ(notifications.calls.last().summary, QStringLiteral("marker"));
}

TEST_F(UploaderWindow, RecentUploadsListsEachFilesEndNewestFirstAndFollowsTheNextSession)
{
    DevServerProcess server;
    ASSERT_TRUE(server.isReady());
    QVariantMap credentials = sampleCredentials;
    credentials.insert("sessionId", server.signIn());
    credentials.insert("uploadSocketHost2", server.host());
    credentials.insert("uploadSocketPort2", QString::number(server.uploadPort()));
    defaults.setString("tarnHost", server.authority());
    start(credentials);
    QHash<QString, QString> paths;
    for (const char* name : {"a-refused.pdf", "b-good.pdf"}) {
        Asset& asset = addAsset(QString::fromLatin1(name), randomBytes(4000, 22));
        asset.setArtist("Ann");
        paths.insert(QString::fromLatin1(name), asset.filePath());
    }
    delegate().saveAction();
    QCoreApplication::processEvents();
    ASSERT_TRUE(server.setFaults("uploadErrorCommand=uploadAsset&uploadErrorCode=53"));
    const auto upload = [this, &credentials] {
        window().uploadAction()->trigger();
        delegate().handleLoginCredentials(credentials);
        ASSERT_TRUE(QTest::qWaitFor([this] { return window().uploadSheet() == nullptr; }, 60000))
            << alerts.join(" | ").toStdString();
    };
    upload();

    // From the View menu.
    window().recentUploadsAction()->trigger();
    HistoryWindowController* history = window().historyWindow();
    ASSERT_NE(history, nullptr);
    EXPECT_TRUE(history->isVisible());
    EXPECT_EQ(history->windowTitle(), QStringLiteral("Recent Uploads"));
    TransferHistoryModel& model = history->model();
    const auto cell = [&model](int row, int column) { return model.index(row, column).data().toString(); };
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.headerData(TransferHistoryModel::Party, Qt::Horizontal).toString(), QStringLiteral("To"));
    EXPECT_EQ(cell(0, TransferHistoryModel::Name), QStringLiteral("b-good.pdf")) << "the newest first";
    EXPECT_EQ(cell(0, TransferHistoryModel::Outcome), QStringLiteral("Uploaded"));
    EXPECT_EQ(cell(0, TransferHistoryModel::Party), QStringLiteral("Sample"));
    EXPECT_EQ(cell(0, TransferHistoryModel::Where), paths.value("b-good.pdf"));
    EXPECT_EQ(cell(0, TransferHistoryModel::Size), QStringLiteral("3.91 KiB"));
    EXPECT_EQ(cell(1, TransferHistoryModel::Name), QStringLiteral("a-refused.pdf"));
    const QString cause = tarnLocalizedString("Unable to initiate upload session")
        + " (The server does not have any available data ports, code 53)";
    EXPECT_EQ(cell(1, TransferHistoryModel::Outcome), "Failed: " + cause);
    EXPECT_TRUE(history->emptyLabel()->isHidden());

    // The refused file, sent again while the window is open, is listed at
    // once.
    upload();
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(cell(0, TransferHistoryModel::Name), QStringLiteral("a-refused.pdf"));
    EXPECT_EQ(cell(0, TransferHistoryModel::Outcome), QStringLiteral("Uploaded"));
}

TEST_F(UploaderWindow, TheWatchFolderItemStartsAndStopsTheWatchAndTheStatusBarSaysSo)
{
    const QString folder = root.filePath("drop");
    ASSERT_TRUE(QDir().mkpath(folder));
    defaults.setString(SettingsKeys::TARNWatchFolder, folder);
    const QByteArray program = qgetenv("TARN_UPLOAD_PROGRAM");
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    qputenv("TARN_UPLOAD_PROGRAM", TARN_UPLOAD_TOOL_PATH);
    qputenv("XDG_STATE_HOME", root.filePath("state").toUtf8());
    start(sampleCredentials);
    program.isNull() ? qunsetenv("TARN_UPLOAD_PROGRAM") : qputenv("TARN_UPLOAD_PROGRAM", program);
    auto* item = window().findChild<QAction*>(QStringLiteral("WatchFolderMenuItem"));
    auto* status = window().findChild<QLabel*>(QStringLiteral("WatchFolderStatus"));
    ASSERT_TRUE(item && status);
    EXPECT_TRUE(item->isEnabled());
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(uploader->watchFolder().isRunning());

    item->trigger();

    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(defaults.boolForKey(SettingsKeys::TARNWatchFolderEnabled));
    EXPECT_TRUE(uploader->watchFolder().isRunning());
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("Watching"))) << status->text().toStdString();
    // The watch itself has begun: it made its folders.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(folder + QStringLiteral("/sent")).isDir(); }, 30000));

    item->trigger();

    EXPECT_FALSE(defaults.boolForKey(SettingsKeys::TARNWatchFolderEnabled));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !uploader->watchFolder().isRunning(); }, 30000));
    EXPECT_EQ(status->text(), QStringLiteral("Watch folder stopped"));
    state.isNull() ? qunsetenv("XDG_STATE_HOME") : qputenv("XDG_STATE_HOME", state);
}
