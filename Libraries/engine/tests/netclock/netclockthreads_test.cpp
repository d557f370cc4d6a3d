// The three threads at once, as the thread sanitizer should see them: an
// audio thread at 1 kHz on the sync control's and the beat-info sender's
// audio side, a network thread handing a master's packets and beat-info
// packets in, and the main thread ticking the control and sending.

#include "engine/network/beatinfosender.h"
#include "engine/network/networksynccontrol.h"
#include "engine/preferences/enginepreferences.h"
#include "engine/network/networktimecontroller.h"

#include "netclocksupport.h"
#include "networktestsupport.h"

#include "state/statemap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{

class StillDeck : public NetworkService::BeatInfoInterface, public ulvo::refcounted
{
public:
    DeckBeatInfo beatInfo() const noexcept override { return { 1.0, 2.0, 120.0, 44100.0 }; }
};

TEST(NetClockThreads, AudioAt1kHzBesideTheNetworkAndTheTick)
{
    ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
    map->captureIdleThreadId();
    const ulvo::refptr<RefcountedStateNode> engine(new RefcountedStateNode(nullptr, "Engine", map.get(), false));
    const ulvo::refptr<NetworkService::NetworkTimeController> time(new NetworkService::NetworkTimeController(nullptr));
    const auto decks = std::make_shared<netclocktest::DeckStates>();
    decks->beatSynced = true;
    const ulvo::refptr<NetworkSyncControl> sync(
        new NetworkSyncControl(nullptr, engine.get(), map.get(), EnginePreferences(map.get()), time, decks));
    const ulvo::refptr<SyncableHost> master(new SyncableHost(sync.get(), nullptr));
    const ulvo::refptr<NetworkService::BeatInfoSender> sender(new NetworkService::BeatInfoSender(nullptr));
    sender->registerBeatInfoSenders({ ulvo::refptr<NetworkService::BeatInfoInterface>(new StillDeck),
        ulvo::refptr<NetworkService::BeatInfoInterface>(new StillDeck) });
    const ulvo::refptr<NetworkService::BeatInfoHost> peer(new NetworkService::BeatInfoHost(nullptr));

    std::atomic<bool> stop { false };
    std::atomic<int> cycles { 0 };
    std::thread audio([&] {
        double sum = 0.0;
        while (!stop.load()) {
            const std::int64_t now = time->localTimeStamp();
            time->setAbsoluteTimeAtRenderStartInNanoSeconds(now);
            sender->audio(now);
            (void)sync->setBarPhaseInAudio(std::fmod(static_cast<double>(now % 4000000000) * 1e-9, 4.0));
            if (sync->isSlave())
                sum += sync->getMasterBarPhaseDifference() + sync->tempo();
            sync->phaseResetAppliedToMaster(0.0, cycles % 50 == 0 ? 0.5 : 0.0);
            DeckBeatInfo records[4];
            std::int64_t stamp = 0;
            sum += peer->readBeatInfos(records, 4, stamp);
            ++cycles;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(std::isfinite(sum));
    });
    std::thread network([&] {
        for (int i = 0; !stop.load(); ++i) {
            NetworkSync::Message message;
            message.type = i % 10 == 0 ? NetworkSync::MasterRequest : NetworkSync::BarPhaseUpdate;
            message.timeStamp = time->localTimeStamp();
            message.barPhase = std::fmod(i * 0.05, 4.0);
            message.tempo = 124.0;
            master->receivePacket(NetworkSync::encodeMessage(message));
            master->receivePacket(QByteArray::fromHex("00000004")); // short: ignored
            BeatInfoMessage::Message beats;
            beats.time = i;
            beats.beatInfos.assign(static_cast<std::size_t>(i % 5), DeckBeatInfo { 1, 2, 3, double(i) });
            peer->receive(BeatInfoMessage::Message::encode(beats));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // The main thread: the control's own 125 ms timer, the sender's idle
    // tick, and the messages the network thread queued, at least 1.2 s and
    // until the audio thread ran 300 cycles and the control took a side (a
    // busy machine runs the cycles late; a minute is the limit).
    const auto now = [] { return std::chrono::steady_clock::now(); };
    const auto least = now() + std::chrono::milliseconds(1200);
    const auto limit = now() + std::chrono::seconds(60);
    const auto done = [&] { return cycles.load() > 300 && (sync->isSlave() || sync->isMaster()); };
    while ((now() < least || !done()) && now() < limit) {
        sender->idle();
        (void)peer->beatInfos();
        networktest::runEventsFor(std::chrono::milliseconds(35));
    }
    stop.store(true);
    audio.join();
    network.join();
    networktest::runEventsFor(std::chrono::milliseconds(20));
    EXPECT_GT(cycles.load(), 300);
    EXPECT_TRUE(sync->isSlave() || sync->isMaster());
    sync->shutdown();
}

} // namespace
