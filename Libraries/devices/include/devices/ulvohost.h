#pragma once
// The audio host: the state node "Host" that owns the device manager and the
// device identifier, publishes the device choices under "/Host/" (the
// sorted device list with "Default Device", buffer sizes, sample rates,
// upsampling rates, MIDI inputs, control panel and restart triggers, input
// channel and warning, audio-thread load), keeps them in
// "DeviceConfiguration.json" in the user data folder (path key
// "UserDataDir"), starts the chosen output device and the MIDI inputs, and
// follows device changes: a device that goes away falls back to "Default
// Device", keeping the rate and size where the new device offers them.
//
// It is the callback of every device it opens. Each audio block: the
// outputs are zeroed, the client is told of a new sample rate until it
// accepts it, and the block reaches the client in pieces of at most
// maxFrames() frames with the render start time of each piece; the share of
// the block's time spent rendering is published as "AudioThreadLoad" by
// idle(). Until a client is set the outputs stay silent.
//
// Built, initialised, idled and destroyed on the main thread; device-list
// events may arrive on other threads and are only recorded for idle(). The
// audio callback allocates, locks and logs nothing.

#include "devices/ulvoaudiodevice.h"
#include "devices/ulvodeviceidentifier.h"
#include "devices/ulvodevicemanager.h"

#include "state/statemap.h"
#include "state/statenode.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class StateMap;
class TranslatorFactory;
class ulvoClient;

class ulvoHost : public RefcountedStateNode, public ulvoDeviceCallback, public ulvoDeviceListObserver
{
public:
    static constexpr const char* kDeviceConfigurationFileName = "DeviceConfiguration.json";
    static constexpr const char* kDefaultDevice = "Default Device";
    // Frames of one call of the client unless set otherwise; longer device blocks are split.
    static constexpr unsigned kMaxFrames = 1024;
    // Channel pointers made ahead for split blocks (more when a device has more).
    static constexpr int kInitialChannels = 6;

    // `map` null: the host makes a state map of its own (a metered one when
    // `metered`). `offline`: the null device renders on demand and MIDI has
    // loopback ports only (tests).
    ulvoHost(std::map<std::string, std::string> paths, StateMap* map, bool metered, bool offline = false);
    ~ulvoHost() override;

    // Reads the saved configuration, creates the device manager and the
    // identifier, registers the "/Host/" properties, starts the chosen
    // output device and the MIDI inputs.
    void init(const QString& version);

    ulvoDeviceManager* deviceManager() const { return m_deviceManager.get(); }
    ulvoDeviceIdentifier* identifier() const { return m_identifier.get(); }
    ulvoCombinedDevice* currentAudioDevice() const;
    // The path stored under `name`, empty when absent.
    std::string path(const std::string& name) const;
    void setDefaultBufferSize(int frames) { m_defaultBufferSize = frames; }

    // The device choices: "Default Device" and the identified units with an
    // audio part, sorted ("Default" and "Audio::Default" first); empty
    // without identified units.
    QStringList deviceList() const;

    // Main-thread idle work: the manager's, device changes recorded since
    // the last call (one kind a call), the load figure.
    void idle();
    // Applies the choice of "/Host/AudioDevices" (again when `force`).
    void updateAudioDeviceChanged(bool force);
    // Lists the devices anew after a device-list change.
    void deviceListChanged();
    // Starts the MIDI inputs with the host as callback and lists them.
    void midiDeviceListChanged();
    void updatePropertiesForCurrentAudioDevice();
    void stateChanged(Property* property) override;

    // Attaches the render client (null detaches); returns once the device
    // threads no longer use the previous one.
    void setClient(ulvoClient* client);
    ulvoClient* client() const { return m_client.load(std::memory_order_acquire); }
    unsigned maxFrames() const { return static_cast<unsigned>(m_maxFrames.load(std::memory_order_relaxed)); }
    // At least 1.
    void setMaxFrames(long frames);
    // Monotonic time at the start of the piece being rendered, in ns.
    double absoluteTimeAtRenderStartinNanoSeconds() const noexcept;
    // The last load figure (share of a block's time spent rendering).
    float audioThreadLoad() const { return m_load.load(std::memory_order_relaxed); }

    // ulvoDeviceCallback
    void audio(
        ulvoAudioDevice* device, int numInputs, float** inputs, int numOutputs, float** outputs, int frames) override;
    void midi(ulvoMidiInDevice* device, int count, ulvoMidiMessage* messages) override;
    // Device-list events of the manager (any thread).
    void notifyObserver(ulvoDeviceListObserverEventType event, ulvoDeviceListObservable* source) override;

private:
    struct ChannelArray {
        std::unique_ptr<float*[]> pointers;
        int capacity = 0;
    };

    ulvo::refptr<Property> registerHostProperty(const char* name, const State& initial, int options, bool observed);
    QString selectedText(const ulvo::refptr<Property>& property) const;
    int selectedIndex(const ulvo::refptr<Property>& property) const;
    void select(const ulvo::refptr<Property>& property, const QString& text) const;
    void replaceList(const ulvo::refptr<Property>& property, const QStringList& entries, int index, int defaultIndex);
    void switchOff(const ulvo::refptr<Property>& property) const;
    bool triggerOn(const ulvo::refptr<Property>& property) const;
    // Sizes the channel pointer arrays to the device's channels; only while it is stopped.
    void sizeChannelArrays();
    void startCombinedDevice();
    // A saved choice of rate or size applied when the device offers it.
    void applyRestoredChoice(
        const ulvo::refptr<Property>& property, const QStringList& offered, int initialIndex, bool rate);
    void saveConfiguration();
    void measureLoad(int frames, std::int64_t startNs);

    ulvo::refptr<ulvoDeviceManager> m_deviceManager;
    std::atomic<ulvoClient*> m_client { nullptr };
    std::atomic<int> m_callbacksInClient { 0 };
    const std::map<std::string, std::string> m_paths;
    const bool m_offline;

    ulvo::refptr<Property> m_audioDevices;
    ulvo::refptr<Property> m_audioInputChannel;
    ulvo::refptr<Property> m_midiInDevices;
    ulvo::refptr<Property> m_bufferSizes;
    ulvo::refptr<Property> m_sampleRates;
    ulvo::refptr<Property> m_upSampleRates;
    ulvo::refptr<Property> m_controlPanel;
    ulvo::refptr<Property> m_restart;
    ulvo::refptr<Property> m_inputWarning;
    ulvo::refptr<Property> m_threadLoad;

    std::unique_ptr<ulvoDeviceIdentifier> m_identifier;
    int m_lastAppliedIndex = -1;

    // Render path.
    std::atomic<ulvoCombinedDevice*> m_combined { nullptr };
    std::atomic<long> m_maxFrames { kMaxFrames };
    ChannelArray m_inputs;
    ChannelArray m_outputs;
    std::atomic<float> m_load { 0.0f };
    float m_loadBlockMs = 0.0f;
    float m_loadAccumulatedMs = 0.0f;
    int m_loadBlocks = 0;
    std::atomic<std::int64_t> m_renderStartNs { 0 };

    std::atomic<bool> m_defaultOutputChanged { false };
    std::atomic<bool> m_defaultInputChanged { false };
    std::atomic<bool> m_audioDeviceListChanged { false };
    // Whether "Default Device" is the applied choice (read by notifyObserver).
    std::atomic<bool> m_defaultChosen { false };
    std::atomic<unsigned> m_acceptedSampleRate { 0 };
    int m_defaultBufferSize = 512;
    QString m_version;
};
