#include "soundengine/dsp/voice/modulator.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqparametertypes.h"
#include "soundengine/framework/zqutils.h"
#include "soundengine/framework/qkparametertype.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

constexpr double kSyncedRates[ModulatorParams::kNumSyncedRates] = { 0.125, 1.0 / 6.0, 0.2, 0.25, 1.0 / 3.0, 0.375, 0.5,
    2.0 / 3.0, 0.75, 1.0, 4.0 / 3.0, 1.5, 2.0, 8.0 / 3.0, 3.0, 4.0 };

// Points of the presets, as (x, y) pairs.
struct PresetShape {
    std::vector<ModulatorParams::ShapePoint> points;
    int loopStart;
    int loopEnd; // -1: the last point
    int stepGrid;
};

std::vector<ModulatorParams::ShapePoint> mirroredHalf(
    const std::vector<ModulatorParams::ShapePoint>& firstHalf, float shift)
{
    // The first half's points and then the same magnitudes negative, shifted by half a cycle.
    std::vector<ModulatorParams::ShapePoint> points = firstHalf;
    for (std::size_t i = 1; i < firstHalf.size(); ++i)
        points.push_back({ firstHalf[i].x + shift, -firstHalf[i].y });
    return points;
}

std::vector<PresetShape> presetShapes()
{
    const std::vector<ModulatorParams::ShapePoint> sineHalf = { { 0.0f, 0.0f }, { 0.07f, 0.428f }, { 0.13f, 0.732f },
        { 0.17f, 0.88f }, { 0.205f, 0.963f }, { 0.23f, 0.992f }, { 0.25f, 1.0f }, { 0.27f, 0.992f }, { 0.295f, 0.963f },
        { 0.33f, 0.88f }, { 0.37f, 0.732f }, { 0.43f, 0.428f }, { 0.5f, 0.0f } };
    return {
        { mirroredHalf(sineHalf, 0.5f), 0, -1, 0 },
        { { { 0.0f, 1.0f }, { 0.02f, 0.992f }, { 0.045f, 0.963f }, { 0.08f, 0.88f }, { 0.12f, 0.732f },
              { 0.18f, 0.428f }, { 0.25f, 0.0f }, { 0.32f, -0.428f }, { 0.38f, -0.732f }, { 0.42f, -0.88f },
              { 0.455f, -0.963f }, { 0.48f, -0.992f }, { 0.5f, -1.0f }, { 0.52f, -0.992f }, { 0.545f, -0.963f },
              { 0.58f, -0.88f }, { 0.62f, -0.732f }, { 0.68f, -0.428f }, { 0.75f, 0.0f }, { 0.82f, 0.428f },
              { 0.88f, 0.732f }, { 0.92f, 0.88f }, { 0.955f, 0.963f }, { 0.98f, 0.992f }, { 1.0f, 1.0f } },
            0, -1, 0 },
        { { { 0.0f, 0.0f }, { 0.1f, 0.0f }, { 0.2f, 0.03f }, { 0.3f, 0.11f }, { 0.385f, 0.25f }, { 0.487f, 0.5f },
              { 0.6f, 0.9f }, { 0.64f, 0.96f }, { 0.7f, 0.99f }, { 0.78f, 0.975f }, { 0.81f, 0.92f }, { 0.85f, 0.7f },
              { 0.9f, 0.11f }, { 0.935f, 0.04f }, { 1.0f, 0.0f } },
            0, -1, 0 },
        { { { 0.0f, 0.0f }, { 0.25f, 1.0f }, { 0.75f, -1.0f }, { 1.0f, 0.0f } }, 0, -1, 0 },
        { { { 0.0f, 1.0f }, { 1.0f, -1.0f } }, 0, -1, 0 },
        { { { 0.0f, 1.0f }, { 0.5f, -1.0f }, { 1.0f, -1.0f } }, 0, -1, 0 },
        { { { 0.0f, 1.0f }, { 0.5f, -1.0f }, { 1.0f, -1.0f } }, 0, -1, 0 },
        { { { 0.0f, -1.0f }, { 0.5f, 1.0f }, { 1.0f, 1.0f } }, 0, -1, 0 },
        { { { 0.0f, 0.0f }, { 0.5f, 1.0f }, { 1.0f, 0.0f } }, 0, -1, 0 },
        { { { 0.0f, -1.0f }, { 0.125f, -0.5f }, { 0.25f, 0.0f }, { 0.375f, 0.5f }, { 0.5f, 1.0f }, { 0.625f, 0.5f },
              { 0.75f, 0.0f }, { 0.875f, -0.5f }, { 1.0f, -1.0f } },
            0, -1, 8 },
        { { { 0.0f, -1.0f }, { 0.0625f, 1.0f }, { 0.125f, 0.5f }, { 0.1875f, -1.0f }, { 0.25f, 0.25f },
              { 0.3125f, -0.5f }, { 0.375f, 1.0f }, { 0.4375f, 0.0f }, { 0.5f, -1.0f }, { 0.5625f, 0.75f },
              { 0.625f, -0.5f }, { 0.6875f, 0.0f }, { 0.75f, 0.5f }, { 0.8125f, -1.0f }, { 0.875f, -0.25f },
              { 0.9375f, 0.25f }, { 1.0f, 0.25f } },
            0, -1, 16 },
        { { { 0.0f, -1.0f }, { 0.1f, 1.0f }, { 0.5f, 0.0f }, { 1.0f, -0.5f } }, 3, 3, 0 },
    };
}

using PresetRecords
    = std::array<std::array<unsigned char, ModulatorParams::kPresetBytes>, ModulatorParams::kNumPresets>;

PresetRecords buildPresets()
{
    PresetRecords records {};
    const std::vector<PresetShape> shapes = presetShapes();
    for (int i = 0; i < ModulatorParams::kNumPresets; ++i) {
        const PresetShape& preset = shapes[static_cast<std::size_t>(i)];
        ModulatorParams::Shape shape;
        const int n = static_cast<int>(preset.points.size());
        shape.count = static_cast<std::int8_t>(n);
        shape.loopStart = static_cast<std::uint8_t>(preset.loopStart);
        shape.loopEnd = static_cast<std::uint8_t>(preset.loopEnd < 0 ? n - 1 : preset.loopEnd);
        shape.stepGrid = static_cast<std::uint8_t>(preset.stepGrid);
        std::copy(preset.points.begin(), preset.points.end(), shape.points);
        std::memcpy(records[static_cast<std::size_t>(i)].data() + 12, &shape, sizeof shape);
    }
    return records;
}

float finiteOr(float value, float fallback)
{
    return std::isfinite(value) ? value : fallback;
}

} // namespace

const qkParameterTypeString& ModulatorParams::P_ModMode()
{
    static const qkParameterTypeString type("Ramp|Step", -1);
    return type;
}

const qkParameterTypeLfoRate& ModulatorParams::P_ModRate()
{
    static const qkParameterTypeLfoRate type(0.01f, 20.0f, "Hz");
    return type;
}

const qkParameterTypeString& ModulatorParams::P_ModRateSync()
{
    static const qkParameterTypeString type("8/4|6/4|5/4|4/4|3/4|1T|2|4D|2T|4|8D|4T|8|16D|8T|16", -1);
    return type;
}

const qkParameterTypeLfoRate& ModulatorParams::P_ModTime()
{
    static const qkParameterTypeLfoRate type(0.0f, 10.0f, "s");
    return type;
}

const qkParameterTypeString& ModulatorParams::P_ModTrig()
{
    static const qkParameterTypeString type("Off|1st|On", -1);
    return type;
}

const qkParameterTypeString& ModulatorParams::P_ModPresets()
{
    static const qkParameterTypeString type(
        "Sine|Cosine|Fret|Triangle|Saw|Square|S&&H|S&&H Alt|Random|8-Step|16-Step|Envelope", -1);
    return type;
}

const ModulatorParams::ParameterInfo& ModulatorParams::parameterInfo(int index)
{
    static const ParameterInfo table[kNumParameters] = {
        { "On", 1.0f, &ZqParameterTypes::P_OffOn() },
        { "Mode", 0.0f, &P_ModMode() },
        { "Sync", 0.0f, &ZqParameterTypes::P_OffOn() },
        { "Rate", 0.5f, &P_ModRate() },
        { "Key Trig", 0.0f, &P_ModTrig() },
        { "Delay", 0.0f, &P_ModTime() },
        { "Fade", 0.0f, &P_ModTime() },
        { "Random Rate", 0.0f, &ZqParameterTypes::P_Percent() },
        { "Random Depth", 0.0f, &ZqParameterTypes::P_Percent() },
        { "Random Start", 0.0f, &ZqParameterTypes::P_Percent() },
    };
    return table[std::clamp(index, 0, kNumParameters - 1)];
}

double ModulatorParams::syncedCyclesPerBeat(int index)
{
    return kSyncedRates[std::clamp(index, 0, kNumSyncedRates - 1)];
}

const unsigned char* ModulatorParams::getPreset(int index)
{
    static const PresetRecords records = buildPresets();
    if (index < 0 || index >= kNumPresets)
        return nullptr;
    return records[static_cast<std::size_t>(index)].data();
}

ModulatorParams::Shape ModulatorParams::defaultShape()
{
    Shape shape;
    shape.count = 4;
    shape.loopStart = 0;
    shape.loopEnd = 3;
    shape.points[0] = { 0.0f, 0.0f };
    shape.points[1] = { 0.25f, 1.0f };
    shape.points[2] = { 0.75f, -1.0f };
    shape.points[3] = { 1.0f, 0.0f };
    for (int k = 4; k < kMaxPoints; ++k)
        shape.points[k] = { 1.0f, 0.0f };
    return shape;
}

ModulatorParams::ModulatorParams()
    : m_stepsPerSample(1.0f / 32.0f)
    , m_controlRate(44100.0f / 32.0f)
    , m_secondsPerStep(32.0f / 44100.0f)
    , m_secondsPerSample(1.0f / 44100.0f)
    , m_shape(defaultShape())
    , m_controlShape(m_shape)
{
    for (int i = 0; i < kNumParameters; ++i)
        m_values[i] = parameterInfo(i).defaultValue;
    applyRate();
}

ModulatorParams::~ModulatorParams() = default;

void ModulatorParams::reset(float controlRate, qkStreamInfo* info)
{
    const float sampleRate = info && info->getSampleRate() > 0.0f ? info->getSampleRate() : 44100.0f;
    m_controlRate = controlRate > 0.0f && std::isfinite(controlRate) ? controlRate : sampleRate / 32.0f;
    m_secondsPerStep = 1.0f / m_controlRate;
    m_secondsPerSample = 1.0f / sampleRate;
    m_stepsPerSample = m_secondsPerSample / m_secondsPerStep;
    m_streamInfo = info;
    m_freePhase = 0.0;
    m_pendingPhase = 0.0;
    takePendingShape();
}

void ModulatorParams::setParameter(long index, float value)
{
    if (index >= 0 && index < kNumParameters) {
        const float v = controlUnit(value, parameterInfo(static_cast<int>(index)).defaultValue);
        m_values[index] = v;
        switch (index) {
        case kOn:
            m_on = v >= 0.5f;
            break;
        case kMode:
            m_stepMode = v >= 0.5f;
            break;
        case kSync:
            m_sync = v >= 0.5f;
            applyRate();
            break;
        case kRate:
            m_rateValue = v;
            applyRate();
            break;
        case kTrigger:
            m_trigger = P_ModTrig().value2int(v);
            break;
        case kDelay:
            m_delaySteps = P_ModTime().value2float(v) * m_controlRate;
            break;
        case kFade:
            m_fadeStep = 1.0f / (P_ModTime().value2float(v) * m_controlRate + 1.0f);
            break;
        case kRateRandom:
            m_rateRandom = 1.1513f * v * v;
            break;
        case kAmountRandom:
            m_amountRandom = 2.0f * v;
            break;
        case kPhaseRandom:
            m_phaseRandom = v;
            break;
        default:
            break;
        }
    }
    m_version.bump();
}

float ModulatorParams::getParameter(long index) const
{
    return index >= 0 && index < kNumParameters ? m_values[index].get() : 0.0f;
}

void ModulatorParams::applyRate()
{
    const float v = m_rateValue;
    m_cyclesPerBeat = kSyncedRates[P_ModRateSync().value2int(v)];
    double cyclesPerSecond = 0.0;
    if (m_sync) {
        const double tempo = m_streamInfo ? m_streamInfo->getBeatsPerMinute() : 120.0;
        cyclesPerSecond = m_cyclesPerBeat * (std::isfinite(tempo) && tempo > 0.0 ? tempo : 0.0) / 60.0;
    } else {
        cyclesPerSecond = P_ModRate().value2float(v);
    }
    m_cyclesPerStep = cyclesPerSecond * static_cast<double>(m_secondsPerStep);
    m_cyclesPerSample = static_cast<double>(m_stepsPerSample) * m_cyclesPerStep;
}

void ModulatorParams::resync(long flags)
{
    if (!(flags & 0x20) || !m_sync)
        return;
    const double tempo = m_streamInfo ? m_streamInfo->getBeatsPerMinute() : 120.0;
    const float cyclesPerSecond
        = static_cast<float>(m_cyclesPerBeat * (std::isfinite(tempo) && tempo > 0.0 ? tempo : 0.0) / 60.0);
    m_cyclesPerStep = static_cast<double>(cyclesPerSecond) * static_cast<double>(m_secondsPerStep);
    m_cyclesPerSample = static_cast<double>(m_stepsPerSample) * m_cyclesPerStep;
}

void ModulatorParams::render(long frames, double beatPosition)
{
    takePendingShape();
    const double beatPhase = beatPosition * m_cyclesPerBeat + 8.0;
    m_syncPhase = std::isfinite(beatPhase) ? std::fmod(beatPhase, 1.0) : 0.0;
    if (m_syncPhase < 0.0)
        m_syncPhase += 1.0;
    m_freePhase = std::fmod(m_freePhase + m_pendingPhase, 1.0);
    m_pendingPhase = static_cast<double>(frames) * m_cyclesPerSample;
}

double ModulatorParams::getStartPhase(bool firstNote)
{
    const int trigger = m_trigger;
    if (trigger == kTriggerOn || m_shape.loopStart > 0)
        return 0.0;
    if (trigger == kTriggerFirst) {
        if (firstNote) {
            m_freePhase = 0.0;
            return 0.0;
        }
        return m_freePhase;
    }
    return m_sync ? m_syncPhase : m_freePhase;
}

const qkParameterType& ModulatorParams::getRateDisplay() const
{
    if (m_sync)
        return P_ModRateSync();
    return P_ModRate();
}

bool ModulatorParams::setData(const void* data, long length)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (!bytes || length < 24 || bytes[0] != 1) {
        m_controlShape = defaultShape();
        publishShape();
        m_version.bump();
        return true;
    }
    const int n = static_cast<std::int8_t>(bytes[3]);
    if (n < 2 || n > kMaxPoints || length < 8 + 8L * n) {
        m_version.bump();
        return false;
    }
    Shape shape = m_controlShape;
    for (int k = n; k < shape.count && k < kMaxPoints; ++k)
        shape.points[k].x = 1.0f;
    shape.format = 1;
    shape.swapped = 0;
    shape.capacity = bytes[2];
    shape.count = static_cast<std::int8_t>(n);
    // Loop points beyond the last point would walk off the shape.
    shape.loopEnd = static_cast<std::uint8_t>(std::min<int>(bytes[5], n - 1));
    shape.loopStart = static_cast<std::uint8_t>(std::min<int>(bytes[4], shape.loopEnd));
    shape.stepGrid = bytes[6];
    shape.reserved = bytes[7];
    const bool swapped = bytes[1] != 0;
    for (int k = 0; k < n; ++k) {
        float xy[2];
        std::memcpy(xy, bytes + 8 + 8 * k, sizeof xy);
        if (swapped)
            ByteSwap::swapVector32(xy, 2);
        // Phases run from 0 and never fall back: a voice between two points
        // then stays between their values.
        const float low = k == 0 ? 0.0f : shape.points[k - 1].x;
        shape.points[k].x = k == 0 ? 0.0f : std::clamp(finiteOr(xy[0], 1.0f), low, 1.0f);
        shape.points[k].y = std::clamp(finiteOr(xy[1], 0.0f), -1.0f, 1.0f);
    }
    m_controlShape = shape;
    publishShape();
    m_version.bump();
    return true;
}

const void* ModulatorParams::getData(long& length) const
{
    length = 8 + 8L * m_controlShape.count;
    return &m_controlShape;
}

void ModulatorParams::resetData()
{
    m_controlShape = defaultShape();
    publishShape();
    m_version.bump();
}

void ModulatorParams::publishShape()
{
    // Control side: waits only for the audio side's copy of an earlier shape.
    int state = m_pendingState.load(std::memory_order_acquire);
    for (;;) {
        if (state == kSlotTaking) {
            state = m_pendingState.load(std::memory_order_acquire);
            continue;
        }
        if (m_pendingState.compare_exchange_weak(state, kSlotWriting, std::memory_order_acquire))
            break;
    }
    m_pendingShape = m_controlShape;
    m_pendingState.store(kSlotReady, std::memory_order_release);
}

void ModulatorParams::takePendingShape()
{
    int expected = kSlotReady;
    if (!m_pendingState.compare_exchange_strong(expected, kSlotTaking, std::memory_order_acquire))
        return;
    m_shape = m_pendingShape;
    m_pendingState.store(kSlotEmpty, std::memory_order_release);
}

int ModulatorParams::lookupPoint(float x) const
{
    const int n = m_shape.count;
    const ShapePoint* p = m_shape.points;
    if (n < 2 || !(x >= p[1].x))
        return 0;
    int k = std::clamp(static_cast<int>(static_cast<float>(n - 2) * x), 0, n - 2);
    if (p[k].x > x) {
        while (k > 0 && p[k].x > x)
            --k;
    } else {
        while (k < n - 2 && x > p[k + 1].x)
            ++k;
    }
    return k;
}

float ModulatorParams::gradient(int segment) const
{
    if (segment < 0 || segment + 1 >= kMaxPoints)
        return 0.0f;
    const ShapePoint& a = m_shape.points[segment];
    const ShapePoint& b = m_shape.points[segment + 1];
    const float width = b.x - a.x;
    return width > 0.0f ? (b.y - a.y) / width : 0.0f;
}

float ModulatorParams::lookup(float x) const
{
    const int k = lookupPoint(x);
    const ShapePoint& a = m_shape.points[k];
    if (m_stepMode)
        return a.y;
    const ShapePoint& b = m_shape.points[k + 1];
    const float width = b.x - a.x;
    return width > 0.0f ? a.y + (b.y - a.y) * (x - a.x) / width : a.y;
}

// --- the per-voice runner ----------------------------------------------------------------

void Modulator::drawRandomFactors()
{
    ZqRandom& random = params->random();
    const float rateRandom = params->rateRandom();
    if (rateRandom > 0.0f)
        rateFactor = std::exp(static_cast<double>(random.bipolarRandom() * rateRandom));
    const float amountRandom = params->amountRandom();
    if (amountRandom > 0.0f)
        amount = 1.0f - random.unipolarRandom() * amountRandom;
    increment = static_cast<float>(rateFactor * params->cyclesPerStep());
}

void Modulator::init(ModulatorParams* modulatorParams, bool firstNote)
{
    params = modulatorParams;
    paramsVersion = params->version();
    rateFactor = 1.0;
    amount = 1.0f;
    drawRandomFactors();

    double phase = params->getStartPhase(firstNote);
    const float phaseRandom = params->phaseRandom();
    if (phaseRandom > 0.0f) {
        double a = static_cast<double>(params->random().unipolarRandom() * phaseRandom);
        const int grid = params->shape().stepGrid;
        if (grid >= 2 && params->stepMode())
            a = std::floor(a * grid) / grid;
        phase += a;
        if (phase >= 1.0)
            phase -= 1.0;
    }
    const ModulatorParams::Shape& shape = params->shape();
    segment = params->lookupPoint(static_cast<float>(phase));
    remaining = shape.points[segment + 1].x - static_cast<float>(phase);
    if (params->stepMode()) {
        endValue = amount * shape.points[segment].y;
        slope = 0.0f;
    } else {
        endValue = amount * shape.points[segment + 1].y;
        slope = -amount * params->gradient(segment);
    }

    if (!params->isOn()) {
        fade = fadeStep = 0.0f;
        return;
    }
    const float delay = params->delaySteps();
    const float stepOfFade = params->fadeStep();
    if (delay > 0.0f || stepOfFade < 1.0f) {
        fadeStep = stepOfFade;
        fade = -delay * stepOfFade;
    } else {
        fadeStep = 0.0f;
        fade = 1.0f;
    }
}

void Modulator::hold(int k)
{
    const ModulatorParams::Shape& shape = params->shape();
    k = std::clamp(k, 1, std::max(1, static_cast<int>(shape.count) - 1));
    segment = k - 1;
    endValue = amount * shape.points[k].y;
    slope = 0.0f;
    remaining = 100.0f * increment;
}

void Modulator::enterSegment(int k)
{
    const ModulatorParams::Shape& shape = params->shape();
    segment = k;
    if (params->stepMode()) {
        endValue = amount * shape.points[k].y;
        slope = 0.0f;
    } else {
        endValue = amount * shape.points[k + 1].y;
        slope = -amount * params->gradient(k);
    }
}

void Modulator::nextStep()
{
    if (!params)
        return;
    const ModulatorParams::Shape& shape = params->shape();
    const int n = shape.count;
    const int loopStart = shape.loopStart;
    const int loopEnd = shape.loopEnd;
    int k = segment + 1;
    // Segments without width are passed over; a shape of nothing but such
    // segments holds after two rounds instead of spinning.
    for (int guard = 0; guard < 2 * ModulatorParams::kMaxPoints + 2; ++guard) {
        if (k >= loopEnd) {
            if (k == loopEnd && loopStart < loopEnd) {
                k = loopStart;
                drawRandomFactors();
            } else {
                hold(k);
                return;
            }
        }
        if (k + 1 >= n) {
            hold(k);
            return;
        }
        remaining += shape.points[k + 1].x - shape.points[k].x;
        if (remaining > 0.0f) {
            enterSegment(k);
            return;
        }
        ++k;
    }
    hold(k);
}

void Modulator::release()
{
    if (!params)
        return;
    const ModulatorParams::Shape& shape = params->shape();
    if (shape.loopEnd < shape.count - 1) {
        segment = shape.loopEnd;
        nextStep();
    }
}

void Modulator::update()
{
    if (!params)
        return;
    const int version = params->version();
    if (version == paramsVersion)
        return;
    paramsVersion = version;
    increment = static_cast<float>(rateFactor * params->cyclesPerStep());
    if (!params->isOn()) {
        fade = fadeStep = 0.0f;
    } else if (fade == 0.0f && fadeStep == 0.0f) {
        fade = 1.0f;
    }
}

void Modulator::freeze()
{
    if (!params)
        return;
    const ModulatorParams::Shape& shape = params->shape();
    const int start = std::clamp(segment, 0, ModulatorParams::kMaxPoints - 1);
    endValue = amount * shape.points[start].y;
    slope = 0.0f;
    remaining = 100.0f * increment;
    segment = start - 1;
}
