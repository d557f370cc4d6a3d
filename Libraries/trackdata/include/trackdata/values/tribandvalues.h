#pragma once
// Waveform point values: three bands (low, mid, high) as floats or as bytes
// standing for b / 255, and blocks of two such triples. The byte forms are
// stored raw in waveform chunks, so their layouts have no padding.

struct TriBandFloat {
    float low = 0.0f;
    float mid = 0.0f;
    float high = 0.0f;

    TriBandFloat() = default;
    explicit TriBandFloat(float all)
        : low(all)
        , mid(all)
        , high(all)
    {
    }
    TriBandFloat(float lowValue, float midValue, float highValue)
        : low(lowValue)
        , mid(midValue)
        , high(highValue)
    {
    }

    // Band by band; division by 0 follows IEEE 754.
    void add(const TriBandFloat& other);
    void multiply(const TriBandFloat& other);
    void divide(const TriBandFloat& other);
    void multiply(float factor);
    void divide(float divisor);
};

struct TriBandRms {
    unsigned char low = 0;
    unsigned char mid = 0;
    unsigned char high = 0;

    TriBandRms() = default;
    explicit TriBandRms(unsigned char all)
        : low(all)
        , mid(all)
        , high(all)
    {
    }
    TriBandRms(unsigned char lowValue, unsigned char midValue, unsigned char highValue)
        : low(lowValue)
        , mid(midValue)
        , high(highValue)
    {
    }

    // Each band clamped to 0..1 and truncated to x * 255 (NaN gives 0).
    void floatToUChar(const TriBandFloat& value);
    // Each byte as b / 255.
    TriBandFloat getFloat() const;
};

struct WaveformBlockFloat {
    TriBandFloat first;
    TriBandFloat second;

    WaveformBlockFloat() = default;
    explicit WaveformBlockFloat(const TriBandFloat& both)
        : first(both)
        , second(both)
    {
    }
    WaveformBlockFloat(const TriBandFloat& firstValue, const TriBandFloat& secondValue)
        : first(firstValue)
        , second(secondValue)
    {
    }

    void setAll(float value);
    // Element by element over the six values.
    void add(const WaveformBlockFloat& other);
    void multiply(const WaveformBlockFloat& other);
    void divide(const WaveformBlockFloat& other);
    // Each value becomes at most `limit`; there is no lower bound.
    void clipTop(float limit);
};

struct WaveformBlockRms {
    TriBandRms first;
    TriBandRms second;

    WaveformBlockRms() = default;
    explicit WaveformBlockRms(const TriBandRms& both)
        : first(both)
        , second(both)
    {
    }
    WaveformBlockRms(const TriBandRms& firstValue, const TriBandRms& secondValue)
        : first(firstValue)
        , second(secondValue)
    {
    }

    void floatToUChar(const WaveformBlockFloat& value);
    WaveformBlockFloat getFloat() const;
};

static_assert(sizeof(TriBandFloat) == 12, "three floats");
static_assert(sizeof(WaveformBlockFloat) == 24, "six floats");
static_assert(sizeof(TriBandRms) == 3, "stored raw: three bytes, no padding");
static_assert(sizeof(WaveformBlockRms) == 6, "stored raw: six bytes, no padding");
