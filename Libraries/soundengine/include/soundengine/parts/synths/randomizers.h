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
#include <vector>

class DrumModule;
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

// The drum module's: targets "Presets", "Parameters" (kept opposite) and
// "Pad 1" .. "Pad 12"; its state holds the pad and layer rows (5..1300) and
// the pads' data entries (1301..1540) in slots of 256 bytes. An entry longer
// than its slot is not kept (the layer keeps what it has on a restore).
class DrumModuleRandomizer : public AbstractRandomizerModel
{
public:
    enum : int { kPresets = 0, kParameters = 1, kFirstPad = 2 };
    static constexpr long kFirstRow = 5;
    static constexpr long kRows = 1296;
    static constexpr long kFirstEntry = 1301;
    static constexpr long kEntries = 240;
    static constexpr long kSlotBytes = 256;

    explicit DrumModuleRandomizer(DrumModule* part);

    void randomize() override;
    bool browseBack() override;
    bool browseForward() override;
    void additionalRandomizingFinnished() override;
    void setTarget(int index, int mode) override;
    void setAllTargets(int enabled) override;
    void storeDataToState();
    void restoreDataFromState();

private:
    struct Image {
        float values[kRows];
        unsigned char entries[kEntries][kSlotBytes];
        std::int64_t lengths[kEntries];
    };
    // Applies the image's rows (after its data entries).
    void applyImage();
    // Whether a pad-relative row (5..85) changes at the amount.
    static bool changes(long row, float amount) noexcept;

    DrumModule* m_drums;
    std::unique_ptr<Image> m_image;
};
