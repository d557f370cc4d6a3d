#pragma once
// The riser part: room for four risers of three pads each, with their
// lengths, levels, a shared delay, reverb and pumper, and each riser's
// running state (active, position, absolute length, time since end, key).
//
// Pads are played by MIDI notes on channel 1: with b = note mod 48, the note
// addresses riser b / 4 + 1 and pad b mod 4 + 1 (notes 48, 49 and 50 are
// riser 1, pads 1 to 3); a note-on of velocity 0 is a note-off.
//
// Threads. midi() queues on the control side under the part's lock; at most
// kMidiQueueSize messages wait. A full queue drops a note-on, never a
// note-off: a note-off takes the place of the latest waiting note-on, or
// joins a waiting note-off of the same pad, so no pad keeps sounding once
// its control has let go. render() (audio thread) only try-locks, plays what
// waits and leaves the rest for the next block. The part has no sound of its
// own yet: it keeps which pads sound and renders silence.

#include "soundengine/qkdsp.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class DJRiser : public qkDSP
{
public:
    static constexpr int kNumParameters = 55;
    static constexpr int kRisers = 4;
    static constexpr int kPads = 3;
    static constexpr int kMidiQueueSize = 16;
    static constexpr int kFirstPadNote = 48;

    enum Parameter : int {
        kDirection1 = 0, // .. 3
        kSpeed11 = 5, // riser r, pad p: 5 + 3 * (r - 1) + (p - 1)
        kLevel1 = 17, // .. 20
        kReverbLevel = 22,
        kReverbTime = 25,
        kDelayLevel = 27,
        kDelayTime = 31,
        kPumperDepth = 34,
        kPumperRate = 35,
        kRiserActive1 = 39, // .. 42
        kRiserPos1 = 43, // .. 46
        kRiserAbsoluteLength1 = 47, // .. 50
        kRiserTimeSinceEnd1 = 51, // .. 54
    };

    // Data ids.
    static constexpr long kPresetFile1 = 56; // .. 59: a NUL-terminated ".tfx" path for riser 1 .. 4
    static constexpr long kBuiltInSound = 64; // no payload: the built-in riser sound
    static constexpr long kCurrentKey1 = 66; // .. 69: riser 1 .. 4's key text (read only)
    static constexpr long kStop = qkFourCC("Zqzz"); // no payload
    static constexpr long kMaxPathSize = 4096;

    DJRiser();
    ~DJRiser() override;

    using qkDSP::midi;
    using qkDSP::render;
    const char* getData(long id, long& size) override;
    bool setData(long id, const void* data, long size) override;
    bool midi(const qkMidiMessage& message) override;
    void render(int frames) noexcept override;
    void idle() override;

    // The messages waiting for the next render, taken out of the queue (the
    // developer tools read them where no render runs).
    std::vector<qkMidiMessage> takeQueuedMidi();
    int queuedMidi() const;
    // Whether riser `riser` (0-based) pad `pad` (0-based) sounds after the last render.
    bool padSounding(int riser, int pad) const;
    // The preset path last handed to riser `riser` (0-based).
    std::string presetFile(int riser) const;
    bool builtInSoundReady() const { return m_builtInSound.load(std::memory_order_acquire); }
    // How often 'Zqzz' came.
    int stopRequests() const { return m_stopRequests.load(std::memory_order_acquire); }

private:
    // The pad a message addresses (riser * 4 + pad), or -1 when it addresses none.
    static int padSlot(const qkMidiMessage& message);
    static bool isNoteOff(const qkMidiMessage& message);
    void play(const qkMidiMessage& message) noexcept;

    mutable std::mutex m_lock; // the queue; the audio thread only try-locks it
    std::array<qkMidiMessage, kMidiQueueSize> m_queue {};
    int m_queued = 0;

    std::atomic<std::uint32_t> m_sounding { 0 }; // bit riser * 4 + pad
    std::atomic<bool> m_builtInSound { false };
    std::atomic<int> m_stopRequests { 0 };

    mutable std::mutex m_dataLock; // the preset paths
    std::array<std::string, kRisers> m_presetFiles;
    std::array<std::array<char, 16>, kRisers> m_keys {};
};
