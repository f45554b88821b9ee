// tarn-upload-screenshots: opens each window of the uploader with real
// content against a running service stand-in and saves what it shows as
// PNG files. Exits non-zero when a window cannot be shown.
//
//   tarn-upload-screenshots --host HOST:PORT --token TOKEN --upload-host HOST
//       --upload-port PORT --media FOLDER --output FOLDER

#include "app/TARNUpload_AppDelegate.h"
#include "catalogue/Asset.h"
#include "catalogue/AssetCatalogue.h"
#include "core/Defaults.h"
#include "core/Localization.h"
#include "core/SettingsKeys.h"
#include "desktop/HistoryWindowController.h"
#include "desktop/MessageBoxAlertPresenter.h"
#include "ui/CatalogueTableModel.h"
#include "ui/CatalogueTableView.h"
#include "ui/ImportSheet.h"
#include "ui/MainWindow.h"
#include "ui/MetadataEditor.h"
#include "ui/TarnUploadApplication.h"
#include "ui/UploadProgressSheet.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

// Runs the event loop by hand until `done` is true or the time is up. The clock is read only
// between passes, so one slow handler can overrun the limit. `done` is asked once more at the end,
// even after it has returned true, so it must bear being called again.
bool waitFor(const std::function<bool()>& done, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents() does not carry out deleteLater() when called outside a running event
        // loop, so the deferred deletes are sent explicitly; a closed window would otherwise
        // linger.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

// Lets the window draw itself for a moment before it is taken.
void settle(int milliseconds = 400)
{
    // The condition never holds, so the full time passes with events still handled; timers and
    // other handlers can therefore run inside this call.
    waitFor([] { return false; }, milliseconds);
}

// Takes the pictures and remembers whether anything went wrong. A failure is printed and kept in
// m_failed but does not stop the run, so one run reports as many problems as it can and the exit
// code is settled at the end.
class Shots {
public:
    explicit Shots(const QString& folder)
        : m_folder(folder)
    {
        QDir().mkpath(folder);
    }

    // Null and hidden widgets count as failures. With a settle time of 0 the event loop does not
    // run at all here, and the widget is taken exactly as it stands.
    bool save(QWidget* widget, const QString& name, int settleMilliseconds = 400)
    {
        if (!widget || !widget->isVisible()) {
            std::fprintf(stderr, "screenshots: %s: the window is not shown\n", qUtf8Printable(name));
            m_failed = true;
            return false;
        }
        settle(settleMilliseconds);
        const QString path = QDir(m_folder).filePath(name + QStringLiteral(".png"));
        // grab() renders the widget itself and not the screen, so windows lying over it do not
        // show in the picture.
        if (!widget->grab().save(path, "PNG")) {
            std::fprintf(stderr, "screenshots: %s: cannot be saved\n", qUtf8Printable(path));
            m_failed = true;
            return false;
        }
        std::printf("%s\n", qUtf8Printable(path));
        // Stdout is buffered when it goes to a pipe; the flush lets a reader see each path as soon
        // as its picture is there.
        std::fflush(stdout);
        return true;
    }

    void fail(const QString& what)
    {
        std::fprintf(stderr, "screenshots: %s\n", qUtf8Printable(what));
        m_failed = true;
    }

    bool failed() const { return m_failed; }

private:
    QString m_folder;
    bool m_failed = false;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TarnUpload"));
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("The stand-in's web side."),
                                  QStringLiteral("HOST:PORT"));
    const QCommandLineOption token(QStringLiteral("token"), QStringLiteral("A signed-in agent token."),
                                   QStringLiteral("TOKEN"));
    const QCommandLineOption uploadHost(QStringLiteral("upload-host"), QStringLiteral("The upload server."),
                                        QStringLiteral("HOST"));
    const QCommandLineOption uploadPort(QStringLiteral("upload-port"), QStringLiteral("Its port."),
                                        QStringLiteral("PORT"));
    const QCommandLineOption media(QStringLiteral("media"),
                                   QStringLiteral("Sample media: song.wav, bars.mov, news.mov, "
                                                  "cover.png, notes.pdf, long.pdf."),
                                   QStringLiteral("FOLDER"));
    const QCommandLineOption output(QStringLiteral("output"), QStringLiteral("Where the PNG files go."),
                                    QStringLiteral("FOLDER"));
    parser.addOptions({host, token, uploadHost, uploadPort, media, output});
    parser.process(application);
    for (const QCommandLineOption& required : {host, token, uploadHost, uploadPort, media, output}) {
        if (!parser.isSet(required)) {
            std::fprintf(stderr, "tarn-upload-screenshots: --%s is needed\n", qUtf8Printable(required.names().front()));
            return 2;
        }
    }
    const QDir mediaFolder(parser.value(media));
    Shots shots(parser.value(output));

    const ApplicationBundle bundle(QStringLiteral(TARN_UPLOAD_BUILD_RESOURCES));
    Localization::shared().load(bundle.pathForResource(QStringLiteral("en.strings")));
    QTemporaryDir settings;
    Defaults defaults(TARNUpload_AppDelegate::bundleIdentifier, settings.path());
    TARNUpload_AppDelegate::registerDefaults(defaults, bundle);
    defaults.setString(SettingsKeys::tarnHost, parser.value(host));
    defaults.setBool(SettingsKeys::performAdvVideoQAChecks, true);
    // Every check, as the agent's preferences can switch them on.
    for (const QString* check : {&SettingsKeys::monoVideoQAChecks, &SettingsKeys::phaseVideoQAChecks,
                                 &SettingsKeys::levelsVideoQAChecks, &SettingsKeys::loudnessVideoQAChecks,
                                 &SettingsKeys::chromaVideoQAChecks, &SettingsKeys::fieldDomVideoQAChecks})
        defaults.setBool(*check, true);

    TarnUploadApplication::Options options;
    options.defaults = &defaults;
    options.bundle = bundle;
    TarnUploadApplication uploader(options);
    // Alerts are answered with their default button, and said.
    QObject::connect(&uploader.alerts(), &MessageBoxAlertPresenter::alertShown, [](QMessageBox* box) {
        std::fprintf(stderr, "screenshots: alert: %s %s\n", qUtf8Printable(box->text()),
                     qUtf8Printable(box->informativeText()));
        QTimer::singleShot(300, box, [box] { box->defaultButton()->click(); });
    });
    uploader.start();
    TARNUpload_AppDelegate& delegate = uploader.delegate();
    MainWindow& window = uploader.window();
    window.resize(980, 560);
    const QVariantMap credentials{
        {"contactID", "1001"},
        {"canUpload", true},
        {"organizations", QVariantList{QVariantMap{{"name", "Sample Records"}, {"id", "2001"}}}},
        {"productType", "4"},
        {"sessionId", parser.value(token)},
        {"uploadSocketHost2", parser.value(uploadHost)},
        {"uploadSocketPort2", parser.value(uploadPort)},
        {"audioGenres", QStringList{"Jazz", "Pop", "Rock"}},
        {"videoGenres", QStringList{"Documentary", "Music Video"}}};
    delegate.handleLoginCredentials(credentials);

    // The import sheet with the quality reports of two videos, each named
    // above its Add and Reject.
    int reportsShot = 0;
    bool shooting = false;
    ImportSheet& sheet = uploader.importSheet();
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (shooting || !sheet.isVisible() || !sheet.showsReport())
            return;
        shooting = true;
        settle(2500);
        ++reportsShot;
        shots.save(&sheet,
                   reportsShot == 1 ? QStringLiteral("import-sheet-qa-report")
                                    : QStringLiteral("import-sheet-qa-report-%1").arg(reportsShot));
        sheet.addButton()->click();
        shooting = false;
    });
    watcher.start(100);
    window.addFilePaths({mediaFolder.filePath("bars.mov"), mediaFolder.filePath("news.mov"),
                         mediaFolder.filePath("song.wav"), mediaFolder.filePath("cover.png"),
                         mediaFolder.filePath("notes.pdf")});
    if (!waitFor([&] { return delegate.currentAssetsCount() >= 5 && !delegate.isWindowBusy(); }, 180000))
        shots.fail(QStringLiteral("the import did not bring the five sample files in"));
    watcher.stop();
    if (reportsShot != 2)
        shots.fail(QStringLiteral("the import sheet did not show the quality report of both videos"));

    // The same report again from the main window.
    for (int row = 0; row < window.catalogueModel()->rowCount(); ++row) {
        window.tableView()->selectRow(row);
        if (window.qaReportAction()->isEnabled() && window.selectedAssets().front()->fileName() == "news.mov")
            break;
    }
    if (!window.qaReportAction()->isEnabled())
        shots.fail(QStringLiteral("the main window offers no QA report for the checked video"));
    window.showQAReport();
    settle(2500);
    if (QDialog* report = window.qaReportWindow()) {
        shots.save(report, QStringLiteral("main-window-qa-report"));
        report->close();
    } else {
        shots.fail(QStringLiteral("the main window's QA report did not open"));
    }

    window.tableView()->selectRow(0);
    shots.save(&window, QStringLiteral("main-window"));

    // The editor in both layouts, over every asset.
    window.tableView()->selectAll();
    window.editMetadata();
    MetadataEditor* editor = MetadataEditor::shared();
    if (editor) {
        editor->tabView()->setCurrentIndex(MetadataWindowController::AudioTab);
        shots.save(editor, QStringLiteral("editor-music"));
        editor->cancelAction();
        settle(200);
    } else {
        shots.fail(QStringLiteral("the editor did not open"));
    }
    delegate.setIsWindowBusy(true);
    editor = MetadataEditor::sharedMetadataWindowControllerWithSelectedAssets(
        delegate.assetController().assets(), delegate.assetController().assets(), MetadataWindowController::Advertising,
        delegate, &window);
    editor->open();
    editor->tabView()->setCurrentIndex(MetadataWindowController::VideoTab);
    shots.save(editor, QStringLiteral("editor-advertising"));
    editor->cancelAction();
    settle(200);

    // The artist every file needs, then the upload sheet mid-way.
    for (Asset* asset : delegate.assetController().assets())
        asset->setArtist(QStringLiteral("The Samples"));
    delegate.saveAction();
    window.addFilePaths({mediaFolder.filePath("long.pdf")});
    waitFor([&] { return delegate.currentAssetsCount() >= 6 && !delegate.isWindowBusy(); }, 120000);
    for (Asset* asset : delegate.assetController().assets())
        asset->setArtist(QStringLiteral("The Samples"));
    delegate.saveAction();
    settle(200);

    // The sheet is taken while the session runs, its bars determinate.
    bool progressShot = false;
    window.uploadAssets();
    // No agent answers here: the credentials come as it would send them.
    delegate.handleLoginCredentials(credentials);
    const bool ended = waitFor(
        [&] {
            UploadProgressSheet* progress = window.uploadSheet();
            if (!progress)
                return true;
            // Taken at once: on this machine the stand-in takes the files
            // faster than the window could be left to settle.
            if (!progressShot && progress->isVisible() && !progress->assetNameLabel()->text().isEmpty()
                && progress->totalProgressBar()->maximum() > 0) {
                progressShot = true;
                shots.save(progress, QStringLiteral("upload-progress-sheet"), 0);
            }
            return false;
        },
        180000);
    if (!ended)
        shots.fail(QStringLiteral("the upload did not end"));
    if (!progressShot)
        shots.fail(QStringLiteral("the upload sheet was not seen mid-upload"));

    // What the session did: the status bar, then the list of uploads.
    settle(200);
    if (window.uploadSummaryLabel()->isHidden())
        shots.fail(QStringLiteral("the status bar did not sum the upload up"));
    shots.save(&window, QStringLiteral("main-window-after-upload"));
    window.showRecentUploads();
    if (HistoryWindowController* history = window.historyWindow(); history && history->model().rowCount() > 0)
        shots.save(history, QStringLiteral("recent-uploads"));
    else
        shots.fail(QStringLiteral("the Recent Uploads window listed nothing"));
    return shots.failed() ? 1 : 0;
}
