// libFuzzer target: the mapping grammar's four entry points on any bytes.
// Each returns, and what the reader accepts keeps the model's invariants:
// at most the value field named by valueType is set, readonly implies a
// declaration, and a type only comes with a declaration.
#include "assignments/serializer.h"

#include "testsupport/fuzzqtapplication.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{

using ulvoAssignments::Serializer::Component;
using ulvoAssignments::Serializer::Property;

void check(const Component& component);

void check(const Property& property)
{
    if (property.isReadonly && !property.isDeclaration)
        std::abort();
    if (!property.type.empty() && !property.isDeclaration)
        std::abort();
    if (property.valueType != Property::TextValue && !property.value.empty())
        std::abort();
    if (property.valueType != Property::ArrayValue && !property.array.empty())
        std::abort();
    if (property.valueType != Property::ComponentValue && !property.component.name.empty())
        std::abort();
    for (const Property& item : property.array) {
        if (item.valueType == Property::NoValue || !item.name.empty())
            std::abort();
        check(item);
    }
    check(property.component);
}

void check(const Component& component)
{
    for (const Property& property : component.properties)
        check(property);
    for (const Component& child : component.children)
        check(child);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const ulvoAssignments::Serializer::QmlParser parser;
    std::string error;
    Component document;
    if (parser.parse(input, document, error))
        check(document);
    Property property;
    if (parser.parseProperty(input, property, error))
        check(property);
    if (parser.parseAssignment(input, property, error))
        check(property);
    std::string text = input;
    (void)ulvoAssignments::Serializer::QmlParser::removeComments(text, error);
    return 0;
}
