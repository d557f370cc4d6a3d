// The factory knows every state type of the table, and nothing else.
#include "state/translator.h"

#include <gtest/gtest.h>

#include <QObject>

#include <set>

namespace
{

struct TypeCase {
    int type;
    const char* translatorClass;
};

const TypeCase kTypes[] = {
    { 0, "NormalizedFloatTranslator" },
    { 1, "TwoStateTranslator" },
    { 2, "ActionHoldTranslator" },
    { 3, "ActionTriggerTranslator" },
    { 4, "StringListTranslator" },
    { 5, "SelectableStringListTranslator" },
    { 6, "ChildListTranslator" },
    { 7, "DeltaActionTranslator" },
    { 8, "StringTranslator" },
    { 9, "PingTranslator" },
    { 10, "IntegerTranslator" },
    { 11, "BiLinearTranslator" },
    { 12, "TimeTranslator" },
    { 13, "MeterTranslator" },
    { 14, "DoubleTranslator" },
    { 15, "ByteArrayTranslator" },
    { 16, "ColorTranslator" },
    { 17, "Int64ArrayTranslator" },
    { 18, "TimeCodeTranslator" },
    { 19, "TimeCodeLengthTranslator" },
    { 20, "BufferTranslator" },
    { 21, "QkParamTranslator" },
    { 23, "ZIRLaneTranslator" },
    { 24, "LockFreeRingBufferTranslator" },
    { 25, "StringMapTranslator" },
    { 26, "PlatterMidiTranslator" },
    { 27, "UrlTranslator" },
};

} // namespace

TEST(TranslatorFactory, MakesTheTranslatorOfEveryTypeInTheTable)
{
    ulvo::refptr<TranslatorFactory> factory(new TranslatorFactory);
    for (const TypeCase& c : kTypes) {
        ulvo::refptr<Translator> translator(factory->createTranslator(nullptr, c.type));
        ASSERT_TRUE(translator) << "type " << c.type;
        EXPECT_STREQ(translator->metaObject()->className(), c.translatorClass) << "type " << c.type;
    }
}

TEST(TranslatorFactory, MakesNothingForNumbersOutsideTheTable)
{
    ulvo::refptr<TranslatorFactory> factory(new TranslatorFactory);
    for (int type : { 22, 28, -1 })
        EXPECT_EQ(factory->createTranslator(nullptr, type), nullptr) << "type " << type;
}

TEST(TranslatorFactory, InitialStatesOnlyForTheTypesThatHaveOne)
{
    ulvo::refptr<TranslatorFactory> factory(new TranslatorFactory);
    const std::set<int> withInitialState = { 0, 1, 3, 4, 7, 8, 10, 27 };
    for (int type = -2; type <= 28; ++type) {
        const State initial = factory->createInitialState(type);
        if (withInitialState.count(type)) {
            EXPECT_EQ(initial.type(), type);
            EXPECT_GT(initial.size(), 0) << "type " << type;
        } else {
            EXPECT_EQ(initial.type(), -1) << "type " << type;
            EXPECT_EQ(initial.size(), 0) << "type " << type;
            EXPECT_EQ(initial.data(), nullptr) << "type " << type;
        }
    }
}
