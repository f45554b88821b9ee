#include "core/XmlAdditions.h"

#include <QFile>

#include <algorithm>

namespace {

// Whitespace-only text stays in the tree as nodes (parse_ws_pcdata) and text
// keeps its outer blanks (parse_trim_pcdata is off). Character references are
// resolved (parse_escapes, in parse_default): readers get "é" for "&#233;" and
// "&" for "&amp;". pugixml cannot keep a reference's spelling and also give its
// character; without parse_escapes every value would carry the raw "&amp;",
// and writing a document out escapes the markup characters again, so the
// characters survive a round trip even though the spelling does not.
constexpr unsigned int parseOptions = pugi::parse_default | pugi::parse_ws_pcdata;

// The string value of an element: all the text inside it, in document order,
// that of nested elements included. A walk over the tree's own links (first
// child, next sibling, parent) rather than a recursion: a reply nested a
// hundred thousand deep must not exhaust the stack.
void appendText(const pugi::xml_node& element, QByteArray& text)
{
    pugi::xml_node node = element.first_child();
    while (node) {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
            text.append(node.value());
        if (node.type() == pugi::node_element && node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (!node.next_sibling() && node.parent() != element)
            node = node.parent();
        node = node.next_sibling();
    }
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

int elementDepth(const pugi::xml_node& node)
{
    int deepest = 0;
    int depth = 0;
    pugi::xml_node current = node.first_child();
    while (current) {
        const bool isElement = current.type() == pugi::node_element;
        if (isElement)
            deepest = std::max(deepest, depth + 1);
        if (isElement && current.first_child()) {
            ++depth;
            current = current.first_child();
            continue;
        }
        while (!current.next_sibling() && current.parent() != node) {
            current = current.parent();
            --depth;
        }
        current = current.next_sibling();
    }
    return deepest;
}

pugi::xml_node safeElementForName(const pugi::xml_node& node, const QString& name)
{
    const QByteArray utf8 = name.toUtf8();
    return node.child(utf8.constData());
}

QString safeStringValueForName(const pugi::xml_node& node, const QString& name)
{
    return stringValueOfElement(safeElementForName(node, name));
}

QString stringValueOfElement(const pugi::xml_node& element)
{
    if (!element)
        return {};
    QByteArray text;
    appendText(element, text);
    return text.isEmpty() ? QStringLiteral("") : QString::fromUtf8(text);
}

std::unique_ptr<pugi::xml_document> tarnXmlDocumentWithContentsOfData(const QByteArray& data, QString* error)
{
    auto document = std::make_unique<pugi::xml_document>();
    const pugi::xml_parse_result result
        = document->load_buffer(data.constData(), static_cast<size_t>(data.size()), parseOptions);
    if (!result) {
        setError(error,
                 QStringLiteral("The XML document is not well-formed: %1 at offset %2.")
                     .arg(QString::fromUtf8(result.description()))
                     .arg(result.offset));
        return nullptr;
    }
    // pugixml takes a second top-level element without complaint; a reply
    // made of two documents run together is not one document.
    const auto elements = document->children();
    if (std::count_if(elements.begin(), elements.end(),
                      [](const pugi::xml_node& node) { return node.type() == pugi::node_element; })
        > 1) {
        setError(error, QStringLiteral("The XML document is not well-formed: it has more than one root element."));
        return nullptr;
    }
    if (elementDepth(*document) > maximumElementDepth) {
        setError(error,
                 QStringLiteral("The XML document nests its elements deeper than %1 levels.").arg(maximumElementDepth));
        return nullptr;
    }
    return document;
}

std::unique_ptr<pugi::xml_document> tarnXmlDocumentWithContentsOfFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("The XML document %1 cannot be read: %2.").arg(path, file.errorString()));
        return nullptr;
    }
    return tarnXmlDocumentWithContentsOfData(file.readAll(), error);
}

std::unique_ptr<pugi::xml_document> tarnXmlDocumentWithContentsOfUrl(const QUrl& url, QString* error)
{
    if (!url.isLocalFile()) {
        setError(error, QStringLiteral("The XML document at %1 is not a local file.").arg(url.toDisplayString()));
        return nullptr;
    }
    return tarnXmlDocumentWithContentsOfFile(url.toLocalFile(), error);
}
