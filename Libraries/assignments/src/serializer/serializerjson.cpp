#include "assignments/serializerjson.h"

#include <QJsonArray>
#include <QString>

namespace ulvoAssignments
{
namespace Serializer
{
namespace
{

QString text(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));
}

} // namespace

QJsonObject toJson(const Property& property)
{
    QJsonObject json { { "name", text(property.name) }, { "type", text(property.type) },
        { "value", text(property.value) }, { "valueType", property.valueType },
        { "isDeclaration", property.isDeclaration }, { "isReadonly", property.isReadonly } };
    if (property.valueType == Property::ArrayValue) {
        QJsonArray items;
        for (const Property& item : property.array)
            items.append(toJson(item));
        json["items"] = items;
    }
    if (property.valueType == Property::ComponentValue)
        json["component"] = toJson(property.component);
    return json;
}

QJsonObject toJson(const Component& component)
{
    QJsonArray imports;
    for (const std::string& import : component.imports)
        imports.append(text(import));
    QJsonArray properties;
    for (const Property& property : component.properties)
        properties.append(toJson(property));
    QJsonArray functions;
    for (const Function& function : component.functions)
        functions.append(QJsonObject { { "name", text(function.name) }, { "parameters", text(function.parameters) },
            { "body", text(function.body) } });
    QJsonArray behaviors;
    for (const Behavior& behavior : component.behaviors)
        behaviors.append(QJsonObject {
            { "type", text(behavior.type) }, { "target", text(behavior.target) }, { "body", text(behavior.body) } });
    QJsonArray children;
    for (const Component& child : component.children)
        children.append(toJson(child));
    return QJsonObject { { "name", text(component.name) }, { "imports", imports }, { "properties", properties },
        { "functions", functions }, { "behaviors", behaviors }, { "children", children } };
}

} // namespace Serializer
} // namespace ulvoAssignments
