#include "state/translators/bilineartranslator.h"

#include "state/statelogging.h"
#include "state/statepayload.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

float clampPosition(float position)
{
    if (std::isnan(position))
        return 0.0f;
    return std::min(1.0f, std::max(0.0f, position));
}

} // namespace

float normalizeLinear(float minimum, float maximum, float u)
{
    if (minimum == maximum || std::isnan(u))
        return 0.0f;
    u = std::max(std::min(u, maximum), minimum);
    return (u - minimum) / (maximum - minimum);
}

BiLinearTranslator::BiLinearTranslator(Property* property)
    : NormalizedFloatTranslator(property)
{
}

BiLinearTranslator::BiLinearTranslator()
    : NormalizedFloatTranslator()
{
}

State BiLinearTranslator::createInitialState(
    float value, float defaultValue, float minimum, float centre, float maximum, float grid, const char* format)
{
    char* data = nullptr;
    const State base = NormalizedFloatTranslator::createInitialState(
        value, defaultValue, minimum, maximum, grid, format, kLinear, kExtensionSize, &data);
    if (base.size() != kStateSize || !data)
        qFatal("%s",
            qPrintable(QCoreApplication::translate(
                "FatalWarning", "BilinearTranslator::createInitialState(): size does not fit")));
    std::memcpy(data + kCentreOffset, &centre, sizeof(float));
    return State(kStateType, data, base.size());
}

void BiLinearTranslator::cleanSerializedState(State* state, char* data)
{
    NormalizedFloatTranslator::cleanSerializedState(state, data);
}

bool BiLinearTranslator::stateTypeAccepted(const State& state) const
{
    return state.type() == kStateType && state.size() >= kStateSize;
}

bool BiLinearTranslator::readRange(const State& state, Range& range)
{
    return state.size() >= kStateSize && state.read(NormalizedFloatData::kMinimumOffset, range.minimum)
        && state.read(NormalizedFloatData::kMaximumOffset, range.maximum) && state.read(kCentreOffset, range.centre);
}

float BiLinearTranslator::normalize(const State& state, float u) const
{
    Range range;
    if (!readRange(state, range) || std::isnan(u))
        return 0.0f;
    const float m = range.minimum;
    const float M = range.maximum;
    const float c = range.centre;
    u = std::max(std::min(u, M), m);
    if (!range.bilinear())
        return clampPosition(normalizeLinear(m, M, u));
    float p = 0.5f;
    if (u > c)
        p = 0.5f + (u - c) / (2.0f * (M - c));
    else if (u < c)
        p = (u - m) / (2.0f * (c - m));
    return clampPosition(p);
}

float BiLinearTranslator::unnormalize(const State& state, float p) const
{
    Range range;
    if (!readRange(state, range))
        return 0.0f;
    const float m = range.minimum;
    const float M = range.maximum;
    const float c = range.centre;
    p = p > 1.0f ? 1.0f : (p > 0.0f ? p : 0.0f);
    if (range.bilinear()) {
        if (p == 0.5f)
            return c;
        return p > 0.5f ? c + (p - 0.5f) * 2.0f * (M - c) : m + p * 2.0f * (c - m);
    }
    return std::max(std::min(m + p * (M - m), M), m);
}

void BiLinearTranslator::sendPosition(float position, std::uint32_t changeType)
{
    sendStateModify(StatePayload::pack(kModifyValue, changeType, std::uint32_t(0), position, 0.0));
}

void BiLinearTranslator::incValue(float diff, float limit, float, bool, bool, double)
{
    State state;
    NormalizedFloatData data;
    if (!readAccepted(state, data) || !acceptFiniteValue(this, diff) || !acceptFiniteValue(this, limit))
        return;
    float p = data.value + diff;
    if (!(limit > p))
        p = limit;
    sendPosition(clampPosition(p), 1);
}

void BiLinearTranslator::decValue(float diff, float limit, float, bool, bool, double)
{
    State state;
    NormalizedFloatData data;
    if (!readAccepted(state, data) || !acceptFiniteValue(this, diff) || !acceptFiniteValue(this, limit))
        return;
    float p = data.value - diff;
    if (limit > p)
        p = limit;
    sendPosition(clampPosition(p), 2);
}
