// Data from outside for the step-clocked effect parts: pattern records and
// step counts for the trance gate, step blocks for the beat cutter, and the
// parent's groove block for both, as a sequence of writes (a one-byte id
// choice, a one-byte length, then that many bytes) with a render between
// them. The parts must refuse what does not fit and never produce a value
// that is not finite.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/effects/beatcutter.h"
#include "soundengine/parts/effects/trancegate.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// A parent that answers 'grve' with the bytes it was last given.
class Parent : public qkDSP_Parent
{
public:
    const char* getData(long id, long& size) override
    {
        if (id != TranceGate::kGrooveId)
            return qkDSP_Parent::getData(id, size);
        size = static_cast<long>(groove.size());
        return groove.empty() ? nullptr : groove.data();
    }
    std::vector<char> groove;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static qkStreamInfo stream = [] {
        qkStreamInfo s;
        s.setSampleRate(44100.0f);
        s.setMaxFrames(64);
        (void)s.setTempo(174.0);
        return s;
    }();
    Parent parent;
    TranceGate gate(&parent, &stream);
    BeatCutter cutter(&parent, &stream);
    gate.reset(&stream);
    cutter.prepare(44100.0f);
    cutter.reset(&stream);
    std::array<float, 64> left {}, right {};
    const long gateIds[] = { 13, 20, 44, 46, 47, 48, 49, 50, 81, TranceGatePatterns::kLoadPresetsId };
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::uint8_t choice = data[at];
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        const std::uint8_t* bytes = data + at + 2;
        switch (choice % 4) {
        case 0:
            (void)gate.setData(
                gateIds[(choice / 4) % (sizeof gateIds / sizeof gateIds[0])], bytes, static_cast<long>(length));
            break;
        case 1:
            (void)cutter.setData(BeatCutter::kStepsId, bytes, static_cast<long>(length));
            break;
        case 2:
            parent.groove.assign(bytes, bytes + length);
            gate.idle();
            cutter.idle();
            break;
        default:
            gate.setParameter(choice % TranceGate::kVisibleParameters, length / 255.0f);
            cutter.setParameter(choice % BeatCutter::kParameters, length / 255.0f);
            break;
        }
        for (int pass = 0; pass < 2; ++pass) {
            left.fill(0.25f);
            right.fill(-0.25f);
            float* io[2] = { left.data(), right.data() };
            long flags = 0;
            if (pass == 0)
                gate.render(io, io, 64, flags, 0);
            else
                cutter.render(io, io, 64, flags, 0);
            for (std::size_t k = 0; k < left.size(); ++k)
                if (!std::isfinite(left[k]) || !std::isfinite(right[k]))
                    std::abort();
        }
        (void)stream.updateCurrentBeat(64);
        if (gate.currentStep() < 0 || gate.currentStep() >= TranceGatePatterns::kMaxSteps)
            std::abort();
        at += 2 + length;
    }
    return 0;
}
