#pragma once
// The ten-band octave graphic equaliser part (31 Hz to 16 kHz) with an
// output trim: per channel a bank of ten two-pole resonators an octave apart
// and a low correction term, summed with the band gains. A cut band also
// lowers its two neighbours.
//
// Ten resonators an octave apart do not sum flat (their flat sum ripples
// from about -2.4 to +0.9 dB), so the bank runs on its input passed through
// the inverse of its own flat sum: at the flat setting the part is unity
// (an all-pass, flat in magnitude), and boosted or cut every band keeps the
// shape it has relative to the flat bank. The flat sum has one real zero
// outside the unit circle near DC; the inverse takes its reflection inside,
// which changes the phase there only. reset designs it (the same poles,
// with residues of their own, solved per sample through the bank's states);
// a rate whose flat sum cannot be made minimum phase that way plays the
// bank's own sum.
//
// Threads. setParameter works out the eleven gains on the control side and
// publishes them whole; render scales them by its bank's own factors and
// glides one gain per sample. reset and render allocate, lock and log
// nothing.

#include "soundengine/framework/zqeffect.h"
#include "soundengine/framework/zqpublished.h"

#include <array>

class GraphicEQ : public ZqEffect
{
public:
    static constexpr int kBands = 10;
    static constexpr int kSlots = kBands + 1; // the bands and the output
    enum Parameter : int { kOutput = kBands, kParameters = kSlots };

    // The gains of the eleven slots before the bank's scales, and the low correction gain.
    struct Gains {
        std::array<float, kSlots> gain {};
        float k0 = -4.0f;
    };

    // One channel's resonator bank.
    class Channel
    {
    public:
        void reset(float sampleRate) noexcept;
        // The target of `slot` for a gain before the scales (and k0 for band 0).
        void setGain(int slot, float gain) noexcept;
        void resetDezip() noexcept;
        void render(const float* in, float* out, int frames) noexcept;

        float bandScale(int band) const noexcept { return m_d[static_cast<std::size_t>(band)]; }
        float target(int slot) const noexcept { return m_target[static_cast<std::size_t>(slot)]; }
        float current(int slot) const noexcept { return m_current[static_cast<std::size_t>(slot)]; }
        float k0() const noexcept { return m_k0; }
        float lowState() const noexcept { return m_l0; }
        // Whether the flat sum's inverse runs ahead of the bank at this rate.
        bool compensated() const noexcept { return m_compensated; }

    private:
        // Works out the flat sum's minimum-phase inverse (false: none at this rate).
        bool designInverse() noexcept;

        float m_l0 = 0.0f, m_lowCoeff = 0.0f, m_k0 = -4.0f;
        std::array<float, kBands> m_a {}, m_e {}, m_d {};
        // The bands' direct-form states, driven by the inverse's output.
        std::array<float, kBands> m_s1 {}, m_s2 {};
        std::array<float, kSlots> m_current {}, m_target {};
        float m_glide = 0.0f;
        // The inverse: the flat sum with its outer zero reflected, as the
        // bands' poles with numerators b0 + b1 z^-1, the low pole with its
        // residue, a direct term; solved for the sample that makes it the input.
        bool m_compensated = false;
        std::array<float, kBands> m_b0 {}, m_b1 {};
        float m_lowResidue = 0.0f, m_lowPole = 0.0f, m_q1 = 0.0f;
        float m_inputScale = 1.0f, m_solveScale = 1.0f;
    };

    GraphicEQ(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~GraphicEQ() override;

    void setParameter(long index, float value) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // The correction row of a rate (0..5) and its five values.
    static int correctionRow(float sampleRate) noexcept;
    static const float kCorrection[6][5];
    // The gains as setParameter last worked them out (control side).
    const Gains& designedGains() const noexcept { return m_designed; }
    // Rendering side, between blocks.
    const Channel& channel(int c) const noexcept { return m_channels[c]; }

private:
    void derive(long index) noexcept;
    void takeGains(const Gains& gains) noexcept;

    Gains m_designed;
    ZqPublished<Gains> m_gains;

    // Rendering thread only.
    Channel m_channels[2];
    bool m_glidesSettled = true;
};
