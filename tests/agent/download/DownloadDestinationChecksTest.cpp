#include "download/DownloadDestinationChecks.h"

#include "core/Localization.h"
#include "download/DownloadDestinationAlerts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Remembers the one alert a failed check shows.
struct RecordedAlerts : DownloadDestinationAlerts {
    QStringList shown;

    void showInsufficientDownloadVolumeSpaceAlertForPath(const QString& path, quint64 available,
                                                         quint64 required) override
    {
        shown << QStringLiteral("download %1 %2 %3").arg(path).arg(available).arg(required);
    }
    void showInsufficientBootVolumeSpaceAlertForAvailable(quint64 available, quint64 required) override
    {
        shown << QStringLiteral("boot %1 %2").arg(available).arg(required);
    }
    MissingFolderChoice showDownloadFolderMissingAlert(const QString& folderPath) override
    {
        shown << QStringLiteral("missing %1").arg(folderPath);
        return choice;
    }
    void showDownloadFolderNotCreatedAlert(const QString& folderPath, const QString& reason) override
    {
        shown << QStringLiteral("not created %1: %2").arg(folderPath, reason);
    }
    QString chooseDownloadFolder(const QString& folderPath) override
    {
        shown << QStringLiteral("choose for %1").arg(folderPath);
        return chosen;
    }

    MissingFolderChoice choice = MissingFolderChoice::Cancel;
    QString chosen;
};

using Choice = DownloadDestinationAlerts::MissingFolderChoice;

constexpr quint64 largest = std::numeric_limits<quint64>::max();

} // namespace

TEST(DownloadDestinationChecks, TheDownloadFolderMustBeAnExistingFolder)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QDir root(temporary.path());
    ASSERT_TRUE(root.mkdir(QStringLiteral("Downloads")));
    QFile file(root.filePath(QStringLiteral("plain file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    const QString gone = root.filePath(QStringLiteral("Gone Folder"));
    const QString plain = root.filePath(QStringLiteral("plain file"));
    const struct {
        QString folder;
        bool passes;
        QString alert;
    } cases[] = {
        {root.filePath(QStringLiteral("Downloads")), true, QString()},
        {root.filePath(QStringLiteral("Downloads")) + QLatin1Char('/'), true, QString()},
        {gone, false, QStringLiteral("missing ") + gone},
        {gone + QLatin1Char('/'), false, QStringLiteral("missing ") + gone + QLatin1Char('/')},
        {plain, false, QStringLiteral("missing ") + plain},
        {QString(), false, QStringLiteral("missing ")},
    };
    for (const auto& c : cases) {
        RecordedAlerts alerts;
        EXPECT_EQ(DownloadDestinationChecks::checkDownloadFolder(c.folder, alerts), c.passes) << qPrintable(c.folder);
        EXPECT_EQ(alerts.shown, c.alert.isNull() ? QStringList() : QStringList{c.alert}) << qPrintable(c.folder);
    }
    EXPECT_FALSE(QFileInfo::exists(gone)) << "a cancelled check made the folder";
}

TEST(DownloadDestinationChecks, AMissingFolderIsCreatedOrReplacedAsTheUserChooses)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QDir root(temporary.path());
    ASSERT_TRUE(root.mkdir(QStringLiteral("Elsewhere")));
    const QString elsewhere = root.filePath(QStringLiteral("Elsewhere"));
    QFile file(root.filePath(QStringLiteral("plain file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    const struct {
        const char* what;
        QString folder;
        Choice choice;
        QString chosen;
        bool passes;
        // The folder the setter was given; null when it was not called.
        QString stored;
        bool madeFolder;
        bool asksForAFolder;
        // Why the folder could not be created; null when that was not tried
        // or worked.
        QString notCreated;
    } cases[] = {
        {"created with its parents", root.filePath(QStringLiteral("Station/Incoming/Downloads")), Choice::Create,
         QString(), true, QString(), true, false, QString()},
        {"a plain file in its way", root.filePath(QStringLiteral("plain file")), Choice::Create, QString(), false,
         QString(), false, false,
         filledFormat(tarnLocalizedString(QStringLiteral("DownloadFolderIsAFileReason")),
                      {root.filePath(QStringLiteral("plain file"))})},
        {"a plain file above it", root.filePath(QStringLiteral("plain file/Downloads")), Choice::Create, QString(),
         false, QString(), false, false,
         filledFormat(tarnLocalizedString(QStringLiteral("DownloadFolderIsAFileReason")),
                      {root.filePath(QStringLiteral("plain file"))})},
        {"another folder chosen", root.filePath(QStringLiteral("Gone")), Choice::ChooseAnother, elsewhere, true,
         elsewhere, false, true, QString()},
        {"none chosen", root.filePath(QStringLiteral("Gone")), Choice::ChooseAnother, QString(), false, QString(),
         false, true, QString()},
        {"a chosen folder that is not there", root.filePath(QStringLiteral("Gone")), Choice::ChooseAnother,
         root.filePath(QStringLiteral("Nowhere")), false, QString(), false, true, QString()},
        {"cancelled", root.filePath(QStringLiteral("Gone")), Choice::Cancel, elsewhere, false, QString(), false, false,
         QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordedAlerts alerts;
        alerts.choice = c.choice;
        alerts.chosen = c.chosen;
        QString stored;
        EXPECT_EQ(DownloadDestinationChecks::checkDownloadFolder(c.folder, alerts,
                                                                 [&](const QString& folder) { stored = folder; }),
                  c.passes);
        EXPECT_EQ(stored, c.stored);
        QStringList expected{QStringLiteral("missing ") + c.folder};
        if (c.asksForAFolder)
            expected << QStringLiteral("choose for ") + c.folder;
        if (!c.notCreated.isNull())
            expected << QStringLiteral("not created %1: %2").arg(c.folder, c.notCreated);
        EXPECT_EQ(alerts.shown, expected);
        EXPECT_EQ(QFileInfo(c.folder).isDir(), c.madeFolder);
    }
}

TEST(DownloadDestinationChecks, RequiredSpaceCountsAnEncryptedFileTwiceAndKeepsAMargin)
{
    const struct {
        std::optional<quint64> size;
        bool encrypted;
        quint64 required;
    } cases[] = {
        {1000u, false, 103400u},
        {1000u, true, 104400u},
        {std::nullopt, true, 102400u},
        {0u, false, 102400u},
        {largest - 102400, false, largest},
        {largest - 102399, false, largest},
        {largest / 2 + 1, true, largest},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DownloadDestinationChecks::requiredFreeSpace(c.size, c.encrypted), c.required)
            << c.size.value_or(0) << " " << c.encrypted;
}

TEST(DownloadDestinationChecks, FreeSpaceIsCheckedOnTheTemporaryVolumeFirst)
{
    const QString temporary = QStringLiteral("/volumes/startup/tarn");
    const QString destination = QStringLiteral("/volumes/music/Downloads");
    const struct {
        quint64 temporaryFree;
        quint64 destinationFree;
        bool encrypted;
        bool passes;
        const char* alert;
    } cases[] = {
        {104400, 104400, true, true, nullptr},
        {104399, 1u << 30, true, false, "boot 104399 104400"},
        {0, 0, false, false, "boot 0 103400"},
        {1u << 30, 103399, false, false, "download /volumes/music/Downloads 103399 103400"},
        {1u << 30, 103400, true, false, "download /volumes/music/Downloads 103400 104400"},
    };
    for (const auto& c : cases) {
        RecordedAlerts alerts;
        const auto freeSpace = [&](const QString& path) {
            return path == temporary ? c.temporaryFree : path == destination ? c.destinationFree : 0;
        };
        EXPECT_EQ(
            DownloadDestinationChecks::checkFreeSpace(1000u, c.encrypted, temporary, destination, alerts, freeSpace),
            c.passes)
            << c.temporaryFree << " " << c.destinationFree;
        EXPECT_EQ(alerts.shown, c.alert ? QStringList{QString::fromUtf8(c.alert)} : QStringList())
            << c.temporaryFree << " " << c.destinationFree;
    }
}

TEST(DownloadDestinationChecks, MeasuresTheFreeSpaceOfARealVolume)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const quint64 free = DownloadDestinationChecks::freeSpaceForPath(temporary.path());
    ASSERT_GT(free, DownloadDestinationChecks::freeSpaceMargin) << "the test needs some room on its volume";
    EXPECT_LE(free, quint64(QStorageInfo(temporary.path()).bytesTotal()));
    EXPECT_EQ(DownloadDestinationChecks::freeSpaceForPath(QString()), 0u);

    RecordedAlerts alerts;
    EXPECT_TRUE(DownloadDestinationChecks::checkFreeSpace(0u, false, temporary.path(), temporary.path(), alerts));
    EXPECT_TRUE(alerts.shown.isEmpty());
    // Twice the free space can never fit, whatever else writes to the volume meanwhile.
    EXPECT_FALSE(DownloadDestinationChecks::checkFreeSpace(free, true, temporary.path(), temporary.path(), alerts));
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_TRUE(alerts.shown.first().startsWith(QStringLiteral("boot "))) << qPrintable(alerts.shown.first());
}
