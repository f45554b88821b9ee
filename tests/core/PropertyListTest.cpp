#include "core/PropertyList.h"

#include "support/BinaryPropertyList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace BinaryPropertyList;

TEST(PropertyListParse, ReadsABinaryDictionaryWithWideTexts)
{
    const PropertyList::Node root = PropertyList::parse(
        binaryDictionary(unicodeString(QStringLiteral("cl\u00e9")), unicodeString(QStringLiteral("v\u00e4lue"))));
    ASSERT_TRUE(root);
    EXPECT_EQ(PropertyList::toVariant(root.get()).toMap(),
              (QVariantMap{{QStringLiteral("cl\u00e9"), QStringLiteral("v\u00e4lue")}}));
}

TEST(PropertyListParse, RefusesANullCharacterInsideATextOrAKey)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const QString withNull = QStringLiteral("\u00e9") + QChar::Null + QStringLiteral("x");
    const Case cases[] = {
        {"wide value", binaryDictionary(asciiString("key"), unicodeString(withNull))},
        {"wide key", binaryDictionary(unicodeString(withNull), asciiString("value"))},
        {"narrow value", binaryDictionary(asciiString("key"), asciiString(QByteArray("a\0b", 3)))},
        {"narrow key", binaryDictionary(asciiString(QByteArray("a\0b", 3)), asciiString("value"))},
        {"xml value", QByteArray("<plist><dict><key>k</key><string>a\0b</string></dict></plist>", 60)},
        {"xml key", QByteArray("<plist><dict><key>a\0b</key><string>v</string></dict></plist>", 60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(PropertyList::parse(c.bytes, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("null character"))) << qPrintable(error);

        QTemporaryDir folder;
        const QString path = QDir(folder.path()).filePath(QStringLiteral("data.plist"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        EXPECT_FALSE(PropertyList::readDictionary(path));
    }
}
