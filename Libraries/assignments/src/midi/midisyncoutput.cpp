#include "state/statemap.h"
#include "assignments/midisyncoutput.h"

#include "assignments/deviceadapter.h"

#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include "devices/ulvomididevice.h"

#include <cmath>

namespace ulvoAssignments
{
namespace Midi
{

MidiSyncOutput::MidiSyncOutput(ulvo::INode* parent, StateMap* map)
    : RefcountedStateNode(parent, "MidiSync", map, true)
{
    m_active = registerProperty(
        "Active", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), Observe | Force);
    m_output = registerProperty(
        "Output", StringListTranslator::createInitialState(0, 0, QStringList(), 0, false), Observe | Listed);
}

MidiSyncOutput::~MidiSyncOutput()
{
    stopOutputs();
}

QStringList MidiSyncOutput::outputNames() const
{
    QStringList names;
    for (const auto& [device, adapter] : m_adapters)
        if (device && !device->outputs.empty())
            names.append(QString::fromStdString(device->name()));
    return names;
}

void MidiSyncOutput::setMidiDeviceAdapters(const DeviceAdapterMap& adapters)
{
    m_adapters = adapters;
    auto* list = m_output ? dynamic_cast<StringListTranslator*>(m_output->translator().get()) : nullptr;
    if (list) {
        const QString current = list->string();
        const QStringList names = outputNames();
        const int index = std::max(0, static_cast<int>(names.indexOf(current)));
        list->setQStringListWithIndex(names, index, 0);
    }
    applySelection();
}

void MidiSyncOutput::setPhaseAndTempo(double, double bpm) noexcept
{
    if (std::isfinite(bpm) && bpm > 0.0)
        m_tempo.store(bpm, std::memory_order_relaxed);
}

std::vector<ulvo::refptr<ulvoMidiOutDevice>> MidiSyncOutput::selectedOutputs() const
{
    std::vector<ulvo::refptr<ulvoMidiOutDevice>> outputs;
    auto* list = m_output ? dynamic_cast<StringListTranslator*>(m_output->translator().get()) : nullptr;
    const std::string selected = list ? list->string().toStdString() : std::string();
    for (const auto& [device, adapter] : m_adapters) {
        if (!device || device->name() != selected)
            continue;
        for (const ulvo::refptr<ulvoIdentifiedMidiOutPort>& port : device->outputs)
            if (ulvo::refptr<ulvoMidiOutDevice> output = port->device.lock())
                outputs.push_back(std::move(output));
        break;
    }
    return outputs;
}

void MidiSyncOutput::stopOutputs()
{
    for (const ulvo::refptr<ulvoMidiOutDevice>& output : m_running)
        output->stopSync();
    m_running.clear();
    m_started.store(false, std::memory_order_release);
}

void MidiSyncOutput::applySelection()
{
    stopOutputs();
    auto* active = m_active ? dynamic_cast<TwoStateTranslator*>(m_active->translator().get()) : nullptr;
    if (!active || !active->state())
        return;
    m_running = selectedOutputs();
    for (const ulvo::refptr<ulvoMidiOutDevice>& output : m_running)
        output->startSync(tempo());
    m_started.store(!m_running.empty(), std::memory_order_release);
}

void MidiSyncOutput::stateChanged(Property* property)
{
    if (!isCleaned() && property && (property == m_active.get() || property == m_output.get()))
        applySelection();
}

} // namespace Midi
} // namespace ulvoAssignments
