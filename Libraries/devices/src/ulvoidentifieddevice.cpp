#include "devices/ulvoidentifieddevice.h"

#include <utility>

ulvoIdentifiedMidiInPort::ulvoIdentifiedMidiInPort(std::string portName, ulvoMidiInDevice* midiDevice)
    : name(std::move(portName))
    , device(midiDevice)
{
}

ulvoIdentifiedMidiOutPort::ulvoIdentifiedMidiOutPort(std::string portName, ulvoMidiOutDevice* midiDevice)
    : device(midiDevice)
    , name(std::move(portName))
{
}

ulvoIdentifiedDevice::ulvoIdentifiedDevice(std::string name, std::string unitKey)
    : m_name(std::move(name))
    , key(std::move(unitKey))
{
}

ulvoIdentifiedAudioDevice::ulvoIdentifiedAudioDevice(ulvoCombinedDevice* device, std::string deviceName)
    : m_device(device)
    , m_deviceName(std::move(deviceName))
{
}

int ulvoIdentifiedAudioDevice::numberOfInputChannels() const
{
    return 0;
}

int ulvoIdentifiedAudioDevice::numberOfOutputChannels() const
{
    if (!m_device)
        return 0;
    const std::vector<ulvo::refptr<ulvoDevice>> outputs = m_device->outputDevices();
    if (outputs.empty() || outputs.front()->deviceType() != ulvoDevice::kAudioOut)
        return 0;
    const auto* audio = dynamic_cast<const ulvoAudioDevice*>(outputs.front().get());
    return audio ? audio->numberOfChannels() : 0;
}

std::vector<unsigned> ulvoIdentifiedAudioDevice::supportedSampleRates() const
{
    return m_device ? m_device->supportedSampleRates() : std::vector<unsigned>();
}

std::vector<unsigned> ulvoIdentifiedAudioDevice::supportedBufferSizes() const
{
    return m_device ? m_device->supportedBufferSizes() : std::vector<unsigned>();
}

bool ulvoIdentifiedAudioDevice::setSampleRate(unsigned rate)
{
    return m_device && m_device->setSampleRate(rate);
}

bool ulvoIdentifiedAudioDevice::setBufferSize(unsigned frames)
{
    return m_device && m_device->setBufferSize(frames);
}

unsigned ulvoIdentifiedAudioDevice::sampleRate() const
{
    return m_device ? m_device->sampleRate() : 0;
}

unsigned ulvoIdentifiedAudioDevice::bufferSize() const
{
    return m_device ? m_device->bufferSize() : 0;
}

std::vector<std::string> ulvoIdentifiedAudioDevice::inChannels() const
{
    std::vector<std::string> channels;
    const int count = numberOfInputChannels();
    for (int channel = 0; channel < count; ++channel)
        channels.push_back(std::to_string(channel));
    return channels;
}

bool ulvoIdentifiedAudioDevice::dirty() const
{
    return false;
}

std::string ulvoIdentifiedAudioDevice::name() const
{
    if (!m_device)
        return {};
    const std::vector<ulvo::refptr<ulvoDevice>> outputs = m_device->outputDevices();
    return outputs.empty() ? std::string() : outputs.front()->name();
}

std::string ulvoIdentifiedAudioDevice::audioDeviceName() const
{
    return m_device ? m_deviceName : std::string();
}

bool ulvoIdentifiedAudioDevice::hasInputWarning() const
{
    return false;
}

bool ulvoIdentifiedAudioDevice::isAggregate() const
{
    return false;
}

void ulvoIdentifiedAudioDevice::refresh() { }
