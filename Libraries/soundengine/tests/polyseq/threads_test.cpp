// The poly step sequencer rendering on one thread while an editor thread
// stops it, re-initialises it, restores patterns and moves loop ends: no
// hang, no allocation, lock wait or log call on the audio thread, and every
// record it hands on well-formed.
#include "polyseqsupport.h"

#include "ulvo/realtimescope.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace polyseq
{
namespace
{

// Checks each record as it arrives, without keeping it.
class Checker : public qkDSP
{
public:
    Checker()
        : qkDSP(nullptr, nullptr)
    {
    }
    using qkDSP::midi;
    using qkDSP::render;
    long midi(const unsigned char* m) override
    {
        if (m[0] == 0x60) {
            ++triggers;
            float pan = 0.0f;
            std::memcpy(&pan, m + 32, 4);
            bad += m[1] < 48 || m[1] > 59 || m[2] == 0 || m[2] > 127 || !(pan >= 0.0f && pan <= 1.0f);
        } else if (m[0] == 0x80) {
            bad += m[1] < 48 || m[1] > 59;
        } else if (m[0] != 0xB0) {
            ++bad;
        }
        return 1;
    }
    void render(float**, float**, long, long&, long) override { }
    std::atomic<long> triggers { 0 };
    std::atomic<long> bad { 0 };
};

TEST(PolyStepThreads, EditsWhileItRenders)
{
    qkStreamInfo stream;
    stream.setSampleRate(48000.0f);
    (void)stream.setTempo(174.0);
    std::vector<ZqPartChainNode> nodes(2);
    nodes[0].chain = new ZqPartChain;
    nodes[0].chain->part = std::make_unique<Seq>(nullptr, &stream);
    nodes[0].children = 1;
    nodes[1].chain = new ZqPartChain;
    nodes[1].chain->part = std::make_unique<Checker>();
    nodes[1].chain->receivesMidi = true;
    nodes[1].chain->category = ZqPartChain::Instrument;
    auto& seq = static_cast<Seq&>(*nodes[0].chain->part);
    auto& checker = static_cast<Checker&>(*nodes[1].chain->part);
    ASSERT_TRUE(seq.setData(ZqMidiPart::kNodeData, nodes.data(), 0));
    seq.reset(&stream);

    // Two packed patterns to restore: busy and empty.
    for (auto& lane : seq.editablePattern(0).lanes) {
        for (int i = 0; i < 128; i += 2) {
            lane.steps[static_cast<std::size_t>(i)].flags = 1;
            lane.steps[static_cast<std::size_t>(i)].velocity = 1 + i;
        }
        lane.active = 1;
    }
    long size = 0;
    const char* data = seq.getData(Seq::kPatt1, size);
    const std::vector<char> busy(data, data + size);
    data = seq.getData(Seq::kPatt1 + 1, size);
    const std::vector<char> empty(data, data + size);

    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 };
    ulvo::RealtimeScope::Counts counts;
    std::thread audio = seqsupport::playOnAudioThread(seq, stream, 50, 2, running, blocks, counts);
    // Stir for the window and on until the audio thread has rendered its
    // blocks, so a loaded machine that starves it does not fail the count.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    const auto cap = until + std::chrono::seconds(60);
    int step = 0;
    while (
        std::chrono::steady_clock::now() < until || (blocks.load() <= 1000 && std::chrono::steady_clock::now() < cap)) {
        switch (step++ % 8) {
        case 0:
            (void)seq.setData(qkFourCC("Zqzz"), nullptr, 0);
            break;
        case 1:
            (void)seq.setData(Seq::kPatt1, busy.data(), static_cast<long>(busy.size()));
            break;
        case 2:
            seq.setParameter(Seq::kLoopEnd1, static_cast<float>(step % 17) / 16.0f); // sometimes no length
            break;
        case 3:
            (void)seq.setData(qkFourCC("stop"), nullptr, 0);
            break;
        case 4: {
            const float v = 4.0f;
            (void)seq.setData(Seq::kReinitialise, &v, 4);
            break;
        }
        case 5:
            (void)seq.setData(Seq::kPatt1 + step % 2, (step % 4 ? busy : empty).data(),
                static_cast<long>((step % 4 ? busy : empty).size()));
            break;
        case 6:
            (void)seq.setData(qkFourCC("play"), nullptr, 0);
            break;
        default:
            seq.setParameter(Seq::kLoopStart1, static_cast<float>(step % 5) / 16.0f);
            seq.idle();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    running.store(false);
    audio.join();
    EXPECT_GT(blocks.load(), 1000);
    EXPECT_GT(checker.triggers.load(), 0);
    EXPECT_EQ(checker.bad.load(), 0);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_EQ(counts.allocations, 0);
        EXPECT_EQ(counts.lockWaits, 0);
        EXPECT_EQ(counts.logCalls, 0);
    }
}

} // namespace
} // namespace polyseq
