#include "devices/ulvohost.h"

#include "devices/ulvoclient.h"
#include "devices/ulvodevicemanagerlegacyhelper.h"

#include "state/files/statedeserializer.h"
#include "state/files/stateserializer.h"
#include "state/idlestatemap.h"
#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>

namespace
{

StateMap* mapOrOwn(StateMap* map, bool metered)
{
    if (map)
        return map;
    StateMap* own = metered ? new MeteredIdleStateMap(new TranslatorFactory, nullptr)
                            : new IdleStateMap(new TranslatorFactory, nullptr);
    own->captureIdleThreadId();
    return own;
}

std::int64_t monotonicNs() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QStringList asTexts(const std::vector<unsigned>& values)
{
    QStringList texts;
    for (unsigned value : values)
        texts << QString::number(value);
    return texts;
}

// "Default" and "Audio::Default" before everything, the rest by character code.
bool deviceListOrder(const QString& a, const QString& b)
{
    const auto front = [](const QString& text) {
        return text == QLatin1String("Default") || text == QLatin1String("Audio::Default");
    };
    if (front(a) != front(b))
        return front(a);
    return a < b;
}

// The last position whose value is `current`, 0 when none.
int positionOf(const std::vector<unsigned>& values, unsigned current)
{
    int index = 0;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] == current)
            index = static_cast<int>(i);
    return index;
}

} // namespace

ulvoHost::ulvoHost(std::map<std::string, std::string> paths, StateMap* map, bool metered, bool offline)
    : RefcountedStateNode(nullptr, "Host", mapOrOwn(map, metered), false)
    , m_paths(std::move(paths))
    , m_offline(offline)
{
    // Made before any device runs; resized only while the device is stopped.
    m_inputs = { std::make_unique<float*[]>(kInitialChannels), kInitialChannels };
    m_outputs = { std::make_unique<float*[]>(kInitialChannels), kInitialChannels };
}

ulvoHost::~ulvoHost()
{
    // No device-list event or property change reaches the host from here on.
    if (m_deviceManager)
        m_deviceManager->removeObserver(this);
    for (const ulvo::refptr<Property>& property : { m_audioDevices, m_audioInputChannel, m_midiInDevices, m_bufferSizes,
             m_sampleRates, m_upSampleRates, m_controlPanel, m_restart })
        if (property)
            property->removeObserver(this);
    setClient(nullptr);
    saveConfiguration();
    if (m_deviceManager) {
        if (ulvoCombinedDevice* combined = currentAudioDevice())
            combined->stop();
        for (const ulvo::refptr<ulvoDevice>& device : m_deviceManager->devices(ulvoDevice::kMidiIn))
            if (auto* input = dynamic_cast<ulvoMidiInDevice*>(device.get()))
                if (input->currentCallback() == this)
                    input->stop();
    }
    m_combined.store(nullptr, std::memory_order_release);
    m_identifier.reset();
    m_deviceManager = {};
}

ulvo::refptr<Property> ulvoHost::registerHostProperty(
    const char* name, const State& initial, int options, bool observed)
{
    ulvo::refptr<Property> property = registerProperty(name, initial, options);
    if (property && observed)
        property->addObserver(this);
    return property;
}

void ulvoHost::init(const QString& version)
{
    m_version = version;
    const ulvo::refptr<StateMap> map = stateMap();
    const QString folder = QString::fromStdString(path("UserDataDir"));
    ulvo::refptr<StateDeSerializer> deserializer;
    if (!folder.isEmpty()) {
        deserializer = ulvo::refptr<StateDeSerializer>(new StateDeSerializer(map.get(), version, false, nullptr));
        const QJsonObject root = deserializer->rootFromFile(QDir(folder).filePath(kDeviceConfigurationFileName));
        if (!root.isEmpty() && deserializer->setupForReading(root))
            map->setStateDeSerializer(deserializer.get());
        else
            deserializer = {};
    }

    ulvoDeviceManager::Options options;
    options.offline = m_offline;
    options.useSequencer = !m_offline;
    m_deviceManager = ulvo::refptr<ulvoDeviceManager>(new ulvoDeviceManager(this, options));
    m_deviceManager->scanDevices();
    m_deviceManager->addObserver(this);
    m_combined.store(m_deviceManager->currentAudioDevice().get(), std::memory_order_release);

    m_identifier = std::make_unique<ulvoDeviceIdentifier>(m_deviceManager.get(), path("KnownDeviceList"));

    const QStringList devices = deviceList();
    const int defaultIndex = std::max(0, static_cast<int>(devices.indexOf(QLatin1String(kDefaultDevice))));
    m_audioDevices = registerHostProperty("AudioDevices",
        StringListTranslator::createInitialState(defaultIndex, defaultIndex, devices, 0, false), Listed, false);
    // A saved choice that is no longer listed falls back to "Default Device".
    int chosen = static_cast<int>(devices.indexOf(selectedText(m_audioDevices)));
    replaceList(m_audioDevices, devices, chosen >= 0 ? chosen : defaultIndex, defaultIndex);
    m_audioDevices->addObserver(this);
    m_controlPanel = registerHostProperty(
        "AudioDeviceControlPanel", ActionTriggerTranslator::createInitialState(false, false, "Off", "On"), 0, true);

    updateAudioDeviceChanged(true);

    m_audioInputChannel = registerHostProperty(
        "AudioInputChannel", StringListTranslator::createInitialState(0, 0, QStringList(), 0, false), Listed, true);
    m_midiInDevices = registerHostProperty(
        "MidiInDevices", StringListTranslator::createInitialState(0, 0, QStringList(), 0, false), Listed | Force, true);

    ulvoCombinedDevice* const combined = currentAudioDevice();
    const QStringList sizes = combined ? asTexts(combined->supportedBufferSizes()) : QStringList();
    int sizeIndex = static_cast<int>(sizes.indexOf(QString::number(m_defaultBufferSize)));
    if (sizeIndex < 0)
        sizeIndex = std::max(0, static_cast<int>(sizes.indexOf(QStringLiteral("512"))));
    const QStringList rates = combined ? asTexts(combined->supportedSampleRates()) : QStringList();
    int rateIndex = combined ? static_cast<int>(rates.indexOf(QString::number(combined->sampleRate()))) : 0;
    if (rateIndex < 0)
        rateIndex = std::max(0, static_cast<int>(rates.indexOf(QStringLiteral("44100"))));
    m_bufferSizes = registerHostProperty("AudioDeviceBufferSizes",
        StringListTranslator::createInitialState(sizeIndex, sizeIndex, sizes, 0, false), Listed, false);
    m_sampleRates = registerHostProperty("AudioDeviceSampleRates",
        StringListTranslator::createInitialState(rateIndex, rateIndex, rates, 0, false), Listed, false);
    const QStringList upRates = combined ? asTexts(combined->supportedUpsamplingRates()) : QStringList();
    m_upSampleRates = registerHostProperty(
        "AudioDeviceUpSampleRates", StringListTranslator::createInitialState(-1, -1, upRates, 0, false), 0, false);
    // The saved choices are shown against what the device offers now and
    // set on it; the initial positions stand where they are not offered.
    applyRestoredChoice(m_bufferSizes, sizes, sizeIndex, false);
    applyRestoredChoice(m_sampleRates, rates, rateIndex, true);
    for (const ulvo::refptr<Property>& property : { m_bufferSizes, m_sampleRates, m_upSampleRates })
        if (property)
            property->addObserver(this);

    m_inputWarning = registerHostProperty(
        "AudioInputWarning", StringTranslator::createInitialState(std::string(), false), Listed | Force, false);
    m_threadLoad = registerHostProperty("AudioThreadLoad",
        NormalizedFloatTranslator::createInitialState(
            0.0f, 0.0f, 0.0f, 100.0f, 0.0f, "%.0f %%", NormalizedFloatTranslator::kLinear),
        0, false);
    m_restart = registerHostProperty(
        "RestartCurrentAudioDevice", ActionTriggerTranslator::createInitialState(false, false, "Off", "On"), 0, true);

    // Nothing registered later is restored from this file.
    if (deserializer) {
        deserializer->reset();
        map->setStateDeSerializer(nullptr);
    }
    midiDeviceListChanged();
}

void ulvoHost::applyRestoredChoice(
    const ulvo::refptr<Property>& property, const QStringList& offered, int initialIndex, bool rate)
{
    if (!property)
        return;
    int index = static_cast<int>(offered.indexOf(selectedText(property)));
    if (index < 0)
        index = initialIndex;
    replaceList(property, offered, index, initialIndex);
    ulvoCombinedDevice* const combined = currentAudioDevice();
    if (!combined || index < 0 || index >= offered.size())
        return;
    const unsigned value = offered[index].toUInt();
    const bool taken = rate ? combined->setSampleRate(value) : combined->setBufferSize(value);
    if (!taken) {
        // The property shows what the device runs at.
        const std::vector<unsigned> values = rate ? combined->supportedSampleRates() : combined->supportedBufferSizes();
        replaceList(property, offered, positionOf(values, rate ? combined->sampleRate() : combined->bufferSize()),
            initialIndex);
    }
}

ulvoCombinedDevice* ulvoHost::currentAudioDevice() const
{
    return m_deviceManager ? m_deviceManager->currentAudioDevice().get() : nullptr;
}

std::string ulvoHost::path(const std::string& name) const
{
    const auto found = m_paths.find(name);
    return found == m_paths.end() ? std::string() : found->second;
}

QStringList ulvoHost::deviceList() const
{
    QStringList list;
    if (!m_deviceManager || !m_identifier)
        return list;
    const ulvoIdentifiedDevices entries = m_identifier->devices();
    if (entries.empty())
        return list;
    list << QLatin1String(kDefaultDevice);
    for (const ulvo::refptr<ulvoIdentifiedDevice>& entry : entries)
        if (entry->audio)
            list << QString::fromStdString(entry->name());
    std::stable_sort(list.begin(), list.end(), deviceListOrder);
    return list;
}

QString ulvoHost::selectedText(const ulvo::refptr<Property>& property) const
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    return translator ? translator->string() : QString();
}

int ulvoHost::selectedIndex(const ulvo::refptr<Property>& property) const
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    const auto* list = qobject_cast<StringListTranslator*>(translator.get());
    return list ? list->currentIdx() : -1;
}

void ulvoHost::select(const ulvo::refptr<Property>& property, const QString& text) const
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    if (auto* list = qobject_cast<StringListTranslator*>(translator.get()))
        list->setString(text);
}

void ulvoHost::replaceList(
    const ulvo::refptr<Property>& property, const QStringList& entries, int index, int defaultIndex)
{
    if (property)
        stateMap()->sendStateReplace(
            property.get(), StringListTranslator::createInitialState(index, defaultIndex, entries, 0, false));
}

bool ulvoHost::triggerOn(const ulvo::refptr<Property>& property) const
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    const auto* trigger = qobject_cast<TwoStateTranslator*>(translator.get());
    return trigger && trigger->state();
}

void ulvoHost::switchOff(const ulvo::refptr<Property>& property) const
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    if (auto* trigger = qobject_cast<TwoStateTranslator*>(translator.get()))
        trigger->toggle(false);
}

void ulvoHost::sizeChannelArrays()
{
    ulvoCombinedDevice* const combined = currentAudioDevice();
    if (!combined)
        return;
    int inputs = kInitialChannels;
    int outputs = kInitialChannels;
    for (const ulvo::refptr<ulvoDevice>& device : combined->inputDevices())
        if (const auto* audio = dynamic_cast<const ulvoAudioDevice*>(device.get()))
            inputs = std::max(inputs, audio->numberOfChannels());
    for (const ulvo::refptr<ulvoDevice>& device : combined->outputDevices())
        if (const auto* audio = dynamic_cast<const ulvoAudioDevice*>(device.get())) {
            outputs = std::max(outputs, audio->numberOfChannels());
            // A duplex device carries its inputs too.
            inputs = std::max(inputs, audio->numberOfChannels());
        }
    if (inputs > m_inputs.capacity)
        m_inputs = { std::make_unique<float*[]>(static_cast<std::size_t>(inputs)), inputs };
    if (outputs > m_outputs.capacity)
        m_outputs = { std::make_unique<float*[]>(static_cast<std::size_t>(outputs)), outputs };
}

void ulvoHost::startCombinedDevice()
{
    ulvoCombinedDevice* const combined = currentAudioDevice();
    if (!combined)
        return;
    sizeChannelArrays();
    if (!combined->start())
        qWarning() << "ulvoHost ( Line:" << __LINE__ << "):"
                   << "The audio device could not be started";
}

void ulvoHost::updateAudioDeviceChanged(bool force)
{
    if (!m_deviceManager || !m_identifier || !m_audioDevices)
        return;
    const int index = selectedIndex(m_audioDevices);
    if (!force && index == m_lastAppliedIndex)
        return;
    const QString text = selectedText(m_audioDevices);
    const std::string platformName = m_identifier->originalName(text.toStdString());
    const bool defaultChosen = text == QLatin1String(kDefaultDevice);
    ulvo::refptr<ulvoDevice> device;
    if (defaultChosen)
        device = ulvo::refptr<ulvoDevice>(m_deviceManager->defaultDevice(ulvoDevice::kAudioOut));
    else
        device = ulvo::refptr<ulvoDevice>(
            ulvoDeviceManagerLegacyHelper::getAudioDeviceByNameFromDeviceManager(m_deviceManager.get(), platformName)
                .get());
    m_defaultChosen.store(defaultChosen, std::memory_order_relaxed);

    ulvoCombinedDevice* const combined = currentAudioDevice();
    if (!device) {
        qWarning() << "void ulvoHost::updateAudioDeviceChanged(bool)"
                   << "Failed to fetch the audio device " << QString::fromStdString(platformName)
                   << " from the device manager.";
    } else if (combined && (!combined->started() || !combined->containsDevice(device.get()))) {
        combined->stop();
        (void)m_deviceManager->addDevice(device.get(), true);
        startCombinedDevice();
    }
    if (index != m_lastAppliedIndex)
        updatePropertiesForCurrentAudioDevice();
    m_lastAppliedIndex = index;
}

void ulvoHost::updatePropertiesForCurrentAudioDevice()
{
    ulvoCombinedDevice* const combined = currentAudioDevice();
    if (!combined) {
        replaceList(m_sampleRates, {}, 0, 0);
        replaceList(m_bufferSizes, {}, 0, 0);
        replaceList(m_upSampleRates, {}, 0, 0);
        return;
    }
    const std::vector<unsigned> sizes = combined->supportedBufferSizes();
    const std::vector<unsigned> rates = combined->supportedSampleRates();
    replaceList(m_sampleRates, asTexts(rates), positionOf(rates, combined->sampleRate()), 0);
    replaceList(m_bufferSizes, asTexts(sizes), positionOf(sizes, combined->bufferSize()), 0);
    replaceList(m_upSampleRates, asTexts(combined->supportedUpsamplingRates()), -1, -1);
    const ulvo::refptr<Translator> panel = m_controlPanel ? m_controlPanel->translator() : ulvo::refptr<Translator>();
    if (auto* trigger = qobject_cast<TwoStateTranslator*>(panel.get()))
        trigger->setEditable(combined->hasControlPanel());
}

void ulvoHost::stateChanged(Property* property)
{
    if (!property || !m_deviceManager)
        return;
    ulvoCombinedDevice* const combined = currentAudioDevice();
    if (property == m_bufferSizes.get() || property == m_sampleRates.get() || property == m_upSampleRates.get()) {
        if (!combined)
            return;
        bool numeric = false;
        const unsigned value = selectedText(ulvo::refptr<Property>(property)).toUInt(&numeric);
        const unsigned chosen = numeric ? value : 0;
        bool taken = false;
        if (property == m_bufferSizes.get())
            taken = combined->setBufferSize(chosen);
        else if (property == m_sampleRates.get())
            taken = combined->setSampleRate(chosen);
        else
            taken = combined->setUpsamplingRate(chosen) || chosen == 0;
        if (!taken && property != m_upSampleRates.get())
            qWarning() << "ulvoHost ( Line:" << __LINE__ << "):"
                       << "The audio device refused" << selectedText(ulvo::refptr<Property>(property));
    } else if (property == m_audioDevices.get()) {
        updateAudioDeviceChanged(false);
    } else if (property == m_audioInputChannel.get()) {
        if (!combined)
            return;
        updatePropertiesForCurrentAudioDevice();
        const ulvo::refptr<Translator> translator = m_audioDevices->translator();
        if (auto* list = qobject_cast<StringListTranslator*>(translator.get()))
            list->setCurrentIdx(list->currentIdx());
        const ulvo::refptr<Translator> warning
            = m_inputWarning ? m_inputWarning->translator() : ulvo::refptr<Translator>();
        if (auto* text = qobject_cast<StringTranslator*>(warning.get()))
            text->setString(QString());
    } else if (property == m_controlPanel.get()) {
        if (!triggerOn(m_controlPanel))
            return;
        if (combined) {
            const ulvo::refptr<ulvoCombinedDevice> device(combined);
            QThreadPool::globalInstance()->start([device] { device->controlPanel(); });
        }
        switchOff(m_controlPanel);
    } else if (property == m_restart.get()) {
        if (!triggerOn(m_restart))
            return;
        if (combined) {
            qCritical() << "Restarting audio ...";
            combined->stop();
            startCombinedDevice();
        }
        switchOff(m_restart);
    }
}

void ulvoHost::notifyObserver(ulvoDeviceListObserverEventType event, ulvoDeviceListObservable*)
{
    switch (event) {
    case kAudioInputDevicesChanged:
    case kAudioOutputDevicesChanged:
    case kAudioDevicesChanged:
        m_audioDeviceListChanged.store(true, std::memory_order_relaxed);
        break;
    case kDefaultInputDeviceChanged:
        if (m_defaultChosen.load(std::memory_order_relaxed))
            m_defaultInputChanged.store(true, std::memory_order_relaxed);
        break;
    case kDefaultOutputDeviceChanged:
        if (m_defaultChosen.load(std::memory_order_relaxed))
            m_defaultOutputChanged.store(true, std::memory_order_relaxed);
        break;
    case kMidiDeviceListChanged:
        if (m_identifier)
            (void)m_identifier->devices();
        midiDeviceListChanged();
        break;
    default:
        break;
    }
}

void ulvoHost::idle()
{
    if (!m_deviceManager)
        return;
    m_deviceManager->idle();
    if (m_audioDeviceListChanged.exchange(false, std::memory_order_relaxed)) {
        updateAudioDeviceChanged(true);
        deviceListChanged();
    } else if (m_defaultOutputChanged.exchange(false, std::memory_order_relaxed)) {
        updateAudioDeviceChanged(true);
    } else {
        m_defaultInputChanged.store(false, std::memory_order_relaxed);
    }
    const float load = std::clamp(m_load.load(std::memory_order_relaxed), 0.0f, 1.0f);
    const ulvo::refptr<Translator> translator = m_threadLoad ? m_threadLoad->translator() : ulvo::refptr<Translator>();
    if (auto* figure = qobject_cast<NormalizedFloatTranslator*>(translator.get()))
        if (figure->value() != load)
            figure->setValue(load);
}

void ulvoHost::deviceListChanged()
{
    if (!m_deviceManager || !m_audioDevices)
        return;
    const QString size = selectedText(m_bufferSizes);
    const QString rate = selectedText(m_sampleRates);
    const QStringList devices = deviceList();
    m_lastAppliedIndex = -1;
    int index = static_cast<int>(devices.indexOf(selectedText(m_audioDevices)));
    if (index < 0)
        index = std::max(0, static_cast<int>(devices.indexOf(QLatin1String(kDefaultDevice))));
    replaceList(m_audioDevices, devices, index, 0);
    // The change applies the choice; when the map delivered none, apply it here.
    if (m_lastAppliedIndex == -1)
        updateAudioDeviceChanged(false);
    const ulvo::refptr<Translator> rates = m_sampleRates ? m_sampleRates->translator() : ulvo::refptr<Translator>();
    if (const auto* list = qobject_cast<StringListTranslator*>(rates.get()))
        if (list->getQStringList().contains(rate))
            select(m_sampleRates, rate);
    const ulvo::refptr<Translator> sizes = m_bufferSizes ? m_bufferSizes->translator() : ulvo::refptr<Translator>();
    if (const auto* list = qobject_cast<StringListTranslator*>(sizes.get()))
        if (list->getQStringList().contains(size))
            select(m_bufferSizes, size);
}

void ulvoHost::midiDeviceListChanged()
{
    if (!m_deviceManager)
        return;
    QStringList started;
    for (const std::string& name :
        ulvoDeviceManagerLegacyHelper::getMIDIDeviceNameListFromDeviceManager(m_deviceManager.get())) {
        const ulvo::refptr<ulvoMidiInDevice> input = m_deviceManager->midiInDevice(name);
        if (!input)
            continue;
        // Inputs the host runs already are listed as well as those it starts now.
        if (input->currentCallback() == this || input->start(this))
            started << QString::fromStdString(input->name());
    }
    replaceList(m_midiInDevices, started, 0, 0);
}

void ulvoHost::saveConfiguration()
{
    if (!m_audioDevices)
        return;
    const QString folder = QString::fromStdString(path("UserDataDir"));
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        qWarning() << "ulvoHost ( Line:" << 89 << "):"
                   << "Couldn't save configuration, folder" << folder << "does not exist!";
        return;
    }
    const ulvo::refptr<StateSerializer> serializer(new StateSerializer(stateMap().get()));
    if (!serializer->saveToFile(
            QDir(folder).filePath(kDeviceConfigurationFileName), { QStringLiteral("/Host/") }, m_version))
        qWarning() << "ulvoHost ( Line:" << __LINE__ << "):"
                   << "Couldn't save configuration in" << folder;
}

void ulvoHost::setClient(ulvoClient* client)
{
    m_client.store(client, std::memory_order_release);
    m_acceptedSampleRate.store(0, std::memory_order_relaxed);
    // A device thread may still be inside the previous client.
    while (m_callbacksInClient.load(std::memory_order_acquire) != 0)
        std::this_thread::yield();
}

void ulvoHost::setMaxFrames(long frames)
{
    m_maxFrames.store(std::max(1L, frames), std::memory_order_relaxed);
}

double ulvoHost::absoluteTimeAtRenderStartinNanoSeconds() const noexcept
{
    return static_cast<double>(m_renderStartNs.load(std::memory_order_relaxed));
}

void ulvoHost::midi(ulvoMidiInDevice* device, int count, ulvoMidiMessage* messages)
{
    m_callbacksInClient.fetch_add(1, std::memory_order_acq_rel);
    if (ulvoClient* const client = m_client.load(std::memory_order_acquire))
        client->midi(device, count, messages);
    m_callbacksInClient.fetch_sub(1, std::memory_order_acq_rel);
}

void ulvoHost::audio(
    ulvoAudioDevice* device, int numInputs, float** inputs, int numOutputs, float** outputs, int frames)
{
    if (frames <= 0)
        return;
    if (outputs)
        for (int channel = 0; channel < numOutputs; ++channel)
            if (outputs[channel])
                std::memset(outputs[channel], 0, sizeof(float) * static_cast<std::size_t>(frames));

    m_callbacksInClient.fetch_add(1, std::memory_order_acq_rel);
    ulvoClient* const client = m_client.load(std::memory_order_acquire);
    if (!client) {
        m_callbacksInClient.fetch_sub(1, std::memory_order_acq_rel);
        return;
    }
    const std::int64_t start = monotonicNs();
    std::int64_t renderStart = start;
    m_renderStartNs.store(renderStart, std::memory_order_relaxed);

    if (ulvoCombinedDevice* const combined = m_combined.load(std::memory_order_acquire)) {
        const unsigned rate = combined->sampleRate();
        if (rate != m_acceptedSampleRate.load(std::memory_order_relaxed) && client->sampleRateChanged(rate))
            m_acceptedSampleRate.store(rate, std::memory_order_relaxed);
    }

    const long maxFrames = std::max(1L, m_maxFrames.load(std::memory_order_relaxed));
    if (frames <= maxFrames) {
        client->audio(device, numInputs, inputs, numOutputs, outputs, frames);
    } else {
        // Channels beyond the arrays made ahead stay silent (never grown here).
        const int inputCount = inputs ? std::min(numInputs, m_inputs.capacity) : numInputs;
        const int outputCount = outputs ? std::min(numOutputs, m_outputs.capacity) : numOutputs;
        float** const pieceInputs = inputs ? m_inputs.pointers.get() : nullptr;
        float** const pieceOutputs = outputs ? m_outputs.pointers.get() : nullptr;
        for (int channel = 0; pieceInputs && channel < inputCount; ++channel)
            pieceInputs[channel] = inputs[channel];
        for (int channel = 0; pieceOutputs && channel < outputCount; ++channel)
            pieceOutputs[channel] = outputs[channel];
        const unsigned rate = m_acceptedSampleRate.load(std::memory_order_relaxed);
        const auto advance = [&](long count) {
            // Without an accepted rate the time stands still.
            if (rate > 0) {
                renderStart += static_cast<std::int64_t>(static_cast<double>(count) * 1e9 / rate);
                m_renderStartNs.store(renderStart, std::memory_order_relaxed);
            }
        };
        long remaining = frames;
        while (maxFrames < remaining) {
            client->audio(device, inputCount, pieceInputs, outputCount, pieceOutputs, static_cast<int>(maxFrames));
            for (int channel = 0; pieceInputs && channel < inputCount; ++channel)
                if (pieceInputs[channel])
                    pieceInputs[channel] += maxFrames;
            for (int channel = 0; pieceOutputs && channel < outputCount; ++channel)
                if (pieceOutputs[channel])
                    pieceOutputs[channel] += maxFrames;
            advance(maxFrames);
            remaining -= maxFrames;
        }
        client->audio(device, inputCount, pieceInputs, outputCount, pieceOutputs, static_cast<int>(remaining));
        advance(remaining);
    }
    measureLoad(frames, start);
    m_callbacksInClient.fetch_sub(1, std::memory_order_acq_rel);
}

void ulvoHost::measureLoad(int frames, std::int64_t startNs)
{
    const unsigned accepted = m_acceptedSampleRate.load(std::memory_order_relaxed);
    const unsigned rate = accepted > 0 ? accepted : ulvoCombinedDevice::kDefaultSampleRate;
    const float blockMs = static_cast<float>(frames) / static_cast<float>(rate) * 1000.0f;
    if (blockMs != m_loadBlockMs) {
        m_loadBlockMs = blockMs;
        m_loadAccumulatedMs = 0.0f;
        m_loadBlocks = 0;
    }
    // About one figure a second of audio, at least one block per figure.
    const int limit = std::max(1, static_cast<int>(rate / static_cast<unsigned>(frames)));
    if (m_loadBlocks < limit) {
        m_loadAccumulatedMs += static_cast<float>(monotonicNs() - startNs) / 1e6f;
        ++m_loadBlocks;
    } else {
        m_load.store(m_loadAccumulatedMs / static_cast<float>(m_loadBlocks) / m_loadBlockMs, std::memory_order_relaxed);
        m_loadAccumulatedMs = 0.0f;
        m_loadBlocks = 0;
    }
}
