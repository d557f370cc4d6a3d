// The mapping documents' grammar: small documents against the model they
// read to, the failures with their error text and warning, hostile texts
// under a time bound, and many readers at once.
#include "assignments/serializer.h"
#include "assignments/serializerjson.h"

#include "testsupport/logcapture.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <thread>

namespace qmlgrammartest
{

using ulvoAssignments::Serializer::Component;
using ulvoAssignments::Serializer::Property;
using ulvoAssignments::Serializer::QmlParser;
using ulvoAssignments::Serializer::toJson;

namespace
{

enum class Rule { Document, Property, Assignment };

// Every key of `expected` holds the same in `actual`; arrays match item by
// item and in length. Keys left out of `expected` are not looked at.
bool holds(const QJsonValue& actual, const QJsonValue& expected)
{
    if (expected.isObject()) {
        if (!actual.isObject())
            return false;
        const QJsonObject a = actual.toObject();
        const QJsonObject e = expected.toObject();
        for (auto it = e.begin(); it != e.end(); ++it)
            if (!a.contains(it.key()) || !holds(a.value(it.key()), it.value()))
                return false;
        return true;
    }
    if (expected.isArray()) {
        const QJsonArray a = actual.toArray();
        const QJsonArray e = expected.toArray();
        if (!actual.isArray() || a.size() != e.size())
            return false;
        for (int i = 0; i < e.size(); ++i)
            if (!holds(a.at(i), e.at(i)))
                return false;
        return true;
    }
    return actual == expected;
}

QJsonObject expectedJson(const char* text)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object();
}

QString jsonText(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Parses by `rule`; the model as JSON, or nothing when the call failed.
bool read(Rule rule, const std::string& text, QJsonObject& model, std::string& error)
{
    const QmlParser parser;
    if (rule == Rule::Document) {
        Component component;
        const bool ok = parser.parse(text, component, error);
        model = toJson(component);
        return ok;
    }
    Property property;
    const bool ok = rule == Rule::Property ? parser.parseProperty(text, property, error)
                                           : parser.parseAssignment(text, property, error);
    model = toJson(property);
    return ok;
}

} // namespace

TEST(MappingGrammar, DocumentsReadToTheirModel)
{
    struct Case {
        Rule rule;
        const char* text;
        const char* model;
    };
    const Case cases[] = {
        { Rule::Document, "Item { }",
            R"j({"name":"Item","imports":[],"properties":[],"functions":[],"behaviors":[],"children":[]})j" },
        { Rule::Document, "import QtQuick 2.0\nimport \"helpers.js\"\nItem { }",
            R"j({"name":"Item","imports":["QtQuick 2.0","\"helpers.js\""]})j" },
        { Rule::Document, "Item { }\nOther { x: }", R"j({"name":"Item","properties":[]})j" },
        { Rule::Document, "Item { x: 1; y: 2 }",
            R"j({"properties":[{"name":"x","value":"1","valueType":0},{"name":"y","value":"2 ","valueType":0}]})j" },
        { Rule::Document, "Item {\r\n    x: 1\r\n}\r\n", R"j({"properties":[{"value":"1\r"}]})j" },
        { Rule::Document, "Item {\n x: 1 // note\n y: 1 /* a */ + 2\n}",
            R"j({"properties":[{"value":"1 "},{"value":"1  + 2"}]})j" },
        { Rule::Document, "Item {\n x: \"a//b\" + 'c'\n}", R"j({"properties":[{"value":"\"a//b\" + 'c'"}]})j" },
        { Rule::Document, "Item {\n x: foo(a,\nb)\n}", R"j({"properties":[{"value":"foo(a,\nb)"}]})j" },
        { Rule::Document, "Item {\n readonly property int x: 5\n property var y\n}",
            R"j({"properties":[{"name":"x","type":"int","value":"5","valueType":0,"isDeclaration":true,
                "isReadonly":true},{"name":"y","type":"var","valueType":-1,"isDeclaration":true,"isReadonly":false}]})j" },
        { Rule::Document, "Item {\n readonlyMode: true\n propertyName: 1\n}",
            R"j({"properties":[{"name":"readonlyMode","type":"","isDeclaration":false,"isReadonly":false},
                {"name":"propertyName","type":"","isDeclaration":false}]})j" },
        { Rule::Document, "Item {\n x: [1, 2, ]\n y: []\n z: [Item { } Item { }]\n}",
            R"j({"properties":[{"valueType":2,"items":[{"name":"","value":"1","valueType":0},{"value":"2","valueType":0}]},
                {"valueType":2,"items":[]},{"items":[{"valueType":1},{"valueType":1}]}]})j" },
        { Rule::Document, "Item {\n delegate: Item { }\n onPressed: { a(); }\n}",
            R"j({"properties":[{"valueType":1,"value":"","component":{"name":"Item"}},
                {"valueType":0,"value":"{ a(); }"}]})j" },
        { Rule::Document, "Item {\n function f(a, b) { return a + b; }\n}",
            R"j({"functions":[{"name":"f","parameters":"a,b","body":"{ return a + b; }"}]})j" },
        { Rule::Document, "Item {\n Behavior on x { NumberAnimation { } }\n}",
            R"j({"behaviors":[{"type":"Behavior","target":"x","body":"{ NumberAnimation { } }"}],"children":[]})j" },
        { Rule::Document, "Item {\n x:\n    5\n}", R"j({"properties":[{"value":"5"}]})j" },
        { Rule::Document, "Item {\n Component.onCompleted: { go() }\n Foo: 1\n Child { }\n}",
            R"j({"properties":[{"name":"Component.onCompleted","value":"{ go() }"},{"name":"Foo","value":"1"}],
                "children":[{"name":"Child"}]})j" },
        // Bytes beyond 127 are ordinary characters, in strings, comments and
        // expressions; a backslash keeps a quote inside its string.
        { Rule::Document, "Item {\n x: \"ü\" + ü // ü\n y: \"a\\\"//b\"\n}",
            R"j({"properties":[{"value":"\"ü\" + ü "},{"value":"\"a\\\"//b\""}]})j" },
        { Rule::Property, "x: 5; y: 6", R"j({"name":"x","value":"5","valueType":0})j" },
        { Rule::Property, "readonly property list<int> v: [1]",
            R"j({"name":"v","type":"list<int>","isReadonly":true,"items":[{"value":"1"}]})j" },
        { Rule::Assignment, "  42  ", R"j({"name":"","value":"42  ","valueType":0})j" },
        { Rule::Assignment, "Item { a: 1 }", R"j({"valueType":1,"component":{"properties":[{"value":"1 "}]}})j" },
    };
    for (const Case& c : cases) {
        testsupport::LogCapture log;
        QJsonObject model;
        std::string error;
        EXPECT_TRUE(read(c.rule, c.text, model, error)) << c.text << ": " << error;
        EXPECT_TRUE(holds(model, expectedJson(c.model)))
            << c.text << "\n got " << jsonText(model).toStdString() << "\n want " << c.model;
        EXPECT_FALSE(log.contains(QStringLiteral("failed"))) << c.text;
    }
}

TEST(MappingGrammar, FailuresGiveTheRestOfTheTextAndKeepTheResult)
{
    struct Case {
        Rule rule;
        const char* text;
        const char* error; // null: a plain mismatch, no error text
        const char* warning;
    };
    const Case cases[] = {
        { Rule::Document, "Item { x 5 }", "5 }\n", "Parsing failed:" },
        { Rule::Document, "Item { x: 1", "", "Parsing failed:" },
        { Rule::Document, "Item { x: \"open", "", "Failed to remove comments from input code:" },
        { Rule::Document, "", "", "Parsing failed:" },
        { Rule::Document, " \n\t ", "", "Parsing failed:" },
        { Rule::Document, "Item { functionKey: 1 }", ": 1 }\n", "Parsing failed:" },
        { Rule::Document, "Item { signal moved() }", "moved() }\n", "Parsing failed:" },
        { Rule::Document, "Item { default property int x }", "property int x }\n", "Parsing failed:" },
        { Rule::Document, "Item { x: [1, 2 }", "}\n", "Parsing failed:" },
        { Rule::Document, "Item { x: f(1 }", "", "Parsing failed:" },
        { Rule::Document, "pragma Singleton\nItem { }", "pragma Singleton\nItem { }\n", "Parsing failed:" },
        { Rule::Document, "import QtQuick\nItem { }", "Item { }\n", "Parsing failed:" },
        { Rule::Document, "import QtQuick 2\nItem { }", "2\nItem { }\n", "Parsing failed:" },
        { Rule::Document, "import QtQuick 2.0 as Q\nItem { }", "as Q\nItem { }\n", "Parsing failed:" },
        { Rule::Document, "import QtQuick 2.0;\nItem { }", ";\nItem { }\n", "Parsing failed:" },
        { Rule::Assignment, "", "", "Parsing failed:" },
        { Rule::Property, "", nullptr, nullptr },
        { Rule::Property, "  123", nullptr, nullptr },
        { Rule::Assignment, "] x", nullptr, nullptr },
    };
    for (const Case& c : cases) {
        testsupport::LogCapture log;
        const std::string untouched = "untouched";
        std::string error = untouched;
        const QmlParser parser;
        bool ok = true;
        QJsonObject before;
        QJsonObject after;
        if (c.rule == Rule::Document) {
            Component result;
            (void)parser.parse("Kept { k: 1 }", result, error);
            before = toJson(result);
            ok = parser.parse(c.text, result, error);
            after = toJson(result);
        } else {
            Property result;
            (void)parser.parseProperty("k: 1", result, error);
            before = toJson(result);
            ok = c.rule == Rule::Property ? parser.parseProperty(c.text, result, error)
                                          : parser.parseAssignment(c.text, result, error);
            after = toJson(result);
        }
        EXPECT_FALSE(ok) << c.text;
        if (c.error) {
            EXPECT_EQ(error, c.error) << c.text;
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.warning))) << c.text;
            EXPECT_EQ(after, before) << c.text;
        } else {
            // A mismatch: no warning, the error text alone, a default result.
            EXPECT_EQ(error, untouched) << c.text;
            EXPECT_FALSE(log.contains(QStringLiteral("failed"))) << c.text;
            EXPECT_EQ(after, toJson(Property())) << c.text;
        }
    }
}

TEST(MappingGrammar, CommentRemovalKeepsStringsAndLineFeeds)
{
    struct Case {
        const char* text;
        const char* stripped;
    };
    const Case cases[] = {
        { "  a // b\nc", "a \nc" },
        { "a /* b */c", "a c" },
        { "\"/* x */\" // y\n", "\"/* x */\" \n" },
        { "'a//b'\n", "'a\n" },
        { "a /* open", "a /* open" },
        { "a // no line feed", "a // no line feed" },
        { "ü /* ü */ \"ü\" // ü\n", "ü  \"ü\" \n" },
        { "\"a\\\"/*\" */", "\"a\\\"/*\" */" },
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        std::string error;
        ASSERT_TRUE(QmlParser::removeComments(text, error)) << c.text;
        EXPECT_EQ(text, c.stripped) << c.text;
    }
    std::string open = "a \"b";
    std::string error;
    EXPECT_FALSE(QmlParser::removeComments(open, error));
    EXPECT_EQ(open, "a \"b");
    EXPECT_EQ(error, "");
}

TEST(MappingGrammar, HostileTextsFailWithinABound)
{
    const std::string mega(1u << 20, 'x');
    struct Case {
        const char* what;
        std::string text;
        bool parses;
    };
    std::string openBraces = "Item { function f() { ";
    for (int i = 0; i < 40; ++i)
        openBraces += "if (a) { ";
    std::string deep = "Item { x: ";
    deep.append(100000, '[');
    std::string deepObjects;
    for (int i = 0; i < 100000; ++i)
        deepObjects += "Ab { ";
    std::string openComments = "Item { x: 1\n";
    for (int i = 0; i < 500000; ++i)
        openComments += "/*";
    std::string slashes = "Item { x: 1 ";
    slashes.append(1u << 20, '/');
    std::string longValue = "Item { x: " + mega + "\n}";
    std::string blocks = "Item { x: {";
    for (int i = 0; i < 100000; ++i)
        blocks += "{}";
    blocks += "}\n}";
    const Case cases[] = {
        { "40 unclosed braces in a function body", openBraces + "}", false },
        { "nesting 100 000 deep", deep, false },
        { "objects 100 000 deep", deepObjects, false },
        { "1 MB of block comment openers", openComments, false },
        { "1 MB of slashes", slashes, false },
        { "an unclosed quote", "Item { x: \"" + mega, false },
        { "a 1 MB value", longValue, true },
        { "100 000 brace blocks", blocks, true },
        { "escaped quote", "Item { x: \"a\\\"//b\" }", true },
    };
    for (const Case& c : cases) {
        testsupport::LogCapture log;
        QElapsedTimer timer;
        timer.start();
        Component result;
        std::string error;
        EXPECT_EQ(QmlParser().parse(c.text, result, error), c.parses) << c.what;
        Property property;
        (void)QmlParser().parseAssignment(c.text, property, error);
        (void)QmlParser().parseProperty(c.text, property, error);
        EXPECT_LT(timer.elapsed(), 1000) << c.what;
    }
}

TEST(MappingGrammar, ManyReadersAtOnceReadTheSameModel)
{
    std::string text = "import QtQuick 2.12\nItem {\n";
    for (int i = 0; i < 200; ++i)
        text += "    Child { objectName: \"c" + std::to_string(i) + "\"; values: [1, f(2), { a: 3 }]\n"
            + "        function handle" + std::to_string(i) + "(a, b) { return a + b; }\n    }\n";
    text += "}\n";
    const QJsonObject reference = [&text] {
        Component component;
        std::string error;
        EXPECT_TRUE(QmlParser().parse(text, component, error)) << error;
        return toJson(component);
    }();
    ASSERT_EQ(reference.value("children").toArray().size(), 200);
    std::vector<QJsonObject> models(16);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < models.size(); ++i)
        threads.emplace_back([&text, &models, i] {
            Component component;
            std::string error;
            if (QmlParser().parse(text, component, error))
                models[i] = toJson(component);
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const QJsonObject& model : models)
        EXPECT_EQ(model, reference);
}

} // namespace qmlgrammartest
