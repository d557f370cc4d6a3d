#pragma once
// The mixer's DSP blocks by name, with their settings by name, behind one
// small interface, so that a tool or a test can render any of them offline:
// "djfx.ChannelFader", "djfx.Crossfader", "djfx.Trim", "djfx.DualFilter",
// "djfx.Eq", "djfx.EqISO", "djfx.Delay", "djfx.ReverbinGate".

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace djfx
{

class BlockRunner
{
public:
    virtual ~BlockRunner() = default;

    // Main thread, before rendering: the rate and the largest block.
    virtual void prepare(float sampleRate, std::size_t maxFrames) = 0;
    // A setting by name; false for a name the block does not have or a value
    // it refuses (NaN). The tempo is the one of "rate" settings (delay).
    [[nodiscard]] virtual bool set(const std::string& name, float value) = 0;
    virtual void setTempo(float bpm) = 0;
    // Audio thread: one block, in and out of at most maxFrames frames.
    virtual void process(float** in, float** out, std::size_t frames) noexcept = 0;
    virtual void reset() noexcept = 0;
    // Main thread, every 35 ms of rendered time: the block's idle work
    // (none of these blocks has any).
    virtual void idle() { }
    virtual std::vector<std::string> settings() const = 0;
};

std::vector<std::string> blockNames();
// nullptr for an unknown name.
std::unique_ptr<BlockRunner> makeBlockRunner(const std::string& name);

} // namespace djfx
