// The slice sequencer's imports and exports on the editor side: variations
// from standard MIDI files (with the special parameter records that restore
// what a note cannot carry), the playing variation as a MIDI file, the
// display block, and the position, loop and counter answers the editor
// reads. Imports fill the editor's variations; playback takes them over at
// the next block like any other load.
#include "soundengine/dsp/analysis/beatanalysis.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/sample.h"
#include "soundengine/framework/smf.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/parts/sequencers/loopslices.h"
#include "soundengine/parts/sequencers/slicesequencer.h"
#include "soundengine/framework/qkparametertype.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace
{

constexpr double kNoNote = 1000.0;

bool isNoteOn(const ReadSMF::Event& e) noexcept
{
    return (e.status & 0xF0) == 0x90 && e.data[1] > 0;
}

bool isNoteOnOrOff(const ReadSMF::Event& e) noexcept
{
    return (e.status & 0xF0) == 0x90 || (e.status & 0xF0) == 0x80;
}

float floatAt(const unsigned char* at) noexcept
{
    float value;
    std::memcpy(&value, at, 4);
    return std::isfinite(value) ? value : 0.0f;
}

void putFloat(unsigned char* at, float value) noexcept
{
    std::memcpy(at, &value, 4);
}

void putInt(unsigned char* at, std::int32_t value) noexcept
{
    std::memcpy(at, &value, 4);
}

} // namespace

// --- MIDI import ----------------------------------------------------------------------------------

void SliceSequencer::makeVariationFromMidi(
    SlicePhrase& phrase, const ReadSMF& reader, bool channelTwoHigh, bool writeTags)
{
    static const std::vector<ReadSMF::Event> kNone;
    const std::vector<ReadSMF::Event>& events = reader.numTracks() > 0 ? reader.events(0) : kNone;
    const long specialCount = static_cast<long>(m_specialParams.size()) / kSpecialRecordBytes;
    long notes = 0;
    double first = kNoNote;
    double last = 0.0;
    for (const ReadSMF::Event& e : events) {
        notes += isNoteOn(e) ? 1 : 0;
        if (isNoteOnOrOff(e)) {
            first = std::min(first, e.time);
            last = e.time;
        }
    }
    const double bar = std::max(1.0, static_cast<double>(m_barPublished.load(std::memory_order_relaxed)));
    // Shifted to the bar of the first note, unless the records say the notes are where they belong.
    const double o = first < kNoNote && notes != specialCount ? first - std::fmod(first, bar) : 0.0;
    const double span = std::max(0.0, last - o);
    double bars = std::trunc(span / bar) + (std::fmod(span, bar) > 0.5 ? 1.0 : 0.0);
    float loopEnd = static_cast<float>(bars * 4.0);
    if (loopEnd == 0.0f)
        loopEnd = 4.0f;
    loopEnd = std::min(loopEnd, 16.0f);

    SlicePhrase image;
    image.loopStart = 0.0f;
    image.loopEnd = loopEnd;
    int i = -1;
    double q = -1.0;
    bool lastWasNote = false;
    long r = 0;
    for (const ReadSMF::Event& e : events) {
        const int kind = e.status & 0xF0;
        const int channel = (e.status & 0x0F) + 1;
        if (kind == 0xB0) {
            const double p = e.time - o;
            if (!(p + 0.05 < loopEnd))
                continue;
            if (i < 0)
                i = 0;
            if (std::fabs(p - q) > 0.01) {
                if (q >= 0.0)
                    ++i;
                if (i >= kMaxEvents)
                    break;
                image.events[static_cast<std::size_t>(i)] = defaultEvent();
                if (e.data[0] == 119)
                    m_currentTag = e.data[1];
                lastWasNote = false;
                q = p;
            }
            continue;
        }
        if (!isNoteOn(e) || !(e.time + 0.1 - o < loopEnd))
            continue;
        const bool accepted
            = ((channel == 1 || channel == 2) && i <= 206) || (channel >= 3 && i < 207 && !channelTwoHigh);
        if (!accepted)
            continue;
        const long record = r++;
        const double p = e.time - o;
        if (i < 0)
            i = 0;
        if (std::fabs(p - q) > 0.02) {
            if (q >= 0.0)
                ++i;
            if (i >= kMaxEvents)
                break;
            image.events[static_cast<std::size_t>(i)] = defaultEvent();
        } else if (lastWasNote) {
            continue; // a chord keeps its first note
        }
        SliceEvent& ev = image.events[static_cast<std::size_t>(i)];
        int slice = e.data[0] - kSliceNoteBase + (channelTwoHigh && channel == 2 ? 128 : 0);
        ev.slice = std::clamp(slice, 0, kMaxEvents - 1);
        ev.position = static_cast<float>(p);
        ev.tag = m_currentTag;
        if (writeTags)
            m_sliceTags[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(m_currentTag);
        ev.flags = 0;
        ev.level = static_cast<float>(e.data[1]) / 127.0f;
        lastWasNote = true;
        q = p;
        if (notes == specialCount && record < specialCount) {
            const unsigned char* rec = m_specialParams.data() + record * kSpecialRecordBytes;
            ev.pitch = floatAt(rec);
            ev.decay = floatAt(rec + 4);
            ev.filter = floatAt(rec + 8);
            ev.pan = floatAt(rec + 16);
            if (floatAt(rec + 20) > 0.0f)
                ev.flags = 4;
        }
    }
    image.numEvents = std::clamp(i + 1, 0, kMaxEvents);
    phrase = image;
    m_specialParams.clear();
}

void SliceSequencer::copy2allvariations()
{
    for (std::size_t v = 1; v < static_cast<std::size_t>(kVariations); ++v)
        m_variations[v] = m_variations[0];
    m_loadedVariations = m_variations;
    for (int v = 0; v < kVariations; ++v)
        touch(v);
}

void SliceSequencer::importMidi(long id, const ReadSMF& reader)
{
    if (id == kImportMidiTagged || id == kImportMidiTaggedText) {
        makeVariationFromMidi(m_variations[0], reader, true, true);
        copy2allvariations();
    } else {
        const std::size_t v = clampVariation(m_editVariation.load());
        makeVariationFromMidi(m_variations[v], reader, false, false);
        m_loadedVariations[v] = m_variations[v];
        touch(static_cast<int>(v));
        if (id == kImportMidiToAll || id == kImportMidiPathToAll)
            copy2allvariations();
    }
    recalcGuiDisplay();
    autoZoom();
}

// --- loops ----------------------------------------------------------------------------------------

bool SliceSequencer::makeVariationFromSlices(const std::vector<std::pair<float, int>>& slices, int variation)
{
    if (slices.empty() || slices.size() > static_cast<std::size_t>(kMaxEvents))
        return false;
    float last = 0.0f;
    for (const auto& [position, tag] : slices) {
        if (std::isfinite(position) && position <= 16.0f)
            last = position;
    }
    const float bars = std::trunc(last / 4.0f) + (std::fmod(last, 4.0f) > 0.5f ? 1.0f : 0.0f);
    SlicePhrase image;
    image.loopEnd = bars * 4.0f;
    image.loopStart = 0.0f;
    if (!loopHasLength(image)) {
        ZqLOG(0x80, "SliceSeq: the loop's slices give no loop length; variation %d is left as it was", variation + 1);
        return false;
    }
    int k = 0;
    for (const auto& [position, tag] : slices) {
        if (!(position >= 0.0f && position <= 16.0f && position + 0.1f < image.loopEnd))
            break;
        SliceEvent& e = image.events[static_cast<std::size_t>(k)];
        e = defaultEvent();
        e.position = position;
        e.slice = k;
        e.tag = tag;
        m_sliceTags[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(tag);
        ++k;
    }
    image.numEvents = k;
    const std::size_t v = clampVariation(variation);
    m_variations[v] = image;
    m_loadedVariations[v] = image;
    touch(variation);
    return true;
}

void SliceSequencer::importLoop(const char* path)
{
    ZqContent* content = m_patch ? m_patch->getContent() : nullptr;
    if (path && *path && content) {
        const LoopSlices loop = loadLoopSlices(*content, path);
        if (!loop.slices.empty() && makeVariationFromSlices(loop.slices, m_editVariation.load()))
            recalcGuiDisplay();
    }
    autoZoom();
}

// --- MIDI export ----------------------------------------------------------------------------------

void SliceSequencer::updateSliceTags()
{
    long size = 0;
    const char* data = m_patch ? m_patch->getData(qkFourCC("dmf2"), size) : nullptr;
    if (!data || size <= 0)
        return;
    ReadSMF reader(reinterpret_cast<const std::uint8_t*>(data), size);
    if (reader.numTracks() <= 0)
        return;
    std::size_t tag = 0;
    for (const ReadSMF::Event& e : reader.events(0)) {
        if ((e.status & 0xF0) != 0xB0 || e.data[0] != 119)
            continue;
        m_sliceTags[tag++] = e.data[1];
        if (tag >= static_cast<std::size_t>(kMaxEvents))
            break;
    }
}

const std::uint8_t* SliceSequencer::makeMidiFile(long& size, int variation)
{
    updateSliceTags();
    const SlicePhrase& v = m_variations[clampVariation(variation)];
    WriteSMF writer(kMidiFileCapacity);
    writer.init("Selkirm", "(c) exported by the slice sequencer", 480);
    const qkStreamInfo* info = getStreamInfo();
    writer.tempo(info ? info->getBeatsPerMinute() : 120.0, 0, 4);
    writer.nextTrack("SliceSequencer exported MIDI");
    double t = 0.0;
    int open = -1;
    const int n = std::clamp(static_cast<int>(v.numEvents), 0, kMaxEvents);
    for (int k = 0; k < n; ++k) {
        const SliceEvent& e = v.events[static_cast<std::size_t>(k)];
        const double x = e.position;
        if (open >= 0 && x > 0.0) {
            writer.addTime(x - t);
            writer.event(0x80, open, 0);
            open = -1;
            t = x;
        }
        if (e.muted() || x < v.loopStart || x >= v.loopEnd)
            continue;
        if (x > t)
            writer.addTime(x - t);
        t = x;
        const int slice = std::clamp(e.slice, 0, kMaxEvents - 1);
        open = std::min(kSliceNoteBase + slice, 127);
        writer.event(0xB0, 119, m_sliceTags[static_cast<std::size_t>(slice)] & 0x7F);
        writer.event(0x90, open, std::clamp(static_cast<int>(e.level * 127.0f), 0, 127));
        if (k == n - 1) {
            writer.addTime(std::max(0.0, static_cast<double>(v.loopEnd) - t - 0.01));
            writer.event(0x80, open, 0);
            open = -1;
        }
    }
    long length = 0;
    const std::uint8_t* file = writer.getFile(length);
    if (!file || length <= 0)
        return nullptr;
    m_midiExport.assign(file, file + length);
    size = length;
    return m_midiExport.data();
}

// --- special parameter records and the display block ----------------------------------------------

void SliceSequencer::createSpecialParamChunk()
{
    const SlicePhrase& v = m_variations[clampVariation(m_editVariation.load())];
    m_specialParams.clear();
    const int n = std::clamp(static_cast<int>(v.numEvents), 0, kMaxEvents);
    for (int k = 0; k < n; ++k) {
        const SliceEvent& e = v.events[static_cast<std::size_t>(k)];
        if (e.muted() || e.position < v.loopStart || e.position >= v.loopEnd)
            continue;
        unsigned char record[kSpecialRecordBytes] = {};
        putFloat(record, e.pitch);
        putFloat(record + 4, e.decay);
        putFloat(record + 8, e.filter);
        putFloat(record + 12, 1.0f);
        putFloat(record + 16, e.pan);
        putFloat(record + 20, e.reversed() ? 1.0f : 0.0f);
        putFloat(record + 32, m_editGrid.load());
        m_specialParams.insert(m_specialParams.end(), record, record + kSpecialRecordBytes);
    }
}

void SliceSequencer::fillDisplayBlock()
{
    const SlicePhrase& v = m_variations[clampVariation(m_editVariation.load())];
    const int n = std::clamp(static_cast<int>(v.numEvents), 0, kMaxEvents);
    unsigned char* block = m_displayBlock.data();
    int highest = -1;
    const qkParameterInfo& viewParam = PI()[kViewParam];
    const float shownValue = getParameter(kViewParam);
    const int shown = std::clamp(viewParam.type ? viewParam.type->value2int(shownValue) : 0, 0, 5);
    for (int k = 0; k < n; ++k) {
        const SliceEvent& e = v.events[static_cast<std::size_t>(k)];
        highest = std::max(highest, e.slice);
        const long at = 4L * k;
        putFloat(block + 20 + at, e.position);
        putFloat(block + 852 + at, 0.25f);
        putInt(block + 1684 + at, e.slice);
        float value = 0.0f;
        switch (shown) {
        case 0:
            value = e.level * 100.0f;
            break;
        case 1:
            value = (e.pitch + 1.0f) * 50.0f;
            break;
        case 2:
            value = e.filter * 100.0f;
            break;
        case 3:
            value = e.decay * 100.0f;
            break;
        case 4:
            value = (e.pan + 1.0f) * 50.0f;
            break;
        default:
            value = e.reversed() ? 100.0f : 0.0f;
            break;
        }
        putInt(block + 2516 + at, std::isfinite(value) ? static_cast<std::int32_t>(value) : 0);
        putInt(block + 3348 + at, e.muted() ? 1 : 0);
    }
    putInt(block + 4, n);
    putInt(block + 8, highest + 1);
    putFloat(block + 12, v.loopEnd);
    putFloat(block + 16, v.loopStart);
}

void SliceSequencer::recalcGuiDisplay()
{
    fillDisplayBlock();
    notifyData(qkFourCC("vwpt"));
    notifyData(qkFourCC("rand"));
}

// --- setData and getData of this side ------------------------------------------------------------

bool SliceSequencer::dataCommand(long id, const void* data, long size)
{
    switch (id) {
    case kImportRexFile: {
        m_randomRunOpen = false;
        if (!data || size <= 0 || size > 4096)
            return true;
        const auto* text = static_cast<const char*>(data);
        importLoop(std::string(text, std::find(text, text + size, '\0')).c_str());
        return true;
    }
    case kImportMidi:
    case kImportMidiToAll:
    case kImportMidiTagged:
    case kImportMidiTaggedText: {
        if (!data || size <= 0)
            return true;
        ReadSMF reader(static_cast<const std::uint8_t*>(data), size);
        reader.mergeTracks();
        importMidi(id, reader);
        return true;
    }
    case kImportMidiPath:
    case kImportMidiPathToAll: {
        if (!data || size <= 0 || size > 4096)
            return true;
        const auto* text = static_cast<const char*>(data);
        ReadSMF reader(std::string(text, std::find(text, text + size, '\0')));
        reader.mergeTracks();
        importMidi(id, reader);
        return true;
    }
    case kSpecialParams: {
        m_specialParams.clear();
        if (data && size >= kSpecialRecordBytes) {
            const long n = std::min<long>(size / kSpecialRecordBytes, kMaxEvents);
            const auto* bytes = static_cast<const unsigned char*>(data);
            m_specialParams.assign(bytes, bytes + n * kSpecialRecordBytes);
        }
        return true;
    }
    default:
        return false;
    }
}

const char* SliceSequencer::dataAnswer(long id, long& size, bool& answered)
{
    answered = true;
    const SlicePhrase& edit = m_variations[clampVariation(m_editVariation.load())];
    const SlicePhrase& play = m_variations[clampVariation(playingVariation())];
    const double position = m_playPositionPublished.load(std::memory_order_relaxed);
    const auto reply = [&size](const void* at, long bytes) {
        size = bytes;
        return static_cast<const char*>(at);
    };
    // The position within the playing loop, folded up by a loop when it lies before the start.
    const auto loopPosition = [&]() {
        double p = position;
        if (p < play.loopStart)
            p += static_cast<double>(play.loopEnd) - play.loopStart;
        return p;
    };
    switch (id) {
    case kImportRexFile:
        return nullptr;
    case kResetNonSaveableParams:
        return reply(&m_oneByte, 1);
    case kSpecialParams:
        createSpecialParamChunk();
        return reply(m_specialParams.data(), static_cast<long>(m_specialParams.size()));
    case kBrowseDirections:
        m_browseReply = (m_stateBrowser->getBrowseDirections(false) > 0 ? 1 : 0)
            | (m_stateBrowser->getBrowseDirections(true) > 0 ? 2 : 0);
        return reply(&m_browseReply, 4);
    case kDisplayBlock:
        fillDisplayBlock();
        return reply(m_displayBlock.data(), kDisplayBlockBytes);
    case kPositionPlus8:
        m_floatReply = playing() ? static_cast<float>(position + 8.0) : -1.0f;
        return reply(&m_floatReply, 4);
    case kLoopFraction: {
        m_floatReply = -1.0f;
        const double length = static_cast<double>(play.loopEnd) - play.loopStart;
        const double p = loopPosition();
        if (playing() && p > -1.0 && length > 0.0)
            m_floatReply = static_cast<float>((p - play.loopStart) / length);
        return reply(&m_floatReply, 4);
    }
    case kSoundingEvent:
        m_intReply = playing() && playingVariation() == m_editVariation.load()
            ? m_soundingPublished.load(std::memory_order_relaxed)
            : -1;
        return reply(&m_intReply, 4);
    case kLoopBounds:
        m_floatPair = { edit.loopStart / 16.0f, edit.loopEnd / 16.0f };
        return reply(m_floatPair.data(), 8);
    case kUndoModel:
        return reply(m_undoModel.get(), static_cast<long>(sizeof(SliceSequencerPatternModel)));
    case kExportMidi: {
        long length = 0;
        const std::uint8_t* file = makeMidiFile(length, playingVariation());
        if (!file)
            return nullptr;
        return reply(file, length);
    }
    default:
        break;
    }
    if (id == qkFourCC("CADi")) {
        m_intReplies = { 5, 4, 1, 3, 1 };
        return reply(m_intReplies.data(), 20);
    }
    if (id == qkFourCC("CADs")) {
        m_cadsReply = { 0, 0, 0 };
        if (playing() && play.loopEnd > 0.0f) {
            const int k = static_cast<int>(std::fmod(position + play.loopEnd, static_cast<double>(play.loopEnd)) * 4.0);
            m_cadsReply = { ((k >> 4) & 3) + 1, ((k >> 2) & 3) + 1, (k & 3) + 1 };
        }
        return reply(m_cadsReply.data(), 12);
    }
    if (id == qkFourCC("beat")) {
        m_intReply = m_beatPublished.load(std::memory_order_relaxed);
        return reply(&m_intReply, 4);
    }
    if (id == qkFourCC("keyr")) {
        long answerSize = 0;
        const char* answer = m_patch ? m_patch->getData(qkFourCC("keyr"), answerSize) : nullptr;
        m_keyRange = 127;
        if (answer && answerSize == 4)
            std::memcpy(&m_keyRange, answer, 4);
        return reply(&m_keyRange, 4);
    }
    if (id == qkFourCC("lpfr")) {
        if (!playing())
            return nullptr;
        const double frames = (static_cast<double>(play.loopEnd) - loopPosition())
                * m_framesPerBeatPublished.load(std::memory_order_relaxed)
            + 1e-6; // a hair below a whole frame is that frame
        m_intReply = static_cast<std::int32_t>(std::clamp(frames, -1e9, 1e9));
        return reply(&m_intReply, 4);
    }
    if (id == qkFourCC("patt")) {
        m_intReply = playingVariation();
        return reply(&m_intReply, 4);
    }
    if (id == qkFourCC("trig")) {
        // A word the part keeps for its hosts and never sets itself.
        m_intReply = 0;
        return reply(&m_intReply, 4);
    }
    answered = false;
    return nullptr;
}
