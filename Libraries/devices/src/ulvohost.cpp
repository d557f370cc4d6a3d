#include "devices/ulvohost.h"

#include "devices/ulvoclient.h"

#include "state/files/statedeserializer.h"
#include "state/files/stateserializer.h"
#include "state/idlestatemap.h"
#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/stringlisttranslator.h"

#include <QDir>
#include <QLoggingCategory>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace
{

Q_LOGGING_CATEGORY(log_ulvo_host, "ulvo.host")

const QStringList kSampleRates { QStringLiteral("44100"), QStringLiteral("48000"), QStringLiteral("88200"),
    QStringLiteral("96000") };
const QStringList kBufferSizes { QStringLiteral("64"), QStringLiteral("128"), QStringLiteral("256"),
    QStringLiteral("512"), QStringLiteral("1024"), QStringLiteral("2048") };
constexpr int kDefaultBufferSizeIndex = 4;

StateMap* mapOrOwn(StateMap* map, bool metered)
{
    if (map)
        return map;
    StateMap* own = new IdleStateMap(new TranslatorFactory, nullptr);
    (void)metered;
    own->captureIdleThreadId();
    return own;
}

State listState(const QStringList& entries, int index)
{
    return StringListTranslator::createInitialState(index, index, entries, 0, false);
}

std::int64_t monotonicNs() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

ulvoHost::ulvoHost(std::map<std::string, std::string> paths, StateMap* map, bool metered, bool offline)
    : RefcountedStateNode(nullptr, "Host", mapOrOwn(map, metered), false)
    , m_paths(std::move(paths))
    , m_offline(offline)
{
}

ulvoHost::~ulvoHost()
{
    setClient(nullptr);
    if (m_deviceManager) {
        m_deviceManager->removeObserver(this);
        m_deviceManager->closeAudioDevice();
    }
    saveConfiguration();
}

void ulvoHost::init(const QString& version)
{
    m_version = version;
    const ulvo::refptr<StateMap> map = stateMap();
    const QString folder = QString::fromStdString(path("UserDataDir"));
    if (!folder.isEmpty()) {
        ulvo::refptr<StateDeSerializer> deserializer(new StateDeSerializer(map.get(), version, false, nullptr));
        const QJsonObject root = deserializer->rootFromFile(QDir(folder).filePath(kDeviceConfigurationFileName));
        if (!root.isEmpty() && deserializer->setupForReading(root))
            map->setStateDeSerializer(deserializer.get());
    }
    m_deviceManager = ulvo::refptr<ulvoDeviceManager>(new ulvoDeviceManager(this, m_offline));
    m_deviceManager->addObserver(this);

    m_audioDevices = registerProperty("AudioDevices", listState({}, 0), Listed);
    m_sampleRates = registerProperty("AudioDeviceSampleRates", listState(kSampleRates, 0), Listed);
    m_upSampleRates = registerProperty("AudioDeviceUpSampleRates", listState(kSampleRates, 0), Listed);
    m_bufferSizes
        = registerProperty("AudioDeviceBufferSizes", listState(kBufferSizes, kDefaultBufferSizeIndex), Listed);
    updateDeviceList();
    // Saved choices that are no longer offered fall back to the defaults.
    for (const auto& [property, entries, fallback] :
        { std::make_tuple(m_sampleRates, kSampleRates, 0), std::make_tuple(m_upSampleRates, kSampleRates, 0),
            std::make_tuple(m_bufferSizes, kBufferSizes, kDefaultBufferSizeIndex) }) {
        const int index = static_cast<int>(entries.indexOf(currentText(property)));
        map->sendStateReplace(property.get(), listState(entries, index >= 0 ? index : fallback));
    }
    for (const ulvo::refptr<Property>& property : { m_audioDevices, m_sampleRates, m_bufferSizes })
        property->addObserver(this);
    openChosenDevice();
}

void ulvoHost::updateDeviceList()
{
    if (!m_deviceManager || !m_audioDevices)
        return;
    QStringList names;
    for (const ulvo::refptr<ulvoAudioDevice>& device : m_deviceManager->audioDevices())
        names << QString::fromStdString(device->name());
    int index = static_cast<int>(names.indexOf(currentText(m_audioDevices)));
    // Nothing chosen yet, or the chosen device is gone: the system's default.
    if (index < 0)
        if (const ulvo::refptr<ulvoAudioDevice> device = m_deviceManager->defaultOutputDevice())
            index = static_cast<int>(names.indexOf(QString::fromStdString(device->name())));
    stateMap()->sendStateReplace(m_audioDevices.get(), listState(names, std::max(index, 0)));
}

QString ulvoHost::currentText(const ulvo::refptr<Property>& property) const
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    return translator ? translator->string() : QString();
}

void ulvoHost::openChosenDevice()
{
    const QString name = currentText(m_audioDevices);
    const unsigned rate = currentText(m_sampleRates).toUInt();
    const unsigned frames = currentText(m_bufferSizes).toUInt();
    m_openDeviceName = name;
    if (!m_deviceManager->openAudioDevice(name.toStdString(), rate, frames > 0 ? frames : kMaxFrames))
        qCWarning(log_ulvo_host) << "Could not open the audio device" << name;
}

void ulvoHost::stateChanged(Property* property)
{
    if (!m_deviceManager)
        return;
    if (property == m_audioDevices.get()) {
        if (currentText(m_audioDevices) != m_openDeviceName)
            openChosenDevice();
    } else if (property == m_bufferSizes.get()) {
        openChosenDevice();
    } else if (property == m_sampleRates.get()) {
        const ulvo::refptr<ulvoCombinedDevice> current = m_deviceManager->currentAudioDevice();
        const unsigned rate = currentText(m_sampleRates).toUInt();
        if (current && !current->setSampleRate(rate))
            qCWarning(log_ulvo_host) << "The audio device does not take" << rate << "Hz";
    }
}

void ulvoHost::idle()
{
    if (!m_deviceManager)
        return;
    m_deviceManager->idle();
    if (m_deviceListChanged.exchange(false))
        updateDeviceList();
}

void ulvoHost::notifyObserver(ulvoDeviceListObserverEventType event, ulvoDeviceListObservable*)
{
    // 0 and 1 are taken as 4; MIDI events are not the audio list's.
    if (event == kAudioDevicesChanged || event == kAudioInputDevicesChanged || event == kAudioOutputDevicesChanged
        || event == kDefaultOutputDeviceChanged || event == kDefaultInputDeviceChanged)
        m_deviceListChanged.store(true);
}

void ulvoHost::setClient(ulvoClient* client)
{
    m_client.store(client, std::memory_order_seq_cst);
    m_acceptedSampleRate.store(0, std::memory_order_relaxed);
    // The audio thread may still be inside the previous client.
    while (m_callbacksInClient.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
}

std::string ulvoHost::path(const std::string& key) const
{
    const auto found = m_paths.find(key);
    return found == m_paths.end() ? std::string() : found->second;
}

double ulvoHost::absoluteTimeAtRenderStartinNanoSeconds() const noexcept
{
    return static_cast<double>(m_renderStartNs.load(std::memory_order_relaxed));
}

void ulvoHost::midi(ulvoMidiInDevice* device, int count, ulvoMidiMessage* messages)
{
    m_callbacksInClient.fetch_add(1, std::memory_order_seq_cst);
    if (ulvoClient* const client = m_client.load(std::memory_order_seq_cst))
        client->midi(device, count, messages);
    m_callbacksInClient.fetch_sub(1, std::memory_order_seq_cst);
}

void ulvoHost::audio(
    ulvoAudioDevice* device, int numberOfInputs, float** inputs, int numberOfOutputs, float** outputs, int frames)
{
    numberOfOutputs = std::min(numberOfOutputs, kMaxChannels);
    numberOfInputs = std::min(numberOfInputs, kMaxChannels);
    for (int channel = 0; channel < numberOfOutputs; ++channel)
        std::memset(outputs[channel], 0, sizeof(float) * static_cast<std::size_t>(frames));

    m_callbacksInClient.fetch_add(1, std::memory_order_seq_cst);
    ulvoClient* const client = m_client.load(std::memory_order_seq_cst);
    if (client) {
        const unsigned rate = device->sampleRate();
        if (rate != m_acceptedSampleRate.load(std::memory_order_relaxed) && client->sampleRateChanged(rate))
            m_acceptedSampleRate.store(rate, std::memory_order_relaxed);
        float* chunkInputs[kMaxChannels];
        float* chunkOutputs[kMaxChannels];
        for (int offset = 0; offset < frames; offset += static_cast<int>(kMaxFrames)) {
            const int chunk = std::min(frames - offset, static_cast<int>(kMaxFrames));
            for (int channel = 0; channel < numberOfInputs; ++channel)
                chunkInputs[channel] = inputs[channel] + offset;
            for (int channel = 0; channel < numberOfOutputs; ++channel)
                chunkOutputs[channel] = outputs[channel] + offset;
            m_renderStartNs.store(monotonicNs(), std::memory_order_relaxed);
            client->audio(device, numberOfInputs, numberOfInputs > 0 ? chunkInputs : nullptr, numberOfOutputs,
                numberOfOutputs > 0 ? chunkOutputs : nullptr, chunk);
        }
    }
    m_callbacksInClient.fetch_sub(1, std::memory_order_seq_cst);
}

void ulvoHost::saveConfiguration()
{
    const QString folder = QString::fromStdString(path("UserDataDir"));
    if (folder.isEmpty() || !m_audioDevices)
        return;
    QDir().mkpath(folder);
    ulvo::refptr<StateSerializer> serializer(new StateSerializer(stateMap().get()));
    if (!serializer->saveToFile(
            QDir(folder).filePath(kDeviceConfigurationFileName), { QStringLiteral("/Host/") }, m_version))
        qCWarning(log_ulvo_host) << "Could not save the device configuration in" << folder;
}
