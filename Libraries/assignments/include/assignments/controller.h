#pragma once
// The root of the controller mappings, "/Client/Assignments": lists the
// identified devices that have MIDI ports ("MidiDevices"), keeps one
// DeviceAdapter per such device (a child node named after it), owns the
// MIDI clock output ("MidiSync") and sums the adapters' activity in its idle
// step ("MidiQueueStatus", "MidiSendState", "MidiReceiveState").
//
// Device-list events arrive under the device manager's lock, on whatever
// thread it notifies on; the controller only queues them and handles them
// on its own (main) thread once that lock is released, so adapters are never
// stopped or made while the lock is held. An adapter whose device object
// went away (a controller re-plugged) is rebuilt for the new object.
//
// What the program hands it: the preferences the mappings follow, and the
// client's quit switch through which a script's quit goes (none: a script's
// quit ends the application at once).

#include "assignments/assignmentspreferences.h"
#include "assignments/deviceadapter.h"
#include "assignments/midisyncoutput.h"

#include "devices/ulvodevice.h"
#include "devices/ulvodeviceidentifier.h"
#include "devices/ulvodevicemanager.h"

#include "state/statenode.h"

#include "ulvo/ownthreaddeleter.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace ulvoAssignments
{

class Controller : public RefcountedStateNode, public ulvoDeviceListObserver
{
public:
    // `importPaths`: folders the mapping scripts' QML engines import from
    // (the program's own "qml" folder), besides the mappings' own module.
    Controller(ulvoDeviceIdentifier* identifier, QStringList presetFolders, QString userFolder, ulvo::INode* parent,
        const std::string& name, StateMap* map, bool addToParent, const AssignmentsPreferences& preferences,
        ulvo::refptr<Property> quit = {}, QStringList importPaths = {});
    ~Controller() override;

    void idle();
    void prepareExit();
    ulvo::refptr<Midi::MidiSync> midiSync() const { return m_midiSync; }
    Midi::MidiSyncOutput* midiSyncOutput() const { return m_midiSync.get(); }
    void midiDevicesChanged();
    void updateMidiDeviceSelection();
    void notifyObserver(ulvoDeviceListObserverEventType event, ulvoDeviceListObservable* source) override;

    const Midi::DeviceAdapterMap& adapters() const { return m_adapters; }
    // The adapter of the device of that name, else null.
    Midi::DeviceAdapter* adapter(const std::string& deviceName) const;

private:
    void setUpdating(bool updating);
    void removeAdapter(Midi::DeviceAdapterMap::iterator entry);

    ulvoDeviceIdentifier* const m_identifier;
    ulvo::refptr<ulvoDeviceManager> m_deviceManager;
    ulvo::refptr<Midi::MidiSyncOutput> m_midiSync;
    ulvo::refptr<Property> m_midiDevices;
    ulvo::refptr<Property> m_enabledMidiDevices;
    ulvo::refptr<Property> m_midiListIsUpdating;
    ulvo::refptr<Property> m_midiQueueStatus;
    ulvo::refptr<Property> m_midiSendState;
    ulvo::refptr<Property> m_midiReceiveState;
    ulvoIdentifiedDevices m_midiDeviceList;
    QStringList m_presetFolders;
    QString m_userFolder;
    const ulvo::refptr<Property> m_quit;
    QStringList m_importPaths;
    int m_lastReceived = 0;
    int m_lastSent = 0;
    Midi::DeviceAdapterMap m_adapters;
    // Receives the queued device-list events on the controller's thread; it
    // dies there too, whichever thread lets the controller go.
    ulvo::OwnThreadPtr<QObject> m_events { new QObject };
};

} // namespace ulvoAssignments
