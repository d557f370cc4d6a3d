#include "soundengine/framework/zonelistsamplemap.h"

#include <algorithm>

ZoneListSampleMap::ZoneListSampleMap(const char* path, ZqContent* content)
    : SampleMap(path, nullptr, 0, nullptr)
    , m_content(content)
{
    if (path) {
        const std::string name(path);
        const std::size_t slash = name.find_last_of("/\\");
        if (slash != std::string::npos)
            m_folder = name.substr(0, slash + 1);
    }
}

ZoneListSampleMap::~ZoneListSampleMap()
{
    for (const std::unique_ptr<Zone>& zone : m_zones) {
        if (zone->sample)
            zone->sample->release();
    }
}

void ZoneListSampleMap::orderZones()
{
    std::stable_sort(m_zones.begin(), m_zones.end(),
        [](const auto& a, const auto& b) { return a->loKey * 128 + a->loVel < b->loKey * 128 + b->loVel; });
    for (std::size_t i = 0; i < m_zones.size(); ++i)
        m_zones[i]->next = i + 1 < m_zones.size() ? m_zones[i + 1].get() : nullptr;
}

SampleMap::Zone* ZoneListSampleMap::getSampleZone(int key, int velocity)
{
    for (const std::unique_ptr<Zone>& zone : m_zones) {
        if (zone->loKey <= key && key <= zone->hiKey && zone->loVel <= velocity && velocity <= zone->hiVel)
            return zone.get();
    }
    return nullptr;
}
