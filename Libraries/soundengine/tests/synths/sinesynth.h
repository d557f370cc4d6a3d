#pragma once
// A small voice synth on the voice synth base, for its tests and benchmark:
// each voice is a sine at the base's pitch (A 440 Hz on note 69) through a
// one-pole low-pass at the base's cutoff. Three parameters of its own in
// front of the base's (Detune, Drive, Seed) and a total of 195.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqparametertypes.h"
#include "soundengine/parts/synths/zqsynth.h"

#include <cmath>

class SineSynth : public ZqSynth
{
public:
    static constexpr long kOwn = 3;
    static constexpr long kTotal = kOwn + ZqSynth::kBaseParameters;

    struct Voice : ZqSynthVoice {
        double phase = 0.0;
        double increment = 0.0;
        float filtered = 0.0f;
        float coefficient = 1.0f;
    };

    SineSynth(qkDSP_Parent* parent, qkStreamInfo* info, ZqVoiceManager* manager = nullptr, int recordBytes = 0)
        : ZqSynth(parent, info, manager)
    {
        static const qkParameterInfo own[kOwn] = {
            qkParameterInfo(0, "Detune", 0, 0.5f, "Detune", &ZqParameterTypes::P_Bipolar(), nullptr, 0),
            qkParameterInfo(1, "Drive", 0, 0.0f, "Drive", &ZqParameterTypes::P_Percent(), nullptr, 0),
            qkParameterInfo(2, "Seed", 0, 0.0f, "Seed", &ZqParameterTypes::P_Percent(), nullptr, 0),
        };
        initZqSynthParams(own, kOwn, kTotal);
        setVoiceRecordBytes(recordBytes > 0 ? recordBytes : ZqVoiceSlot::bytesFor<Voice>());
        reset(info);
    }

    void reset(qkStreamInfo* info) override
    {
        ZqSynth::reset(info);
        if (!info)
            return;
        for (long i = 0; i < kOwn; ++i)
            setParameter(i, getParameter(i));
    }

    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override
    {
        ZqSynth::render(inputs, outputs, frames, flags, offset);
        if (!voices())
            return;
        struct Source {
            float sample(ZqSynthVoice& base)
            {
                Voice& v = static_cast<Voice&>(base);
                const float s = static_cast<float>(std::sin(v.phase));
                v.phase += v.increment;
                if (v.phase > 6.283185307179586)
                    v.phase -= 6.283185307179586;
                v.filtered += v.coefficient * (s - v.filtered) + ZqSynthVoice::DENORM;
                return v.filtered;
            }
            void controlStep(ZqSynthVoice& base)
            {
                Voice& v = static_cast<Voice&>(base);
                v.increment = static_cast<double>(v.pitch) * baseIncrement;
                v.coefficient = 1.0f - std::exp(-std::fmin(v.cutoff, 3.14f));
            }
            double baseIncrement;
        } source { 6.283185307179586 * 261.6255653005986 / static_cast<double>(sampleRate()) };
        for (ZqVoice* voice = voices(); voice; voice = voice->nextOfUser)
            ZqVoiceSlot::record<Voice>(voice)->renderMono(
                outputs[0] + offset, outputs[1] + offset, frames - offset, source);
        freeFinishedVoices();
        if (voices())
            flags &= ~kFlagOutputSilent;
    }

    long noteOn(const ZqNoteOn* msg, bool glide) override
    {
        Voice* v = allocSynthVoice<Voice>();
        if (!v)
            return 0;
        v->noteOn(msg, this, glide);
        v->phase = 0.0;
        v->filtered = 0.0f;
        v->increment
            = static_cast<double>(v->pitch) * 6.283185307179586 * 261.6255653005986 / static_cast<double>(sampleRate());
        v->coefficient = 1.0f - std::exp(-std::fmin(v->cutoff, 3.14f));
        return 1;
    }

    // The voice records, newest first.
    Voice* voice(int n = 0)
    {
        ZqVoice* at = voices();
        for (; at && n > 0; --n)
            at = at->nextOfUser;
        return at ? ZqVoiceSlot::record<Voice>(at) : nullptr;
    }
};
