// The tuning scales: the default scale's offsets, Transpose and Re-pitch
// only, depth, the playing direction, root, length and rotation, scale
// blocks in either byte order and their round trip, scale files through the
// content cache, and the caller's record left as it was.
#include "midirig2.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqutils.h"
#include "soundengine/parts/midi/tuningscales.h"
#include "ulvo/realtimescope.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <atomic>
#include <limits>
#include <thread>
#include <vector>

using namespace midiparts;

namespace
{

struct ScaleRig : Rig<TuningScales> {
    ScaleRig() { recorder().messages.clear(); }
    // Plays a note record; what left the part.
    ZqNoteOn play(int note, int w = 0)
    {
        const std::size_t before = recorder().messages.size();
        (void)sendNoteOn(part(), note, 100, w);
        EXPECT_EQ(recorder().messages.size(), before + 1);
        return readRecord(recorder().messages.back());
    }
    ZqNoteOn playWithPitch(int note, int w, float f)
    {
        ZqNoteOn record = ZqNoteOn::fromMidi(note, 100);
        record.keyOffset = w;
        record.tune = f;
        unsigned char bytes[ZqMidiPart::kMessageBytes] = {};
        std::memcpy(bytes, &record, sizeof record);
        (void)part().midi(bytes);
        return readRecord(recorder().messages.back());
    }
    std::int32_t stepIndex()
    {
        long size = 0;
        const char* data = part().getData(TuningScales::kStepIndex, size);
        EXPECT_EQ(size, 4);
        std::int32_t value = 0;
        if (data && size == 4)
            std::memcpy(&value, data, 4);
        return value;
    }
    std::vector<float> block(long id)
    {
        long size = 0;
        const char* data = part().getData(id, size);
        std::vector<float> out(static_cast<std::size_t>(size) / 4);
        if (data && size > 0)
            std::memcpy(out.data(), data, static_cast<std::size_t>(size));
        return out;
    }
    bool setBlock(long id, const std::vector<float>& floats)
    {
        return part().setData(id, floats.data(), static_cast<long>(floats.size() * sizeof(float)));
    }
};

// A scale block: the mark and the offsets.
std::vector<float> scaleBlock(std::vector<float> offsets)
{
    offsets.insert(offsets.begin(), 1.0f);
    return offsets;
}

TEST(TuningScales, TheDefaultScalePullsBlackKeysDown)
{
    ScaleRig rig;
    EXPECT_EQ(rig.part().scaleLength(), 12);
    EXPECT_EQ(rig.part().rootNote(), 0);
    EXPECT_FLOAT_EQ(rig.part().depthFactor(), 1.0f);
    EXPECT_EQ(rig.stepIndex(), 0); // before the first note
    ZqNoteOn out = rig.playWithPitch(61, 5, 0.25f); // C#
    EXPECT_EQ(out.note, 61);
    EXPECT_EQ(out.keyOffset, 4);
    EXPECT_FLOAT_EQ(out.tune, 0.25f);
    EXPECT_EQ(rig.stepIndex(), 7); // 61 + 5 = 66: step 6 (F#), also pulled down
    out = rig.play(61);
    EXPECT_EQ(out.keyOffset, -1);
    EXPECT_FLOAT_EQ(out.tune, 0.0f);
    EXPECT_EQ(rig.stepIndex(), 2);
    out = rig.play(62);
    EXPECT_EQ(out.keyOffset, 0);
    EXPECT_FLOAT_EQ(out.tune, 0.0f);
    EXPECT_EQ(rig.stepIndex(), 3);
    // Note-offs and other messages pass as they came.
    rig.off(61);
    rig.cc(7, 100);
    ASSERT_EQ(rig.recorder().messages.size(), 5u);
    EXPECT_EQ(rig.recorder().messages[3].bytes[0], 0x80);
    EXPECT_EQ(rig.recorder().messages[3].bytes[1], 61);
}

TEST(TuningScales, ModeAndDepthSplitTheOffset)
{
    // (offset, depth value, re-pitch only, k, d)
    struct Case {
        float offset;
        float depth;
        bool rePitch;
        int k;
        float d;
    };
    const Case cases[] = {
        { -1.0f, 0.5f, false, -1, 0.0f }, { -1.0f, 0.5f, true, 0, -1.0f },
        { -1.0f, 0.25f, false, 0, -0.5f }, // depth 50 %: all of it in the pitch
        { 0.5f, 0.5f, false, 1, -0.5f }, // halves round upward
        { -0.5f, 0.5f, false, 0, -0.5f }, { 1.7f, 0.5f, false, 2, -0.3f },
        { 1.0f, 1.0f, false, 2, 0.0f }, // depth 200 %
        { 3.25f, 0.0f, false, 0, 0.0f }, // depth 0
    };
    for (const Case& c : cases) {
        ScaleRig rig;
        ASSERT_TRUE(rig.setBlock(TuningScales::kScaleA, scaleBlock({ c.offset })));
        rig.part().setParameter(TuningScales::kDepth, c.depth);
        rig.choose(TuningScales::kMode, c.rePitch ? 1 : 0);
        const ZqNoteOn out = rig.play(60);
        EXPECT_EQ(out.keyOffset, c.k) << c.offset << " at " << c.depth;
        EXPECT_NEAR(out.tune, c.d, 1e-5f) << c.offset << " at " << c.depth;
    }
}

TEST(TuningScales, ThePlayingDirectionPicksAOrB)
{
    ScaleRig rig;
    rig.choose(TuningScales::kSelect, TuningScales::kPlayingDirection);
    ASSERT_TRUE(rig.setBlock(TuningScales::kScaleB, scaleBlock(std::vector<float>(12, 0.25f))));
    std::vector<int> signs;
    std::vector<float> tunes;
    for (const int note : { 60, 64, 62, 62, 63 }) {
        tunes.push_back(rig.play(note).tune);
        signs.push_back(rig.stepIndex() > 0 ? 1 : -1);
    }
    EXPECT_EQ(signs, (std::vector<int> { 1, 1, -1, -1, 1 })); // A, A, B, B, A; the first compared with 0
    EXPECT_EQ(rig.stepIndex(), 4);
    EXPECT_FLOAT_EQ(tunes[2], 0.25f);
    rig.part().reset(&rig.stream);
    (void)rig.play(0); // compared with 0: the same note keeps A after reset
    EXPECT_EQ(rig.stepIndex(), 1);
    rig.choose(TuningScales::kSelect, TuningScales::kUseScaleB);
    (void)rig.play(70);
    EXPECT_EQ(rig.stepIndex(), -11);
}

TEST(TuningScales, RootAndLengthPlaceTheSteps)
{
    ScaleRig rig;
    rig.choose(TuningScales::kRoot, 2);
    rig.choose(TuningScales::kLength, 7);
    EXPECT_EQ(rig.part().scaleLength(), 7);
    // (note, transposition, step)
    const std::vector<std::array<int, 3>> cases = {
        { 2, 0, 0 },
        { 1, 0, 6 },
        { 9, 0, 0 },
        { 2, 12, 5 },
        { 0, -128, 3 },
        { 127, 0, 6 },
        // A transposition far below any note still lands on a step.
        { 0, -100000, (((-100002) % 7) + 7) % 7 },
    };
    for (const auto& c : cases) {
        (void)rig.play(c[0], c[1]);
        EXPECT_EQ(rig.stepIndex(), c[2] + 1) << c[0] << " + " << c[1];
    }
}

TEST(TuningScales, RotationMovesTheFirstLengthSteps)
{
    ScaleRig rig;
    ASSERT_TRUE(rig.part().setData(TuningScales::kRotateDown, nullptr, 0));
    std::vector<float> expected = { 1.0f, -1, 0, -1, 0, 0, -1, 0, -1, 0, -1, 0, 0 };
    EXPECT_EQ(rig.block(TuningScales::kScaleA), expected);
    EXPECT_EQ(rig.play(60).keyOffset, -1); // step 0 now holds the old step 1
    ASSERT_TRUE(rig.part().setData(TuningScales::kRotateUp, nullptr, 0));
    expected = { 1.0f, 0, -1, 0, -1, 0, 0, -1, 0, -1, 0, -1, 0 };
    EXPECT_EQ(rig.block(TuningScales::kScaleA), expected);
    // Both scales turn; length 1 changes nothing.
    ASSERT_TRUE(rig.setBlock(TuningScales::kScaleB, scaleBlock({ 1, 2, 3 })));
    rig.choose(TuningScales::kLength, 3);
    ASSERT_TRUE(rig.part().setData(TuningScales::kRotateUp, nullptr, 0));
    EXPECT_EQ(rig.block(TuningScales::kScaleB), (std::vector<float> { 1, 3, 1, 2 }));
    EXPECT_EQ(rig.block(TuningScales::kScaleA), (std::vector<float> { 1, 0, 0, -1 }));
    rig.choose(TuningScales::kLength, 1);
    ASSERT_TRUE(rig.part().setData(TuningScales::kRotateDown, nullptr, 0));
    EXPECT_EQ(rig.block(TuningScales::kScaleB), (std::vector<float> { 1, 3 }));
}

TEST(TuningScales, ScaleBlocksInEitherByteOrderAndTheirRoundTrip)
{
    ScaleRig rig;
    const std::vector<float> a52 = rig.block(TuningScales::kScaleA);
    ASSERT_EQ(a52.size() * 4, 52u); // after reset with length 12
    EXPECT_EQ(a52[0], 1.0f);
    // Written on a machine of the other byte order.
    std::vector<float> swapped = scaleBlock({ 0.5f, -0.25f, 2.0f });
    ByteSwap::swapNfloats(swapped.data(), static_cast<long>(swapped.size()));
    ASSERT_TRUE(rig.setBlock(TuningScales::kScaleB, swapped));
    EXPECT_FLOAT_EQ(rig.part().offset(1, 0), 0.5f);
    EXPECT_FLOAT_EQ(rig.part().offset(1, 1), -0.25f);
    EXPECT_FLOAT_EQ(rig.part().offset(1, 2), 2.0f);
    // All 128 steps out and into a fresh part.
    std::vector<float> full(128);
    for (std::size_t k = 0; k < full.size(); ++k)
        full[k] = 0.01f * static_cast<float>(k) - 0.5f;
    ASSERT_TRUE(rig.setBlock(TuningScales::kScaleA, scaleBlock(full)));
    rig.choose(TuningScales::kLength, 128);
    const std::vector<float> savedA = rig.block(TuningScales::kScaleA);
    const std::vector<float> savedB = rig.block(TuningScales::kScaleB);
    ASSERT_EQ(savedA.size(), 129u);
    ScaleRig fresh;
    ASSERT_TRUE(fresh.setBlock(TuningScales::kScaleA, savedA));
    ASSERT_TRUE(fresh.setBlock(TuningScales::kScaleB, savedB));
    fresh.choose(TuningScales::kLength, 128);
    EXPECT_EQ(fresh.block(TuningScales::kScaleA), savedA);
    EXPECT_EQ(fresh.block(TuningScales::kScaleB), savedB);
}

TEST(TuningScales, BadBlocksAreRefusedAndTheScaleStays)
{
    ScaleRig rig;
    const std::vector<float> before = rig.block(TuningScales::kScaleA);
    const std::vector<float> tooLong(150, 1.0f); // 600 bytes
    const std::vector<float> noMark = { 2.0f, 0.5f };
    const float one = 1.0f;
    EXPECT_FALSE(rig.setBlock(TuningScales::kScaleA, tooLong));
    EXPECT_FALSE(rig.setBlock(TuningScales::kScaleA, noMark));
    EXPECT_FALSE(rig.part().setData(TuningScales::kScaleA, &one, 4)); // shorter than 8 bytes
    EXPECT_FALSE(rig.part().setData(TuningScales::kScaleA, nullptr, 64));
    EXPECT_EQ(rig.block(TuningScales::kScaleA), before);
    // 129 floats (516 bytes) is the whole scale; a size not of whole floats drops the rest.
    EXPECT_TRUE(rig.setBlock(TuningScales::kScaleA, std::vector<float>(129, 1.0f)));
    const std::vector<float> odd = scaleBlock({ 0.5f, 0.75f });
    EXPECT_TRUE(rig.part().setData(TuningScales::kScaleB, odd.data(), 10));
    EXPECT_FLOAT_EQ(rig.part().offset(1, 0), 0.5f);
    EXPECT_FLOAT_EQ(rig.part().offset(1, 1), 0.0f);
    // Offsets that are not numbers give no pitch at all, never a broken record.
    ASSERT_TRUE(rig.setBlock(TuningScales::kScaleA,
        scaleBlock({ std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f })));
    for (const int note : { 0, 1, 2 }) {
        const ZqNoteOn out = rig.play(note);
        EXPECT_TRUE(std::isfinite(out.tune)) << note;
        EXPECT_LE(std::abs(out.keyOffset), 1000) << note;
    }
    // A note at the top with a large transposition keeps its note and a bounded one.
    const ZqNoteOn top = rig.play(127, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(top.note, 127);
    EXPECT_EQ(top.keyOffset, std::numeric_limits<std::int32_t>::max());
}

TEST(TuningScales, CommentsAndUnknownIds)
{
    ScaleRig rig;
    long size = -1;
    EXPECT_EQ(rig.part().getData(TuningScales::kCommentA, size), nullptr);
    EXPECT_EQ(size, 0);
    ASSERT_TRUE(rig.part().setData(TuningScales::kCommentA, "just", 5));
    const char* text = rig.part().getData(TuningScales::kCommentA, size);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "just");
    EXPECT_EQ(size, 5);
    EXPECT_EQ(rig.part().getParameterInfo(TuningScales::kCommentA)->kind, qkFourCC("text"));
    EXPECT_EQ(rig.part().getParameterInfo(TuningScales::kScaleA)->type, nullptr);
    EXPECT_EQ(rig.part().getNumParameters(false), 5);
    EXPECT_EQ(rig.part().getNumParameters(true), 9);
    EXPECT_FALSE(rig.part().setData(99, "x", 2));
    EXPECT_EQ(rig.part().getData(99, size), nullptr);
    // Without a patch there is no content cache: a scale file cannot load.
    EXPECT_FALSE(rig.part().setData(TuningScales::kScaleFileA, "/nowhere.scl", 13));
    float length = 0.0f;
    std::memcpy(&length, rig.part().getData(TuningScales::kLengthToApply, size), 4);
    EXPECT_EQ(size, 4);
    EXPECT_FLOAT_EQ(length, 0.086f);
}

TEST(TuningScales, ScaleFilesLoadThroughTheContentCache)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto write = [&](const char* name, const QByteArray& text) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return dir.filePath(name).toStdString();
    };
    const std::string scl
        = write("quarter.scl", "! quarter.scl\nA quarter-tone scale\n 4\n 100.0\n 250.0\n 300.0\n 2/1\n");
    const std::string empty = write("empty.scl", "! empty.scl\nNothing\n 0\n");
    std::string many = "! many.scl\nToo many\n 129\n";
    for (int k = 1; k <= 129; ++k)
        many += " " + std::to_string(k) + "00.0\n";
    const std::string tooMany = write("many.scl", QByteArray::fromStdString(many));
    const std::string tun = write("step.tun", "; A tun table\nnote 0=0\nnote 1=150\nnote 2=200\n");

    qkStreamInfo stream;
    stream.setSampleRate(44100.0f);
    ZqContent content;
    ZqPatch patch(nullptr, &stream, &content);
    TuningScales part(&patch, &stream);
    part.reset(&stream);
    ASSERT_TRUE(part.setData(TuningScales::kScaleFileB, scl.c_str(), static_cast<long>(scl.size()) + 1));
    // The cache's deviations: 0, 100 − 100, 250 − 200, 300 − 300 cents; later steps stay.
    EXPECT_FLOAT_EQ(part.offset(1, 0), 0.0f);
    EXPECT_FLOAT_EQ(part.offset(1, 1), 0.0f);
    EXPECT_FLOAT_EQ(part.offset(1, 2), 0.5f);
    EXPECT_FLOAT_EQ(part.offset(1, 3), 0.0f);
    long size = 0;
    EXPECT_STREQ(part.getData(TuningScales::kCommentB, size), "A quarter-tone scale");
    float length = 0.0f;
    std::memcpy(&length, part.getData(TuningScales::kLengthToApply, size), 4);
    EXPECT_FLOAT_EQ(length, 3.0f / 127.0f);
    EXPECT_EQ(part.scaleLength(), 12); // the part hands the value out, it does not apply it
    EXPECT_EQ(part.offset(0, 1), -1.0f); // scale A untouched

    ASSERT_TRUE(part.setData(TuningScales::kScaleFileA, tun.c_str(), static_cast<long>(tun.size()) + 1));
    EXPECT_FLOAT_EQ(part.offset(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(part.offset(0, 1), 0.5f);
    EXPECT_FLOAT_EQ(part.offset(0, 3), -1.0f); // beyond the file's 2 steps: as it was
    EXPECT_STREQ(part.getData(TuningScales::kCommentA, size), " A tun table");

    // No steps, too many steps: nothing changes, the answer is still true. A missing file: false.
    const std::vector<float> before = [&] {
        const char* data = part.getData(TuningScales::kScaleB, size);
        return std::vector<float>(
            reinterpret_cast<const float*>(data), reinterpret_cast<const float*>(data) + size / 4);
    }();
    EXPECT_TRUE(part.setData(TuningScales::kScaleFileB, empty.c_str(), static_cast<long>(empty.size()) + 1));
    EXPECT_TRUE(part.setData(TuningScales::kScaleFileB, tooMany.c_str(), static_cast<long>(tooMany.size()) + 1));
    const char* after = part.getData(TuningScales::kScaleB, size);
    EXPECT_EQ(
        std::vector<float>(reinterpret_cast<const float*>(after), reinterpret_cast<const float*>(after) + size / 4),
        before);
    EXPECT_STREQ(part.getData(TuningScales::kCommentB, size), "A quarter-tone scale");
    const std::string missing = dir.filePath("missing.scl").toStdString();
    EXPECT_FALSE(part.setData(TuningScales::kScaleFileA, missing.c_str(), static_cast<long>(missing.size()) + 1));
    EXPECT_FALSE(part.setData(TuningScales::kScaleFileA, "", 1));
    EXPECT_EQ(content.firstLoaded(), nullptr); // nothing kept shared
}

TEST(TuningScales, TheCallersRecordStaysAsItWas)
{
    ScaleRig rig;
    ZqNoteOn record = ZqNoteOn::fromMidi(61, 100);
    record.keyOffset = 3;
    record.tune = 0.125f;
    unsigned char bytes[ZqMidiPart::kMessageBytes] = {};
    std::memcpy(bytes, &record, sizeof record);
    unsigned char copy[ZqMidiPart::kMessageBytes];
    std::memcpy(copy, bytes, sizeof copy);
    (void)rig.part().midi(bytes);
    EXPECT_EQ(std::memcmp(bytes, copy, sizeof copy), 0);
    const ZqNoteOn out = readRecord(rig.recorder().messages.back());
    EXPECT_EQ(out.keyOffset, 3); // 64: step 4, offset 0
    EXPECT_FLOAT_EQ(out.tune, 0.125f);
}

TEST(TuningScales, NotesAreRealtimeCleanWhileTheEditorChangesScales)
{
    ScaleRig rig;
    rig.recorder().record = false;
    std::atomic<bool> done { false };
    std::thread editor([&] {
        std::vector<float> block = scaleBlock(std::vector<float>(128, 0.0f));
        for (int k = 0; !done.load(); ++k) {
            block[static_cast<std::size_t>(1 + k % 128)] = static_cast<float>(k % 5) * 0.25f;
            (void)rig.part().setData(TuningScales::kScaleA, block.data(), static_cast<long>(block.size() * 4));
            (void)rig.part().setData(k & 1 ? TuningScales::kRotateUp : TuningScales::kRotateDown, nullptr, 0);
            rig.part().setParameter(TuningScales::kLength, static_cast<float>(k % 128) / 127.0f);
        }
    });
    ulvo::RealtimeScope::Counts counts;
    {
        const ulvo::RealtimeScope scope;
        for (int k = 0; k < 4000; ++k) {
            (void)sendNoteOn(rig.part(), k % 128, 100, (k % 7) - 3);
            rig.render(64, 64);
        }
        counts = scope.counts();
    }
    done.store(true);
    editor.join();
    EXPECT_EQ(rig.recorder().received, 4000);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " " << counts.lockWaits << " " << counts.logCalls;
    }
}

} // namespace

namespace
{

// The patch keeps the scales, the comments and the length as the part's
// data and parameter elements, and a patch read from that text has them again.
TEST(TuningScales, ThePatchTextCarriesScalesAndComments)
{
    const std::string document = "<ZqPatch Version='1.0'><ZqPart Type='TuningScales' Name='Tune'><Length>7</Length>"
                                 "<ScaleA>0000803F0000003F000080BE</ScaleA><CommentA>quarter</CommentA>"
                                 "</ZqPart></ZqPatch>";
    std::unique_ptr<ZqPatch> patch
        = ZqPatch::fromText(document.c_str(), static_cast<long>(document.size() + 1), ZqPartFactory::builtIn());
    ASSERT_NE(patch, nullptr);
    auto* part = dynamic_cast<TuningScales*>(patch->getPartPointer(0));
    ASSERT_NE(part, nullptr);
    auto check = [](TuningScales& scales) {
        EXPECT_EQ(scales.scaleLength(), 7);
        EXPECT_FLOAT_EQ(scales.offset(0, 0), 0.5f);
        EXPECT_FLOAT_EQ(scales.offset(0, 1), -0.25f);
        EXPECT_FLOAT_EQ(scales.offset(0, 2), 0.0f); // the default's step 2
        long size = 0;
        EXPECT_STREQ(scales.getData(TuningScales::kCommentA, size), "quarter");
        EXPECT_EQ(scales.getData(TuningScales::kCommentB, size), nullptr);
    };
    check(*part);
    long length = 0;
    const char* text = patch->getState(length);
    ASSERT_NE(text, nullptr);
    const std::string saved(text, static_cast<std::size_t>(length));
    EXPECT_NE(saved.find("<CommentA>quarter</CommentA>"), std::string::npos) << saved;
    std::unique_ptr<ZqPatch> again
        = ZqPatch::fromText(saved.c_str(), static_cast<long>(saved.size() + 1), ZqPartFactory::builtIn());
    ASSERT_NE(again, nullptr);
    auto* restored = dynamic_cast<TuningScales*>(again->getPartPointer(0));
    ASSERT_NE(restored, nullptr);
    check(*restored);
    long a = 0;
    long b = 0;
    const char* first = part->getData(TuningScales::kScaleB, a);
    const char* second = restored->getData(TuningScales::kScaleB, b);
    ASSERT_EQ(a, b);
    EXPECT_EQ(std::memcmp(first, second, static_cast<std::size_t>(a)), 0);
}

} // namespace
