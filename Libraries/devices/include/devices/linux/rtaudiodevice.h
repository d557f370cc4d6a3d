#pragma once
// Audio hardware through RtAudio (ALSA, PulseAudio or JACK, one API at a
// time). One RtAudioDevice owns the stream of one hardware device; the
// enumerator lists it as up to two objects that share it, an RtAudioInDevice
// when it has input channels and an RtAudioOutDevice when it has outputs.
// An RtAudioDevice can also join the output of one device and the input of
// another of the same API into one duplex stream.
//
// Devices are known by name: RtAudio numbers them by position, and the
// numbers shift when devices come and go, so every scan rebinds each name to
// its current number (RtAudioBinding), and opening checks the name again.
//
// The stream is opened as 32-bit float, non-interleaved: the callback gets
// channel c at base + c * frames. Rate and buffer size are set inside the
// reconfiguration bracket, by closing the stream and opening it again; the
// rate reported is read back from the stream, so a set that fails answers
// false and keeps the rate that runs. A lost stream is reopened by idle, or
// when the device list next changes.
//
// Main thread only, but sampleRate() and bufferSize(), which any thread reads.

#include "devices/linux/linuxaudiodevice.h"

#include "ulvo/realtimescope.h"

#include <memory>
#include <string>
#include <vector>

namespace ulvoAudio
{

// A device of the API by name, with its current RtAudio number (-1: absent
// since the last scan). Shared by the enumerator and the devices that open it.
struct RtAudioBinding {
    std::string name;
    int index = -1;
    int channels = 0;
    // Streams that hold the device open; while one does, a failed probe
    // does not remove it from the list.
    int openStreams = 0;
};

struct RtAudioDeviceSetup;

} // namespace ulvoAudio

class RtAudioDevice : public LinuxAudioDevice
{
public:
    explicit RtAudioDevice(const ulvoAudio::RtAudioDeviceSetup& setup);
    ~RtAudioDevice() override;

    // ulvoDevice
    std::string name() const override;
    std::string internalName() const override;
    Type deviceType() const override { return kAudioOut; }
    bool hasControlPanel() const override { return false; }
    void controlPanel() override { }

    // ulvoAudioDevice
    // The output channels (a device without outputs: its inputs).
    int numberOfChannels() const override;
    unsigned sampleRate() const override;
    unsigned bufferSize() const override;
    std::vector<unsigned> supportedSampleRates() const override;
    std::vector<unsigned> supportedBufferSizes() const override;
    bool setSampleRate(unsigned rate) override;
    bool setBufferSize(unsigned frames) override;
    bool start() override;
    void stop() override;

    // LinuxAudioDevice
    std::string apiName() const override;
    void setCallback(ulvoDeviceCallback* callback) override;
    ulvoDeviceCallback* callback() const override;
    int numberOfInputChannels() const override;
    int numberOfOutputChannels() const override;
    const void* hardwareIdentity() const override { return this; }
    bool isRunning() const override;
    void idle() override;

    // The RtAudio::Api of the device.
    int api() const;
    const std::shared_ptr<ulvoAudio::RtAudioBinding>& outputBinding() const;
    const std::shared_ptr<ulvoAudio::RtAudioBinding>& inputBinding() const;
    // What the enumerator found in its last scan.
    void updateOffer(std::vector<unsigned> rates, std::vector<unsigned> sizes);
    // After a scan: a stream lost earlier is reopened when its device is back.
    void devicesChanged();
    // The blocks the stream called back for since construction.
    std::uint64_t blocks() const;
    ulvo::RealtimeScope::Counts realtimeCounts() const;

private:
    bool openStream();
    bool changeFormat(unsigned rate, unsigned frames, const char* failure);
    void reopenLostStream();

    struct Private;
    std::unique_ptr<Private> d;
};

// The shared part of the input and the output object of one hardware device:
// everything but the direction goes to the RtAudioDevice.
class RtAudioDeviceBase : public virtual LinuxAudioDevice
{
public:
    explicit RtAudioDeviceBase(ulvo::refptr<RtAudioDevice> device);
    ~RtAudioDeviceBase() override;

    std::string name() const override { return m_device->name(); }
    std::string internalName() const override { return m_device->internalName(); }
    bool hasControlPanel() const override { return false; }
    void controlPanel() override { }

    unsigned sampleRate() const override { return m_device->sampleRate(); }
    unsigned bufferSize() const override { return m_device->bufferSize(); }
    std::vector<unsigned> supportedSampleRates() const override { return m_device->supportedSampleRates(); }
    std::vector<unsigned> supportedBufferSizes() const override { return m_device->supportedBufferSizes(); }
    bool setSampleRate(unsigned rate) override { return m_device->setSampleRate(rate); }
    bool setBufferSize(unsigned frames) override { return m_device->setBufferSize(frames); }
    bool start() override { return m_device->start(); }
    void stop() override { m_device->stop(); }
    // The enumerator sets it from each scan.
    bool isDefaultDevice() const override { return m_isDefault; }
    void setIsDefaultDevice(bool isDefault) override { m_isDefault = isDefault; }

    std::string apiName() const override { return m_device->apiName(); }
    void setCallback(ulvoDeviceCallback* callback) override { m_device->setCallback(callback); }
    ulvoDeviceCallback* callback() const override { return m_device->callback(); }
    int numberOfInputChannels() const override { return m_device->numberOfInputChannels(); }
    int numberOfOutputChannels() const override { return m_device->numberOfOutputChannels(); }
    const void* hardwareIdentity() const override { return m_device.get(); }
    bool isRunning() const override { return m_device->isRunning(); }
    bool reconfigure(const std::function<bool()>& work) override { return m_device->reconfigure(work); }
    std::uint64_t restarts() const override { return m_device->restarts(); }
    void idle() override { m_device->idle(); }

    const ulvo::refptr<RtAudioDevice>& device() const { return m_device; }

private:
    const ulvo::refptr<RtAudioDevice> m_device;
    bool m_isDefault = false;
};

class RtAudioInDevice : public RtAudioDeviceBase, public virtual ulvoAudioInDevice
{
public:
    using RtAudioDeviceBase::RtAudioDeviceBase;
    Type deviceType() const override { return kAudioIn; }
    int numberOfChannels() const override { return numberOfInputChannels(); }
};

class RtAudioOutDevice : public RtAudioDeviceBase, public virtual ulvoAudioOutDevice
{
public:
    using RtAudioDeviceBase::RtAudioDeviceBase;
    Type deviceType() const override { return kAudioOut; }
    int numberOfChannels() const override { return numberOfOutputChannels(); }
    // One stream over this output and the input of `input`, when it is an
    // RtAudioInDevice of the same API: rates both offer, this one as master.
    ulvo::refptr<LinuxAudioDevice> createDuplexDevice(LinuxAudioDevice* input, ulvoDeviceCallback* callback) override;
};
