#include "devices/linux/rtmidienumerator.h"

#include "sequencerannouncewatcher.h"

#include "devices/devicelogging.h"
#include "devices/linux/midiportnames.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <map>
#include <mutex>

using ulvoMidi::MidiEndpoint;

namespace
{

struct Port {
    MidiEndpoint endpoint;
    PortInfo info;
};

struct Entry {
    MidiEndpoint endpoint;
    PortInfo info;
};

Port sequencerPort(const std::string& rtMidiName)
{
    const ulvoMidi::SequencerPortName parsed = ulvoMidi::parseSequencerPortName(rtMidiName);
    Port port;
    port.endpoint.kind = MidiEndpoint::Kind::kSequencer;
    port.endpoint.address = parsed.address;
    ulvoMidi::MidiPortProperties properties;
    properties.endpointName = parsed.port;
    properties.deviceName = parsed.client;
    properties.model = parsed.client;
    port.info = ulvoMidi::endpointInfo(properties);
    return port;
}

Port loopbackPort(const std::shared_ptr<ulvoMidi::MidiLoopback>& loopback)
{
    const ulvoMidi::MidiLoopback::Options& options = loopback->options();
    Port port;
    port.endpoint.kind = MidiEndpoint::Kind::kLoopback;
    port.endpoint.loopback = loopback;
    port.endpoint.loopbackId = loopback->id();
    ulvoMidi::MidiPortProperties properties;
    properties.endpointName = options.portName.empty() ? options.name : options.portName;
    properties.deviceName = options.deviceName.empty() ? options.name : options.deviceName;
    properties.model = options.modelName ? *options.modelName : *properties.deviceName;
    port.info = ulvoMidi::endpointInfo(properties);
    return port;
}

// Hands change notes from other threads to the enumerator's thread while the
// enumerator lives.
struct ChangeRelay {
    std::mutex mutex;
    QObject* context = nullptr;
    ulvo::weakptr<RtMidiDeviceEnumerator> enumerator;

    void changed()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!context)
            return;
        const ulvo::weakptr<RtMidiDeviceEnumerator> self = enumerator;
        QMetaObject::invokeMethod(
            context,
            [self] {
                if (const ulvo::refptr<RtMidiDeviceEnumerator> e = self.lock())
                    e->scheduleRescan();
            },
            Qt::QueuedConnection);
    }

    void close()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        context = nullptr;
    }
};

} // namespace

struct RtMidiDeviceEnumerator::Private {
    std::shared_ptr<ChangeRelay> relay = std::make_shared<ChangeRelay>();
    Options options;
    std::vector<ulvo::refptr<ulvoDevice>> list;
    std::map<std::string, Entry> inputs;
    std::map<std::string, Entry> outputs;
    std::unique_ptr<QObject> context;
    QTimer* timer = nullptr;
    std::unique_ptr<ulvoMidi::SequencerProbe> probe;
    std::unique_ptr<ulvoMidi::SequencerAnnounceWatcher> announce;
    int loopbackWatch = 0;
    int rebuilds = 0;
    bool sequencer = false;
    bool shuttingDown = false;
};

RtMidiDeviceEnumerator::RtMidiDeviceEnumerator()
    : RtMidiDeviceEnumerator(Options())
{
}

RtMidiDeviceEnumerator::RtMidiDeviceEnumerator(Options options)
    : d(std::make_unique<Private>())
{
    d->options = std::move(options);
    d->context = std::make_unique<QObject>();
    d->timer = new QTimer(d->context.get());
    d->timer->setSingleShot(true);
    d->timer->setInterval(static_cast<int>(d->options.rescanDelay.count()));
    QObject::connect(d->timer, &QTimer::timeout, d->context.get(), [this] { updateDevices(); });

    // Changes are noted on other threads and handled on this one.
    d->relay->context = d->context.get();
    d->relay->enumerator = this;
    const std::shared_ptr<ChangeRelay> relay = d->relay;
    const auto changed = [relay] { relay->changed(); };
    d->loopbackWatch = ulvoMidi::MidiLoopback::watch(changed);

    if (d->options.probeSource) {
        d->sequencer = true;
    } else if (d->options.useSequencer) {
        if (ulvoMidi::sequencerAvailable()) {
            d->sequencer = true;
            d->probe = std::make_unique<ulvoMidi::SequencerProbe>();
            d->announce = std::make_unique<ulvoMidi::SequencerAnnounceWatcher>(changed);
        } else {
            qCWarning(log_devicemanager_midi) << "The ALSA sequencer (/dev/snd/seq) cannot be opened: only loopback "
                                                 "MIDI ports are listed";
        }
    }
    updateDevices();
}

RtMidiDeviceEnumerator::~RtMidiDeviceEnumerator()
{
    prepareDestruction();
}

void RtMidiDeviceEnumerator::prepareDestruction()
{
    if (d->loopbackWatch != 0) {
        ulvoMidi::MidiLoopback::unwatch(d->loopbackWatch);
        d->loopbackWatch = 0;
    }
    d->announce.reset();
    d->relay->close();
    d->shuttingDown = true;
    d->timer->stop();
    d->list.clear();
}

std::vector<ulvo::refptr<ulvoDevice>> RtMidiDeviceEnumerator::devices() const
{
    return d->list;
}

const PortInfo* RtMidiDeviceEnumerator::deviceInfo(const std::string& name) const
{
    const auto lookUp = [](const std::map<std::string, Entry>& table, const std::string& key) -> const PortInfo* {
        const auto found = table.find(key);
        return found == table.end() ? nullptr : &found->second.info;
    };
    const std::string in = ulvoMidi::kMidiInPrefix;
    const std::string out = ulvoMidi::kMidiOutPrefix;
    if (name.compare(0, in.size(), in) == 0)
        return lookUp(d->inputs, name.substr(in.size()));
    if (name.compare(0, out.size(), out) == 0)
        return lookUp(d->outputs, name.substr(out.size()));
    return nullptr;
}

ulvo::refptr<ulvoDevice> RtMidiDeviceEnumerator::createDevice(const std::string& name)
{
    const std::string prefix = ulvoMidi::kMidiPrefix;
    if (name.compare(0, prefix.size(), prefix) != 0)
        return {};
    for (const ulvo::refptr<ulvoDevice>& device : d->list)
        if (device->internalName() == name)
            return device;
    return {};
}

void RtMidiDeviceEnumerator::idle()
{
    for (const ulvo::refptr<ulvoDevice>& device : d->list) {
        if (auto* input = dynamic_cast<RtMidiInDevice*>(device.get()))
            input->reportFaults();
        else if (auto* output = dynamic_cast<RtMidiOutDevice*>(device.get()))
            output->clock().reportFaults();
    }
}

void RtMidiDeviceEnumerator::scheduleRescan()
{
    // A running timer starts over; the restart itself never fires.
    const bool blocked = d->timer->blockSignals(true);
    d->timer->stop();
    d->timer->start();
    d->timer->blockSignals(blocked);
}

bool RtMidiDeviceEnumerator::rescanPending() const
{
    return d->timer->isActive();
}

int RtMidiDeviceEnumerator::rebuilds() const
{
    return d->rebuilds;
}

bool RtMidiDeviceEnumerator::sequencerInUse() const
{
    return d->sequencer;
}

bool RtMidiDeviceEnumerator::checkError(int status, int line)
{
    if (status == 0)
        return true;
    qCWarning(log_devicemanager_midi).noquote()
        << "CoreMidi error occured:" << QString::number(static_cast<quint32>(status), 16) << "on line:" << line;
    return false;
}

void RtMidiDeviceEnumerator::updateDevices()
{
    if (d->shuttingDown)
        return;
    ++d->rebuilds;
    notifyObservers(kMidiDeviceListWillChange);

    ulvoMidi::SequencerPorts sequencerPorts;
    if (d->options.probeSource)
        sequencerPorts = d->options.probeSource();
    else if (d->probe)
        sequencerPorts = d->probe->ports();
    const std::vector<std::shared_ptr<ulvoMidi::MidiLoopback>> loopbacks = ulvoMidi::MidiLoopback::all();

    const auto pass = [this, &loopbacks](const std::vector<std::string>& sequencerNames, const std::string& prefix,
                          std::map<std::string, Entry>& table, bool input) {
        std::vector<Port> ports;
        for (const std::string& name : sequencerNames)
            ports.push_back(sequencerPort(name));
        for (const std::shared_ptr<ulvoMidi::MidiLoopback>& loopback : loopbacks)
            ports.push_back(loopbackPort(loopback));
        std::vector<PortInfo> infos;
        for (const Port& port : ports)
            infos.push_back(port.info);
        const std::vector<std::string> names = ulvoMidi::namePorts(infos);

        const auto findDevice = [this](const std::string& name) {
            return std::find_if(d->list.begin(), d->list.end(),
                [&name](const ulvo::refptr<ulvoDevice>& device) { return device->name() == name; });
        };
        for (std::size_t i = 0; i < ports.size(); ++i) {
            if (names[i].empty()) {
                qCDebug(log_devicemanager_midi_enumerator).noquote() << "A MIDI port without a unit name is not listed:"
                                                                     << QString::fromStdString(ports[i].info.portName);
                continue;
            }
            const std::string fullName = prefix + names[i];
            const auto known = table.find(names[i]);
            if (known != table.end()) {
                // The name stays; its device follows the name's endpoint now.
                if (!known->second.endpoint.sameAs(ports[i].endpoint)) {
                    known->second = { ports[i].endpoint, ports[i].info };
                    const auto device = findDevice(fullName);
                    if (device != d->list.end()) {
                        if (auto* in = dynamic_cast<RtMidiInDevice*>(device->get()))
                            in->rebind(ports[i].endpoint);
                        else if (auto* out = dynamic_cast<RtMidiOutDevice*>(device->get()))
                            out->rebind(ports[i].endpoint);
                    }
                }
                continue;
            }
            qCInfo(log_devicemanager_hotplugger).noquote()
                << "Adding new" << QString::fromStdString(prefix) << "device:" << QString::fromStdString(fullName);
            table.emplace(names[i], Entry { ports[i].endpoint, ports[i].info });
            if (input)
                d->list.emplace_back(new RtMidiInDevice(ports[i].endpoint, fullName));
            else
                d->list.emplace_back(new RtMidiOutDevice(ports[i].endpoint, fullName));
        }
        for (auto entry = table.begin(); entry != table.end();) {
            if (std::find(names.begin(), names.end(), entry->first) != names.end()) {
                ++entry;
                continue;
            }
            const std::string fullName = prefix + entry->first;
            const auto device = findDevice(fullName);
            if (device != d->list.end()) {
                qCInfo(log_devicemanager_hotplugger).noquote() << "Removing :" << QString::fromStdString(fullName);
                d->list.erase(device);
            }
            entry = table.erase(entry);
        }
    };
    pass(sequencerPorts.inputs, ulvoMidi::kMidiInPrefix, d->inputs, true);
    pass(sequencerPorts.outputs, ulvoMidi::kMidiOutPrefix, d->outputs, false);

    notifyObservers(kMidiDeviceListChanged);
}
