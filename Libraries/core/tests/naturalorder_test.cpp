#include "ulvo/naturalorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

using ulvoUtils::path::naturalNameLess;

TEST(NaturalOrder, PairsInOrder)
{
    // Each first name sorts before the second.
    const std::pair<std::string, std::string> pairs[] = {
        { "2", "10" }, { "02 x", "10 x" }, { "9 a.mp3", "12 a.mp3" }, { "track 9", "Track 10" }, { "x2y", "x10y" },
        { "007", "8" }, { "99999999999999999999", "100000000000000000000" }, // longer than any integer type
        { "02", "2" }, // equal values: by bytes
        { "A", "a" }, // equal without case: by bytes
        { "a", "B" }, { "abc", "abcd" }, { "a-", "a1" }, // bytes below '0' before numbers
        { "a1", "ab" }, // numbers before letters
        { "Zebra",
            "\xc3\xa9"
            "cole" }, // "école": letters beyond ASCII after it
        { "\xc3\x89"
          "COLE 2",
            "\xc3\xa9"
            "cole 10" }, // case folded beyond ASCII too
        { "Ren\xe9 2", "REN\xe9 10" }, // not UTF-8: ASCII letters folded
    };
    for (const auto& [first, second] : pairs) {
        EXPECT_TRUE(naturalNameLess(first, second)) << first << " < " << second;
        EXPECT_FALSE(naturalNameLess(second, first)) << second << " !< " << first;
        EXPECT_FALSE(naturalNameLess(first, first)) << first;
    }
}

TEST(NaturalOrder, SortsAnAlbum)
{
    std::vector<std::string> names = { "10 a.mp3", "4 a.mp3", "1 a.mp3", "12 a.mp3", "3 a.mp3", "11 a.mp3", "2 a.mp3",
        "7 a.mp3", "9 a.mp3", "5 a.mp3", "8 a.mp3", "6 a.mp3" };
    std::sort(names.begin(), names.end(), naturalNameLess);
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(names[i], std::to_string(i + 1) + " a.mp3");
}

} // namespace
