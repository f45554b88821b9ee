#include "core/XmlAdditions.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Parses a literal that is expected to be valid and reports the parser's message if it is not. The
// caller has to keep the returned document, because pugixml nodes are only handles into its
// memory.
std::unique_ptr<pugi::xml_document> parse(const char* xml)
{
    QString error;
    auto document = tarnXmlDocumentWithContentsOfData(QByteArray(xml), &error);
    EXPECT_TRUE(document) << qPrintable(error);
    return document;
}

// Runs `work` on a thread with a stack of 256 KiB, a thirtieth of the main
// thread's, and waits for it: a walk that recursed once per level would
// overflow it within a few thousand levels.
void onSmallStack(std::function<void()> work)
{
    std::unique_ptr<QThread> thread(QThread::create(std::move(work)));
    thread->setStackSize(256 * 1024);
    thread->start();
    thread->wait();
}

// `levels` elements "n" nested in one another.
QByteArray nested(int levels)
{
    return QByteArray("<n>").repeated(levels) + QByteArray("</n>").repeated(levels);
}

} // namespace

TEST(XmlAdditions, SafeElementForNameFindsTheFirstChildElementOfThatName)
{
    // Two elements share a name so that the first in document order can be told from the second.
    // The lookup covers the children of the node only: Reply is not found within itself, and a
    // null node gives a null node back.
    const auto document = parse("<Reply><Asset id='1'/><Other/><Asset id='2'/></Reply>");
    const pugi::xml_node reply = document->document_element();

    EXPECT_STREQ(safeElementForName(reply, QStringLiteral("Asset")).attribute("id").value(), "1");
    EXPECT_FALSE(safeElementForName(reply, QStringLiteral("Missing")));
    EXPECT_FALSE(safeElementForName(reply, QStringLiteral("Reply")));
    EXPECT_FALSE(safeElementForName(pugi::xml_node(), QStringLiteral("Asset")));
}

TEST(XmlAdditions, SafeStringValueForNameGivesTheFirstMatchingChildsTextOrNothing)
{
    // The text of Code is spread over plain text, a nested element and a CDATA section; joined in
    // document order, 4, 0 and 4 give 404.
    const auto document = parse("<Error><Message>first</Message><Message>second</Message><Empty/>"
                                "<Code>4<b>0</b><![CDATA[4]]></Code><Name>Ré</Name></Error>");
    const pugi::xml_node error = document->document_element();

    EXPECT_EQ(safeStringValueForName(error, QStringLiteral("Message")), QStringLiteral("first"));
    EXPECT_TRUE(safeStringValueForName(error, QStringLiteral("Missing")).isNull());
    const QString empty = safeStringValueForName(error, QStringLiteral("Empty"));
    // An element that is present but empty gives empty text, whereas a missing one gives null.
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(safeStringValueForName(error, QStringLiteral("Code")), QStringLiteral("404"));
    EXPECT_EQ(safeStringValueForName(error, QStringLiteral("Name")), QStringLiteral("Ré"));
}

TEST(XmlAdditions, KeepsWhiteSpaceAndResolvesCharacterReferences)
{
    // By default pugixml drops text nodes that hold nothing but white space, so the loader has to
    // ask for them to be kept. Otherwise Blank would read as empty and the root's first child
    // would be an element. The decimal reference 233 is é and the hexadecimal 41 is A.
    const auto document = parse("<r>\n  <Blank>  </Blank>\n  <Padded> a\tb </Padded>"
                                "<Refs>AT&amp;T &#233;&#x41; &lt;x&gt;</Refs></r>");
    const pugi::xml_node root = document->document_element();

    EXPECT_EQ(safeStringValueForName(root, QStringLiteral("Blank")), QStringLiteral("  "));
    EXPECT_EQ(safeStringValueForName(root, QStringLiteral("Padded")), QStringLiteral(" a\tb "));
    EXPECT_EQ(root.first_child().type(), pugi::node_pcdata);
    EXPECT_STREQ(root.first_child().value(), "\n  ");
    EXPECT_EQ(safeStringValueForName(root, QStringLiteral("Refs")), QStringLiteral("AT&T éA <x>"));
}

TEST(XmlAdditions, RefusesBytesThatAreNotOneWellFormedDocument)
{
    // Besides broken markup, the table holds input without a root element and input with two.
    // pugixml itself accepts several top-level elements, so the last case needs a check beyond its
    // parse status.
    const char* const cases[] = {
        "", "not xml", "<Reply><Message>text</Reply>", "<Reply>", "<?xml version=\"1.0\"?>", "<a/><b/>",
    };
    for (const char* bytes : cases) {
        QString error;
        EXPECT_FALSE(tarnXmlDocumentWithContentsOfData(QByteArray(bytes), &error)) << bytes;
        EXPECT_FALSE(error.isEmpty()) << bytes;
    }
    // The error argument may be left out, and a failure is then reported by the null result alone.
    EXPECT_FALSE(tarnXmlDocumentWithContentsOfData(QByteArray("<a>")));
}

TEST(XmlAdditions, ReadsDocumentsFromFilesAndFileUrls)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reply.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Reply><Status>OK</Status></Reply>\n");
    // Closed before loading so that the buffered text is on disk when the file is opened again by
    // its path.
    file.close();

    QString error;
    const auto fromFile = tarnXmlDocumentWithContentsOfFile(path, &error);
    ASSERT_TRUE(fromFile) << qPrintable(error);
    EXPECT_EQ(safeStringValueForName(fromFile->document_element(), QStringLiteral("Status")), QStringLiteral("OK"));

    const auto fromUrl = tarnXmlDocumentWithContentsOfUrl(QUrl::fromLocalFile(path), &error);
    ASSERT_TRUE(fromUrl) << qPrintable(error);
    EXPECT_STREQ(fromUrl->document_element().name(), "Reply");
}

TEST(XmlAdditions, FailsWithAnErrorForMissingUnreadableAndRemoteDocuments)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.xml"));
    const QString broken = dir.filePath(QStringLiteral("broken.xml"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The root element is never closed, so this file can be read but not parsed.
    file.write("<Reply>");
    file.close();

    QString error;
    EXPECT_FALSE(tarnXmlDocumentWithContentsOfFile(missing, &error));
    // The message has to name the path, so that a user can see which file was meant.
    EXPECT_TRUE(error.contains(missing)) << qPrintable(error);

    // Cleared before each attempt; otherwise the message of the previous failure could satisfy the
    // next check.
    error.clear();
    // A folder exists at this path, so a test for existence alone would let it through.
    EXPECT_FALSE(tarnXmlDocumentWithContentsOfFile(dir.path(), &error));
    EXPECT_FALSE(error.isEmpty());

    error.clear();
    EXPECT_FALSE(tarnXmlDocumentWithContentsOfUrl(QUrl::fromLocalFile(broken), &error));
    EXPECT_FALSE(error.isEmpty());

    error.clear();
    EXPECT_FALSE(tarnXmlDocumentWithContentsOfUrl(QUrl(QStringLiteral("https://127.0.0.1/reply.xml")), &error));
    // Only local files are loaded through a URL; a remote one fails with a message that repeats
    // it.
    EXPECT_TRUE(error.contains(QStringLiteral("https://127.0.0.1/reply.xml"))) << qPrintable(error);
}

TEST(XmlAdditions, GathersTextInDocumentOrderAcrossNestedElements)
{
    const auto document = parse("<r>1<a>2<b>3<c/></b>4<d><e>5</e></d></a>6<f/><![CDATA[7]]></r>");
    EXPECT_EQ(stringValueOfElement(document->document_element()), QStringLiteral("1234567"));
    EXPECT_EQ(safeStringValueForName(document->document_element(), QStringLiteral("a")), QStringLiteral("2345"));
    EXPECT_EQ(safeStringValueForName(document->document_element(), QStringLiteral("f")), QStringLiteral(""));
}

TEST(XmlAdditions, GathersTheTextOfElementsNestedAHundredThousandDeepWithoutExhaustingTheStack)
{
    // Built rather than parsed: the reader refuses such a document.
    pugi::xml_document document;
    pugi::xml_node node = document.append_child("e");
    for (int level = 1; level < 100000; ++level) {
        node.append_child(pugi::node_pcdata).set_value("a");
        node = node.append_child("e");
    }
    node.text().set("z");

    QString text;
    QString outer;
    onSmallStack([&] {
        text = stringValueOfElement(document.document_element());
        outer = safeStringValueForName(document, QStringLiteral("e"));
    });
    EXPECT_EQ(text.size(), 100000);
    EXPECT_EQ(text.count(QLatin1Char('a')), 99999);
    EXPECT_TRUE(text.endsWith(QStringLiteral("az")));
    EXPECT_EQ(outer, text);
}

TEST(XmlAdditions, RefusesADocumentNestedDeeperThanSixtyFourElements)
{
    struct Case {
        int levels;
        bool read;
    };
    for (const Case& c : {Case{1, true}, Case{64, true}, Case{65, false}, Case{100000, false}}) {
        QString error;
        const auto document = tarnXmlDocumentWithContentsOfData(nested(c.levels), &error);
        EXPECT_EQ(bool(document), c.read) << c.levels;
        EXPECT_EQ(error.contains(QStringLiteral("deeper than 64 levels")), !c.read) << c.levels << qPrintable(error);
    }

    // Width is no depth: many elements side by side, and text and comments
    // around them, count as one level each.
    const QByteArray wide = "<r>" + QByteArray("<a>x</a><!-- c -->").repeated(10000) + nested(63) + "</r>";
    EXPECT_TRUE(tarnXmlDocumentWithContentsOfData(wide));
    EXPECT_FALSE(tarnXmlDocumentWithContentsOfData("<r>" + nested(64) + "</r>"));
}
