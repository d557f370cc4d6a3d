#include "soundengine/parts/synths/superanalog.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqparametertypes.h"

#include <algorithm>
#include <cmath>

namespace
{

// Twice middle C: a voice's pitch becomes its oscillator's event rate (two events a cycle).
constexpr float kEventRateAtMiddleC = 523.25116f;

const qkParameterInfo* ownParameters()
{
    static const qkParameterInfo own[] = {
        qkParameterInfo(0, "Detune", 0, 0.5f, "Detune", &ZqParameterTypes::P_Percent(), "Oscillator detune", 0),
        qkParameterInfo(1, "Shape", 0, 0.0f, "Shape", &ZqParameterTypes::P_Percent(), "Saw to Square wave", 0),
        qkParameterInfo(2, "Sub", 0, 0.0f, "Sub", &ZqParameterTypes::P_Percent(), "Sub-oscillator mix", 0),
        qkParameterInfo(195, "PrivateParameterPlaceholder", 0, 0.0f, nullptr, nullptr, nullptr, 0),
    };
    return own;
}

} // namespace

SuperAnalog::SuperAnalog(qkDSP_Parent* parent, qkStreamInfo* info, ZqVoiceManager* manager)
    : ZqSynth(parent, info, manager)
{
    setModDestinationCount(kDestDetune + 1);
    initZqSynthParams(ownParameters(), kOwn, kTotal);
    setVoiceRecordBytes(voiceBytes());
    reset(info);
}

float SuperAnalog::detuneAmount(float v) noexcept
{
    if (!(v > 0.0f))
        return 0.0f;
    return std::min(0.25f * v * v, 2.0f);
}

int SuperAnalog::voiceBytes() noexcept
{
    return ZqVoiceSlot::bytesFor<Voice>();
}

void SuperAnalog::reset(qkStreamInfo* info)
{
    ZqSynth::reset(info);
    m_voicePitchOffset = std::log(kEventRateAtMiddleC / sampleRate());
    for (long i = 0; i < kOwn + kPublicBaseParameters; ++i)
        setParameter(i, getParameter(i));
}

void SuperAnalog::setParameter(long index, float value)
{
    if (index >= kOwn && index < kOwn + kBaseParameters) {
        ZqSynth::setParameter(index, value);
        return;
    }
    if (index < 0 || index >= kTotal)
        return;
    qkDSP::setParameter(index, value);
    const float v = getParameter(index); // as stored: pinned to 0..1, NaN refused
    if (!m_shapeValues.store(index, v))
        return; // the placeholder is only stored
    markChanged();
}

const qkParameterType& SuperAnalog::getModMatrixDisplay(int index) const
{
    return detuneRouteDisplay(index);
}

float* SuperAnalog::getModDestPointer(ZqSynthVoice* voice, int)
{
    return voice ? &static_cast<Voice*>(voice)->modDetune : nullptr;
}

long SuperAnalog::noteOn(const ZqNoteOn* msg, bool glide)
{
    Voice* v = allocSynthVoice<Voice>();
    if (!v)
        return 0;
    v->noteOn(msg, this, glide);
    v->derivedPitchOffset = m_voicePitchOffset;
    v->partDetune = detune();
    v->modDetune = v->partDetune;
    v->osc.init(random());
    v->filter.clear();
    return 1;
}

void SuperAnalog::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    ZqSynth::render(inputs, outputs, frames, flags, offset);
    if (!voices())
        return;
    flags &= ~kFlagOutputSilent;
    struct Source {
        const SuperAnalog& part;

        void controlStep(ZqSynthVoice& base) noexcept
        {
            Voice& v = static_cast<Voice&>(base);
            v.pitch = std::min(v.pitch, kMaxEventRate);
            const float d = detuneAmount(v.modDetune);
            const float bias = 1.0f - part.shape();
            v.osc.detuneDepth = d;
            v.osc.weightBase = bias;
            v.osc.weightSpread = part.sub();
            v.osc.leakOffset = (0.2243f * d * d + 7.0f) * bias;
            v.filter.setCutoff(v.cutoff, v.resonance);
            // The routes add to the part's value afresh at every step.
            v.modDetune = v.partDetune;
        }
        float sample(ZqSynthVoice& base) noexcept
        {
            Voice& v = static_cast<Voice&>(base);
            return v.filter.process(0.5f * v.osc.render(v.pitch));
        }
    } source { *this };
    for (ZqVoice* voice = voices(); voice; voice = voice->nextOfUser) {
        Voice* v = ZqVoiceSlot::record<Voice>(voice);
        if (v->seenChange != changeCount()) {
            v->partDetune = detune();
            v->modDetune = v->partDetune;
        }
        v->renderMono(outputs[0] + offset, outputs[1] + offset, frames - offset, source);
    }
    freeFinishedVoices();
}
