#include "assignments/serializer.h"

#include <atomic>

namespace ulvoAssignments
{
namespace Serializer
{

std::uint64_t nextUid() noexcept
{
    static std::atomic<std::uint64_t> next { 1 };
    return next.fetch_add(1, std::memory_order_relaxed);
}

Component::Component()
    : uid(nextUid())
{
}

Component::Component(const Component& other)
    : name(other.name)
    , properties(other.properties)
    , functions(other.functions)
    , children(other.children)
    , behaviors(other.behaviors)
    , imports(other.imports)
    , uid(nextUid())
{
}

Component::Component(Component&& other) noexcept
    : name(std::move(other.name))
    , properties(std::move(other.properties))
    , functions(std::move(other.functions))
    , children(std::move(other.children))
    , behaviors(std::move(other.behaviors))
    , imports(std::move(other.imports))
    , uid(nextUid())
{
}

Component& Component::operator=(const Component& other)
{
    if (this != &other) {
        Component copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Component& Component::operator=(Component&& other) noexcept
{
    name = std::move(other.name);
    properties = std::move(other.properties);
    functions = std::move(other.functions);
    children = std::move(other.children);
    behaviors = std::move(other.behaviors);
    imports = std::move(other.imports);
    return *this;
}

Component::~Component() = default;

Property* Component::findProperty(std::string_view name)
{
    for (Property& property : properties)
        if (property.name == name)
            return &property;
    return nullptr;
}

const Property* Component::findProperty(std::string_view name) const
{
    for (const Property& property : properties)
        if (property.name == name)
            return &property;
    return nullptr;
}

bool Component::sameContent(const Component& other) const
{
    if (name != other.name || functions != other.functions || behaviors != other.behaviors || imports != other.imports
        || properties.size() != other.properties.size() || children.size() != other.children.size())
        return false;
    for (std::size_t i = 0; i < properties.size(); ++i)
        if (!properties[i].sameContent(other.properties[i]))
            return false;
    for (std::size_t i = 0; i < children.size(); ++i)
        if (!children[i].sameContent(other.children[i]))
            return false;
    return true;
}

Property::Property()
    : uid(nextUid())
{
}

Property::Property(const Property& other)
    : name(other.name)
    , type(other.type)
    , value(other.value)
    , component(other.component)
    , array(other.array)
    , valueType(other.valueType)
    , isDeclaration(other.isDeclaration)
    , isReadonly(other.isReadonly)
    , uid(nextUid())
{
}

Property::Property(Property&& other) noexcept
    : name(std::move(other.name))
    , type(std::move(other.type))
    , value(std::move(other.value))
    , component(std::move(other.component))
    , array(std::move(other.array))
    , valueType(other.valueType)
    , isDeclaration(other.isDeclaration)
    , isReadonly(other.isReadonly)
    , uid(nextUid())
{
}

Property& Property::operator=(const Property& other)
{
    if (this != &other) {
        Property copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Property& Property::operator=(Property&& other) noexcept
{
    name = std::move(other.name);
    type = std::move(other.type);
    value = std::move(other.value);
    component = std::move(other.component);
    array = std::move(other.array);
    valueType = other.valueType;
    isDeclaration = other.isDeclaration;
    isReadonly = other.isReadonly;
    return *this;
}

Property::~Property() = default;

bool Property::sameContent(const Property& other) const
{
    if (name != other.name || type != other.type || value != other.value || valueType != other.valueType
        || isDeclaration != other.isDeclaration || isReadonly != other.isReadonly
        || !component.sameContent(other.component) || array.size() != other.array.size())
        return false;
    for (std::size_t i = 0; i < array.size(); ++i)
        if (!array[i].sameContent(other.array[i]))
            return false;
    return true;
}

} // namespace Serializer
} // namespace ulvoAssignments
