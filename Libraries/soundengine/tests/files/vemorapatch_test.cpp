// Drum-instrument patch files, made by the test: record walk, versions, byte
// orders (header words 20 to 23 as stored), entry strides, categories, and
// the hostile twins whose offsets or counts run past the payload.
#include "soundengine/framework/vemorapatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& b, std::size_t at, std::uint32_t v, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (bigEndian ? 24 - 8 * i : 8 * i));
}

std::uint32_t word(const std::uint8_t* p, int index)
{
    std::uint32_t v = 0;
    std::memcpy(&v, p + 4 * index, 4);
    return v;
}

struct Fixture {
    std::uint32_t version = 20060912;
    bool bigEndian = false;
    // Events of entry j of every instrument.
    int eventsOf(int j) const { return j == 1 ? 3 : j == 35 ? 70 : 0; }

    Bytes payload() const
    {
        Bytes p(21504, 0);
        put32(p, 0, bigEndian ? 1 : 0, bigEndian);
        put32(p, 4, version, bigEndian);
        for (int i = 0; i < VemoraPatch::kInstruments; ++i) {
            p[20592 + static_cast<std::size_t>(i)] = i == 3 ? 0xFF : static_cast<std::uint8_t>(i);
            put32(p, 21456 + 4 * static_cast<std::size_t>(i), static_cast<std::uint32_t>(p.size()), false);
            for (int j = 0; j < VemoraPatch::kEntries; ++j) {
                const std::size_t at = p.size();
                const int n = eventsOf(j);
                p.resize(at + 96 + static_cast<std::size_t>(n) * 64, 0);
                put32(p, at, static_cast<std::uint32_t>(i * 100 + j), bigEndian);
                put32(p, at + 12, static_cast<std::uint32_t>(n), bigEndian);
                put32(p, at + 80, 0x11223344, true); // word 20, stored as it is
                for (int e = 0; e < n; ++e)
                    put32(
                        p, at + 96 + static_cast<std::size_t>(e) * 64, static_cast<std::uint32_t>(1000 + e), bigEndian);
            }
        }
        return p;
    }

    Bytes file(const Bytes& body) const
    {
        Bytes f(64, 0); // a record before the patch record
        put32(f, 0, 64, true);
        std::memcpy(f.data() + 20, "Junk", 4);
        Bytes record(56, 0);
        put32(record, 0, static_cast<std::uint32_t>(56 + body.size()), true);
        std::memcpy(record.data() + 20, "Qkvn", 4);
        f.insert(f.end(), record.begin(), record.end());
        f.insert(f.end(), body.begin(), body.end());
        return f;
    }
    Bytes file() const { return file(payload()); }
};

TEST(VemoraPatch, BothVersionsAndByteOrdersUnpack)
{
    for (const bool bigEndian : { false, true }) {
        for (const std::uint32_t version : { 20060214u, 20060912u }) {
            Fixture fixture;
            fixture.bigEndian = bigEndian;
            fixture.version = version;
            const Bytes file = fixture.file();
            const VemoraPatch patch(file.data(), file.size());
            ASSERT_TRUE(patch.isValid()) << bigEndian << " " << version;
            const std::uint8_t* entry = patch.getUnpackedPatternData(2, 1);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(word(entry, 0), 201u);
            EXPECT_EQ(word(entry, 3), 3u);
            EXPECT_EQ(entry[80], 0x11) << "word 20 is copied as stored";
            EXPECT_EQ(word(entry + 96, 0), 1000u);
            EXPECT_EQ(word(entry + 96 + 2 * 64, 0), 1002u);
            // Entry 2 follows the three events of entry 1 directly.
            EXPECT_EQ(word(patch.getUnpackedPatternData(2, 2), 0), 202u);
            // Seventy events: 64 kept, the reading goes on behind all seventy.
            const std::uint8_t* last = patch.getUnpackedPatternData(11, 35);
            EXPECT_EQ(last - patch.getUnpackedPatternData(0, 0), static_cast<std::ptrdiff_t>(431 * 4192));
            EXPECT_EQ(word(last, 0), 1135u);
            EXPECT_EQ(word(last + 96 + 63 * 64, 0), 1063u);
            EXPECT_EQ(patch.getInstrCategory(3), -1);
            EXPECT_EQ(patch.getInstrCategory(5), 5);
        }
    }
}

TEST(VemoraPatch, RefusedFilesLeaveItInvalid)
{
    Fixture other;
    other.version = 20060913;
    const Fixture good;
    Bytes countPast = good.payload();
    put32(countPast, 21504 + 12, 0x7FFFFFFF, false);
    Bytes offsetPast = good.payload();
    put32(offsetPast, 21456 + 44, 0xFFFFFFF0, false);
    Bytes lastCut = good.payload();
    lastCut.resize(lastCut.size() - 1);
    Bytes noRecord(200, 0);
    put32(noRecord, 0, 0, true);
    const struct {
        const char* what;
        Bytes file;
    } rows[] = {
        { "unknown version", other.file() },
        { "an event count past the payload", good.file(countPast) },
        { "an offset past the payload", good.file(offsetPast) },
        { "the last event cut", good.file(lastCut) },
        { "a record of length 0", noRecord },
        { "an empty payload", good.file(Bytes()) },
        { "nothing", Bytes() },
    };
    for (const auto& row : rows) {
        const VemoraPatch patch(row.file.data(), row.file.size());
        EXPECT_FALSE(patch.isValid()) << row.what;
        EXPECT_EQ(patch.getUnpackedPatternData(0, 0), nullptr) << row.what;
        EXPECT_EQ(patch.getInstrCategory(3), 0) << row.what;
    }
    const VemoraPatch missing(std::string("/nonexistent/patch.file"));
    EXPECT_FALSE(missing.isValid());
    const Bytes file = good.file();
    const VemoraPatch patch(file.data(), file.size());
    EXPECT_EQ(patch.getUnpackedPatternData(12, 0), nullptr);
    EXPECT_EQ(patch.getUnpackedPatternData(0, 36), nullptr);
}

} // namespace
