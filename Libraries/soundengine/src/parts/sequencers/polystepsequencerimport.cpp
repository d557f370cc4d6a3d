// The poly step sequencer's pattern sources and the MIDI export: standard
// MIDI files (import into the edit pattern, export of the playing one), the
// slices of an analysed loop, and drum-instrument patches. Editor side: they
// parse, analyse and allocate here and leave re-alignment to the next block.
// A step index outside the lane is dropped, never written.
#include "soundengine/dsp/analysis/beatanalysis.h"
#include "soundengine/framework/sample.h"
#include "soundengine/framework/vemorapatch.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/parts/sequencers/polystepsequencer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr const char* kExportNotice = "Pattern export";
constexpr int kTicksPerQuarter = 480;
constexpr int kLaneMaskController = 119;

// +1 nearer the 1/6-beat grid, -1 nearer the 1/32 grid, 0 near a half beat.
int vote(double t) noexcept
{
    const double half = std::trunc((t + 0.25) * 2.0) * 0.5;
    if (std::fabs(t - half) < 0.1)
        return 0;
    const double triplet = std::trunc((t + 0.083333336) / 0.16666667) * 0.16666667;
    const double straight = std::trunc((t + 0.0625) * 8.0) * 0.125;
    return std::fabs(t - triplet) < std::fabs(t - straight) ? 1 : -1;
}

// The lanes a mask chooses (bit 1 over bit 0, then bits 2 and 3); a count and up to three lanes.
int maskLanes(int mask, int lanes[3]) noexcept
{
    int n = 0;
    if (mask & 2)
        lanes[n++] = 1;
    else if (mask & 1)
        lanes[n++] = 0;
    if (mask & 4)
        lanes[n++] = 2;
    if (mask & 8)
        lanes[n++] = 3;
    return n;
}

int noteLane(int note) noexcept
{
    return note >= PolyStepSequencer::kLaneNoteBase && note < PolyStepSequencer::kLaneNoteBase + 12
        ? note - PolyStepSequencer::kLaneNoteBase
        : 0;
}

float barLength(double position, double beatsPerBar) noexcept
{
    const int bars = static_cast<int>(position / beatsPerBar);
    const double rest = std::fmod(position, beatsPerBar);
    return static_cast<float>((bars + (rest > 0.5 ? 1 : 0)) * 4.0);
}

// Places a note at `t` beats in a lane; false when its step lies outside the lane.
bool placeNote(PolyStepSequencer::DrumPattLane& lane, double t, int velocity, bool evenSnap,
    PolyStepSequencer::DrumPattStep** placed) noexcept
{
    const double length = lane.stepLength;
    int i = static_cast<int>((length * 0.5 + t) / length);
    if (evenSnap && i % 2 != 0)
        i = t >= i * length ? i + 1 : i - 1;
    if (i < 0 || i >= PolyStepSequencer::kSteps)
        return false;
    PolyStepSequencer::DrumPattStep& step = lane.steps[static_cast<std::size_t>(i)];
    step.flags |= 1u;
    step.velocity = velocity;
    step.timing = static_cast<float>((t - i * length) / length);
    if (i % 2 != 0)
        lane.subStepsUsed = 1;
    if (placed)
        *placed = &step;
    return true;
}

} // namespace

// --- MIDI files -----------------------------------------------------------------------------------

void PolyStepSequencer::importMidi(ReadSMF& reader, bool toAll)
{
    reader.mergeTracks();
    makePattFromMidi(editPattern(), reader);
    afterImport();
    if (toAll)
        copyToAll();
}

void PolyStepSequencer::makePattFromMidi(int pattern, ReadSMF& reader)
{
    const auto p = clampPattern(pattern);
    touch(pattern);
    DrumPatt& patt = m_patterns[p];
    for (DrumPattLane& lane : patt.lanes)
        clearLane(lane);
    static const std::vector<ReadSMF::Event> kNone;
    const std::vector<ReadSMF::Event>& events = reader.numTracks() > 0 ? reader.events(0) : kNone;
    const double bar = m_beatsPerBarShown.load();

    // First pass: count, vote and find the span.
    int mask = 0;
    int n = 0;
    double first = 1000.0;
    double last = 0.0;
    std::array<int, kLanes> counts {};
    std::array<int, kLanes> votes {};
    for (const ReadSMF::Event& e : events) {
        const int status = e.status & 0xF0;
        if (e.status < 0x80)
            continue;
        if (status == 0x80) {
            last = e.time;
        } else if (status == 0xB0 && e.data[0] == kLaneMaskController) {
            mask = e.data[1];
        } else if (status == 0x90) {
            if (e.time == 0.0)
                continue;
            if (e.data[1] == 0) {
                mask = -1;
                continue;
            }
            ++n;
            last = e.time;
            first = std::min(first, e.time);
            int lanes[3] = {};
            const int chosen = mask < 0 ? ((lanes[0] = noteLane(e.data[0])), 1) : maskLanes(mask, lanes);
            for (int k = 0; k < chosen; ++k) {
                ++counts[static_cast<std::size_t>(lanes[k])];
                votes[static_cast<std::size_t>(lanes[k])] += vote(e.time);
            }
            mask = -1;
        }
    }
    const bool apply = n == static_cast<int>(m_attributeRecords.size());
    const double offset = apply ? 0.0 : (first < 1000.0 ? first - std::fmod(first, bar) : 0.0);
    float length = barLength(last - offset, bar);
    if (length <= 0.0f)
        length = 4.0f;
    length = std::min(length, 16.0f);
    patt.length = length;
    for (int l = 0; l < kLanes; ++l) {
        DrumPattLane& lane = patt.lanes[static_cast<std::size_t>(l)];
        if (counts[static_cast<std::size_t>(l)] > 0)
            lane.active = 1;
        if (votes[static_cast<std::size_t>(l)] > 0)
            lane.stepLength = kTripletStep;
    }
    setLoopParameters(static_cast<int>(p), 0.0f, length * 0.0625f);

    // Second pass: place the notes.
    mask = -1;
    std::size_t k = 0;
    for (const ReadSMF::Event& e : events) {
        if (e.time - offset >= length)
            break;
        if (e.status < 0x80)
            continue;
        const int status = e.status & 0xF0;
        if (status == 0xB0 && e.data[0] == kLaneMaskController) {
            mask = e.data[1];
            continue;
        }
        if (status != 0x90 || e.data[1] == 0)
            continue;
        const double t = e.time - offset;
        const StepAttributeRecord* record = apply && k < m_attributeRecords.size() ? &m_attributeRecords[k] : nullptr;
        const auto attributes = [record](DrumPattStep* step) {
            if (step && record) {
                step->tuning = record->tuning;
                step->decay = record->decay;
                step->filter = record->filter;
                step->pan = record->pan;
            }
        };
        DrumPattStep* placed = nullptr;
        if (events.size() == 1) {
            if (placeNote(patt.lanes[0], t, e.data[1], false, &placed))
                attributes(placed);
        } else if (mask < 0) {
            DrumPattLane& lane = patt.lanes[static_cast<std::size_t>(noteLane(e.data[0]))];
            if (record && (record->stepLength == kStraightStep || record->stepLength == kTripletStep))
                lane.stepLength = record->stepLength;
            if (placeNote(lane, t, e.data[1], true, &placed))
                attributes(placed);
        } else if (mask > 0) {
            int lanes[3] = {};
            const int chosen = maskLanes(mask, lanes);
            for (int c = 0; c < chosen; ++c) {
                if (placeNote(patt.lanes[static_cast<std::size_t>(lanes[c])], t, e.data[1], false, &placed))
                    attributes(placed);
            }
        }
        mask = -1;
        ++k;
    }
    m_attributeRecords.clear();
    m_attributeRecords.shrink_to_fit();
    rememberLoaded(static_cast<int>(p));
}

const std::uint8_t* PolyStepSequencer::makeMidiFile(long& size, int laneSelector, int pattern)
{
    const DrumPatt& patt = m_patterns[clampPattern(pattern)];
    WriteSMF& writer = m_midiFileWriter;
    writer.init("Selkirm", kExportNotice, kTicksPerQuarter);
    const float tempo = m_tempoShown.load();
    writer.tempo(tempo > 0.0f ? tempo : 120.0, 0, 4);
    writer.nextTrack("DrumSequencer exported MIDI");
    std::array<int, kLanes> next {};
    std::array<int, kLanes> ends {};
    std::array<bool, kLanes> sounding {};
    for (int l = 0; l < kLanes; ++l) {
        const DrumPattLane& ln = patt.lanes[static_cast<std::size_t>(l)];
        next[static_cast<std::size_t>(l)] = laneSelector < 0 ? std::clamp(ln.loopStart, 0, kSteps) : kSteps;
        ends[static_cast<std::size_t>(l)] = std::clamp(ln.loopEnd, 0, kSteps);
    }
    double now = 0.0;
    for (int lane = getNextLane(-1, patt, next, ends); lane >= 0; lane = getNextLane(-1, patt, next, ends)) {
        const auto li = static_cast<std::size_t>(lane);
        const DrumPattLane& ln = patt.lanes[li];
        const int i = next[li]++;
        const DrumPattStep& s = ln.steps[static_cast<std::size_t>(i)];
        if (!s.hasNote() || (i % 2 != 0 && !ln.subStepsUsed))
            continue;
        const double t = std::max(0.0, (static_cast<double>(i) + s.timing) * ln.stepLength);
        if (!std::isfinite(t))
            continue;
        if (t > 0.0 && sounding[li]) {
            writer.addTime(t - now);
            writer.event(0x80, kLaneNoteBase + lane, 0);
            now = t;
        }
        if (t > now) {
            writer.addTime(t - now);
            now = t;
        }
        writer.event(0x90, kLaneNoteBase + lane, s.velocity & 0xFF);
        sounding[li] = true;
    }
    const double end = (static_cast<int>(now / 4.0) + (std::fmod(now / 4.0, 1.0) > 0.1 ? 1 : 0)) * 4.0;
    for (int l = 0; l < kLanes; ++l) {
        if (!sounding[static_cast<std::size_t>(l)])
            continue;
        if (end > now) {
            writer.addTime(end - now);
            now = end;
        }
        writer.event(0x80, kLaneNoteBase + l, 0);
    }
    return writer.getFile(size);
}

// --- loops ----------------------------------------------------------------------------------------

void PolyStepSequencer::importLoop(const char* path, bool toAll)
{
    if (!path || !*path)
        return;
    ZqContent* content = m_patch ? m_patch->getContent() : nullptr;
    if (!content)
        return;
    content->rexExtendSlices(false);
    ZqContentItem* item = content->load(path, true, true);
    if (!item)
        return;
    auto* sample = item->isSample() ? static_cast<Sample*>(item) : nullptr;
    if (!sample || sample->frames <= 0 || !sample->data()) {
        item->release();
        return;
    }
    if (!sample->beatAnalysis()) {
        std::vector<float> mono;
        const float* frames = nullptr;
        if (sample->channels == 1 && sample->bits == 32) {
            frames = sample->floatFrames();
        } else {
            mono = BeatAnalysis::downmixToMonoFloat(sample->data(), sample->bits, sample->channels, sample->frames);
            frames = mono.data();
        }
        BeatAnalysis::SampleFacts facts;
        facts.frames = sample->frames;
        facts.sampleRate = sample->sampleRate;
        facts.tempo = sample->tempo;
        if (frames)
            sample->addBeatAnalysis(std::make_unique<BeatAnalysis>(frames, facts, false));
    }
    makePattFromRexfile(*sample, editPattern());
    afterImport();
    if (toAll)
        copyToAll();
    item->release();
}

void PolyStepSequencer::makePattFromRexfile(Sample& sample, int pattern)
{
    const BeatAnalysis* analysis = sample.beatAnalysis();
    int count = 0;
    const BeatAnalysis::Slice* slices = analysis ? analysis->getSlices(count) : nullptr;
    if (!slices || count < 1 || count > 127)
        return;
    const double perFrame = analysis->tempo() / (static_cast<double>(sample.sampleRate) * 60.0);
    std::vector<std::pair<float, int>> list;
    list.reserve(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        const BeatAnalysis::Slice& s = slices[k];
        const double beat = s.beat >= 0.0f ? s.beat : s.attackFrame * perFrame;
        list.emplace_back(static_cast<float>(beat), s.flags);
    }
    makePattFromSlices(list, pattern);
}

void PolyStepSequencer::makePattFromSlices(const std::vector<std::pair<float, int>>& slices, int pattern)
{
    const int n = static_cast<int>(slices.size());
    if (n < 1 || n > 127)
        return;
    const auto p = clampPattern(pattern);
    touch(pattern);
    DrumPatt& patt = m_patterns[p];
    for (DrumPattLane& lane : patt.lanes)
        clearLane(lane);
    const auto choose = [n](int bits, int lanes[2]) {
        if (n == 1) {
            lanes[0] = 0;
            return 1;
        }
        int c = 0;
        if (bits & 2)
            lanes[c++] = 1;
        else if (bits & 1)
            lanes[c++] = 0;
        if (bits & 8)
            lanes[c++] = 3;
        else if (bits & 4)
            lanes[c++] = 2;
        else if (c == 0 && bits != 0)
            lanes[c++] = 0;
        return c;
    };
    double last = -1.0;
    std::array<int, 4> counts {};
    std::array<int, 4> votes {};
    for (const auto& [position, bits] : slices) {
        if (!(position < 16.0f))
            continue;
        int lanes[2] = {};
        const int chosen = choose(bits, lanes);
        for (int k = 0; k < chosen; ++k) {
            ++counts[static_cast<std::size_t>(lanes[k])];
            votes[static_cast<std::size_t>(lanes[k])] += vote(position);
        }
        if (chosen > 0)
            last = position;
    }
    float length = barLength(last, m_beatsPerBarShown.load());
    if (length <= 0.0f)
        length = 4.0f;
    length = std::min(length, 16.0f);
    patt.length = length;
    for (int l = 0; l < 4; ++l) {
        DrumPattLane& lane = patt.lanes[static_cast<std::size_t>(l)];
        if (counts[static_cast<std::size_t>(l)] > 0)
            lane.active = 1;
        if (votes[static_cast<std::size_t>(l)] > 0)
            lane.stepLength = kTripletStep;
    }
    setLoopParameters(static_cast<int>(p), 0.0f, length * 0.0625f);
    for (const auto& [position, bits] : slices) {
        if (position > length)
            break;
        int lanes[2] = {};
        const int chosen = choose(bits, lanes);
        for (int k = 0; k < chosen; ++k)
            (void)placeNote(
                patt.lanes[static_cast<std::size_t>(lanes[k])], position, 100, n == 1 || lanes[k] == 1, nullptr);
    }
    rememberLoaded(static_cast<int>(p));
}

// --- drum-instrument patches ----------------------------------------------------------------------

void PolyStepSequencer::importVemora(const char* path)
{
    m_stopPending.store(true, std::memory_order_release);
    initPatts();
    const VemoraPatch patch { std::string(path) };
    static constexpr int kPatchPatterns[12] = { 19, 13, 7, 1, 20, 14, 8, 2, 22, 16, 10, 4 };
    static constexpr int kOrder[12] = { 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8 };
    if (patch.isValid()) {
        for (const int part : kOrder)
            createPatternFromVemoraPatch(patch, kPatchPatterns[part], part);
    }
    m_displayRedraw.store(true);
}

void PolyStepSequencer::createPatternFromVemoraPatch(const VemoraPatch& patch, int patchPattern, int pattern)
{
    const auto p = clampPattern(pattern);
    touch(pattern);
    DrumPatt& patt = m_patterns[p];
    float longest = 4.0f;
    int tripletVote = 0;
    for (int i = 0; i < VemoraPatch::kInstruments; ++i) {
        const std::uint8_t* entry = patch.getUnpackedPatternData(i, patchPattern);
        if (!entry)
            continue;
        std::int32_t events = 0;
        std::memcpy(&events, entry + 12, 4);
        if (events < 1)
            continue;
        std::uint32_t flags = 0;
        float length = 0.0f;
        std::memcpy(&flags, entry, 4);
        std::memcpy(&length, entry + 4, 4);
        if (std::isfinite(length))
            longest = std::max(longest, std::min(length, 16.0f));
        tripletVote += (flags & 0x80u) ? 1 : -1;
    }
    for (DrumPattLane& lane : patt.lanes)
        lane.stepLength = tripletVote > 0 ? kTripletStep : kStraightStep;
    setLoopParameters(static_cast<int>(p), 0.0f, longest * 0.0625f);
    std::array<bool, kLanes> taken {};
    for (int u = 0; u < VemoraPatch::kInstruments; ++u) {
        const int category = patch.getInstrCategory(u);
        int tried[2] = { -1, -1 };
        switch (category) {
        case 1:
            tried[0] = 0;
            break;
        case 2:
        case 9:
            tried[0] = 1;
            tried[1] = 5;
            break;
        case 3:
            tried[0] = 2;
            tried[1] = 3;
            break;
        case 4:
            tried[0] = 10;
            break;
        case 5:
        case 7:
        case 8:
            tried[0] = 8;
            tried[1] = 9;
            break;
        case 6:
            tried[0] = 11;
            break;
        default:
            break;
        }
        int lane = -1;
        for (const int t : tried) {
            if (t >= 0 && !taken[static_cast<std::size_t>(t)]) {
                lane = t;
                break;
            }
        }
        if (lane >= 0) {
            taken[static_cast<std::size_t>(lane)] = true;
            const std::uint8_t* entry = patch.getUnpackedPatternData(u, patchPattern);
            if (entry)
                (void)createLaneFromVemoraPattern(entry, static_cast<int>(p), lane);
        } else if (!taken[static_cast<std::size_t>(u)]) {
            // Its own lane is cleared, unless an earlier instrument filled it.
            clearLane(patt.lanes[static_cast<std::size_t>(u)]);
        }
        calcLaneAtrributes(static_cast<int>(p), -1);
        calcLaneAveStepImportance(static_cast<int>(p), -1);
    }
    rememberLoaded(static_cast<int>(p));
}

float PolyStepSequencer::createLaneFromVemoraPattern(const std::uint8_t* entry, int pattern, int lane) noexcept
{
    touch(pattern);
    DrumPattLane& ln = m_patterns[clampPattern(pattern)].lanes[static_cast<std::size_t>(lane % kLanes)];
    clearLane(ln);
    std::uint32_t flags = 0;
    std::memcpy(&flags, entry, 4);
    float length = kStraightStep;
    if (flags & 0x80u) {
        length = kTripletStep;
        ln.stepLength = length;
    }
    std::int32_t count = 0;
    std::memcpy(&count, entry + 12, 4);
    count = std::clamp(count, 0, VemoraPatch::kMaxEvents);
    bool placed = false;
    for (int k = 0; k < count; ++k) {
        const std::uint8_t* event = entry + VemoraPatch::kHeaderBytes + k * VemoraPatch::kEventBytes;
        float position = 0.0f;
        float shift = 0.0f;
        std::int32_t state = 0;
        float level = 0.0f;
        std::memcpy(&position, event + 4, 4);
        std::memcpy(&shift, event + 8, 4);
        std::memcpy(&state, event + 16, 4);
        std::memcpy(&level, event + 28, 4);
        if (state < 0)
            continue;
        const float x = (position + shift + length * 0.5f) / length;
        if (!(x >= 0.0f && x < static_cast<float>(kSteps)))
            continue;
        const int i = static_cast<int>(x);
        DrumPattStep& step = ln.steps[static_cast<std::size_t>(i)];
        step.flags = 1;
        step.velocity = std::clamp(static_cast<int>(level * 127.0f), 0, 127);
        step.timing = (position - static_cast<float>(i) * length) / length;
        if (i % 2 != 0)
            ln.subStepsUsed = 1;
        placed = true;
    }
    if (placed)
        ln.active = 1;
    return length;
}
