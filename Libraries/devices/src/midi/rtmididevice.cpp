#include "devices/linux/rtmididevice.h"

#include "devices/devicelogging.h"
#include "devices/linux/rtmidienumerator.h"
#include "devices/ulvomidimessage.h"

#include <QString>

namespace
{

std::unique_ptr<ulvoMidi::MidiOutputPort> openOutput(
    const ulvoMidi::MidiEndpoint& endpoint, const std::string& name, int line)
{
    ulvoMidi::MidiPortError error;
    std::unique_ptr<ulvoMidi::MidiOutputPort> port = ulvoMidi::openMidiOutput(endpoint, name, error);
    if (!port) {
        if (!RtMidiDeviceEnumerator::checkError(error.status, line))
            qCDebug(log_devicemanager_midi_out).noquote() << QString::fromStdString(error.text);
    }
    return port;
}

} // namespace

RtMidiInDevice::RtMidiInDevice(ulvoMidi::MidiEndpoint endpoint, std::string name)
    : m_name(std::move(name))
    , m_endpoint(std::move(endpoint))
{
}

RtMidiInDevice::~RtMidiInDevice()
{
    stop();
}

bool RtMidiInDevice::start(ulvoDeviceCallback* callback)
{
    qCDebug(log_devicemanager_midi_in).noquote()
        << "Starting" << QString::fromStdString(m_name) << "to:" << static_cast<const void*>(callback);
    const std::lock_guard<std::mutex> lock(m_control);
    if (m_port)
        return false;
    // Not connected: the parser is no thread's now.
    m_parser.reset();
    m_callback.store(callback, std::memory_order_release);
    return connect();
}

bool RtMidiInDevice::connect()
{
    ulvoMidi::MidiPortError error;
    m_port = ulvoMidi::openMidiInput(m_endpoint, *this, error);
    if (!m_port) {
        RtMidiDeviceEnumerator::checkError(error.status, error.connecting ? 160 : 158);
        qCDebug(log_devicemanager_midi_in).noquote() << QString::fromStdString(error.text);
        return false;
    }
    return true;
}

void RtMidiInDevice::stop()
{
    qCDebug(log_devicemanager_midi_in).noquote()
        << "Stopping" << QString::fromStdString(m_name) << "to:" << static_cast<const void*>(currentCallback());
    {
        const std::lock_guard<std::mutex> lock(m_control);
        // Closing waits for a delivery in flight.
        m_port.reset();
        m_callback.store(nullptr, std::memory_order_release);
    }
    reportFaults();
}

bool RtMidiInDevice::isStarted() const
{
    const std::lock_guard<std::mutex> lock(m_control);
    return m_port != nullptr;
}

void RtMidiInDevice::rebind(const ulvoMidi::MidiEndpoint& endpoint)
{
    const std::lock_guard<std::mutex> lock(m_control);
    if (m_endpoint.sameAs(endpoint))
        return;
    m_endpoint = endpoint;
    if (m_port) {
        m_port.reset();
        m_parser.reset();
        connect();
    }
}

ulvoMidi::MidiEndpoint RtMidiInDevice::endpoint() const
{
    const std::lock_guard<std::mutex> lock(m_control);
    return m_endpoint;
}

ulvo::RealtimeScope::Counts RtMidiInDevice::realtimeCounts() const
{
    return m_realtime.total();
}

void RtMidiInDevice::reportFaults()
{
    if (const std::uint64_t dropped = m_parser.takeDroppedSysEx(); dropped > 0)
        qCWarning(log_devicemanager_midi_in).noquote()
            << QString::fromStdString(m_name) << ":" << dropped << "SysEx message(s) longer than"
            << ulvoMidi::kMaxSysExBytes << "bytes dropped";
}

void RtMidiInDevice::midiBytes(const std::uint8_t* bytes, std::size_t count, double timestamp) noexcept
{
    ulvo::RealtimeScope scope;
    m_parser.parse(bytes, count, timestamp, *this);
    m_realtime.add(scope.counts());
}

void RtMidiInDevice::midiMessage(ulvoMidiMessage& message) noexcept
{
    if (ulvoDeviceCallback* callback = m_callback.load(std::memory_order_acquire))
        callback->midi(this, 1, &message);
}

RtMidiOutDevice::RtMidiOutDevice(ulvoMidi::MidiEndpoint endpoint, std::string name)
    : m_name(std::move(name))
    , m_endpoint(std::move(endpoint))
    , m_port(openOutput(m_endpoint, m_name, 41))
    , m_clock(openOutput(m_endpoint, m_name, 363))
{
}

RtMidiOutDevice::~RtMidiOutDevice() = default;

void RtMidiOutDevice::sendMessage(const ulvoMidiMessage& message)
{
    if (message.isEmpty())
        return;
    int status = 0;
    bool sent = false;
    {
        const std::lock_guard<std::mutex> lock(m_sending);
        sent = m_port.send(message.data(), message.length(), status);
    }
    if (!sent && status != 0)
        RtMidiDeviceEnumerator::checkError(status, message.length() <= 256 ? 91 : 104);
}

void RtMidiOutDevice::rebind(const ulvoMidi::MidiEndpoint& endpoint)
{
    const std::lock_guard<std::mutex> lock(m_control);
    if (m_endpoint.sameAs(endpoint))
        return;
    m_endpoint = endpoint;
    {
        const std::lock_guard<std::mutex> sending(m_sending);
        m_port.replace(openOutput(m_endpoint, m_name, 41));
    }
    m_clock.replacePort(openOutput(m_endpoint, m_name, 363));
}

ulvoMidi::MidiEndpoint RtMidiOutDevice::endpoint() const
{
    const std::lock_guard<std::mutex> lock(m_control);
    return m_endpoint;
}
