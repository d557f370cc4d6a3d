#pragma once
// The audio host: the state node "Host" that owns the device manager, opens
// the audio device chosen in "/Host/AudioDevices" at the rate and block size
// chosen in "/Host/AudioDeviceSampleRates" and "/Host/AudioDeviceBufferSizes",
// and hands every block of the device to its render client.
//
// The choices are restored from "DeviceConfiguration.json" in the user data
// folder (path key "UserDataDir") by init() and saved there when the host is
// destroyed. Until a client is set the outputs stay silent.
//
// Built, initialised, observed and destroyed on the main thread; the audio
// callback runs on the device's thread and allocates, locks and logs nothing.

#include "devices/ulvoaudiodevice.h"
#include "devices/ulvodevicemanager.h"

#include "state/statenode.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

class StateMap;
class ulvoClient;

class ulvoHost : public RefcountedStateNode, private ulvoDeviceCallback, private ulvoDeviceListObserver
{
public:
    static constexpr const char* kDeviceConfigurationFileName = "DeviceConfiguration.json";
    // Frames of one call of the client; longer device blocks are split.
    static constexpr unsigned kMaxFrames = 1024;
    // Most device channels a block may carry.
    static constexpr int kMaxChannels = 64;

    // `map` null: the host makes a state map of its own. `offline`: the
    // null device renders on demand (tests).
    ulvoHost(std::map<std::string, std::string> paths, StateMap* map, bool metered, bool offline = false);
    ~ulvoHost() override;

    // Reads the saved device configuration, creates the device manager,
    // registers the "/Host/Audio*" lists and opens the chosen audio device.
    void init(const QString& version);

    ulvoDeviceManager* deviceManager() const { return m_deviceManager.get(); }
    // Attaches the render client (null detaches); returns once the audio
    // thread no longer uses the previous one.
    void setClient(ulvoClient* client);
    ulvoClient* client() const { return m_client.load(std::memory_order_acquire); }

    // The path stored under `key`, empty when absent.
    std::string path(const std::string& key) const;
    unsigned maxFrames() const { return kMaxFrames; }
    // Monotonic time at the start of the block being rendered, in ns.
    double absoluteTimeAtRenderStartinNanoSeconds() const noexcept;

    // Main-thread idle work of the device manager; lists the devices again
    // after the device list changed.
    void idle();
    // Lists the device manager's audio devices again (after a device was added).
    void updateDeviceList();

    void stateChanged(Property* property) override;

private:
    void audio(ulvoAudioDevice* device, int numberOfInputs, float** inputs, int numberOfOutputs, float** outputs,
        int frames) override;
    void midi(ulvoMidiInDevice* device, int count, ulvoMidiMessage* messages) override;
    // Device-list events of the device manager: recorded for idle().
    void notifyObserver(ulvoDeviceListObserverEventType event, ulvoDeviceListObservable* source) override;
    void openChosenDevice();
    QString currentText(const ulvo::refptr<Property>& property) const;
    void saveConfiguration();

    const std::map<std::string, std::string> m_paths;
    const bool m_offline;
    ulvo::refptr<ulvoDeviceManager> m_deviceManager;
    QString m_version;
    ulvo::refptr<Property> m_audioDevices;
    ulvo::refptr<Property> m_sampleRates;
    ulvo::refptr<Property> m_upSampleRates;
    ulvo::refptr<Property> m_bufferSizes;
    QString m_openDeviceName;
    std::atomic<ulvoClient*> m_client { nullptr };
    std::atomic<int> m_callbacksInClient { 0 };
    std::atomic<unsigned> m_acceptedSampleRate { 0 };
    std::atomic<std::int64_t> m_renderStartNs { 0 };
    std::atomic<bool> m_deviceListChanged { false };
};
