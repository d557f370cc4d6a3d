#include "soundengine/framework/samplemaphalion.h"

#include "soundengine/framework/samplemapsfz.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqfile.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace
{

std::uint32_t be32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// The candidate that found the last zone's sample: maps of one library keep
// their samples alike, so the next search starts there.
std::atomic<int> lastCandidate { 0 };

} // namespace

SampleMapHalion::SampleMapHalion(const char* path, std::unique_ptr<char[]> bytes, long length, ZqContent* content)
    : ZoneListSampleMap(path, content)
{
    if (bytes && length > 0)
        read(reinterpret_cast<const unsigned char*>(bytes.get()), length);
    orderZones();
}

void SampleMapHalion::read(const unsigned char* file, long length)
{
    if (length < 68 || std::memcmp(file + 60, "HaPa", 4) != 0)
        return;
    long at = static_cast<long>(be32(file + 64)) + 68;
    while (at >= 0 && at < length - 1000 && m_zones.size() < static_cast<std::size_t>(kMaxZones)) {
        if (length - at < 8)
            return;
        const long recordLength = static_cast<long>(be32(file + at + 4));
        if (recordLength < 0 || recordLength > length - at - 8)
            return;
        if (std::memcmp(file + at, "HaSm", 4) == 0)
            readZone(file, at + 8, recordLength);
        at += 8 + recordLength; // always advances by at least the record header
    }
}

void SampleMapHalion::readZone(const unsigned char* file, long start, long length)
{
    const unsigned char* p = file + start;
    // Every field must lie inside the record.
    const auto inside = [&](long offset, long bytes) { return offset >= 0 && offset + bytes <= length; };
    if (!inside(0, 8))
        return;
    const std::uint32_t version = be32(p);
    const void* zero = std::memchr(p + 8, 0, static_cast<std::size_t>(length - 8));
    if (!zero)
        return;
    std::string samplePath(reinterpret_cast<const char*>(p + 8), static_cast<const unsigned char*>(zero) - (p + 8));
    std::replace(samplePath.begin(), samplePath.end(), '\\', '/');
    const long t = static_cast<const unsigned char*>(zero) - p + 1;
    // The record length's low 16 bits, the higher byte signed.
    const long low16 = static_cast<long>(static_cast<std::int8_t>((length >> 8) & 0xFF)) * 256 + (length & 0xFF);
    const bool late = version >= 4111;
    const long ranges = late ? low16 - 1312 + 1157 : t + 687;
    const long rootAt = late ? t + 39 : t + 715;
    const long switchAt = late ? t + 52 : t + 764;
    const long octaveAt = late ? t + 40 : t + 700;
    const long keyAt = late ? t + 44 : t + 772;
    const long fineAt = late ? t + 48 : t + 616;
    const long gainAt = late ? t + 0 : t + 584;
    if (!inside(ranges, 13) || !inside(rootAt, 1) || !inside(switchAt, 4) || !inside(octaveAt, 4) || !inside(keyAt, 4)
        || !inside(fineAt, 4) || !inside(gainAt, 8))
        return;
    auto zone = std::make_unique<Zone>();
    zone->loKey = static_cast<std::int8_t>(p[ranges]);
    zone->hiKey = static_cast<std::int8_t>(p[ranges + 4]);
    zone->loVel = static_cast<std::int8_t>(p[ranges + 8]);
    zone->hiVel = static_cast<std::int8_t>(p[ranges + 12]);
    const bool rootSwitch = be32(p + switchAt) != 0;
    zone->rootKey = rootSwitch ? 0 : static_cast<std::int8_t>(p[rootAt]);
    const auto octave = static_cast<std::int32_t>(be32(p + octaveAt));
    const auto key = static_cast<std::int32_t>(be32(p + keyAt));
    const std::uint32_t fineBits = be32(p + fineAt);
    float fine = 0.0f;
    std::memcpy(&fine, &fineBits, 4);
    const std::uint64_t gainBits = static_cast<std::uint64_t>(be32(p + gainAt)) << 32 | be32(p + gainAt + 4);
    double gain = 0.0;
    std::memcpy(&gain, &gainBits, 8);
    zone->tune = static_cast<float>(key + (static_cast<double>(octave) - 5.0) * 12.0 + 2.0 * fine - 1.0);
    zone->gain = static_cast<float>(gain);
    if (zone->hiVel == 0 || !(zone->gain > 0.0f) || samplePath.empty())
        return;
    zone->sample = findSample(samplePath);
    if (!zone->sample)
        return;
    m_zones.push_back(std::move(zone));
}

Sample* SampleMapHalion::findSample(const std::string& path)
{
    if (!m_content)
        return nullptr;
    const std::size_t last = path.find_last_of('/');
    const std::string file = last == std::string::npos ? path : path.substr(last + 1);
    std::string two = file;
    if (last != std::string::npos && last > 0) {
        const std::size_t before = path.find_last_of('/', last - 1);
        two = before == std::string::npos ? path : path.substr(before + 1);
    }
    if (two.compare(0, 8, "samples/") == 0 || two.compare(0, 8, "Samples/") == 0)
        two = file;
    const std::string candidates[4]
        = { m_folder + two, m_folder + "samples/" + two, m_folder + file, m_folder + "samples/" + file };
    const int first = lastCandidate.load(std::memory_order_relaxed);
    for (int i = 0; i < 4; ++i) {
        const int c = (first + i) % 4;
        if (SampleMapSFZ::isMapPath(candidates[c]) || candidates[c].find("..") != std::string::npos)
            continue;
        ZqContentItem* item = m_content->load(candidates[c].c_str(), true, false);
        if (!item)
            continue;
        if (!item->isSample()) {
            item->release();
            continue;
        }
        lastCandidate.store(c, std::memory_order_relaxed);
        return static_cast<Sample*>(item);
    }
    return nullptr;
}

bool SampleMapHalion::saveMonolithic(const char* path) const
{
    if (!path || m_zones.empty())
        return false;
    const std::unique_ptr<ZqFile> file = ZqFile::open(path, ZqFile::Write);
    if (!file)
        return false;
    const auto count = static_cast<std::int32_t>(m_zones.size());
    bool ok = file->writeBytes(&count, sizeof count);
    for (const std::unique_ptr<Zone>& zone : m_zones) {
        // The references are addresses in this process: the file gets zeros.
        unsigned char record[kMonolithicZoneBytes] = {};
        const std::int32_t rootKey = zone->rootKey;
        const std::int32_t reserved = 0;
        std::memcpy(record + 8, &rootKey, 4);
        std::memcpy(record + 12, &zone->tune, 4);
        std::memcpy(record + 16, &zone->gain, 4);
        std::memcpy(record + 20, &reserved, 4);
        const std::int8_t ranges[4] = { zone->loKey, zone->hiKey, zone->loVel, zone->hiVel };
        std::memcpy(record + 24, ranges, 4);
        ok = ok && file->writeBytes(record, sizeof record);
    }
    for (const std::unique_ptr<Zone>& zone : m_zones) {
        const Sample* sample = zone->sample;
        if (ok && sample && sample->data() && sample->size() > 0)
            ok = file->writeBytes(sample->data(), static_cast<unsigned long>(sample->size()));
    }
    return ok && file->flush();
}
