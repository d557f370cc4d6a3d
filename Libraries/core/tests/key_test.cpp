#include "ulvo/key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

TEST(Key, RecognisesTexts)
{
    const std::pair<const char*, int> cases[] = {
        { "C", 0 },
        { "Am", 1 },
        { "F#m", 7 },
        { "Abm", 11 },
        { "10m", 19 },
        { "10A", 5 },
        { "1d", 0 },
        { "Bb", 20 },
        { "", -1 },
        { "c", 0 },
        { "em", 3 },
        { "8a", 1 },
        { "EM", 8 },
        { "A minor", 1 },
        { "C major", 0 },
        { "Cmaj", 0 },
        { "H", -1 },
        { "1M", -1 },
        { "Gbm", 7 },
        { "Db", 14 },
        { "C#", 14 },
        { "A#m", 15 },
        { "12B", 8 },
        { "7A", 23 },
        { "Dm", 23 },
        { "Dbm", 9 },
        { "F#", 12 },
        { "xyz", -1 },
        { "1B", 10 },
        { "Gb major", 12 },
    };
    for (const auto& [text, index] : cases)
        EXPECT_EQ(Key::getCircleOfFifthsKeyIndex(text), index) << text;
}

TEST(Key, EveryNameIsRecognised)
{
    for (const Key::Format format : { Key::Standard, Key::Sharps, Key::Flats, Key::OpenKey, Key::Camelot })
        for (int n = 0; n < 24; ++n) {
            const QString name = Key::getTextualRepresentation(n, format, Key::CircleOfFifths);
            EXPECT_EQ(Key::getCircleOfFifthsKeyIndex(name), n) << name.toStdString();
        }
}

TEST(Key, TextualRepresentation)
{
    EXPECT_EQ(Key::getTextualRepresentation(14, Key::Sharps, Key::CircleOfFifths), "C#");
    EXPECT_EQ(Key::getTextualRepresentation(14, Key::Standard, Key::CircleOfFifths), "Db");
    EXPECT_EQ(Key::getTextualRepresentation(7, Key::Flats, Key::Alphabetical), "Gbm");
    EXPECT_EQ(Key::getTextualRepresentation(9, Key::OpenKey, Key::Normalized), "4d");
    EXPECT_EQ(Key::getTextualRepresentation(14, Key::Camelot, Key::Normalized), "7A");
    EXPECT_EQ(Key::getTextualRepresentation(24, Key::Standard, Key::CircleOfFifths), "");
    EXPECT_EQ(Key::getTextualRepresentation(-1, Key::Standard, Key::CircleOfFifths), "");
    EXPECT_EQ(Key::getTextualRepresentation(0, Key::NoFormat, Key::CircleOfFifths), "");
}

TEST(Key, TranslatesBetweenNumberings)
{
    struct Case {
        int index;
        Key::Table from;
        Key::Table to;
        int result;
    };
    const Case cases[] = {
        { 14, Key::Normalized, Key::CircleOfFifths, 23 },
        { 9, Key::Normalized, Key::CircleOfFifths, 6 },
        { 1, Key::CircleOfFifths, Key::Normalized, 9 },
        { 19, Key::CircleOfFifths, Key::Normalized, 0 },
        { 12, Key::Normalized, Key::CircleOfFifths, 19 },
        { 0, Key::Normalized, Key::Alphabetical, 0 },
        { 23, Key::Normalized, Key::CircleOfFifths, 5 },
        // From 24 on a normalized value is the minor key of tonic value mod 12.
        { 24, Key::Normalized, Key::CircleOfFifths, 19 },
        { 26, Key::Normalized, Key::CircleOfFifths, 23 },
        { 33, Key::Normalized, Key::Alphabetical, 1 },
        { 35, Key::Normalized, Key::Normalized, 35 },
        { 26, Key::Normalized, Key::Normalized, 26 },
        { 2147483647, Key::Normalized, Key::Alphabetical, 21 },
        { 24, Key::CircleOfFifths, Key::Normalized, -1 },
        { 24, Key::Alphabetical, Key::Normalized, -1 },
        { -1, Key::Alphabetical, Key::Normalized, -1 },
        { -5, Key::Normalized, Key::CircleOfFifths, -1 },
        { 30, Key::Alphabetical, Key::CircleOfFifths, -1 },
        { 30, Key::Alphabetical, Key::Alphabetical, -1 },
        { 5, Key::Alphabetical, Key::CircleOfFifths, 5 },
        { 5, Key::Alphabetical, Key::Normalized, 11 },
        { 7, static_cast<Key::Table>(3), Key::Normalized, 7 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Key::translateIndex(c.index, c.from, c.to), c.result) << c.index << " " << c.from << "->" << c.to;

    // A normalized value made by translation carries no mode.
    EXPECT_EQ(Key::translateIndex(
                  Key::translateIndex(1, Key::CircleOfFifths, Key::Normalized), Key::Normalized, Key::CircleOfFifths),
        6);
}

TEST(Key, IndicesInTables)
{
    EXPECT_EQ(Key::getIndex("Am", Key::Normalized), 9);
    EXPECT_EQ(Key::getIndex("A", Key::Normalized), 9);
    EXPECT_EQ(Key::getIndex("Am", Key::Alphabetical), 1);
    EXPECT_EQ(Key::getIndex("5A", Key::CircleOfFifths), 19);
    EXPECT_EQ(Key::getIndex("nonsense", Key::Normalized), -1);
    EXPECT_EQ(Key::getIndex("Am", static_cast<Key::Table>(9)), -1);

    EXPECT_TRUE(Key::isMajor(0, Key::CircleOfFifths));
    EXPECT_FALSE(Key::isMajor(1, Key::Alphabetical));
    EXPECT_TRUE(Key::isMajor(9, Key::Normalized));
    EXPECT_FALSE(Key::isMajor(21, Key::Normalized));
    EXPECT_FALSE(Key::isMajor(-1, Key::CircleOfFifths));
    EXPECT_FALSE(Key::isMajor(26, Key::Normalized));
    EXPECT_EQ(Key::getTextualRepresentation(26, Key::Standard, Key::Normalized), "") << "names only 0..23";
}

TEST(Key, PossibleIndices)
{
    EXPECT_EQ(
        Key::getPossibleIndicesAsStrings("A", Key::Standard, Key::Alphabetical), (QStringList { "1", "6", "16" }));
    EXPECT_EQ(Key::getPossibleIndicesAsStrings("A", Key::Standard, Key::Normalized), (QStringList { "9", "9", "8" }));
    EXPECT_EQ(Key::getPossibleIndicesAsStrings("10", Key::Camelot, Key::CircleOfFifths), (QStringList { "4", "5" }));
    EXPECT_TRUE(Key::getPossibleIndicesAsStrings("A", Key::NoFormat, Key::Alphabetical).isEmpty());
    EXPECT_EQ(Key::getPossibleIndicesAsStrings(std::string("11m"), Key::OpenKey), (std::vector<std::string> { "21" }));
}

TEST(Key, CompatibleKeysAndWrapping)
{
    const std::pair<int, std::vector<int>> compatible[] = {
        { 1, { 0, 23, 3 } },
        { 22, { 23, 20, 0 } },
        { 0, { 1, 22, 2 } },
        { 23, { 22, 21, 1 } },
        { 30, { 30 } },
        { -1, { -1 } },
    };
    for (const auto& [index, keys] : compatible)
        EXPECT_EQ(Key::getCompatibleIndices(index), keys) << index;

    const std::pair<int, int> wrapping[] = { { -1, 23 }, { 24, 0 }, { 50, 26 }, { 0, 0 }, { 23, 23 } };
    for (const auto& [index, fixed] : wrapping)
        EXPECT_EQ(Key::fixKeyIndexOnOutOfRange(index), fixed) << index;
}

} // namespace
