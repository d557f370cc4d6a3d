#pragma once
// Reads a foreign XML file (a collection of another DJ program) as a
// stream, in bounded memory, without trusting it. Opening checks the whole
// file first: bounded in size, UTF-8, well-formed, nesting within the bound,
// no entity declarations and no entity references it would have to expand;
// the same pass notes where the elements a caller names lie. Each
// later pass streams the file from its start and offers every element to a
// visitor, which skips it, enters it (its children are offered next) or
// takes it whole as a small tree; nothing else of the file is kept. An
// attribute value longer than the bound is left out with a warning, as the
// iTunes import leaves out its long values, and is not held whole on the way
// (the reader sees values and text cut past many times the bound: a 300 MB
// value costs no more than a short one). Text is not kept. Nothing here
// touches a library.

#include <QHash>
#include <QLatin1String>
#include <QString>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class QByteArray;
class QIODevice;
class QStringList;
class QXmlStreamReader;

namespace foreign
{

// Why opening failed; `None` after a good check.
enum class XmlProblem { None, Missing, Unreadable, Malformed };

struct XmlRead {
    XmlProblem problem = XmlProblem::None;
    // "line N: TEXT" for a malformed document, the system's text otherwise.
    QString error;
    explicit operator bool() const { return problem == XmlProblem::None; }
};

struct XmlStreamLimits {
    // Larger files are refused before they are read.
    std::int64_t maxFileBytes = std::int64_t { 1 } << 30;
    // Deeper element nesting is refused.
    int maxDepth = 64;
    // A longer attribute value (in UTF-16 units) is left out with a warning.
    int maxValueLength = 64 * 1024;
};

// One element as a pass read it: its qualified name, its attributes in file
// order, its number in document order (the root's is 0) and, when it was
// taken whole, its child elements. Lookups are by qualified name and answer
// as a DOM element does: an empty text for an attribute it lacks.
class XmlElement
{
public:
    QString name;
    std::vector<std::pair<QString, QString>> attributes;
    std::vector<XmlElement> children;
    std::int64_t ordinal = -1;

    bool hasAttribute(QLatin1String attributeName) const;
    QString attribute(QLatin1String attributeName) const;
    // The first child of that name, or null.
    const XmlElement* firstChild(QLatin1String childName) const;
    // The children of that name, in order.
    template <class Visit> void forEachChild(QLatin1String childName, Visit&& visit) const
    {
        for (const XmlElement& child : children)
            if (child.name == childName)
                visit(child);
    }
    // The descendants of that name in document order (not the element
    // itself), as a DOM's elementsByTagName lists them.
    template <class Visit> void forEachDescendant(QLatin1String descendantName, Visit&& visit) const
    {
        for (const XmlElement& child : children) {
            if (child.name == descendantName)
                visit(child);
            child.forEachDescendant(descendantName, visit);
        }
    }
};

// Where the check found the elements of one name, by their numbers in
// document order (-1: none): the root itself, the first child of the root,
// the first anywhere.
struct XmlPlace {
    std::int64_t root = -1;
    std::int64_t childOfRoot = -1;
    std::int64_t anywhere = -1;
    // The root when it has the name, else the root's first child of it, else the first anywhere.
    std::int64_t rootChildOrAnywhere() const { return root >= 0 ? root : childOfRoot >= 0 ? childOfRoot : anywhere; }
};

class XmlVisitor
{
public:
    enum class Take {
        Skip, // the element and everything in it are passed over
        Enter, // its children are offered next, then end() is called
        Whole, // it is read whole and handed to whole()
    };

    virtual ~XmlVisitor() = default;
    // An element starts; `element` holds its name, attributes and number,
    // no children. The root's depth is 1.
    virtual Take start(const XmlElement& element, int depth) = 0;
    // An element taken whole, with its children.
    virtual void whole(XmlElement&& element, int depth)
    {
        static_cast<void>(element);
        static_cast<void>(depth);
    }
    // An entered element ended.
    virtual void end(int depth) { static_cast<void>(depth); }
    // Polled between elements: true ends the pass as stopped.
    virtual bool shouldStop() const { return false; }
    // Something of the file was left out (a value too long).
    virtual void warning(const QString& text) { static_cast<void>(text); }
};

class XmlStream
{
public:
    enum class Pass { Done, Failed, Stopped };

    explicit XmlStream(XmlStreamLimits limits = {});
    ~XmlStream();
    XmlStream(const XmlStream&) = delete;
    XmlStream& operator=(const XmlStream&) = delete;

    // Opens a regular file and checks it whole, noting where the elements
    // of the names in `located` lie. The file stays open for the passes.
    [[nodiscard]] XmlRead open(const QString& path, const std::vector<QLatin1String>& located = {});
    // The same over bytes in memory.
    [[nodiscard]] XmlRead open(const QByteArray& bytes, const std::vector<QLatin1String>& located = {});
    // Where the check found the elements of `name` (one of those located).
    XmlPlace place(QLatin1String name) const;

    // One pass from the start of the checked file. Failed when the file no
    // longer reads as it did (error() says why).
    [[nodiscard]] Pass read(XmlVisitor& visitor);
    // "line N: TEXT" of the last failed pass.
    const QString& error() const { return m_error; }

private:
    XmlRead check(const std::vector<QLatin1String>& located);
    // The element the reader stands at, its attributes bounded: the names
    // of those left out go to `leftOut`.
    XmlElement startOf(const QXmlStreamReader& reader, std::int64_t ordinal, QStringList& leftOut);
    // Tells the visitor of the values left out, and forgets them.
    void warnLeftOut(QStringList& leftOut, XmlVisitor& visitor) const;
    // The element the reader stands at with everything in it; false on a read error.
    bool readWhole(QXmlStreamReader& reader, std::int64_t& ordinal, XmlElement& element, XmlVisitor& visitor);
    QString intern(const QString& text);
    int keptBytes() const;
    Pass failed(const QXmlStreamReader& reader, const QString& text);

    const XmlStreamLimits m_limits;
    std::unique_ptr<QIODevice> m_device;
    std::int64_t m_size = -1;
    QHash<QString, XmlPlace> m_places;
    // Element and attribute names, shared by every element that has them.
    QHash<QString, QString> m_names;
    QString m_error;
};

} // namespace foreign
