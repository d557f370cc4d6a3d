#include "testsupport/logcapture.h"
#include "statetestsupport.h"

#include "state/statepayload.h"
#include "state/translators/stringmaptranslator.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>

#include <cstring>

using namespace statetest;

namespace
{

struct MapTest : ::testing::Test {
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<RecordingObserver> observer { new RecordingObserver };
    ulvo::refptr<Property> property;

    void SetUp() override { use(StringMapTranslator::createInitialState(-1)); }
    void use(const State& initial)
    {
        if (property)
            property->removeObserver(observer.get());
        property = map->registerProperty("/Client/Assignments", initial, true);
        property->addObserver(observer.get());
        observer->clear();
    }
    StringMapTranslator* strings() { return qobject_cast<StringMapTranslator*>(property->translator().get()); }
    int sent() const { return observer->count("state"); }
    void fill(const std::vector<std::pair<QString, QString>>& entries)
    {
        for (const auto& [key, value] : entries) {
            const uint index = static_cast<uint>(strings()->numEntries());
            strings()->addEntry();
            strings()->setKey(index, key);
            strings()->setValueString(index, value);
        }
    }
    std::vector<std::pair<QString, QString>> contents()
    {
        std::vector<std::pair<QString, QString>> entries;
        for (uint i = 0; i < static_cast<uint>(strings()->numEntries()); ++i)
            entries.emplace_back(strings()->key(i), strings()->valueString(i));
        return entries;
    }
};

} // namespace

TEST(StringMapState, FormsAndLayout)
{
    const State empty = StringMapTranslator::createInitialState(-1);
    EXPECT_EQ(empty.type(), 25);
    ASSERT_EQ(empty.size(), 56);
    std::int32_t value = 0;
    empty.read(44, value);
    EXPECT_EQ(value, 56);
    empty.read(48, value);
    EXPECT_EQ(value, -1);

    const State fromMap
        = StringMapTranslator::createInitialState(std::map<std::string, std::string> { { "b", "2" }, { "a", "1" } });
    fromMap.read(48, value);
    EXPECT_EQ(value, 0);
    fromMap.read(24, value);
    EXPECT_EQ(value, 4);
    EXPECT_STREQ(StringListTranslatorUtils::entry(fromMap, 0), "a");
    EXPECT_STREQ(StringListTranslatorUtils::entry(fromMap, 3), "2");
    EXPECT_EQ(StringMapTranslator::stringLengthAtIndex(fromMap, 1), 1);
    EXPECT_EQ(StringMapTranslator::stringLengthAtIndex(fromMap, 4), -1);

    ulvo::refptr<TranslatorFactory> factory(new TranslatorFactory);
    ulvo::refptr<Translator> created(factory->createTranslator(nullptr, 25));
    EXPECT_NE(qobject_cast<StringMapTranslator*>(created.get()), nullptr);
    EXPECT_TRUE(factory->createInitialState(25).isEmpty());
}

TEST(StringMapState, RebuildsMatchAFreshBuild)
{
    State state = StringMapTranslator::createInitialState(-1);
    state = StringMapTranslator::addEntry(state);
    state = StringMapTranslator::setStringAtIndex(state, "key", 0);
    state = StringMapTranslator::setStringAtIndex(state, "value", 1);
    state = StringMapTranslator::addEntry(state);
    std::int32_t size = state.size();
    EXPECT_EQ(size, 56 + 4 * 4 + 4 + 6 + 1 + 1);
    state = StringMapTranslator::setStringAtIndex(state, "a much longer key", 0);
    EXPECT_EQ(StringListTranslatorUtils::entryText(state, 0), "a much longer key");
    EXPECT_EQ(StringListTranslatorUtils::entryText(state, 1), "value");
    state = StringMapTranslator::removeEntry(state, 0);
    EXPECT_EQ(state.size(), 56 + 8 + 2);
    EXPECT_TRUE(StringMapTranslator::addEntry(State(4, 48)).isEmpty());
    EXPECT_TRUE(StringMapTranslator::setStringAtIndex(state, "x", 2).isEmpty());
    EXPECT_TRUE(StringMapTranslator::removeEntry(state, 1).isEmpty());
}

TEST_F(MapTest, EntriesKeysAndValues)
{
    fill({ { "Deck A", "1" }, { "Deck B", "2" }, { "Sampler", "3" } });
    EXPECT_EQ(strings()->numEntries(), 3);
    EXPECT_EQ(strings()->numStrings(), 3);
    EXPECT_EQ(strings()->key(1), "Deck B");
    EXPECT_EQ(strings()->valueString(2), "3");
    EXPECT_EQ(strings()->key(3), "");
    EXPECT_EQ(strings()->valueString(4000000000u), "");
    EXPECT_EQ(strings()->string(), "Deck A");
    strings()->setCurrentIdx(2);
    EXPECT_EQ(strings()->currentKey(), "Sampler");
    EXPECT_EQ(strings()->currentValue(), "3");
    EXPECT_FLOAT_EQ(strings()->value(), 1.0f); // the value spreads over the entries
    strings()->setValue(0.5f);
    EXPECT_EQ(strings()->currentKey(), "Deck B");
    strings()->setCurrentIdx(3); // past the entries
    EXPECT_EQ(strings()->currentIdx(), 1);

    // A key replaced by a longer text moves the strings after it.
    strings()->setKey(0, QStringLiteral("A much longer name for deck A ✓"));
    EXPECT_EQ(contents(),
        (std::vector<std::pair<QString, QString>> {
            { QStringLiteral("A much longer name for deck A ✓"), "1" }, { "Deck B", "2" }, { "Sampler", "3" } }));
    strings()->setValueString(1, "");
    EXPECT_EQ(strings()->valueString(1), "");
    EXPECT_EQ(strings()->key(2), "Sampler");

    // The member rebuild sends nothing.
    observer->clear();
    const State rebuilt = strings()->setStringAtIndex("X", 5);
    EXPECT_EQ(StringListTranslatorUtils::entryText(rebuilt, 5), "X");
    EXPECT_EQ(sent(), 0);
}

TEST_F(MapTest, OutOfRangeEntriesSendNothing)
{
    fill({ { "a", "1" }, { "b", "2" } });
    observer->clear();
    strings()->setKey(5, "x");
    strings()->setValueString(2, "x");
    strings()->removeEntry(2);
    EXPECT_EQ(sent(), 0);
    // Modifications that name no entry, or are too short, leave the block alone.
    const State current = property->state();
    const State foreign[] = { StatePayload::pack(1050, std::int32_t(2)), StatePayload::pack(1051, std::int32_t(-1)),
        State(1050, "\0\0", 2), StatePayload::pack(1052, std::int32_t(7)), State(1052, 0) };
    for (const State& modification : foreign)
        EXPECT_EQ(strings()->modifyState(current, modification).data(), current.data()) << modification.type();
}

TEST_F(MapTest, MaximumNumberOfEntries)
{
    use(StringMapTranslator::createInitialState(2));
    EXPECT_EQ(strings()->maxEntries(), 2);
    for (int i = 0; i < 3; ++i)
        strings()->addEntry();
    EXPECT_EQ(strings()->numEntries(), 2);

    use(StringMapTranslator::createInitialState(-1));
    for (int i = 0; i < 5; ++i)
        strings()->addEntry();
    EXPECT_EQ(strings()->numEntries(), 5);

    // The map form has maximum 0: refused while empty, allowed once it has entries.
    use(StringMapTranslator::createInitialState(std::map<std::string, std::string> {}));
    strings()->addEntry();
    EXPECT_EQ(strings()->numEntries(), 0);
    use(StringMapTranslator::createInitialState(std::map<std::string, std::string> { { "k", "v" } }));
    strings()->addEntry();
    EXPECT_EQ(strings()->numEntries(), 2);
}

TEST_F(MapTest, RemovingAnEntryMovesTheOthersAndResetsTheCurrentEntry)
{
    fill({ { "a", "1" }, { "b", "2" }, { "c", "3" } });
    strings()->setCurrentIdx(2);
    strings()->removeEntry(0);
    EXPECT_EQ(contents(), (std::vector<std::pair<QString, QString>> { { "b", "2" }, { "c", "3" } }));
    EXPECT_EQ(strings()->currentIdx(), 0);
    strings()->removeEntry(1);
    strings()->removeEntry(0);
    EXPECT_EQ(strings()->numEntries(), 0);
    EXPECT_EQ(strings()->string(), "");
}

TEST_F(MapTest, JsonRoundTrip)
{
    use(StringMapTranslator::createInitialState(10));
    fill({ { "a", "1" }, { "b", "2" }, { "c", "" } });
    strings()->setCurrentIdx(1);
    QJsonObject json;
    strings()->toJson(json, property->state());
    const QJsonArray expected { QJsonObject { { "key", "a" }, { "value", "1" } },
        QJsonObject { { "key", "b" }, { "value", "2" } }, QJsonObject { { "key", "c" }, { "value", "" } } };
    EXPECT_EQ(json.value("data").toArray(), expected);
    EXPECT_EQ(json.value("selected").toString(), "b");

    strings()->removeEntry(0);
    strings()->fromJson(json);
    EXPECT_EQ(contents(), (std::vector<std::pair<QString, QString>> { { "a", "1" }, { "b", "2" }, { "c", "" } }));
    EXPECT_EQ(strings()->currentKey(), "b");
    EXPECT_EQ(strings()->maxEntries(), 10);
}

TEST_F(MapTest, FromJsonEdgeCases)
{
    use(StringMapTranslator::createInitialState(3));
    fill({ { "old", "x" } });
    strings()->fromJson(QJsonObject { { "data", QJsonArray() }, { "selected", "old" } });
    EXPECT_EQ(strings()->numEntries(), 0);
    EXPECT_EQ(strings()->maxEntries(), 3);

    // No key matches: entry 0 stays current. Several match: the last one wins.
    const QJsonArray data { QJsonObject { { "key", "x" } }, QJsonObject { { "key", "y" }, { "value", "v" } },
        QJsonObject { { "key", "y" } } };
    strings()->fromJson(QJsonObject { { "data", data }, { "selected", "none" } });
    EXPECT_EQ(strings()->currentIdx(), 0);
    EXPECT_EQ(strings()->valueString(0), "");
    strings()->fromJson(QJsonObject { { "data", data }, { "selected", "y" } });
    EXPECT_EQ(strings()->currentIdx(), 2);

    // Entries past the maximum are dropped.
    QJsonArray many;
    for (int i = 0; i < 5; ++i)
        many.append(QJsonObject { { "key", QString::number(i) } });
    strings()->fromJson(QJsonObject { { "data", many }, { "selected", "4" } });
    EXPECT_EQ(strings()->numEntries(), 3);
    EXPECT_EQ(strings()->currentIdx(), 0);
}

TEST(StringMapTranslator, WrongTypeIsLoggedAndNothingIsSent)
{
    LogCapture log;
    QLoggingCategory::setFilterRules(QStringLiteral("ulvo.statemap.translator.debug=true"));
    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<Property> property = map->registerProperty(
        "/Client/List", StringListTranslator::createInitialState(0, 0, QStringList { "a", "b" }, 8, true), false);
    ulvo::refptr<StringMapTranslator> strings(new StringMapTranslator(property.get()));
    strings->setState(property->state());
    EXPECT_EQ(strings->maxEntries(), -1);
    EXPECT_TRUE(log.contains("StringMap: Wrong Type"));
    EXPECT_EQ(strings->numEntries(), 0);
    EXPECT_EQ(strings->key(0), "");
    const State before = property->state();
    strings->addEntry();
    strings->setKey(0, "x");
    strings->removeEntry(0);
    strings->fromJson(QJsonObject { { "data", QJsonArray { QJsonObject { { "key", "k" } } } } });
    EXPECT_EQ(property->state().data(), before.data());
    EXPECT_EQ(strings->modifyState(before, State(1049, 0)).data(), before.data());
    QLoggingCategory::setFilterRules(QString());
}
