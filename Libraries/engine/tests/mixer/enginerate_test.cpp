#include "../racks/rackstestsupport.h"
#include "mixertestsupport.h"

#include "engine/mixer/mixer.h"
#include "engine/mixer/mixercontrol.h"
#include "engine/vantoraudioinfo.h"

#include <atomic>
#include <thread>

namespace
{

using namespace mixertest;

TEST(EngineRate, ANewRateReachesTheMixerOnTheMainThreadAndSilencesTheBlocksUntilThen)
{
    rackstest::EngineRig rig(false, false);
    Mixer* mixer = rig.engine->mixer()->mixer();
    ASSERT_NE(mixer, nullptr);
    ulvo::refptr<ProbeDsp> probe(new ProbeDsp(0.5f));
    mixer->mainChannel()->setDspToSlot(probe.get(), 0);
    EXPECT_FLOAT_EQ(probe->sampleRate(), 44100.0f);

    VantorAudioInfo info;
    info.setSampleRate(44100);
    rig.engine->setAudioInfo(&info);
    Stereo main(256);
    rig.engine->audio(main.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 256);
    EXPECT_EQ(probe->calls.load(), 1);
    EXPECT_EQ(main.left[0], 0.5f);

    info.setSampleRate(48000); // the audio thread heard of a new rate
    Stereo silent(256);
    rig.engine->audio(silent.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 256);
    EXPECT_EQ(probe->calls.load(), 1);
    EXPECT_EQ(silent.left[0], 0.0f);
    const int resets = probe->resets.load();

    rig.engine->idle();
    EXPECT_EQ(probe->resets.load(), resets + 1);
    EXPECT_FLOAT_EQ(probe->sampleRate(), 48000.0f);
    rig.engine->idle(); // the same rate: nothing more
    EXPECT_EQ(probe->resets.load(), resets + 1);
    rig.engine->audio(main.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 256);
    EXPECT_EQ(probe->calls.load(), 2);
    rig.engine->setAudioInfo(nullptr);
}

TEST(EngineRate, TheResetWaitsForABlockInProgress)
{
    rackstest::EngineRig rig(false, false);
    VantorAudioInfo info;
    info.setSampleRate(44100);
    rig.engine->setAudioInfo(&info);
    std::atomic<bool> stop { false };
    std::thread audio([&] {
        Stereo main(512);
        while (!stop.load())
            rig.engine->audio(main.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 512);
    });
    for (const std::uint32_t rate : { 48000u, 96000u, 44100u, 48000u }) {
        info.setSampleRate(rate);
        rig.engine->idle();
        EXPECT_FLOAT_EQ(
            rig.engine->mixer()->mixer()->streamInfo(Mixer::Main)->getSampleRate(), static_cast<float>(rate));
    }
    stop = true;
    audio.join();
    rig.engine->setAudioInfo(nullptr);
}

} // namespace
