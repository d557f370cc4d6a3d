#pragma once
// A pad deck's sound-engine instance played by hand, as the mixer plays it:
// blocks of silent stereo input, the loudest output sample of each run.

#include "engine/paddecks/zqvantorinstance.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace paddecktest
{

// The deck's instance played in blocks of silent stereo input; each run of
// blocks gives the loudest sample of either output channel.
class InstancePlayer
{
public:
    InstancePlayer(ZqVantorInstance& instance, int rate, int block)
        : instance_(instance)
        , block_(block)
        , left_(static_cast<std::size_t>(block))
        , right_(static_cast<std::size_t>(block))
        , in_(static_cast<std::size_t>(block))
    {
        stream_.setSampleRate(static_cast<float>(rate));
        stream_.setMaxFrames(block);
        stream_.setNumInputChannels(2);
        stream_.setNumOutputChannels(2);
    }
    [[nodiscard]] bool reset() { return instance_.resetBlock(&stream_); }
    double peakOver(int blocks)
    {
        float* outputs[] = { left_.data(), right_.data() };
        float* inputs[] = { in_.data(), in_.data() };
        double peak = 0.0;
        for (int b = 0; b < blocks; ++b) {
            std::fill(left_.begin(), left_.end(), 0.0f);
            std::fill(right_.begin(), right_.end(), 0.0f);
            long status = 0;
            instance_.audio(2, inputs, 2, outputs, block_, status, 0);
            for (std::size_t i = 0; i < left_.size(); ++i)
                peak = std::max(
                    { peak, std::fabs(static_cast<double>(left_[i])), std::fabs(static_cast<double>(right_[i])) });
        }
        return peak;
    }

private:
    ZqVantorInstance& instance_;
    const int block_;
    qkStreamInfo stream_;
    std::vector<float> left_, right_, in_;
};

} // namespace paddecktest
