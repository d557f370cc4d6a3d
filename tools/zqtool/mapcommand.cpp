// zqtool tuning FILE: the tuning table of a ".scl" or ".tun" file as
// {"count":N,"name":"…","entries":[…]} (deviations in semitones).
// zqtool zones FILE: the zones of an ".sfz" sample map, loaded through the
// content cache, as [{"lokey","hikey","root","lovel","hivel","gain","tune","sample"}];
// a map without usable zones prints [] and exits 1.
#include "zqtoolcommand.h"

#include "soundengine/framework/samplemapsfz.h"
#include "soundengine/framework/tuningtable.h"
#include "soundengine/framework/zqcontent.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace
{

// The whole file, at most `cap` bytes; null when it cannot be read or is larger.
std::unique_ptr<char[]> readSmallFile(const std::string& path, long cap, long& length)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return nullptr;
    std::string bytes;
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && static_cast<long>(bytes.size()) <= cap)
        bytes.append(buffer, got);
    std::fclose(file);
    if (static_cast<long>(bytes.size()) > cap)
        return nullptr;
    length = static_cast<long>(bytes.size());
    auto data = std::make_unique<char[]>(bytes.size() + 1);
    std::memcpy(data.get(), bytes.data(), bytes.size());
    return data;
}

bool endsWith(const std::string& text, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if ((text[text.size() - n + i] | 0x20) != suffix[i])
            return false;
    }
    return true;
}

int runTuning(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 1 || !(endsWith(arguments[0], ".scl") || endsWith(arguments[0], ".tun"))) {
        std::fprintf(stderr, "usage: zqtool tuning FILE.scl|FILE.tun\n");
        return kZqToolUsage;
    }
    long length = 0;
    std::unique_ptr<char[]> text = readSmallFile(arguments[0], ZqContent::MAX_DATA_FILE_SIZE, length);
    if (!text) {
        std::fprintf(stderr, "zqtool tuning: cannot read %s\n", arguments[0].c_str());
        return kZqToolUsage;
    }
    const std::unique_ptr<char[]> bytes = endsWith(arguments[0], ".scl") ? loadTuningScaleSCL(std::move(text), length)
                                                                         : loadTuningScaleTUN(std::move(text), length);
    TuningTable table;
    std::memcpy(&table, bytes.get(), sizeof table);
    std::string json
        = "{\"count\":" + std::to_string(table.count) + ",\"name\":" + zqToolJsonString(table.name) + ",\"entries\":[";
    for (int i = 0; i < TuningTable::kEntries; ++i)
        json += (i ? "," : "") + zqToolJsonNumber(table.entries[i]);
    std::printf("%s]}\n", json.c_str());
    return 0;
}

int runZones(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 1 || !endsWith(arguments[0], ".sfz")) {
        std::fprintf(stderr, "usage: zqtool zones FILE.sfz\n");
        return kZqToolUsage;
    }
    ZqContent content;
    ZqContentItem* item = content.load(arguments[0].c_str(), false, false);
    auto* map = dynamic_cast<SampleMapSFZ*>(item);
    std::string json = "[";
    if (map) {
        bool first = true;
        for (const auto& zone : map->zones()) {
            json += first ? "" : ",";
            first = false;
            json += "{\"lokey\":" + std::to_string(zone->loKey) + ",\"hikey\":" + std::to_string(zone->hiKey)
                + ",\"root\":" + std::to_string(zone->rootKey) + ",\"lovel\":" + std::to_string(zone->loVel)
                + ",\"hivel\":" + std::to_string(zone->hiVel) + ",\"gain\":" + zqToolJsonNumber(zone->gain)
                + ",\"tune\":" + zqToolJsonNumber(zone->tune) + ",\"sample\":"
                + zqToolJsonString(zone->sample && zone->sample->name() ? zone->sample->name() : "") + "}";
        }
    }
    std::printf("%s]\n", json.c_str());
    const bool any = map && map->gotZones();
    if (item)
        item->release();
    return any ? 0 : 1;
}

const ZqToolCommand::Registration kTuning({ "tuning", "FILE.scl|FILE.tun", &runTuning });
const ZqToolCommand::Registration kZones({ "zones", "FILE.sfz", &runZones });

} // namespace
