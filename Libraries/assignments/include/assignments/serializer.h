#pragma once
// The parsed form of a mapping document (a small subset of QML) and its
// reader and writer.
//
// A document is one component: imports, a type, properties, functions,
// behaviors ("X on y { ... }") and child components. A property holds a
// plain value text, a component or an array of unnamed entries. Lists keep
// every element in storage of its own, so appending to or erasing from a
// list never moves the other elements: a reference to an element stays good
// until that element itself is erased or its list is replaced. Every
// component and property carries an id of its own (`uid`), unique in the
// process; assigning one element to another copies every field but the id.
//
// Documents come from outside: the reader refuses texts beyond
// kMaxDocumentBytes, NUL bytes and brackets nested deeper than kMaxDepth,
// and runs in time linear in the text. Bytes 128-255 are ordinary
// characters (documents are UTF-8).

#include "assignments/valuelist.h"

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

namespace ulvoAssignments
{
namespace Serializer
{

inline constexpr std::size_t kMaxDocumentBytes = 8u << 20;
inline constexpr int kMaxDepth = 256;

// "function name(parameters) { body }": the parameters without whitespace
// ("a,b"), the body as written with its braces.
struct Function {
    std::string name;
    std::string parameters;
    std::string body;
    bool operator==(const Function& other) const
    {
        return name == other.name && parameters == other.parameters && body == other.body;
    }
};

// "Type on target { body }", the body kept as written with its braces.
struct Behavior {
    std::string type;
    std::string target;
    std::string body;
    bool operator==(const Behavior& other) const
    {
        return type == other.type && target == other.target && body == other.body;
    }
};

struct Property;
using Array = ValueList<Property>;

struct Component {
    Component();
    Component(const Component& other);
    Component(Component&& other) noexcept;
    Component& operator=(const Component& other);
    Component& operator=(Component&& other) noexcept;
    ~Component();

    std::string name;
    ValueList<Property> properties;
    std::vector<Function> functions;
    ValueList<Component> children;
    std::vector<Behavior> behaviors;
    std::vector<std::string> imports;
    std::uint64_t uid;

    // The first property of that name, or null.
    Property* findProperty(std::string_view name);
    const Property* findProperty(std::string_view name) const;
    // Same content (every field but the ids, recursively).
    bool sameContent(const Component& other) const;
};

struct Property {
    enum ValueType : std::int32_t { NoValue = -1, TextValue = 0, ComponentValue = 1, ArrayValue = 2 };

    Property();
    Property(const Property& other);
    Property(Property&& other) noexcept;
    Property& operator=(const Property& other);
    Property& operator=(Property&& other) noexcept;
    ~Property();

    std::string name;
    std::string type;
    std::string value;
    Component component;
    Array array;
    std::int32_t valueType = NoValue;
    bool isDeclaration = false;
    bool isReadonly = false;
    std::uint64_t uid;

    bool sameContent(const Property& other) const;
};

// A fresh id for a new element.
std::uint64_t nextUid() noexcept;

// The reader holds no data: every call builds its own state, so calls may
// run at once on any threads. No call throws.
//
// On a syntax error the three parsing calls log "Parsing failed:" with the
// rest of the comment-free text from the failing point, which also goes
// into `error`, and leave `result` unchanged; when the text merely does
// not begin with a property (or a value) they replace `result` by a
// default Property, leave `error` alone and log nothing.
class QmlParser
{
public:
    // Imports, then one object; whatever follows the object is ignored.
    [[nodiscard]] bool parse(const std::string& text, Component& result, std::string& error) const;
    // One property declaration or assignment; the rest is ignored.
    [[nodiscard]] bool parseProperty(const std::string& text, Property& result, std::string& error) const;
    // One value (array, object or text); the rest is ignored.
    [[nodiscard]] bool parseAssignment(const std::string& text, Property& result, std::string& error) const;

    // Comments out of `text` in place (strings kept, leading whitespace
    // dropped). False on a string without its closing quote: `error` then
    // holds the text from where the quote was required, `text` is kept.
    [[nodiscard]] static bool removeComments(std::string& text, std::string& error);
};

// Merging folds a parsed piece into the value being built: the source's
// name (and a property's type and value text) are appended to the target's,
// its member lists appended after the target's; nothing is matched or
// replaced. A property takes the source's value type only while it has none.
Component& operator+=(Component& target, const Component& source);
Property& operator+=(Property& target, const Property& source);

// The writer holds no data and never fails: it writes any model, also one
// the reader would not make. Its text is normalised: members are grouped
// (properties, functions, behaviors, children, each group after an empty
// line), every line is re-indented with tabs by brace depth, and a line
// break is always a single line feed.
class QmlWriter
{
public:
    // The whole document: its imports, an empty line, the root object (with
    // its children when `withChildren`), every line re-indented. Empty for a
    // root without type.
    static std::string write(const Component& component, bool withChildren);
    // One object, not indented. `inlineValue`: the object is a property's
    // value (no empty line after the imports, no line feed after "}").
    static std::string writeComponent(const Component& component, bool withChildren, bool inlineValue);
    // One property line with its line feed, not indented; empty for a plain
    // assignment without a value text.
    static std::string writeProperty(const Property& property);
    // "[ a, b]"; "[ ]" when empty.
    static std::string writeArray(const Array& array);
    // Every line's leading whitespace replaced by one tab per open brace
    // before it ("}" opening a line counts as closed); lines of whitespace
    // alone become empty; a negative depth writes no indentation.
    static std::string fixIndentation(const std::string& text);
};

// The value part of a property (the field its value type names), no line feed.
std::string writePropertyAssignment(const Property& property);
// "function name(parameters)" and the body: on the same line when the body
// is one line, else from the next line; ends with a line feed.
std::string writeFunction(const Function& function);
// "Type on target body" and a line feed.
std::string writeBehavior(const Behavior& behavior);
// The text as the contents of a QML string literal: backslashes, quotes, line
// breaks and the line and paragraph separators escaped.
QString escapedForQmlString(const QString& text);

} // namespace Serializer
} // namespace ulvoAssignments

#include <QMetaType>

// Parsed components travel to a MIDI thread by pointer in queued calls.
Q_DECLARE_METATYPE(ulvoAssignments::Serializer::Component*)
