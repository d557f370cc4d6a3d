#include "assignments/serializer.h"

namespace ulvoAssignments
{
namespace Serializer
{
namespace
{

constexpr int kIndent = 4;

std::string indent(int level)
{
    return std::string(static_cast<std::size_t>(level * kIndent), ' ');
}

std::string componentText(const Component& component, bool withChildren, int level);

std::string propertyText(const Property& property, int level);

// An empty text value is written as ";": without it the next line would
// read as a property's value, and "[ ]" as an array without that entry.
std::string valueText(const Property& property, int level)
{
    switch (property.valueType) {
    case Property::TextValue:
        return property.value.empty() ? std::string(";") : property.value;
    case Property::ComponentValue: {
        std::string text = componentText(property.component, true, level);
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
    case Property::ArrayValue: {
        std::string text = "[ ";
        bool first = true;
        for (const Property& entry : property.array) {
            if (!first)
                text += ", ";
            first = false;
            text += valueText(entry, level);
        }
        return text + "]";
    }
    default:
        return {};
    }
}

// The property's line without indentation; the lines of a component value
// are indented for `level`.
std::string propertyText(const Property& property, int level)
{
    const bool hasValue = property.valueType >= Property::TextValue && property.valueType <= Property::ArrayValue;
    if (!hasValue && !property.isDeclaration)
        return {};
    std::string text;
    if (property.isReadonly)
        text += "readonly ";
    if (property.isDeclaration)
        text += "property " + property.type + " ";
    text += property.name;
    if (hasValue)
        text += ": " + valueText(property, level);
    return text + "\n";
}

// "Type {" ... "}\n"; the body indented one level below `level`.
std::string componentText(const Component& component, bool withChildren, int level)
{
    if (component.name.empty())
        return {};
    const std::string inner = indent(level + 1);
    std::string text = component.name + " {\n";
    for (const Property& property : component.properties) {
        const std::string line = propertyText(property, level + 1);
        if (!line.empty())
            text += inner + line;
    }
    if (!component.functions.empty()) {
        text += "\n";
        for (const Function& function : component.functions)
            text += inner + "function " + function.name + "(" + function.parameters + ") " + function.body + "\n";
    }
    if (!component.behaviors.empty()) {
        text += "\n";
        for (const Behavior& behavior : component.behaviors)
            text += inner + behavior.type + " on " + behavior.target + " " + behavior.body + "\n";
    }
    if (withChildren)
        for (const Component& child : component.children)
            text += inner + componentText(child, true, level + 1);
    return text + indent(level) + "}\n";
}

} // namespace

std::string QmlWriter::write(const Component& component, bool withChildren)
{
    if (component.name.empty())
        return {};
    std::string text;
    for (const std::string& import : component.imports)
        text += "import " + import + "\n";
    if (!component.imports.empty())
        text += "\n";
    return text + componentText(component, withChildren, 0);
}

std::string QmlWriter::writeProperty(const Property& property)
{
    return propertyText(property, 0);
}

} // namespace Serializer
} // namespace ulvoAssignments
