#pragma once
// The trance gate: a beat-locked step sequencer that shapes a deck's audio
// step by step. Each step of the current pattern opens with an attack, holds
// for its gate and releases while the ended step fades out beneath it; its
// signal passes plain, through a state-variable low-, band- or high-pass or
// through a six-stage phaser, at the step's level and pan. Swing lengthens
// even steps and shortens odd ones; the mix blends with the dry signal.
//
// VantorTranceGate is the node (type "TranceGate", always synced: the bank's
// rate drives "Rate"); VantorTranceGateAlgo renders one deck with the sound
// engine's TranceGate part (its threads and rendering). Each deck's
// algorithm has a random sequence of its own, seeded from the node's path
// and the deck, so two gates differ and every render repeats.

#include "engine/effects/vantoreffect.h"

#include "soundengine/parts/effects/trancegate.h"

#include <array>

// The deck's gate: the trance gate part's rendering under the bank's note values.
class VantorTranceGateAlgo : public TranceGate
{
public:
    // Steps per beat of the bank's rate choices.
    static constexpr std::array<float, 7> rateScale { 0.125f, 0.25f, 0.5f, 1.0f, 1.5f, 2.0f, 4.0f };

    VantorTranceGateAlgo(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~VantorTranceGateAlgo() override;
};

class VantorTranceGate : public VantorEffect
{
public:
    static constexpr const char* kTypeName = "TranceGate";

    VantorTranceGate(ulvo::INode* parent, const QString& name, StateMap* map, const QString& type);
    static ulvo::refptr<VantorEffect> create(
        ulvo::INode* parent, const QString& name, StateMap* map, const QString& type);

    void init() override;
    void setupStandardSmartControls() override;

    VantorTranceGateAlgo* algo(unsigned int deck) const;
};
