// Data blocks from outside into the voice blocks: the first byte picks the
// reader (even: a breakpoint curve, odd: a modulator shape), the rest is the
// block, copied exactly so that a read past its end is caught. A taken block
// is then read: the curve over positions around its points, the shape by a
// voice for a few cycles; every value must be finite.
#include "soundengine/dsp/voice/modulator.h"
#include "soundengine/dsp/voice/multipointcurve.h"
#include "soundengine/framework/qkstreaminfo.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::vector<std::uint8_t> block(data + 1, data + size);
    const void* bytes = block.empty() ? nullptr : block.data();
    const long length = static_cast<long>(block.size());
    if (data[0] % 2 == 0) {
        MultiPointCurve curve;
        if (!curve.setData(bytes, length))
            return 0;
        MultiPointCurve::BlockRead read(curve);
        MultiPointCurveReader reader;
        reader.init(&curve);
        for (double x = -10.0; x < 2.0e5; x = x * 1.7 + 13.0)
            if (!std::isfinite(reader.valueAt(x)))
                std::abort();
        for (double x = 2.0e5; x > -10.0; x = x / 1.7 - 13.0)
            if (!std::isfinite(reader.valueAt(x)))
                std::abort();
        return 0;
    }
    qkStreamInfo stream;
    ModulatorParams params;
    params.reset(44100.0f / 32.0f, &stream);
    params.setParameter(ModulatorParams::kRate, 1.0f);
    params.setParameter(ModulatorParams::kTrigger, 1.0f);
    if (!params.setData(bytes, length))
        return 0;
    params.render(512, 0.0);
    Modulator voice;
    voice.init(&params, true);
    for (int step = 0; step < 2000; ++step) {
        const float y = voice.step();
        if (!std::isfinite(y) || std::fabs(y) > 1.0001f)
            std::abort();
        if (step == 1000)
            voice.release();
    }
    return 0;
}
