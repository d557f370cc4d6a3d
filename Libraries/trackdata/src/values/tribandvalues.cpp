#include "trackdata/values/tribandvalues.h"

#include "ulvo/formatting.h"

#include <algorithm>

void TriBandFloat::add(const TriBandFloat& other)
{
    low += other.low;
    mid += other.mid;
    high += other.high;
}

void TriBandFloat::multiply(const TriBandFloat& other)
{
    low *= other.low;
    mid *= other.mid;
    high *= other.high;
}

void TriBandFloat::divide(const TriBandFloat& other)
{
    low /= other.low;
    mid /= other.mid;
    high /= other.high;
}

void TriBandFloat::multiply(float factor)
{
    low *= factor;
    mid *= factor;
    high *= factor;
}

void TriBandFloat::divide(float divisor)
{
    low /= divisor;
    mid /= divisor;
    high /= divisor;
}

void TriBandRms::floatToUChar(const TriBandFloat& value)
{
    using ulvoUtils::data::floatToUChar;
    low = floatToUChar(value.low);
    mid = floatToUChar(value.mid);
    high = floatToUChar(value.high);
}

TriBandFloat TriBandRms::getFloat() const
{
    using ulvoUtils::data::uCharToFloat;
    return { uCharToFloat(low), uCharToFloat(mid), uCharToFloat(high) };
}

void WaveformBlockFloat::setAll(float value)
{
    first = TriBandFloat(value);
    second = TriBandFloat(value);
}

void WaveformBlockFloat::add(const WaveformBlockFloat& other)
{
    first.add(other.first);
    second.add(other.second);
}

void WaveformBlockFloat::multiply(const WaveformBlockFloat& other)
{
    first.multiply(other.first);
    second.multiply(other.second);
}

void WaveformBlockFloat::divide(const WaveformBlockFloat& other)
{
    first.divide(other.first);
    second.divide(other.second);
}

void WaveformBlockFloat::clipTop(float limit)
{
    for (float* value : { &first.low, &first.mid, &first.high, &second.low, &second.mid, &second.high })
        *value = std::min(*value, limit);
}

void WaveformBlockRms::floatToUChar(const WaveformBlockFloat& value)
{
    first.floatToUChar(value.first);
    second.floatToUChar(value.second);
}

WaveformBlockFloat WaveformBlockRms::getFloat() const
{
    return { first.getFloat(), second.getFloat() };
}
