// The DSP object base and its observer chain: tables, counts, lookup by
// name, render flags, destroy, the deferral of changes made off the idle
// thread and the audio thread's rules.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/qkdsp.h"
#include "soundengine/framework/zqobserverchain.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

const qkParameterTypeOnOff kOnOff;

const qkParameterInfo kTable[] = {
    { 0, "Mute", 0, 0.0f, "Mute", &kOnOff, nullptr, 0 },
    { 1, "Level", 0, 0.8f, "Level", &kOnOff, nullptr, 0 },
    { 2, nullptr, static_cast<std::int32_t>(qkFourCC("text")), 0.0f, nullptr, nullptr, nullptr, 0 },
    { 3, "Rate", 0, 0.5f, "Rate", &kOnOff, "How fast", 2 },
    { 4, "Pan", 0, 0.5f, "Pan", &kOnOff, nullptr, 3 },
};

// A part with three visible parameters and two hidden ones.
class Part : public qkDSP
{
public:
    explicit Part(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr)
        : qkDSP(parent, info)
    {
        initParams(kTable, 3, 5);
    }
    using qkDSP::midi;
    bool midi(const qkMidiMessage&) override { return true; }
    long midi(const unsigned char* message) override
    {
        lastStatus = message[0];
        return 1;
    }
    int lastStatus = -1;
};

struct Note {
    qkDSP* dsp;
    int code;
    int index;
    float value;
};

class Recorder : public qkObserver
{
public:
    explicit Recorder(bool immediate = false)
        : m_immediate(immediate)
    {
    }
    void notify(qkDSP* dsp, int code, int index, float value, const void*, int) override
    {
        notes.push_back({ dsp, code, index, value });
    }
    bool acceptsImmediateNotify() const override { return m_immediate; }
    std::vector<Note> notes;

private:
    const bool m_immediate;
};

// Plays the audio thread: every call there counts as off the idle thread.
template <typename Work> ulvo::RealtimeScope::Counts onAudioThread(Work&& work)
{
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        ulvo::RealtimeScope scope;
        work();
        counts = scope.counts();
    });
    audio.join();
    return counts;
}

TEST(DspBase, TablesCountsAndLookupByName)
{
    qkDSP_Parent host;
    Part part(&host);
    EXPECT_EQ(part.getNumParameters(false), 3);
    EXPECT_EQ(part.getNumParameters(true), 5);
    EXPECT_FLOAT_EQ(part.getParameter(1), 0.8f);
    EXPECT_EQ(part.getParameterInfo(3)->flags, 2);
    EXPECT_EQ(part.getParameterInfo(5), nullptr);
    EXPECT_EQ(part.parentNode(), &host);
    EXPECT_TRUE(host.isChildNode(&part));

    struct Row {
        const char* name;
        int start;
        long index;
    };
    const Row rows[] = { { "Pan", 3, 4 }, { "Pan", 10, 4 }, { "Mute", 3, 0 }, { "Level", 4, 1 }, { nullptr, 0, -1 },
        { "None", 0, -1 }, { "pan", 0, -1 } };
    for (const Row& row : rows)
        EXPECT_EQ(part.getParameterIndex(row.name, row.start), row.index) << (row.name ? row.name : "null");

    // The named parameters are the node's attributes, in name order.
    const std::list<ulvo::INode::IAttribute*> attributes = part.attributes();
    ASSERT_EQ(attributes.size(), 4u);
    EXPECT_EQ(static_cast<qkDSP::qkParameter*>(attributes.front())->index(), 1); // "Level"
    EXPECT_TRUE(part.hasAttribute("Rate"));
    EXPECT_FALSE(part.hasAttribute("Rat"));
    EXPECT_EQ(static_cast<qkDSP::qkParameter*>(part.attribute("Pan"))->index(), 4);

    part.setParameter(1, 0.1f);
    part.resetParameters();
    EXPECT_FLOAT_EQ(part.getParameter(1), 0.8f);
    int extra = 7;
    EXPECT_EQ(part.getParameterExtra(0, extra), 0.0f);
    EXPECT_EQ(extra, 0);

    long size = 9;
    EXPECT_EQ(part.getData(qkFourCC("chnk"), size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(part.setData(qkFourCC("chnk"), "x", 2));
    EXPECT_EQ(part.listChunk(0), 0);
    const unsigned char noteOn[] = { 0x90, 60, 100, 0 };
    EXPECT_EQ(part.midi(noteOn, 3, true), 1);
    EXPECT_EQ(part.lastStatus, 0x90);
    EXPECT_TRUE(part.isParentZqPatch());

    Part orphan; // no parent: in no tree, and it still works
    EXPECT_EQ(orphan.parentNode(), nullptr);
    orphan.setParameter(0, 1.0f);
    EXPECT_EQ(orphan.getParameter(0), 1.0f);
}

TEST(DspBase, RenderClearsOnlyWhenAskedAndAtMostSixChannels)
{
    qkStreamInfo info;
    info.setNumOutputChannels(8);
    Part part(nullptr, &info);
    std::vector<std::vector<float>> channels(8, std::vector<float>(16, 1.0f));
    std::vector<float*> outputs;
    for (auto& channel : channels)
        outputs.push_back(channel.data());

    long flags = qkDSP::kFlagInputsSilent;
    part.render(nullptr, outputs.data(), 8, flags, 4);
    EXPECT_EQ(channels[0][4], 1.0f);
    EXPECT_EQ(flags, qkDSP::kFlagInputsSilent);

    flags = qkDSP::kFlagClearOutputs | qkDSP::kFlagInputsSilent;
    part.render(nullptr, outputs.data(), 8, flags, 4);
    EXPECT_EQ(flags, qkDSP::kFlagInputsSilent);
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(channels[c][3], 1.0f) << c;
        EXPECT_EQ(channels[c][4], 0.0f) << c;
        EXPECT_EQ(channels[c][11], 0.0f) << c;
        EXPECT_EQ(channels[c][12], 1.0f) << c;
    }
    EXPECT_EQ(channels[6][4], 1.0f);
    EXPECT_EQ(channels[7][4], 1.0f);
}

TEST(DspBase, DestroyTellsTheObserverOnceBeforeTheObjectGoes)
{
    Recorder recorder;
    auto* part = new Part;
    ASSERT_TRUE(part->addObserver(&recorder));
    part->setParameter(1, 0.25f);
    part->destroy();
    ASSERT_EQ(recorder.notes.size(), 2u);
    EXPECT_EQ(recorder.notes[0].code, qkObserver::kParameterSet);
    EXPECT_EQ(recorder.notes[0].index, 1);
    EXPECT_FLOAT_EQ(recorder.notes[0].value, 0.25f);
    EXPECT_EQ(recorder.notes[1].code, qkObserver::kObjectGone);
    EXPECT_EQ(recorder.notes[1].index, -1);
}

TEST(ObserverChain, ChangesOffTheIdleThreadWaitForIdle)
{
    Recorder deferred;
    Recorder immediate(true);
    Part part;
    part.addObserver(&deferred);
    part.addObserver(&immediate);
    deferred.notes.reserve(16); // the recorders themselves must not allocate there
    immediate.notes.reserve(16);
    const ulvo::RealtimeScope::Counts counts = onAudioThread([&] {
        part.setParameter(4, 0.2f);
        part.setParameter(4, 0.3f);
        part.setParameter(1, 0.7f);
        part.observerChain()->notify(&part, 1, 0, -1.0f, nullptr, 0); // negative: nothing pending
        part.observerChain()->notify(&part, 1, static_cast<int>(qkFourCC("mute")), 1.0f, nullptr, 0);
        part.observerChain()->notify(&part, qkObserver::kDataChanged, 7, 0.0f, nullptr, 0);
    });
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " " << counts.frees << " " << counts.lockWaits << " "
                                    << counts.logCalls;
    }
    // Kinds other than 1 pass at once; the immediate observer heard everything.
    ASSERT_EQ(deferred.notes.size(), 1u);
    EXPECT_EQ(deferred.notes[0].code, qkObserver::kDataChanged);
    EXPECT_EQ(immediate.notes.size(), 6u);

    deferred.notes.clear();
    part.idle();
    ASSERT_EQ(deferred.notes.size(), 3u);
    EXPECT_EQ(deferred.notes[0].index, 1); // index order, not the order of the changes
    EXPECT_FLOAT_EQ(deferred.notes[0].value, 0.7f);
    EXPECT_EQ(deferred.notes[1].index, 4);
    EXPECT_FLOAT_EQ(deferred.notes[1].value, 0.3f); // once, with the last value
    EXPECT_EQ(deferred.notes[2].index, static_cast<int>(qkFourCC("mute")));
    EXPECT_EQ(immediate.notes.size(), 6u);
    part.idle();
    EXPECT_EQ(deferred.notes.size(), 3u);

    // On the idle thread a change reaches everyone at once, nothing is queued.
    part.setParameter(0, 1.0f);
    EXPECT_EQ(deferred.notes.size(), 4u);
    part.idle();
    EXPECT_EQ(deferred.notes.size(), 4u);

    // Code 2 (changed by itself) is queued by the object and passes the chain at once.
    onAudioThread([&] { part.changeParameterByItself(3, 0.9f); });
    part.idle();
    ASSERT_EQ(deferred.notes.size(), 5u);
    EXPECT_EQ(deferred.notes[4].code, qkObserver::kParameterChanged);
    EXPECT_EQ(deferred.notes[4].index, 3);
}

TEST(ObserverChain, ARemovedObserverHearsNothingAfterwardsAndItsLinkIsReused)
{
    Recorder first;
    Recorder second;
    Part part;
    part.addObserver(&first);
    ZqObserverChain* chain = part.observerChain();
    chain->delObserver(&first);
    part.setParameter(0, 1.0f);
    EXPECT_TRUE(first.notes.empty());
    part.addObserver(&second);
    part.setParameter(0, 0.0f);
    EXPECT_EQ(second.notes.size(), 1u);
    EXPECT_EQ(chain->slotCount(), 7);
    EXPECT_FALSE(chain->acceptsImmediateNotify());
}

// A second thread sets a million parameters while the idle thread runs
// idle(): each idle delivers each parameter at most once, and the last value
// set reaches the observer in the end.
TEST(ObserverChain, AMillionChangesAgainstTheIdleThreadDeliverTheLastValueOncePerIdle)
{
    class Counter : public qkObserver
    {
    public:
        void notify(qkDSP*, int code, int index, float value, const void*, int) override
        {
            if (code != kParameterSet || index < 0 || index >= 5)
                return;
            ++perIdle[index];
            last[index] = value;
        }
        int perIdle[5] {};
        float last[5] {};
    };
    Counter counter;
    Part part;
    part.addObserver(&counter);
    std::atomic<bool> done { false };
    constexpr int kChanges = 1000000;
    std::thread audio([&] {
        for (int i = 0; i < kChanges; ++i)
            part.setParameter(i % 5, static_cast<float>(i % 1000) / 1000.0f);
        part.setParameter(0, 0.125f);
        done.store(true, std::memory_order_release);
    });
    int idles = 0;
    bool twice = false;
    while (!done.load(std::memory_order_acquire)) {
        part.idle();
        ++idles;
        for (int& count : counter.perIdle) {
            twice = twice || count > 1;
            count = 0;
        }
    }
    audio.join();
    part.idle();
    EXPECT_FALSE(twice);
    EXPECT_FLOAT_EQ(counter.last[0], 0.125f);
    EXPECT_GT(idles, 0);
}

TEST(ObserverChain, TheIdleThreadIsSettable)
{
    const std::thread::id main = ZqIdleThread::id();
    EXPECT_TRUE(ZqIdleThread::isCurrent());
    Recorder recorder;
    Part part;
    part.addObserver(&recorder);
    std::thread other([&] {
        ZqIdleThread::set(std::this_thread::get_id());
        part.setParameter(1, 0.5f); // now the idle thread: at once
        ZqIdleThread::set(main);
    });
    other.join();
    EXPECT_EQ(recorder.notes.size(), 1u);
}

} // namespace
