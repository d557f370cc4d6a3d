#include "soundengine/parts/synths/randomizers.h"

#include "soundengine/framework/zqutils.h"
#include "soundengine/parts/synths/drummodule.h"
#include "soundengine/parts/synths/analoguepoly.h"
#include "soundengine/parts/synths/vintagebassline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

AbstractRandomizerModel::AbstractRandomizerModel(qkDSP* part, std::int64_t stateSize)
    : m_part(part)
    , m_history(std::make_unique<StateBrowser>(kHistory, stateSize))
    , m_random(ZqRandom::seedFor("Randomizer", 0))
{
}

AbstractRandomizerModel::~AbstractRandomizerModel() = default;

void AbstractRandomizerModel::setTarget(int index, int mode)
{
    if (index < 0 || index >= static_cast<int>(m_targets.size()))
        return;
    Target& target = m_targets[static_cast<std::size_t>(index)];
    if (mode == 0 || mode == 1)
        target.enabled = mode;
    else if (mode == 2)
        target.enabled = target.enabled ? 0 : 1;
}

void AbstractRandomizerModel::setAllTargets(int enabled)
{
    for (Target& target : m_targets)
        target.enabled = enabled;
}

void AbstractRandomizerModel::apply(long index, float value)
{
    m_part->setParameter(index, value);
    if (qkDSP_Parent* parent = m_part->getParent())
        parent->parameterChanged(m_part, index, m_part->getParameter(index));
}

// --- the analogue poly synth's ---------------------------------------------------------------

AnalogueRandomizer::AnalogueRandomizer(AnaloguePoly* part)
    : AbstractRandomizerModel(part, static_cast<std::int64_t>(sizeof(float) * kValues))
    , m_poly(part)
{
    const char* const names[] = { "Easy Edit", "Filter", "Oscillators", "Envelopes", "Modulation", "Amp" };
    for (int i = 0; i < 6; ++i)
        m_targets.push_back({ names[i], i, 1 });
}

int AnalogueRandomizer::targetOf(long index) noexcept
{
    if (index < 0 || index >= kValues || index == 8 || index == 22 || index == 23)
        return -1;
    if (index <= 7)
        return kEasyEdit;
    if (index <= 29)
        return kOscillators;
    if (index <= 35)
        return kFilter;
    if (index <= 48)
        return kEnvelopes;
    if (index >= 62 && index <= 64)
        return kAmp;
    return kModulation;
}

float AnalogueRandomizer::stepped(long index, float y) const
{
    const qkParameterType* type = AnaloguePoly::parameterTable()[static_cast<std::size_t>(index)].type;
    const int n = type ? type->numSteps() : 0;
    if (n < 2)
        return y;
    return static_cast<float>(static_cast<int>((static_cast<float>(n) - 0.01f) * y)) / static_cast<float>(n - 1);
}

float AnalogueRandomizer::interval()
{
    const int k = static_cast<int>(24.0f * unipolarRandom(m_random) + 0.5f);
    const float r2 = unipolarRandom(m_random);
    int s = k - 12;
    if (r2 < 0.7f && k >= 1 && k <= 23) {
        if (k <= 3)
            s = -12;
        else if (k <= 7)
            s = -7;
        else if (k <= 11)
            s = -5;
        else if (k == 12)
            s = 0;
        else if (k <= 16)
            s = 5;
        else if (k <= 20)
            s = 7;
        else
            s = 12;
    }
    const float semitones = static_cast<float>(s);
    return s < 0 ? 0.5f - 0.5f * std::sqrt(-semitones / 12.0f) : 0.5f + 0.5f * std::sqrt(semitones / 12.0f);
}

float AnalogueRandomizer::randomValue(long index, float old, float h)
{
    const float r = unipolarRandom(m_random);
    const auto blend = [old, h](float y) { return old * (1.0f - h) + y * h; };
    const auto signedSquare = [](float y) { return (std::fabs(y) * y + 1.0f) / 2.0f; };
    switch (index) {
    case 9:
        return r < 0.75f ? 1.0f : 0.0f;
    case 12:
    case 18:
        if (r < 0.1f * h)
            return 0.0f;
        return stepped(index, blend(r));
    case 13:
    case 19:
        if (r < 0.6f)
            return 0.5f;
        if (r < 0.8f)
            return interval();
        {
            const float b = 2.0f * r - 1.0f;
            return blend((b * b * b + 1.0f) / 2.0f);
        }
    case 16:
        return r > 0.75f ? 1.0f : 0.0f;
    case 17:
    case 52:
    case 63:
        return r > 0.8f ? blend(0.5f) : blend(signedSquare(2.5f * r - 1.0f));
    case 24:
        return blend(r) > 0.5f ? 1.0f : 0.0f;
    case 28:
    case 36:
    case 39:
    case 40:
    case 43:
    case 45:
    case 50:
    case 54:
        return r <= 0.8f ? blend(1.5625f * r * r) : blend(0.0f);
    case 30:
        return blend((2.0f - r) * r);
    case 46:
    case 47:
        return r < 0.75f ? 0.5f : blend(16.0f * (r - 0.75f) * (r - 0.75f));
    case 48:
        if (unipolarRandom(m_random) < 0.7f)
            return 0.0f;
        return stepped(index, blend(r));
    case 49:
    case 51:
    case 53:
    case 55:
    case 59:
    case 61: {
        const qkParameterType* type = AnaloguePoly::parameterTable()[static_cast<std::size_t>(index)].type;
        return type->int2value(type->value2int(blend(r)));
    }
    default:
        return blend(r);
    }
}

void AnalogueRandomizer::applyState(const float* state)
{
    m_poly->storeValues(state);
    for (long i = 0; i < kValues; ++i)
        apply(i, state[i]);
}

void AnalogueRandomizer::randomize()
{
    if (browsing()) {
        if (m_history->getInitialState(m_state))
            m_poly->storeValues(m_state);
    } else {
        for (long i = 0; i < kValues; ++i)
            m_state[i] = m_poly->getParameter(i);
        m_history->init(m_state);
        m_history->addNewState(m_state);
    }
    const float a = unipolarRandom(m_random);
    const float h = 0.9f * a * a + 0.1f;
    for (long i = 0; i < kValues; ++i) {
        apply(i, m_poly->getParameter(i));
        const int target = targetOf(i);
        if (target < 0 || !m_targets[static_cast<std::size_t>(target)].enabled)
            continue;
        apply(i, randomValue(i, m_poly->getParameter(i), h));
    }
    for (long i = 0; i < kValues; ++i)
        m_state[i] = m_poly->getParameter(i);
    m_history->addNewState(m_state);
    m_browsing.store(true, std::memory_order_relaxed);
}

bool AnalogueRandomizer::browseBack()
{
    const bool moved = m_history->browseBack(m_state);
    if (moved)
        applyState(m_state);
    m_browsing.store(true, std::memory_order_relaxed);
    return moved;
}

bool AnalogueRandomizer::browseForward()
{
    const bool moved = m_history->browseForward(m_state);
    if (moved)
        applyState(m_state);
    m_browsing.store(true, std::memory_order_relaxed);
    return moved;
}

// --- the drum module's ------------------------------------------------------------------------

DrumModuleRandomizer::DrumModuleRandomizer(DrumModule* part)
    : AbstractRandomizerModel(part, static_cast<std::int64_t>(sizeof(Image)))
    , m_drums(part)
    , m_image(std::make_unique<Image>())
{
    std::fill(std::begin(m_image->dataSlots), std::end(m_image->dataSlots), -1);
    m_targets.push_back({ "Presets", kPresets, 1 });
    m_targets.push_back({ "Parameters", kParameters, 0 });
    for (int pad = 0; pad < 12; ++pad)
        m_targets.push_back({ "Pad " + std::to_string(pad + 1), kFirstPad + pad, 1 });
}

std::int32_t DrumModuleRandomizer::keep(const char* data, long size)
{
    std::string payload(data, static_cast<std::size_t>(size));
    const auto found = m_payloadIds.find(payload);
    if (found != m_payloadIds.end())
        return found->second;
    std::int32_t id = static_cast<std::int32_t>(m_payloads.size());
    if (!m_freeIds.empty()) {
        id = m_freeIds.back();
        m_freeIds.pop_back();
    } else {
        m_payloads.push_back(nullptr);
    }
    const auto added = m_payloadIds.emplace(std::move(payload), id).first;
    m_payloads[static_cast<std::size_t>(id)] = &added->first;
    return id;
}

void DrumModuleRandomizer::collect()
{
    std::vector<bool> named(m_payloads.size(), false);
    const auto mark = [&named](const void* state) {
        const auto* image = static_cast<const Image*>(state);
        for (long e = 0; e < kEntries; ++e) {
            const std::int32_t id = image->dataSlots[e];
            if (id >= 0 && static_cast<std::size_t>(id) < named.size())
                named[static_cast<std::size_t>(id)] = true;
        }
    };
    mark(m_image.get());
    m_history->forEachState(mark);
    for (std::size_t id = 0; id < m_payloads.size(); ++id) {
        if (named[id] || !m_payloads[id])
            continue;
        m_payloadIds.erase(*m_payloads[id]);
        m_payloads[id] = nullptr;
        m_freeIds.push_back(static_cast<std::int32_t>(id));
    }
}

void DrumModuleRandomizer::storeDataToState()
{
    for (long i = 0; i < kRows; ++i)
        m_image->values[i] = m_drums->getParameter(kFirstRow + i);
    for (long e = 0; e < kEntries; ++e) {
        long size = 0;
        const char* data = m_drums->getData(kFirstEntry + e, size);
        m_image->dataSlots[e] = -1;
        m_image->lengths[e] = 0;
        // An entry beyond the largest payload is not kept.
        if (!data || size <= 0 || size > kMaxPayloadBytes)
            continue;
        m_image->dataSlots[e] = keep(data, size);
        m_image->lengths[e] = size;
    }
    if (m_payloadIds.size() >= kCollectAt)
        collect();
}

void DrumModuleRandomizer::restoreDataFromState()
{
    for (long e = 0; e < kEntries; ++e) {
        const std::int32_t id = m_image->dataSlots[e];
        if (m_image->lengths[e] <= 0 || id < 0 || static_cast<std::size_t>(id) >= m_payloads.size()
            || !m_payloads[static_cast<std::size_t>(id)])
            continue;
        const std::string& payload = *m_payloads[static_cast<std::size_t>(id)];
        (void)m_drums->setData(kFirstEntry + e, payload.data(), static_cast<long>(payload.size()));
    }
}

void DrumModuleRandomizer::applyImage()
{
    restoreDataFromState();
    for (long i = 0; i < kRows; ++i)
        apply(kFirstRow + i, m_image->values[i]);
}

bool DrumModuleRandomizer::changes(long row, float amount) noexcept
{
    if (row >= 9 && row <= 40)
        return true;
    if (amount <= 0.7f)
        return false;
    const auto layer
        = [row](long first) { return row == first || row == first + 1 || (row >= first + 3 && row <= first + 13); };
    return layer(49) || layer(68);
}

void DrumModuleRandomizer::randomize()
{
    if (browsing()) {
        if (m_history->getInitialState(m_image.get()))
            restoreDataFromState();
    } else {
        storeDataToState();
        m_history->init(m_image.get());
        m_history->addNewState(m_image.get());
    }
    const float amount = 0.8f * unipolarRandom(m_random) + 0.2f;
    const bool parameters = m_targets[kParameters].enabled != 0;
    for (long i = 0; i < kRows; ++i) {
        const long index = kFirstRow + i;
        const float old = m_image->values[i];
        apply(index, old);
        long folded = index;
        const int pad = DrumModule::padIndex(folded);
        if (!parameters || pad >= 12 || !m_targets[static_cast<std::size_t>(kFirstPad + pad)].enabled
            || !changes(folded, amount))
            continue;
        const float r = unipolarRandom(m_random);
        apply(index, old * (1.0f - amount) + r * amount);
    }
    m_browsing.store(true, std::memory_order_relaxed);
}

bool DrumModuleRandomizer::browseBack()
{
    const bool moved = m_history->browseBack(m_image.get());
    if (moved)
        applyImage();
    m_browsing.store(true, std::memory_order_relaxed);
    return moved;
}

bool DrumModuleRandomizer::browseForward()
{
    const bool moved = m_history->browseForward(m_image.get());
    if (moved)
        applyImage();
    m_browsing.store(true, std::memory_order_relaxed);
    return moved;
}

void DrumModuleRandomizer::additionalRandomizingFinnished()
{
    storeDataToState();
    m_history->addNewState(m_image.get());
    m_browsing.store(true, std::memory_order_relaxed);
}

void DrumModuleRandomizer::setTarget(int index, int mode)
{
    AbstractRandomizerModel::setTarget(index, mode);
    if (index == kPresets || index == kParameters) {
        const int other = index == kPresets ? kParameters : kPresets;
        m_targets[static_cast<std::size_t>(other)].enabled = m_targets[static_cast<std::size_t>(index)].enabled ? 0 : 1;
    }
    storeDataToState();
    m_history->newInitState(m_image.get());
}

void DrumModuleRandomizer::setAllTargets(int enabled)
{
    for (std::size_t i = kFirstPad; i < m_targets.size(); ++i)
        m_targets[i].enabled = enabled;
    storeDataToState();
    m_history->newInitState(m_image.get());
}

// --- the vintage bassline's -------------------------------------------------------------------

VintageBasslineRandomizer::VintageBasslineRandomizer(VintageBassline* part)
    : AbstractRandomizerModel(part, static_cast<std::int64_t>(sizeof(float) * kValues))
    , m_bassline(part)
{
    const char* const names[] = { "Oscillator", "Filter", "Envelope", "Accent", "Distortion" };
    for (int i = 0; i < 5; ++i)
        m_targets.push_back({ names[i], i, 1 });
}

int VintageBasslineRandomizer::targetOf(long index) noexcept
{
    if (index < 0 || index >= kValues)
        return -1;
    if (index <= 2)
        return kOscillator;
    if (index <= 5)
        return kFilter;
    if (index <= 7)
        return kEnvelope;
    if (index <= 9)
        return kAccent;
    return kDistortion;
}

void VintageBasslineRandomizer::applyState(const float* state)
{
    m_bassline->storeValues(state);
    for (long i = 0; i < kValues; ++i)
        apply(i, state[i]);
}

void VintageBasslineRandomizer::randomize()
{
    if (browsing()) {
        if (m_history->getInitialState(m_state))
            m_bassline->storeValues(m_state);
    } else {
        for (long i = 0; i < kValues; ++i)
            m_state[i] = m_bassline->getParameter(i);
        m_history->init(m_state);
        m_history->addNewState(m_state);
    }
    const float d = 0.8f * unipolarRandom(m_random) + 0.2f;
    for (long i = 0; i < kValues; ++i) {
        const float old = m_bassline->getParameter(i);
        apply(i, old);
        const float r = unipolarRandom(m_random);
        if (!m_targets[static_cast<std::size_t>(targetOf(i))].enabled)
            continue;
        float v = r * d + old * (1.0f - d);
        if (i == VintageBassline::Invert || i == VintageBassline::DriveType) {
            v = v > 0.5f ? 1.0f : 0.0f;
        } else if (i == VintageBassline::Level) {
            const float y = 2.0f * (v - 0.5f);
            v = (std::fabs(y) * y + 1.0f) / 2.0f;
        }
        apply(i, v);
    }
    for (long i = 0; i < kValues; ++i)
        m_state[i] = m_bassline->getParameter(i);
    m_history->addNewState(m_state);
    m_browsing.store(true, std::memory_order_relaxed);
}

bool VintageBasslineRandomizer::browseBack()
{
    const bool moved = m_history->browseBack(m_state);
    if (moved)
        applyState(m_state);
    m_browsing.store(true, std::memory_order_relaxed);
    return moved;
}

bool VintageBasslineRandomizer::browseForward()
{
    const bool moved = m_history->browseForward(m_state);
    if (moved)
        applyState(m_state);
    m_browsing.store(true, std::memory_order_relaxed);
    return moved;
}
