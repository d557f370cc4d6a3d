// The scratcher: its 390 parameter names, the curve text both ways and its
// refusals, the playback head's speed on a slope of 1, silence outside the
// sample, restarts, failed loads, and retired curves.
#include "modeltestsupport.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/parts/synths/scratcher.h"
#include "ulvo/realtimescope.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

using namespace modeltest;

namespace
{

QString makeSine(const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    QProcess sox;
    sox.start("sox", { "-n", "-r", "44100", "-b", "16", "-c", "1", path, "synth", "1", "sine", "441", "vol", "0.5" });
    EXPECT_TRUE(sox.waitForFinished(30000));
    EXPECT_EQ(sox.exitCode(), 0);
    return path;
}

struct Deck {
    Stream stream;
    ZqContent content;
    Scratcher part { nullptr, &stream.info, &content };
    Outputs out;

    bool set(long id, const std::string& text)
    {
        return part.setData(id, text.c_str(), static_cast<long>(text.size()) + 1);
    }
    bool load(const QString& path)
    {
        const QByteArray bytes = path.toUtf8();
        return part.setData(Scratcher::kContent, bytes.constData(), bytes.size() + 1);
    }
    std::string get(long id)
    {
        long length = 0;
        const char* text = part.getData(id, length);
        return text ? std::string(text) : std::string();
    }
    void neutralPitch()
    {
        unsigned char record[20] = { 0x30, 2, 2, 0 };
        (void)part.midi(record);
    }
    void note(int key, int velocity = 64) { (void)part.midi(ZqNoteOn::fromMidi(key, velocity).bytes()); }
};

long posId(int note)
{
    return 6 + 3 * note;
}
long fadeId(int note)
{
    return 7 + 3 * note;
}

} // namespace

TEST(Scratcher, NamesItsParametersByNote)
{
    Deck d;
    EXPECT_EQ(d.part.getNumParameters(true), 390);
    EXPECT_EQ(d.part.getNumParameters(false), 5);
    const struct {
        long index;
        const char* name;
    } rows[] = { { 0, "Level" }, { 5, "Content" }, { 6, "Pos_000" }, { 186, "Pos_060" }, { 187, "Fade060" },
        { 200, "Name064" }, { 389, "Name127" } };
    for (const auto& r : rows) {
        ASSERT_NE(d.part.getParameterInfo(r.index), nullptr) << r.index;
        EXPECT_STREQ(d.part.getParameterInfo(r.index)->name, r.name);
        EXPECT_EQ(d.part.getParameterInfo(r.index)->index, r.index);
        EXPECT_EQ(d.part.getParameterIndex(r.name, 0), r.index);
    }
    EXPECT_EQ(d.part.getParameterInfo(390), nullptr);
    EXPECT_EQ(d.get(8 + 3 * 60), "Scratch 1");
    // Each instance answers its own names, whatever another one was last asked.
    Deck other;
    ASSERT_TRUE(d.set(8 + 3 * 20, "Alpha"));
    ASSERT_TRUE(other.set(8 + 3 * 20, "Beta"));
    long length = 0;
    const char* mine = d.part.getData(8 + 3 * 20, length);
    const char* theirs = other.part.getData(8 + 3 * 20, length);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    EXPECT_STREQ(mine, "Alpha");
    EXPECT_STREQ(theirs, "Beta");
}

TEST(Scratcher, WritesAndReadsCurveTexts)
{
    Deck d;
    EXPECT_EQ(d.get(fadeId(60)), "2\n0.0, 1.0, 0.0\r\n1.9592, 1.0, 0.0");
    const std::string position = d.get(posId(60));
    EXPECT_EQ(position.substr(0, 3), "22\n");
    EXPECT_EQ(position.substr(position.size() - 22), "\r\n1.9592, 0.0, -0.1683");
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        { "1\n0.5,2,0", "1\n0.5, 2.0, 0.0" },
        { "2 0 0 0 1.25 -3.5 0.125", "2\n0.0, 0.0, 0.0\r\n1.25, -3.5, 0.125" },
        { "1.4\r\n0.00004, 7.10001, 1", "1\n0.0, 7.1, 1.0" },
    };
    for (const auto& r : rows) {
        EXPECT_TRUE(d.set(posId(10), r.in)) << r.in;
        EXPECT_EQ(d.get(posId(10)), r.out) << r.in;
    }
    // Refused: the old curve stays.
    for (const char* bad :
        { "0\n0,1,0", "10001\n0,1,0", "7e30\n0,1,0", "-7e30\n0,1,0", "abc", "3\n0,1,0\n1,1,0", "" }) {
        EXPECT_FALSE(d.set(posId(10), bad)) << bad;
        EXPECT_EQ(d.get(posId(10)), "1\n0.0, 7.1, 1.0") << bad;
    }
    EXPECT_EQ(d.get(posId(11)), ""); // no curve, no text
}

TEST(Scratcher, AdoptsOnlyTheCurvesItIssued)
{
    Deck d;
    auto adopt = [&](int slot, int which, Scratcher::ScratchData* curve) {
        const Scratcher::AdoptRecord record { slot, which, curve };
        return d.part.setData(Scratcher::kAdoptCurve, &record, sizeof record);
    };
    Scratcher::ScratchData* issued = d.part.issueCurve(Scratcher::parseCurve("1\n0,3,0", 8));
    ASSERT_NE(issued, nullptr);
    EXPECT_FALSE(adopt(200, 0, issued)); // no such slot: still waiting
    EXPECT_TRUE(adopt(30, 1, issued));
    EXPECT_EQ(d.get(fadeId(30)), "1\n0.0, 3.0, 0.0");
    EXPECT_FALSE(adopt(30, 0, issued)); // adopted once only
    // A pointer the part never issued is refused without being touched.
    Scratcher::ScratchData foreign;
    EXPECT_FALSE(adopt(30, 0, &foreign));
    EXPECT_EQ(d.get(posId(30)), "");
    EXPECT_EQ(d.part.issueCurve(nullptr), nullptr);
    long length = 0;
    EXPECT_NE(d.part.getData(Scratcher::kCurveTable, length), nullptr);
    EXPECT_EQ(length, static_cast<long>(2 * Scratcher::kNotes * sizeof(void*)));
}

TEST(Scratcher, ASlopeOfOnePlaysAtTheSamplesOwnSpeed)
{
    Deck d;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(d.load(makeSine(dir, "sine.wav")));
    ASSERT_TRUE(d.set(posId(61), "2\n0,0,0\n8,8,0"));
    ASSERT_TRUE(d.set(fadeId(61), "1\n0,1,0")); // one row: constant
    d.neutralPitch();
    d.note(61);
    for (int i = 0; i < 10; ++i)
        d.out.render(d.part);
    EXPECT_NEAR(d.part.position(), 10.0 * kBlock, 2.0);
    EXPECT_GT(d.out.peak(), 0.1f);
    // A second note restarts from Start with its own curves.
    d.part.setParameter(Scratcher::kStart, 0.5f);
    d.note(60);
    EXPECT_NEAR(d.part.position(), 22050.0, 1.0);
}

TEST(Scratcher, OutsideTheSampleItReadsSilenceAndComesBack)
{
    Deck d;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(d.load(makeSine(dir, "sine.wav")));
    // From the sample's end backwards, after a beat of standing still past it.
    ASSERT_TRUE(d.set(posId(61), "3\n0,0.5,0\n1,0.5,0\n3,-1.5,0"));
    ASSERT_TRUE(d.set(fadeId(61), "1\n0,1,0"));
    d.part.setParameter(Scratcher::kStart, 1.0f);
    d.neutralPitch();
    d.note(61);
    float before = 0.0f;
    for (int i = 0; i < 30; ++i) {
        d.out.render(d.part);
        before = std::max(before, d.out.peak());
    }
    EXPECT_GT(d.part.position(), 44099.0);
    EXPECT_LT(before, 0.01f);
    float after = 0.0f;
    for (int i = 0; i < 60; ++i) {
        d.out.render(d.part);
        after = std::max(after, d.out.peak());
    }
    EXPECT_LT(d.part.position(), 44000.0);
    EXPECT_GT(after, 0.1f);
}

TEST(Scratcher, AFailedLoadKeepsTheOldSampleAndRetiredCurvesAreFreed)
{
    Deck d;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString sine = makeSine(dir, "sine.wav");
    ASSERT_TRUE(d.load(sine));
    EXPECT_FALSE(d.load(dir.filePath("missing.wav")));
    EXPECT_EQ(d.get(Scratcher::kContent), sine.toStdString());
    d.neutralPitch();
    d.note(60);
    d.out.render(d.part);
    EXPECT_EQ(d.out.render(d.part) & qkDSP::kFlagOutputSilent, 0);
    // Without a sample a note is consumed and nothing sounds.
    Deck empty;
    empty.neutralPitch();
    empty.note(60);
    EXPECT_EQ(empty.out.render(empty.part) & qkDSP::kFlagOutputSilent, qkDSP::kFlagOutputSilent);

    const std::size_t retiredBefore = d.part.retiredCurves();
    ASSERT_TRUE(d.set(posId(20), "1\n0,1,0"));
    ASSERT_TRUE(d.set(posId(20), "1\n0,2,0"));
    ASSERT_TRUE(d.set(posId(20), "1\n0,3,0"));
    EXPECT_EQ(d.part.retiredCurves(), retiredBefore + 2);
    // Once render has seen the replacements, only the curves of the scratch it
    // plays (note 60's) may wait.
    d.out.render(d.part);
    d.part.idle();
    EXPECT_EQ(d.part.retiredCurves(), 0u);
}

TEST(Scratcher, ARetiredCurveWaitsUntilRenderHasSeenTheReplacement)
{
    Deck d;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(d.load(makeSine(dir, "sine.wav")));
    d.neutralPitch();
    ASSERT_TRUE(d.set(posId(20), "1\n0,1,0"));
    ASSERT_TRUE(d.set(posId(20), "1\n0,2,0"));
    ASSERT_EQ(d.part.retiredCurves(), 1u);
    // Without render in between, a note-on may be holding the old curve
    // without having marked it as playing yet: however often idle runs, it waits.
    for (int i = 0; i < 3; ++i)
        d.part.idle();
    EXPECT_EQ(d.part.retiredCurves(), 1u);
    d.out.render(d.part);
    d.part.idle();
    EXPECT_EQ(d.part.retiredCurves(), 0u);

    // The playing scratch's own curve waits past render's acknowledgement
    // until a note-on moves to the new one.
    d.note(60);
    d.out.render(d.part);
    ASSERT_TRUE(d.set(posId(60), "2\n0,0,0\r\n4,4,0"));
    d.out.render(d.part);
    d.part.idle();
    EXPECT_EQ(d.part.retiredCurves(), 1u);
    d.note(60);
    d.out.render(d.part);
    d.part.idle();
    EXPECT_EQ(d.part.retiredCurves(), 0u);
}

TEST(Scratcher, ManyReplacementsWhileRenderingFreeOnlyReleasedCurves)
{
    Deck d;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(d.load(makeSine(dir, "sine.wav")));
    d.neutralPitch();
    d.note(60);
    d.out.render(d.part);

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };
    ulvo::RealtimeScope::Counts counts;
    bool finite = true;
    std::thread audio([&] {
        const ulvo::RealtimeScope scope;
        for (int i = 0; !stop.load(std::memory_order_acquire); ++i) {
            // A note-on every block: each picks the slot's curves up anew.
            d.note(i % 2 == 0 ? 60 : 62);
            d.out.render(d.part);
            for (const float s : d.out.left)
                finite = finite && std::isfinite(s);
            blocks.fetch_add(1, std::memory_order_release);
        }
        counts = scope.counts();
    });
    const std::string texts[3] = { "2\n0,0,0\r\n4,4,0", "2\n0,0,0\r\n2,4,0.5", "1\n0,1,0" };
    for (int i = 0; i < 3000; ++i) {
        const int note = i % 4 < 2 ? 60 : 62;
        EXPECT_TRUE(d.set(i % 2 == 0 ? posId(note) : fadeId(note), texts[i % 3]));
        d.part.idle();
        // Keep render moving through the replacements.
        if (i % 100 == 0) {
            const long seen = blocks.load(std::memory_order_acquire);
            while (blocks.load(std::memory_order_acquire) < seen + 2)
                std::this_thread::yield();
        }
    }
    stop.store(true, std::memory_order_release);
    audio.join();

    EXPECT_TRUE(finite);
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
    EXPECT_EQ(counts.lockWaits, 0);
    EXPECT_EQ(counts.logCalls, 0);
    // Render plays note 62's current curves now: every retired one is freed.
    d.note(62);
    d.out.render(d.part);
    d.part.idle();
    EXPECT_EQ(d.part.retiredCurves(), 0u);
}

TEST(ScratcherTool, ScratchesTheLoadedSampleWithoutAllocating)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString sine = makeSine(dir, "sine.wav");
    ZqNoteOn record = ZqNoteOn::fromMidi(60, 64);
    const QByteArray bytes(reinterpret_cast<const char*>(record.bytes()), ZqNoteOn::kBytes);
    const QString events = writeFile(dir, "events.txt", recordLine(0.05, bytes).toUtf8());
    const ToolRun run = runPart({ "Scratcher", "--seconds", "1.0", "--data", "5=text:" + sine, "--events", events,
        "--out", dir.filePath("scratch.wav"), "--json" });
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.json.value("dataAccepted").toArray().at(0).toBool());
    expectCleanRealtime(run.json);
    EXPECT_GT(run.json.value("rms").toArray().at(0).toDouble(), 0.001);
}
