// The piano roll's standard MIDI files: a file's notes quantised into a
// phrase, and the playing phrase written as a two-track file. Editor side.
#include "soundengine/parts/midi/monopianoroll.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr const char* kSequenceName = "Selkirm";
constexpr const char* kTrackName = "PhraseSequencer exported MIDI";
constexpr const char* kNotice = "phrase export";
constexpr int kTicksPerQuarter = 480;

} // namespace

void MonoPianoRoll::makePhraseFromMidi(Phrase& phrase, const std::vector<SmfChannelEvent>& events)
{
    // 1. The notes' extent and whether they lie on a triplet grid.
    int notes = 0;
    double first = 0.0;
    double last = 0.0;
    int tripletScore = 0;
    for (const SmfChannelEvent& e : events) {
        if ((e.status & 0xF0) != 0x90)
            continue;
        const double t = e.time;
        first = notes == 0 ? t : std::min(first, t);
        last = notes == 0 ? t : std::max(last, t);
        ++notes;
        if (std::fabs(std::trunc(2.0 * (t + 0.25)) * 0.5 - t) < 0.1)
            continue;
        const double toTriplet = std::fabs(t - std::trunc((t + 0.0833333) / 0.1666667) * 0.1666667);
        const double toStraight = std::fabs(t - std::trunc(8.0 * (t + 0.0625)) * 0.125);
        tripletScore += toTriplet < toStraight ? 1 : -1;
    }
    // 2.–5. The chunk handed back beside the file, the offset, the loop and the step.
    const bool chunkMatches = notes > 0 && static_cast<int>(m_paramChunk.size()) == notes;
    const qkStreamInfo* info = getStreamInfo();
    double bar
        = info && info->getBeatsPerBar() > 0.0 && std::isfinite(info->getBeatsPerBar()) ? info->getBeatsPerBar() : 4.0;
    for (int k = 0; k < 8 && bar > 7.0; ++k)
        bar *= 0.5;
    for (int k = 0; k < 8 && bar < 2.0; ++k)
        bar *= 2.0;
    const double offset = (chunkMatches || notes == 0) ? 0.0 : first - std::fmod(first, bar);
    const double span = last - offset;
    double loopEnd = 4.0 * (std::trunc(span / 4.0) + (std::fmod(span, 4.0) > 0.5 ? 1.0 : 0.0));
    if (!(loopEnd > 0.0))
        loopEnd = 4.0;
    loopEnd = std::min<double>(loopEnd, kMaxLoopEnd);
    const double q = chunkMatches ? std::max(0.01f, m_paramChunk[0].values[8]) : (tripletScore > 0 ? 0.1666667 : 0.125);

    phrase = Phrase {};
    phrase.loopStart = 0.0f;
    phrase.loopEnd = static_cast<float>(loopEnd);
    std::array<int, 128> open {};
    open.fill(-1);
    const float grid = this->grid();
    int created = 0;
    for (const SmfChannelEvent& e : events) {
        const int kind = e.status & 0xF0;
        if (kind != 0x90 && kind != 0x80)
            continue;
        const double p = std::floor((e.time - offset + q / 2.0) / q) * q;
        const int number = e.data1 & 0x7F;
        const int velocity = e.data2;
        if (kind == 0x90 && velocity > 0) {
            if (p >= loopEnd || phrase.count >= kMaxEvents)
                continue;
            PhraseEvent ev = templateEvent();
            ev.position = static_cast<float>(p);
            ev.note = number - kNoteOffset;
            ev.velocity = static_cast<float>(velocity) / 127.0f;
            ev.length = grid;
            if (chunkMatches && created < static_cast<int>(m_paramChunk.size())) {
                const auto& r = m_paramChunk[static_cast<std::size_t>(created)].values;
                ev.decay = r[1];
                ev.filter = r[2];
                ev.pan = r[4];
                ev.flags = r[9] > 0.0f ? kGlide : 0;
            }
            open[static_cast<std::size_t>(number)] = phrase.count;
            phrase.events[static_cast<std::size_t>(phrase.count++)] = ev;
            ++created;
        } else if (p <= loopEnd) {
            const int at = open[static_cast<std::size_t>(number)];
            if (at >= 0 && phrase.events[static_cast<std::size_t>(at)].position >= 0.0f)
                phrase.events[static_cast<std::size_t>(at)].length
                    = static_cast<float>(p) - phrase.events[static_cast<std::size_t>(at)].position;
            open[static_cast<std::size_t>(number)] = -1;
        }
    }
    // 8. Notes shorter than half a step go.
    int kept = 0;
    for (int i = 0; i < phrase.count; ++i) {
        if (phrase.events[static_cast<std::size_t>(i)].length >= q / 2.0)
            phrase.events[static_cast<std::size_t>(kept++)] = phrase.events[static_cast<std::size_t>(i)];
    }
    phrase.count = kept;
    (void)sortPhrase(phrase, -1);
    // 9. One note at a time, from the last down.
    for (int i = phrase.count - 1; i >= 0; --i) {
        if (i < phrase.count)
            (void)makePhraseMonophon(phrase, i, grid);
    }
    m_paramChunk.clear();
}

void MonoPianoRoll::importMidi(ReadSMF& reader, bool toAll)
{
    const int e = editPhrase();
    const std::size_t target = clampPhrase(e);
    ++m_undoAction;
    addInitUndoStepIfNeeded(e);
    makePhraseFromMidi(m_phrases[target], MidiPhraseReader::channelEvents(reader, MidiPhraseReader::kNotes));
    sanitise(m_phrases[target]);
    m_saved[target] = m_phrases[target];
    addUndoStep(e);
    if (toAll) {
        for (std::size_t p = 0; p < static_cast<std::size_t>(kPhrases); ++p) {
            m_phrases[p] = m_phrases[target];
            m_saved[p] = m_phrases[target];
        }
        touchAll();
    } else {
        touch(e);
    }
}

const std::uint8_t* MonoPianoRoll::makeMidiFile(long& size)
{
    size = 0;
    const Phrase& ph = m_phrases[clampPhrase(playingPhrase())];
    m_midiWriter.init(kSequenceName, kNotice, kTicksPerQuarter);
    const qkStreamInfo* info = getStreamInfo();
    const double bpm = info && info->getBeatsPerMinute() > 0.0 ? info->getBeatsPerMinute() : 120.0;
    m_midiWriter.tempo(bpm, 0, 4);
    m_midiWriter.nextTrack(kTrackName);
    double clock = 0.0;
    for (int i = 0; i < std::clamp(ph.count, 0, kMaxEvents); ++i) {
        const PhraseEvent& ev = ph.events[static_cast<std::size_t>(i)];
        if ((ev.flags & kMuted) || ev.position < ph.loopStart || ev.position >= ph.loopEnd)
            continue;
        if (ev.position > clock)
            m_midiWriter.addTime(ev.position - clock);
        const int note = (ev.note + kNoteOffset) & 0xFF;
        m_midiWriter.event(0x90, note & 0x7F, std::clamp(static_cast<int>(127.0f * ev.velocity), 0, 127));
        m_midiWriter.addTime(std::max(0.0f, ev.length));
        m_midiWriter.event(0x80, note & 0x7F, 0);
        clock = static_cast<double>(ev.position) + std::max(0.0f, ev.length);
    }
    const std::uint8_t* file = m_midiWriter.getFile(size);
    if (!file || size <= 0) {
        size = 0;
        return nullptr;
    }
    return file;
}
