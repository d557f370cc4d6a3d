#pragma once
// The electric piano's randomizer, handed out through 'rand': its 33 values
// are the state; five targets group the rows ("Pickup/Model", "Shape",
// "Bell", "Noise", "Tremolo"); Polyphony is never changed. A variation
// blends each enabled row toward a random value by one amount a call; the
// switches stay switches, a wide variation tunes the bell in whole octaves,
// and the noise rows lean quiet.

#include "soundengine/parts/synths/randomizers.h"

class ElectricPianoModel;

class ElectricPianoRandomizer : public AbstractRandomizerModel
{
public:
    enum : int { kPickup = 0, kShape, kBell, kNoise, kTremolo };
    static constexpr long kValues = 33;
    static constexpr long kRandomized = 32; // all but Polyphony

    explicit ElectricPianoRandomizer(ElectricPianoModel* part);

    void randomize() override;
    bool browseBack() override;
    bool browseForward() override;

    // The target a parameter belongs to, −1 for none.
    static int targetOf(long index) noexcept;

private:
    void applyState(const float* state);

    ElectricPianoModel* m_piano;
    float m_state[kValues] {};
};
