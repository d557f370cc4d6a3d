#pragma once
// One identified hardware unit: its display name, the MIDI ports that belong
// to it (held weakly, so a unit never keeps a MIDI device alive after the
// device manager dropped it), an optional audio part, and the information
// and class properties of the known-devices description it matched.
//
// Filled step by step by identification and not changed afterwards.

#include "devices/ulvocombineddevice.h"
#include "devices/ulvomididevice.h"

#include "ulvo/refcounted.h"

#include <map>
#include <string>
#include <vector>

class ulvoIdentifiedMidiInPort : public virtual ulvo::refcounted
{
public:
    ulvoIdentifiedMidiInPort(std::string name, ulvoMidiInDevice* device);

    std::string name;
    ulvo::weakptr<ulvoMidiInDevice> device;
};

class ulvoIdentifiedMidiOutPort : public virtual ulvo::refcounted
{
public:
    ulvoIdentifiedMidiOutPort(std::string name, ulvoMidiOutDevice* device);

    ulvo::weakptr<ulvoMidiOutDevice> device;
    std::string name;
};

// The audio part of a unit: the combined device in use and the platform name
// of the audio device the part stands for. Answers as the combined device
// does (0, empty or false without one).
class ulvoIdentifiedAudioDevice : public virtual ulvo::refcounted
{
public:
    ulvoIdentifiedAudioDevice(ulvoCombinedDevice* device, std::string deviceName);

    virtual int numberOfInputChannels() const;
    // The channels of the combined device's first output device.
    virtual int numberOfOutputChannels() const;
    virtual std::vector<unsigned> supportedSampleRates() const;
    virtual std::vector<unsigned> supportedBufferSizes() const;
    virtual bool setSampleRate(unsigned rate);
    virtual bool setBufferSize(unsigned frames);
    virtual unsigned sampleRate() const;
    virtual unsigned bufferSize() const;
    // "0", "1", ... for each input channel.
    virtual std::vector<std::string> inChannels() const;
    virtual bool dirty() const;
    // The name of the output device the combined device uses now.
    virtual std::string name() const;
    // The platform name this part was made for.
    virtual std::string audioDeviceName() const;
    virtual bool hasInputWarning() const;
    virtual bool isAggregate() const;
    virtual void refresh();

    ulvoCombinedDevice* combinedDevice() const { return m_device.get(); }

private:
    ulvo::refptr<ulvoCombinedDevice> m_device;
    std::string m_deviceName;
};

class ulvoIdentifiedDevice : public virtual ulvo::refcounted
{
public:
    using PropertyMap = std::map<std::string, std::string>;
    using ClassMap = std::map<int, PropertyMap>;

    ulvoIdentifiedDevice(std::string name, std::string key);

    virtual std::string name() const { return m_name; }

    std::string m_name;
    std::string key;
    std::vector<ulvo::refptr<ulvoIdentifiedMidiInPort>> inputs;
    std::vector<ulvo::refptr<ulvoIdentifiedMidiOutPort>> outputs;
    ulvo::refptr<ulvoIdentifiedAudioDevice> audio;
    PropertyMap info;
    ClassMap classes;
};
