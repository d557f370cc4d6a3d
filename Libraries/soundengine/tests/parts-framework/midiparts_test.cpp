// The MIDI part bases: forwarding by mute, solo and MIDI-effect rules, and
// the arp's ring of timed events (its order, commands, overflow and timing).
#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqmidipart.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

// A child part that records the messages it gets and the frames at which its renders start.
class Recorder : public qkDSP
{
public:
    Recorder()
        : qkDSP(nullptr, nullptr)
    {
    }
    using qkDSP::midi;
    using qkDSP::render;
    long midi(const unsigned char* message) override
    {
        ++received;
        if (!record)
            return 1;
        messages.emplace_back(message, message + ZqMidiPart::kMessageBytes);
        at.push_back(rendered);
        return 1;
    }
    void render(float**, float**, long frames, long&, long) override { rendered += frames; }
    std::vector<std::vector<unsigned char>> messages;
    std::vector<long> at;
    long rendered = 0;
    long received = 0;
    bool record = true; // false: only counts, so the audio thread allocates nothing here
};

// A node array of one MIDI part over `children` recorder children.
template <typename Part> struct Tree {
    explicit Tree(int children)
        : nodes(static_cast<size_t>(children) + 1)
    {
        nodes[0].chain = new ZqPartChain;
        nodes[0].chain->part = std::make_unique<Part>(nullptr, nullptr);
        nodes[0].children = children;
        for (int i = 1; i <= children; ++i) {
            nodes[i].chain = new ZqPartChain;
            nodes[i].chain->part = std::make_unique<Recorder>();
            nodes[i].chain->receivesMidi = true;
            nodes[i].chain->category = ZqPartChain::Instrument;
        }
        EXPECT_TRUE(part().setData(ZqMidiPart::kNodeData, nodes.data(), 0));
    }
    Part& part() { return static_cast<Part&>(*nodes[0].chain->part); }
    Recorder& child(int i) { return static_cast<Recorder&>(*nodes[i].chain->part); }
    void render(long frames)
    {
        long flags = 0;
        float* none[2] = {};
        part().render(none, none, frames, flags, 0);
    }
    std::vector<ZqPartChainNode> nodes;
};

std::vector<unsigned char> wrapped(unsigned char status, unsigned char data1, std::int32_t wait, std::int32_t tag = 0)
{
    std::vector<unsigned char> event(16, 0);
    event[0] = 0x80;
    event[1] = status;
    event[2] = data1;
    event[3] = 100;
    std::memcpy(&event[8], &wait, 4);
    std::memcpy(&event[12], &tag, 4);
    return event;
}

std::vector<unsigned char> noteEvent(std::int32_t wait)
{
    std::vector<unsigned char> event(44, 0);
    event[0] = 0x10;
    std::memcpy(&event[32], &wait, 4);
    return event;
}

bool send(ZqMidiPart& part, const std::vector<unsigned char>& message)
{
    return part.midiMessage(message.data(), static_cast<int>(message.size()));
}

TEST(MidiPart, MutedMidiEffectsPassMidiAndSoloHoldsTheRest)
{
    // 0 { 1 (muted MIDI effect) { 2 }, 3 (muted instrument), 4 }
    std::vector<ZqPartChainNode> nodes(5);
    for (auto& node : nodes) {
        node.chain = new ZqPartChain;
        node.chain->part = std::make_unique<Recorder>();
        node.chain->receivesMidi = true;
        node.chain->category = ZqPartChain::Instrument;
    }
    nodes[0].chain->part = std::make_unique<ZqMidiPart>(nullptr, nullptr);
    nodes[0].children = 4;
    nodes[1].children = 1;
    nodes[1].chain->category = ZqPartChain::MidiEffect;
    nodes[1].chain->muted = true;
    nodes[3].chain->muted = true;
    auto& part = static_cast<ZqMidiPart&>(*nodes[0].chain->part);
    const unsigned char noteOn[3] = { 0x90, 60, 100 };
    EXPECT_FALSE(part.midiMessage(noteOn, 3)); // no node yet
    ASSERT_TRUE(part.setData(ZqMidiPart::kNodeData, nodes.data(), 0));
    EXPECT_FALSE(part.setData(qkFourCC("abcd"), nullptr, 0));
    EXPECT_TRUE(part.midiMessage(noteOn, 3));
    auto got = [&](int i) { return static_cast<Recorder&>(*nodes[i].chain->part).messages.size(); };
    EXPECT_EQ(got(1), 0u);
    EXPECT_EQ(got(2), 1u);
    EXPECT_EQ(got(3), 0u);
    EXPECT_EQ(got(4), 1u);
    // The forwarded buffer carries the three bytes and zeros after them.
    const auto& message = static_cast<Recorder&>(*nodes[2].chain->part).messages[0];
    EXPECT_EQ(message[1], 60);
    EXPECT_EQ(message[3], 0);
    EXPECT_EQ(message[51], 0);
}

TEST(MidiPartArp, EventsRunAtTheirFrameAndAWaitOfTheBlockLengthRunsNextBlock)
{
    Tree<ZqMidiPartArp> tree(1);
    ASSERT_TRUE(send(tree.part(), wrapped(0x90, 60, 0)));
    ASSERT_TRUE(send(tree.part(), wrapped(0x90, 62, 512)));
    ASSERT_TRUE(send(tree.part(), wrapped(0x90, 61, 100)));
    tree.render(512);
    ASSERT_EQ(tree.child(1).messages.size(), 2u);
    EXPECT_EQ(tree.child(1).at, (std::vector<long> { 0, 100 }));
    EXPECT_EQ(tree.part().getNextEventFrames(), 0);
    tree.render(512);
    ASSERT_EQ(tree.child(1).messages.size(), 3u);
    EXPECT_EQ(tree.child(1).at[2], 512);
    EXPECT_EQ(tree.child(1).messages[2][1], 62);
    EXPECT_EQ(tree.part().getNextEventFrames(), ZqMidiPartArp::kNoEvent);
}

TEST(MidiPartArp, EqualWaitsKeepTheirOrder)
{
    Tree<ZqMidiPartArp> tree(1);
    for (int tag = 1; tag <= 3; ++tag)
        ASSERT_TRUE(send(tree.part(), wrapped(0x90, static_cast<unsigned char>(60 + tag), 50, tag)));
    ASSERT_TRUE(send(tree.part(), wrapped(0x90, 70, 10)));
    tree.render(64);
    ASSERT_EQ(tree.child(1).messages.size(), 4u);
    EXPECT_EQ(tree.child(1).messages[0][1], 70);
    EXPECT_EQ(tree.child(1).messages[1][1], 61);
    EXPECT_EQ(tree.child(1).messages[2][1], 62);
    EXPECT_EQ(tree.child(1).messages[3][1], 63);
}

TEST(MidiPartArp, CommandFourKeepsNoteOffsAndRunsThemNow)
{
    Tree<ZqMidiPartArp> tree(1);
    ASSERT_TRUE(send(tree.part(), wrapped(0x80, 60, 100)));
    ASSERT_TRUE(send(tree.part(), noteEvent(500)));
    ASSERT_TRUE(send(tree.part(), wrapped(0x80, 61, 900)));
    const unsigned char command[3] = { 0x70, 4, 0 };
    ASSERT_TRUE(tree.part().midiMessage(command, 3));
    tree.render(1024);
    ASSERT_EQ(tree.child(1).messages.size(), 2u);
    EXPECT_EQ(tree.child(1).at, (std::vector<long> { 0, 500 }));
    EXPECT_EQ(tree.child(1).messages[0][1], 60);
    EXPECT_EQ(tree.child(1).messages[1][1], 61);
    EXPECT_EQ(tree.part().eventCount(), 0);
}

TEST(MidiPartArp, CommandsDeleteByTagAndNote)
{
    struct Row {
        unsigned char command;
        unsigned char argument;
        size_t left; // events that still play
    };
    const Row rows[] = { { 0, 0, 0 }, { 1, 7, 2 }, { 2, 0, 1 }, { 3, 61, 2 }, { 6, 0, 2 }, { 8, 7, 2 }, { 9, 0, 3 } };
    for (const Row& row : rows) {
        Tree<ZqMidiPartArp> tree(1);
        ASSERT_TRUE(send(tree.part(), wrapped(0x80, 61, 10, 1)));
        ASSERT_TRUE(send(tree.part(), wrapped(0x90, 62, 20, 7)));
        ASSERT_TRUE(send(tree.part(), noteEvent(30)));
        const unsigned char command[3] = { 0x70, row.command, row.argument };
        ASSERT_TRUE(tree.part().midiMessage(command, 3));
        tree.render(64);
        EXPECT_EQ(tree.child(1).messages.size(), row.left) << int(row.command);
    }
}

TEST(MidiPartArp, ShortMessagesPassThroughAtOnce)
{
    Tree<ZqMidiPartArp> tree(1);
    const unsigned char raw[3] = { 0x80, 60, 0 };
    ASSERT_TRUE(tree.part().midiMessage(raw, 3));
    EXPECT_EQ(tree.part().eventCount(), 0);
    ASSERT_EQ(tree.child(1).messages.size(), 1u);
    EXPECT_EQ(tree.child(1).messages[0][3], 0);
}

std::string s_arpLog;
void keepArpLine(const char* text)
{
    s_arpLog += text;
    s_arpLog += '\n';
}

TEST(MidiPartArp, The513thEventWarnsOnceAndDropsTheEarliest)
{
    Tree<ZqMidiPartArp> tree(1);
    for (int i = 0; i < ZqMidiPartArp::kEvents; ++i)
        ASSERT_TRUE(send(tree.part(), wrapped(0x90, 60, i + 1, i)));
    ZqLOGDestination(&keepArpLine);
    ASSERT_TRUE(send(tree.part(), wrapped(0x90, 61, 1000, 999)));
    ZqLOGDestination(nullptr);
    EXPECT_EQ(tree.part().eventCount(), ZqMidiPartArp::kEvents);
    EXPECT_EQ(s_arpLog, "void ZqMidiPartArp::incrementAndLimitNumEvents() Buffersize exceeded; Buffersize: \"512\"\n");
    EXPECT_EQ(tree.part().getNextEventFrames(), 2);
}

TEST(MidiPartArp, InsertsAndRendersWithoutAllocatingLockingOrLogging)
{
    Tree<ZqMidiPartArp> tree(2);
    tree.child(1).record = false;
    tree.child(2).record = false;
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        const auto event = wrapped(0x90, 60, 0);
        ulvo::RealtimeScope scope;
        for (int i = 0; i < 400; ++i) {
            unsigned char bytes[16];
            std::memcpy(bytes, event.data(), 16);
            const std::int32_t wait = (i * 37) % 700;
            std::memcpy(&bytes[8], &wait, 4);
            (void)tree.part().midiMessage(bytes, 16);
        }
        tree.render(512);
        tree.render(512);
        counts = scope.counts();
    });
    audio.join();
    EXPECT_TRUE(counts.clean());
    EXPECT_EQ(tree.part().eventCount(), 0);
    EXPECT_EQ(tree.child(2).rendered, 1024);
    EXPECT_EQ(tree.child(1).received, 400);
}

TEST(MidiPartArp, SwingAndQuantiseDistances)
{
    EXPECT_NEAR(ZqMidiPartArp::getSwing(0.75f, 0.5f), 0.083333f, 1e-6);
    EXPECT_NEAR(ZqMidiPartArp::getSwing(0.25f, 0.5f), 0.083333f, 1e-6);
    EXPECT_NEAR(ZqMidiPartArp::getHQ(1.2f, 0.5f, nullptr), -0.2f, 1e-6);
    EXPECT_NEAR(ZqMidiPartArp::getHQ(1.25f, 0.5f, nullptr), -0.25f, 1e-6);
    EXPECT_NEAR(ZqMidiPartArp::getHQ(1.4f, 0.5f, nullptr), 0.1f, 1e-6);
    float out = 5.0f;
    EXPECT_EQ(ZqMidiPartArp::getHQ(1.0f, 0.05f, &out), 0.0f);
    EXPECT_EQ(out, 0.0f);
}

} // namespace
