#pragma once
// A chain of numbered slots, itself a block. Slots run in ascending order,
// in place on the chain's output; empty slots are skipped. A block asked to
// bypass keeps running into the bypass buffer while the output carries the
// dry signal, and each switch is crossfaded over one block. Gain taps
// (delegates) are added into the output before the slots run. Rendered into
// its own output buffer with a silent input (status bit kInputSilent), taps
// that add nothing and only blocks silent on silence, the chain skips its
// blocks (each takes its silent step) and leaves the buffer known silent.
//
// The control side (one thread at a time) edits the slot and tap lists; the
// rendering thread reads published copies of them and never waits.

#include "playback/dsp/audiobuffer.h"
#include "playback/dsp/audiodelegate.h"
#include "playback/dsp/dsp.h"
#include "playback/dsp/published.h"

#include <cstdint>
#include <vector>

namespace ulvo
{

class DspChain : public Dsp
{
public:
    struct Slot {
        refptr<Dsp> dsp;
        bool bypass = false;
        bool lastActive = true;
        bool bypassApplied = false;
        bool needsReset = false;
    };

    DspChain();
    ~DspChain() override;

    void audio(unsigned int numIn, float** in, unsigned int numOut, float** out, unsigned int frames, long& status,
        long offset) noexcept override;
    void idle() override;
    void resync(long flags, double beatOffset) override;
    bool reset(qkStreamInfo* info) override;

    // Control side. Grows the list to index + 1 slots; the same block again publishes nothing.
    void setDspToSlot(Dsp* dsp, unsigned int index);
    Dsp* dspInSlot(unsigned int index) const;
    unsigned int getNumSlots() const { return static_cast<unsigned int>(m_slots.size()); }
    // Ignored beyond the end; publishes only a change.
    void setBypassForSlot(bool bypass, unsigned int index);
    bool bypassForSlot(unsigned int index) const;
    void registerAudioDelegate(AudioDelegate* delegate);
    void removeAudioDelegate(AudioDelegate* delegate);
    bool hasAudioDelegate(AudioDelegate* delegate) const;
    AudioDelegate* getDelegate(unsigned int index) const { return m_delegates.at(index).get(); }
    unsigned int numDelegates() const { return static_cast<unsigned int>(m_delegates.size()); }
    // Resets `dsp` with the chain's stream unless it was last reset on an equal one.
    void resetDspIfNeeded(Dsp* dsp);
    void setClearOnAudio(bool clear) noexcept { m_clearOnAudio = clear; }
    bool clearOnAudio() const noexcept { return m_clearOnAudio; }

    // Rendering thread: whether the next audio() renders `dsp` in slot `index`
    // (placed there and active), as published; never with a reader open.
    bool rendersInSlot(const Dsp* dsp, unsigned int index) noexcept;
    // Rendering thread: the taps' step of audio() on its own.
    void mergeDelegates(unsigned int numChannels, float** out, unsigned int frames) noexcept;

    AudioBuffer* bypassBuffer() const noexcept { return m_bypassBuffer.get(); }
    float chainDezipStep() const noexcept { return m_dezipStep; }
    // How often the slot and tap lists were published (tests).
    unsigned long slotPublications() const noexcept { return m_published.publications(); }

    // The tap over the buffer the chain's owner renders it into.
    refptr<AudioDelegate> outputDelegate;
    // Off: bypass switches are abrupt and the block's own applied flag is not updated.
    bool crossfadeOnBypassChange = true;

private:
    // What the rendering thread reads, published as one.
    struct Lists {
        std::vector<Slot> blocks;
        std::vector<refptr<AudioDelegate>> delegates;
    };

    void publish();
    // Whether the block can be skipped: a silent input (none, or the status
    // says so), taps that add nothing and blocks that are silent on silence.
    // Whether `out` is this chain's own output buffer (its silence is known).
    bool rendersIntoOwnBuffer(unsigned int numOut, float** out) const noexcept;
    bool passesSilence(
        const Lists& lists, unsigned int numIn, float** in, long status, unsigned int frames) const noexcept;
    void merge(const Lists& lists, unsigned int numChannels, float** out, unsigned int frames) noexcept;
    bool needsResetFor(const Dsp& dsp) const noexcept;
    // The slots' blocks with idle work (hasIdleWork(), taken when placed), in slot order.
    void collectIdlers();

    const refptr<AudioBuffer> m_bypassBuffer;
    std::vector<refptr<AudioDelegate>> m_delegates;
    std::vector<Slot> m_slots;
    // Owned through m_slots; idle() walks only these.
    std::vector<Dsp*> m_idlers;
    // Bumped by every rebuild of m_idlers: an idle walk stops on a change.
    std::uint64_t m_idlersGeneration = 0;
    Published<Lists> m_published;
    float m_dezipStep = 0.0f;
    bool m_clearOnAudio = true;
};

} // namespace ulvo
