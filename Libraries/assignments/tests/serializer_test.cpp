// The mapping documents' reader and writer: what the writer writes reads
// back to the same tree and the same text; what does not parse is reported
// with the rest of the input and leaves the target alone; outside input is
// bounded.
#include "assignments/serializer.h"

#include "testsupport/logcapture.h"

#include <gtest/gtest.h>

namespace serializertest
{

using ulvoAssignments::Serializer::Component;
using ulvoAssignments::Serializer::kMaxDepth;
using ulvoAssignments::Serializer::kMaxDocumentBytes;
using ulvoAssignments::Serializer::Property;
using ulvoAssignments::Serializer::QmlParser;
using ulvoAssignments::Serializer::QmlWriter;

namespace
{

Component parsed(const std::string& text)
{
    Component component;
    std::string error;
    EXPECT_TRUE(QmlParser().parse(text, component, error)) << error;
    return component;
}

} // namespace

TEST(MappingDocumentReader, ReadsEveryKindOfMemberAndWritesItBackCanonically)
{
    const std::string text = R"(import QtQml 2.15
import "helpers.js"
QtObject { // the root
    objectName: "Root"; property int count: 3
    readonly property var list: [1, QtObject { objectName: "in" }, ["a", "b"]]
    property list<QtObject> controls
    function twice(x) { return { value: x * 2 }; }
    NumberAnimation on count { duration: 10 }
    onCountChanged: { if (count > 1) console.log("x") }
    /* block */ QtObject { objectName: "Deck 1/Play" }
    QtObject {}
}
)";
    const Component document = parsed(text);
    EXPECT_EQ(document.name, "QtObject");
    ASSERT_EQ(document.imports, (std::vector<std::string> { "QtQml 2.15", "\"helpers.js\"" }));
    ASSERT_EQ(document.properties.size(), 5u);
    EXPECT_EQ(document.properties[0].value, "\"Root\"");
    EXPECT_TRUE(document.properties[1].isDeclaration);
    EXPECT_EQ(document.properties[1].type, "int");
    const Property& list = document.properties[2];
    EXPECT_TRUE(list.isReadonly);
    ASSERT_EQ(list.valueType, Property::ArrayValue);
    ASSERT_EQ(list.array.size(), 3u);
    EXPECT_EQ(list.array[1].valueType, Property::ComponentValue);
    EXPECT_EQ(list.array[2].array.size(), 2u);
    EXPECT_EQ(document.properties[3].valueType, Property::NoValue);
    EXPECT_EQ(document.properties[4].value, "{ if (count > 1) console.log(\"x\") }");
    ASSERT_EQ(document.functions.size(), 1u);
    EXPECT_EQ(document.functions[0].name, "twice");
    EXPECT_EQ(document.functions[0].parameters, "x");
    EXPECT_EQ(document.functions[0].body, "{ return { value: x * 2 }; }");
    ASSERT_EQ(document.behaviors.size(), 1u);
    EXPECT_EQ(document.behaviors[0].type, "NumberAnimation");
    EXPECT_EQ(document.behaviors[0].target, "count");
    ASSERT_EQ(document.children.size(), 2u);

    const std::string written = QmlWriter::write(document, true);
    EXPECT_EQ(written.rfind("import QtQml 2.15\nimport \"helpers.js\"\n\nQtObject {\n\tobjectName: \"Root\"\n", 0), 0u)
        << written;
    const Component again = parsed(written);
    EXPECT_TRUE(again.sameContent(document));
    EXPECT_EQ(QmlWriter::write(again, true), written);
    // Without children the root shows its own members alone.
    EXPECT_EQ(QmlWriter::write(document, false).find("Deck 1/Play"), std::string::npos);
}

TEST(MappingDocumentReader, PropertyLinesAsTheWriterWritesThem)
{
    struct Case {
        const char* input;
        const char* written;
        // An array's only element with an empty value text is written as an
        // empty array, which reads back without that element.
        bool readsBack = true;
    };
    const Case cases[] = {
        { "name: \"x\"", "name: \"x\"\n" },
        { "property int a", "property int a\n" },
        { "readonly property bool b: true", "readonly property bool b: true\n" },
        { "controls: []", "controls: [ ]\n" },
        { "list: [1,2]", "list: [ 1, 2]\n" },
        { "list: \f[1]", "list: [ 1]\n" },
        { "list: [;]", "list: [ ]\n", false },
        { "list: [,1]", "list: [ , 1]\n" },
        { "target: QtObject { path: \"/a\" }", "target: QtObject {\npath: \"/a\" \n}\n" },
    };
    for (const Case& c : cases) {
        Property property;
        std::string error;
        ASSERT_TRUE(QmlParser().parseProperty(c.input, property, error)) << c.input << ": " << error;
        EXPECT_EQ(QmlWriter::writeProperty(property), c.written) << c.input;
        Property again;
        ASSERT_TRUE(QmlParser().parseProperty(QmlWriter::writeProperty(property), again, error));
        EXPECT_EQ(again.sameContent(property), c.readsBack) << c.input;
        EXPECT_EQ(QmlWriter::writeProperty(again), c.written) << c.input;
    }
    EXPECT_EQ(QmlWriter::writeProperty(Property()), "");
    // A plain assignment whose value text is empty is not written.
    Property empty;
    std::string emptyError;
    ASSERT_TRUE(QmlParser().parseProperty("empty: ;", empty, emptyError));
    EXPECT_EQ(empty.valueType, Property::TextValue);
    EXPECT_EQ(QmlWriter::writeProperty(empty), "");
    EXPECT_EQ(QmlWriter::write(Component(), true), "");

    Property entry;
    std::string error;
    ASSERT_TRUE(QmlParser().parseAssignment("QtObject { a: 1 }", entry, error));
    EXPECT_EQ(entry.valueType, Property::ComponentValue);
    // Whatever follows the first property is not read.
    ASSERT_TRUE(QmlParser().parseProperty("a: 1\nb: 2", entry, error));
    EXPECT_EQ(entry.value, "1");
}

// A brace, bracket or parenthesis inside a string does not end a block, a
// group or a parameter list: each raw text holds its strings whole, so the
// written document sees the strings the reader saw and reads back the same.
TEST(MappingDocumentReader, StringsInsideRawTextsStayWholeAndReadBackAsWritten)
{
    struct Case {
        const char* input;
        const char* member; // the raw text read, or null when the text is refused
    };
    const Case cases[] = {
        { "Item { onPressed: { log(\"}\") } }", "{ log(\"}\") }" },
        { "Item { onPressed: { log(\"{\") } }", "{ log(\"{\") }" },
        { "Item { x: f(\")\", \"[\") }", "f(\")\", \"[\") " },
        { "Item { x: [ g(\"]\") ] }", "g(\"]\") " },
        { "Item { function f(a) { return \"}\"; } }", "{ return \"}\"; }" },
        { "Item { function f(a = \") {\") { } }", "a=\") {\"" },
        { "Item { Behavior on x { s: \"}//\" } }", "{ s: \"}//\" }" },
        // Found by the fuzz target: the block's only closing braces are
        // inside a string, so the block is never closed.
        { "Qt{functionf(){\"}}\"", nullptr },
        { "Qt{function f(){\"}}\"}}", "{\"}}\"}" },
        // A function whose name begins with "on" is no behavior of type
        // "function" (found by the fuzz target).
        { "Qt{functiononf(){\"}f(){\"}}", "{\"}f(){\"}" },
        { "Item { function onPressed() { go() } }", "{ go() }" },
        // A brace that an expression or a parameter list leaves open would
        // take in what the writer puts after it (found by the fuzz target).
        { "Qc{Qo{t:{{}t:\xff{}", nullptr },
        { "Item { x: f({) }", nullptr },
        { "Item { function f({) { } }", nullptr },
        { "Item { x: f({ a: \"}\" }) }", "f({ a: \"}\" }) " },
        // An unclosed comment opener in a block or a parameter list would be
        // closed by a "*/" written after it, and slashes that a parameter
        // list joins would read as a comment (found by the fuzz target).
        { "Rc{Qc{functionf(){*/}}functionf(){/*}}", nullptr },
        { "Item { function f(a /* b) { } }", nullptr },
        { "Qt{functionf(/\n/){}}", nullptr },
        { "Item { onPressed: { log(\"/*\") } }", "{ log(\"/*\") }" },
    };
    for (const Case& c : cases) {
        testsupport::LogCapture log;
        Component document;
        std::string error;
        const bool read = QmlParser().parse(c.input, document, error);
        EXPECT_EQ(read, c.member != nullptr) << c.input << ": " << error;
        if (!read)
            continue;
        std::string member;
        if (!document.properties.empty()) {
            const Property& property = document.properties[0];
            member = property.valueType == Property::ArrayValue ? property.array[0].value : property.value;
        } else if (!document.functions.empty()) {
            const std::string& parameters = document.functions[0].parameters;
            member = parameters.find('"') != std::string::npos ? parameters : document.functions[0].body;
        } else if (!document.behaviors.empty()) {
            member = document.behaviors[0].body;
        }
        EXPECT_EQ(member, c.member) << c.input;
        const std::string written = QmlWriter::write(document, true);
        Component again;
        ASSERT_TRUE(QmlParser().parse(written, again, error)) << written << ": " << error;
        EXPECT_TRUE(again.sameContent(document)) << written;
        EXPECT_EQ(QmlWriter::write(again, true), written);
    }
}

TEST(MappingDocumentReader, FailuresReportTheRestAndLeaveTheTargetAlone)
{
    Component target = parsed("QtObject { a: 1; }");
    const std::uint64_t uid = target.uid;
    struct Case {
        std::string input;
        const char* rest;
    };
    const Case cases[] = {
        { "QtObject { a: 1 ", "" },
        { "QtObject { a: [1, 2 }", "}\n" },
        { "QtObject { 1: 2 }", "1: 2 }\n" },
        { "lower { }", "lower { }\n" },
        { "QtObject { a: (1 }", "" },
        { "QtObject { /* open", "/* open\n" },
    };
    for (const Case& c : cases) {
        testsupport::LogCapture log;
        std::string error;
        EXPECT_FALSE(QmlParser().parse(c.input, target, error)) << c.input;
        EXPECT_EQ(error, c.rest) << c.input;
        EXPECT_TRUE(log.contains(QStringLiteral("Parsing failed:"))) << c.input;
    }
    EXPECT_EQ(target.uid, uid);
    ASSERT_EQ(target.properties.size(), 1u);
    EXPECT_EQ(target.properties[0].value, "1");

    testsupport::LogCapture log;
    std::string error;
    EXPECT_FALSE(QmlParser().parse("QtObject { a: \"open }", target, error));
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to remove comments from input code:")));
}

TEST(MappingDocumentReader, OutsideInputIsBounded)
{
    Component target;
    std::string error;
    EXPECT_FALSE(QmlParser().parse(std::string("QtObject { a: 1 }\0", 18), target, error));
    EXPECT_EQ(error, "document holds a NUL byte");
    EXPECT_FALSE(QmlParser().parse("QtObject { a: \"" + std::string(kMaxDocumentBytes, 'x') + "\" }", target, error));

    // Nesting beyond the limit is refused, right at the limit it reads.
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "QtObject { ";
        for (int i = 0; i < depth; ++i)
            text += "} ";
        return text;
    };
    EXPECT_TRUE(QmlParser().parse(nested(kMaxDepth), target, error));
    EXPECT_FALSE(QmlParser().parse(nested(kMaxDepth + 1), target, error));
    EXPECT_FALSE(QmlParser().parse("QtObject { a: " + std::string(200, '[') + " }", target, error));
}

TEST(MappingDocumentReader, ListsKeepTheirElementsInPlace)
{
    Component document = parsed("QtObject { a: 1; b: 2; QtObject { } QtObject { } QtObject { } }");
    Property* b = &document.properties[1];
    Component* third = &document.children[2];
    const std::uint64_t thirdUid = third->uid;
    document.properties.append(Property());
    document.children.erase(0);
    EXPECT_EQ(&document.properties[1], b);
    EXPECT_EQ(&document.children[1], third);
    EXPECT_EQ(document.children[1].uid, thirdUid);
    // Assignment copies the content and keeps the target's id.
    Component copy = document;
    EXPECT_NE(copy.uid, document.uid);
    const std::uint64_t copyUid = copy.uid;
    copy = parsed("Item { }");
    EXPECT_EQ(copy.uid, copyUid);
    EXPECT_EQ(copy.name, "Item");
}

} // namespace serializertest
