#pragma once
// The base of sample maps read from a map file: a list of zones that choose a
// sample of the content cache by key and velocity. The map holds no data of
// its own (size 0); its samples are shared cache items, released when the map
// goes.

#include "soundengine/framework/sample.h"

#include <memory>
#include <string>
#include <vector>

class ZqContent;

class ZoneListSampleMap : public SampleMap
{
public:
    ~ZoneListSampleMap() override;

    // The first zone, in the order of lowest key then lowest velocity, that holds both.
    Zone* getSampleZone(int key, int velocity) override;
    bool gotZones() const noexcept { return !m_zones.empty(); }
    const std::vector<std::unique_ptr<Zone>>& zones() const noexcept { return m_zones; }

protected:
    // `path` names the map file; its folder is where relative sample names start.
    ZoneListSampleMap(const char* path, ZqContent* content);
    // Orders the zones by lowest key, then lowest velocity (equal ones keep
    // their order) and links them; once the map is read.
    void orderZones();

    ZqContent* const m_content;
    std::string m_folder;
    std::vector<std::unique_ptr<Zone>> m_zones;
};
