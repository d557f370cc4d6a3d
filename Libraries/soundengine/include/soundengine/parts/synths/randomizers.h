#pragma once
// Sound randomizers: random variations of a part's sound. A randomizer
// offers named targets (groups of parameters switched on or off), a
// randomize that blends the enabled parameters toward random values by one
// random amount a call, and a history of 30 states to browse. Successive
// randomize calls start from the state before the first one, so each is a
// fresh variation; a hand edit (markEdited, called by the part's
// setParameter) ends that, and the next randomize starts from the edit.
//
// Threads: the host's editor thread calls everything but markEdited, which
// comes from whichever thread sets a parameter (an atomic flag).

#include "soundengine/dsp/statehistory.h"
#include "soundengine/dsp/zqrandom.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class AnaloguePoly;
class DrumModule;
class VintageBassline;
class qkDSP;

class AbstractRandomizerModel
{
public:
    struct Target {
        std::string name;
        std::int32_t id = 0;
        std::int32_t enabled = 1;
    };
    static constexpr int kHistory = 30;

    virtual ~AbstractRandomizerModel();
    AbstractRandomizerModel(const AbstractRandomizerModel&) = delete;
    AbstractRandomizerModel& operator=(const AbstractRandomizerModel&) = delete;

    virtual void randomize() = 0;
    virtual bool browseBack() = 0;
    virtual bool browseForward() = 0;
    virtual void additionalRandomizingFinnished() { }
    std::vector<Target> getTargets() const { return m_targets; }
    // Mode 0 disables, 1 enables, 2 toggles; other modes and indices change nothing.
    virtual void setTarget(int index, int mode);
    virtual void setAllTargets(int enabled);
    void markEdited() noexcept { m_browsing.store(false, std::memory_order_relaxed); }
    bool browsing() const noexcept { return m_browsing.load(std::memory_order_relaxed); }
    bool canBrowseBack() const noexcept { return m_history && m_history->getBrowseDirections(false) > 0; }
    bool canBrowseForward() const noexcept { return m_history && m_history->getBrowseDirections(true) > 0; }
    // Random draws come from here (tests seed it).
    void seed(std::uint32_t seed) noexcept { m_random.setSeed(seed); }

protected:
    AbstractRandomizerModel(qkDSP* part, std::int64_t stateSize);
    // Sets a parameter and tells the part's parent about it.
    void apply(long index, float value);

    qkDSP* m_part;
    std::unique_ptr<StateBrowser> m_history;
    std::vector<Target> m_targets;
    std::atomic<bool> m_browsing { false };
    ZqRandom m_random;
};

// The analogue poly synth's: its 68 parameter values are the state; six
// targets group them ("Easy Edit", "Filter", "Oscillators", "Envelopes",
// "Modulation", "Amp"). Polyphony and oscillator 2's quad rows never change.
class AnalogueRandomizer : public AbstractRandomizerModel
{
public:
    enum : int { kEasyEdit = 0, kFilter, kOscillators, kEnvelopes, kModulation, kAmp };
    static constexpr long kValues = 68;

    explicit AnalogueRandomizer(AnaloguePoly* part);

    void randomize() override;
    bool browseBack() override;
    bool browseForward() override;

    // The target a parameter belongs to, −1 for none.
    static int targetOf(long index) noexcept;

private:
    // The new value of parameter i (old its value) at the amount h.
    float randomValue(long index, float old, float h);
    // A Fine row's musical interval: an octave, fifth, fourth, unison or any semitone.
    float interval();
    // Re-applies every value of `state` (stored first, so rules see the whole state).
    void applyState(const float* state);
    // A choice row's value at y, spread over its steps.
    float stepped(long index, float y) const;

    AnaloguePoly* m_poly;
    float m_state[kValues] {};
};

// The drum module's: targets "Presets", "Parameters" (kept opposite) and
// "Pad 1" .. "Pad 12"; its state image holds the pad and layer rows
// (5..1300), one data slot per data entry of the pads (1301..1540) and the
// slots' lengths. A slot names a payload of its own size (a sample path, a
// curve block of up to 8000 bytes) in the randomizer's payload store, where
// equal payloads are kept once; payloads no stored state names any more are
// collected. An entry longer than kMaxPayloadBytes is not kept (the layer
// keeps what it has on a restore).
class DrumModuleRandomizer : public AbstractRandomizerModel
{
public:
    enum : int { kPresets = 0, kParameters = 1, kFirstPad = 2 };
    static constexpr long kFirstRow = 5;
    static constexpr long kRows = 1296;
    static constexpr long kFirstEntry = 1301;
    static constexpr long kEntries = 240;
    static constexpr long kMaxPayloadBytes = 65536;
    // Unreferenced payloads are collected once the store holds this many.
    static constexpr std::size_t kCollectAt = 2048;

    explicit DrumModuleRandomizer(DrumModule* part);

    void randomize() override;
    bool browseBack() override;
    bool browseForward() override;
    void additionalRandomizingFinnished() override;
    void setTarget(int index, int mode) override;
    void setAllTargets(int enabled) override;
    void storeDataToState();
    void restoreDataFromState();

    // The distinct payloads the store holds now.
    std::size_t storedPayloads() const noexcept { return m_payloadIds.size(); }

private:
    struct Image {
        float values[kRows];
        // The payload of each entry in the store, −1 for none.
        std::int32_t dataSlots[kEntries];
        std::int64_t lengths[kEntries];
    };
    // Applies the image's rows (after its data entries).
    void applyImage();
    // Whether a pad-relative row (5..85) changes at the amount.
    static bool changes(long row, float amount) noexcept;
    // The store's id of a payload, kept there when new.
    std::int32_t keep(const char* data, long size);
    // Frees every payload neither the image nor a stored state names.
    void collect();

    DrumModule* m_drums;
    std::unique_ptr<Image> m_image;
    std::unordered_map<std::string, std::int32_t> m_payloadIds;
    std::vector<const std::string*> m_payloads;
    std::vector<std::int32_t> m_freeIds;
};

// The vintage bassline's: its 13 parameter values are the state; five
// targets group them ("Oscillator" 0-2, "Filter" 3-5, "Envelope" 6-7,
// "Accent" 8-9, "Distortion" 10-12). Every row draws its random value, also
// a row of a disabled target (which it then keeps).
class VintageBasslineRandomizer : public AbstractRandomizerModel
{
public:
    enum : int { kOscillator = 0, kFilter, kEnvelope, kAccent, kDistortion };
    static constexpr long kValues = 13;

    explicit VintageBasslineRandomizer(VintageBassline* part);

    void randomize() override;
    bool browseBack() override;
    bool browseForward() override;

    // The target a parameter belongs to, −1 for none.
    static int targetOf(long index) noexcept;

private:
    void applyState(const float* state);

    VintageBassline* m_bassline;
    float m_state[kValues] {};
};
