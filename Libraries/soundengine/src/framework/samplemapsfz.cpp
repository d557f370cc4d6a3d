#include "soundengine/framework/samplemapsfz.h"

#include "soundengine/framework/zqcontent.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

bool separates(unsigned char c)
{
    return c < '!' || c >= 0x80;
}

bool endsPath(char c)
{
    return c == '\t' || c == '\n' || c == '\r';
}

int lowByte(int value)
{
    return std::clamp(value, 0, 127);
}

std::string suffixOf(const std::string& path)
{
    if (path.size() < 4)
        return {};
    std::string suffix = path.substr(path.size() - 4);
    for (char& c : suffix)
        c = static_cast<char>(c | 0x20);
    return suffix;
}

} // namespace

bool SampleMapSFZ::isMapPath(const std::string& path)
{
    const std::string suffix = suffixOf(path);
    return suffix == ".sfz" || suffix == ".fxp";
}

int SampleMapSFZ::parseNote(const char* text, long length, long& position)
{
    static constexpr int kSemitones[7] = { 9, 11, 0, 2, 4, 5, 7 }; // a … g
    int semitone = -1;
    if (position < length) {
        const char c = static_cast<char>(text[position] | 0x20);
        if (c >= 'a' && c <= 'g') {
            semitone = kSemitones[c - 'a'];
            ++position;
            if (position < length && text[position] == 'b') {
                // A flat c stays in its octave number: cb4 is 71.
                semitone = semitone == 0 ? 11 : semitone - 1;
                ++position;
            } else if (position < length && text[position] == '#') {
                ++semitone;
                ++position;
            }
        }
    }
    bool negative = false;
    int value = 0;
    for (; position < length; ++position) {
        const char c = text[position];
        if (c == '-') {
            negative = !negative;
        } else if (c >= '0' && c <= '9') {
            if (value < 100000)
                value = value * 10 + (c - '0');
        } else {
            break;
        }
    }
    if (negative)
        value = -value;
    return semitone < 0 ? value : semitone + 12 * value + 12;
}

float SampleMapSFZ::parseNumber(const char* text, long length, long& position)
{
    bool negative = false;
    bool fraction = false;
    double scale = 1.0;
    double value = 0.0;
    for (; position < length; ++position) {
        const char c = text[position];
        if (c == '-') {
            negative = !negative;
        } else if (c == '.') {
            if (fraction)
                scale *= 0.1;
            fraction = true;
        } else if (c >= '0' && c <= '9') {
            if (fraction) {
                scale *= 0.1;
                value += (c - '0') * scale;
            } else if (value < 1e9) {
                value = value * 10.0 + (c - '0');
            }
        } else {
            break;
        }
    }
    return static_cast<float>(negative ? -value : value);
}

SampleMapSFZ::SampleMapSFZ(const char* path, std::unique_ptr<char[]> bytes, long length, ZqContent* content)
    : ZoneListSampleMap(path, content)
{
    if (bytes && length > 0)
        read(bytes.get(), std::min(length, kMaxTextBytes));
    orderZones();
}

void SampleMapSFZ::read(const char* text, long length)
{
    const SfzRegion defaults;
    SfzRegion group = defaults;
    SfzRegion region = defaults;
    SfzRegion* current = &region;
    long tokenStart = 0;
    for (long i = 0; i < length && text[i];) {
        const char c = text[i];
        if (separates(static_cast<unsigned char>(c))) {
            tokenStart = ++i;
            continue;
        }
        if (c == '>') {
            const std::string header(text + tokenStart, static_cast<std::size_t>(i + 1 - tokenStart));
            if (header == "<group>") {
                addRegion(region);
                group = defaults;
                region = defaults;
                current = &group;
            } else if (header == "<region>") {
                addRegion(region);
                region = group;
                current = &region;
            }
            tokenStart = ++i;
            continue;
        }
        if (c == '/') {
            while (i < length && text[i]) {
                const unsigned char skipped = static_cast<unsigned char>(text[i]);
                if ((skipped < ' ' && skipped != '\t') || skipped >= 0x80)
                    break;
                ++i;
            }
            tokenStart = i;
            continue;
        }
        if (c != '=') {
            ++i;
            continue;
        }
        const std::string opcode(text + tokenStart, static_cast<std::size_t>(i + 1 - tokenStart));
        long position = i + 1;
        if (opcode == "sample=") {
            long end = position;
            while (end < length && text[end] && !endsPath(text[end]))
                ++end;
            // A later opcode on the same line ends the path before its name.
            for (long e = position; e < end; ++e) {
                if (text[e] != '=')
                    continue;
                long word = e;
                while (word > position && text[word - 1] != ' ')
                    --word;
                if (word == position)
                    continue;
                end = word;
                while (end > position && text[end - 1] == ' ')
                    --end;
                break;
            }
            current->sample.assign(text + position, static_cast<std::size_t>(end - position));
            current->hasSample = true;
            position = end;
        } else if (opcode == "key=") {
            const int note = parseNote(text, length, position);
            current->lokey = current->hikey = current->pitchKeycenter = note;
        } else if (opcode == "lokey=") {
            current->lokey = parseNote(text, length, position);
        } else if (opcode == "hikey=") {
            current->hikey = parseNote(text, length, position);
        } else if (opcode == "lovel=") {
            current->lovel = parseNote(text, length, position);
        } else if (opcode == "hivel=") {
            current->hivel = parseNote(text, length, position);
        } else if (opcode == "pitch_keycenter=") {
            current->pitchKeycenter = parseNote(text, length, position);
        } else if (opcode == "transpose=") {
            current->transpose = parseNote(text, length, position);
        } else if (opcode == "tune=") {
            current->tune = parseNumber(text, length, position);
        } else if (opcode == "volume=") {
            current->volume = parseNumber(text, length, position);
        } else if (opcode == "pitch_keytrack=") {
            current->pitchKeytrack = parseNumber(text, length, position);
        }
        i = position;
        tokenStart = i;
    }
    addRegion(region);
}

void SampleMapSFZ::addRegion(const SfzRegion& region)
{
    if (!region.hasSample || region.sample.empty() || !m_content || m_zones.size() >= kMaxZones)
        return;
    const std::string& name = region.sample;
    const bool absolute = name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[0] >= 'A' && name[1] == ':');
    const std::string path = absolute ? name : m_folder + name;
    if (isMapPath(path))
        return;
    ZqContentItem* item = m_content->load(path.c_str(), true, false);
    if (!item)
        return;
    if (!item->isSample()) {
        item->release();
        return;
    }
    auto zone = std::make_unique<Zone>();
    zone->sample = static_cast<Sample*>(item);
    zone->rootKey = region.pitchKeytrack != 0.0f ? region.pitchKeycenter : 0;
    zone->tune = static_cast<float>(region.transpose) + region.tune * 0.01f;
    zone->gain = static_cast<float>(std::pow(10.0, region.volume * 0.05));
    zone->loKey = static_cast<std::int8_t>(lowByte(region.lokey));
    zone->hiKey = static_cast<std::int8_t>(lowByte(region.hikey));
    zone->loVel = static_cast<std::int8_t>(lowByte(region.lovel));
    zone->hiVel = static_cast<std::int8_t>(lowByte(region.hivel));
    m_zones.push_back(std::move(zone));
}
