// The poly step sequencer's other pattern sources: the slices of an analysed
// loop (a click loop made with sox, loaded through a patch's content cache)
// and drum-instrument patch files the test writes.
#include "clickloop.h"
#include "polyseqsupport.h"

#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqpatch.h"

#include <QTemporaryDir>

#include <cstring>
#include <fstream>
#include <functional>

namespace polyseq
{
namespace
{

TEST(PolyStepImports, SlicesGoToTheLanesOfTheirClassBits)
{
    const struct {
        std::vector<std::pair<float, int>> slices;
        std::vector<std::pair<int, int>> notes; // lane, step
        float length;
    } rows[] = {
        { { { 0.0f, 0 } }, { { 0, 0 } }, 4.0f }, // one slice: lane 0 whatever its bits
        { { { 0.0f, 3 }, { 1.0f, 12 }, { 2.0f, 16 } }, { { 1, 0 }, { 3, 8 }, { 0, 16 } }, 4.0f },
        { { { 0.0f, 1 }, { 6.4f, 4 } }, { { 0, 0 }, { 2, 51 } }, 8.0f },
        { { { 0.0f, 0 }, { 1.0f, 0 } }, {}, 4.0f },
    };
    for (const auto& row : rows) {
        Rig rig;
        rig.seq().makePattFromSlices(row.slices, 0);
        const Seq::DrumPatt& p = rig.seq().pattern(0);
        int notes = 0;
        for (const auto& lane : p.lanes)
            for (const auto& s : lane.steps)
                notes += s.hasNote();
        EXPECT_EQ(notes, static_cast<int>(row.notes.size()));
        for (const auto& [lane, step] : row.notes) {
            const Seq::DrumPattStep& s = p.lanes[static_cast<std::size_t>(lane)].steps[static_cast<std::size_t>(step)];
            EXPECT_TRUE(s.hasNote()) << lane << " " << step;
            EXPECT_EQ(s.velocity, 100);
        }
        EXPECT_FLOAT_EQ(p.length, row.length);
        EXPECT_FLOAT_EQ(rig.seq().getParameter(Seq::kLoopEnd1), row.length * 0.0625f);
    }
    Rig rig; // no slice, or more than 127: the pattern stays
    rig.steps(0, 5, { 9 });
    rig.seq().makePattFromSlices({}, 0);
    rig.seq().makePattFromSlices(std::vector<std::pair<float, int>>(128, { 0.5f, 1 }), 0);
    EXPECT_TRUE(rig.seq().pattern(0).lanes[5].steps[9].hasNote());
    // A slice at the end of a 16-beat loop finds no step and is dropped.
    rig.seq().makePattFromSlices({ { 0.0f, 1 }, { 15.99f, 1 } }, 1);
    EXPECT_FLOAT_EQ(rig.seq().pattern(1).length, 16.0f);
    EXPECT_TRUE(rig.seq().pattern(1).lanes[0].steps[0].hasNote());
}

TEST(PolyStepImports, AClickLoopThroughThePatchContent)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath("clicks.wav");
    ASSERT_TRUE(seqsupport::writeClickLoop(wav));
    qkStreamInfo stream;
    stream.setSampleRate(44100.0f);
    (void)stream.setTempo(120.0);
    ZqContent content;
    ZqPatch patch(nullptr, &stream, &content);
    {
        Seq seq(&patch, &stream);
        seq.reset(&stream);
        seq.editablePattern(0).lanes[9].steps[3].flags = 1;
        const QByteArray path = wav.toUtf8();
        ASSERT_TRUE(seq.setData(Seq::kImportRexFile, path.constData(), path.size() + 1));
        const Seq::DrumPatt& p = seq.pattern(0);
        int notes = 0;
        for (const auto& lane : p.lanes)
            for (int i = 0; i < 128; ++i)
                notes += lane.steps[static_cast<std::size_t>(i)].hasNote();
        EXPECT_GE(notes, 4);
        EXPECT_FALSE(p.lanes[9].steps[3].hasNote()) << "the import replaces the pattern";
        EXPECT_TRUE(p.length == 4.0f || p.length == 8.0f) << p.length;
        EXPECT_TRUE(p.lanes[0].active || p.lanes[1].active || p.lanes[2].active || p.lanes[3].active);

        // A path that does not load leaves the pattern.
        const char missing[] = "/nonexistent/loop.wav";
        ASSERT_TRUE(seq.setData(Seq::kImportRexFile2All, missing, sizeof missing));
        int again = 0;
        for (const auto& lane : seq.pattern(0).lanes)
            for (const auto& s : lane.steps)
                again += s.hasNote();
        EXPECT_EQ(again, notes);
    }
    content.idle();
}

// --- drum-instrument patches ------------------------------------------------------------------

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}
void putFloat(Bytes& b, std::size_t at, float v)
{
    std::memcpy(b.data() + at, &v, 4);
}

struct VemoraEvent {
    float position;
    float level;
    std::int32_t state = 0;
};

// A patch file: per instrument a category and the events of each entry.
Bytes vemoraFile(const std::array<int, 12>& categories,
    const std::function<std::vector<VemoraEvent>(int instrument, int entry)>& events, std::uint32_t flags = 0)
{
    Bytes p(21504, 0);
    put32(p, 4, 20060912);
    for (int i = 0; i < 12; ++i) {
        p[20592 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(categories[static_cast<std::size_t>(i)]);
        put32(p, 21456 + 4 * static_cast<std::size_t>(i), static_cast<std::uint32_t>(p.size()));
        for (int j = 0; j < 36; ++j) {
            const std::vector<VemoraEvent> list = events(i, j);
            const std::size_t at = p.size();
            p.resize(at + 96 + list.size() * 64, 0);
            put32(p, at, flags);
            putFloat(p, at + 4, 4.0f);
            put32(p, at + 12, static_cast<std::uint32_t>(list.size()));
            for (std::size_t e = 0; e < list.size(); ++e) {
                const std::size_t ev = at + 96 + e * 64;
                putFloat(p, ev + 4, list[e].position);
                put32(p, ev + 16, static_cast<std::uint32_t>(list[e].state));
                putFloat(p, ev + 28, list[e].level);
            }
        }
    }
    Bytes f(64, 0);
    f[3] = 64;
    std::memcpy(f.data() + 20, "Junk", 4);
    Bytes record(56, 0);
    const auto size = static_cast<std::uint32_t>(56 + p.size());
    record[0] = static_cast<std::uint8_t>(size >> 24);
    record[1] = static_cast<std::uint8_t>(size >> 16);
    record[2] = static_cast<std::uint8_t>(size >> 8);
    record[3] = static_cast<std::uint8_t>(size);
    std::memcpy(record.data() + 20, "Qkvn", 4);
    f.insert(f.end(), record.begin(), record.end());
    f.insert(f.end(), p.begin(), p.end());
    return f;
}

std::string writeFile(const QTemporaryDir& dir, const Bytes& bytes)
{
    const std::string path = dir.filePath("kit.vmp").toStdString();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

TEST(PolyStepImports, DrumPatchInstrumentsFillTheLanesOfTheirCategories)
{
    QTemporaryDir dir;
    // Instruments 0, 1 and 2 of category 2; 3 of category 1 with a skipped event.
    const std::array<int, 12> categories = { 2, 2, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0 };
    const Bytes file = vemoraFile(categories, [](int i, int j) {
        std::vector<VemoraEvent> list;
        if (j != 19) // patch pattern 19 becomes part pattern 0
            return list;
        if (i < 3)
            list.push_back({ 0.5f * static_cast<float>(i + 1), 1.0f });
        if (i == 3) {
            list.push_back({ 1.0f, 0.5f, -1 });
            list.push_back({ 2.0f, 0.5f });
        }
        return list;
    });
    Rig rig;
    rig.steps(0, 2, { 40 });
    rig.steps(6, 0, { 3 });
    const std::string path = writeFile(dir, file);
    ASSERT_TRUE(rig.seq().setData(Seq::kImportVemoraPatch, path.c_str(), static_cast<long>(path.size() + 1)));
    const Seq::DrumPatt& p = rig.seq().pattern(0);
    EXPECT_TRUE(p.lanes[1].steps[4].hasNote()) << "instrument 0 takes lane 1";
    EXPECT_EQ(p.lanes[1].steps[4].velocity, 127);
    EXPECT_TRUE(p.lanes[5].steps[8].hasNote()) << "instrument 1 takes lane 5";
    for (const auto& s : p.lanes[2].steps)
        EXPECT_FALSE(s.hasNote()) << "instrument 2 finds no lane; its own lane is cleared";
    EXPECT_TRUE(p.lanes[0].steps[16].hasNote());
    EXPECT_FALSE(p.lanes[0].steps[8].hasNote()) << "an event with state -1 is skipped";
    EXPECT_EQ(p.lanes[0].steps[16].velocity, 63);
    EXPECT_FLOAT_EQ(p.length, 4.0f);
    EXPECT_FALSE(rig.seq().pattern(6).lanes[0].steps[3].hasNote()) << "every pattern is reset first";

    // An unreadable or short file: the patterns are reset and stay empty.
    Bytes cut = file;
    cut.resize(cut.size() / 2);
    Rig other;
    other.steps(0, 0, { 1 });
    const std::string cutPath = writeFile(dir, cut);
    ASSERT_TRUE(other.seq().setData(Seq::kImportVemoraPatch, cutPath.c_str(), static_cast<long>(cutPath.size() + 1)));
    EXPECT_FALSE(other.seq().pattern(0).lanes[0].steps[1].hasNote());
}

TEST(PolyStepImports, ADrumPatchEventCountOf65IsHeldToTheEntry)
{
    QTemporaryDir dir;
    const std::array<int, 12> categories = { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    const Bytes file = vemoraFile(categories, [](int i, int j) {
        std::vector<VemoraEvent> list;
        if (i == 0 && j == 19) {
            for (int k = 0; k < 65; ++k)
                list.push_back({ 0.125f * static_cast<float>(k * 2), 1.0f });
        }
        return list;
    });
    Rig rig;
    const std::string path = writeFile(dir, file);
    ASSERT_TRUE(rig.seq().setData(Seq::kImportVemoraPatch, path.c_str(), static_cast<long>(path.size() + 1)));
    int notes = 0;
    for (const auto& s : rig.seq().pattern(0).lanes[0].steps)
        notes += s.hasNote();
    EXPECT_LE(notes, 64);
}

} // namespace
} // namespace polyseq
