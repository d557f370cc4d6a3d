#pragma once
// The decimator: holds one input sample for a variable number of frames,
// quantizes it to a variable number of levels, optionally adds amplitude
// noise, drive with clipping and rectification, and removes the DC offset
// that results. An LFO (free in hertz or locked to the beat) and an envelope
// follower sweep the hold length once per tick (about 0.73 ms). The
// anti-aliasing mode filters the input, places the held steps as
// band-limited impulses and filters the result.
//
// VantorDecimator is the node ("Decimator" free, "DecimatorSynced" with the
// LFO on the beat); VantorDecimatorAlgo renders one deck and allocates nothing.

#include "engine/effects/vantoreffect.h"

#include "soundengine/parts/effects/decimator.h"

#include <array>

// The deck's decimator runs on the decimator part's core; it differs in its
// SampleRate law (0 holds at 50 kHz, 1 at 500 Hz), its synced rates (seven
// multiples of the beat), the LfoRate record's types, its silent path
// (outputs zeroed, the LFO moved by the exact share of ticks) and its DC
// followers (starting at what silence quantises to, following after each
// frame's output).
class VantorDecimatorAlgo : public Decimator
{
public:
    static constexpr std::array<float, 7> rateScale { 0.125f, 0.25f, 0.5f, 1.0f, 1.5f, 2.0f, 4.0f };

    VantorDecimatorAlgo(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~VantorDecimatorAlgo() override;

protected:
    float syncedCyclesPerBeat(float rateValue) const noexcept override;
    const qkParameterType* rateType(bool synced) const noexcept override;
};

class VantorDecimator : public VantorEffect, public PlainAndSyncedFactory<VantorDecimator>
{
public:
    static constexpr const char* kTypeName = "Decimator";
    static constexpr const char* kSyncedTypeName = "DecimatorSynced";

    VantorDecimator(ulvo::INode* parent, const QString& name, StateMap* map, const QString& type, bool synced);
    ~VantorDecimator() override;

    void init() override;
    void setupStandardSmartControls() override;

    VantorDecimatorAlgo* algo(unsigned int deck) const;

private:
    ulvo::refptr<Property> m_lfoRate;
};
