#include "testsupport/logcapture.h"
#include "statetestsupport.h"

#include "state/translators/childlisttranslator.h"
#include "state/translators/doubletranslator.h"
#include "state/files/statedeserializer.h"
#include "state/statenode.h"
#include "state/files/stateserializer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <csignal>
#include <limits>
#include <utility>
#include <sys/resource.h>

using namespace statetest;

namespace
{

// A map holding /Client/ as a node with a double A and a string B.
struct StateFilesTest : ::testing::Test {
    ulvo::refptr<StateMap> map = makeMap();
    QTemporaryDir dir;

    void SetUp() override
    {
        map->registerProperty("/Client/children", ChildListTranslator::createInitialState({ "A", "B" }), true);
        map->registerProperty("/Client/A", DoubleTranslator::createInitialState(2.5), true);
        map->registerProperty("/Client/B", text("hello"), true);
    }
    QJsonObject save(const QStringList& paths, const QString& version = "1.0.0")
    {
        ulvo::refptr<StateSerializer> serializer(new StateSerializer(map.get()));
        QString out;
        EXPECT_TRUE(serializer->saveToString(out, paths, version));
        return QJsonDocument::fromJson(out.toUtf8()).object();
    }
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

} // namespace

TEST_F(StateFilesTest, NodeIsWrittenWithChildOrderAndPropertyObjects)
{
    const QJsonObject root = save({ "/Client/" });
    EXPECT_EQ(root["info"].toObject()["version"].toString(), "1.0.0");
    const QJsonObject data = root["data"].toObject();
    ASSERT_EQ(data.keys(), QStringList { "Client" });
    const QJsonObject client = data["Client"].toObject();
    EXPECT_FALSE(client.contains("type"));
    EXPECT_EQ(client["childorder"].toArray(), (QJsonArray { "A", "B" }));
    const QJsonObject children = client["children"].toObject();
    EXPECT_EQ(children["A"].toObject()["type"].toInt(), 14);
    EXPECT_DOUBLE_EQ(children["A"].toObject()["value"].toDouble(), 2.5);
    EXPECT_EQ(children["B"].toObject()["type"].toInt(), 8);
    EXPECT_EQ(children["B"].toObject()["string"].toString(), "hello");
}

TEST_F(StateFilesTest, EmptyNodesUnknownPathsAndTheRoot)
{
    map->registerProperty("/Empty/children", ChildListTranslator::createInitialState(), true);
    QJsonObject data = save({ "/Empty/", "/Nowhere/" })["data"].toObject();
    EXPECT_EQ(data.keys(), QStringList { "Empty" });
    EXPECT_EQ(data["Empty"].toObject()["childorder"].toArray(), QJsonArray());
    EXPECT_FALSE(data["Empty"].toObject().contains("children"));

    map->registerProperty("/children", ChildListTranslator::createInitialState({ "Client" }), true);
    data = save({ "/" })["data"].toObject();
    ASSERT_TRUE(data.contains("/"));
    EXPECT_EQ(data["/"].toObject()["childorder"].toArray(), QJsonArray { "Client" });

    ulvo::refptr<StateSerializer> serializer(new StateSerializer(map.get()));
    QString out = "unchanged";
    EXPECT_FALSE(serializer->saveToString(out, {}, "1.0.0"));
    EXPECT_EQ(out, "unchanged");
}

TEST_F(StateFilesTest, AFailingPathFailsTheWholeSave)
{
    map->registerProperty("/Broken/children", text("not a list"), true);
    ulvo::refptr<StateSerializer> serializer(new StateSerializer(map.get()));
    QString out = "unchanged";
    EXPECT_FALSE(serializer->saveToString(out, { "/Broken/", "/Client/" }, "1.0.0"));
    EXPECT_EQ(out, "unchanged");
}

TEST_F(StateFilesTest, BulkRestoreWhileRegisteringThenUpdateObservers)
{
    const QString file = dir.filePath("ClientState.json");
    ulvo::refptr<StateSerializer> serializer(new StateSerializer(map.get()));
    ASSERT_TRUE(serializer->saveToFile(file, { "/Client/" }, "1.0.0"));

    ulvo::refptr<StateMap> fresh = makeMap();
    ulvo::refptr<RecordingObserver> observer(new RecordingObserver);
    fresh->getProperty("/Client/B")->addObserver(observer.get());
    ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(fresh.get(), "1.0.0"));
    ASSERT_TRUE(reader->setupForReading(reader->rootFromFile(file)));
    fresh->setStateDeSerializer(reader.get());

    ulvo::refptr<Property> a = fresh->registerProperty("/Client/A", DoubleTranslator::createInitialState(0.0), false);
    ulvo::refptr<Property> b = fresh->registerProperty("/Client/B", text("default"), false);
    ulvo::refptr<Property> c = fresh->registerProperty("/Client/C", text("new"), false);
    ulvo::refptr<Property> forced = fresh->registerProperty("/Client/B", text("forced"), true);
    EXPECT_DOUBLE_EQ(DoubleTranslator::valueFromState(a->state()), 2.5);
    EXPECT_EQ(textOf(b), "forced");
    EXPECT_EQ(textOf(c), "new");
    EXPECT_EQ(observer->count("state"), 0);

    fresh->registerProperty("/Client/B", text("default"), false);
    EXPECT_EQ(textOf(b), "hello");
    reader->reset();
    EXPECT_FALSE(fresh->hasStateDeSerializer());
    fresh->updateObservers();
    ASSERT_EQ(observer->count("state"), 1);
    EXPECT_EQ(observer->events().back().text, "hello");
}

TEST_F(StateFilesTest, VersionRules)
{
    const struct {
        const char* file;
        const char* application;
        bool strict;
        bool accepted;
    } cases[] = {
        { "1.2.0", "1.10.0", false, true },
        { "2.0", "1.9.9", false, false },
        { "1.0", "1.0.0", false, true },
        { "1.0.0", "1.0.0", true, true },
        { "1.0", "1.0.0", true, false },
        { "0.9", "1.0.0", true, false },
    };
    for (const auto& c : cases) {
        const QJsonObject root = save({ "/Client/" }, c.file);
        ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), c.application, c.strict));
        LogCapture log;
        EXPECT_EQ(reader->setupForReading(root), c.accepted) << c.file << " " << c.application;
        EXPECT_EQ(log.contains("StateSerializer denied the File due to version mismatch"), c.strict && !c.accepted);
        if (c.strict && !c.accepted) {
            EXPECT_TRUE(log.contains(QStringLiteral("File Version: ")));
            EXPECT_TRUE(log.contains(QStringLiteral("Application Version: ")));
        }
    }
    ulvo::refptr<StateDeSerializer> anyVersion(new StateDeSerializer(map.get(), QString()));
    EXPECT_TRUE(anyVersion->setupForReading(QJsonObject { { "data", QJsonObject() } }));
    ulvo::refptr<StateDeSerializer> versioned(new StateDeSerializer(map.get(), "1.0.0"));
    EXPECT_FALSE(versioned->setupForReading(QJsonObject { { "data", QJsonObject() } }));
}

TEST_F(StateFilesTest, StoredTypeDifferentFromThePropertyChangesNothing)
{
    const QJsonObject entry { { "type", 14 }, { "value", 9.0 } };
    ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), "1.0.0"));
    EXPECT_FALSE(reader->deserializeState(entry, "/Client/B", false));
    EXPECT_EQ(textOf(map->findProperty("/Client/B")), "hello");
    EXPECT_TRUE(reader->deserializeState(entry, "/Client/A", false));
    EXPECT_DOUBLE_EQ(DoubleTranslator::valueFromState(map->findProperty("/Client/A")->state()), 9.0);

    // A forced restore gives an untyped property the stored type first.
    EXPECT_TRUE(reader->deserializeState(QJsonObject { { "type", 8 }, { "string", "made" } }, "/Client/Untyped", true));
    EXPECT_EQ(textOf(map->findProperty("/Client/Untyped")), "made");
}

TEST_F(StateFilesTest, TypesWithoutStoredFormAreRefusedNotFatal)
{
    LogCapture log;
    ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), "1.0.0"));
    EXPECT_FALSE(reader->deserializeState(QJsonObject { { "type", 6 } }, "/Client/children", false));
    EXPECT_FALSE(reader->deserializeState(QJsonObject { { "type", 9 } }, "/Client/Ping", true));
    EXPECT_EQ(ChildListTranslator::createInitialState({ "A", "B" }).size(),
        map->findProperty("/Client/children")->state().size());
    EXPECT_TRUE(log.contains("no stored form"));
}

TEST_F(StateFilesTest, TruncatedAndNonJsonFilesRestoreNothing)
{
    const QString good = dir.filePath("good.json");
    ulvo::refptr<StateSerializer> serializer(new StateSerializer(map.get()));
    ASSERT_TRUE(serializer->saveToFile(good, { "/Client/" }, "1.0.0"));
    const QByteArray bytes = readFile(good);

    const QString files[]
        = { writeFile("truncated.json", bytes.left(bytes.size() / 2)), writeFile("text.json", "not json at all"),
              writeFile("array.json", "[1, 2, 3]"), writeFile("empty.json", ""), dir.filePath("missing.json") };
    for (const QString& file : files) {
        LogCapture log;
        ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), "1.0.0"));
        const QJsonObject root = reader->rootFromFile(file);
        EXPECT_TRUE(root.isEmpty()) << file.toStdString();
        EXPECT_FALSE(reader->setupForReading(root));
        map->setStateDeSerializer(reader.get());
        EXPECT_FALSE(reader->restoreOnRegistration("/Client/B", text("x")));
        reader->reset();
        const bool hasContent = !file.endsWith("missing.json") && !file.endsWith("empty.json");
        EXPECT_EQ(log.contains("is not a JSON state document"), hasContent) << file.toStdString();
    }
    EXPECT_EQ(textOf(map->findProperty("/Client/B")), "hello");
}

TEST_F(StateFilesTest, FailedWriteLeavesTheOldFileIntact)
{
    const QString file = dir.filePath("state.json");
    ulvo::refptr<StateSerializer> serializer(new StateSerializer(map.get()));
    ASSERT_TRUE(serializer->saveToFile(file, { "/Client/" }, "1.0.0"));
    const QByteArray before = readFile(file);

    // A file-size limit below the document's size makes the write fail the way a full disk does.
    map->registerProperty("/Client/B", text(std::string(8192, 'x').c_str()), true);
    rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    small.rlim_cur = 4096;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = serializer->saveToFile(file, { "/Client/" }, "1.0.0");
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(readFile(file).size(), before.size());
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { "state.json" });
    EXPECT_FALSE(serializer->saveToFile(dir.filePath("no/such/folder/state.json"), { "/Client/" }, "1.0.0"));
}

TEST_F(StateFilesTest, LoadingASubtreeRejectsInvalidChildNames)
{
    const QByteArray document = R"({"info": {"version": "1.0.0"}, "data": {"Preset": {
        "childorder": ["", "a/b", "Good", "Sub"],
        "children": {"a/b": {"type": 8, "string": "x"}, "Good": {"type": 8, "string": "y"},
                     "Sub": {"childorder": ["Inner"], "children": {}}}}}})";
    map->registerProperty("/Target/Good", text("before"), true);
    LogCapture log;
    ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), "1.0.0"));
    ASSERT_TRUE(reader->loadFromString(QString::fromUtf8(document), "Preset", "/Target/"));
    EXPECT_EQ(textOf(map->findProperty("/Target/Good")), "y");
    auto* list = dynamic_cast<ChildListTranslator*>(map->findProperty("/Target/children")->translator().get());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->children(), (QStringList { "Good", "Sub" }));
    EXPECT_EQ(list->childTypeAt(0), "8");
    auto* inner = dynamic_cast<ChildListTranslator*>(map->findProperty("/Target/Sub/children")->translator().get());
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->children(), QStringList { "Inner" });
    EXPECT_FALSE(map->propertyExists("/Target/a/b"));
    EXPECT_TRUE(log.contains("invalid child"));
    EXPECT_FALSE(map->hasStateDeSerializer());
}

TEST_F(StateFilesTest, MissingSubsetLoadsTheDataObjectAsAnEmptyNode)
{
    const QJsonObject root = save({ "/Client/" });
    map->registerProperty("/Target/children", ChildListTranslator::createInitialState({ "Old" }), true);
    ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), "1.0.0"));
    EXPECT_TRUE(reader->loadFromRootObject(root, "Nothing", "/Target/"));
    auto* list = dynamic_cast<ChildListTranslator*>(map->findProperty("/Target/children")->translator().get());
    EXPECT_EQ(list->numChildren(), 0);

    // A subset that is a property entry is not loaded as a node.
    LogCapture log;
    EXPECT_FALSE(reader->loadFromRootObject(root, "Client/B", "/Target/"));
}

TEST(StateFileHelpers, TypeTextsAndNodeTest)
{
    const std::pair<QJsonValue, QString> cases[] = {
        { QJsonValue(9.95), "10" },
        { QJsonValue(9.85), "9" },
        { QJsonValue(true), "" },
        { QJsonValue(-0.5), "0" },
        { QJsonValue(1e20), "100000000000000000000" },
        { QJsonValue(std::numeric_limits<double>::infinity()), "" },
        { QJsonValue("Node"), "Node" },
        { QJsonValue(QString::fromUtf8("Kn\xC3\xB6pfe")), QString::fromUtf8("Kn\xC3\xB6pfe") },
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(typeToString(value), text) << text.toStdString();
        EXPECT_EQ(typeToUtf8(value), text.toUtf8()) << text.toStdString();
    }
    EXPECT_EQ(typeToString(QJsonValue(-4.5e54)).size(), 56);
    EXPECT_EQ(typeToUtf8(QJsonValue(-4.5e54)), typeToString(QJsonValue(-4.5e54)).toUtf8());
    EXPECT_TRUE(isNode(QJsonObject { { "type", "Node" } }));
    EXPECT_FALSE(isNode(QJsonObject { { "type", 8 } }));
    EXPECT_TRUE(StateDeSerializer::jsonObjectIsStateNode(QJsonValue(QJsonValue::Undefined)));
    EXPECT_FALSE(StateDeSerializer::jsonObjectIsStateNode(QJsonValue(3)));
    EXPECT_EQ(unorderedChildStringList(QJsonArray { "b", "a" }), (QStringList { "b", "a" }));
}

TEST(StateFilesNodes, RestoreNodeRestoresListedChildrenAndRemovesTheRest)
{
    ulvo::refptr<StateMap> map = makeMap();
    StateNode node(nullptr, "Deck", map.get(), false);
    node.registerProperty("A", text("a default"), StateNode::Listed);
    node.registerProperty("B", text("b default"), StateNode::Listed);
    StateNode sub(&node, "Sub", map.get(), true);
    StateNode gone(&node, "Gone", map.get(), true);

    const QByteArray document = R"({"info": {"version": "1.0.0"}, "data": {"Deck": {
        "childorder": ["A", "Sub", "Missing", "../x"],
        "children": {"A": {"type": 8, "string": "stored"}, "Sub": {"type": "Node", "childorder": []}}}}})";
    ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), "1.0.0"));
    ASSERT_TRUE(reader->setupForReading(reader->rootFromString(QString::fromUtf8(document))));
    ASSERT_TRUE(reader->restoreNode(&node, true, nullptr, false));

    EXPECT_EQ(textOf(map->findProperty("/Deck/A")), "stored");
    auto* list = dynamic_cast<ChildListTranslator*>(node.childrenProperty()->translator().get());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->children(), (QStringList { "A", "Sub" }));
    EXPECT_TRUE(node.hasChildNode("Sub"));
    EXPECT_FALSE(node.hasChildNode("Gone"));
    EXPECT_EQ(node.listedProperties().size(), 1u);
    EXPECT_TRUE(map->propertyExists("/Deck/B")); // leaves the node, stays in the map

    EXPECT_FALSE(reader->restoreNode(nullptr, false, nullptr, false));
    StateNode unknown(nullptr, "Unknown", map.get(), false);
    EXPECT_FALSE(reader->restoreNode(&unknown, false, nullptr, false));
}

TEST_F(StateFilesTest, NodesAreFoundByTheirPathElements)
{
    const QJsonObject b { { "type", 8 }, { "string", "b" } };
    const QJsonObject a { { "type", "Node" }, { "children", QJsonObject { { "B", b } } } };
    const QJsonObject slashed { { "type", 8 }, { "string", "slashed" } };
    const QJsonObject root { { "A", a }, { "/C", slashed } };
    const struct {
        const char* path;
        QJsonObject expected;
    } cases[] = {
        { "A", a },
        { "/A", a },
        { "A/", a },
        { "A/B", b },
        { "/A/B/", b },
        { "A/X", {} },
        { "A//B", {} },
        { "", {} },
        { "/", {} },
        { "/C", {} },
        // One leading "/" is dropped; a second is part of the name.
        { "//C", slashed },
    };
    ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), "1.0.0"));
    for (const auto& c : cases)
        EXPECT_EQ(reader->nodeFromPath(root, QString::fromLatin1(c.path)), c.expected) << c.path;
}
