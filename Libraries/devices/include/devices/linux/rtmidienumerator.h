#pragma once
// The MIDI enumerator on Linux. It lists the ports of the ALSA sequencer
// (through RtMidi) and then the in-process loopback ports as input and
// output devices (RtMidiInDevice, RtMidiOutDevice) named "Midi::In::" or
// "Midi::Out::" followed by the port name (ulvoMidi::namePorts): the unit's
// name and model are the sequencer client's name, the port's own name is
// the sequencer port's (RtMidi's trailing " client:port" dropped).
//
// A port is known by its name: a name listed again keeps its device (and
// moves it to the name's endpoint when that changed); new names get new
// devices at the end of the list ("Adding new" ... "device:"), names gone
// lose theirs ("Removing :"). Every rebuild sends kMidiDeviceListWillChange
// (7) and then kMidiDeviceListChanged (6). A rebuild runs 300 ms after the
// last change seen on the sequencer's announce port or reported by a
// loopback; the first runs in the constructor.
//
// Without /dev/snd/seq only loopback ports exist (one warning says so).
//
// Main thread only (the thread that made it, which runs a Qt event loop).

#include "devices/linux/midiports.h"
#include "devices/linux/rtmididevice.h"
#include "devices/ulvodevice.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class RtMidiDeviceEnumerator : public ulvoDeviceEnumerator
{
public:
    struct Options {
        // False: loopback ports only.
        bool useSequencer = true;
        std::chrono::milliseconds rescanDelay { 300 };
        // When set (tests on machines without a sequencer), the RtMidi port
        // names the sequencer gives, asked at every rebuild in place of RtMidi.
        std::function<ulvoMidi::SequencerPorts()> probeSource;
    };

    RtMidiDeviceEnumerator();
    explicit RtMidiDeviceEnumerator(Options options);
    ~RtMidiDeviceEnumerator() override;

    // ulvoDeviceEnumerator
    void prepareDestruction() override;
    std::vector<ulvo::refptr<ulvoDevice>> devices() const override;
    // The description of "Midi::In::" or "Midi::Out::" and a listed port name, else null.
    const PortInfo* deviceInfo(const std::string& name) const override;
    // The listed device whose internal name is `name` (never a new one), else null.
    ulvo::refptr<ulvoDevice> createDevice(const std::string& name) override;
    Type type() const override { return kMidi; }
    // Logs what the inputs' delivering threads noted.
    void idle() override;
    void scanDevices() override { updateDevices(); }

    // Asks for a rebuild after the delay; a later request puts it off again.
    void scheduleRescan();
    bool rescanPending() const;
    // Rebuilds made so far.
    int rebuilds() const;
    bool sequencerInUse() const;

    // True for status 0; otherwise logs "CoreMidi error occured:" with the
    // status in hexadecimal and "on line:" with `line`, and returns false.
    static bool checkError(int status, int line);

private:
    void updateDevices();

    struct Private;
    std::unique_ptr<Private> d;
};
