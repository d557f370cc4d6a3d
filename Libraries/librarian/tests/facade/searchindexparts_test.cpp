// Two parts of the search index on their own: the scan for a word's bytes,
// against std::string_view::find over random and boundary cases, and the
// tables of 16 or 32 bits a position it makes from its text columns.
#include "tracks/bytesearch.h"
#include "tracks/tracksearchindextable.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace
{

using librarian::ByteScan;
using librarian::findBytes;

constexpr ByteScan kScans[] { ByteScan::RareByte, ByteScan::TwoBytes };

std::size_t expectedFind(const std::string& data, std::size_t from, std::size_t end, const std::string& word)
{
    if (word.empty() || from >= end)
        return end;
    const std::size_t at = std::string_view(data.data() + from, end - from).find(word);
    return at == std::string_view::npos ? end : from + at;
}

// Every range of `data` (the buffer ends with it, so a read past the end
// of the text is caught by the address sanitizer).
void expectEveryRange(const std::string& data, const std::string& word, std::size_t rare, std::size_t other)
{
    const std::vector<char> buffer(data.begin(), data.end());
    for (std::size_t from = 0; from <= data.size(); ++from)
        for (std::size_t end = from; end <= data.size(); ++end)
            for (const ByteScan scan : kScans) {
                ASSERT_EQ(
                    findBytes(buffer.data(), from, end, word, rare, other, scan), expectedFind(data, from, end, word))
                    << "word \"" << word << "\" rare " << rare << " other " << other << " from " << from << " end "
                    << end << " scan " << static_cast<int>(scan);
            }
}

TEST(SearchBytes, FindsAsStringViewDoesAtTheBoundaries)
{
    const std::string long17 = "abcdefghijklmnopq";
    const std::string long40 = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    struct Case {
        const char* what;
        std::string word;
        std::size_t rare;
        std::size_t other;
        // Where the word is put in 100 bytes of near misses.
        std::vector<std::size_t> at;
    };
    const std::vector<Case> cases {
        { "two bytes", "xy", 1, 0, { 0, 15, 16, 31, 98 } },
        { "one byte", "x", 0, 0, { 0, 16, 99 } },
        { "17 bytes, rare last", long17, 16, 0, { 0, 3, 16, 83 } },
        { "40 bytes, rare past 16", long40, 23, 0, { 1, 16, 44, 60 } },
        { "40 bytes, rare first", long40, 0, 39, { 2, 60 } },
        { "40 bytes, none", long40, 30, 0, {} },
        { "same byte twice", "aab", 0, 1, { 5, 97 } },
    };
    for (const Case& c : cases) {
        // Near misses: the word with its last byte changed, everywhere.
        std::string nearMiss = c.word;
        nearMiss.back() = '.';
        std::string data;
        while (data.size() < 100)
            data += nearMiss + ".";
        data.resize(100);
        for (const std::size_t at : c.at)
            data.replace(at, c.word.size(), c.word);
        SCOPED_TRACE(c.what);
        expectEveryRange(data, c.word, c.rare, c.other);
        // A word longer than every range.
        expectEveryRange(data.substr(0, c.word.size() - 1 + (c.word.size() == 1)), c.word + c.word, c.rare, c.other);
    }
}

TEST(SearchBytes, FindsAsStringViewDoesInRandomTexts)
{
    std::mt19937 random(20240611);
    const std::string alphabet = std::string("ab\0c", 4) + "\xc3\xa9";
    for (int round = 0; round < 3000; ++round) {
        std::string data(std::uniform_int_distribution<std::size_t>(0, 300)(random), 'a');
        for (char& byte : data)
            byte = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
        const std::size_t length = std::uniform_int_distribution<std::size_t>(1, 45)(random);
        std::string word;
        if (data.size() >= length && round % 2 == 0) {
            word = data.substr(std::uniform_int_distribution<std::size_t>(0, data.size() - length)(random), length);
        } else {
            word.resize(length);
            for (char& byte : word)
                byte = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
        }
        const std::size_t rare = std::uniform_int_distribution<std::size_t>(0, length - 1)(random);
        const std::size_t other = round % 3 == 0 ? std::uniform_int_distribution<std::size_t>(0, length - 1)(random)
                                                 : (rare == 0 ? length - 1 : 0);
        std::size_t from = std::uniform_int_distribution<std::size_t>(0, data.size())(random);
        std::size_t end = std::uniform_int_distribution<std::size_t>(0, data.size())(random);
        if (from > end)
            std::swap(from, end);
        const std::vector<char> buffer(data.begin(), data.end());
        for (const ByteScan scan : kScans)
            ASSERT_EQ(findBytes(buffer.data(), from, end, word, rare, other, scan), expectedFind(data, from, end, word))
                << "round " << round << " scan " << static_cast<int>(scan);
    }
}

TEST(SearchBytes, PicksTwoBytesOnlyForACommonRarestByte)
{
    EXPECT_EQ(librarian::byteScanFor(0, 1000000), ByteScan::RareByte);
    EXPECT_EQ(librarian::byteScanFor(3906, 1000000), ByteScan::RareByte);
    EXPECT_EQ(librarian::byteScanFor(3907, 1000000), ByteScan::TwoBytes);
    EXPECT_EQ(librarian::byteScanFor(1, 1), ByteScan::TwoBytes);
}

TEST(SearchIndexTable, NarrowsWhenItsValuesFitSixteenBits)
{
    struct Case {
        std::uint32_t count;
        std::size_t bytes;
    };
    constexpr std::size_t kSize = 70000;
    for (const Case& c : { Case { 100, 2 * kSize }, Case { 0x10000, 2 * kSize }, Case { 0x10001, 4 * kSize } }) {
        librarian::TrackSearchIndexTable table(kSize);
        ASSERT_EQ(table.bytes(), 4 * kSize);
        table.count = c.count;
        for (std::size_t i = 0; i < kSize; ++i)
            table.set(i, static_cast<std::uint32_t>((i * 7919) % c.count));
        table.set(kSize - 1, c.count - 1);
        table.narrowToCount();
        EXPECT_EQ(table.bytes(), c.bytes) << c.count;
        for (std::size_t i = 0; i + 1 < kSize; ++i)
            ASSERT_EQ(table[i], (i * 7919) % c.count) << c.count << " at " << i;
        EXPECT_EQ(table[kSize - 1], c.count - 1) << c.count;
    }
}

TEST(SearchIndexTable, StartsNarrowForFewPositions)
{
    librarian::TrackSearchIndexTable table(0x10000);
    EXPECT_EQ(table.bytes(), 2u * 0x10000);
    table.count = 0x10000;
    table.set(0xFFFF, 0xFFFF);
    table.narrowToCount();
    EXPECT_EQ(table[0xFFFF], 0xFFFFu);
    EXPECT_EQ(table.bytes(), 2u * 0x10000);
}

} // namespace
