#pragma once
// Reads a foreign XML file into a DOM document without trusting it: the
// file is bounded in size, a streaming pass checks the whole document first
// (well-formed, UTF-8, nesting within the bound, no entity declarations and
// no entity references it would have to expand) and only then is the DOM
// built, from a stream reader over the same bytes. Nothing here touches a
// library.

#include <QString>

#include <cstdint>

class QByteArray;
class QDomDocument;

namespace foreign
{

struct XmlLimits {
    // Larger files are refused before they are read.
    std::int64_t maxFileBytes = std::int64_t { 1 } << 30;
    // Deeper element nesting is refused.
    int maxDepth = 64;
};

// Why a read failed; `None` after a good read.
enum class XmlProblem { None, Missing, Unreadable, Malformed };

struct XmlRead {
    XmlProblem problem = XmlProblem::None;
    // "line N: TEXT" for a malformed document, the system's text otherwise.
    QString error;
    explicit operator bool() const { return problem == XmlProblem::None; }
};

// The checked document of `bytes`; `document` is left empty on failure.
[[nodiscard]] XmlRead parseXmlDocument(const QByteArray& bytes, QDomDocument& document, const XmlLimits& limits = {});
// The same for a regular file.
[[nodiscard]] XmlRead loadXmlDocument(const QString& path, QDomDocument& document, const XmlLimits& limits = {});

} // namespace foreign
