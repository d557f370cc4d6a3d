#include "soundengine/parts/dj/djsampler.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqpatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>

namespace
{

constexpr long kFourCCKillVoices = qkFourCC("Zqzz");
constexpr long kFourCCPosition = qkFourCC("crPs");
constexpr long kFourCCPlayPending = qkFourCC("pdpl");
constexpr float kFreshLevel = 0.501187f;

// Pad parameters the families pass on (−1: mirrored, not passed).
struct FamilyRow {
    int base;
    const char* name;
    const char* display;
    int type;
    float value;
    long padParameter;
};

enum TypeId {
    kOnOff,
    kDecibel,
    kPercent,
    kBiSquared,
    kLoopChoice,
    kSyncChoice,
    kAlignChoice,
    kQuantChoice,
    kStartChoice,
    kStopChoice,
    kAlgoChoice,
    kTempoFloat,
    kBarsFloat,
    kLengthFloat,
    kOrderChoice,
    kBusModeChoice,
    kGlobalQuantChoice
};

const qkParameterType* type(int id)
{
    static const qkParameterTypeOnOff onOff;
    static const qkParameterTypedB decibel(0.0f, "%+.1f", "-Inf", -100.0f, "dB");
    static const qkParameterTypePercent percent("%.0f");
    static const qkParameterTypeBiSquared biSquared(24.0f, "semi", "%+.2f");
    static const qkParameterTypeString loop("One-Shot|Looped", -1);
    static const qkParameterTypeString sync("Off|On", -1);
    static const qkParameterTypeString align("Deck|1/16|1/8|1/4|Bar", -1);
    static const qkParameterTypeString quant("Off|Deck|1/16|1/8|1/4|Bar", -1);
    static const qkParameterTypeString start("Jump In|From Start", -1);
    static const qkParameterTypeString stop("Stop Immediately|Stop At Downbeat|Play To End", -1);
    static const qkParameterTypeString algo("Repitch|ElastiquePro|Drum/Perc|Solo/Vocals", -1);
    static const qkParameterTypeFloat tempo(0.0f, 1000.0f, "%.2f", "bpm");
    static const qkParameterTypeFloat bars(0.0f, 64.0f, "%.2f", "Bars");
    static const qkParameterTypeFloat length(0.0f, 1000.0f, "%.2f", "Sec");
    static const qkParameterTypeString order("2 Poles|4 Poles|6 Poles|8 Poles", -1);
    static const qkParameterTypeString busMode("Non-Exclusive|X-Fade|Exclusive", -1);
    static const qkParameterTypeString globalQuant("1/4|Bar", -1);
    const qkParameterType* all[] = { &onOff, &decibel, &percent, &biSquared, &loop, &sync, &align, &quant, &start,
        &stop, &algo, &tempo, &bars, &length, &order, &busMode, &globalQuant };
    return all[id];
}

const FamilyRow kFamilies[] = {
    { DJSampler::kPlay1, "Play", "Play", kOnOff, 0.0f, 0 },
    { DJSampler::kLevel1, "Level", "Level", kDecibel, kFreshLevel, 37 },
    { DJSampler::kSilent1, "Silent", "Silent", kOnOff, 0.0f, 38 },
    { DJSampler::kPitch1, "Pitch", "Pitch", kBiSquared, 0.5f, 9 },
    { DJSampler::kLoop1, "Loop", "Loop", kLoopChoice, 1.0f, 7 },
    { DJSampler::kTempoSync1, "TempoSync", "TempoSync", kSyncChoice, 1.0f, 2 },
    { DJSampler::kBeatAlign1, "BeatAlign", "Beat Align", kAlignChoice, 0.667f, 3 },
    { DJSampler::kOneshotQuant1, "OneshotQuant", "Oneshot Quantize", kQuantChoice, 0.0f, 4 },
    { DJSampler::kVeloSens1, "VeloSens", "Velo Sensivity", kOnOff, 0.0f, 39 },
    { DJSampler::kStartMode1, "StartMode", "Start Mode", kStartChoice, 0.0f, 5 },
    { DJSampler::kStopMode1, "StopMode", "Stop Mode", kStopChoice, 0.5f, 6 },
    { DJSampler::kAlgo1, "Algo", "Algo", kAlgoChoice, 0.5f, 8 },
    { DJSampler::kTempo1, "Tempo", "Original Tempo", kTempoFloat, 0.12f, 49 },
    { DJSampler::kBarLength1, "BarLength", "BarLength", kBarsFloat, 0.015625f, 50 },
    { DJSampler::kLength1, "Length", "Length", kLengthFloat, 0.0f, -1 },
    { DJSampler::kRunning1, "Running", "Running", kOnOff, 0.0f, -1 },
    { DJSampler::kPlayPos1, "PlayPos", "Playing Position", kPercent, 0.0f, -1 },
};

const FamilyRow* familyOf(long index)
{
    if (index < DJSampler::kPlay1 || index >= DJSampler::kParameters)
        return nullptr;
    return &kFamilies[(index - DJSampler::kPlay1) / DJSampler::kPads];
}

const std::vector<qkParameterInfo>& parameterTable()
{
    static std::deque<std::string> texts; // the names the table points at, built once
    static const std::vector<qkParameterInfo> table = [] {
        std::vector<qkParameterInfo> out;
        const auto add = [&out](std::string name, std::string display, int typeId, float value) {
            texts.push_back(std::move(name));
            const char* n = texts.back().c_str();
            texts.push_back(std::move(display));
            const char* d = texts.back().c_str();
            out.emplace_back(static_cast<std::int32_t>(out.size()), n, 0, value, d, type(typeId), nullptr, 0);
        };
        add("GlobalPlay", "Play", kOnOff, 0.0f);
        const struct {
            const char* suffix;
            const char* display;
            int typeId;
            float value;
        } busRows[] = { { "Level", "Level", kDecibel, 1.0f }, { "Cutoff", "Cutoff", kPercent, 0.5f },
            { "Reso", "Reso", kPercent, 0.6f }, { "Order", "Order", kOrderChoice, 0.0f },
            { "FXOn", "FX On", kOnOff, 1.0f }, { "Cue", "Cue", kOnOff, 0.0f } };
        for (const auto& row : busRows)
            for (int b = 1; b <= DJSampler::kBuses; ++b)
                add("Bus" + std::to_string(b) + row.suffix, "Bus " + std::to_string(b) + " " + row.display, row.typeId,
                    row.value);
        add("BusExclusive", "Bus Mode", kBusModeChoice, 1.0f);
        add("GlobalQuantize", "Global Quantize", kGlobalQuantChoice, 1.0f);
        for (const FamilyRow& family : kFamilies)
            for (int k = 1; k <= DJSampler::kPads; ++k)
                add(family.name + std::to_string(k), "Sample " + std::to_string(k) + " " + family.display, family.type,
                    family.value);
        return out;
    }();
    return table;
}

} // namespace

DJSampler::DJSampler(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqMidiPart(parent, info)
{
    const float rate = info ? info->getSampleRate() : 44100.0f;
    m_meterDecay = std::exp(-1000.0f / (150.0f * rate));
    const auto& table = parameterTable();
    initParams(table.data(), kParameters, kParameters);
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, table[static_cast<std::size_t>(i)].defaultValue);
    m_clearBuffers.store(false);
}

DJSampler::~DJSampler() = default;

void DJSampler::setChildren(const std::array<qkDSP*, kPads>& pads, const std::array<qkDSP*, kBuses>& buses)
{
    m_pads = pads;
    m_buses = buses;
    m_childrenKnown.store(m_pads[0] && m_buses[0], std::memory_order_release);
}

void DJSampler::findChildren()
{
    ZqPatch* patch = ZqPatch::getZqPatch(getParent());
    if (!patch)
        return;
    const int self = std::max(0, patch->getPartIndex(this));
    std::array<qkDSP*, kPads> pads {};
    std::array<qkDSP*, kBuses> buses {};
    for (int i = 0; i < kPads; ++i)
        pads[static_cast<std::size_t>(i)] = patch->getPartPointer(self + 1 + i);
    for (int b = 0; b < kBuses; ++b)
        buses[static_cast<std::size_t>(b)] = patch->getPartPointer(self + 1 + kPads + b);
    setChildren(pads, buses);
}

void DJSampler::reset(qkStreamInfo* info)
{
    if (!m_pads[0])
        findChildren();
    for (long i = 0; i < kParameters; ++i)
        if (i < kTempo1 || i >= kRunning1)
            setParameter(i, qkDSP::getParameter(i));
    if (!info)
        return;
    const auto frames = static_cast<std::size_t>(std::max(1, info->getMaxFrames()));
    m_padLeft.assign(frames, 0.0f);
    m_padRight.assign(frames, 0.0f);
    for (auto& channel : m_bus)
        channel.assign(frames, 0.0f);
    const float rate = info->getSampleRate() > 0.0f ? info->getSampleRate() : 44100.0f;
    m_levelRampRate = 32.0f / rate;
    for (int b = 0; b < kBuses; ++b) {
        m_busLevel[static_cast<std::size_t>(b)] = m_busTarget[static_cast<std::size_t>(b)].load();
        m_busStep[static_cast<std::size_t>(b)] = 0.0f;
        m_meters[static_cast<std::size_t>(b)].store(0.0f);
        m_meterReplies[static_cast<std::size_t>(b)] = 0.0f;
    }
    m_meterDecay = std::exp(-1000.0f / (150.0f * rate));
    ZqMidiPart::reset(info);
}

void DJSampler::passOn(long index, float value)
{
    const auto bus = [this](long i) { return m_buses[static_cast<std::size_t>(i)]; };
    if (index == kGlobalPlay) {
        m_playFlag = value > 0.5f;
    } else if (index >= kBus1Level && index < kBus1Cutoff) {
        m_busTarget[static_cast<std::size_t>(index - kBus1Level)].store(value);
    } else if (index >= kBus1Cutoff && index < kBus1Reso) {
        if (qkDSP* b = bus(index - kBus1Cutoff))
            b->setParameter(0, value);
    } else if (index >= kBus1Reso && index < kBus1Order) {
        if (qkDSP* b = bus(index - kBus1Reso))
            b->setParameter(1, value);
    } else if (index >= kBus1Order && index < kBus1FXOn) {
        if (qkDSP* b = bus(index - kBus1Order))
            b->setParameter(3, value);
    } else if (index >= kBus1FXOn && index < kBus1Cue) {
        m_fxOn[static_cast<std::size_t>(index - kBus1FXOn)].store(value > 0.5f);
    } else if (index >= kBus1Cue && index < kBusExclusive) {
        m_cueOn[static_cast<std::size_t>(index - kBus1Cue)].store(value > 0.5f);
    } else if (index == kGlobalQuantize) {
        for (qkDSP* pad : m_pads)
            if (pad)
                pad->setParameter(42, value);
    } else if (const FamilyRow* family = familyOf(index); family && family->padParameter >= 0) {
        if (qkDSP* pad = m_pads[static_cast<std::size_t>((index - kPlay1) % kPads)])
            pad->setParameter(family->padParameter, value);
    }
}

void DJSampler::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters || !std::isfinite(value))
        return;
    passOn(index, value);
    qkDSP::setParameter(index, value);
}

float DJSampler::getParameter(long index) const
{
    const FamilyRow* family = familyOf(index);
    if (!family)
        return qkDSP::getParameter(index);
    const int k = static_cast<int>((index - kPlay1) % kPads);
    qkDSP* pad = m_pads[static_cast<std::size_t>(k)];
    if (!pad)
        return qkDSP::getParameter(index);
    switch (family->base) {
    case kPlayPos1:
        return pad->getParameter(41);
    case kTempo1:
        return pad->getParameter(49);
    case kBarLength1:
        return pad->getParameter(50);
    case kLength1:
        return pad->getParameter(51);
    case kPlay1:
        if (m_rowStart[static_cast<std::size_t>(k / 4)].load())
            return 1.0f;
        return pad->getParameter(0);
    default:
        return qkDSP::getParameter(index);
    }
}

bool DJSampler::setData(long id, const void* data, long size)
{
    if (id >= kIdLoad && id < kIdLoad + 5 * kPads) {
        const int k = static_cast<int>((id - kIdLoad) % kPads);
        qkDSP* pad = m_pads[static_cast<std::size_t>(k)];
        if (!pad)
            return true;
        const auto copyTempo = [this, pad, k] {
            setParameter(kTempo1 + k, pad->getParameter(49));
            setParameter(kBarLength1 + k, pad->getParameter(50));
            setParameter(kLength1 + k, pad->getParameter(51));
        };
        switch ((id - kIdLoad) / kPads) {
        case 0: {
            (void)pad->setData(61, nullptr, 0);
            const bool loaded = pad->setData(45, data, size);
            copyTempo();
            return loaded;
        }
        case 1: {
            if (!data || size < 3)
                return true;
            (void)pad->setData(61, nullptr, 0);
            setParameter(kPlay1 + k, 0.0f);
            setParameter(kLoop1 + k, 1.0f);
            setParameter(kBeatAlign1 + k, 0.0f);
            setParameter(kOneshotQuant1 + k, 0.0f);
            setParameter(kLevel1 + k, kFreshLevel);
            setParameter(kPitch1 + k, 0.5f);
            const bool loaded = pad->setData(65, data, size);
            copyTempo();
            return loaded;
        }
        case 2:
            return pad->setData(60, data, size);
        case 3:
            storeParameter(kPlay1 + k, 0.0f);
            return pad->setData(62, nullptr, 0);
        default:
            return true; // 364..379 are read-only
        }
    }
    if (id >= kIdDropStart && id < kIdDropStart + kPads) {
        qkDSP* pad = m_pads[static_cast<std::size_t>(id - kIdDropStart)];
        return pad ? pad->setData(66, nullptr, 0) : false;
    }
    if (id >= kIdRowStart && id < kIdRowStart + 4) {
        m_rowStart[static_cast<std::size_t>(id - kIdRowStart)].store(true, std::memory_order_release);
        return true;
    }
    if (id == kFourCCKillVoices) {
        for (qkDSP* pad : m_pads)
            if (pad)
                (void)pad->setData(id, data, size);
        m_clearBuffers.store(true, std::memory_order_release);
    }
    return ZqMidiPart::setData(id, data, size);
}

const char* DJSampler::getData(long id, long& size)
{
    size = 0;
    const struct {
        long base;
        long padId;
    } forwarded[] = { { kIdLoad, 45 }, { kIdChangePending, 64 }, { kIdHasSample, 67 }, { kIdCanLoop, 58 },
        { kIdLastLoaded, 59 } };
    for (const auto& f : forwarded)
        if (id >= f.base && id < f.base + kPads) {
            qkDSP* pad = m_pads[static_cast<std::size_t>(id - f.base)];
            return pad ? pad->getData(f.padId, size) : nullptr;
        }
    if (id >= kIdBusMeter && id < kIdBusMeter + kBuses) {
        const auto b = static_cast<std::size_t>(id - kIdBusMeter);
        m_meterReplies[b] = m_meters[b].load(std::memory_order_relaxed);
        size = 4;
        return reinterpret_cast<const char*>(&m_meterReplies[b]);
    }
    if (id == kFourCCPosition) {
        m_positionReply = -1.0f;
        qkStreamInfo* info = getStreamInfo();
        if (qkDSP::getParameter(kGlobalPlay) > 0.5f && info)
            m_positionReply = std::max(
                0.0f, static_cast<float>(info->getCurrentBeat() - info->getReferenceBeat()) - m_beatOffset.load());
        size = 4;
        return reinterpret_cast<const char*>(&m_positionReply);
    }
    if (id == kFourCCPlayPending) {
        bool pending = std::any_of(m_rowStart.begin(), m_rowStart.end(), [](const auto& r) { return r.load(); });
        for (qkDSP* pad : m_pads) {
            long length = 0;
            const char* reply = pad ? pad->getData(kFourCCPlayPending, length) : nullptr;
            pending = pending || (reply && length == 1 && *reply != 0);
        }
        m_pendingReply = pending ? 1 : 0;
        size = 1;
        return &m_pendingReply;
    }
    return nullptr;
}

void DJSampler::idle()
{
    bool running = false;
    for (int k = 0; k < kPads; ++k) {
        qkDSP* pad = m_pads[static_cast<std::size_t>(k)];
        if (!pad)
            continue;
        const float padRunning = pad->getParameter(1);
        if (padRunning != qkDSP::getParameter(kRunning1 + k))
            setParameter(kRunning1 + k, padRunning);
        setParameter(kPlayPos1 + k, pad->getParameter(41));
        running = running || padRunning != 0.0f;
    }
    m_running.store(running, std::memory_order_release);
    if (running != m_previousRunning && running)
        m_beatOffsetRequest.store(true, std::memory_order_release);
    m_previousRunning = running;
    ZqMidiPart::idle();
}

bool DJSampler::renderPad(qkDSP* pad, int bus, long frames, long callerFlags) noexcept
{
    std::fill_n(m_padLeft.begin(), frames, 0.0f);
    std::fill_n(m_padRight.begin(), frames, 0.0f);
    float* padChannels[2] = { m_padLeft.data(), m_padRight.data() };
    long flags = callerFlags;
    pad->render(padChannels, padChannels, frames, flags, 0);
    if (flags & kFlagOutputSilent)
        return false;
    const bool fx = m_fxOn[static_cast<std::size_t>(bus)].load(std::memory_order_relaxed);
    float* left = m_bus[fx ? 0 : 2].data();
    float* right = m_bus[fx ? 1 : 3].data();
    for (long i = 0; i < frames; ++i) {
        left[i] += m_padLeft[static_cast<std::size_t>(i)];
        right[i] += m_padRight[static_cast<std::size_t>(i)];
    }
    if (m_cueOn[static_cast<std::size_t>(bus)].load(std::memory_order_relaxed))
        for (long i = 0; i < frames; ++i) {
            m_bus[4][static_cast<std::size_t>(i)] += 0.5f * m_padLeft[static_cast<std::size_t>(i)];
            m_bus[5][static_cast<std::size_t>(i)] += 0.5f * m_padRight[static_cast<std::size_t>(i)];
        }
    return true;
}

void DJSampler::render(float**, float** outputs, long frames, long& flags, long offset) noexcept
{
    // The patch's first instrument gets buffers that still hold the last
    // block: asked to, it starts them from silence, since the buses add in.
    if (flags & kFlagClearOutputs) {
        flags &= ~kFlagClearOutputs;
        for (int c = 0; outputs && frames > 0 && offset >= 0 && c < 6; ++c)
            if (outputs[c])
                std::fill(outputs[c] + offset, outputs[c] + offset + frames, 0.0f);
    }
    if (m_clearBuffers.exchange(false, std::memory_order_acq_rel)) {
        std::fill(m_padLeft.begin(), m_padLeft.end(), 0.0f);
        std::fill(m_padRight.begin(), m_padRight.end(), 0.0f);
        for (auto& channel : m_bus)
            std::fill(channel.begin(), channel.end(), 0.0f);
    }
    if (!m_childrenKnown.load(std::memory_order_acquire) || frames <= 0
        || static_cast<std::size_t>(frames) > m_padLeft.size())
        return;
    qkStreamInfo* info = getStreamInfo();
    if (m_beatOffsetRequest.exchange(false) && info) {
        const double beat = info->getCurrentBeat() - info->getReferenceBeat();
        m_beatOffset.store(static_cast<float>(std::floor(std::fmod(beat, 4.0))));
    }
    const bool running = m_running.load(std::memory_order_acquire);
    if (running != m_playFlag)
        setParameter(kGlobalPlay, running ? 1.0f : 0.0f);
    for (int row = 0; row < 4; ++row) {
        if (!m_rowStart[static_cast<std::size_t>(row)].load(std::memory_order_acquire))
            continue;
        bool any = false;
        for (int c = 0; c < 4; ++c) {
            const int k = 4 * row + c;
            setParameter(kPlay1 + k, 1.0f);
            if (qkDSP* pad = m_pads[static_cast<std::size_t>(k)])
                any = any || pad->getParameter(0) > 0.5f;
        }
        if (any)
            storeParameter(kGlobalPlay, 1.0f);
        m_rowStart[static_cast<std::size_t>(row)].store(false, std::memory_order_release);
    }
    for (int b = 0; b < kBuses; ++b) {
        const auto i = static_cast<std::size_t>(b);
        float step = (m_busTarget[i].load(std::memory_order_relaxed) - m_busLevel[i]) * m_levelRampRate;
        if (std::fabs(step) < 0.000001f) {
            m_busLevel[i] = m_busTarget[i].load(std::memory_order_relaxed);
            step = 0.0f;
        }
        m_busStep[i] = step;
    }
    for (int k = 0; k < kPads; ++k) {
        m_startOffsets[static_cast<std::size_t>(k)] = -1;
        if (qkDSP* pad = m_pads[static_cast<std::size_t>(k)]) {
            long length = 0;
            const char* reply = pad->getData(57, length);
            if (reply && length == 4)
                std::memcpy(&m_startOffsets[static_cast<std::size_t>(k)], reply, 4);
        }
    }
    if (qkDSP::getParameter(kBusExclusive) != 0.0f) {
        for (int column = 0; column < kBuses; ++column) {
            for (int row = 0; row < 4; ++row) {
                const int k = column + 4 * row;
                const std::int32_t start = m_startOffsets[static_cast<std::size_t>(k)];
                if (start < 0 || start > frames)
                    continue;
                for (int other = 0; other < 4; ++other) {
                    const int o = column + 4 * other;
                    if (o != k && m_pads[static_cast<std::size_t>(o)])
                        (void)m_pads[static_cast<std::size_t>(o)]->setData(63, &start, 4);
                }
                break;
            }
        }
    }
    const long callerFlags = flags;
    for (int b = 0; b < kBuses; ++b) {
        const auto bi = static_cast<std::size_t>(b);
        for (auto& channel : m_bus)
            std::fill_n(channel.begin(), frames, 0.0f);
        bool fxInput = false;
        bool dryInput = false;
        const bool fx = m_fxOn[bi].load(std::memory_order_relaxed);
        for (int row = 0; row < 4; ++row) {
            qkDSP* pad = m_pads[static_cast<std::size_t>(b + 4 * row)];
            if (!pad)
                continue;
            if (renderPad(pad, b, frames, callerFlags))
                (fx ? fxInput : dryInput) = true;
        }
        long busFlags = (fxInput ? 0 : 0x1) | (dryInput ? 0 : 0x40);
        if (qkDSP* bus = m_buses[bi]) {
            float* channels[6] = { m_bus[0].data(), m_bus[1].data(), m_bus[2].data(), m_bus[3].data(), m_bus[4].data(),
                m_bus[5].data() };
            bus->render(channels, channels, frames, busFlags, 0);
        }
        const float* meterLeft = m_bus[fx ? 0 : 2].data();
        const float* meterRight = m_bus[fx ? 1 : 3].data();
        float meter = m_meters[bi].load(std::memory_order_relaxed);
        for (long i = 0; i < frames; ++i) {
            const float m = std::max(std::fabs(meterLeft[i]), std::fabs(meterRight[i]));
            meter = m > meter ? m : meter * m_meterDecay;
            meter += 2.351e-38f;
        }
        m_meters[bi].store(meter, std::memory_order_relaxed);
        if ((busFlags & 0x82) != 0x82) {
            float* left = m_bus[fx ? 0 : 2].data();
            float* right = m_bus[fx ? 1 : 3].data();
            for (long i = 0; i < frames; ++i) {
                const float gain = m_busLevel[bi] + static_cast<float>(i) * m_busStep[bi];
                left[i] *= gain;
                right[i] *= gain;
            }
            flags &= ~kFlagOutputSilent;
            for (int c = 0; c < 6; ++c)
                for (long i = 0; i < frames; ++i)
                    outputs[c][offset + i] += m_bus[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
        }
    }
    flags |= kFlagSixChannels;
    for (int b = 0; b < kBuses; ++b) {
        const auto bi = static_cast<std::size_t>(b);
        m_busLevel[bi] += m_busStep[bi] * static_cast<float>(frames);
        const float target = m_busTarget[bi].load(std::memory_order_relaxed);
        if (std::fabs(target - m_busLevel[bi]) < 0.000001f)
            m_busLevel[bi] = target;
    }
    for (int k = 0; k < kPads; ++k)
        if (qkDSP* pad = m_pads[static_cast<std::size_t>(k)])
            storeParameter(kPlay1 + k, pad->getParameter(0));
}
