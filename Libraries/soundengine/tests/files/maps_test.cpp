// SFZ sample maps through the content cache, and the Scala and AnaMark
// tuning tables, with their hostile twins: a map naming itself or another
// map, a ratio over zero, a base frequency at or below zero.
#include "soundengine/framework/samplemapsfz.h"
#include "soundengine/framework/samplerex.h"
#include "soundengine/framework/tuningtable.h"
#include "soundengine/framework/zqcontent.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

bool writeText(const std::string& path, const std::string& text)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

TuningTable tuningOf(const std::string& text, bool scala)
{
    auto bytes = std::make_unique<char[]>(text.size());
    std::memcpy(bytes.get(), text.data(), text.size());
    long length = static_cast<long>(text.size());
    const std::unique_ptr<char[]> table
        = scala ? loadTuningScaleSCL(std::move(bytes), length) : loadTuningScaleTUN(std::move(bytes), length);
    EXPECT_EQ(length, 648);
    TuningTable result;
    std::memcpy(&result, table.get(), sizeof result);
    return result;
}

class Maps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const QString wav = dir.filePath("Piano C4.wav");
        ASSERT_EQ(QProcess::execute(
                      "sox", { "-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "0.05", "sine", "440" }),
            0);
        for (const char* name : { "a.wav", "b.wav" })
            ASSERT_TRUE(QFile::copy(wav, dir.filePath(name)));
    }
    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }
    // The map of `text`, or null when the cache gives none.
    SampleMapSFZ* load(const std::string& text, const char* name = "m.sfz")
    {
        EXPECT_TRUE(writeText(path(name), text));
        if (item)
            item->release();
        item = content.load(path(name).c_str(), false, false);
        return dynamic_cast<SampleMapSFZ*>(item);
    }
    void TearDown() override
    {
        if (item)
            item->release();
    }
    QTemporaryDir dir;
    ZqContent content;
    ZqContentItem* item = nullptr;
};

TEST_F(Maps, RegionWithSpacedPathAndKeyGivesOneZone)
{
    SampleMapSFZ* map = load("<region> sample=Piano C4.wav key=c4\n");
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->zones().size(), 1u);
    const SampleMap::Zone& zone = *map->zones()[0];
    EXPECT_EQ(zone.loKey, 60);
    EXPECT_EQ(zone.hiKey, 60);
    EXPECT_EQ(zone.rootKey, 60);
    EXPECT_STREQ(zone.sample->name(), path("Piano C4.wav").c_str());
    EXPECT_EQ(map->getSampleZone(60, 100), &zone);
    EXPECT_EQ(map->getSampleZone(61, 100), nullptr);
    EXPECT_EQ(map->size(), 0);
}

TEST_F(Maps, GroupOpcodesAreInheritedAndValuesParsed)
{
    SampleMapSFZ* map = load("<group> lovel=64\n<region> sample=a.wav\n<region> sample=b.wav volume=-6 tune=50 "
                             "transpose=-12\n<region> sample=a.wav pitch_keytrack=0 // a comment\n");
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->zones().size(), 3u);
    for (const auto& zone : map->zones()) {
        EXPECT_EQ(zone->loVel, 64);
        EXPECT_EQ(zone->hiVel, 127);
    }
    // Equal lowest key and velocity keep file order.
    EXPECT_STREQ(map->zones()[0]->sample->name(), path("a.wav").c_str());
    EXPECT_NEAR(map->zones()[1]->gain, 0.501, 0.001);
    EXPECT_FLOAT_EQ(map->zones()[1]->tune, -11.5f);
    EXPECT_EQ(map->zones()[2]->rootKey, 0);
    EXPECT_EQ(map->getSampleZone(60, 10), nullptr);
}

TEST(SampleRex, ALoopItemReadsNothingAndAlwaysCarriesTheRefusal)
{
    auto bytes = std::make_unique<char[]>(64);
    std::memset(bytes.get(), 'r', 64);
    const SampleREX rex("loop.rx2", std::move(bytes), 64, nullptr, true);
    EXPECT_EQ(rex.getErrorText(), "No REX support");
    EXPECT_EQ(rex.size(), 0);
    EXPECT_EQ(rex.data(), nullptr);
    EXPECT_EQ(rex.frames, 0);
    const SampleREX none("none.rex", nullptr, 0, nullptr, false);
    EXPECT_EQ(none.getErrorText(), "No REX support");
    SampleREX::RexDLL holder;
    EXPECT_FALSE(holder.load());
    holder.unload();
    SampleREX::unloadRexDLL();
    EXPECT_FALSE(holder.load());
}

TEST(SfzValues, NotesAndNumbers)
{
    const struct {
        const char* text;
        int note;
    } notes[] = { { "c4", 60 }, { "a4", 69 }, { "c-1", 0 }, { "g3", 55 }, { "F#2", 42 }, { "cb4", 71 }, { "eb4", 63 },
        { "72", 72 }, { "-5", -5 } };
    for (const auto& c : notes) {
        long position = 0;
        EXPECT_EQ(SampleMapSFZ::parseNote(c.text, static_cast<long>(std::strlen(c.text)), position), c.note) << c.text;
    }
    // Endless digits stay a bounded number.
    const std::string digits(4000, '9');
    long position = 0;
    EXPECT_LT(SampleMapSFZ::parseNote(digits.c_str(), static_cast<long>(digits.size()), position), 10000000);
    EXPECT_EQ(position, static_cast<long>(digits.size()));
    const struct {
        const char* text;
        float value;
    } numbers[] = { { "-6", -6.0f }, { "50", 50.0f }, { "1.25", 1.25f }, { "-0.5", -0.5f }, { "1.2.5", 1.205f } };
    for (const auto& c : numbers) {
        long position = 0;
        EXPECT_NEAR(SampleMapSFZ::parseNumber(c.text, static_cast<long>(std::strlen(c.text)), position), c.value, 1e-5)
            << c.text;
    }
}

TEST_F(Maps, MapNamingItselfOrAnotherMapLoadsNoMaps)
{
    ASSERT_TRUE(writeText(path("other.sfz"), "<region> sample=m.sfz\n<region> sample=a.wav\n"));
    // Itself, another map and a sample: only the sample becomes a zone.
    SampleMapSFZ* map = load("<region> sample=m.sfz\n<region> sample=other.sfz\n<region> sample=b.wav\n");
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->zones().size(), 1u);
    EXPECT_STREQ(map->zones()[0]->sample->name(), path("b.wav").c_str());
    // A map of nothing but itself is no map.
    EXPECT_EQ(load("<region> sample=self.sfz\n", "self.sfz"), nullptr);
    EXPECT_EQ(load("<region> sample=missing.wav\n<control> lokey=3\n"), nullptr);
}

TEST(Tunings, AnaMarkNotesRepeatWithTheirPeriod)
{
    const TuningTable table = tuningOf("basefreq=8.175799\nnote 0=0\nnote 1=150\nnote 12=1200\n", false);
    EXPECT_EQ(table.count, 12);
    EXPECT_NEAR(table.entries[1], 0.5f, 1e-5);
    EXPECT_NEAR(table.entries[13], 0.5f, 1e-5);
    EXPECT_NEAR(table.entries[12], 0.0f, 1e-5);
    EXPECT_NEAR(table.entries[0], 0.0f, 1e-5);
}

TEST(Tunings, AnaMarkHostileLinesAreSkipped)
{
    const TuningTable table = tuningOf(
        "; a tuning named here\nbasefreq=-1\nbasefreq=0\nnote 300=5\nnote -1=5\nnote 2=99999\nnote 3=310\nnote 4=400\n",
        false);
    EXPECT_EQ(table.count, 4);
    EXPECT_STREQ(table.name, " a tuning named here");
    for (const float entry : table.entries)
        EXPECT_TRUE(std::isfinite(entry));
    EXPECT_NEAR(table.entries[3], 0.1f, 1e-5);
    EXPECT_NEAR(table.entries[7], 0.1f, 1e-5);
    EXPECT_EQ(table.entries[2], 0.0f);
    // No usable line: a whole table of zeros.
    const TuningTable empty = tuningOf("nothing here\nnote 5=1", false);
    EXPECT_EQ(empty.count, 0);
    EXPECT_EQ(empty.entries[5], 0.0f);
}

TEST(Tunings, ScalaScales)
{
    std::string twelve = "! equal\nTwelve tone\n 12\n!\n";
    for (int i = 1; i < 12; ++i)
        twelve += std::to_string(i * 100) + ".0\n";
    for (const char* last : { "2/1\n", "2\n" }) {
        const TuningTable table = tuningOf(twelve + last, true);
        EXPECT_EQ(table.count, 12);
        EXPECT_STREQ(table.name, "Twelve tone");
        EXPECT_NEAR(table.entries[12], 0.0f, 1e-5) << last;
        EXPECT_NEAR(table.entries[7], 0.0f, 1e-5);
    }
    // Five notes, seven pitch lines: degrees 1 to 5 only; "1/0" takes a degree and stores nothing.
    const TuningTable five = tuningOf("five\n5\n150.0\n1/0\n3/2\n400.0\n500.0\n600.0\n700.0\n", true);
    EXPECT_NEAR(five.entries[1], 0.5f, 1e-5);
    EXPECT_EQ(five.entries[2], 0.0f);
    EXPECT_NEAR(five.entries[3], 12.0 * std::log2(1.5) - 3.0, 1e-4);
    EXPECT_EQ(five.entries[6], 0.0f);
    EXPECT_EQ(five.entries[7], 0.0f);
}

TEST_F(Maps, TuningFilesLoadThroughTheCache)
{
    ASSERT_TRUE(writeText(path("t.tun"), "note 1=150\nnote 12=1200\n"));
    ZqContentItem* tuning = content.load(path("t.tun").c_str(), false, false);
    ASSERT_NE(tuning, nullptr);
    EXPECT_EQ(tuning->size(), 648);
    TuningTable table;
    std::memcpy(&table, tuning->data(), sizeof table);
    EXPECT_NEAR(table.entries[1], 0.5f, 1e-5);
    tuning->release();
}

} // namespace
