#include "soundengine/parts/midi/arpeggiator.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/qkparametertype.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

struct ArpTypes {
    qkParameterTypeOnOff onOff;
    qkParameterTypeString rate { "1/4 note|1/8 dotted|1/4 triplet|1/8 note|1/16 dotted|1/8 triplet|1/16 note|"
                                 "1/32 dotted|1/16 triplet|1/32 note",
        -1 };
    qkParameterTypeString retrig { "Off|1st Note|Each Note", -1 };
    qkParameterTypeString mode { "Up|Down|Up and Down|Up then Down|Play Order|Random|Chord", -1 };
    qkParameterTypeInt octaves { 1, 4 };
    qkParameterTypeString scale { "Off|C|cm|C#|c#m|D|dm|D#|d#m|E|em|F|fm|F#|f#m|G|gm|G#|g#m|A|am|A#|a#m|B|bm", -1 };
};

const ArpTypes& types()
{
    static const ArpTypes t;
    return t;
}

// Step lengths in beats, held as single precision as the table always was.
constexpr float kStepLengths[Arpeggiator::kRates]
    = { 1.0f, 0.75f, 2.0f / 3.0f, 0.5f, 0.375f, 1.0f / 3.0f, 0.25f, 0.1875f, 1.0f / 6.0f, 0.125f };

// Offsets onto the scale, indexed by the note's distance above the root.
constexpr int kScaleOffsets[2][12] = {
    { 0, +1, 0, +1, 0, 0, +1, 0, +1, 0, +1, 0 }, // major: off-scale notes move up
    { 0, +1, 0, 0, -1, 0, +1, 0, 0, -1, 0, -1 }, // natural minor
};

constexpr unsigned char kControl = 0xB0;
constexpr unsigned char kSustainController = 64;
constexpr unsigned char kAllNotesOffController = 123;
constexpr unsigned char kAllSoundOffController = 120;

} // namespace

const qkParameterInfo* Arpeggiator::PI()
{
    static const std::array<qkParameterInfo, kParameters> table = [] {
        const ArpTypes& t = types();
        constexpr auto entry = &qkParameterInfo::withDisplay;
        std::array<qkParameterInfo, kParameters> rows { entry("Active", "On", 1.0f, &t.onOff),
            entry("Rate", "Rate", 0.67f, &t.rate), entry("Latch", "Latch", 0.0f, &t.onOff),
            entry("Retrig", "Retrig", 0.5f, &t.retrig), entry("Mode", "Mode", 0.0f, &t.mode),
            entry("Octaves", "Octaves", 0.0f, &t.octaves), entry("Sync", "Sync", 0.0f, &t.onOff),
            entry("Scale", "Scale", 0.0f, &t.scale) };
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i].index = static_cast<std::int32_t>(i);
        return rows;
    }();
    return table.data();
}

double Arpeggiator::stepLength(int choice) noexcept
{
    return static_cast<double>(kStepLengths[std::clamp(choice, 0, kRates - 1)]);
}

// --- held notes ----------------------------------------------------------------------------

bool Arpeggiator::HeldNotes::add(const unsigned char* record, bool dropReleased) noexcept
{
    const int note = record[1];
    bool found = false;
    for (int i = 0; i < m_count;) {
        Entry& e = m_entries[static_cast<std::size_t>(i)];
        if (e.note() == note) {
            std::memcpy(e.record, record, sizeof e.record);
            e.released = false;
            found = true;
        } else if (dropReleased && e.released) {
            removeAt(i);
            continue;
        }
        ++i;
    }
    if (!found) {
        if (m_count >= kMaxNotes)
            return m_count == 1;
        Entry& e = m_entries[static_cast<std::size_t>(m_count)];
        std::memcpy(e.record, record, sizeof e.record);
        e.released = false;
        int position = 0;
        while (position < m_count
            && m_entries[static_cast<std::size_t>(m_order[static_cast<std::size_t>(position)])].note() <= note)
            ++position;
        for (int k = m_count; k > position; --k)
            m_order[static_cast<std::size_t>(k)] = m_order[static_cast<std::size_t>(k - 1)];
        m_order[static_cast<std::size_t>(position)] = m_count;
        ++m_count;
    }
    return m_count == 1;
}

void Arpeggiator::HeldNotes::removeAt(int index) noexcept
{
    if (index < 0 || index >= m_count)
        return;
    for (int k = index; k + 1 < m_count; ++k)
        m_entries[static_cast<std::size_t>(k)] = m_entries[static_cast<std::size_t>(k + 1)];
    int out = 0;
    for (int k = 0; k < m_count; ++k) {
        const std::int32_t entry = m_order[static_cast<std::size_t>(k)];
        if (entry == index)
            continue;
        m_order[static_cast<std::size_t>(out++)] = entry > index ? entry - 1 : entry;
    }
    --m_count;
}

bool Arpeggiator::HeldNotes::remove(int note, bool keepAsReleased) noexcept
{
    for (int i = 0; i < m_count; ++i) {
        Entry& e = m_entries[static_cast<std::size_t>(i)];
        if (e.note() != note)
            continue;
        if (keepAsReleased) {
            e.released = true;
            return false;
        }
        removeAt(i);
        break;
    }
    return m_count == 0;
}

bool Arpeggiator::HeldNotes::unlatch() noexcept
{
    for (int i = 0; i < m_count;) {
        if (m_entries[static_cast<std::size_t>(i)].released)
            removeAt(i);
        else
            ++i;
    }
    return m_count == 0;
}

// --- the part --------------------------------------------------------------------------------

Arpeggiator::Arpeggiator(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
    : ZqMidiPart(parent, streamInfo)
{
    initParams(PI(), kParameters, kParameters);
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
    takeParameters();
    m_activeActed = m_activeParam.load(std::memory_order_relaxed);
    m_latchActed = m_latch.load(std::memory_order_relaxed);
}

Arpeggiator::~Arpeggiator() = default;

void Arpeggiator::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters)
        return;
    qkDSP::setParameter(index, value);
    applyParameter(index, getParameter(index));
}

void Arpeggiator::applyParameter(long index, float value) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const ArpTypes& t = types();
    switch (index) {
    case kActive:
        m_activeParam.store(t.onOff.value2int(value) > 0, relaxed);
        break;
    case kRate:
        m_rateChoice.store(t.rate.value2int(value), relaxed);
        break;
    case kLatch:
        m_latch.store(t.onOff.value2int(value) > 0, relaxed);
        break;
    case kRetrig:
        m_retrigParam.store(t.retrig.value2int(value), relaxed);
        break;
    case kMode:
        m_modeParam.store(t.mode.value2int(value), relaxed);
        break;
    case kOctaves:
        m_octavesParam.store(std::clamp(t.octaves.value2int(value), 1, 4), relaxed);
        break;
    case kSync:
        m_syncParam.store(t.onOff.value2int(value) > 0, relaxed);
        break;
    case kScale: {
        const int k = t.scale.value2int(value);
        m_requestedScale.store(k <= 0 ? 0 : (((k + 1) % 2 + 1) << 8) | ((k - 1) / 2), relaxed);
        break;
    }
    default:
        break;
    }
}

void Arpeggiator::takeParameters() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    m_stepLength = stepLength(m_rateChoice.load(relaxed));
    m_mode = std::clamp(m_modeParam.load(relaxed), 0, static_cast<int>(kChord));
    m_octaves = std::clamp(m_octavesParam.load(relaxed), 1, 4);
    m_sync = m_syncParam.load(relaxed);
    // The applied scale follows at once while nothing sounds, else at the next note-off step.
    if (m_soundingCount == 0)
        applyRequestedScale();
}

void Arpeggiator::applyRequestedScale() noexcept
{
    const int scale = m_requestedScale.load(std::memory_order_relaxed);
    m_appliedScaleMode = scale >> 8;
    m_appliedScaleRoot = scale & 0xFF;
}

int Arpeggiator::correctedNote(int note) const noexcept
{
    if (m_appliedScaleMode < 1 || m_appliedScaleMode > 2)
        return note;
    const int corrected = note + kScaleOffsets[m_appliedScaleMode - 1][(note + 12 - m_appliedScaleRoot) % 12];
    if (corrected < 0)
        return 2;
    return corrected > 127 ? 126 : corrected;
}

void Arpeggiator::reset(qkStreamInfo* streamInfo)
{
    ZqMidiPart::reset(streamInfo);
    for (long i = 0; i < kParameters; ++i)
        applyParameter(i, getParameter(i));
    m_held.clear();
    m_soundingCount = 0;
    setRunState(kIdle);
    m_stepCounter = -1;
    m_countdown = 0;
    m_index = 0;
    m_direction = 1;
    m_octave = 0;
    m_restart = true;
    m_sustain = false;
    m_stopRequested.store(false, std::memory_order_relaxed);
    m_activeActed = m_activeParam.load(std::memory_order_relaxed);
    m_latchActed = m_latch.load(std::memory_order_relaxed);
    takeParameters();
    publish();
}

void Arpeggiator::resync(long, double) { }

bool Arpeggiator::setData(long id, const void* data, long size)
{
    if (id == kStopData) {
        m_stopRequested.store(true, std::memory_order_relaxed);
        return true;
    }
    return ZqMidiPart::setData(id, data, size);
}

const char* Arpeggiator::getData(long id, long& size)
{
    if (id == kStepLightData) {
        const bool stepPlayed = m_stepPlayed.exchange(false, std::memory_order_relaxed);
        const bool running = m_runStateWord.load(std::memory_order_relaxed) != kIdle;
        if (running && (stepPlayed || m_soundingWord.load(std::memory_order_relaxed)))
            m_stepLight = 1.0f;
        else
            m_stepLight = std::max(0.0f, m_stepLight - 0.3f);
        size = sizeof m_stepLight;
        return reinterpret_cast<const char*>(&m_stepLight);
    }
    if (id == kStepCounterData) {
        m_stepCounterOut = m_runStateWord.load(std::memory_order_relaxed) != kIdle
            ? m_stepCounterWord.load(std::memory_order_relaxed)
            : -1;
        size = sizeof m_stepCounterOut;
        return reinterpret_cast<const char*>(&m_stepCounterOut);
    }
    size = 0;
    return nullptr;
}

// --- messages --------------------------------------------------------------------------------

void Arpeggiator::sendPlain(unsigned char status, unsigned char a, unsigned char b) noexcept
{
    const unsigned char message[4] = { status, a, b, 0 };
    (void)forward(message, 4);
}

void Arpeggiator::sendRecord(const unsigned char* record) noexcept
{
    // The stored 32 bytes in a record of the kind's own length.
    unsigned char message[ZqSliceNoteOn::kBytes] = {};
    std::memcpy(message, record, ZqNoteOn::kBytes);
    (void)forward(message, record[0] == 0x60 ? ZqSliceNoteOn::kBytes : recordLength(ZqNoteOn::kStatus));
}

void Arpeggiator::setPlaying(bool playing) noexcept
{
    if (m_playing == playing)
        return;
    m_playing = playing;
    const unsigned char byte = playing ? 1 : 0;
    if (qkDSP_Parent* parent = getParent())
        (void)parent->setData(kPlayingData, &byte, 1);
}

void Arpeggiator::setRunState(RunState state) noexcept
{
    m_runState = state;
    m_runStateWord.store(state, std::memory_order_relaxed);
}

void Arpeggiator::publish() noexcept
{
    m_stepCounterWord.store(m_stepCounter, std::memory_order_relaxed);
    m_soundingWord.store(m_soundingCount > 0, std::memory_order_relaxed);
}

void Arpeggiator::beginStopping(bool countdownNow) noexcept
{
    if (m_runState != kRunning)
        return;
    setRunState(kStopping);
    if (countdownNow || m_soundingCount == 0)
        m_countdown = 0;
}

long Arpeggiator::midi(const unsigned char* message)
{
    if (!message)
        return 0;
    // A slice note-on comes whole (52 bytes); the base knows the other kinds' lengths.
    const int length = message[0] == 0x60 ? ZqSliceNoteOn::kBytes : recordLength(message[0]);
    return midiMessage(message, length) ? 1 : 0;
}

bool Arpeggiator::midi(const qkMidiMessage& message)
{
    return midiMessage(message.data(), 3);
}

bool Arpeggiator::midiMessage(const unsigned char* message, int length) noexcept
{
    if (!message || length <= 0)
        return true;
    const unsigned char kind = message[0] & 0xF0;
    switch (kind) {
    case 0x10:
    case 0x60: {
        unsigned char record[ZqNoteOn::kBytes] = {};
        std::memcpy(record, message, static_cast<std::size_t>(std::min(length, ZqNoteOn::kBytes)));
        noteOnRecord(record, message, length);
        return true;
    }
    case 0x90:
        if (length < 3)
            return forward(message, length);
        if (message[2] == 0) {
            noteOff(message, length);
            return true;
        }
        {
            const ZqNoteOn record = ZqNoteOn::fromMidi(message[1], message[2]);
            unsigned char bytes[44] = {};
            std::memcpy(bytes, record.bytes(), ZqNoteOn::kBytes);
            return midiMessage(bytes, recordLength(ZqNoteOn::kStatus));
        }
    case 0x80:
        if (length < 3)
            return forward(message, length);
        noteOff(message, length);
        return true;
    case kControl: {
        if (length < 3)
            return forward(message, length);
        const bool active = m_activeParam.load(std::memory_order_relaxed);
        if (message[1] == kSustainController) {
            const bool down = message[2] > 63;
            m_latch.store(down, std::memory_order_relaxed);
            m_sustain = down;
            return active ? true : forward(message, length);
        }
        if (message[1] == kAllSoundOffController || message[1] == kAllNotesOffController) {
            m_held.clear();
            if (active)
                beginStopping(true);
        }
        return forward(message, length);
    }
    default:
        return forward(message, length);
    }
}

void Arpeggiator::noteOnRecord(const unsigned char* record, const unsigned char* message, int length) noexcept
{
    if (!m_activeParam.load(std::memory_order_relaxed)) {
        (void)m_held.add(record, false);
        (void)forward(message, length);
        return;
    }
    const int before = m_held.count();
    const bool onlyNote = m_held.add(record, true);
    if (m_held.count() == before && !onlyNote) {
        // Either a note already held, struck again, or a 17th note, which is ignored.
        bool held = false;
        for (int i = 0; i < m_held.count(); ++i)
            held = held || m_held.playOrder(i).note() == record[1];
        if (!held)
            return;
    }
    const int retrig = m_retrigParam.load(std::memory_order_relaxed);
    if (retrig == kRetrigEachNote || (retrig == kRetrigFirstNote && onlyNote))
        m_restart = true;
    if (m_runState == kStopping)
        setRunState(kRunning);
    else if (m_runState == kIdle)
        start();
}

void Arpeggiator::noteOff(const unsigned char* message, int length) noexcept
{
    const int note = message[1];
    if (!m_activeParam.load(std::memory_order_relaxed)) {
        (void)m_held.remove(note, m_sustain);
        (void)forward(message, length);
        return;
    }
    if (m_held.remove(note, m_latch.load(std::memory_order_relaxed)))
        beginStopping(false);
}

// --- running ---------------------------------------------------------------------------------

void Arpeggiator::start() noexcept
{
    sendPlain(kControl, kSustainController, 0x00);
    sendPlain(kControl, 0x7B, 0x00);
    m_restart = true;
    m_stepCounter = -1;
    m_stepPlayed.store(false, std::memory_order_relaxed);
    if (m_held.count() == 0)
        return;
    setRunState(kRunning);
    setPlaying(true);
    m_countdown = m_sync ? waitFrames() : 0;
}

void Arpeggiator::stop() noexcept
{
    setRunState(kStopping);
    nextEvent();
    if (m_sustain)
        sendPlain(kControl, kSustainController, 0x7F);
    // The held notes keep sounding in the children as ordinary notes.
    applyRequestedScale();
    for (int i = 0; i < m_held.count(); ++i) {
        HeldNotes::Entry& entry = m_held.playOrder(i);
        if (m_appliedScaleMode != 0)
            entry.record[1] = static_cast<unsigned char>(correctedNote(entry.note()));
        sendRecord(entry.record);
        if (entry.released && m_sustain)
            sendPlain(0x90, entry.record[1], 0x00);
    }
}

void Arpeggiator::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    qkStreamInfo* stream = getStreamInfo();
    const double beat0 = stream ? stream->getCurrentBeat() : 0.0;
    takeParameters();

    const bool active = m_activeParam.load(std::memory_order_relaxed);
    if (active != m_activeActed) {
        m_activeActed = active;
        if (active)
            start();
        else if (m_runState == kRunning)
            stop();
    }
    const bool latch = m_latch.load(std::memory_order_relaxed);
    if (latch != m_latchActed) {
        m_latchActed = latch;
        if (!latch && m_held.unlatch())
            beginStopping(false);
    }
    if (m_stopRequested.exchange(false, std::memory_order_relaxed))
        beginStopping(false);

    const double beatsPerFrame = stream ? stream->getBeatsPerFrame() : 0.0;
    long done = 0;
    // Each event moves the countdown on by at least a frame, so a block holds
    // at most one note-off and one note-on step per frame.
    for (long events = 0; events <= 2 * frames + 2; ++events) {
        const long remaining = frames - done;
        long chunk = remaining;
        if (m_runState != kIdle)
            chunk = std::min<long>(remaining, std::max<std::int32_t>(m_countdown, 0));
        if (chunk > 0) {
            ZqMidiPart::render(inputs, outputs, chunk, flags, offset + done);
            if (m_countdown > 0)
                m_countdown -= static_cast<std::int32_t>(chunk);
            done += chunk;
        }
        if (done >= frames) {
            m_countdown = std::max<std::int32_t>(m_countdown, 0);
            break;
        }
        if (stream)
            (void)stream->setCurrentBeat(beat0 + static_cast<double>(done) * beatsPerFrame);
        nextEvent();
        m_countdown = std::max<std::int32_t>(m_countdown, 0);
    }
    if (done < frames)
        ZqMidiPart::render(inputs, outputs, frames - done, flags, offset + done);
    if (stream)
        (void)stream->setCurrentBeat(beat0);
    publish();
}

void Arpeggiator::sendNoteOffs() noexcept
{
    for (int i = m_soundingCount - 1; i >= 0; --i)
        sendPlain(0x80, static_cast<unsigned char>(m_sounding[static_cast<std::size_t>(i)]), 0x40);
    m_soundingCount = 0;
}

void Arpeggiator::nextEvent() noexcept
{
    if (m_soundingCount > 0) {
        sendNoteOffs();
        applyRequestedScale();
    } else if (m_runState == kRunning) {
        m_stepCounter = m_stepCounter + 1 >= kStepWrap ? 0 : m_stepCounter + 1;
        m_stepPlayed.store(true, std::memory_order_relaxed);
        chooseAndPlay();
    }
    if (m_runState == kStopping) {
        setRunState(kIdle);
        setPlaying(false);
        return;
    }
    m_countdown = waitFrames();
}

std::int32_t Arpeggiator::waitFrames() const noexcept
{
    qkStreamInfo* stream = getStreamInfo();
    const double framesPerBeat = stream ? stream->getFramesPerBeat() : 0.0;
    const double half = m_stepLength * 0.5;
    double wait = half;
    if (m_sync && stream) {
        const auto step = static_cast<float>(m_stepLength);
        float f = std::fmod(static_cast<float>(stream->getCurrentBeat() - stream->getReferenceBeat()), step);
        if (f < 0.0f)
            f += step; // before the reference beat the grid runs on backwards
        wait = f > 0.005f ? m_stepLength - static_cast<double>(f) : 0.0;
        if (m_soundingCount > 0)
            wait = wait > half ? wait - half : wait + half;
    }
    const double frames = framesPerBeat * wait;
    // A tempo of 0 or one that is not finite gives no grid: the next step waits a long frame count.
    if (!std::isfinite(frames) || frames > 1.0e9)
        return 1000000000;
    const auto countdown = static_cast<std::int32_t>(frames);
    // While notes sound the next event is never due at once (a bounded block loop).
    return m_soundingCount > 0 ? std::max<std::int32_t>(countdown, 1) : countdown;
}

void Arpeggiator::playEntry(HeldNotes::Entry& entry, int note) noexcept
{
    while (note > 127)
        note -= 12;
    if (m_appliedScaleMode != 0)
        note = correctedNote(note);
    const unsigned char own = entry.record[1];
    entry.record[1] = static_cast<unsigned char>(note);
    sendRecord(entry.record);
    entry.record[1] = own;
    if (m_soundingCount < kMaxNotes)
        m_sounding[static_cast<std::size_t>(m_soundingCount++)] = note;
}

void Arpeggiator::chooseAndPlay() noexcept
{
    const int count = m_held.count();
    if (count == 0)
        return;
    const int octaves = m_octaves;
    const bool upAndDown = m_mode == kUpAndDown;
    if (m_mode <= kPlayOrder && m_restart) {
        m_restart = false;
        m_octave = 0;
        m_index = 0;
        m_direction = 1;
        if (m_mode == kDown) {
            m_index = count - 1;
            m_octave = octaves - 1;
            m_direction = -1;
        }
    } else {
        switch (m_mode) {
        case kUp:
        case kPlayOrder:
            if (++m_index >= count) {
                m_index = 0;
                m_octave = m_octave + 1 >= octaves ? 0 : m_octave + 1;
            }
            break;
        case kDown:
            if (--m_index < 0 || m_index >= count) {
                m_index = count - 1;
                m_octave = m_octave - 1 < 0 ? octaves - 1 : m_octave - 1;
            }
            break;
        case kUpAndDown:
        case kUpThenDown:
            if (m_direction > 0) {
                if (++m_index >= count) {
                    m_index = 0;
                    if (++m_octave > octaves - 1) {
                        m_octave = octaves - 1;
                        m_direction = -1;
                        m_index = upAndDown && count > 1 ? count - 2 : count - 1;
                    }
                }
            } else if (--m_index < 0) {
                m_index = count - 1;
                if (--m_octave < 0) {
                    m_octave = 0;
                    m_direction = 1;
                    m_index = upAndDown && count > 1 ? 1 : 0;
                }
            }
            break;
        case kRandom: {
            const auto r = static_cast<int>((m_random.next() >> 1) % static_cast<std::uint32_t>(count * octaves));
            m_octave = r / count;
            m_index = r % count;
            break;
        }
        default:
            break;
        }
        if (m_mode != kChord)
            m_restart = false;
    }
    m_index = std::clamp(m_index, 0, count - 1);
    m_octave = std::clamp(m_octave, 0, octaves - 1);
    if (m_mode == kChord) {
        playChord(count, octaves);
        return;
    }
    HeldNotes::Entry& entry = m_mode == kPlayOrder ? m_held.playOrder(m_index) : m_held.sorted(m_index);
    playEntry(entry, entry.note() + 12 * m_octave);
}

void Arpeggiator::playChord(int count, int octaves) noexcept
{
    if (m_restart) {
        m_restart = false;
        m_octave = 0;
        m_index = 0;
        m_direction = 1;
    }
    for (int j = 0; j < count; ++j) {
        HeldNotes::Entry& entry = m_held.sorted(j);
        playEntry(entry, entry.note() + 12 * m_octave + (j < m_index ? 12 : 0));
    }
    // Through the inversions up to the chord octaves - 1 higher and back.
    if (octaves == 1) {
        m_octave = 0;
        m_index = 0;
    } else if (m_direction > 0) {
        if (++m_index >= count) {
            m_index = 0;
            ++m_octave;
        }
        if (m_octave > octaves - 2) {
            m_octave = octaves - 1;
            m_direction = -1;
        }
    } else {
        if (--m_index < 0) {
            m_index = count - 1;
            --m_octave;
        }
        if (m_octave <= 0 && m_index == 0) {
            m_direction = 1;
            m_octave = 0;
        }
    }
}
