#include "playback/djfx/blockrunner.h"

#include "playback/djfx/delayreverb.h"
#include "playback/djfx/dualfilter.h"
#include "playback/djfx/equalizers.h"
#include "playback/mixer/fadercurves.h"

#include <cmath>
#include <functional>
#include <map>

namespace djfx
{

namespace
{

// A runner over one block: the settings are a table of name to setter.
template <typename Block> class Runner : public BlockRunner
{
public:
    // The setter gets the value and the runner's tempo.
    using Setter = std::function<void(Block&, float, float)>;

    explicit Runner(std::map<std::string, Setter> setters)
        : m_setters(std::move(setters))
    {
    }

    void prepare(float sampleRate, std::size_t maxFrames) override
    {
        m_rate = sampleRate;
        m_scratch.assign(2, std::vector<float>(maxFrames, 0.0f));
        prepareBlock();
        resetBlock();
    }
    bool set(const std::string& name, float value) override
    {
        const auto setter = m_setters.find(name);
        if (setter == m_setters.end() || std::isnan(value))
            return false;
        setter->second(m_block, value, m_tempo);
        return true;
    }
    void setTempo(float bpm) override { m_tempo = bpm; }
    void process(float** in, float** out, std::size_t frames) noexcept override;
    void reset() noexcept override { resetBlock(); }
    std::vector<std::string> settings() const override
    {
        std::vector<std::string> names;
        for (const auto& entry : m_setters)
            names.push_back(entry.first);
        return names;
    }

private:
    // Main thread, from prepare().
    void prepareBlock();
    // From prepare() and from reset() (audio thread).
    void resetBlock() noexcept;

    Block m_block;
    std::map<std::string, Setter> m_setters;
    float m_rate = 44100.0f;
    float m_tempo = 120.0f;
    std::vector<std::vector<float>> m_scratch;
};

// Most blocks take the rate in reset() and render in and out as they are.
template <typename Block> void Runner<Block>::prepareBlock() { }
template <typename Block> void Runner<Block>::resetBlock() noexcept
{
    m_block.reset(m_rate);
}
template <typename Block> void Runner<Block>::process(float** in, float** out, std::size_t frames) noexcept
{
    m_block.process(in, out, frames);
}

// The faders take the rate with their setters, on the thread that sets
// them, and have nothing to clear.
template <> void Runner<ChannelFader>::prepareBlock()
{
    m_block.setSampleRate(m_rate);
}
template <> void Runner<ChannelFader>::resetBlock() noexcept { }

template <> void Runner<Crossfader>::prepareBlock()
{
    m_block.setSampleRate(m_rate);
}
template <> void Runner<Crossfader>::resetBlock() noexcept { }
// The input is the crossfader's left side, silence its right side.
template <> void Runner<Crossfader>::process(float** in, float** out, std::size_t frames) noexcept
{
    const std::size_t n = std::min(frames, m_scratch.empty() ? 0 : m_scratch[0].size());
    float* silence[2] = { m_scratch[0].data(), m_scratch[1].data() };
    nullBuffer(out, frames);
    m_block.process(in, silence, out, static_cast<int>(n));
}

// The trim: the table's gain at its index, applied as it stands.
struct Trim {
    TrimTableVW38 table;
    int index = 64;
};
template <> void Runner<Trim>::resetBlock() noexcept { }
template <> void Runner<Trim>::process(float** in, float** out, std::size_t frames) noexcept
{
    const float g = m_block.table.gain(m_block.index);
    for (std::size_t i = 0; i < frames; ++i) {
        out[0][i] = in[0][i] * g;
        out[1][i] = in[1][i] * g;
    }
}

template <typename Block>
std::unique_ptr<BlockRunner> runner(std::map<std::string, typename Runner<Block>::Setter> setters)
{
    return std::make_unique<Runner<Block>>(std::move(setters));
}

} // namespace

std::vector<std::string> blockNames()
{
    return { "djfx.ChannelFader", "djfx.Crossfader", "djfx.Trim", "djfx.DualFilter", "djfx.Eq", "djfx.EqISO",
        "djfx.Delay", "djfx.ReverbinGate" };
}

std::unique_ptr<BlockRunner> makeBlockRunner(const std::string& name)
{
    if (name == "djfx.ChannelFader")
        return runner<ChannelFader>({
            { "faderPosition", [](ChannelFader& b, float v, float) { b.setFaderPosition(v); } },
            { "curvePosition", [](ChannelFader& b, float v, float) { b.setCurvePosition(v); } },
        });
    if (name == "djfx.Crossfader")
        return runner<Crossfader>({
            { "faderPosition", [](Crossfader& b, float v, float) { b.setFaderPosition(v); } },
            { "curve", [](Crossfader& b, float v, float) { b.setCurve(v); } },
        });
    if (name == "djfx.Trim")
        return runner<Trim>({
            { "index",
                [](Trim& b, float v, float) {
                    b.index = static_cast<int>(std::lround(std::fmin(std::fmax(v, 0), 127)));
                } },
        });
    if (name == "djfx.DualFilter")
        return runner<DualFilter>({
            { "freq", [](DualFilter& b, float v, float) { b.setFreq(v); } },
            { "resonance", [](DualFilter& b, float v, float) { b.setResonance(v); } },
            { "extremeType", [](DualFilter& b, float v, float) { b.setExtremeType(v > 0.5f ? 1u : 0u); } },
        });
    if (name == "djfx.Eq")
        return runner<Eq>({
            { "lowGain", [](Eq& b, float v, float) { b.setLowGain(v); } },
            { "midGain", [](Eq& b, float v, float) { b.setMidGain(v); } },
            { "highGain", [](Eq& b, float v, float) { b.setHighGain(v); } },
            { "lowCrossoverFreq", [](Eq& b, float v, float) { b.setLowCrossoverFreq(v); } },
            { "highCrossoverFreq", [](Eq& b, float v, float) { b.setHighCrossoverFreq(v); } },
            { "midFreq", [](Eq& b, float, float) { b.setMidFreq(); } },
        });
    if (name == "djfx.EqISO")
        return runner<EqISO>({
            { "lowGain", [](EqISO& b, float v, float) { b.setLowGain(v); } },
            { "midGain", [](EqISO& b, float v, float) { b.setMidGain(v); } },
            { "highGain", [](EqISO& b, float v, float) { b.setHighGain(v); } },
            { "lowCrossoverFreq", [](EqISO& b, float v, float) { b.setLowCrossoverFreq(v); } },
            { "highCrossoverFreq", [](EqISO& b, float v, float) { b.setHighCrossoverFreq(v); } },
            { "midAdded", [](EqISO& b, float v, float) { b.setMidAdded(v > 0.5f); } },
        });
    if (name == "djfx.Delay")
        return runner<Delay>({
            { "time", [](Delay& b, float v, float) { b.setTime(v); } },
            { "feedback", [](Delay& b, float v, float) { b.setFeedback(v); } },
            { "mix", [](Delay& b, float v, float) { b.setMix(v); } },
            // A length in beats at the tempo.
            { "rate", [](Delay& b, float v, float tempo) { b.setTempo(tempo, v); } },
        });
    if (name == "djfx.ReverbinGate")
        return runner<ReverbinGate>({
            { "mix", [](ReverbinGate& b, float v, float) { b.setMix(v); } },
            { "decay", [](ReverbinGate& b, float v, float) { b.setDecay(v); } },
        });
    return nullptr;
}

} // namespace djfx
