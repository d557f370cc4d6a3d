// State files as a hostile or careless user makes them: repeated and invalid
// names, lists too long for one state, broken texts, files that are not files.
#include "testsupport/tempfolder.h"
#include "statetestsupport.h"

#include "state/files/statedeserializer.h"
#include "state/files/stateserializer.h"
#include "state/statenode.h"
#include "state/translators/childlisttranslator.h"
#include "state/translators/deltaactiontranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <iterator>

#include <sys/stat.h>

using namespace statetest;
using testsupport::TempFolder;

namespace
{

// A node entry whose "childorder" names `child` `times` times, nested `depth` levels deep.
QByteArray repeatedNames(const char* child, int times, int depth)
{
    QByteArray order;
    for (int i = 0; i < times; ++i)
        order += QByteArray(i ? ",\"" : "\"") + child + "\"";
    QByteArray node = "{\"childorder\": [], \"children\": {}}";
    for (int level = 0; level < depth; ++level)
        node = "{\"childorder\": [" + order + "], \"children\": {\"" + child + "\": " + node + "}}";
    return node;
}

QByteArray document(const QByteArray& key, const QByteArray& entry)
{
    return R"({"info": {"version": "1.0.0"}, "data": {")" + key + "\": " + entry + "}}";
}

// A node entry with `count` string properties P0, P1, ... (their names
// padded with dots to `padding` more characters).
QByteArray manyProperties(int count, int padding = 0)
{
    QByteArray order;
    QByteArray children;
    order.reserve(count * (padding + 10));
    children.reserve(count * (padding + 40));
    for (int i = 0; i < count; ++i) {
        const QByteArray name = 'P' + QByteArray::number(i) + QByteArray(padding, '.');
        order.append(i ? ",\"" : "\"").append(name).append('"');
        children.append(i ? ",\"" : "\"").append(name).append(R"(": {"type": 8, "string": "v)");
        children.append(QByteArray::number(i)).append("\"}");
    }
    return "{\"childorder\": [" + order + "], \"children\": {" + children + "}}";
}

ChildListTranslator* listOf(StateMap* map, const std::string& path)
{
    const ulvo::refptr<Property> property = map->findProperty(path);
    return property ? dynamic_cast<ChildListTranslator*>(property->translator().get()) : nullptr;
}

int propertiesUnder(StateMap* map, const std::string& prefix)
{
    int n = 0;
    for (const ulvo::refptr<Property>& property : map->propertiesInPathOrder())
        n += property->path().rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

ulvo::refptr<StateDeSerializer> readerOf(StateMap* map, const QByteArray& bytes)
{
    ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map, "1.0.0"));
    EXPECT_TRUE(reader->setupForReading(reader->rootFromByteArray(bytes)));
    return reader;
}

// Counts how often it is restored.
class CountingNode : public StateNode
{
public:
    using StateNode::StateNode;
    bool restoreFromState(bool recursive, ProgressHandler* handler) override
    {
        ++restores;
        return StateNode::restoreFromState(recursive, handler);
    }
    int restores = 0;
};

} // namespace

TEST(StateRestore, RepeatedNamesInAChildOrderAreReadOnce)
{
    // 12 names over 6 levels: read as they stand that is 12^6 nodes.
    ulvo::refptr<StateMap> map = makeMap();
    LogCapture log;
    ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), "1.0.0"));
    ASSERT_TRUE(
        reader->loadFromString(QString::fromUtf8(document("Preset", repeatedNames("a", 12, 6))), "Preset", "/T/"));
    std::string path = "/T/";
    for (int level = 0; level < 6; ++level) {
        ChildListTranslator* list = listOf(map.get(), path + "children");
        ASSERT_TRUE(list) << path;
        EXPECT_EQ(list->children(), QStringList { "a" }) << path;
        path += "a/";
    }
    // The first repeat is shown, the rest summed up in one line.
    EXPECT_EQ(log.count("more than once"), 1);
    EXPECT_EQ(log.count("repeated child names were read once 66 times in all"), 1)
        << qPrintable(log.captured().join('\n'));
}

TEST(StateRestore, RepeatedNodeNamesAreRestoredOnce)
{
    ulvo::refptr<StateMap> map = makeMap();
    StateNode top(nullptr, "Top", map.get(), false);
    CountingNode sub(&top, "Sub", map.get(), true);
    sub.registerProperty("V", text("default"), StateNode::Listed);
    const QByteArray subEntry
        = R"({"type": "Node", "childorder": ["V"], "children": {"V": {"type": 8, "string": "x"}}})";
    QByteArray order;
    for (int i = 0; i < 2000; ++i)
        order += i ? ",\"Sub\"" : "\"Sub\"";
    const QByteArray entry = "{\"childorder\": [" + order + "], \"children\": {\"Sub\": " + subEntry + "}}";

    LogCapture log;
    ulvo::refptr<StateDeSerializer> reader = readerOf(map.get(), document("Top", entry));
    map->setStateDeSerializer(reader.get());
    ASSERT_TRUE(top.restoreFromState(true, nullptr));
    reader->reset();
    EXPECT_EQ(sub.restores, 1);
    EXPECT_EQ(textOf(map->findProperty("/Top/Sub/V")), "x");
    EXPECT_EQ(listOf(map.get(), "/Top/children")->children(), QStringList { "Sub" });
}

TEST(StateRestore, ForcedRestoreChecksThePropertysOwnType)
{
    // A forced restore of a property entry over the node's own child list
    // must be refused, not handed to the list's translator (which ends the program).
    ulvo::refptr<StateMap> map = makeMap();
    StateNode node(nullptr, "Debug", map.get(), false);
    node.registerProperty("A", text("a"), StateNode::Listed);
    const QByteArray entry = R"({"childorder": ["children", "A"], "children": {
        "children": {"type": 8, "string": "not a list"}, "A": {"type": 8, "string": "restored"}}})";
    LogCapture log;
    ulvo::refptr<StateDeSerializer> reader = readerOf(map.get(), document("Debug", entry));
    ASSERT_TRUE(reader->restoreNode(&node, false, nullptr, true));
    EXPECT_EQ(textOf(map->findProperty("/Debug/A")), "restored");
    EXPECT_EQ(map->findProperty("/Debug/children")->stateType(), ChildListTranslator::kStateType);
    EXPECT_TRUE(log.contains("no stored form"));
    EXPECT_FALSE(log.contains("should never be called"));
}

TEST(StateRestore, NamesThatAreNotOnePathElementAreRefused)
{
    ulvo::refptr<StateMap> map = makeMap();
    const QByteArray entry = R"({"childorder": [".", "..", "", "a/b", "nul\u0000in", 7, "Good"], "children": {
        ".": {"type": 8, "string": "x"}, "..": {"childorder": ["Escaped"], "children": {}},
        "Good": {"type": 8, "string": "y"}}})";
    LogCapture log;
    ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), "1.0.0"));
    ASSERT_TRUE(reader->loadFromString(QString::fromUtf8(document("Preset", entry)), "Preset", "/T/Inner/"));
    EXPECT_EQ(listOf(map.get(), "/T/Inner/children")->children(), QStringList { "Good" });
    EXPECT_FALSE(map->propertyExists("/T/children"));
    EXPECT_FALSE(map->propertyExists("/T/Inner/."));
    EXPECT_EQ(propertiesUnder(map.get(), "/T/"), 2); // the list and Good
    EXPECT_EQ(log.count("names an invalid child"), 1);
    EXPECT_EQ(log.count("invalid child names were refused 6 times in all"), 1) << qPrintable(log.captured().join('\n'));
}

TEST(StateRestore, InvalidUtf16IsStoredAsReplacementCharacters)
{
    ulvo::refptr<StateMap> map = makeMap();
    map->registerProperty("/T/Text", text("before"), true);
    map->registerProperty("/T/children", ChildListTranslator::createInitialState({ "Text" }), true);
    const QByteArray entry = R"({"childorder": ["Text", "odd\udc00"], "children": {
        "Text": {"type": 8, "string": "x\ud800y"}, "odd\udc00": {"type": 8, "string": "z"}}})";
    ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), "1.0.0"));
    ASSERT_TRUE(reader->loadFromString(QString::fromUtf8(document("T", entry)), "T", "/T/"));
    const QString stored = textOf(map->findProperty("/T/Text"));
    EXPECT_EQ(stored, QString("x") + QChar(QChar::ReplacementCharacter) + "y");
    EXPECT_TRUE(stored.isValidUtf16());
    const QStringList names = listOf(map.get(), "/T/children")->children();
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names[1], QString("odd") + QChar(QChar::ReplacementCharacter));
}

TEST(StateRestore, NestedNonAsciiNamesBuildTheirPathsInUtf8)
{
    ulvo::refptr<StateMap> map = makeMap();
    // A load stores values only where a property of the type waits for them.
    map->registerProperty("/T/D\xC3\xA9j\xC3\xA0/X", text("before"), true);
    map->registerProperty("/T/D\xC3\xA9j\xC3\xA0/\xC3\x9C/Y", text("before"), true);
    const QByteArray entry
        = "{\"childorder\": [\"D\xC3\xA9j\xC3\xA0\"], \"children\": {\"D\xC3\xA9j\xC3\xA0\": "
          "{\"type\": \"N\xC3\xB6"
          "de\", \"childorder\": [\"X\", \"\xC3\x9C\"], \"children\": {"
          "\"X\": {\"type\": 8, \"string\": \"x\"}, "
          "\"\xC3\x9C\": {\"childorder\": [\"Y\"], \"children\": {\"Y\": {\"type\": 8, \"string\": \"y\"}}}}}}}";
    ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), "1.0.0"));
    ASSERT_TRUE(reader->loadFromString(QString::fromUtf8(document("T", entry)), "T", "/T/"));
    const QString deja = QString::fromUtf8("D\xC3\xA9j\xC3\xA0");
    EXPECT_EQ(textOf(map->findProperty("/T/D\xC3\xA9j\xC3\xA0/X")), "x");
    EXPECT_EQ(textOf(map->findProperty("/T/D\xC3\xA9j\xC3\xA0/\xC3\x9C/Y")), "y");
    ASSERT_NE(listOf(map.get(), "/T/children"), nullptr);
    EXPECT_EQ(listOf(map.get(), "/T/children")->children(), QStringList { deja });
    EXPECT_EQ(listOf(map.get(), "/T/children")->childTypeAt(0),
        QString::fromUtf8("N\xC3\xB6"
                          "de"));
    ASSERT_NE(listOf(map.get(), "/T/D\xC3\xA9j\xC3\xA0/children"), nullptr);
    EXPECT_EQ(listOf(map.get(), "/T/D\xC3\xA9j\xC3\xA0/children")->children(),
        (QStringList { "X", QString::fromUtf8("\xC3\x9C") }));
    EXPECT_EQ(propertiesUnder(map.get(), "/T/"), 5) << "three lists and the two texts, no other spelling";
}

TEST(StateRestore, AListTooLongForOneStateIsRefusedAsAWhole)
{
    // 1 100 entries of 1 000 bytes take more than the 1 MiB a state may hold.
    const QByteArray big = document("Big", manyProperties(1100, 1000));
    {
        ulvo::refptr<StateMap> map = makeMap();
        map->registerProperty("/Big/children", ChildListTranslator::createInitialState({ "Old" }), true);
        LogCapture log;
        ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), "1.0.0"));
        EXPECT_FALSE(reader->loadFromString(QString::fromUtf8(big), "Big", "/Big/"));
        EXPECT_EQ(listOf(map.get(), "/Big/children")->children(), QStringList { "Old" });
        EXPECT_EQ(propertiesUnder(map.get(), "/Big/"), 1);
        EXPECT_EQ(log.entries().size(), 1u) << qPrintable(log.captured().join('\n'));
        EXPECT_TRUE(log.contains("children of /Big/ do not fit"));
    }
    {
        ulvo::refptr<StateMap> map = makeMap();
        StateNode node(nullptr, "Big", map.get(), false);
        node.registerProperty("Own", text("own"), StateNode::Listed);
        LogCapture log;
        ulvo::refptr<StateDeSerializer> reader = readerOf(map.get(), big);
        EXPECT_FALSE(reader->restoreNode(&node, false, nullptr, true));
        EXPECT_EQ(listOf(map.get(), "/Big/children")->children(), QStringList { "Own" });
        EXPECT_EQ(propertiesUnder(map.get(), "/Big/"), 2);
        EXPECT_EQ(log.entries().size(), 1u) << qPrintable(log.captured().join('\n'));
        EXPECT_TRUE(log.contains("children of /Big do not fit"));
    }
}

TEST(StateRestore, DeepNodesWithManyChildrenCannotMultiplyTheFile)
{
    // 15 levels of 4 000-byte names, then 1 200 small children: a file of
    // 100 KB that would create 72 MB of property paths.
    QByteArray leaf = "{\"childorder\": [";
    for (int i = 0; i < 1200; ++i)
        leaf += (i ? ",\"" : "\"") + QByteArray::number(i) + "\"";
    leaf += "]}";
    QByteArray node = leaf;
    const QByteArray name(4000, 'n');
    for (int level = 0; level < 15; ++level)
        node = "{\"childorder\": [\"" + name + "\"], \"children\": {\"" + name + "\": " + node + "}}";
    ulvo::refptr<StateMap> map = makeMap();
    LogCapture log;
    ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), "1.0.0"));
    EXPECT_TRUE(reader->loadFromString(QString::fromUtf8(document("Deep", node)), "Deep", "/D/"));
    EXPECT_EQ(log.count("bytes of property paths"), 1) << qPrintable(log.captured().join('\n'));
    EXPECT_LT(propertiesUnder(map.get(), "/D/"), 20); // the chain's lists, not the 1 200 children
}

TEST(StateRestore, ManyChildrenAreSetInOneChange)
{
    // 10 000 children went in one at a time, each copying the whole list.
    constexpr int kChildren = 10000;
    const QByteArray bytes = document("Big", manyProperties(kChildren));
    ulvo::refptr<StateMap> map = makeMap();
    StateNode node(nullptr, "Big", map.get(), false);
    node.registerProperty("P1", text("registered"), StateNode::Listed);
    node.registerProperty("Gone", text("gone"), StateNode::Listed);
    ulvo::refptr<ChangeCounter> changes(new ChangeCounter);
    node.childrenProperty()->addObserver(changes.get());
    changes->changes = 0; // an observer may be told the current state as it registers

    ulvo::refptr<StateDeSerializer> reader = readerOf(map.get(), bytes);
    ASSERT_TRUE(reader->restoreNode(&node, false, nullptr, false));
    EXPECT_EQ(changes->changes, 1);
    ChildListTranslator* list = listOf(map.get(), "/Big/children");
    ASSERT_EQ(list->numChildren(), kChildren);
    EXPECT_EQ(list->childAt(0), "P1"); // the listed name keeps its place
    EXPECT_EQ(list->childTypeAt(0), "");
    EXPECT_EQ(list->childAt(1), "P0");
    EXPECT_EQ(list->childTypeAt(1), "Property");
    EXPECT_EQ(list->childAt(kChildren - 1), QString("P%1").arg(kChildren - 1));
    EXPECT_EQ(textOf(map->findProperty("/Big/P1")), "v1");
    EXPECT_EQ(node.listedProperties().size(), 1u); // Gone left the node

    ulvo::refptr<StateMap> loaded = makeMap();
    ulvo::refptr<StateDeSerializer> loader(new StateDeSerializer(loaded.get(), "1.0.0"));
    ASSERT_TRUE(loader->loadFromString(QString::fromUtf8(bytes), "Big", "/Big/"));
    EXPECT_EQ(listOf(loaded.get(), "/Big/children")->numChildren(), kChildren);
    EXPECT_EQ(listOf(loaded.get(), "/Big/children")->childTypeAt(5), "8");
}

TEST(StateRestore, StateFilesThatAreNotRegularFilesRestoreNothing)
{
    TempFolder folder;
    const QString fifo = folder.file("ClientState.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ulvo::refptr<StateMap> map = makeMap();
    const QString paths[] = { fifo, folder.path() };
    for (const QString& path : paths) {
        LogCapture log;
        ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), "1.0.0"));
        EXPECT_TRUE(reader->rootFromFile(path).isEmpty());
        EXPECT_FALSE(reader->loadFromFile(path, "Client", "/Client/"));
        EXPECT_EQ(log.count("not a regular file"), 2) << qPrintable(log.captured().join('\n'));
    }
    EXPECT_TRUE(map->propertiesInPathOrder().empty());
}

TEST(StateRestore, SavesThroughLinksReplaceOnlyRegularFiles)
{
    TempFolder folder;
    ulvo::refptr<StateMap> map = makeMap();
    map->registerProperty("/Client/children", ChildListTranslator::createInitialState({ "A" }), true);
    map->registerProperty("/Client/A", text("saved"), true);
    ulvo::refptr<StateSerializer> writer(new StateSerializer(map.get()));

    const QString fifo = folder.file("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString toFifo = folder.file("ToFifo.json");
    ASSERT_TRUE(QFile::link(fifo, toFifo));
    LogCapture log;
    EXPECT_FALSE(writer->saveToFile(toFifo, { "/Client/" }, "1.0.0"));
    EXPECT_EQ(log.count("nothing is saved"), 1);
    struct stat info {
    };
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));

    const QString real = folder.write("Real.json", "old");
    const QString toReal = folder.file("ToReal.json");
    ASSERT_TRUE(QFile::link(real, toReal));
    ASSERT_TRUE(writer->saveToFile(toReal, { "/Client/" }, "1.0.0"));
    EXPECT_TRUE(QFileInfo(toReal).isSymLink());
    ulvo::refptr<StateMap> restored = makeMap();
    ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(restored.get(), "1.0.0"));
    ASSERT_TRUE(reader->loadFromFile(real, "Client", "/Client/"));
    EXPECT_TRUE(restored->propertyExists("/Client/A"));
}

TEST(StateRestore, ALoadWritesAChangedPropertyOnceAndAnUnchangedOneNotAtAll)
{
    ulvo::refptr<StateMap> map = makeMap();
    const ulvo::refptr<Property> same = map->registerProperty("/T/Same", text("a"), true);
    const ulvo::refptr<Property> changed = map->registerProperty("/T/Changed", text("b"), true);
    map->registerProperty("/T/children", ChildListTranslator::createInitialState({ "Same", "Changed" }), true);
    const ulvo::refptr<ChangeCounter> sameChanges(new ChangeCounter);
    const ulvo::refptr<ChangeCounter> changedChanges(new ChangeCounter);
    same->addObserver(sameChanges.get());
    changed->addObserver(changedChanges.get());
    sameChanges->changes = changedChanges->changes = 0;

    const QByteArray entry = R"({"childorder": ["Same", "Changed"], "children": {
        "Same": {"type": 8, "string": "a"}, "Changed": {"type": 8, "string": "c"}}})";
    ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), "1.0.0"));
    ASSERT_TRUE(reader->loadFromString(QString::fromUtf8(document("T", entry)), "T", "/T/"));
    EXPECT_EQ(textOf(same), QStringLiteral("a"));
    EXPECT_EQ(textOf(changed), QStringLiteral("c"));
    EXPECT_EQ(sameChanges->changes, 0);
    EXPECT_EQ(changedChanges->changes, 1);
    same->removeObserver(sameChanges.get());
    changed->removeObserver(changedChanges.get());
}

// A property that registers under a node being loaded is restored twice from
// the same entry: at registration and again by the walk over the node. What
// the second restore writes, per kind; it must never move the value.
TEST(StateRestore, RestoringAPropertyAgainFromTheSameEntryWritesOnlyWhatTheFirstLeftUnclean)
{
    struct Case {
        const char* name;
        State initial;
        QByteArray entry;
        int writesAgain;
        bool keepsState; // the whole state, not only the value
    };
    const Case cases[] = {
        { "Text", text("a"), R"({"type": 8, "string": "b"})", 0, true },
        { "Number", NormalizedFloatTranslator::createInitialState(0.2f, 0.2f, 0.0f, 1.0f, -1.0f, "", 0),
            R"({"type": 0, "value": 0.7})", 0, true },
        // The first restore's toggle leaves interaction fields that the second clears.
        { "Switch", TwoStateTranslator::createInitialState(false, false, "off", "on", false),
            R"({"type": 1, "state": true})", 1, false },
        { "Choice", StringListTranslator::createInitialState(0, 0, QStringList { "x", "y" }, 0, false),
            R"({"type": 4, "string": "y"})", 0, true },
        // Kept in range: the stored number is never the value, so it is written each time.
        { "OutOfRange", NormalizedFloatTranslator::createInitialState(0.2f, 0.2f, 0.0f, 1.0f, -1.0f, "", 0),
            R"({"type": 0, "value": 5.0})", 1, true },
        // Its interaction fields are reset by every restore, twice.
        { "Delta", DeltaActionTranslator::createInitialState(), R"({"type": 7})", 2, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ulvo::refptr<StateMap> map = makeMap();
        const ulvo::refptr<Property> property = map->registerProperty(std::string("/T/") + c.name, c.initial, true);
        map->registerProperty("/T/children", ChildListTranslator::createInitialState({ c.name }), true);
        const ulvo::refptr<ChangeCounter> changes(new ChangeCounter);
        property->addObserver(changes.get());
        const QByteArray entry
            = "{\"childorder\": [\"" + QByteArray(c.name) + "\"], \"children\": {\"" + c.name + "\": " + c.entry + "}}";
        const QString text = QString::fromUtf8(document("T", entry));
        ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), "1.0.0"));
        ASSERT_TRUE(reader->loadFromString(text, "T", "/T/"));
        const State first = property->state();
        const QString firstText = textOf(property);
        changes->changes = 0;
        ASSERT_TRUE(reader->loadFromString(text, "T", "/T/"));
        EXPECT_EQ(changes->changes, c.writesAgain);
        EXPECT_EQ(property->state().sameValueAs(first), c.keepsState);
        EXPECT_EQ(textOf(property), firstText);
        property->removeObserver(changes.get());
    }
}

TEST(StateRestore, InvalidUtf16InADocumentParsedElsewhereIsReplacedToo)
{
    // Not read by this reader, the document's texts are looked at entry by entry.
    ulvo::refptr<StateMap> map = makeMap();
    map->registerProperty("/T/Text", text("before"), true);
    map->registerProperty("/T/children", ChildListTranslator::createInitialState({ "Text" }), true);
    const QByteArray entry = R"({"childorder": ["Text"], "children": {"Text": {"type": 8, "string": "x\ud800y"}}})";
    const QJsonObject root = QJsonDocument::fromJson(document("T", entry)).object();
    ASSERT_FALSE(root.isEmpty());
    ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), "1.0.0"));
    // A document of its own first, without any escape.
    EXPECT_FALSE(reader->rootFromString(QString::fromUtf8(document("U", "{}"))).isEmpty());
    ASSERT_TRUE(reader->loadFromRootObject(root, "T", "/T/"));
    const QString stored = textOf(map->findProperty("/T/Text"));
    EXPECT_EQ(stored, QString("x") + QChar(QChar::ReplacementCharacter) + "y");
}

TEST(StateRestore, AnEscapedByteFromHighAsciiIsStoredAsValidText)
{
    // The parser takes a backslash before any other byte as that byte, read
    // as a signed char: from 0x80 up that gives a lone surrogate, with
    // neither a "\u" nor a 0xED in the file.
    const QByteArray entry = "{\"childorder\": [\"Text\"], \"children\": {\"Text\": {\"type\": 8, \"string\": "
                             "\"x\\\xC3y\"}}}";
    const QByteArray bytes = document("T", entry);
    ASSERT_EQ(bytes.indexOf('\xED'), -1);
    ASSERT_EQ(bytes.indexOf("\\u"), -1);
    const QJsonObject parsed = QJsonDocument::fromJson(bytes).object();
    const QString raw = parsed.value("data")
                            .toObject()
                            .value("T")
                            .toObject()
                            .value("children")
                            .toObject()
                            .value("Text")
                            .toObject()
                            .value("string")
                            .toString();
    ASSERT_FALSE(raw.isEmpty()) << "the parser no longer accepts the escape";
    ASSERT_FALSE(raw.isValidUtf16()) << "the parser no longer gives a lone surrogate";

    ulvo::refptr<StateMap> map = makeMap();
    map->registerProperty("/T/Text", text("before"), true);
    map->registerProperty("/T/children", ChildListTranslator::createInitialState({ "Text" }), true);
    TempFolder folder;
    const QString file = folder.path() + "/escaped.json";
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write(bytes), bytes.size());
    out.close();
    ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), "1.0.0"));
    ASSERT_TRUE(reader->loadFromFile(file, "T", "/T/"));
    const QString stored = textOf(map->findProperty("/T/Text"));
    // What the parser gave, each lone surrogate replaced.
    QString expected;
    for (int i = 0; i < raw.size(); ++i) {
        const bool paired = raw[i].isHighSurrogate() && i + 1 < raw.size() && raw[i + 1].isLowSurrogate();
        if (paired) {
            expected += raw[i];
            expected += raw[++i];
        } else {
            expected += raw[i].isSurrogate() ? QChar(QChar::ReplacementCharacter) : raw[i];
        }
    }
    EXPECT_EQ(stored, expected);
    EXPECT_TRUE(stored.isValidUtf16());
}

TEST(StateRestore, AStoredChildLeftOutIsNeitherListedNorLoadedAndBrokenTextsAreStillReplaced)
{
    // Left out of a document the reader parsed itself and of one parsed
    // elsewhere: either way the rest loads with every lone surrogate replaced.
    const QByteArray entry = R"({"childorder": ["Text", "Skip"], "children": {
        "Text": {"type": 8, "string": "x\ud800y"}, "Skip": {"type": 8, "string": "loaded"}}})";
    for (const bool parsedHere : { true, false }) {
        SCOPED_TRACE(parsedHere ? "parsed by the reader" : "parsed elsewhere");
        ulvo::refptr<StateMap> map = makeMap();
        map->registerProperty("/T/Text", text("before"), true);
        map->registerProperty("/T/Skip", text("kept"), true);
        map->registerProperty("/T/children", ChildListTranslator::createInitialState({ "Text", "Skip" }), true);
        ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), "1.0.0"));
        QJsonObject root;
        if (parsedHere) {
            root = reader->rootFromByteArray(document("T", entry));
        } else {
            EXPECT_FALSE(reader->rootFromString(QString::fromUtf8(document("U", "{}"))).isEmpty());
            root = QJsonDocument::fromJson(document("T", entry)).object();
        }
        ASSERT_FALSE(root.isEmpty());
        const QJsonObject values = reader->withoutStoredChild(root, "T", "Skip");
        const QJsonObject stored = values.value("data").toObject().value("T").toObject();
        EXPECT_FALSE(stored.value("children").toObject().contains("Skip"));
        EXPECT_EQ(stored.value("childorder").toArray(), QJsonArray { "Text" });
        // The root it was made from is left as it was.
        EXPECT_TRUE(root.value("data").toObject().value("T").toObject().value("children").toObject().contains("Skip"));
        ASSERT_TRUE(reader->loadFromRootObject(values, "T", "/T/"));
        EXPECT_EQ(textOf(map->findProperty("/T/Text")), QString("x") + QChar(QChar::ReplacementCharacter) + "y");
        EXPECT_EQ(listOf(map.get(), "/T/children")->children(), QStringList { "Text" });
        // The child left out was not loaded (if the list change kept it at all).
        if (map->findProperty("/T/Skip")) {
            EXPECT_NE(textOf(map->findProperty("/T/Skip")), "loaded");
        }
    }
}

TEST(StateRestore, LeavingOutAChildOfANodeTheDocumentDoesNotHoldChangesNothing)
{
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), "1.0.0"));
    const QJsonObject root
        = reader->rootFromByteArray(document("T", R"({"childorder": ["A"], "children": {"A": {"type": 8}}})"));
    ASSERT_FALSE(root.isEmpty());
    for (const char* path : { "", "U", "T/A/B", "T/Missing" })
        EXPECT_EQ(reader->withoutStoredChild(root, path, "A"), root) << path;
}

TEST(StateRestore, ALoadedListNamesEachChildsStoredTypeAsItsText)
{
    // Whole numbers, fractions, numbers beyond 64 bits and texts, as the writer spells them.
    const QByteArray types[] = { "8", "8.7", "-0.5", "-3", "1e30", "-1e19", "9.1e18", "\"Node\"" };
    QByteArray order;
    QByteArray children;
    for (int i = 0; i < static_cast<int>(std::size(types)); ++i) {
        const QByteArray name = "C" + QByteArray::number(i);
        order += (i ? ",\"" : "\"") + name + "\"";
        children += (i ? ",\"" : "\"") + name + "\": {\"type\": " + types[i] + "}";
    }
    const QByteArray entry = "{\"childorder\": [" + order + "], \"children\": {" + children + "}}";
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<StateDeSerializer> reader(new StateDeSerializer(map.get(), "1.0.0"));
    ASSERT_TRUE(reader->loadFromString(QString::fromUtf8(document("T", entry)), "T", "/T/"));
    ChildListTranslator* list = listOf(map.get(), "/T/children");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->children().size(), static_cast<int>(std::size(types)));
    for (int i = 0; i < static_cast<int>(std::size(types)); ++i) {
        const QJsonValue stored = QJsonDocument::fromJson("[" + types[i] + "]").array().at(0);
        EXPECT_EQ(list->childTypeAt(i), QString::fromUtf8(typeToUtf8(stored))) << types[i].constData();
    }
    EXPECT_EQ(list->childTypeAt(0), "8");
    EXPECT_EQ(list->childTypeAt(2), "0");
}
