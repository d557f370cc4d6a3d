// MIDI inputs and outputs over the loopback: the parser cuts chunks into
// whole messages stamped at the chunk that completed them, real-time bytes
// come alone, overlong SysEx are dropped without growing memory, stop waits
// for a callback in flight, outputs send whole messages at once.
#include "miditestsupport.h"

#include "devices/linux/midiinputparser.h"
#include "devices/linux/rtmididevice.h"

#include "testsupport/waituntil.h"

#include <gtest/gtest.h>

#include <thread>

using miditest::ChunkRecorder;
using miditest::Recorder;
using Bytes = std::vector<std::uint8_t>;

namespace
{

bool allocationHooks()
{
    return ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook);
}

// The time of the chunk that held byte `index` of what was sent.
double chunkTimeOfByte(const std::vector<ChunkRecorder::Chunk>& chunks, std::size_t index)
{
    std::size_t at = 0;
    for (const ChunkRecorder::Chunk& chunk : chunks) {
        if (index < at + chunk.bytes.size())
            return chunk.timestamp;
        at += chunk.bytes.size();
    }
    return -1;
}

struct Rig {
    explicit Rig(std::size_t split)
        : loop(miditest::loopback("Rig", split))
        , input(new RtMidiInDevice(miditest::endpointOf(loop), "Midi::In::Rig"))
    {
        loop->connect(&chunks);
        EXPECT_TRUE(input->start(&recorder));
    }
    ~Rig()
    {
        input->stop();
        loop->disconnect(&chunks);
    }
    bool send(const Bytes& bytes, std::size_t chunksExpected)
    {
        const std::uint64_t before = loop->deliveries();
        return loop->inject(bytes)
            && testsupport::waitUntil([&] { return loop->deliveries() >= before + chunksExpected; });
    }

    Recorder recorder;
    ChunkRecorder chunks;
    std::shared_ptr<ulvoMidi::MidiLoopback> loop;
    ulvo::refptr<RtMidiInDevice> input;
};

} // namespace

TEST(MidiInput, MessagesSplitOverChunksAreJoinedAndStampedAtTheirLastChunk)
{
    const Bytes bytes = { 0x90, 0x3C, 0x7F, 0x80, 0x3C, 0x00 };
    for (std::size_t split : { 0, 1, 2, 3, 4, 5 }) {
        SCOPED_TRACE(split);
        Rig rig(split);
        ASSERT_TRUE(rig.send(bytes, split == 0 ? 1 : (bytes.size() + split - 1) / split));
        ASSERT_TRUE(testsupport::waitUntil([&] { return rig.recorder.count() >= 2; }));
        const std::vector<ChunkRecorder::Chunk> chunks = rig.chunks.chunks();
        ASSERT_EQ(rig.recorder.count(), 2u);
        EXPECT_EQ(rig.recorder[0].vector(), (Bytes { 0x90, 0x3C, 0x7F }));
        EXPECT_EQ(rig.recorder[1].vector(), (Bytes { 0x80, 0x3C, 0x00 }));
        EXPECT_EQ(rig.recorder[0].timestamp, chunkTimeOfByte(chunks, 2));
        EXPECT_EQ(rig.recorder[1].timestamp, chunkTimeOfByte(chunks, 5));
        EXPECT_GT(rig.recorder[0].timestamp, 0.0);
    }
}

TEST(MidiInput, WhatTheParserDeliversAndDrops)
{
    struct Case {
        const char* what;
        Bytes bytes;
        std::size_t split;
        std::vector<Bytes> expected;
    };
    const Case cases[] = {
        { "a SysEx in two chunks arrives once", { 0xF0, 0x7E, 0x00, 0x06, 0x02, 0x11, 0x22, 0xF7 }, 5,
            { { 0xF0, 0x7E, 0x00, 0x06, 0x02, 0x11, 0x22, 0xF7 } } },
        { "a clock inside a SysEx arrives alone, the SysEx whole", { 0xF0, 0x7E, 0xF8, 0x01, 0xF7 }, 0,
            { { 0xF8 }, { 0xF0, 0x7E, 0x01, 0xF7 } } },
        { "a clock inside a note arrives first", { 0x90, 0x3C, 0xF8, 0x7F }, 1, { { 0xF8 }, { 0x90, 0x3C, 0x7F } } },
        { "running status is dropped", { 0x90, 0x3C, 0x7F, 0x3C, 0x00 }, 0, { { 0x90, 0x3C, 0x7F } } },
        { "clock and sensing alone", { 0xF8, 0xFE }, 0, { { 0xF8 }, { 0xFE } } },
        { "a stray data byte is dropped", { 0x40, 0xFA }, 0, { { 0xFA } } },
        { "a stray F7 is dropped", { 0xF7, 0xC3, 0x05 }, 0, { { 0xC3, 0x05 } } },
        { "song position and select", { 0xF2, 0x00, 0x00, 0xF3, 0x01 }, 2, { { 0xF2, 0x00, 0x00 }, { 0xF3, 0x01 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(c.split);
        const std::size_t chunks = c.split == 0 ? 1 : (c.bytes.size() + c.split - 1) / c.split;
        ASSERT_TRUE(rig.send(c.bytes, chunks));
        // The end mark: a stop message after the case's bytes.
        ASSERT_TRUE(rig.send({ 0xFC }, 1));
        ASSERT_TRUE(testsupport::waitUntil([&] { return rig.recorder.count() >= c.expected.size() + 1; }));
        std::vector<Bytes> got;
        for (const miditest::Received& received : rig.recorder.all())
            got.push_back(received.vector());
        ASSERT_EQ(got.back(), Bytes { 0xFC });
        got.pop_back();
        EXPECT_EQ(got, c.expected);
    }
}

TEST(MidiInput, ASysExIsStampedAtTheChunkThatHeldF0)
{
    Rig rig(4);
    const Bytes sysEx = { 0xF0, 0x7E, 0x00, 0x06, 0x02, 0x11, 0x22, 0xF7 };
    ASSERT_TRUE(rig.send(sysEx, 2));
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.recorder.count() >= 1; }));
    const std::vector<ChunkRecorder::Chunk> chunks = rig.chunks.chunks();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(rig.recorder[0].length, 8u);
    EXPECT_EQ(rig.recorder[0].timestamp, chunks[0].timestamp);
}

TEST(MidiInput, AnOverlongSysExIsDroppedWithoutGrowingMemory)
{
    ulvoMidi::MidiInputParser parser;
    const std::size_t capacity = parser.capacity();
    struct Counter : ulvoMidi::MidiInputParser::Receiver {
        void midiMessage(ulvoMidiMessage& message) noexcept override
        {
            last = message.vData();
            ++count;
        }
        Bytes last;
        int count = 0;
    } counter;
    Bytes huge(100 * 1024, 0x11);
    huge[0] = 0xF0;
    {
        ulvo::RealtimeScope scope;
        parser.parse(huge.data(), huge.size(), 1.0, counter);
        EXPECT_EQ(scope.counts().allocations, 0);
    }
    EXPECT_EQ(counter.count, 0);
    EXPECT_TRUE(parser.idle());
    EXPECT_EQ(parser.capacity(), capacity);
    EXPECT_EQ(parser.takeDroppedSysEx(), 1u);
    EXPECT_EQ(parser.takeDroppedSysEx(), 0u);
    const Bytes note = { 0x90, 0x3C, 0x7F };
    parser.parse(note.data(), note.size(), 2.0, counter);
    EXPECT_EQ(counter.last, note);
    // The longest SysEx kept: 64 KiB with F0 and F7.
    Bytes longest(ulvoMidi::kMaxSysExBytes, 0x22);
    longest.front() = 0xF0;
    longest.back() = 0xF7;
    parser.parse(longest.data(), longest.size(), 3.0, counter);
    EXPECT_EQ(counter.last.size(), ulvoMidi::kMaxSysExBytes);
    EXPECT_EQ(parser.capacity(), capacity);
}

TEST(MidiInput, AnOverlongSysExThroughTheLoopbackLeavesTheInputWorking)
{
    Rig rig(4096);
    Bytes huge(100 * 1024, 0x11);
    huge[0] = 0xF0;
    ASSERT_TRUE(rig.send(huge, 25));
    ASSERT_TRUE(rig.send({ 0x90, 0x3C, 0x7F }, 1));
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.recorder.count() >= 1; }));
    EXPECT_EQ(rig.recorder[0].vector(), (Bytes { 0x90, 0x3C, 0x7F }));
    if (allocationHooks()) {
        EXPECT_EQ(rig.input->realtimeCounts().allocations, 0);
    }
}

TEST(MidiInput, TheParserPassesTheRealtimeGuard)
{
    if (!allocationHooks())
        GTEST_SKIP() << "this build counts no allocations";
    Rig rig(3);
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(rig.send({ 0x90, 0x3C, 0x7F, 0xF8, 0xF0, 0x01, 0x02, 0xF7 }, 3));
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.recorder.count() >= 150; }));
    const ulvo::RealtimeScope::Counts counts = rig.input->realtimeCounts();
    EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                << counts.lockWaits << " lock waits, " << counts.logCalls << " log calls";
}

TEST(MidiInput, StartTwiceKeepsTheConnectionAndStopIsRepeatable)
{
    Rig rig(0);
    Recorder other;
    EXPECT_FALSE(rig.input->start(&other));
    EXPECT_EQ(rig.input->currentCallback(), &rig.recorder);
    ASSERT_TRUE(rig.send({ 0xF8 }, 1));
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.recorder.count() == 1; }));
    EXPECT_EQ(other.count(), 0u);
    rig.input->stop();
    EXPECT_EQ(rig.input->currentCallback(), nullptr);
    rig.input->stop();
    EXPECT_FALSE(rig.input->isStarted());
    ASSERT_TRUE(rig.send({ 0xF8 }, 1));
    EXPECT_EQ(rig.recorder.count(), 1u);
}

TEST(MidiInput, StopReturnsAfterTheCallbackInFlight)
{
    struct Slow : ulvoDeviceCallback {
        void audio(ulvoAudioDevice*, int, float**, int, float**, int) override { }
        void midi(ulvoMidiInDevice*, int, ulvoMidiMessage*) override
        {
            inside.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            returned.store(true);
        }
        std::atomic<bool> inside { false };
        std::atomic<bool> returned { false };
    } slow;
    const auto loop = miditest::loopback("Slow");
    const ulvo::refptr<RtMidiInDevice> input(new RtMidiInDevice(miditest::endpointOf(loop), "Midi::In::Slow"));
    ASSERT_TRUE(input->start(&slow));
    ASSERT_TRUE(loop->inject({ 0xF8 }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return slow.inside.load(); }));
    input->stop();
    EXPECT_TRUE(slow.returned.load());
}

TEST(MidiOutput, SendsWholeMessagesAtOnce)
{
    const auto loop = miditest::loopback("Out");
    ChunkRecorder chunks;
    loop->connect(&chunks);
    const ulvo::refptr<RtMidiOutDevice> output(new RtMidiOutDevice(miditest::endpointOf(loop), "Midi::Out::Out"));
    EXPECT_TRUE(output->hasPort());
    EXPECT_TRUE(output->start());
    Bytes long300(300, 0x01);
    long300.front() = 0xF0;
    long300.back() = 0xF7;
    output->sendMessage(ulvoMidiMessage(long300.data(), 300, 0.0));
    output->sendMessage(ulvoMidiMessage::createNoteOn(1, 60, 100));
    output->sendMessage(ulvoMidiMessage());
    ASSERT_TRUE(testsupport::waitUntil([&] { return chunks.chunks().size() >= 2; }));
    const std::vector<ChunkRecorder::Chunk> got = chunks.chunks();
    EXPECT_EQ(got[0].bytes, long300);
    EXPECT_EQ(got[1].bytes, (Bytes { 0x91, 60, 100 }));
    loop->disconnect(&chunks);
}

TEST(MidiOutput, SeveralThreadsSendWithoutMixingMessages)
{
    const auto loop = miditest::loopback("Busy");
    ChunkRecorder chunks;
    loop->connect(&chunks);
    const ulvo::refptr<RtMidiOutDevice> output(new RtMidiOutDevice(miditest::endpointOf(loop), "Midi::Out::Busy"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                output->sendMessage(ulvoMidiMessage::createControlChange(static_cast<std::uint8_t>(t), 7, 1));
        });
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_TRUE(testsupport::waitUntil([&] { return chunks.chunks().size() >= 800; }));
    for (const ChunkRecorder::Chunk& chunk : chunks.chunks())
        ASSERT_EQ(chunk.bytes.size(), 3u);
    loop->disconnect(&chunks);
}

TEST(MidiLoopback, TheResponderAnswersIdentityRequests)
{
    ulvoMidi::MidiLoopback::Options options;
    options.name = "Unit";
    options.identityResponse = { 0xF0, 0x7E, 0x00, 0x06, 0x02, 0x47, 0x11, 0xF7 };
    const auto loop = ulvoMidi::MidiLoopback::create(options);
    Recorder recorder;
    const ulvo::refptr<RtMidiInDevice> input(new RtMidiInDevice(miditest::endpointOf(loop), "Midi::In::Unit"));
    ASSERT_TRUE(input->start(&recorder));
    const ulvo::refptr<RtMidiOutDevice> output(new RtMidiOutDevice(miditest::endpointOf(loop), "Midi::Out::Unit"));
    output->sendMessage(ulvoMidiMessage::messageFromSysExString("7e 7f 06 01"));
    output->sendMessage(ulvoMidiMessage::createNoteOn(0, 1, 2));
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.count() >= 2; }));
    ulvoMidiMessage answer(recorder[0].bytes, recorder[0].length, 0.0);
    EXPECT_TRUE(answer.matchSysExWithString("7e ?? 06 02", true));
    EXPECT_EQ(recorder[1].vector(), (Bytes { 0x90, 1, 2 }));
    input->stop();
}

TEST(MidiLoopback, SendsAfterTheLoopbackIsGoneGoNowhere)
{
    auto loop = miditest::loopback("Gone");
    const ulvo::refptr<RtMidiOutDevice> output(new RtMidiOutDevice(miditest::endpointOf(loop), "Midi::Out::Gone"));
    const ulvo::refptr<RtMidiInDevice> input(new RtMidiInDevice(miditest::endpointOf(loop), "Midi::In::Gone"));
    Recorder recorder;
    ASSERT_TRUE(input->start(&recorder));
    loop.reset();
    output->sendMessage(ulvoMidiMessage::createMidiClock());
    input->stop();
    EXPECT_FALSE(input->start(&recorder));
    EXPECT_EQ(recorder.count(), 0u);
}
