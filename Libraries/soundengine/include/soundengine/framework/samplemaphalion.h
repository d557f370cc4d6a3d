#pragma once
// A sample map read from a HALion program (".fxp"): its "HaSm" zone records
// with key and velocity ranges, root key, tune and gain, each naming a sample
// found beside the map (or in its "samples/" folder) through the content
// cache. Every record offset, length and field is checked against the file,
// and every record must advance; a zone without velocity range, sample or
// gain is dropped.

#include "soundengine/framework/zonelistsamplemap.h"

#include <memory>
#include <string>
#include <vector>

class ZqContent;

class SampleMapHalion : public ZoneListSampleMap
{
public:
    static constexpr int kMaxZones = 1 << 16;

    static constexpr int kMonolithicZoneBytes = 40;

    SampleMapHalion(const char* path, std::unique_ptr<char[]> bytes, long length, ZqContent* content);

    // Writes the map as one file (host byte order): the zone count, a
    // 40-byte record per zone in list order (sample and next references as
    // zeros, root key, tune, gain, 0, the four range bytes, 4 zero bytes),
    // then each zone's sample data. False for a map without zones, a file
    // that cannot be created, or a write that fails.
    [[nodiscard]] bool saveMonolithic(const char* path) const;

private:
    void read(const unsigned char* file, long length);
    void readZone(const unsigned char* file, long start, long length);
    Sample* findSample(const std::string& path);
};
