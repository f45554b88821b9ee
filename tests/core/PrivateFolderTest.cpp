#include "core/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

mode_t modeOf(const QString& path)
{
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 07777;
}

void writeFile(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

} // namespace

TEST(PrivateFolder, IsMadeForTheUserAloneAndEmptiedOfWhatAnEarlierRunLeft)
{
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("parent/work"));
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
    writeFile(path + QStringLiteral("/left-over.part"));
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/sub")));
    // A link left inside is removed, never what it leads to.
    const QString outside = scratch.filePath(QStringLiteral("keep.txt"));
    writeFile(outside);
    ASSERT_TRUE(QFile::link(outside, path + QStringLiteral("/link")));

    {
        PrivateFolder folder;
        QString error;
        ASSERT_TRUE(folder.open(path, &error)) << error.toStdString();
        EXPECT_EQ(folder.path(), QDir::cleanPath(path));
        EXPECT_EQ(modeOf(path), mode_t(0700));
        EXPECT_EQ(QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        EXPECT_TRUE(QFile::exists(outside));

        // A second user of the same folder is refused while the first holds it.
        PrivateFolder second;
        EXPECT_FALSE(second.open(path, &error));
        EXPECT_FALSE(error.isEmpty());

        writeFile(path + QStringLiteral("/transfer.part"));
    }
    // Emptied when let go.
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("/transfer.part")));

    PrivateFolder folder;
    QString error;
    ASSERT_TRUE(folder.open(path, &error)) << error.toStdString();
    folder.remove();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(folder.path().isEmpty());
}

TEST(PrivateFolder, RefusesALinkOrAFileInItsPlace)
{
    QTemporaryDir scratch;
    const QString target = scratch.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(target));
    const QString link = scratch.filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(target, link));
    const QString file = scratch.filePath(QStringLiteral("file"));
    writeFile(file);

    for (const QString& path : {link, file}) {
        PrivateFolder folder;
        QString error;
        EXPECT_FALSE(folder.open(path, &error)) << path.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("not a folder"))) << error.toStdString();
        EXPECT_TRUE(folder.path().isEmpty());
    }
    EXPECT_TRUE(QFileInfo(target).isDir());
}

TEST(PrivateFolder, AKeptFolderHoldsWhatAnEarlierRunLeftAndIsStillTheUsersAlone)
{
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("state/downloads"));
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
    writeFile(path + QStringLiteral("/asset.part"));
    {
        PrivateFolder folder;
        QString error;
        ASSERT_TRUE(folder.open(path, &error, PrivateFolder::Contents::Kept)) << error.toStdString();
        EXPECT_EQ(modeOf(path), mode_t(0700));
        EXPECT_TRUE(QFile::exists(path + QStringLiteral("/asset.part")));
        PrivateFolder second;
        EXPECT_FALSE(second.open(path, &error, PrivateFolder::Contents::Kept)) << "one user at a time";
    }
    EXPECT_TRUE(QFile::exists(path + QStringLiteral("/asset.part"))) << "kept when let go";
}

TEST(PrivateFolder, TheStateFolderFollowsXdgStateHomeWhenItIsAnAbsolutePath)
{
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", "/var/tmp/somewhere/../state");
    EXPECT_EQ(PrivateFolder::defaultStatePath(QStringLiteral("tarn-receive")),
              QStringLiteral("/var/tmp/state/tarn-receive"));
    qputenv("XDG_STATE_HOME", "relative/state");
    EXPECT_EQ(PrivateFolder::defaultStatePath(QStringLiteral("tarn-receive")),
              QDir::homePath() + QStringLiteral("/.local/state/tarn-receive"));
    if (saved.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", saved);
}
