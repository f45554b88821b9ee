#include "core/SafePaths.h"

#include <QDir>

#include <gtest/gtest.h>

TEST(SafePaths, APlainFileNameStaysDirectlyInsideItsFolder)
{
    const struct {
        QString name;
        bool plain;
    } cases[] = {
        {QStringLiteral("take 1.wav"), true},   {QStringLiteral(".hidden"), true},
        {QStringLiteral("..."), true},          {QString(), false},
        {QStringLiteral("."), false},           {QStringLiteral(".."), false},
        {QStringLiteral("../x"), false},        {QStringLiteral("a/b"), false},
        {QStringLiteral("/etc/passwd"), false}, {QStringLiteral("a") + QChar::Null + QStringLiteral("b"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafePaths::isPlainFileName(c.name), c.plain) << c.name.toStdString();
}

TEST(SafePaths, IsInsideMeansBelowTheFolderAfterCleaning)
{
    const struct {
        QString path;
        QString folder;
        bool inside;
    } cases[] = {
        {QStringLiteral("/cache/a.wav"), QStringLiteral("/cache"), true},
        {QStringLiteral("/cache/sub/a.wav"), QStringLiteral("/cache/"), true},
        {QStringLiteral("/cache"), QStringLiteral("/cache"), false},
        {QStringLiteral("/cache-other/a.wav"), QStringLiteral("/cache"), false},
        {QStringLiteral("/cache/../etc/passwd"), QStringLiteral("/cache"), false},
        {QStringLiteral("/cache/./a.wav"), QStringLiteral("/cache/."), true},
        {QString(), QStringLiteral("/cache"), false},
        {QStringLiteral("/cache/a.wav"), QString(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafePaths::isInside(c.path, c.folder), c.inside)
            << c.path.toStdString() << " in " << c.folder.toStdString();

    // A relative path is taken from the working folder.
    EXPECT_TRUE(SafePaths::isInside(QStringLiteral("a.wav"), QDir::currentPath()));
}
