#pragma once
// Building a whole engine over a real state map for the engine tests: the
// configuration keys every engine reads, the client's locations in a user
// data folder, the timer and the engine, and the orderly way down.

#include "engine/preferences/locationcontrol.h"
#include "engine/timer/vantortimer.h"
#include "engine/vantorengine.h"

#include "devices/ulvodevice.h"
#include "devices/ulvonullaudiodevice.h"
#include "state/statemap.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QString>

#include <memory>
#include <string>

namespace enginetest
{

inline void configure(StateMap& map, const std::string& key, const std::string& value)
{
    map.registerProperty("/Configuration/" + key, StringTranslator::createInitialState(value.c_str(), false), true);
}

// The idle thread, the configuration's name and deck count, and the quit
// switch an engine looks up while it builds.
inline void registerBasics(StateMap& map, const std::string& name, const std::string& decks)
{
    map.captureIdleThreadId();
    configure(map, "Name", name);
    configure(map, "NumberOfDecks", decks);
    map.registerProperty(
        "/Client/Quit", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), true);
}

// Fills a host's `client`, `locations`, `timer` and `engine` over its `map`,
// with the user data in `userData`. The engine is built, not initialised.
template <class Host> void buildEngine(Host& host, const QString& userData)
{
    host.client = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Client", host.map.get(), false));
    host.locations = ulvo::refptr<LocationControl>(new LocationControl(host.client.get(), host.map.get()));
    host.client->addChildNode(host.locations.get());
    host.locations->initFirstStage(userData);
    host.timer = std::make_unique<VantorTimer>(host.map.get());
    host.engine
        = ulvo::refptr<VantorEngine>(new VantorEngine(host.map.get(), host.timer.get(), nullptr, host.locations.get()));
}

inline void shutDown(const ulvo::refptr<VantorEngine>& engine)
{
    if (!engine)
        return;
    engine->prepareExit();
    engine->cleanForDestruction(true);
}

// Hands a device's blocks to the engine's main output.
class EngineCallback : public ulvoDeviceCallback
{
public:
    explicit EngineCallback(VantorEngine* engine)
        : m_engine(engine)
    {
    }
    void audio(ulvoAudioDevice*, int, float**, int outputs, float** buffers, int frames) override
    {
        if (outputs < 2)
            return;
        float* main[2] = { buffers[0], buffers[1] };
        m_engine->audio(main, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, frames);
    }
    void midi(ulvoMidiInDevice*, int, ulvoMidiMessage*) override { }

private:
    VantorEngine* const m_engine;
};

// The built engine on a started null device: 44.1 kHz, 512-frame blocks.
// The device stops and lets go of the engine's callback as it goes.
struct OfflineDevice {
    explicit OfflineDevice(VantorEngine* engine)
        : callback(engine)
    {
    }
    ~OfflineDevice()
    {
        device.stop();
        device.setCallback(nullptr);
    }
    OfflineDevice(const OfflineDevice&) = delete;
    OfflineDevice& operator=(const OfflineDevice&) = delete;
    [[nodiscard]] bool start()
    {
        if (!device.setSampleRate(44100) || !device.setBufferSize(512))
            return false;
        device.setCallback(&callback);
        return device.start();
    }
    EngineCallback callback;
    ulvoNullAudioDevice device { ulvoNullAudioDevice::kDefaultName, 2, 0, true };
};

} // namespace enginetest
