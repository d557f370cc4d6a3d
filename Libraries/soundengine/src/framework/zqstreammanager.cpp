#include "soundengine/framework/zqstreammanager.h"

#include "soundengine/framework/zqlog.h"

#include <algorithm>
#include <cstring>

namespace
{

// Host output per slot of the main bus for 3..8 host channels; -1 the bus's scratch.
constexpr int kOutputMap[6][ZqStreamManager::kSlots] = {
    { 0, 2, 0, 2, 1, -1, 0, 2 }, // L C R
    { 0, 1, 2, 3, -1, -1, 0, 1 }, // L R Ls Rs
    { 0, 2, 3, 4, 1, -1, 0, 2 }, // L C R Ls Rs
    { 0, 2, 3, 4, 1, 5, 0, 2 }, // L C R Ls Rs LFE
    { 0, 4, 5, 6, 2, -1, 1, 3 }, // L Lc C Rc R Ls Rs
    { 0, 4, 5, 6, 2, 7, 1, 3 }, // L Lc C Rc R Ls Rs LFE
};
// Host input per slot for 0..8 host channels; -1 none, -2 silence.
constexpr int kInputMap[9][ZqStreamManager::kSlots] = {
    { -1, -1, -1, -1, -1, -1, -1, -1 },
    { 0, -1, -1, -1, -1, -1, -1, -1 },
    { 0, 1, -1, -1, -1, -1, -1, -1 },
    { 0, 2, -2, -2, 1, -1, -1, -1 },
    { 0, 1, 2, 3, -1, -1, -1, -1 },
    { 0, 2, 3, 4, 1, -1, -1, -1 },
    { 0, 2, 3, 4, 1, 5, -1, -1 },
    { 0, 4, 5, 6, 2, -2, 1, 3 },
    { 0, 4, 5, 6, 2, 7, 1, 3 },
};
constexpr int kInputCount[9] = { 0, 1, 2, 5, 4, 5, 6, 7, 8 };

void clearChannel(float* channel, int frames, int offset) noexcept
{
    if (channel && frames > 0)
        std::memset(channel + offset, 0, sizeof(float) * static_cast<size_t>(frames));
}

} // namespace

ZqStreamManager::ZqStreamManager()
{
    m_buses[0].connected.store(true, std::memory_order_relaxed);
}

ZqStreamManager::~ZqStreamManager() = default;

bool ZqStreamManager::reset(int maxFrames, int channelCount, int secondChannelCount)
{
    if (channelCount < 0 || channelCount > kSlots || secondChannelCount < 0 || secondChannelCount > kSlots
        || maxFrames <= 0) {
        ZqLOG(0, "ZqStreamManager: refused %d channels (%d second) of %d frames; a bus has %d slots", channelCount,
            secondChannelCount, maxFrames, kSlots);
        return false;
    }
    m_maxFrames = maxFrames;
    m_channelCount = channelCount;
    m_secondChannelCount = secondChannelCount;
    m_mainChannels = std::max(channelCount, 2);
    m_surround = channelCount > 2;
    const auto frames = static_cast<size_t>(maxFrames);
    auto ownBuffers = [frames](OwnedBus& bus) {
        for (int s = 0; s < kSlots; ++s) {
            bus.buffers[s].reset(frames);
            bus.buffers[s].clear();
            bus.channels[s] = bus.buffers[s].data();
        }
        bus.active = 0;
    };
    for (OwnedBus& send : m_sends)
        ownBuffers(send);
    for (OwnedBus& temp : m_temp)
        ownBuffers(temp);
    for (OutputBus& bus : m_buses) {
        bus.centre.reset(frames);
        bus.centre.clear();
        bus.lfe.reset(frames);
        bus.lfe.clear();
        bus.channels[C] = bus.centre.data();
        bus.channels[LFE] = bus.lfe.data();
        bus.active = 0;
    }
    m_silence.reset(frames);
    m_silence.clear();
    m_spareLc.reset(frames);
    m_spareRc.reset(frames);
    return true;
}

bool ZqStreamManager::outputChannelConnected(int hostChannel, bool on)
{
    if (hostChannel < m_mainChannels)
        return true;
    const int bus = (hostChannel - m_mainChannels) / 2 + 1;
    const int pairEnd = m_mainChannels + 2 * (bus - 1) + 1;
    if (bus >= kOutputBuses || (m_hostOutputs > 0 && pairEnd >= m_hostOutputs)) {
        ZqLOG(0, "ZqStreamManager: host output %d is beyond the host's %d outputs; aux bus %d stays off", hostChannel,
            m_hostOutputs, bus);
        return false;
    }
    m_buses[bus].connected.store(on, std::memory_order_relaxed);
    return true;
}

void ZqStreamManager::pointStereo(Bus& bus, float* left, float* right) noexcept
{
    bus.channels[L] = bus.channels[Ls] = bus.channels[Lc] = left;
    bus.channels[R] = bus.channels[Rs] = bus.channels[Rc] = right;
}

void ZqStreamManager::preRender(float** inputs, float** outputs, int frames, int offset) noexcept
{
    m_inputs = inputs;
    m_outputs = outputs;
    if (outputs) {
        for (int c = 0; c < m_mainChannels; ++c)
            clearChannel(outputs[c], frames, offset);
    }
    for (OwnedBus& send : m_sends)
        send.active = 0;
    m_masterInsertActive = 0;
    for (int k = 1; k < kOutputBuses; ++k) {
        OutputBus& bus = m_buses[k];
        bus.active = 0;
        if (!outputs || !bus.connected.load(std::memory_order_relaxed))
            continue;
        const int left = m_mainChannels + 2 * (k - 1);
        pointStereo(bus, outputs[left], outputs[left + 1]);
        bus.channels[C] = bus.centre.data();
        bus.channels[LFE] = bus.lfe.data();
        clearChannel(outputs[left], frames, offset);
        clearChannel(outputs[left + 1], frames, offset);
    }
    OutputBus& main = m_buses[0];
    if (!outputs)
        return;
    if (m_surround) {
        main.active = m_mainChannels;
        if (m_programManaged) {
            for (int s = 0; s < 6; ++s)
                main.channels[s] = outputs[s];
            main.channels[Lc] = m_spareLc.data();
            main.channels[Rc] = m_spareRc.data();
            clearChannel(m_spareLc.data(), frames, offset);
            clearChannel(m_spareRc.data(), frames, offset);
        } else {
            const int* map = kOutputMap[m_channelCount - 3];
            for (int s = 0; s < kSlots; ++s)
                main.channels[s] = map[s] >= 0 ? outputs[map[s]] : (s == C ? main.centre.data() : main.lfe.data());
        }
    } else {
        main.active = 2;
        pointStereo(main, outputs[0], outputs[1]);
        main.channels[C] = main.centre.data();
        main.channels[LFE] = main.lfe.data();
    }
}

void ZqStreamManager::fold(float* const* bus, int from, float coefficient, int frames, int offset) noexcept
{
    float* source = bus[from] + offset;
    float* left = bus[L] + offset;
    float* right = bus[R] + offset;
    for (int i = 0; i < frames; ++i) {
        const float v = source[i] * coefficient;
        left[i] += v;
        right[i] += v;
    }
    std::memset(source, 0, sizeof(float) * static_cast<size_t>(std::max(frames, 0)));
}

void ZqStreamManager::foldSurround(OutputBus& bus, int frames, int offset) noexcept
{
    if (bus.active >= 4)
        fold(bus.channels, C, C_MIXDOWN_COEFF, frames, offset);
    if (bus.active >= 6)
        fold(bus.channels, LFE, LFE_MIXDOWN_COEFF, frames, offset);
}

void ZqStreamManager::postRender(float**, float**, int frames, int offset) noexcept
{
    OutputBus& main = m_buses[0];
    if (!main.channels[L] || !main.channels[R])
        return;
    if (m_surround) {
        if (main.channels[LFE] == main.lfe.data()) {
            fold(main.channels, LFE, LFE_MIXDOWN_COEFF, frames, offset);
            if (m_mainChannels == 4)
                fold(main.channels, C, C_MIXDOWN_COEFF, frames, offset);
        }
    } else {
        foldSurround(main, frames, offset);
    }
    for (int k = 1; k < kOutputBuses; ++k) {
        if (m_buses[k].connected.load(std::memory_order_relaxed))
            foldSurround(m_buses[k], frames, offset);
    }
}

float** ZqStreamManager::getTempBuffers(int kind) noexcept
{
    if (kind < 0 || kind >= static_cast<int>(m_temp.size()))
        return nullptr;
    return m_temp[kind].channels;
}

float** ZqStreamManager::getSendBuffers(int send, int numChannels) noexcept
{
    if (send < 0 || send >= kSends)
        return nullptr;
    OwnedBus& bus = m_sends[send];
    bus.active = std::max(bus.active, std::min(numChannels, kSlots));
    return bus.channels;
}

float** ZqStreamManager::getOutputBuffers(int bus, int numChannels) noexcept
{
    numChannels = std::min(std::max(numChannels, 0), kSlots);
    if (bus == 0 && masterInsertsExist()) {
        m_masterInsertActive = std::max(m_masterInsertActive, numChannels);
        return m_temp[MasterInsertInput].channels;
    }
    if (bus < 0)
        bus = 0;
    if (bus >= kOutputBuses)
        return nullptr;
    OutputBus& target = m_buses[bus];
    OutputBus& main = m_buses[0];
    if (bus > 0 && !target.connected.load(std::memory_order_relaxed)) {
        // Borrows the main outputs; the main bus then folds what lands in its C and LFE.
        if (target.active == 0)
            std::copy(std::begin(main.channels), std::end(main.channels), std::begin(target.channels));
        main.active = std::max(main.active, numChannels);
    }
    target.active = std::max(target.active, numChannels);
    return target.channels;
}

float** ZqStreamManager::getInputBuffers(int& numChannels) noexcept
{
    numChannels = kInputCount[m_channelCount];
    if (numChannels == 0 || !m_inputs)
        return nullptr;
    const int* map = kInputMap[m_channelCount];
    for (int s = 0; s < kSlots; ++s)
        m_inputSlots[s] = map[s] >= 0 ? m_inputs[map[s]] : (map[s] == -2 ? m_silence.data() : nullptr);
    return m_inputSlots;
}

int ZqStreamManager::getOutputNumActiveChannels(int bus) const noexcept
{
    return bus >= 0 && bus < kOutputBuses ? m_buses[bus].active : 0;
}

int ZqStreamManager::getSendNumActiveChannels(int send) const noexcept
{
    return send >= 0 && send < kSends ? m_sends[send].active : 0;
}
