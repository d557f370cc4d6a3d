#pragma once
// An open MIDI output that can be replaced while a real-time thread sends
// through it: send() takes no lock and allocates nothing beyond the port's
// own send; replace() waits until a send in flight has returned before the
// old port is closed.

#include "devices/linux/midiports.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace ulvoMidi
{

class MidiOutputSlot
{
public:
    explicit MidiOutputSlot(std::unique_ptr<MidiOutputPort> port = nullptr);
    ~MidiOutputSlot();
    MidiOutputSlot(const MidiOutputSlot&) = delete;
    MidiOutputSlot& operator=(const MidiOutputSlot&) = delete;

    // False when there is no port (status 0) or the port refused (its status).
    bool send(const std::uint8_t* bytes, std::size_t count, int& status) noexcept;
    bool hasPort() const noexcept { return m_port.load(std::memory_order_acquire) != nullptr; }
    void replace(std::unique_ptr<MidiOutputPort> port);

private:
    std::atomic<MidiOutputPort*> m_port { nullptr };
    std::atomic<int> m_users { 0 };
    std::mutex m_replacing;
    std::unique_ptr<MidiOutputPort> m_owned;
};

} // namespace ulvoMidi
