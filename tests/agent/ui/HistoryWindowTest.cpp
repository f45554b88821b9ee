#include "TarnAppFixture.h"
#include "core/Localization.h"
#include "core/TransferHistoryModel.h"
#include "desktop/HistoryWindowController.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

using HistoryWindowTest = TarnAppTest;

TEST_F(HistoryWindowTest, ListsWhatArrivedNewestFirstAndOpensShowsAndCopiesItsPath)
{
    server.addDelivery(QStringLiteral("a-notes.pdf"), QByteArray(40000, 'a'));
    server.addDelivery(QStringLiteral("b-running-order.pdf"), QByteArray(20000, 'b'));
    pointAtServer();
    start();
    QList<QUrl> opened;
    menu().setUrlOpener([&](const QUrl& url) {
        opened << url;
        return true;
    });

    // Before anything arrived the window says so.
    menu().historyMenuItem()->trigger();
    HistoryWindowController* window = menu().historyWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), tarnLocalizedString(QStringLiteral("HistoryWindowTitle")));
    EXPECT_EQ(window->model().rowCount(), 0);
    EXPECT_TRUE(window->emptyLabel()->isVisible());
    EXPECT_FALSE(window->openButton()->isEnabled());

    // Listed as each one ends, while the window is open.
    signInThroughLoginPage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->model().rowCount() == 2; }, 60000)) << window->model().rowCount();
    EXPECT_FALSE(window->emptyLabel()->isVisible());
    TransferHistoryModel& model = window->model();
    const QString second = downloads() + QStringLiteral("/b-running-order.pdf");
    const QString first = downloads() + QStringLiteral("/a-notes.pdf");
    EXPECT_EQ(model.pathAt(0), second);
    EXPECT_EQ(model.pathAt(1), first);
    EXPECT_EQ(model.index(0, TransferHistoryModel::Where).data().toString(), second);
    EXPECT_EQ(model.index(1, TransferHistoryModel::Name).data().toString(), QStringLiteral("a-notes.pdf"));
    EXPECT_EQ(model.index(0, TransferHistoryModel::Outcome).data().toString(),
              tarnLocalizedString(QStringLiteral("HistoryOutcomeFiled")));
    EXPECT_EQ(model.entryAt(1).bytes, 40000);

    window->table()->selectRow(1);
    ASSERT_TRUE(window->openButton()->isEnabled());
    window->openButton()->click();
    window->showInFolderButton()->click();
    window->copyPathButton()->click();
    EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile(first), QUrl::fromLocalFile(downloads())}));
    EXPECT_EQ(QApplication::clipboard()->text(), first);

    // A file since removed can no longer be opened; where it went can still
    // be copied.
    ASSERT_TRUE(QFile::remove(second));
    window->reload();
    window->table()->selectRow(0);
    EXPECT_FALSE(window->openButton()->isEnabled());
    EXPECT_FALSE(window->showInFolderButton()->isEnabled());
    EXPECT_TRUE(window->copyPathButton()->isEnabled());

    // Esc and Ctrl+W close it.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        window->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keySequence(window, keys);
        EXPECT_FALSE(window->isVisible());
    }
}

namespace {

// A file manager of the test's own on its session bus, noting what it is
// asked to show.
class RecordingFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId);
        shown << uris;
    }
};

} // namespace

TEST_F(HistoryWindowTest, ShowInFolderAsksTheDesktopsFileManagerToPointAtTheFile)
{
    RecordingFileManager fileManager;
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    server.addDelivery(QStringLiteral("notes.pdf"), QByteArray(1000, 'n'));
    pointAtServer();
    start();
    QList<QUrl> opened;
    menu().setUrlOpener([&](const QUrl& url) {
        opened << url;
        return true;
    });
    signInThroughLoginPage();
    const QString filed = downloads() + QStringLiteral("/notes.pdf");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(filed); }, 60000));

    menu().historyMenuItem()->trigger();
    HistoryWindowController* window = menu().historyWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->model().rowCount() == 1; }, 20000));
    window->table()->selectRow(0);
    window->showInFolderButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fileManager.shown.isEmpty(); }, 10000));
    EXPECT_EQ(fileManager.shown, QStringList{QUrl::fromLocalFile(filed).toString()});
    EXPECT_TRUE(opened.isEmpty()) << "the folder was opened as well";

    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
}

#include "HistoryWindowTest.moc"

TEST_F(HistoryWindowTest, TheDownloadsWindowOpensTheRecentDeliveriesWithWhatArrived)
{
    server.addDelivery(QStringLiteral("rundown.pdf"), QByteArray(30000, 'r'));
    pointAtServer();
    start();
    signInThroughLoginPage();
    // The sign-in's poll fetches the delivery; the window that showed it
    // opens the history from its button.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(downloads() + QStringLiteral("/rundown.pdf")); }, 60000));
    downloadWindow().showWindow();
    QPushButton* button = downloadWindow().recentDeliveriesButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), tarnLocalizedString(QStringLiteral("RecentDeliveriesButtonText")));
    EXPECT_EQ(menu().historyWindow(), nullptr);
    button->click();
    HistoryWindowController* window = menu().historyWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->model().rowCount() == 1; }, 10000));
    EXPECT_EQ(window->model().pathAt(0), downloads() + QStringLiteral("/rundown.pdf"));
}
