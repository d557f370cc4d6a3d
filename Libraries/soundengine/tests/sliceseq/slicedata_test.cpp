// The slice sequencer's data beyond its variation chunks: MIDI files made by
// the test imported into variations (shifted to their first bar, chords
// thinned, tags from controller 119, channel-2 slices), the export read back
// by a small reader of the test's own, the special parameter records that
// restore what notes cannot carry, the display block and the answers.
#include "clickloop.h"
#include "seqchainrig.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqpart.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/parts/sequencers/slicesequencer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace slicedatatest
{

using Seq = SliceSequencer;

class Sink : public qkDSP
{
public:
    Sink()
        : qkDSP(nullptr, nullptr)
    {
    }
    using qkDSP::midi;
    long midi(const unsigned char*) override { return 1; }
};

using Rig = seqsupport::ChainRig<Seq, Sink>;

// --- a MIDI file of timed messages at 480 ticks per quarter note -----------------------------------

struct Timed {
    double beat;
    std::vector<std::uint8_t> bytes;
};

void putQuantity(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    std::uint8_t stack[5];
    int n = 0;
    do {
        stack[n++] = static_cast<std::uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n-- > 0)
        out.push_back(static_cast<std::uint8_t>(stack[n] | (n > 0 ? 0x80 : 0)));
}

std::vector<std::uint8_t> midiFile(const std::vector<Timed>& messages)
{
    std::vector<std::uint8_t> track;
    std::uint32_t now = 0;
    for (const Timed& m : messages) {
        const auto at = static_cast<std::uint32_t>(std::lround(m.beat * 480.0));
        putQuantity(track, at - now);
        now = at;
        track.insert(track.end(), m.bytes.begin(), m.bytes.end());
    }
    track.insert(track.end(), { 0x00, 0xFF, 0x2F, 0x00 });
    std::vector<std::uint8_t> file = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k' };
    const auto length = static_cast<std::uint32_t>(track.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        file.push_back(static_cast<std::uint8_t>(length >> shift));
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// --- reading a file back: (beat, status, data1, data2) of every channel message, and the texts ----------

struct Read {
    int ticks = 0;
    std::vector<std::array<double, 4>> messages;
    std::vector<std::string> texts;
};

Read readBack(const std::uint8_t* data, long size)
{
    Read r;
    if (size < 14 || std::memcmp(data, "MThd", 4) != 0)
        return r;
    r.ticks = data[12] << 8 | data[13];
    long at = 8 + (data[4] << 24 | data[5] << 16 | data[6] << 8 | data[7]);
    while (at + 8 <= size) {
        const long length = data[at + 4] << 24 | data[at + 5] << 16 | data[at + 6] << 8 | data[at + 7];
        const bool isTrack = std::memcmp(data + at, "MTrk", 4) == 0;
        long p = at + 8;
        const long end = std::min(size, p + length);
        std::uint32_t ticks = 0;
        int running = 0;
        while (isTrack && p < end) {
            std::uint32_t delta = 0;
            while (p < end) {
                const std::uint8_t b = data[p++];
                delta = delta << 7 | (b & 0x7F);
                if (!(b & 0x80))
                    break;
            }
            ticks += delta;
            int status = data[p];
            if (status & 0x80)
                ++p;
            else
                status = running;
            if (status == 0xFF) {
                const int type = data[p++];
                const int n = data[p++];
                if (type >= 1 && type <= 3)
                    r.texts.emplace_back(reinterpret_cast<const char*>(data + p), static_cast<std::size_t>(n));
                p += n;
                continue;
            }
            running = status;
            const int d1 = data[p++];
            const int d2 = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 0 : data[p++];
            r.messages.push_back({ static_cast<double>(ticks) / r.ticks, static_cast<double>(status),
                static_cast<double>(d1), static_cast<double>(d2) });
        }
        at += 8 + length;
    }
    return r;
}

std::vector<unsigned char> chunkOf(const Seq::SlicePhrase& phrase)
{
    std::vector<unsigned char> chunk(Seq::kMaxVariationChunk);
    chunk.resize(static_cast<std::size_t>(Seq::writeVariationChunk(phrase, chunk.data())));
    return chunk;
}

Seq::SlicePhrase phraseOf(std::initializer_list<float> beats, float loopEnd = 4.0f)
{
    Seq::SlicePhrase phrase;
    phrase.loopEnd = loopEnd;
    for (const float beat : beats) {
        Seq::SliceEvent e = Seq::defaultEvent();
        e.position = beat;
        e.slice = phrase.numEvents;
        phrase.events[static_cast<std::size_t>(phrase.numEvents++)] = e;
    }
    return phrase;
}

TEST(SliceSeqMidi, ImportShiftsToTheFirstBarKeepsChordHeadsAndTags)
{
    Rig rig;
    const auto file = midiFile({ { 5.5, { 0xB0, 119, 7 } }, { 5.5, { 0x90, 50, 127 } }, { 5.51, { 0x90, 51, 100 } },
        { 6.5, { 0x90, 52, 64 } }, { 7.0, { 0x80, 52, 0 } } });
    ASSERT_TRUE(rig.seq().setData(Seq::kImportMidi, file.data(), static_cast<long>(file.size())));
    const Seq::SlicePhrase& v = rig.seq().variation(0);
    ASSERT_EQ(v.numEvents, 2);
    EXPECT_FLOAT_EQ(v.loopEnd, 4.0f);
    EXPECT_FLOAT_EQ(v.events[0].position, 1.5f);
    EXPECT_EQ(v.events[0].slice, 2);
    EXPECT_EQ(v.events[0].tag, 7);
    EXPECT_FLOAT_EQ(v.events[0].level, 1.0f);
    EXPECT_FLOAT_EQ(v.events[1].position, 2.5f);
    EXPECT_EQ(v.events[1].slice, 4);
    EXPECT_EQ(rig.seq().loadedVariation(0).numEvents, 2);
    // A file without notes: an empty variation of 4 beats; a damaged one the same.
    const auto empty = midiFile({});
    ASSERT_TRUE(rig.seq().setData(Seq::kImportMidi, empty.data(), static_cast<long>(empty.size())));
    EXPECT_EQ(rig.seq().variation(0).numEvents, 0);
    EXPECT_FLOAT_EQ(rig.seq().variation(0).loopEnd, 4.0f);
    for (std::size_t cut = 0; cut < file.size(); cut += 3)
        EXPECT_TRUE(rig.seq().setData(Seq::kImportMidi, file.data(), static_cast<long>(cut)));
    EXPECT_LE(rig.seq().variation(0).numEvents, 2);
}

TEST(SliceSeqMidi, TaggedImportAddsChannelTwoSlicesAndFillsEveryVariation)
{
    Rig rig;
    const auto file = midiFile({ { 0.0, { 0x90, 50, 100 } }, { 1.0, { 0x91, 50, 100 } }, { 2.0, { 0x92, 50, 100 } },
        { 3.0, { 0x80, 50, 0 } } });
    ASSERT_TRUE(rig.seq().setData(Seq::kImportMidiTaggedText, file.data(), static_cast<long>(file.size())));
    for (const int v : { 0, 5, 11 }) {
        const Seq::SlicePhrase& p = rig.seq().variation(v);
        ASSERT_EQ(p.numEvents, 2) << v;
        EXPECT_EQ(p.events[0].slice, 2);
        EXPECT_EQ(p.events[1].slice, 130);
        EXPECT_EQ(rig.seq().loadedVariation(v).numEvents, 2);
    }
}

TEST(SliceSeqMidi, ExportWritesTagsBeforeNotesAndEndsBeforeTheLoopEnd)
{
    Rig rig;
    Seq::SlicePhrase phrase = phraseOf({ 0.0f, 1.0f, 2.0f });
    phrase.events[1].flags = 1; // muted
    const auto chunk = chunkOf(phrase);
    ASSERT_TRUE(rig.seq().setData(Seq::kVariation1, chunk.data(), static_cast<long>(chunk.size())));
    const std::uint8_t tags[208] = { 9, 8, 7 };
    ASSERT_TRUE(rig.seq().setData(Seq::kSliceTags, tags, 208));
    long size = 0;
    const char* data = rig.seq().getData(Seq::kExportMidi, size);
    ASSERT_NE(data, nullptr);
    const Read r = readBack(reinterpret_cast<const std::uint8_t*>(data), size);
    EXPECT_EQ(r.ticks, 480);
    EXPECT_NE(std::find(r.texts.begin(), r.texts.end(), "Selkirm"), r.texts.end());
    EXPECT_NE(std::find(r.texts.begin(), r.texts.end(), "SliceSequencer exported MIDI"), r.texts.end());
    std::vector<std::array<double, 4>> channel;
    for (const auto& m : r.messages) {
        if (m[1] < 0xF0)
            channel.push_back(m);
    }
    const std::vector<std::array<double, 4>> expected = { { 0.0, 0xB0, 119, 9 }, { 0.0, 0x90, 48, 99 },
        { 1.0, 0x80, 48, 0 }, { 2.0, 0xB0, 119, 7 }, { 2.0, 0x90, 50, 99 }, { 3.99, 0x80, 50, 0 } };
    ASSERT_EQ(channel.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(channel[i][0], expected[i][0], 1.0 / 480.0) << i;
        for (int k = 1; k < 4; ++k)
            EXPECT_EQ(channel[i][static_cast<std::size_t>(k)], expected[i][static_cast<std::size_t>(k)]) << i;
    }
}

TEST(SliceSeqMidi, ReimportWithItsRecordsRestoresWhatNotesCannotCarry)
{
    Rig rig;
    Seq::SlicePhrase phrase = phraseOf({ 1.0f, 2.5f, 3.0f }, 8.0f);
    phrase.events[0].pitch = 0.25f;
    phrase.events[1].decay = 0.5f;
    phrase.events[2].flags = 4; // reversed
    phrase.events[2].pan = -0.5f;
    const auto chunk = chunkOf(phrase);
    ASSERT_TRUE(rig.seq().setData(Seq::kVariation1, chunk.data(), static_cast<long>(chunk.size())));
    long size = 0;
    const char* records = rig.seq().getData(Seq::kSpecialParams, size);
    ASSERT_EQ(size, 3 * Seq::kSpecialRecordBytes);
    const std::vector<char> special(records, records + size);
    const char* data = rig.seq().getData(Seq::kExportMidi, size);
    const std::vector<char> file(data, data + size);
    Rig other;
    ASSERT_TRUE(other.seq().setData(Seq::kSpecialParams, special.data(), static_cast<long>(special.size())));
    ASSERT_TRUE(other.seq().setData(Seq::kImportMidi, file.data(), static_cast<long>(file.size())));
    const Seq::SlicePhrase& back = other.seq().variation(0);
    ASSERT_EQ(back.numEvents, 3);
    EXPECT_FLOAT_EQ(back.events[0].position, 1.0f); // not shifted: the records match the notes
    EXPECT_FLOAT_EQ(back.events[0].pitch, 0.25f);
    EXPECT_FLOAT_EQ(back.events[1].decay, 0.5f);
    EXPECT_TRUE(back.events[2].reversed());
    EXPECT_FLOAT_EQ(back.events[2].pan, -0.5f);
    // The records are consumed: importing again shifts to the first bar.
    ASSERT_TRUE(other.seq().setData(Seq::kImportMidi, file.data(), static_cast<long>(file.size())));
    EXPECT_FLOAT_EQ(other.seq().variation(0).events[0].position, 1.0f);
    EXPECT_FLOAT_EQ(other.seq().variation(0).events[0].pitch, 0.0f);
}

TEST(SliceSeqAnswers, DisplayBlockLoopBoundsPositionsAndConstants)
{
    Rig rig;
    Seq::SlicePhrase phrase = phraseOf({ 0.0f, 1.0f, 2.0f, 3.0f });
    phrase.events[1].flags = 1;
    phrase.events[2].slice = 9;
    phrase.events[3].level = 0.5f;
    phrase.loopStart = 0.0f;
    const auto chunk = chunkOf(phrase);
    ASSERT_TRUE(rig.seq().setData(Seq::kVariation1, chunk.data(), static_cast<long>(chunk.size())));
    long size = 0;
    const auto* block = reinterpret_cast<const unsigned char*>(rig.seq().getData(Seq::kDisplayBlock, size));
    ASSERT_EQ(size, Seq::kDisplayBlockBytes);
    const auto intAt = [block](long at) {
        std::int32_t v;
        std::memcpy(&v, block + at, 4);
        return v;
    };
    const auto floatAt = [block](long at) {
        float v;
        std::memcpy(&v, block + at, 4);
        return v;
    };
    EXPECT_EQ(intAt(4), 4);
    EXPECT_EQ(intAt(8), 10);
    EXPECT_FLOAT_EQ(floatAt(12), 4.0f);
    EXPECT_FLOAT_EQ(floatAt(20 + 8), 2.0f);
    EXPECT_FLOAT_EQ(floatAt(852), 0.25f);
    EXPECT_EQ(intAt(1684 + 8), 9);
    EXPECT_EQ(intAt(2516 + 12), 50); // level 0.5 shown as 50
    EXPECT_EQ(intAt(3348 + 4), 1); // muted
    const auto* bounds = reinterpret_cast<const float*>(rig.seq().getData(Seq::kLoopBounds, size));
    ASSERT_EQ(size, 8);
    EXPECT_FLOAT_EQ(bounds[1], 0.25f);
    const auto* cadi = reinterpret_cast<const std::int32_t*>(rig.seq().getData(qkFourCC("CADi"), size));
    ASSERT_EQ(size, 20);
    EXPECT_EQ(std::vector<std::int32_t>(cadi, cadi + 5), (std::vector<std::int32_t> { 5, 4, 1, 3, 1 }));
    const auto* keyr = reinterpret_cast<const std::int32_t*>(rig.seq().getData(qkFourCC("keyr"), size));
    EXPECT_EQ(*keyr, 127); // no patch to ask
    const auto* trig = reinterpret_cast<const std::int32_t*>(rig.seq().getData(qkFourCC("trig"), size));
    ASSERT_EQ(size, 4);
    EXPECT_EQ(*trig, 0); // a word the part never sets
    EXPECT_FLOAT_EQ(*reinterpret_cast<const float*>(rig.seq().getData(Seq::kLoopFraction, size)), -1.0f);
    EXPECT_EQ(rig.seq().getData(qkFourCC("lpfr"), size), nullptr);
    // Playing from beat 0: a block of 256 frames at 48 kHz and 120 BPM later.
    rig.note(36);
    rig.render(24000 + 256);
    const float p = 1.0f + 256.0f / 24000.0f;
    EXPECT_NEAR(*reinterpret_cast<const float*>(rig.seq().getData(Seq::kLoopFraction, size)), p / 4.0f, 1e-5f);
    EXPECT_NEAR(*reinterpret_cast<const float*>(rig.seq().getData(Seq::kPositionPlus8, size)), p + 8.0f, 1e-4f);
    EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(rig.seq().getData(qkFourCC("beat"), size)), 1);
    EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(rig.seq().getData(qkFourCC("lpfr"), size)), 96000 - 24256);
    const auto* cads = reinterpret_cast<const std::int32_t*>(rig.seq().getData(qkFourCC("CADs"), size));
    ASSERT_EQ(size, 12);
    EXPECT_EQ(std::vector<std::int32_t>(cads, cads + 3), (std::vector<std::int32_t> { 1, 2, 1 }));
    EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(rig.seq().getData(Seq::kSoundingEvent, size)), 1);
}

TEST(SliceSeqAnswers, NamesOfAtMost127Characters)
{
    Rig rig;
    const std::string longest(127, 'x');
    ASSERT_TRUE(rig.seq().setData(Seq::kVariationName1 + 2, longest.data(), 127));
    EXPECT_EQ(std::string(rig.seq().variationName(2)), longest);
    const std::string tooLong(128, 'y');
    EXPECT_TRUE(rig.seq().setData(Seq::kVariationName1 + 2, tooLong.data(), 128));
    EXPECT_EQ(std::string(rig.seq().variationName(2)), longest);
}

TEST(SliceSeqAnswers, GrooveCurveFollowsModeAndDepth)
{
    Rig rig;
    rig.seq().setParameter(Seq::kGrooveMode, 2.0f / 7.0f); // 1/16 swing
    rig.seq().setParameter(Seq::kGrooveDepth, 1.0f);
    long size = 0;
    const auto* curve = reinterpret_cast<const float*>(rig.seq().getData(qkFourCC("grve"), size));
    ASSERT_EQ(size, 64);
    for (int k = 0; k < 16; ++k)
        EXPECT_FLOAT_EQ(curve[k], ZqMidiPartArp::getSwing(static_cast<float>(k) * 0.25f, 0.25f)) << k;
    EXPECT_NE(curve[1], 0.0f);
    rig.seq().setParameter(Seq::kGrooveDepth, 0.0f);
    curve = reinterpret_cast<const float*>(rig.seq().getData(qkFourCC("grve"), size));
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(curve[k], 0.0f) << k;
}

TEST(SliceSeqKeys, PlaySlicesWithOnlyTriggerKeysHeldStops)
{
    for (const int key : { 60, 36 }) {
        Rig rig;
        const auto chunk = chunkOf(phraseOf({ 0.0f, 1.0f, 2.0f, 3.0f }));
        ASSERT_TRUE(rig.seq().setData(Seq::kVariation1, chunk.data(), static_cast<long>(chunk.size())));
        rig.note(key);
        rig.render(512);
        ASSERT_TRUE(rig.seq().playing());
        rig.seq().setParameter(Seq::kNoteRange, 1.0f); // Play Slices
        rig.render(256);
        // A trigger key lets go and the run stops; a held variation key keeps it.
        EXPECT_EQ(rig.seq().playing(), key == 36) << key;
    }
}

TEST(SliceSeqView, ZoomRecentringAndPositionFollow)
{
    Rig rig;
    rig.seq().setParameter(Seq::kViewZoom, 0.2f);
    rig.seq().setParameter(Seq::kViewShift, 0.5f);
    const auto centreOf = [&rig](float zoom) {
        const float width = Seq::visibleBeats(zoom);
        return (16.0f - width) * rig.seq().getParameter(Seq::kViewShift) + width / 2.0f;
    };
    const float before = centreOf(0.2f);
    rig.seq().setParameter(Seq::kViewZoom, 0.7f);
    ASSERT_TRUE(rig.seq().setData(qkFourCC("aush"), nullptr, 0));
    EXPECT_NEAR(centreOf(0.7f), before, 1e-3f);
    // Auto zoom does not re-centre; an 8-beat loop fills the window.
    const auto chunk = chunkOf(phraseOf({ 0.0f, 2.0f, 4.0f, 6.0f }, 8.0f));
    ASSERT_TRUE(rig.seq().setData(Seq::kVariation1, chunk.data(), static_cast<long>(chunk.size())));
    ASSERT_TRUE(rig.seq().setData(86, nullptr, 0));
    EXPECT_NEAR(Seq::visibleBeats(rig.seq().getParameter(Seq::kViewZoom)), 8.0f, 1e-3f);
    // Position follow: from the left page, playing past its right edge turns the page.
    const auto sixteen = chunkOf(phraseOf({ 0.0f, 4.0f, 8.0f, 12.0f }, 16.0f));
    ASSERT_TRUE(rig.seq().setData(Seq::kVariation1, sixteen.data(), static_cast<long>(sixteen.size())));
    rig.seq().setParameter(Seq::kViewShift, 0.0f);
    rig.note(36);
    rig.render(24000 * 4);
    rig.seq().idle();
    EXPECT_EQ(rig.seq().getParameter(Seq::kViewShift), 0.0f);
    rig.render(24000 * 5);
    rig.seq().idle();
    EXPECT_NEAR(rig.seq().getParameter(Seq::kViewShift), 0.5f, 1e-3f);
}

TEST(SliceSeqLoops, SlicesRoundTheLoopToWholeBars)
{
    const struct {
        std::vector<std::pair<float, int>> slices;
        float loopEnd;
        int taken;
    } rows[] = {
        { { { 0.0f, 1 }, { 2.0f, 2 }, { 7.4f, 3 } }, 8.0f, 3 }, // fmod 3.4 > 0.5: one bar more
        { { { 0.0f, 1 }, { 1.0f, 2 }, { 4.3f, 3 } }, 4.0f, 2 }, // 4.3 + 0.1 is not below 4
        { { { 0.0f, 5 }, { 3.0f, 6 }, { 15.0f, 7 }, { 17.0f, 8 } }, 16.0f, 3 }, // past 16 beats: not taken
    };
    for (const auto& row : rows) {
        Rig rig;
        ASSERT_TRUE(rig.seq().makeVariationFromSlices(row.slices, 0));
        const Seq::SlicePhrase& v = rig.seq().variation(0);
        EXPECT_FLOAT_EQ(v.loopEnd, row.loopEnd);
        ASSERT_EQ(v.numEvents, row.taken);
        for (int k = 0; k < row.taken; ++k) {
            EXPECT_EQ(v.events[static_cast<std::size_t>(k)].slice, k);
            EXPECT_EQ(v.events[static_cast<std::size_t>(k)].tag, row.slices[static_cast<std::size_t>(k)].second);
            EXPECT_EQ(rig.seq().sliceTag(k), row.slices[static_cast<std::size_t>(k)].second);
            EXPECT_FLOAT_EQ(v.events[static_cast<std::size_t>(k)].level, 0.78f);
        }
    }
    // More than 208 slices, or a loop that would have no length: the variation stays.
    Rig rig;
    const auto chunk = chunkOf(phraseOf({ 0.0f, 1.0f }));
    ASSERT_TRUE(rig.seq().setData(Seq::kVariation1, chunk.data(), static_cast<long>(chunk.size())));
    EXPECT_FALSE(rig.seq().makeVariationFromSlices(std::vector<std::pair<float, int>>(209, { 0.5f, 1 }), 0));
    EXPECT_FALSE(rig.seq().makeVariationFromSlices({ { 0.0f, 1 }, { 0.4f, 1 } }, 0));
    EXPECT_FALSE(rig.seq().makeVariationFromSlices({}, 0));
    EXPECT_EQ(rig.seq().variation(0).numEvents, 2);
}

TEST(SliceSeqLoops, AClickLoopThroughThePatchContent)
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
        const QByteArray path = wav.toUtf8();
        ASSERT_TRUE(seq.setData(Seq::kImportRexFile, path.constData(), path.size() + 1));
        const Seq::SlicePhrase& v = seq.variation(0);
        EXPECT_GE(v.numEvents, 4);
        EXPECT_TRUE(v.loopEnd == 4.0f || v.loopEnd == 8.0f) << v.loopEnd;
        for (int k = 1; k < v.numEvents; ++k)
            EXPECT_GT(
                v.events[static_cast<std::size_t>(k)].position, v.events[static_cast<std::size_t>(k - 1)].position);
        // The view is zoomed to the loop; a path that does not load leaves the variation.
        EXPECT_NEAR(Seq::visibleBeats(seq.getParameter(Seq::kViewZoom)), v.loopEnd, 1e-2f);
        const int events = v.numEvents;
        const char missing[] = "/nonexistent/loop.wav";
        ASSERT_TRUE(seq.setData(Seq::kImportRexFile, missing, sizeof missing));
        EXPECT_EQ(seq.variation(0).numEvents, events);
    }
    content.idle();
}

TEST(SliceSeqUndo, ARecordingIsOneStepToUndoAndRedo)
{
    Rig rig;
    const auto chunk = chunkOf(phraseOf({ 0.0f, 3.0f }));
    ASSERT_TRUE(rig.seq().setData(Seq::kVariation1, chunk.data(), static_cast<long>(chunk.size())));
    long size = 0;
    auto* model
        = reinterpret_cast<NewUndoableSequencerDataModel*>(const_cast<char*>(rig.seq().getData(Seq::kUndoModel, size)));
    ASSERT_EQ(model, &rig.seq().undoModel());
    EXPECT_FALSE(model->undoAvailable());
    rig.note(36);
    rig.render(24000);
    const unsigned char on[1] = { 1 };
    const unsigned char off[1] = { 0 };
    ASSERT_TRUE(rig.seq().setData(qkFourCC("reco"), on, 1));
    rig.note(50);
    rig.render(12000);
    rig.note(51);
    rig.render(512); // the recorded events come back to the editor's copy
    ASSERT_EQ(rig.seq().variation(0).numEvents, 4);
    ASSERT_TRUE(rig.seq().setData(qkFourCC("reco"), off, 1));
    ASSERT_TRUE(model->undoAvailable());
    model->doUndoStep();
    EXPECT_EQ(rig.seq().variation(0).numEvents, 2);
    EXPECT_FALSE(model->undoAvailable());
    ASSERT_TRUE(model->redoAvailable());
    model->doRedoStep();
    EXPECT_EQ(rig.seq().variation(0).numEvents, 4);
    // Nothing more to redo: nothing changes.
    model->doRedoStep();
    EXPECT_EQ(rig.seq().variation(0).numEvents, 4);
    // The restored variation wins over what playback hands back at the next block.
    model->doUndoStep();
    rig.render(256);
    EXPECT_EQ(rig.seq().variation(0).numEvents, 2);
}

} // namespace slicedatatest
