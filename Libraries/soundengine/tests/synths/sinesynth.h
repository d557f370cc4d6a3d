#pragma once
// A small voice synth on the voice synth base, for its tests and benchmark:
// each voice is a sine (a quadrature oscillator) at the base's pitch (A 440 Hz
// on note 69) through a one-pole low-pass at the base's cutoff. Three
// parameters of its own in front of the base's (Detune, Drive, Seed) and a
// total of 195.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqparametertypes.h"
#include "soundengine/parts/synths/zqsynth.h"

#include <cmath>

class SineSynth : public ZqSynth
{
public:
    static constexpr long kOwn = 3;
    static constexpr long kTotal = kOwn + ZqSynth::kBaseParameters;

    // A quadrature oscillator: (re, im) turns by the angle whose cosine and
    // sine the control step sets, and is brought back to the unit circle there.
    struct Voice : ZqSynthVoice {
        float re = 0.0f;
        float im = -1.0f;
        float turnCos = 1.0f;
        float turnSin = 0.0f;
        float filtered = 0.0f;
        float coefficient = 1.0f;

        void retune(double radiansPerSample) noexcept
        {
            turnCos = static_cast<float>(std::cos(radiansPerSample));
            turnSin = static_cast<float>(std::sin(radiansPerSample));
            const float norm = 1.5f - 0.5f * (re * re + im * im);
            re *= norm;
            im *= norm;
            coefficient = 1.0f - std::exp(-std::fmin(cutoff, 3.14f));
        }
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
                const float re = v.re * v.turnCos - v.im * v.turnSin;
                v.im = v.re * v.turnSin + v.im * v.turnCos;
                v.re = re;
                v.filtered += v.coefficient * (v.re - v.filtered) + ZqSynthVoice::DENORM;
                return v.filtered;
            }
            void controlStep(ZqSynthVoice& base)
            {
                Voice& v = static_cast<Voice&>(base);
                v.retune(static_cast<double>(v.pitch) * baseIncrement);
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
        v->retune(
            static_cast<double>(v->pitch) * 6.283185307179586 * 261.6255653005986 / static_cast<double>(sampleRate()));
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
