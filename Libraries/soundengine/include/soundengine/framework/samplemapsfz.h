#pragma once
// A sample map read from an SFZ text: zones that choose a sample of the
// content cache by key and velocity. The map holds no data of its own (size
// 0); its samples are shared cache items, released when the map goes.

#include "soundengine/framework/zonelistsamplemap.h"

#include <memory>
#include <string>
#include <vector>

class ZqContent;

class SampleMapSFZ : public ZoneListSampleMap
{
public:
    // One set of opcodes: the group defaults or the current region.
    struct SfzRegion {
        std::string sample;
        bool hasSample = false;
        int lokey = 0;
        int hikey = 127;
        int lovel = 0;
        int hivel = 127;
        int pitchKeycenter = 60;
        int transpose = 0;
        float pitchKeytrack = 100.0f;
        float tune = 0.0f;
        float volume = 0.0f;
    };

    // The largest map text read, and how many zones a map keeps.
    static constexpr long kMaxTextBytes = 16L << 20;
    static constexpr int kMaxZones = 1 << 16;

    // Reads the map at once; the bytes are freed when it is done. Samples are
    // loaded through `content`; a region naming a map (".sfz", ".fxp") is
    // left out: maps hold samples only, never maps.
    SampleMapSFZ(const char* path, std::unique_ptr<char[]> bytes, long length, ZqContent* content);

    // A note value: "c4" 60, "F#2" 42, "cb4" 71, or a plain integer.
    static int parseNote(const char* text, long length, long& position);
    // A number value: digits, one decimal point, '-' toggling the sign.
    static float parseNumber(const char* text, long length, long& position);
    // Whether `path` names a map file rather than a sample.
    static bool isMapPath(const std::string& path);

private:
    void read(const char* text, long length);
    void addRegion(const SfzRegion& region);
};
