// What the networked player features add to every audio block, against the
// block's real budget (512 frames at 44.1 kHz: 11.6 ms): the beat-info
// sender's sampling of the four decks of a built engine, plus the slave's
// bar-phase correction (the snapshot read and the follower's arithmetic on
// a fresh master observation each block). Beside them, the packet codecs of
// the three services.

#include "../fourdeckengine.h"

#include "engine/deck/deckcontrol.h"
#include "engine/network/beatinfomessage.h"
#include "engine/network/beatinfosender.h"
#include "engine/network/networksynccontrol.h"
#include "engine/network/networksyncmessage.h"
#include "engine/network/networktimecontroller.h"
#include "engine/network/timesynchronizationmessage.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{

constexpr double kBlockBudgetUs = 512.0 / 44100.0 * 1e6;

class Slave : public NetworkSyncDecks
{
public:
    bool isAnyBarBeatSyncedDeckPlaying() const override { return true; }
    bool isAnyLocalSyncedDeckPlaying() const override { return true; }
    bool switchLongestPlayingTempoSyncedDeckToBeatSync(int) override { return false; }
    void updateSpeedSlidersEditableStatus() override { }
    void networkSyncStatusChanged() override { }
};

void BM_BlockWorkOfFourDecksAndASlave(benchmark::State& state)
{
    const bench::FourDeckEngine built;
    const ulvo::refptr<NetworkService::BeatInfoSender> sender(new NetworkService::BeatInfoSender(nullptr));
    std::vector<ulvo::refptr<NetworkService::BeatInfoInterface>> sources;
    for (int d = 0; d < 4; ++d)
        sources.emplace_back(built.engine->deckControl(d).get());
    sender->registerBeatInfoSenders(sources);

    const ulvo::refptr<NetworkService::NetworkTimeController> time(new NetworkService::NetworkTimeController(nullptr));
    const ulvo::refptr<NetworkSyncControl> sync(new NetworkSyncControl(
        nullptr, built.engine.get(), built.map.get(), built.engine->preferences(), time, std::make_shared<Slave>()));
    const ulvo::refptr<SyncableHost> master(new SyncableHost(sync.get(), nullptr));
    NetworkSync::Message request;
    request.type = NetworkSync::MasterRequest;
    request.timeStamp = time->localTimeStamp();
    request.barPhase = 1.0;
    request.tempo = 124.0;
    master->handleMessage(request);
    if (!sync->isSlave()) {
        state.SkipWithError("the control does not follow the master");
        return;
    }
    MasterPhaseFollower follower;
    std::int64_t stamp = time->localTimeStamp();
    double sink = 0.0;
    for (auto _ : state) {
        const std::int64_t renderStart = time->localTimeStamp();
        time->setAbsoluteTimeAtRenderStartInNanoSeconds(renderStart);
        sender->audio(renderStart);
        (void)sync->setBarPhaseInAudio(std::fmod(static_cast<double>(renderStart % 4000000000) * 1e-9, 4.0));
        sink += sync->getMasterBarPhaseDifference();
        // The full path once the master's clock is known: a new observation.
        stamp += 11609977;
        sink += follower.follow({ stamp, 1.0, 124.0 }, 5, 0.5, stamp + 3000000, 44100.0).difference;
        benchmark::DoNotOptimize(sink);
    }
    sync->shutdown();
    // The share of the block's budget: the time per iteration over budgetUs.
    state.counters["budgetUs"] = kBlockBudgetUs;
}
BENCHMARK(BM_BlockWorkOfFourDecksAndASlave);

void BM_EncodeBeatInfoOfFourDecks(benchmark::State& state)
{
    BeatInfoMessage::Message message;
    message.time = 123456789;
    message.beatInfos.assign(4, DeckBeatInfo { 12.5, 640.0, 126.0, 551250.0 });
    message.count = 4;
    for (auto _ : state)
        benchmark::DoNotOptimize(BeatInfoMessage::Message::encode(message));
}
BENCHMARK(BM_EncodeBeatInfoOfFourDecks);

void BM_DecodeBeatInfoOfFourDecks(benchmark::State& state)
{
    BeatInfoMessage::Message message;
    message.beatInfos.assign(4, DeckBeatInfo { 12.5, 640.0, 126.0, 551250.0 });
    const QByteArray packet = BeatInfoMessage::Message::encode(message);
    for (auto _ : state)
        benchmark::DoNotOptimize(BeatInfoMessage::Message::decode(packet));
}
BENCHMARK(BM_DecodeBeatInfoOfFourDecks);

void BM_TimeSynchronizationRoundTrip(benchmark::State& state)
{
    const TimeSynchronization::Message answer { TimeSynchronization::kTimeResponse, 1000, 2000 };
    for (auto _ : state)
        benchmark::DoNotOptimize(TimeSynchronization::decodeMessage(TimeSynchronization::encodeMessage(answer)));
}
BENCHMARK(BM_TimeSynchronizationRoundTrip);

void BM_SyncingRoundTrip(benchmark::State& state)
{
    NetworkSync::Message phase;
    phase.type = NetworkSync::BarPhaseUpdate;
    phase.timeStamp = 42;
    phase.barPhase = 2.5;
    phase.tempo = 128.0;
    for (auto _ : state)
        benchmark::DoNotOptimize(NetworkSync::decodeCompleteMessage(NetworkSync::encodeMessage(phase)));
}
BENCHMARK(BM_SyncingRoundTrip);

} // namespace
