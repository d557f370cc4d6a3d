#include "devices/linux/midioutputslot.h"

#include <thread>

namespace ulvoMidi
{

MidiOutputSlot::MidiOutputSlot(std::unique_ptr<MidiOutputPort> port)
    : m_owned(std::move(port))
{
    m_port.store(m_owned.get(), std::memory_order_release);
}

MidiOutputSlot::~MidiOutputSlot()
{
    replace(nullptr);
}

bool MidiOutputSlot::send(const std::uint8_t* bytes, std::size_t count, int& status) noexcept
{
    status = 0;
    m_users.fetch_add(1, std::memory_order_seq_cst);
    MidiOutputPort* port = m_port.load(std::memory_order_seq_cst);
    const bool sent = port && port->send(bytes, count, status);
    m_users.fetch_sub(1, std::memory_order_release);
    return sent;
}

void MidiOutputSlot::replace(std::unique_ptr<MidiOutputPort> port)
{
    const std::lock_guard<std::mutex> lock(m_replacing);
    m_port.store(port.get(), std::memory_order_seq_cst);
    while (m_users.load(std::memory_order_seq_cst) > 0)
        std::this_thread::yield();
    m_owned = std::move(port);
}

} // namespace ulvoMidi
