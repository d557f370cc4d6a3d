// libFuzzer target: what probing a system's audio devices may give. The bytes
// become probes (names, channel counts, rates, flags) and a previous listing;
// the listing keeps its bounds, never lists a name twice and never lists a
// device without a name, channels or a rate.
#include "devices/audioformats.h"
#include "devices/linux/audiodevicelisting.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

namespace
{

class Reader
{
public:
    Reader(const std::uint8_t* data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool atEnd() const { return m_position >= m_size; }
    std::uint8_t byte() { return atEnd() ? 0 : m_data[m_position++]; }
    std::uint32_t word()
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = (value << 8) | byte();
        return value;
    }
    std::string text()
    {
        const std::size_t length = std::min<std::size_t>(byte() * 4u, m_size - std::min(m_position, m_size));
        std::string value(reinterpret_cast<const char*>(m_data + m_position), length);
        m_position += length;
        return value;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
};

ulvoAudio::AudioDeviceProbe probe(Reader& reader)
{
    ulvoAudio::AudioDeviceProbe result;
    const std::uint8_t flags = reader.byte();
    result.index = reader.word();
    result.probed = flags & 1;
    result.isDefaultOutput = flags & 2;
    result.isDefaultInput = flags & 4;
    result.name = reader.text();
    result.outputChannels = static_cast<int>(reader.word());
    result.inputChannels = static_cast<int>(reader.word());
    const int rates = reader.byte();
    for (int i = 0; i < rates && !reader.atEnd(); ++i)
        result.sampleRates.push_back(reader.word());
    result.preferredSampleRate = reader.word();
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader reader(data, size);
    std::vector<ulvoAudio::AudioDeviceProbe> probes;
    std::vector<ulvoAudio::ListedAudioDevice> previous;
    std::set<std::string> heldOpen;
    while (!reader.atEnd()) {
        const ulvoAudio::AudioDeviceProbe next = probe(reader);
        if (next.index % 3 == 0) {
            ulvoAudio::ListedAudioDevice before;
            before.name = next.name;
            before.outputChannels = 2;
            previous.push_back(before);
            if (next.index % 2 == 0)
                heldOpen.insert(next.name);
        }
        probes.push_back(next);
    }
    const std::vector<ulvoAudio::ListedAudioDevice> listed = ulvoAudio::listAudioDevices(probes, previous, heldOpen);
    if (listed.size() > ulvoAudio::kMaxListedDevices)
        std::abort();
    std::set<std::string> names;
    for (const ulvoAudio::ListedAudioDevice& device : listed) {
        if (device.name.empty() || device.name.size() > ulvoAudio::kMaxDeviceNameBytes)
            std::abort();
        if (!names.insert(device.name).second)
            std::abort();
        if (device.probedNow
            && (device.outputChannels + device.inputChannels == 0 || device.sampleRates.empty()
                || device.sampleRates.size() > ulvoAudio::kMaxSampleRates))
            std::abort();
        if (device.outputChannels < 0 || device.outputChannels > ulvoAudio::kMaxChannels || device.inputChannels < 0
            || device.inputChannels > ulvoAudio::kMaxChannels)
            std::abort();
    }
    return 0;
}
