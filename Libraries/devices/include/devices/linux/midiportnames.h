#pragma once
// The stable text names of MIDI ports. A port is described by its own name
// and the name and model of the unit it belongs to (on the ALSA sequencer:
// the client name for both); the description drops the unit's name from
// the front of the port's name, and the port name joins the model and what
// is left. Identical units get "_" appended in listing order: X, X_, X__.

#include "devices/ulvodevice.h"

#include <optional>
#include <string>
#include <vector>

namespace ulvoMidi
{

inline constexpr const char* kMidiPrefix = "Midi::";
inline constexpr const char* kMidiInPrefix = "Midi::In::";
inline constexpr const char* kMidiOutPrefix = "Midi::Out::";

struct MidiPortProperties {
    std::string endpointName;
    // The name of the unit; none: a port without a unit.
    std::optional<std::string> deviceName;
    // The model of the unit; none: it has no model property.
    std::optional<std::string> model;
};

// The description of a port; modelName and deviceName are empty when the
// port has no unit name or no model.
PortInfo endpointInfo(const MidiPortProperties& properties);
// deviceName, or deviceName, a space and portName.
std::string generateWindowsStyleDeviceName(const PortInfo& info);
// The names of the ports of one direction in listing order: empty for a
// port without a name, "_" appended to repeats.
std::vector<std::string> namePorts(const std::vector<PortInfo>& ports);

} // namespace ulvoMidi
