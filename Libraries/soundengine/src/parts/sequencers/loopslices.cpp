// A loop's slices from its beat analysis, for the sequencers' loop imports.
#include "soundengine/parts/sequencers/loopslices.h"

#include "soundengine/dsp/analysis/beatanalysis.h"
#include "soundengine/framework/sample.h"
#include "soundengine/framework/zqcontent.h"

#include <cmath>
#include <memory>

LoopSlices loadLoopSlices(ZqContent& content, const char* path)
{
    LoopSlices out;
    if (!path || !*path)
        return out;
    content.rexExtendSlices(false);
    ZqContentItem* item = content.load(path, true, false);
    auto* sample = item && item->isSample() ? static_cast<Sample*>(item) : nullptr;
    if (sample && sample->frames > 0 && sample->data()) {
        if (!sample->beatAnalysis()) {
            std::vector<float> mono;
            const float* frames = nullptr;
            if (sample->channels == 1 && sample->bits == 32) {
                frames = sample->floatFrames();
            } else {
                mono = BeatAnalysis::downmixToMonoFloat(sample->data(), sample->bits, sample->channels, sample->frames);
                frames = mono.data();
            }
            BeatAnalysis::SampleFacts facts;
            facts.frames = sample->frames;
            facts.sampleRate = sample->sampleRate;
            facts.tempo = sample->tempo;
            if (frames)
                sample->addBeatAnalysis(std::make_unique<BeatAnalysis>(frames, facts, false));
        }
        const BeatAnalysis* analysis = sample->beatAnalysis();
        int count = 0;
        const BeatAnalysis::Slice* list = analysis ? analysis->getSlices(count) : nullptr;
        if (list && count > 0 && sample->sampleRate > 0.0f) {
            const double perFrame = analysis->tempo() / (static_cast<double>(sample->sampleRate) * 60.0);
            out.slices.reserve(static_cast<std::size_t>(count));
            for (int k = 0; k < count; ++k) {
                const double beat = list[k].beat >= 0.0f ? list[k].beat : list[k].attackFrame * perFrame;
                out.slices.emplace_back(static_cast<float>(beat), list[k].flags);
            }
            const double end = sample->frames * perFrame;
            out.loopEnd = std::isfinite(end) && end > 0.0 ? static_cast<float>(end) : 0.0f;
        }
    }
    if (item)
        item->release();
    return out;
}
