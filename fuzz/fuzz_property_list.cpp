// Feeds arbitrary bytes to the property-list reader (XML and binary, as the
// session, metadata and resume files are read) and turns what it accepts
// into Qt values and back.
#include "core/PropertyList.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const PropertyList::Node root = PropertyList::parse(bytes, &error);
    // A refusal always says why.
    if (!root) {
        if (error.isEmpty())
            std::abort();
        return 0;
    }
    const QVariant value = PropertyList::toVariant(root.get());
    (void)PropertyList::toXml(root.get());
    // What was read can be written again, or the writer says why not.
    QString problem;
    const PropertyList::Node again = PropertyList::fromVariant(value, &problem);
    if (!again && problem.isEmpty())
        std::abort();
    return 0;
}
