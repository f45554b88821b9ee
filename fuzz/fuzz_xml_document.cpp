// Feeds arbitrary bytes to the XML reader both applications read every
// service reply with (the uploader's session replies are read by it and
// their root's name alone), then reads every element the way the readers
// do and writes the document out compact and indented, as the sidecar is.
#include "core/XmlAdditions.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Counts what is written, so that the writing is done and then forgotten.
class CountingWriter : public pugi::xml_writer {
public:
    void write(const void*, size_t size) override { written += size; }
    size_t written = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const auto document = tarnXmlDocumentWithContentsOfData(bytes, &error);
    if (!document) {
        // A refusal always says why.
        if (error.isEmpty())
            abort();
        return 0;
    }
    // The reader promises its depth bound.
    if (elementDepth(*document) > maximumElementDepth)
        abort();

    // Every element, in document order (pugixml walks without recursion).
    struct Checker : pugi::xml_tree_walker {
        bool for_each(pugi::xml_node& node) override
        {
            if (node.type() != pugi::node_element)
                return true;
            const QString text = stringValueOfElement(node);
            const pugi::xml_node first = node.first_child();
            // Names are looked up as text: one that is no UTF-8 is found
            // under no name.
            const QString name = QString::fromUtf8(first.name());
            if (first.type() == pugi::node_element && name.toUtf8() == first.name()) {
                if (safeElementForName(node, name) != first)
                    abort();
                if (safeStringValueForName(node, name) != stringValueOfElement(first))
                    abort();
            }
            if (text.isNull())
                abort();
            return true;
        }
    } checker;
    document->traverse(checker);

    CountingWriter compact;
    document->save(compact, "", pugi::format_raw);
    CountingWriter indented;
    document->save(indented, "  ");
    return 0;
}
