#include "app/ResumeFile.h"

#include "support/BinaryPropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>

#include <gtest/gtest.h>

#include <limits>

namespace {

// {"uploadGUID": "0f8b…", "song.wav": {"assetGUID": "7d1c…", "assetMetadata": {"title": "Song", "trackNumber": 3}}}
// in the binary property-list format.
const QByteArray binaryResumeFile = QByteArray::fromBase64(
    "YnBsaXN0MDDSAQIDDFhzb25nLndhdlp1cGxvYWRHVUlE0gQFBgdZYXNzZXRHVUlEXWFzc2V0TWV0YWRhdGFfECQ3ZDFjMmIzYS0xMTExLTIyMjIt"
    "MzMzMy00NDQ0NTU1NTY2NjbSCAkKC1V0aXRsZVt0cmFja051bWJlclRTb25nEANfECQwZjhiNmMxZS0zYTJkLTRiOGUtOWM3Zi01ZDFlMmEzYjRj"
    "NWQIDRYhJjA+ZWpwfIGDAAAAAAAAAQEAAAAAAAAADQAAAAAAAAAAAAAAAAAAAKo=");

const QString token = QStringLiteral("0f8b6c1e-3a2d-4b8e-9c7f-5d1e2a3b4c5d");

class ResumeFileTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QByteArray contents() const
    {
        QFile file(resume.path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void setContents(const QByteArray& bytes) const
    {
        QFile file(resume.path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QTemporaryDir folder;
    ResumeFile resume{folder.filePath(QStringLiteral("data.plist"))};
};

TEST_F(ResumeFileTest, KeepsEveryKindOfValueThroughAWriteAndARead)
{
    const QVariantMap metadata{
        {"title", "Ünïcode & <markup>"},
        {"trackNumber", 3},
        {"offset", qint64(-5)},
        {"size", quint64(std::numeric_limits<quint64>::max())},
        {"isShared", true},
        {"rate", 29.97},
        {"genres", QVariantList{"Rock", "Pop"}},
        {"cancon", QVariantMap{{"a", 0}, {"none", QVariantList{}}}},
        {"cover", QByteArray("\0\x01\xff", 3)},
        {"released", QDateTime(QDate(2009, 6, 1), QTime(12, 30), QTimeZone::utc())},
    };
    const QVariantMap organization{{"id", 7}, {"name", "Fenwhist Records"}};

    ASSERT_TRUE(resume.writeObject(token, ResumeFile::uploadGUIDKey));
    ASSERT_TRUE(resume.writeObject(organization, ResumeFile::currentOrganizationKey));
    ASSERT_TRUE(resume.writeObject(ResumeFile::assetEntry("7d1c", metadata), "song.wav"));

    const std::optional<QVariantMap> read = resume.read();
    ASSERT_TRUE(read);
    EXPECT_EQ(*read,
              (QVariantMap{{"uploadGUID", token},
                           {"currentOrganization", organization},
                           {"song.wav", QVariantMap{{"assetGUID", "7d1c"}, {"assetMetadata", metadata}}}}));
    EXPECT_TRUE(contents().startsWith("<?xml")) << contents().left(40).constData();
    // The atomic replace leaves no temporary file behind.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"data.plist"});
}

TEST_F(ResumeFileTest, AMissingFileReadsAsNothingAndIsStartedByAWriteOnly)
{
    testing::internal::CaptureStderr();
    EXPECT_FALSE(resume.read());
    EXPECT_TRUE(resume.removeObject("song.wav"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(QFile::exists(resume.path()));

    ASSERT_TRUE(resume.writeObject(token, ResumeFile::uploadGUIDKey));
    EXPECT_EQ(resume.read(), (QVariantMap{{"uploadGUID", token}}));
}

TEST_F(ResumeFileTest, RemovingAnEntryKeepsTheOthers)
{
    ASSERT_TRUE(resume.writeObject(token, ResumeFile::uploadGUIDKey));
    ASSERT_TRUE(resume.writeObject(ResumeFile::assetEntry("a", {}), "one.wav"));
    ASSERT_TRUE(resume.writeObject(ResumeFile::assetEntry("b", {}), "two.wav"));

    EXPECT_TRUE(resume.removeObject("one.wav"));
    EXPECT_TRUE(resume.removeObject("never-there.wav"));

    const std::optional<QVariantMap> read = resume.read();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->keys(), (QStringList{"two.wav", "uploadGUID"}));
}

TEST_F(ResumeFileTest, ReadsTheBinaryFormatAndRewritesItAsXmlWithItsRecords)
{
    setContents(binaryResumeFile);
    const QVariantMap song{{"assetGUID", "7d1c2b3a-1111-2222-3333-444455556666"},
                           {"assetMetadata", QVariantMap{{"title", "Song"}, {"trackNumber", 3}}}};
    EXPECT_EQ(resume.read(), (QVariantMap{{"uploadGUID", token}, {"song.wav", song}}));

    ASSERT_TRUE(resume.writeObject(QVariantMap{{"id", 7}}, ResumeFile::currentOrganizationKey));

    EXPECT_TRUE(contents().startsWith("<?xml"));
    EXPECT_EQ(
        resume.read(),
        (QVariantMap{{"uploadGUID", token}, {"song.wav", song}, {"currentOrganization", QVariantMap{{"id", 7}}}}));
}

TEST_F(ResumeFileTest, EntriesOfUnexpectedTypesSurviveAWriteOfAnotherEntry)
{
    setContents(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>uploadGUID</key><integer>12</integer>
<key>currentOrganization</key><string>Fenwhist</string>
<key>song.wav</key><array><date>2011-02-03T04:05:06Z</date><data>AAH/</data><real>-0.5</real></array>
</dict></plist>)");
    const std::optional<QVariantMap> before = resume.read();
    ASSERT_TRUE(before);
    EXPECT_EQ(before->value("song.wav").toList().value(0).toDateTime(),
              QDateTime(QDate(2011, 2, 3), QTime(4, 5, 6), QTimeZone::utc()));

    ASSERT_TRUE(resume.writeObject(ResumeFile::assetEntry("b", {}), "two.wav"));

    std::optional<QVariantMap> after = resume.read();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->take("two.wav"), ResumeFile::assetEntry("b", {}));
    EXPECT_EQ(*after, *before);
}

struct BadFile {
    const char* name;
    QByteArray bytes;
    int format;
};

TEST_F(ResumeFileTest, AFileThatCannotBeReadIsNeverReplaced)
{
    const BadFile cases[] = {
        {"empty", QByteArray(), 0},
        {"truncated xml", R"(<?xml version="1.0"?><plist version="1.0"><dict><key>uploadGUID</key><string>ab)", 100},
        {"not a property list", "uploadGUID = 42", 100},
        {"truncated binary", binaryResumeFile.left(binaryResumeFile.size() - 20), 200},
        {"binary header only", binaryResumeFile.left(8), 200},
        {"binary with a null character in a text",
         BinaryPropertyList::binaryDictionary(
             BinaryPropertyList::asciiString("uploadGUID"),
             BinaryPropertyList::unicodeString(QStringLiteral("\u00e9") + QChar::Null)),
         200},
        {"array root", R"(<plist version="1.0"><array><string>song.wav</string></array></plist>)", 100},
    };
    for (const BadFile& bad : cases) {
        SCOPED_TRACE(bad.name);
        setContents(bad.bytes);

        testing::internal::CaptureStderr();
        EXPECT_FALSE(resume.read());
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("Error reading plist: "), std::string::npos) << log;
        EXPECT_NE(log.find(", format: " + std::to_string(bad.format)), std::string::npos) << log;

        testing::internal::CaptureStderr();
        EXPECT_FALSE(resume.writeObject(token, ResumeFile::uploadGUIDKey));
        EXPECT_FALSE(resume.removeObject("song.wav"));
        log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("Error writing plist: "), std::string::npos) << log;
        EXPECT_EQ(contents(), bad.bytes);
    }
}

TEST_F(ResumeFileTest, AValueWithoutPropertyListFormChangesNothing)
{
    ASSERT_TRUE(resume.writeObject(token, ResumeFile::uploadGUIDKey));
    const QByteArray before = contents();
    const QVariant values[] = {
        QVariant(),
        QVariant(QString()),
        QVariant(QUrl("https://tarn.example")),
        QVariantList{"fine", QVariant()},
        QVariantMap{{"nested", QVariantMap{{"link", QUrl("file:///tmp")}}}},
    };
    for (const QVariant& value : values) {
        SCOPED_TRACE(value.typeName() ? value.typeName() : "invalid");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(resume.writeObject(value, "song.wav"));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("Error writing plist: "), std::string::npos) << log;
        EXPECT_EQ(contents(), before);
    }
}

TEST_F(ResumeFileTest, AnEntryHoldingNothingIsLeftOutOfADictionary)
{
    ASSERT_TRUE(resume.writeObject(QVariantMap{{"title", "Song"}, {"artist", QString()}, {"album", QVariant()}},
                                   ResumeFile::assetMetadataKey));
    EXPECT_EQ(resume.read(), (QVariantMap{{"assetMetadata", QVariantMap{{"title", "Song"}}}}));
}

TEST_F(ResumeFileTest, AWriteIntoAMissingFolderFailsAndSaysSo)
{
    const ResumeFile nowhere(folder.filePath(QStringLiteral("gone/data.plist")));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(nowhere.writeObject(token, ResumeFile::uploadGUIDKey));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Error writing plist: "), std::string::npos) << log;
}

} // namespace
