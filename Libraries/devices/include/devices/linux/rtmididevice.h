#pragma once
// The MIDI devices on Linux: one input or output object per port the MIDI
// enumerator lists, over the ALSA sequencer (RtMidi) or a loopback port.
//
// An input, once started, cuts what its port delivers into whole messages
// (ulvoMidi::MidiInputParser) on the delivering thread, each stamped with
// the monotonic clock in seconds, and hands them one at a time to its
// callback there (RtMidi is told to pass SysEx, clock and active sensing).
// stop() returns after any callback in flight has returned. The parsing
// runs inside a ulvo::RealtimeScope whose counts it adds up
// (realtimeCounts): it allocates, locks and logs nothing (debug lines only
// while the debug output is on).
//
// An output is open for its whole life (start and stop do nothing) and
// sends each message at once, serialised by a mutex of its own; beside it
// runs its MIDI clock (ulvoMidi::MidiClockSender) on a second port.
//
// When the endpoint behind a name changes (the first of two identical units
// was unplugged), the enumerator moves the device to the remaining one
// (rebind); a started input stays started.

#include "devices/linux/midiclocksender.h"
#include "devices/linux/midiinputparser.h"
#include "devices/linux/midioutputslot.h"
#include "devices/linux/midiports.h"
#include "devices/ulvomididevice.h"

#include "devices/linux/realtimetally.h"
#include "ulvo/realtimescope.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class RtMidiInDevice : public ulvoMidiInDevice,
                       private ulvoMidi::MidiLoopback::Listener,
                       private ulvoMidi::MidiInputParser::Receiver
{
public:
    RtMidiInDevice(ulvoMidi::MidiEndpoint endpoint, std::string name);
    ~RtMidiInDevice() override;

    std::string name() const override { return m_name; }
    std::string internalName() const override { return m_name; }
    bool hasControlPanel() const override { return false; }
    void controlPanel() override { }

    // False when already started (the connection stays) or when the port
    // cannot be opened.
    bool start(ulvoDeviceCallback* callback) override;
    void stop() override;
    ulvoDeviceCallback* currentCallback() const override { return m_callback.load(std::memory_order_acquire); }
    bool transformMessages() const override { return true; }

    bool isStarted() const;
    void rebind(const ulvoMidi::MidiEndpoint& endpoint);
    ulvoMidi::MidiEndpoint endpoint() const;
    ulvo::RealtimeScope::Counts realtimeCounts() const;
    // Logs what the delivering thread noted (SysEx dropped for their length).
    void reportFaults();

private:
    void midiBytes(const std::uint8_t* bytes, std::size_t count, double timestamp) noexcept override;
    void midiMessage(ulvoMidiMessage& message) noexcept override;
    bool connect();

    const std::string m_name;
    mutable std::mutex m_control;
    ulvoMidi::MidiEndpoint m_endpoint;
    std::unique_ptr<ulvoMidi::MidiInputPort> m_port;
    std::atomic<ulvoDeviceCallback*> m_callback { nullptr };
    ulvoMidi::MidiInputParser m_parser;
    ulvoAudio::RealtimeTally m_realtime;
};

class RtMidiOutDevice : public ulvoMidiOutDevice
{
public:
    RtMidiOutDevice(ulvoMidi::MidiEndpoint endpoint, std::string name);
    ~RtMidiOutDevice() override;

    std::string name() const override { return m_name; }
    std::string internalName() const override { return m_name; }
    bool hasControlPanel() const override { return false; }
    void controlPanel() override { }

    bool start() override { return true; }
    void stop() override { }
    // Any thread; nothing happens without a port.
    void sendMessage(const ulvoMidiMessage& message) override;
    void startSync(double tempo) override { m_clock.startSync(tempo); }
    void stopSync() override { m_clock.stopSync(); }
    void resumeSync() override { m_clock.resumeSync(); }
    void updateSync(double tempo) override { m_clock.updateSync(tempo); }
    bool isSyncStarted() const override { return m_clock.isSyncStarted(); }
    double syncStartLatencyWithTempo(double tempo) const override
    {
        return ulvoMidi::MidiClockSender::syncStartLatencyWithTempo(tempo);
    }

    bool hasPort() const { return m_port.hasPort(); }
    void rebind(const ulvoMidi::MidiEndpoint& endpoint);
    ulvoMidi::MidiEndpoint endpoint() const;
    ulvoMidi::MidiClockSender& clock() { return m_clock; }

private:
    const std::string m_name;
    mutable std::mutex m_control;
    ulvoMidi::MidiEndpoint m_endpoint;
    std::mutex m_sending;
    ulvoMidi::MidiOutputSlot m_port;
    // Ended before the port goes.
    ulvoMidi::MidiClockSender m_clock;
};
