#pragma once
// The phaser: a stereo chain of 2, 4, 6 or 8 first-order allpass stages
// whose corner frequency an LFO sweeps on a logarithmic scale, with feedback
// through a low cut against bass build-up. The corner is recomputed every N
// frames (16 at 44.1 kHz) and interpolated linearly in between; the LFO runs
// free in hertz or locked to the beat.
//
// VantorPhaser is the node ("Phaser" free, "PhaserSynced" beat-locked);
// VantorPhaserAlgo renders one deck and allocates nothing.

#include "engine/effects/effectparametertypes.h"
#include "engine/effects/vantoreffect.h"

#include "soundengine/parts/effects/phaser.h"

#include <array>
#include <atomic>

// The deck's phaser runs on the phaser part's core; it differs in its synced
// rates (seven multiples of the beat), in the Rate record's types and in its
// silent path (outputs zeroed, the LFO moved a whole update a frame).
class VantorPhaserAlgo : public Phaser
{
public:
    static constexpr std::array<float, 7> rateScale { 0.125f, 0.25f, 0.5f, 1.0f, 1.5f, 2.0f, 4.0f };

    VantorPhaserAlgo(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~VantorPhaserAlgo() override;

protected:
    float syncedCyclesPerBeat(float rateValue) const noexcept override;
    const qkParameterType* rateType(bool synced) const noexcept override;
};

class VantorPhaser : public VantorEffect, public PlainAndSyncedFactory<VantorPhaser>
{
public:
    static constexpr const char* kTypeName = "Phaser";
    static constexpr const char* kSyncedTypeName = "PhaserSynced";

    VantorPhaser(ulvo::INode* parent, const QString& name, StateMap* map, const QString& type, bool synced);
    ~VantorPhaser() override;

    void init() override;
    void setupStandardSmartControls() override;

    VantorPhaserAlgo* algo(unsigned int deck) const;

private:
    ulvo::refptr<Property> m_rate;
};
