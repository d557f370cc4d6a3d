#pragma once
// The two kinds of MIDI endpoint on Linux and the connections to them: a
// port of the ALSA sequencer, reached through RtMidi, or an in-process
// loopback (MidiLoopback).
//
// An open input hands every chunk of bytes it receives, stamped with the
// monotonic clock in seconds, to its listener on the delivering thread
// (RtMidi's input thread or the loopback's); closing it (destruction)
// returns after any delivery in flight has returned. An open output sends
// at once; its send allocates nothing for messages up to 256 bytes and is
// called by one thread at a time.

#include "devices/linux/midiloopback.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ulvoMidi
{

// The name under which the MIDI layer's own sequencer clients appear; their
// ports are never listed.
inline constexpr const char* kSequencerClientName = "ulvoDeviceManager";

struct MidiEndpoint {
    enum class Kind { kNone, kSequencer, kLoopback };
    Kind kind = Kind::kNone;
    // Sequencer: the ALSA address "client:port".
    std::string address;
    std::weak_ptr<MidiLoopback> loopback;
    std::uint64_t loopbackId = 0;

    bool sameAs(const MidiEndpoint& other) const
    {
        return kind == other.kind && address == other.address && loopbackId == other.loopbackId;
    }
};

// A sequencer port as RtMidi names it: "client:port name client:port".
struct SequencerPortName {
    std::string client;
    std::string port;
    std::string address;
};
// The parts of RtMidi's name; the address empty when the name has no
// trailing " client:port".
SequencerPortName parseSequencerPortName(const std::string& rtMidiName);

// Whether the ALSA sequencer device can be opened here.
bool sequencerAvailable();

// A failure of the MIDI services: a non-zero status and its text.
struct MidiPortError {
    int status = 0;
    std::string text;
    // The port was made but could not be connected to the endpoint.
    bool connecting = false;
};

class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;
};

class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;
    // False when the bytes were not sent; `status` tells why.
    virtual bool send(const std::uint8_t* bytes, std::size_t count, int& status) noexcept = 0;
};

std::unique_ptr<MidiInputPort> openMidiInput(
    const MidiEndpoint& endpoint, MidiLoopback::Listener& listener, MidiPortError& error);
// `portName` names the sequencer port of our own client.
std::unique_ptr<MidiOutputPort> openMidiOutput(
    const MidiEndpoint& endpoint, const std::string& portName, MidiPortError& error);

// The RtMidi names of the sequencer's ports (our own clients' left out);
// empty lists when there is no sequencer.
struct SequencerPorts {
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
};

class SequencerProbe
{
public:
    SequencerProbe();
    ~SequencerProbe();
    SequencerPorts ports();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace ulvoMidi
