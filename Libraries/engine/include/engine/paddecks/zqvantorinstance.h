#pragma once
// The program's sound-engine instance: an instance that knows the program's
// folders (through the location control and the state map) and which of its
// parts is its sequencer.

#include "soundengine/framework/zqinstance.h"

#include "engine/sync/syncinfo.h"
#include "ulvo/refcounted.h"

class LocationControl;
class StateMap;
class qkDSP;

class ZqVantorInstance : public ZqInstance
{
public:
    static constexpr const char* kSampleMetaDataLocation = "SampleMetaDataPath";

    ZqVantorInstance(const ZqStreamInfo& streamInfo, int instanceNumber, LocationControl* locations, StateMap* map,
        const ZqPartFactory* factory = nullptr);
    ~ZqVantorInstance() override;

    int instanceNumber() const { return m_instanceNumber; }

    void setSequencer(qkDSP* part) { m_sequencer = part; }
    qkDSP* sequencer() const { return m_sequencer; }
    // Makes `patch` the instance's patch and creates the sample metadata
    // folder (location "SampleMetaDataPath") when it is named and missing.
    void setZqPatch(ZqPatch* patch);
    ZqPatch* zqPatch() const { return m_patch; }
    // Main thread: the key the instance follows (the key master deck's).
    void setKeyInfo(const ulvo::SyncInfo::KeyInfo& info) { m_keyInfo = info; }
    ulvo::SyncInfo::KeyInfo keyInfo() const { return m_keyInfo; }

private:
    const int m_instanceNumber;
    LocationControl* const m_locations;
    const ulvo::refptr<StateMap> m_map;
    qkDSP* m_sequencer = nullptr; // owned by the patch
    ZqPatch* m_patch = nullptr; // owned by its slot
    ulvo::SyncInfo::KeyInfo m_keyInfo;
};
