#pragma once
// What the MIDI tests share: a callback that keeps what an input delivers
// in room made ahead (it allocates and locks nothing, so the input's
// real-time guard sees only the parser), and a listener that keeps the
// chunks a loopback delivers.

#include "devices/linux/midiloopback.h"
#include "devices/linux/midiports.h"
#include "devices/ulvodevice.h"
#include "devices/ulvomidimessage.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace miditest
{

struct Received {
    std::uint8_t bytes[8] = {};
    std::uint32_t length = 0;
    double timestamp = 0;

    std::vector<std::uint8_t> vector() const
    {
        return std::vector<std::uint8_t>(bytes, bytes + std::min<std::uint32_t>(length, 8));
    }
};

class Recorder : public ulvoDeviceCallback
{
public:
    static constexpr std::size_t kCapacity = 4096;

    void audio(ulvoAudioDevice*, int, float**, int, float**, int) override { }
    void midi(ulvoMidiInDevice*, int count, ulvoMidiMessage* messages) override
    {
        for (int i = 0; i < count; ++i) {
            const std::size_t at = m_count.load(std::memory_order_relaxed);
            if (at >= kCapacity)
                return;
            Received& slot = m_slots[at];
            slot.length = messages[i].length();
            std::memcpy(slot.bytes, messages[i].data(), std::min<std::uint32_t>(slot.length, 8));
            slot.timestamp = messages[i].timestamp();
            m_count.store(at + 1, std::memory_order_release);
        }
    }

    std::size_t count() const { return m_count.load(std::memory_order_acquire); }
    const Received& operator[](std::size_t index) const { return m_slots[index]; }
    std::vector<Received> all() const { return std::vector<Received>(m_slots.begin(), m_slots.begin() + count()); }

private:
    std::array<Received, kCapacity> m_slots {};
    std::atomic<std::size_t> m_count { 0 };
};

class ChunkRecorder : public ulvoMidi::MidiLoopback::Listener
{
public:
    struct Chunk {
        std::vector<std::uint8_t> bytes;
        double timestamp = 0;
    };
    void midiBytes(const std::uint8_t* bytes, std::size_t count, double timestamp) noexcept override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_chunks.push_back({ std::vector<std::uint8_t>(bytes, bytes + count), timestamp });
    }
    std::vector<Chunk> chunks() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_chunks;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Chunk> m_chunks;
};

inline std::shared_ptr<ulvoMidi::MidiLoopback> loopback(const std::string& name, std::size_t split = 0)
{
    ulvoMidi::MidiLoopback::Options options;
    options.name = name;
    options.split = split;
    return ulvoMidi::MidiLoopback::create(std::move(options));
}

inline ulvoMidi::MidiEndpoint endpointOf(const std::shared_ptr<ulvoMidi::MidiLoopback>& loopback)
{
    ulvoMidi::MidiEndpoint endpoint;
    endpoint.kind = ulvoMidi::MidiEndpoint::Kind::kLoopback;
    endpoint.loopback = loopback;
    endpoint.loopbackId = loopback->id();
    return endpoint;
}

} // namespace miditest
