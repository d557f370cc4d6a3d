#include "mixeroutputtestsupport.h"

#include "engine/mixer/crossfadercontrol.h"
#include "engine/mixer/limitercontrol.h"
#include "engine/mixer/mainchannelcontrol.h"
#include "engine/mixer/metercontrol.h"
#include "engine/mixer/recordercontrol.h"

#include "testsupport/waituntil.h"
#include "ulvo/realtimescope.h"

#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{

using namespace mixeroutputtest;

// The main channel with its crossfader, limiter, recorder and meter renders
// on a real-time thread while a mapping thread moves the crossfader, a UI
// thread changes its PFL, transforms and style at once, and the main thread
// idles the controls.
TEST(MixerOutputRealtime, TheMainChannelRendersCleanWhileAControllerMovesTheCrossfader)
{
    QTemporaryDir runtime;
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    ControlRig rig;
    for (const char* key : { "ChannelVolumeControl", "Limiter", "Recorder", "Meter" })
        rig.setConfiguration(key, true);
    const ulvo::refptr<CrossfaderControl> crossfader(new CrossfaderControl(rig.mixer.get(), rig.map.get()));
    rig.mixer->addChildNode(crossfader.get());
    const ulvo::refptr<MainChannel> chain(new MainChannel);
    const ulvo::refptr<MainChannelControl> main(
        new MainChannelControl(rig.mixer.get(), rig.map.get(), nullptr, chain.get()));
    rig.mixer->addChildNode(main.get());
    main->setupAudio();
    main->setupCrossfader(crossfader->mainCrossfader());
    qkStreamInfo info = streamAt(44100.0f, 512);
    (void)chain->reset(&info);
    ASSERT_NE(main->recorder(), nullptr);
    main->recorder()->startRecording();
    ASSERT_EQ(main->recorder()->recorder()->state(), ChannelRecorder::Recording);

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };
    ulvo::RealtimeScope::Counts counts;
    std::thread render([&]() {
        std::vector<float> left(512), right(512);
        ulvo::RealtimeScope scope;
        long n = 0;
        while (!stop.load()) {
            for (std::size_t i = 0; i < left.size(); ++i) {
                left[i]
                    = 1.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(n * 512 + static_cast<long>(i))));
                right[i] = left[i];
            }
            float* io[2] = { left.data(), right.data() };
            long status = 0;
            chain->audio(2, io, 2, io, 512, status, 0);
            ++n;
            blocks.store(n);
        }
        counts = scope.counts();
    });
    std::thread midi([&]() {
        for (int i = 0; i <= 2000; ++i)
            rig.setValue("/Engine/Mixer/Crossfader/Position", static_cast<float>(i % 101) / 100.0f);
    });
    std::thread ui([&]() {
        const char* const styles[]
            = { CrossfaderControl::kStyleCut18, CrossfaderControl::kStyleDuck, CrossfaderControl::kStyleFilterLowHigh };
        for (int i = 0; i < 300; ++i) {
            rig.setState("/Engine/Mixer/Crossfader/PFL", i % 2 == 0);
            rig.setState("/Engine/Mixer/Crossfader/TransformLeft", i % 3 == 0);
            rig.setEntry("/Engine/Mixer/Crossfader/StyleSelect", QString::fromLatin1(styles[i % 3]));
        }
        rig.setState("/Engine/Mixer/Crossfader/PFL", false);
        rig.setState("/Engine/Mixer/Crossfader/TransformLeft", false);
    });
    const bool rendered = testsupport::waitUntil([&]() {
        main->idle();
        return blocks.load() >= 200;
    });
    midi.join();
    ui.join();
    rig.setValue("/Engine/Mixer/Crossfader/Position", 0.25f);
    stop.store(true);
    render.join();
    main->idle();
    main->recorder()->stopRecording(false);
    main->recorder()->clearRecording(true);
    qputenv("XDG_RUNTIME_DIR", saved);

    EXPECT_TRUE(rendered) << "the render thread stalled";
    EXPECT_FALSE(crossfader->pflActive());
    EXPECT_FLOAT_EQ(crossfader->mainCrossfader()->getFadeB(), 0.25f);
    EXPECT_FLOAT_EQ(crossfader->mainCrossfader()->getFadeA(), 0.75f);
    EXPECT_GT(main->limiterControl()->displayedGainReduction(), 0.0f) << "the limiter worked";
    EXPECT_GT(main->meterControl()->lastLeft(), 0.5f);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook)) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                    << counts.lockWaits << " lock waits, " << counts.logCalls << " log calls";
    }
}

} // namespace
