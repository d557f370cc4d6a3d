#include "assignments/serializer.h"

namespace ulvoAssignments
{
namespace Serializer
{
namespace
{

// The writers append into one buffer, so a deep document is not copied once
// per level.
void appendComponent(std::string& out, const Component& component, bool withChildren, bool inlineValue);

void appendAssignment(std::string& out, const Property& property);

void appendArray(std::string& out, const Array& array)
{
    out += "[ ";
    bool first = true;
    for (const Property& item : array) {
        if (!first)
            out += ", ";
        first = false;
        appendAssignment(out, item);
    }
    out += ']';
}

void appendAssignment(std::string& out, const Property& property)
{
    switch (property.valueType) {
    case Property::ArrayValue:
        appendArray(out, property.array);
        break;
    case Property::ComponentValue:
        appendComponent(out, property.component, true, true);
        break;
    case Property::TextValue:
        out += property.value;
        break;
    default:
        break;
    }
}

void appendProperty(std::string& out, const Property& property)
{
    const std::size_t start = out.size();
    if (property.isReadonly)
        out += "readonly ";
    if (property.isDeclaration) {
        out += "property ";
        out += property.type;
        out += ' ';
    }
    const std::size_t nameAt = out.size();
    out += property.name;
    out += ": ";
    const std::size_t valueAt = out.size();
    appendAssignment(out, property);
    if (out.size() > valueAt) {
        out += '\n';
    } else if (property.isDeclaration) {
        out.resize(nameAt + property.name.size());
        out += '\n';
    } else {
        // A plain assignment without a value is dropped.
        out.resize(start);
    }
}

void appendFunction(std::string& out, const Function& function)
{
    out += "function ";
    out += function.name;
    out += '(';
    out += function.parameters;
    out += ')';
    out += function.body.find('\n') != std::string::npos ? '\n' : ' ';
    out += function.body;
    out += '\n';
}

void appendBehavior(std::string& out, const Behavior& behavior)
{
    out += behavior.type;
    out += " on ";
    out += behavior.target;
    out += ' ';
    out += behavior.body;
    out += '\n';
}

void appendComponent(std::string& out, const Component& component, bool withChildren, bool inlineValue)
{
    if (component.name.empty())
        return;
    for (const std::string& import : component.imports) {
        out += "import ";
        out += import;
        out += '\n';
    }
    if (!inlineValue)
        out += '\n';
    out += component.name;
    out += " {\n";
    for (const Property& property : component.properties)
        appendProperty(out, property);
    if (!component.functions.empty()) {
        out += '\n';
        for (const Function& function : component.functions)
            appendFunction(out, function);
    }
    if (!component.behaviors.empty()) {
        out += '\n';
        for (const Behavior& behavior : component.behaviors)
            appendBehavior(out, behavior);
    }
    if (withChildren)
        for (const Component& child : component.children)
            appendComponent(out, child, true, false);
    out += '}';
    if (!inlineValue)
        out += '\n';
}

bool isLeadingSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

Component& operator+=(Component& target, const Component& source)
{
    target.name += source.name;
    for (const Property& property : source.properties)
        target.properties.append(property);
    target.functions.insert(target.functions.end(), source.functions.begin(), source.functions.end());
    for (const Component& child : source.children)
        target.children.append(child);
    target.behaviors.insert(target.behaviors.end(), source.behaviors.begin(), source.behaviors.end());
    target.imports.insert(target.imports.end(), source.imports.begin(), source.imports.end());
    return target;
}

Property& operator+=(Property& target, const Property& source)
{
    target.name += source.name;
    target.type += source.type;
    target.value += source.value;
    target.component += source.component;
    for (const Property& item : source.array)
        target.array.append(item);
    if (target.valueType == Property::NoValue)
        target.valueType = source.valueType;
    return target;
}

std::string QmlWriter::write(const Component& component, bool withChildren)
{
    return fixIndentation(writeComponent(component, withChildren, false));
}

std::string QmlWriter::writeComponent(const Component& component, bool withChildren, bool inlineValue)
{
    std::string out;
    appendComponent(out, component, withChildren, inlineValue);
    return out;
}

std::string QmlWriter::writeProperty(const Property& property)
{
    std::string out;
    appendProperty(out, property);
    return out;
}

std::string QmlWriter::writeArray(const Array& array)
{
    std::string out;
    appendArray(out, array);
    return out;
}

std::string QmlWriter::fixIndentation(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    long depth = 0;
    bool atLineStart = true;
    for (const char c : text) {
        if (atLineStart) {
            if (c == '\n') {
                out += c;
                continue;
            }
            if (isLeadingSpace(c))
                continue;
            const long tabs = c == '}' ? depth - 1 : depth;
            if (tabs > 0)
                out.append(static_cast<std::size_t>(tabs), '\t');
            atLineStart = false;
        }
        out += c;
        if (c == '{')
            ++depth;
        else if (c == '}')
            --depth;
        else if (c == '\n')
            atLineStart = true;
    }
    return out;
}

std::string writePropertyAssignment(const Property& property)
{
    std::string out;
    appendAssignment(out, property);
    return out;
}

std::string writeFunction(const Function& function)
{
    std::string out;
    appendFunction(out, function);
    return out;
}

std::string writeBehavior(const Behavior& behavior)
{
    std::string out;
    appendBehavior(out, behavior);
    return out;
}

QString escapedForQmlString(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (c == QChar(0x2028) || c == QChar(0x2029))
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace Serializer
} // namespace ulvoAssignments
