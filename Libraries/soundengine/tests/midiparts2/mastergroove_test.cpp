// The master groove part: presets and depth, the editor's set and drag with
// the order-keeping fix-up, a byte-swapped stored template, groove file
// imports (both branches, dropped offsets, bad records) and its notices.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/midi/tarkelmastergroove.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using Groove = TarkelMasterGroove;

namespace
{

struct Container : qkDSP_Parent {
    bool setData(long id, const void*, long) override
    {
        ids.push_back(id);
        return true;
    }
    long count(long id) const { return static_cast<long>(std::count(ids.begin(), ids.end(), id)); }
    std::vector<long> ids;
};

struct Fixture {
    Fixture()
        : groove(&container, &stream)
    {
    }
    void preset(std::int32_t index) { (void)groove.setData(Groove::kPresetData, &index, 4); }
    void edit(int kind, int index, int flags, float value)
    {
        unsigned char block[20] = {};
        const std::int32_t words[3] = { kind, index, flags };
        std::memcpy(block, words, 12);
        std::memcpy(block + 12, &value, 4);
        (void)groove.setData(Groove::kEditData, block, 20);
    }
    Container container;
    qkStreamInfo stream;
    Groove groove;
};

TEST(TarkelMasterGroove, PresetsAndDepth)
{
    Fixture f;
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(f.groove.scaled()[static_cast<std::size_t>(i)], 0.0f);
    f.preset(0);
    EXPECT_EQ(f.groove.grooveName(), "1/16 Swing");
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(f.groove.raw()[static_cast<std::size_t>(i)], i % 2 ? 0.08325f : 0.0f) << i;
    // (depth, factor)
    for (const auto& [depth, factor] :
        std::vector<std::pair<float, float>> { { 1.0f, 1.0f }, { 0.0f, -1.0f }, { 0.5f, 0.0f }, { 0.75f, 0.5f } }) {
        f.groove.setParameter(Groove::kGrooveDepth, depth);
        for (int i = 0; i < 16; ++i)
            EXPECT_FLOAT_EQ(
                f.groove.scaled()[static_cast<std::size_t>(i)], f.groove.raw()[static_cast<std::size_t>(i)] * factor);
        long size = 0;
        const char* scaled = f.groove.getData(Groove::kScaledData, size);
        ASSERT_EQ(size, 64);
        float second = 0.0f;
        std::memcpy(&second, scaled + 4, 4);
        EXPECT_FLOAT_EQ(second, 0.08325f * factor);
    }
    f.preset(3);
    EXPECT_FLOAT_EQ(f.groove.raw()[0], 0.1f);
    EXPECT_EQ(f.groove.grooveName(), "Laid Back");
    // A missing block, a 3-byte block and an index beyond the presets change nothing.
    const std::int32_t beyond = 5;
    (void)f.groove.setData(Groove::kPresetData, nullptr, 4);
    (void)f.groove.setData(Groove::kPresetData, &beyond, 3);
    (void)f.groove.setData(Groove::kPresetData, &beyond, 4);
    EXPECT_EQ(f.groove.grooveName(), "Laid Back");
    EXPECT_GE(f.container.count(Groove::kNewGrooveRequest), 6);
}

TEST(TarkelMasterGroove, EditsKeepTheSixteenthsInOrder)
{
    {
        Fixture f;
        f.edit(Groove::kSetEntry, 3, 0, 0.3f);
        EXPECT_FLOAT_EQ(f.groove.raw()[3], 0.3f);
        EXPECT_NEAR(f.groove.raw()[4], 0.05f, 1e-6f);
        EXPECT_FLOAT_EQ(f.groove.raw()[5], 0.083333f);
        EXPECT_EQ(f.groove.grooveName(), "1/16 Swing*");
        f.edit(Groove::kSetEntry, 3, Groove::kResetToZero, 0.3f);
        EXPECT_FLOAT_EQ(f.groove.raw()[3], 0.0f);
        EXPECT_EQ(f.groove.grooveName(), "1/16 Swing*");
    }
    {
        Fixture f;
        f.edit(Groove::kSetEntry, 0, 0, -0.3f);
        EXPECT_NEAR(f.groove.raw()[15], -0.05f, 1e-6f);
    }
    {
        Fixture f;
        f.edit(Groove::kDrag, 2, 0, 1.0f);
        EXPECT_LE(f.groove.raw()[2], 0.33333334f);
        EXPECT_FLOAT_EQ(f.groove.raw()[2], 0.33333334f);
        f.edit(Groove::kDrag, 2, Groove::kFine, 0.5f); // from the baseline 0: +0.1
        EXPECT_FLOAT_EQ(f.groove.raw()[2], 0.1f);
        f.edit(Groove::kDrag, 0, Groove::kAllEntries | Groove::kResetToZero, 0.0f);
        for (float v : f.groove.raw())
            EXPECT_FLOAT_EQ(v, 0.0f);
    }
    {
        Fixture f; // wrong sizes and entries are ignored
        unsigned char block[19] = {};
        (void)f.groove.setData(Groove::kEditData, block, 19);
        f.edit(Groove::kSetEntry, 16, 0, 0.2f);
        f.edit(7, 2, 0, 0.2f);
        f.edit(Groove::kSetEntry, 1, 0, std::nanf(""));
        EXPECT_FLOAT_EQ(f.groove.raw()[1], 0.083333f);
        f.edit(Groove::kSetEntry, 2, 0, 1e30f); // an editor's value stays within a third of a beat
        EXPECT_FLOAT_EQ(f.groove.raw()[2], 0.33333334f);
    }
}

TEST(TarkelMasterGroove, StoredTemplateRoundTripsAndAByteSwappedOneIsSwapped)
{
    Fixture f;
    f.preset(1);
    long size = 0;
    const char* stored = f.groove.getData(Groove::kGroovePatt, size);
    ASSERT_EQ(size, 64);
    std::vector<unsigned char> bytes(stored, stored + 64);
    Fixture g;
    (void)g.groove.setData(Groove::kGroovePatt, bytes.data(), 64);
    EXPECT_EQ(g.groove.raw(), f.groove.raw());
    // The same template in the other byte order.
    std::vector<unsigned char> swapped = bytes;
    for (int i = 0; i < 16; ++i)
        std::reverse(swapped.begin() + 4 * i, swapped.begin() + 4 * i + 4);
    const float huge = 1e30f; // the first value reads 1e30 in this byte order
    std::memcpy(swapped.data(), &huge, 4);
    float first = 0.0f;
    std::memcpy(&first, swapped.data(), 4);
    ASSERT_EQ(first, 1e30f);
    unsigned char reversed[4];
    std::memcpy(reversed, &huge, 4);
    std::reverse(reversed, reversed + 4);
    float meant = 0.0f;
    std::memcpy(&meant, reversed, 4);
    Fixture h;
    (void)h.groove.setData(Groove::kGroovePatt, swapped.data(), 64);
    EXPECT_EQ(h.groove.raw()[0], meant);
    for (int i = 1; i < 16; ++i)
        EXPECT_FLOAT_EQ(h.groove.raw()[static_cast<std::size_t>(i)], f.groove.raw()[static_cast<std::size_t>(i)]);
    (void)h.groove.setData(Groove::kGroovePatt, bytes.data(), 63); // a wrong size is ignored
    EXPECT_NE(h.groove.raw()[0], f.groove.raw()[0]);

    const char name[] = { 'G', 'r', 'v', '*', 'x', 'y' };
    (void)h.groove.setData(Groove::kGrooveName, name, 4); // only within its size
    EXPECT_EQ(h.groove.grooveName(), "Grv*");
    h.edit(Groove::kSetEntry, 1, 0, 0.1f);
    EXPECT_EQ(h.groove.grooveName(), "Grv*"); // already marked modified
}

// A groove record as the decoder reads it (little-endian), events of {start, end, target} beats.
std::vector<unsigned char> grooveRecord(float lengthBeats, const std::vector<std::array<float, 3>>& events)
{
    std::vector<unsigned char> r(86 + 43 * events.size(), 0);
    auto put64 = [&](std::size_t at, double beats) {
        const std::int64_t ticks = std::llround(beats * 960000.0);
        for (int i = 0; i < 8; ++i)
            r[at + static_cast<std::size_t>(i)]
                = static_cast<unsigned char>(static_cast<std::uint64_t>(ticks) >> (8 * i));
    };
    put64(53, lengthBeats);
    r[61] = static_cast<unsigned char>(events.size());
    for (std::size_t e = 0; e < events.size(); ++e) {
        const std::size_t at = 86 + 43 * e;
        put64(at, events[e][0]);
        put64(at + 8, events[e][1]);
        put64(at + 16, events[e][2]);
        r[at + 32] = 100;
    }
    return r;
}

TEST(TarkelMasterGroove, ImportsGrooveFilesOfBothKinds)
{
    {
        Fixture f; // 2 entries over 1 beat: the eighth-note branch
        const auto record = grooveRecord(1.0f, { { 0.0f, 0.25f, 0.1f }, { 0.25f, 1.0f, 0.6f } });
        const auto before = record;
        (void)f.groove.setData(Groove::kImportData, record.data(), static_cast<long>(record.size()));
        EXPECT_EQ(record, before); // the caller's block is never written
        for (float v : f.groove.raw())
            EXPECT_NEAR(v, 0.1f, 1e-5f);
    }
    {
        Fixture f; // 4 entries over 1 beat: sixteenths; the +0.3 offset drops to 0
        const auto record = grooveRecord(
            1.0f, { { 0.0f, 0.25f, 0.05f }, { 0.25f, 0.5f, 0.55f }, { 0.5f, 0.75f, 0.4f }, { 0.75f, 1.0f, 0.75f } });
        (void)f.groove.setData(Groove::kImportData, record.data(), static_cast<long>(record.size()));
        const float expected[4] = { 0.05f, 0.0f, -0.1f, 0.0f };
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(f.groove.raw()[static_cast<std::size_t>(i)], expected[i % 4], 1e-5f) << i;
    }
    {
        Fixture f; // a count beyond the record, a header alone and nothing: the template stays
        auto record = grooveRecord(1.0f, { { 0.0f, 0.25f, 0.1f }, { 0.25f, 1.0f, 0.6f } });
        record[61] = 200;
        (void)f.groove.setData(Groove::kImportData, record.data(), static_cast<long>(record.size()));
        (void)f.groove.setData(Groove::kImportData, record.data(), 40);
        (void)f.groove.setData(Groove::kImportData, nullptr, 0);
        const auto empty = grooveRecord(1.0f, {});
        (void)f.groove.setData(Groove::kImportData, empty.data(), static_cast<long>(empty.size()));
        EXPECT_FLOAT_EQ(f.groove.raw()[1], 0.083333f);
        EXPECT_FLOAT_EQ(f.groove.raw()[0], 0.0f);
    }
}

TEST(TarkelMasterGroove, RenderOnlyClearsTheSilentBitAndTheFactoryBuildsIt)
{
    Fixture f;
    long flags = qkDSP::kFlagOutputSilent;
    f.groove.render(nullptr, nullptr, 64, flags, 0);
    EXPECT_EQ(flags, 0);
    flags = qkDSP::kFlagOutputSilent | qkDSP::kFlagInputsSilent;
    f.groove.render(nullptr, nullptr, 64, flags, 0);
    EXPECT_EQ(flags, qkDSP::kFlagOutputSilent | qkDSP::kFlagInputsSilent);
    long size = 0;
    EXPECT_EQ(f.groove.getData(Groove::kSixteenthData, size), nullptr); // no container answers 'carp'
    EXPECT_EQ(size, 0);
    qkStreamInfo stream;
    EXPECT_NE(ZqPartFactory::builtIn().create("TarkelMasterGroove", nullptr, &stream), nullptr);
}

} // namespace
