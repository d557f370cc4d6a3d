#pragma once
// Silence detection on the main output: "/Engine/Silent" is on while no deck
// plays and the last block of the main pair stayed within +-0.001. It also
// counts how many frames in a row the main pair has been silent.

#include "state/property.h"

#include "ulvo/refcounted.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class StateMap;

class SilenceControl : public Property::Observer, public ulvo::refcounted
{
public:
    // The level at or below which a sample counts as silence.
    static constexpr float kThreshold = 0.001f;

    explicit SilenceControl(StateMap* map);
    ~SilenceControl() override;

    // Audio thread, after the mixer: the main output pair of the block (an
    // absent or incomplete pair counts as silent).
    void audio(float** mainOut, int frames) noexcept;
    // Audio thread, after the mixer, when it added nothing to the main
    // output the host zeroed: the same without looking at the samples.
    void silentBlock(int frames) noexcept;
    // Idle thread, once per idle cycle: publishes the result when it changed.
    void idle();

    // The result of the last block (any thread).
    bool isSilent() const noexcept { return m_silent.load(std::memory_order_acquire); }
    bool anyDeckPlaying() const noexcept { return m_playingDecks.load(std::memory_order_acquire) > 0; }
    // Frames since the main output last carried sound or a deck played (any thread).
    std::uint64_t silentFrames() const noexcept { return m_silentFrames.load(std::memory_order_relaxed); }

    // Whichever thread delivers a deck's play-state change.
    void stateChanged(Property* property) override;

private:
    void judge(bool silentSamples, int frames) noexcept;
    void notePlayState(std::size_t deck);

    std::vector<ulvo::refptr<Property>> m_playStates;
    ulvo::refptr<Property> m_silentProperty;
    // Per deck, as last seen, and how many of them play: each deck's change
    // is counted on its own, so changes of two decks on two threads never
    // overwrite each other.
    std::unique_ptr<std::atomic<bool>[]> m_deckPlaying;
    std::atomic<int> m_playingDecks { 0 };
    std::atomic<bool> m_silent { true };
    std::atomic<std::uint64_t> m_silentFrames { 0 };
};
