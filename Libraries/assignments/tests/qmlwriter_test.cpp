// The writer's normalised text for each of its edge cases, the two merges,
// and round trips (parse, write, parse, write gives the same text) of the
// default documents and of a large generated one.
#include "assignments/serializer.h"

#include <QFile>

#include <gtest/gtest.h>

namespace qmlwritertest
{

using ulvoAssignments::Serializer::Behavior;
using ulvoAssignments::Serializer::Component;
using ulvoAssignments::Serializer::Function;
using ulvoAssignments::Serializer::Property;
using ulvoAssignments::Serializer::QmlParser;
using ulvoAssignments::Serializer::QmlWriter;
using ulvoAssignments::Serializer::writeBehavior;
using ulvoAssignments::Serializer::writeFunction;
using ulvoAssignments::Serializer::writePropertyAssignment;
using ulvoAssignments::Serializer::operator+=;

namespace
{

Property text(const std::string& name, const std::string& value)
{
    Property property;
    property.name = name;
    property.value = value;
    property.valueType = Property::TextValue;
    return property;
}

Component object(const std::string& name)
{
    Component component;
    component.name = name;
    return component;
}

Component parsed(const std::string& source)
{
    Component component;
    std::string error;
    EXPECT_TRUE(QmlParser().parse(source, component, error)) << error;
    return component;
}

std::string roundTripped(const std::string& source)
{
    const std::string first = QmlWriter::write(parsed(source), true);
    EXPECT_EQ(QmlWriter::write(parsed(first), true), first);
    return first;
}

} // namespace

TEST(MappingDocumentWriter, WritesEachEdgeCaseAsNormalisedText)
{
    Component withImports = object("Item");
    withImports.imports = { "QtQuick 2.0", "ulvoAssignments 1.0" };
    Component unnamed;
    unnamed.imports = { "QtQuick 2.0" };
    unnamed.properties.append(text("x", "5"));
    Component withX = object("Item");
    withX.properties.append(text("x", "5"));

    Property declaration;
    declaration.name = "x";
    declaration.type = "int";
    declaration.isDeclaration = true;
    declaration.isReadonly = true;
    Property plain;
    plain.name = "y";
    Property emptyText = text("z", "");

    Property list;
    list.name = "list";
    list.valueType = Property::ArrayValue;
    list.array.append(text("", "1"));
    list.array.append(text("", "2"));
    Property emptyList;
    emptyList.name = "list";
    emptyList.valueType = Property::ArrayValue;
    Property gap = list;
    gap.array.append(text("", ""));

    Property value;
    value.name = "target";
    value.valueType = Property::ComponentValue;
    value.component = object("QtObject");
    value.component.children.append(object("Child"));
    Component holder = object("Item");
    holder.properties.append(value);

    Function oneLine { "f", "a,b", "{ return a + b }" };
    Function lines { "g", "", "{\n        if (x) {\n  y()\n }\n}" };
    Behavior behavior { "NumberAnimation", "x", "{ duration: 10 }" };

    Component mixed = object("Item");
    mixed.children.append(object("Child"));
    mixed.functions.push_back(oneLine);
    mixed.properties.append(text("x", "5"));
    mixed.behaviors.push_back(behavior);

    Component stringBrace = object("Item");
    stringBrace.functions.push_back({ "log", "", "{ console.log(\"{\") }" });
    stringBrace.properties.append(text("after", "1"));
    stringBrace.children.append(object("Child"));

    Component unbalanced = object("Item");
    unbalanced.properties.append(text("v", "}}\n a"));
    unbalanced.properties.append(text("w", "1"));

    struct Case {
        const char* what;
        std::string written;
        std::string expected;
    };
    const Case cases[] = {
        { "bare root", QmlWriter::write(object("Item"), true), "\nItem {\n}\n" },
        { "imports", QmlWriter::write(withImports, true),
            "import QtQuick 2.0\nimport ulvoAssignments 1.0\n\nItem {\n}\n" },
        { "unnamed root", QmlWriter::write(unnamed, true), "" },
        { "property in a root", QmlWriter::write(withX, true), "\nItem {\n\tx: 5\n}\n" },
        { "property alone", QmlWriter::writeProperty(text("x", "5")), "x: 5\n" },
        { "readonly declaration", QmlWriter::writeProperty(declaration), "readonly property int x\n" },
        { "assignment without value", QmlWriter::writeProperty(plain), "" },
        { "assignment with empty text", QmlWriter::writeProperty(emptyText), "" },
        { "array", QmlWriter::writeProperty(list), "list: [ 1, 2]\n" },
        { "empty array", QmlWriter::writeArray(emptyList.array), "[ ]" },
        { "empty element", writePropertyAssignment(gap), "[ 1, 2, ]" },
        { "object value with a child", QmlWriter::write(holder, true),
            "\nItem {\n\ttarget: QtObject {\n\n\t\tChild {\n\t\t}\n\t}\n}\n" },
        { "one-line function", writeFunction(oneLine), "function f(a,b) { return a + b }\n" },
        { "function of several lines", writeFunction(lines), "function g()\n{\n        if (x) {\n  y()\n }\n}\n" },
        { "behavior", writeBehavior(behavior), "NumberAnimation on x { duration: 10 }\n" },
        { "members regrouped", QmlWriter::write(mixed, true),
            "\nItem {\n\tx: 5\n\n\tfunction f(a,b) { return a + b }\n\n\tNumberAnimation on x { duration: 10 }\n\n"
            "\tChild {\n\t}\n}\n" },
        { "without children", QmlWriter::write(mixed, false),
            "\nItem {\n\tx: 5\n\n\tfunction f(a,b) { return a + b }\n\n\tNumberAnimation on x { duration: 10 }\n}\n" },
        { "object values keep their children without children", QmlWriter::write(holder, false),
            "\nItem {\n\ttarget: QtObject {\n\n\t\tChild {\n\t\t}\n\t}\n}\n" },
        { "brace in a string counts", QmlWriter::write(stringBrace, true),
            "\nItem {\n\tafter: 1\n\n\tfunction log() { console.log(\"{\") }\n\n\t\tChild {\n\t\t}\n\t}\n" },
        { "body lines re-indented", QmlWriter::fixIndentation("a {\n        if (x) {\n  y()\n }\n}\n"),
            "a {\n\tif (x) {\n\t\ty()\n\t}\n}\n" },
        { "whitespace-only lines become empty", QmlWriter::fixIndentation("a {\n \t \nb\n}\n"), "a {\n\n\tb\n}\n" },
        { "negative depth writes no indent", QmlWriter::write(unbalanced, true), "\nItem {\n\tv: }}\na\nw: 1\n}\n" },
        { "carriage returns leave the line start", QmlWriter::fixIndentation("a {\r\n\rb\r\n}"), "a {\r\n\tb\r\n}" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.written, c.expected) << c.what;
}

TEST(MappingDocumentWriter, NeverWritesACarriageReturnOfItsOwn)
{
    const std::string written = roundTripped(
        "import QtQuick 2.0\nItem {\n  Item { a: [1, Item { b: 2 }] }\n  function f(x) {\n return x }\n}\n");
    EXPECT_EQ(written.find('\r'), std::string::npos);
    EXPECT_EQ(written.find("    "), std::string::npos) << written;
}

TEST(MappingDocumentWriter, MergesAppendAndConcatenate)
{
    Component root;
    root.imports = { "QtQuick 2.0", "ulvoAssignments 1.0" };
    Component item = object("Item");
    item.properties.append(text("x", "5"));
    item.functions.push_back({ "f", "", "{}" });
    item.children.append(object("Child"));
    root += item;
    EXPECT_EQ(root.name, "Item");
    EXPECT_EQ(root.imports, (std::vector<std::string> { "QtQuick 2.0", "ulvoAssignments 1.0" }));
    ASSERT_EQ(root.properties.size(), 1u);
    EXPECT_EQ(root.functions.size(), 1u);
    EXPECT_EQ(root.children.size(), 1u);
    root += item;
    EXPECT_EQ(root.name, "ItemItem");
    EXPECT_EQ(root.properties.size(), 2u);
    EXPECT_EQ(root.children.size(), 2u);

    Property declaration;
    declaration.name = "x";
    declaration.type = "int";
    declaration.isDeclaration = true;
    Property valueOnly;
    valueOnly.value = "5";
    valueOnly.valueType = Property::TextValue;
    valueOnly.isReadonly = true;
    declaration += valueOnly;
    EXPECT_EQ(declaration.name, "x");
    EXPECT_EQ(declaration.value, "5");
    EXPECT_EQ(declaration.valueType, Property::TextValue);
    EXPECT_TRUE(declaration.isDeclaration);
    EXPECT_FALSE(declaration.isReadonly);
    declaration += valueOnly;
    EXPECT_EQ(declaration.value, "55");
    Property array;
    array.valueType = Property::ArrayValue;
    array.array.append(text("", "1"));
    declaration += array;
    EXPECT_EQ(declaration.valueType, Property::TextValue);
    EXPECT_EQ(declaration.array.size(), 1u);
}

TEST(MappingDocumentWriter, RoundTripsTheDefaultDocumentsAndALargeOne)
{
    for (const char* path : { ":/ulvoAssignments/DefaultAssignment.qml", ":/ulvoAssignments/DefaultDevice.qml" }) {
        QFile file(QString::fromLatin1(path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path;
        const std::string written = roundTripped(file.readAll().toStdString());
        EXPECT_NE(written.find("\n\n"), std::string::npos) << path;
    }

    std::string large = "import QtQuick 2.0\nItem {\n";
    for (int i = 0; large.size() < (2u << 20); ++i) {
        large += "  Item {\n    objectName: \"Control " + std::to_string(i) + "\"\n    property int n: "
            + std::to_string(i) + "\n    function f(v) {\n      if (v > " + std::to_string(i)
            + ") {\n        return [v, 1]\n      }\n    }\n" + "    values: [1, 2, Item { a: 1 }]\n  }\n";
    }
    large += "}\n";
    const std::string written = roundTripped(large);
    EXPECT_GT(written.size(), 1u << 20);
}

} // namespace qmlwritertest
