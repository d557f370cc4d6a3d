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
// kMaxDocumentBytes, NUL bytes and nesting deeper than kMaxDepth, and runs
// in time linear in the text.

#include "assignments/valuelist.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ulvoAssignments
{
namespace Serializer
{

inline constexpr std::size_t kMaxDocumentBytes = 8u << 20;
inline constexpr int kMaxDepth = 64;

// A function or signal declaration, kept as its text.
struct Function {
    std::string text;
    bool operator==(const Function& other) const { return text == other.text; }
};

// A property value source ("NumberAnimation on x { ... }"), kept as its text.
struct Behavior {
    std::string text;
    bool operator==(const Behavior& other) const { return text == other.text; }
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

    std::string type;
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
    enum ValueType : std::int32_t { NotSet = -1, Plain = 0, Object = 1, List = 2 };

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
    std::int32_t valueType = NotSet;
    bool isDefinition = false;
    bool isReadonly = false;
    std::uint64_t uid;

    bool sameContent(const Property& other) const;
};

// A fresh id for a new element.
std::uint64_t nextUid() noexcept;

class QmlParser
{
public:
    // A whole document into `target` (replaced only on success). False on a
    // syntax error: logs "Parsing failed:" with the rest of the input from
    // the failing point, which also goes into `error`.
    [[nodiscard]] bool parse(const std::string& input, Component& target, std::string& error);
    // One property in the form writeProperty writes.
    [[nodiscard]] bool parseProperty(const std::string& input, Property& target, std::string& error);
    // One value as an array entry takes it (plain text, component, array).
    [[nodiscard]] bool parseAssignment(const std::string& input, Property& target, std::string& error);

    // Comments out of `input` (strings kept); false on an unterminated
    // comment or string.
    static bool removeComments(const std::string& input, std::string& output, std::string& error);
};

class QmlWriter
{
public:
    // The component re-indented: imports, an empty line, "Type {", the
    // property lines, the functions and the behaviors (each group after an
    // empty line), the children when `withChildren`, "}". Empty for a
    // component without type.
    static std::string write(const Component& component, bool withChildren);
    // One property line, ending with a line feed; empty for a property with
    // neither a value nor a definition.
    static std::string writeProperty(const Property& property);
};

} // namespace Serializer
} // namespace ulvoAssignments
