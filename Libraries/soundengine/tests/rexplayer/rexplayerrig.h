#pragma once
// What the loop-slice player's tests share: the player at the head of a
// chain over a recording child, phrases built in the test, and the records
// the child received, sorted by kind.
#include "seqchainrig.h"
#include "soundengine/parts/sequencers/rexplayer.h"

#include <cstring>
#include <initializer_list>
#include <vector>

namespace rexsupport
{

using Part = RexPlayer;

class Recorder : public seqsupport::RecordingChild
{
public:
    Recorder()
        : RecordingChild(1 << 14)
    {
    }
};

inline float floatAt(const Recorder::Message& m, int offset)
{
    float value;
    std::memcpy(&value, m.bytes.data() + offset, 4);
    return value;
}

// Events at the given beats playing slices 0, 1, 2, … in a loop of `length` beats.
inline Part::Phrase phraseAt(std::initializer_list<float> beats, float length)
{
    Part::Phrase phrase;
    phrase.length = length;
    for (const float beat : beats) {
        Part::PhraseEvent e;
        e.note = static_cast<std::uint8_t>(Part::kSliceNoteBase + phrase.count);
        e.slice = phrase.count;
        e.position = beat;
        phrase.events[static_cast<std::size_t>(phrase.count++)] = e;
    }
    return phrase;
}

inline std::vector<unsigned char> blockOf(const Part::Phrase& phrase)
{
    std::vector<unsigned char> block(static_cast<std::size_t>(Part::kPhraseBytes));
    block.resize(static_cast<std::size_t>(Part::writePhrase(phrase, block.data())));
    return block;
}

struct Rig : seqsupport::ChainRig<Part, Recorder> {
    using ChainRig::ChainRig;
    bool load(int variation, const Part::Phrase& phrase)
    {
        const auto block = blockOf(phrase);
        return seq().setData(Part::kVariation1 + variation, block.data(), static_cast<long>(block.size()));
    }
    // A note record (kind 0x10) for `note` whose transposition's low byte is `offset`.
    void record(int note, int velocity, int offset)
    {
        unsigned char message[44] = {};
        message[0] = 0x10;
        message[1] = static_cast<unsigned char>(note);
        message[2] = static_cast<unsigned char>(velocity);
        message[4] = static_cast<unsigned char>(offset);
        (void)seq().midi(message);
    }
    std::vector<Recorder::Message> of(int kind) const
    {
        std::vector<Recorder::Message> out;
        for (const auto& m : const_cast<Rig*>(this)->recorder().messages) {
            if (m.bytes[0] == kind)
                out.push_back(m);
        }
        return out;
    }
    std::vector<Recorder::Message> notes() const { return of(0x10); }
    std::vector<Recorder::Message> noteOffs() const { return of(0x80); }
};

} // namespace rexsupport
