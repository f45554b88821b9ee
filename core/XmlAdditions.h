#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <pugixml.hpp>

#include <memory>

// Reading the service's XML replies. Both applications parse every reply with
// the same options and read optional children through these, so that a missing
// element is "nothing" rather than an error.

// The first child element of `node` named `name`, or an empty node (false in a
// boolean test) when there is none.
pugi::xml_node safeElementForName(const pugi::xml_node& node, const QString& name);

// The text of the first child element of `node` named `name`: a null QString
// when there is no such child, the empty (non-null) text for an element
// without text.
QString safeStringValueForName(const pugi::xml_node& node, const QString& name);
// All the text inside `element`, that of nested elements included, in
// document order: an empty text for an element without any, nothing for no
// element. Gathered without recursion, whatever the depth.
QString stringValueOfElement(const pugi::xml_node& element);

// How deep elements may nest in a document these read: the service's
// documents nest three or four deep. A deeper document is refused, so that
// nothing downstream (writing it indented costs its depth for every line) is
// handed one.
inline constexpr int maximumElementDepth = 64;

// How many levels of elements `node` holds below itself: 0 when it has no
// element children, 1 when its element children have none, and so on (for a
// document its root element is the first level). Walks the tree without
// recursion, whatever its depth.
int elementDepth(const pugi::xml_node& node);

// `data` parsed as an XML document. On failure (not well-formed, no root
// element, elements nested deeper than maximumElementDepth) answers null and,
// when `error` is given, sets it to a description that names the parser's
// complaint and the byte offset, or the depth.
std::unique_ptr<pugi::xml_document> tarnXmlDocumentWithContentsOfData(const QByteArray& data, QString* error = nullptr);

// The same for the file at `path`; a file that is missing or cannot be read is
// a failure too.
std::unique_ptr<pugi::xml_document> tarnXmlDocumentWithContentsOfFile(const QString& path, QString* error = nullptr);

// The same for a file: URL. Other schemes fail with an error: documents on the
// network are fetched by the web-service clients, which then parse the bytes
// with tarnXmlDocumentWithContentsOfData.
std::unique_ptr<pugi::xml_document> tarnXmlDocumentWithContentsOfUrl(const QUrl& url, QString* error = nullptr);
