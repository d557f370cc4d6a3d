#pragma once
// What the drum and phrase players share: twelve phrases, each loaded from a
// standard MIDI file with a name (their data blocks, and the parameter rows
// that list them), handed to the audio thread whole through a PhraseHandover;
// the stream's rate and tempo the phrases run on, with the bar folded into
// 2 .. 7 beats; and the commands to the base's event buffer.
//
// Threads. setData and getData run on the editor side (the files and names
// under the store's lock, the phrase made there); resync and the timing run
// on the audio thread and allocate, lock and log nothing.

#include "soundengine/framework/zqmidipart.h"
#include "soundengine/parts/midi/midiphrase.h"

#include <atomic>
#include <cstdint>

class PhraseFilePlayer : public ZqMidiPartArp
{
public:
    static constexpr int kPhrases = PhraseHandover::kSlots;
    static constexpr int kNameBytes = PhraseFileStore::kNameBytes;
    static constexpr int kMaxNameLength = PhraseFileStore::kMaxNameLength;

    bool setData(long id, const void* data, long size) override;
    const char* getData(long id, long& size) override;
    void resync(long flags, double beat) override;

    // The phrase as the audio thread plays it (after its last block start).
    const PhraseSlot& phrase(int index) const noexcept { return m_handover.playing(index); }
    const PhraseHandover& handover() const noexcept { return m_handover; }

protected:
    // The files are data blocks (and parameter rows) firstFile .. firstFile + 11, their names firstName .. + 11.
    PhraseFilePlayer(qkDSP_Parent* parent, qkStreamInfo* streamInfo, long firstFile, long firstName);
    ~PhraseFilePlayer() override;

    // The twelve file rows and the twelve name rows of a parameter table of
    // `count` rows, and every row numbered.
    static void completeTable(qkParameterInfo* rows, long count, long firstFile, long firstName);
    // The bar folded into 2 .. 7 beats by halving or doubling (4 for none).
    static double foldedBar(double beatsPerBar) noexcept;

    // Editor side: phrase `index` made from its file's bytes and published.
    virtual void makePhrase(int index, const std::uint8_t* bytes, long size) = 0;
    // Audio thread: every phrase stops (a resync that asks it).
    virtual void stopAll() noexcept = 0;
    // Audio thread: the stream's rate, frames per beat and folded bar.
    void takeStreamTiming(const qkStreamInfo& info) noexcept;
    // A command to the base's event buffer.
    void bufferCommand(int command, int argument) noexcept;
    float folded() const noexcept { return m_foldedBar.load(std::memory_order_relaxed); }

    PhraseHandover m_handover;
    double m_sampleRate = 44100.0;
    double m_framesPerBeat = 22050.0;
    double m_beatsPerFrame = 1.0 / 22050.0;

private:
    const long m_firstFile;
    const long m_firstName;
    std::atomic<float> m_foldedBar { 4.0f };
    // Editor side: the files and names the phrases were made from.
    PhraseFileStore m_store;
};
