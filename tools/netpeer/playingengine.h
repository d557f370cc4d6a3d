#pragma once
// netpeer's engine ("--engine"): the program's engine over netpeer's state
// tree, so that the state mirror serves its decks, built as the client
// builds it, with the exchange's clock, beat information and instant
// doubling, rendering on the null audio device in real time. The offline
// device manager holds one folder drive per "--share DIR:NAME" folder
// (named by the folder, as the hot plugger names folder drives), so that
// the decks name their tracks by the "net://" paths the file service
// serves. "--play FILE" loads FILE onto deck 1 (a grid at "--grid-bpm BPM",
// default 120, stands for its analysis) and plays it. Lines:
//   deckloaded 1 <ms> <the deck's TrackNetworkPath>
//   deckfailed 1 <ms> <the deck's load error>
//   deckplaying 1 <ms>
//   position <deck> <ms> <ns> <samples>   answers "position DECK": the
//       deck's play position at the start of the last block the device
//       rendered, and that start on the monotonic clock in nanoseconds
// The deck is left to the engine: nothing of its state is written here.

#include "enginehost.h"

#include "devices/ulvodevice.h"
#include "devices/ulvodevicemanager.h"
#include "devices/ulvonullaudiodevice.h"
#include "network/exchange/network.h"

#include "ulvo/timing.h"

#include <QByteArrayList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class VantorTimer;
class ITrackDataFactory;

namespace netpeer
{

struct EngineOptions {
    bool enabled = false;
    QString play;
    double gridBpm = 120.0;
};

// The decks' play positions at the start of the device's last block, with
// that start on the monotonic clock: written on the audio thread, read on
// the main thread (a sequence count tells a torn read).
class BlockStartPositions
{
public:
    static constexpr int kDecks = 4;
    struct Reading {
        std::int64_t ns = 0;
        double samples = 0.0;
    };
    // Audio thread.
    void record(std::int64_t ns, const std::array<double, kDecks>& samples) noexcept;
    // Main thread: deck `deck` (from 0) as of the last block; ns 0 before one.
    Reading read(int deck) const noexcept;

private:
    std::atomic<std::uint64_t> m_sequence { 0 };
    std::atomic<std::int64_t> m_ns { 0 };
    std::array<std::atomic<double>, kDecks> m_samples {};
};

class PlayingEngine : public QObject
{
public:
    // Built over `host`'s state tree, whose "/Client/Quit" and state mirror
    // are there already; `ownId` the exchange's own uuid; `shares` as
    // "--share" takes them.
    PlayingEngine(enginetool::EngineHost& host, const ulvo::refptr<ulvoNetworkExchange::AbstractNetwork>& network,
        const QUuid& ownId, const QStringList& shares, const EngineOptions& options);
    ~PlayingEngine() override;
    PlayingEngine(const PlayingEngine&) = delete;
    PlayingEngine& operator=(const PlayingEngine&) = delete;

    // The null device stopped, then the engine taken down, as the program does.
    void shutdown();
    // True when the command was the engine's.
    bool command(const QList<QByteArray>& words);

private:
    // Hands the device's blocks to the engine's main output, the decks'
    // positions recorded first.
    class Callback : public ulvoDeviceCallback
    {
    public:
        Callback(VantorEngine* engine, BlockStartPositions* positions);
        void audio(ulvoAudioDevice*, int, float**, int outputs, float** buffers, int frames) override;
        void midi(ulvoMidiInDevice*, int, ulvoMidiMessage*) override { }

    private:
        VantorEngine* const m_engine;
        BlockStartPositions* const m_positions;
        const HighPerformanceTimer m_clock;
    };

    void watchLoad();
    void pressPlay();

    enginetool::EngineHost& m_host;
    const EngineOptions m_options;
    const ulvo::refptr<ulvoDeviceManager> m_devices;
    ulvo::refptr<ITrackDataFactory> m_trackData;
    std::unique_ptr<VantorTimer> m_timer;
    ulvo::refptr<VantorEngine> m_engine;
    BlockStartPositions m_positions;
    std::unique_ptr<Callback> m_callback;
    ulvoNullAudioDevice m_device { ulvoNullAudioDevice::kDefaultName, 2, 0, false };
    bool m_running = false;
};

} // namespace netpeer
