#pragma once
// Device identification: groups the device manager's MIDI ports and audio
// output devices into units (ulvoIdentifiedDevice) and gives each the
// display name and properties of the known-devices description it matches.
//
// MIDI ports are paired first by identity inquiry: every output is sent the
// known-devices list's identity requests and the input on which a SysEx
// reply arrives (within 1000 ms) becomes its partner; the reply is matched
// against the descriptions' reply patterns as a prefix. The remaining ports
// are grouped by their model text and the descriptions' driver-name
// patterns. Audio outputs are named by the descriptions' audio driver-name
// patterns, and an audio entry whose display name equals a MIDI unit's
// becomes that unit's audio part.
//
// Probing blocks the caller; it runs only when the list has identity
// requests, and the outcome of one pass is reused until the set of MIDI
// devices changes, so several callers after one change probe once.
//
// Used from one thread at a time (the main thread).

#include "devices/ulvoidentifieddevice.h"
#include "devices/ulvoknowndevices.h"
#include "devices/ulvomidimessage.h"

#include "ulvo/refcounted.h"

#include <chrono>
#include <list>
#include <memory>
#include <string>
#include <vector>

class ulvoDeviceManager;
class ulvoDeviceIdentifier;

using ulvoIdentifiedDevices = std::vector<ulvo::refptr<ulvoIdentifiedDevice>>;

// The MIDI side of identification.
class midiDeviceIdentifier
{
public:
    // How long an output is given to answer.
    static constexpr std::chrono::milliseconds kProbeTimeout { 1000 };

    midiDeviceIdentifier(ulvoDeviceManager* manager, ulvoDeviceIdentifier* owner);
    virtual ~midiDeviceIdentifier();
    midiDeviceIdentifier(const midiDeviceIdentifier&) = delete;
    midiDeviceIdentifier& operator=(const midiDeviceIdentifier&) = delete;

    virtual ulvoIdentifiedDevices devices() = 0;
    virtual void setUpdatingFirmware(bool) { }

    // Units found by identity inquiry are appended to `result`; the names
    // of the ports paired are taken out of `names`.
    void pairDevices(std::list<std::string>& names, ulvoIdentifiedDevices& result);
    // Units of inputs whose name (after the prefix) begins with an output's.
    void pairDevicesBySameName(std::list<std::string>& names, ulvoIdentifiedDevices& result);

    // Outputs probed so far (each costs up to kProbeTimeout when silent).
    int probedOutputs() const { return m_probedOutputs; }

protected:
    ulvo::refptr<ulvoDeviceManager> m_manager;
    ulvoDeviceIdentifier* const m_owner;
    const std::vector<std::string> m_requests;

private:
    struct Answer {
        std::string output;
        std::string input;
        ulvoMidiMessage reply;
    };
    // The pairs of one probing pass over `names`.
    std::vector<Answer> probe(const std::list<std::string>& names);
    // The MIDI devices now, to tell whether a pass can be reused.
    std::vector<std::pair<std::string, const void*>> midiDeviceSet() const;

    bool m_haveAnswers = false;
    std::vector<std::pair<std::string, const void*>> m_answeredSet;
    std::vector<Answer> m_answers;
    int m_probedOutputs = 0;
};

class CoreMidiDeviceIdentifier : public midiDeviceIdentifier
{
public:
    using midiDeviceIdentifier::midiDeviceIdentifier;
    ulvoIdentifiedDevices devices() override;
};

class ulvoDeviceIdentifierPrivate
{
public:
    ulvoDeviceIdentifierPrivate(ulvoDeviceManager* manager, const QString& path, ulvoDeviceIdentifier* owner);

    ulvoIdentifiedDevices identifyAudioDevices(ulvoDeviceManager* manager);
    ulvoIdentifiedDevices identifyAudioDevicesFromNamesList(std::list<std::string> names, ulvoDeviceManager* manager);
    ulvoIdentifiedDevices aggregateDevices(ulvoIdentifiedDevices& midiEntries, ulvoIdentifiedDevices& audioEntries);

    std::unique_ptr<midiDeviceIdentifier> midi;
    ulvoKnownDevices known;
    ulvoDeviceManager* const manager;
    ulvoDeviceIdentifier* const owner;
};

class ulvoDeviceIdentifier
{
public:
    // Reads the known-devices file at `path` (UTF-8).
    ulvoDeviceIdentifier(ulvoDeviceManager* manager, const std::string& path);
    virtual ~ulvoDeviceIdentifier();
    ulvoDeviceIdentifier(const ulvoDeviceIdentifier&) = delete;
    ulvoDeviceIdentifier& operator=(const ulvoDeviceIdentifier&) = delete;

    ulvoDeviceManager* deviceManager() const { return d->manager; }
    std::vector<ulvo::refptr<ulvoDeviceDescription>> knownDevices() const;
    std::vector<std::string> idRequests() const;
    // The platform name behind a display name (unchanged when never produced).
    std::string originalName(const std::string& name) const;
    // The name service of the known-devices list.
    ulvoKnownDevices& knownDeviceNames() { return d->known; }

    // Full identification; the result is kept until the next call.
    ulvoIdentifiedDevices devices();
    ulvoIdentifiedDevices audioDevices();
    ulvoIdentifiedDevices midiDevices();
    ulvoIdentifiedDevices identifyByNames(std::vector<std::string> names);
    // The kept entry whose audio part drives the default output, else null.
    ulvoIdentifiedDevice* currentAudioDevice();
    bool changeAudioDevice(ulvo::refcounted* entry);
    void stopCurrentAudioDevice();
    void setUpdatingFirmware(bool updating);

    // Outputs probed by identity inquiry so far.
    int probedOutputs() const { return d->midi->probedOutputs(); }

private:
    std::unique_ptr<ulvoDeviceIdentifierPrivate> d;
    ulvoIdentifiedDevices m_entries;
};
