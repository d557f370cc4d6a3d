// libFuzzer target: collection XML and NML files as other programs (or
// anyone) write them, through the checked reader that builds their DOM.
// Nothing may crash, hang or grow without bound; a refused document leaves
// the DOM empty and names why.
#include "foreign/formats/xmldocument.h"

#include <QByteArray>
#include <QDomDocument>

#include <cstdint>

namespace
{

// The depth of the deepest element, without recursion.
int depthOf(const QDomDocument& document)
{
    int deepest = 0;
    int depth = 0;
    QDomNode node = document.documentElement();
    while (!node.isNull()) {
        deepest = std::max(deepest, ++depth);
        if (!node.firstChild().isNull()) {
            node = node.firstChild();
            continue;
        }
        --depth;
        while (!node.isNull() && node.nextSibling().isNull()) {
            node = node.parentNode();
            --depth;
        }
        if (!node.isNull())
            node = node.nextSibling();
    }
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    foreign::XmlLimits limits;
    limits.maxDepth = 16;
    QDomDocument document;
    const foreign::XmlRead read = foreign::parseXmlDocument(bytes, document, limits);
    if (!read && (!document.documentElement().isNull() || read.error.isEmpty()))
        __builtin_trap();
    // Text nodes sit one below the deepest element.
    if (read && depthOf(document) > limits.maxDepth + 1)
        __builtin_trap();
    return 0;
}
