// The slice sequencer's construction, parameter table and effects, its
// variation chunks and replies, and the idle pass that turns change flags
// into notices and writes the log ring out.
#include "soundengine/parts/sequencers/slicesequencer.h"

#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/qkparametertype.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

constexpr int kFlagsView = 3;
constexpr int kFlagsChoice = 2;

constexpr float kSpeedFactors[5] = { 4.0f, 2.0f, 1.0f, 0.5f, 0.25f };
constexpr float kSwingGrids[5] = { 0.0f, 0.125f, 0.25f, 0.5f, 1.0f };
constexpr float kQuantiseGrids[4] = { 0.125f, 1.0f / 6.0f, 0.25f, 1.0f / 3.0f };
constexpr float kEditGrids[7] = { 0.00001f, 0.0625f, 0.125f, 0.25f, 0.0833333f, 0.1666667f, 0.3333333f };

struct ParameterTypes {
    qkParameterTypeOnOff onOff;
    qkParameterTypePercent percent { "%.0f" };
    qkParameterTypeString speed { "1/1 Note|1/2 Note|1/4 Note|1/8 Note|1/16 Note", -1 };
    qkParameterTypeString sync { "Bar|Beat|1/16|Off", -1 };
    qkParameterTypeString grooveMode { "Master|1/32 Sw|1/16 Sw|1/8 Sw|1/4 Sw|Laid Back|Ahead|Random", -1 };
    qkParameterTypeString quantise { "1/32|1/16T|1/16|1/8T", -1 };
    qkParameterTypeInt editVariation { 0, 11 };
    qkParameterTypeInt viewKey { 0, 42 };
    qkParameterTypeString attribute { "Level|Pitch|Filter|Decay|Pan|Reverse", -1 };
    qkParameterTypeString editGrid { "Off|1/64|1/32|1/16|1/32T|1/16T|1/8T", -1 };
    qkParameterTypeString tool { "Smart Tool|Mute Tool|Delete Tool|Zoom Tool", -1 };
    qkParameterTypeString noteRange { "Trigger Loop|Transp.Loop|Play Slices", -1 };
};

const ParameterTypes& types()
{
    static const ParameterTypes instance;
    return instance;
}

// The names and labels of the rows without a type object.
struct RowTexts {
    std::array<std::string, 12> variation, variationLabel, name, nameLabel;
    RowTexts()
    {
        for (int i = 0; i < 12; ++i) {
            const auto n = static_cast<std::size_t>(i);
            variation[n] = "VARIATION" + std::to_string(i + 1);
            variationLabel[n] = "Variation " + std::to_string(i + 1);
            name[n] = "VARIATIONNAME" + std::to_string(i + 1);
            nameLabel[n] = "Variation Name " + std::to_string(i + 1);
        }
    }
};

const RowTexts& rowTexts()
{
    static const RowTexts instance;
    return instance;
}

std::array<qkParameterInfo, SliceSequencer::kNumParameters> buildTable()
{
    const ParameterTypes& t = types();
    const RowTexts& r = rowTexts();
    std::array<qkParameterInfo, SliceSequencer::kNumParameters> table {};
    int i = 0;
    const auto row = [&](const char* name, const char* label, const qkParameterType* type, float value, int flags,
                         std::int32_t kind = 0) {
        table[static_cast<std::size_t>(i)] = qkParameterInfo(i, name, kind, value, label, type, nullptr, flags);
        ++i;
    };
    row("Active", "Modul Active", &t.onOff, 1.0f, kFlagsView);
    row("Latch", "Latch On/Off", &t.onOff, 0.0f, kFlagsChoice);
    row("Speed", "Speed", &t.speed, 0.5f, kFlagsChoice);
    row("Sync", "Sync Mode", &t.sync, 0.0f, kFlagsChoice);
    row("Keytrack", "Keytracking", &t.percent, 1.0f, 0);
    row("GrooveDepth", "Groove", &t.percent, 1.0f, 0);
    row("GrooveMode", "Groove Mode", &t.grooveMode, 0.0f, kFlagsChoice);
    row("HQDepth", "Quantize Depth", &t.percent, 0.0f, 0);
    row("HQGrid", "Quantize Grid", &t.quantise, 0.67f, kFlagsChoice);
    row("DUMMY1", " ", nullptr, 0.0f, 0);
    row("DUMMY2", " ", nullptr, 0.0f, 0);
    row("ViewVari", "Edit Variation", &t.editVariation, 0.0f, kFlagsView);
    row("ViewShift", "Display Shift", &t.percent, 0.0f, kFlagsView);
    row("ViewZoom", "Display Zoom", &t.percent, 0.01f, kFlagsView);
    row("ViewKey", "Keyboard Shift", &t.viewKey, 1.0f, kFlagsView);
    row("ViewParam", "Show Parameter", &t.attribute, 0.0f, kFlagsView);
    row("AutoGrid", "Edit Grid", &t.editGrid, 0.5f, kFlagsView);
    row("KeyFollow", "KeyFollow", &t.onOff, 1.0f, kFlagsView);
    row("PosFollow", "Position Follow", &t.onOff, 1.0f, kFlagsView);
    row("EditTool", "Edit Tool", &t.tool, 0.0f, kFlagsView);
    row("RandParamDepth", "K.U.V.E.T Depth", &t.percent, 0.3f, kFlagsView);
    row("RandParamReorder", "K.U.V.E.T Reorder", &t.onOff, 1.0f, kFlagsView);
    row("RandParamLev", "K.U.V.E.T Level", &t.onOff, 0.0f, kFlagsView);
    row("RandParamPit", "K.U.V.E.T Pitch", &t.onOff, 0.0f, kFlagsView);
    row("RandParamFil", "K.U.V.E.T Filter", &t.onOff, 0.0f, kFlagsView);
    row("RandParamDec", "K.U.V.E.T Decay", &t.onOff, 0.0f, kFlagsView);
    row("RandParamPan", "K.U.V.E.T Pan", &t.onOff, 0.0f, kFlagsView);
    row("RandParamRev", "K.U.V.E.T Reverse", &t.onOff, 0.0f, kFlagsView);
    row("NoteRange", "Note Range", &t.noteRange, 0.0f, kFlagsChoice);
    for (int n = 0; n < 12; ++n)
        row(r.variation[static_cast<std::size_t>(n)].c_str(), r.variationLabel[static_cast<std::size_t>(n)].c_str(),
            nullptr, 0.0f, 0);
    row("SLICE_TAGS", "Slice Tags", nullptr, 0.0f, 0);
    for (int n = 0; n < 12; ++n)
        row(r.name[static_cast<std::size_t>(n)].c_str(), r.nameLabel[static_cast<std::size_t>(n)].c_str(), nullptr,
            0.0f, 0, static_cast<std::int32_t>(qkFourCC("text")));
    row("IMPORT_REXFILE", "Import RexFile", nullptr, 0.0f, 0, static_cast<std::int32_t>(qkFourCC("text")));
    row("RESET_NONSAVEABLE_PARAMS", "", nullptr, 0.0f, 0);
    return table;
}

const SliceSequencer::SliceEvent kDefaultEvent {};

int typeInt(long index, float value)
{
    const qkParameterInfo& info = SliceSequencer::PI()[index];
    return info.type ? info.type->value2int(value) : 0;
}

} // namespace

const qkParameterInfo* SliceSequencer::PI()
{
    static const std::array<qkParameterInfo, kNumParameters> table = buildTable();
    return table.data();
}

const SliceSequencer::SliceEvent& SliceSequencer::defaultEvent() noexcept
{
    return kDefaultEvent;
}

SliceSequencer::SliceSequencer(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
    : ZqMidiPartArp(parent, streamInfo)
{
    m_patch = ZqPatch::getZqPatch(parent);
    for (auto& history : m_undoHistories)
        history = std::make_unique<StateHistory>(30, static_cast<int>(sizeof(SlicePhrase)));
    m_undoModel = std::make_unique<SliceSequencerPatternModel>(*this);
    m_stateBrowser = std::make_unique<StateBrowser>(10, static_cast<int>(sizeof(SlicePhrase)));
    m_doubleTrigger.setDoubleTriggerTime(DoubleTriggerHandler::kDefaultWindowSeconds);
    initParams(PI(), kNumPublicParameters, kNumParameters);
    for (long i = 0; i < kNumParameters; ++i)
        setParameter(i, PI()[i].defaultValue);
    SlicePhrase empty;
    empty.numEvents = 0;
    empty.loopEnd = 4.0f;
    empty.loopStart = 0.0f;
    m_variations.fill(empty);
    m_loadedVariations.fill(empty);
    m_live = m_variations;
    for (int i = 0; i < kVariations; ++i) {
        auto& name = m_names[static_cast<std::size_t>(i)];
        std::snprintf(name.data(), name.size(), "Variation %d", i + 1);
        recalcStartEnd(m_live[static_cast<std::size_t>(i)], m_startEvent[static_cast<std::size_t>(i)],
            m_endEvent[static_cast<std::size_t>(i)]);
    }
    m_transportRecord.fill(-1);
    for (auto& word : m_transportShownWords)
        word.store(-1);

    m_eventRecord[0] = 0x10;
    const float one = 1.0f;
    m_triggerRecord[0] = 0x60;
    std::memcpy(m_triggerRecord.data() + 12, &one, 4);
    m_triggerRecord[16] = 1;
    std::memcpy(m_triggerRecord.data() + 36, &one, 4); // filter
    std::memcpy(m_triggerRecord.data() + 40, &one, 4); // decay
    std::memcpy(m_triggerRecord.data() + 48, &one, 4);
}

SliceSequencer::~SliceSequencer() = default;

// --- parameters -----------------------------------------------------------------------------------

void SliceSequencer::setParameter(long index, float value)
{
    if (index < 0 || index >= kNumParameters)
        return;
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    if (index == kViewZoom)
        m_previousZoom = getParameter(kViewZoom);
    qkDSP::setParameter(index, value);
    applyParameter(index, getParameter(index));
}

void SliceSequencer::applyParameter(long index, float value)
{
    switch (index) {
    case kActive:
        m_partActive.store(value > 0.5f);
        break;
    case kLatch:
        m_latch.store(value > 0.5f);
        // Latch off ends a latched run: playback stops at the next block unless keys are held.
        if (!m_latch.load() && m_playing.load())
            m_latchOffRequested.store(true);
        m_transportShownWords[3].store(m_latch.load() ? 2 : (m_latchHold.load() ? 1 : 0));
        m_tranFlag.store(true);
        break;
    case kSpeed: {
        const float factor = kSpeedFactors[std::clamp(typeInt(index, value), 0, 4)];
        if (factor != m_speedSetting.exchange(factor) && m_playing.load())
            m_resyncRequested.store(true);
        break;
    }
    case kSync:
        m_syncMode.store(std::clamp(typeInt(index, value), 0, 3));
        break;
    case kGrooveDepth:
        m_grooveDepth.store(value);
        m_grooveDirty = true;
        break;
    case kGrooveMode: {
        const int mode = typeInt(index, value);
        m_grooveMode.store(mode);
        m_grooveDirty = true;
        m_swingGrid.store(mode >= 1 && mode <= 4 ? kSwingGrids[mode] : 0.0f);
        break;
    }
    case kHQDepth:
        m_hqDepth.store(value);
        if (m_playing.load())
            m_resyncRequested.store(true);
        break;
    case kHQGrid:
        m_hqGrid.store(kQuantiseGrids[std::clamp(typeInt(index, value), 0, 3)]);
        if (m_playing.load())
            m_resyncRequested.store(true);
        break;
    case kViewVari: {
        const int v = std::clamp(typeInt(index, value), 0, kVariations - 1);
        if (m_editVariation.exchange(v) != v)
            m_randomRunOpen = false;
        // Stopped, the variation on view is the one Play starts; a variation
        // key (audio side) sets both the same way while it plays.
        if (!playing())
            m_playingVariation.store(v, std::memory_order_relaxed);
        break;
    }
    case kViewParam:
        m_viewParam = std::clamp(typeInt(index, value), 0, static_cast<int>(kShowReverse));
        break;
    case kAutoGrid:
        m_editGrid.store(kEditGrids[std::clamp(typeInt(index, value), 0, 6)]);
        break;
    case kNoteRange:
        m_noteRange.store(std::clamp(typeInt(index, value), 0, 2));
        m_noteRangeRequest.store(true, std::memory_order_release);
        break;
    default:
        break;
    }
}

// --- variation chunks -----------------------------------------------------------------------------

bool SliceSequencer::loopHasLength(const SlicePhrase& phrase) noexcept
{
    const float start = phrase.loopStart;
    const float end = phrase.loopEnd;
    return std::isfinite(start) && std::isfinite(end) && end > 0.0f && start >= 0.0f && start < end && end <= 128.0f;
}

void SliceSequencer::recalcStartEnd(const SlicePhrase& phrase, std::int32_t& start, std::int32_t& end) noexcept
{
    const int n = std::clamp(static_cast<int>(phrase.numEvents), 0, kMaxEvents);
    start = -1;
    for (int i = 0; i < n; ++i) {
        const float p = phrase.events[static_cast<std::size_t>(i)].position;
        if (p >= phrase.loopStart - 0.01f) {
            if (p < phrase.loopEnd - 0.05f)
                start = i;
            break;
        }
    }
    end = n;
    for (int i = 0; i < n; ++i) {
        if (phrase.events[static_cast<std::size_t>(i)].position > phrase.loopEnd - 0.05f) {
            end = i;
            break;
        }
    }
}

bool SliceSequencer::readVariationChunk(const void* data, long size, SlicePhrase& out) noexcept
{
    if (!data || size < 8 || size > kMaxVariationChunk)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::int32_t n = 0;
    std::memcpy(&n, bytes, 4);
    if (n < 0 || n > kMaxEvents)
        return false;
    const long withStart = 8 + 48L * n + 4;
    if (size != withStart && size != withStart - 4)
        return false;
    float loopEnd = 0.0f;
    std::memcpy(&loopEnd, bytes + 4, 4);
    float loopStart = 0.0f;
    if (size == withStart) {
        std::memcpy(&loopStart, bytes + 8 + 48L * n, 4);
        if (!(loopStart >= 0.1f && loopStart <= 16.0f))
            loopStart = 0.0f;
    }
    SlicePhrase image;
    image.numEvents = n;
    image.loopEnd = loopEnd;
    image.loopStart = loopStart;
    if (!loopHasLength(image))
        return false;
    for (int i = 0; i < n; ++i) {
        SliceEvent& e = image.events[static_cast<std::size_t>(i)];
        std::memcpy(&e, bytes + 8 + 48L * i, 48);
        if (!std::isfinite(e.position))
            e.position = 0.0f;
        e.slice = std::clamp(e.slice, 0, kMaxEvents - 1);
    }
    // Playback relies on the order.
    std::stable_sort(image.events.begin(), image.events.begin() + n,
        [](const SliceEvent& a, const SliceEvent& b) { return a.position < b.position; });
    out = image;
    return true;
}

long SliceSequencer::writeVariationChunk(const SlicePhrase& phrase, unsigned char* out) noexcept
{
    const std::int32_t n = std::clamp(static_cast<int>(phrase.numEvents), 0, kMaxEvents);
    std::memcpy(out, &n, 4);
    std::memcpy(out + 4, &phrase.loopEnd, 4);
    std::memcpy(out + 8, phrase.events.data(), 48 * static_cast<std::size_t>(n));
    std::memcpy(out + 8 + 48L * n, &phrase.loopStart, 4);
    return 8 + 48L * n + 4;
}

bool SliceSequencer::setData(long id, const void* data, long size)
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    if (id >= kVariation1 && id < kVariation1 + kVariations) {
        const auto v = static_cast<std::size_t>(id - kVariation1);
        SlicePhrase image;
        if (!readVariationChunk(data, size, image))
            return false;
        m_variations[v] = image;
        m_loadedVariations[v] = image;
        touch(static_cast<int>(v));
        recalcGuiDisplay();
        return true;
    }
    if (id >= kVariationName1 && id < kVariationName1 + kVariations) {
        if (!data || size <= 0)
            return false;
        if (size > kNameBytes - 1)
            return true; // too long for a name: ignored
        auto& name = m_names[static_cast<std::size_t>(id - kVariationName1)];
        const auto length = static_cast<std::size_t>(size);
        const auto* text = static_cast<const char*>(data);
        const std::size_t used = static_cast<std::size_t>(std::find(text, text + length, '\0') - text);
        std::memcpy(name.data(), text, used);
        name[used] = 0;
        return true;
    }
    if (id == kSliceTags) {
        if (!data || size != kMaxEvents)
            return false;
        std::memcpy(m_sliceTags.data(), data, kMaxEvents);
        return true;
    }
    if (transportCommand(id, data, size))
        return true;
    if (const int edited = editCommand(id, data, size); edited >= 0)
        return edited != 0;
    if (dataCommand(id, data, size))
        return true;
    return ZqMidiPartArp::setData(id, data, size);
}

// The editor's transport commands: each becomes a request the next block carries out.
bool SliceSequencer::transportCommand(long id, const void* data, long size)
{
    const auto is = [id](long number, long fourCC) { return id == number || id == fourCC; };
    if (is(64, static_cast<long>(qkFourCC("play")))) {
        m_releaseAllRequested.store(true, std::memory_order_release);
        m_pendingNoteOn.store(m_editVariation.load(), std::memory_order_release);
        m_latchHold.store(true, std::memory_order_release);
        m_transportShownWords[3].store(m_latch.load() ? 2 : 1, std::memory_order_relaxed);
        m_tranFlag.store(true, std::memory_order_relaxed);
        return true;
    }
    if (is(65, static_cast<long>(qkFourCC("stop")))) {
        m_latchHold.store(false, std::memory_order_release);
        m_transportShownWords[3].store(m_latch.load() ? 2 : 0, std::memory_order_relaxed);
        m_tranFlag.store(true, std::memory_order_relaxed);
        m_stopRequested.store(true, std::memory_order_release);
        return true;
    }
    if (id == static_cast<long>(qkFourCC("Zqzz"))) {
        // The audio thread knows whether keys are held.
        m_zqzzRequested.store(true, std::memory_order_release);
        return true;
    }
    if (id == 67) {
        if (data && size >= 4) {
            float value = 0.0f;
            std::memcpy(&value, data, 4);
            m_pendingNoteOn.store(std::clamp(typeInt(kViewVari, value), 0, kVariations - 1));
        }
        if (recording())
            recordCommand(false);
        return true;
    }
    if (id == static_cast<long>(qkFourCC("patt"))) {
        if (!data || size != 4)
            return true; // ignored
        std::int32_t v = 0;
        std::memcpy(&v, data, 4);
        if (v >= 0 && v < kVariations) {
            m_releaseAllRequested.store(true, std::memory_order_release);
            m_pendingNoteOn.store(v, std::memory_order_release);
        }
        if (recording())
            recordCommand(false);
        return true;
    }
    if (is(68, static_cast<long>(qkFourCC("untr")))) {
        if (!m_latchHold.load(std::memory_order_acquire))
            m_pendingNoteOff.store(-2, std::memory_order_release); // the key pressed last
        return true;
    }
    if (is(63, static_cast<long>(qkFourCC("reco")))) {
        if (data && size >= 1)
            recordCommand(*static_cast<const unsigned char*>(data) != 0);
        return true;
    }
    if (id == static_cast<long>(qkFourCC("prer"))) {
        if (data && size == 1)
            m_prerenderRequest.store(*static_cast<const unsigned char*>(data) != 0 ? 1 : 0);
        return true;
    }
    if (id == 86) {
        autoZoom();
        return true;
    }
    if (id == kResetNonSaveableParams) {
        m_viewResetRequested.store(true);
        return true;
    }
    if (id == static_cast<long>(qkFourCC("aush"))) {
        autoCorrectShift();
        return true;
    }
    if (id == static_cast<long>(qkFourCC("nwgr"))) {
        m_grooveDirty = true;
        return true;
    }
    return false;
}

void SliceSequencer::autoZoom()
{
    const float loopEnd = m_variations[clampVariation(m_editVariation.load())].loopEnd;
    if (!(loopEnd > 0.0f))
        return;
    const float t = 484.0f / (loopEnd * 600.0f);
    const float z = t >= 0.050416667f ? std::sqrt((t - 0.050416667f) / 0.94958335f) : 0.0f;
    m_shiftCorrection = false;
    setParameter(kViewZoom, std::max(0.01f, z));
    m_shiftCorrection = true;
}

// The beat at the centre of the window stays there when the zoom changes.
void SliceSequencer::autoCorrectShift()
{
    if (!m_shiftCorrection)
        return;
    const float zoom = getParameter(kViewZoom);
    const float widthOld = visibleBeats(m_previousZoom);
    const float widthNew = visibleBeats(zoom == 0.0f ? 0.00001f : zoom);
    const float leftOld = (16.0f - widthOld) * getParameter(kViewShift);
    const float centre = leftOld + widthOld / 2.0f;
    const float room = 16.0f - widthNew;
    const float s = room > 0.0f ? std::clamp((centre - widthNew / 2.0f) / room, 0.0f, 1.0f) : 0.0f;
    setParameter(kViewShift, s);
}

// Position follow: the window turns a page forward or back when the play
// position leaves it (done at idle from the position playback publishes).
void SliceSequencer::followPosition()
{
    // The page stays put under an edit drag.
    if (!playing() || getParameter(18) <= 0.5f || m_editGesture)
        return;
    const SlicePhrase& v = m_variations[clampVariation(playingVariation())];
    double p = m_playPositionPublished.load(std::memory_order_relaxed);
    if (p < 0.0)
        p += static_cast<double>(v.loopEnd) - v.loopStart;
    const auto f = static_cast<float>(std::fmod(p, 16.0));
    const float width = visibleBeats(getParameter(kViewZoom));
    const float shift = getParameter(kViewShift);
    const float left = (16.0f - width) * shift;
    if (f > left + width + 0.1f)
        setParameter(kViewShift, std::min(1.0f, shift + width / 16.0f));
    else if (f < left - 0.1f)
        setParameter(kViewShift, std::max(0.0f, shift - width / 16.0f));
}

void SliceSequencer::recalcGroove()
{
    const float depth = m_grooveDepth.load();
    for (std::size_t k = 0; k < m_grooveCurve.size(); ++k)
        m_grooveCurve[k] = grooveAt(static_cast<double>(k) * 0.25, m_curveRandom) * depth;
    m_grooveDirty = false;
}

void SliceSequencer::resetNonSaveableParams()
{
    for (const long index : { long { kViewShift }, long { kEditTool }, long { kViewKey }, long { kViewParam } })
        setParameter(index, PI()[index].defaultValue);
    autoZoom();
}

const char* SliceSequencer::getData(long id, long& size)
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    if (id >= kVariation1 && id < kVariation1 + kVariations) {
        size = writeVariationChunk(m_variations[static_cast<std::size_t>(id - kVariation1)], m_chunkBuffer.data());
        return reinterpret_cast<const char*>(m_chunkBuffer.data());
    }
    if (id >= kVariationName1 && id < kVariationName1 + kVariations) {
        const auto& name = m_names[static_cast<std::size_t>(id - kVariationName1)];
        size = static_cast<long>(std::strlen(name.data()) + 1);
        return name.data();
    }
    if (id == kSliceTags) {
        size = kMaxEvents;
        return reinterpret_cast<const char*>(m_sliceTags.data());
    }
    if (id == 66 || id == static_cast<long>(qkFourCC("tran"))) {
        for (std::size_t i = 0; i < m_transportRecord.size(); ++i)
            m_transportRecord[i] = m_transportShownWords[i].load(std::memory_order_relaxed);
        size = static_cast<long>(sizeof m_transportRecord);
        return reinterpret_cast<const char*>(m_transportRecord.data());
    }
    if (id == static_cast<long>(qkFourCC("grve"))) {
        if (m_grooveDirty)
            recalcGroove();
        size = static_cast<long>(sizeof m_grooveCurve);
        return reinterpret_cast<const char*>(m_grooveCurve.data());
    }
    if (id == static_cast<long>(qkFourCC("curp"))) {
        if (!playing()) {
            size = 0;
            return nullptr;
        }
        m_floatReply = m_positionShown.load(std::memory_order_relaxed);
        size = 4;
        return reinterpret_cast<const char*>(&m_floatReply);
    }
    bool answered = false;
    const char* answer = dataAnswer(id, size, answered);
    if (answered)
        return answer;
    return ZqMidiPartArp::getData(id, size);
}

// The record command acts at once: the flag, the transport word and its notice.
void SliceSequencer::recordCommand(bool on)
{
    ++m_undoStep;
    const bool wasOn = m_recording.load(std::memory_order_acquire);
    if (on)
        addInitUndoStepIfNeeded(m_editVariation.load());
    m_recording.store(on, std::memory_order_release);
    m_transportShownWords[2].store(on ? 1 : 0, std::memory_order_relaxed);
    notifyData(qkFourCC("tran"));
    if (!on && playing() && !m_latch.load())
        m_stopRequested.store(true, std::memory_order_release);
    const int playingNow = playingVariation();
    if (!on && wasOn)
        addUndoStep(playingNow);
    if (m_editVariation.load() != playingNow)
        setParameter(kViewVari, static_cast<float>(playingNow) / 11.0f);
}

// --- undo ---------------------------------------------------------------------------------------

void SliceSequencer::addInitUndoStepIfNeeded(int v)
{
    const std::size_t i = clampVariation(v);
    if (m_undoStarted[i])
        return;
    m_undoStarted[i] = true;
    m_undoHistories[i]->addState(&m_variations[i], -2, static_cast<int>(i), true);
}

// The edit variation as it stands into the history of variation h.
void SliceSequencer::addUndoStep(int h)
{
    const std::size_t v = clampVariation(m_editVariation.load());
    m_undoHistories[clampVariation(h)]->addState(
        &m_variations[v], m_undoStep, static_cast<int>(clampVariation(h)), false);
}

void SliceSequencer::restoreUndoState(bool forward)
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    m_randomRunOpen = false;
    const std::size_t v = clampVariation(m_editVariation.load());
    SlicePhrase state;
    const bool got
        = forward ? m_undoHistories[v]->getStateForward(&state) : m_undoHistories[v]->getStateBackward(&state);
    if (!got)
        return;
    state.numEvents = std::clamp(static_cast<int>(state.numEvents), 0, kMaxEvents);
    m_variations[v] = state;
    touch(static_cast<int>(v)); // playback takes it over, and re-aligns, at the next block
    recalcGuiDisplay();
}

void SliceSequencer::setUndoClock(const StateHistory::Clock& clock)
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    for (const auto& history : m_undoHistories)
        history->setClock(clock);
}

bool SliceSequencer::undoAvailable()
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    return m_undoHistories[clampVariation(m_editVariation.load())]->undoAvailable();
}

bool SliceSequencer::redoAvailable()
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    return m_undoHistories[clampVariation(m_editVariation.load())]->redoAvailable();
}

void SliceSequencer::doUndoStep()
{
    restoreUndoState(false);
}

void SliceSequencer::doRedoStep()
{
    restoreUndoState(true);
}

// --- idle -----------------------------------------------------------------------------------------

void SliceSequencer::notifyData(long id)
{
    notifyObservers(qkObserver::kDataChanged, static_cast<int>(id), 0.0f, nullptr, 0);
}

void SliceSequencer::idle()
{
    if (m_viewResetRequested.exchange(false))
        resetNonSaveableParams();
    {
        const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
        followPosition();
    }
    if (m_crevFlag.exchange(false))
        notifyData(qkFourCC("crev"));
    if (m_tranFlag.exchange(false))
        notifyData(qkFourCC("tran"));
    if (m_pattFlag.exchange(false))
        notifyData(qkFourCC("patt"));
    drainLog();
    ZqMidiPartArp::idle();
}

void SliceSequencer::log(int kind, int a, int b) noexcept
{
    const int head = m_logHead.load(std::memory_order_relaxed);
    const int next = (head + 1) % kLogEntries;
    if (next == m_logTail.load(std::memory_order_acquire)) {
        m_logDropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    m_logRing[static_cast<std::size_t>(head)] = LogEntry { kind, a, b };
    m_logHead.store(next, std::memory_order_release);
}

void SliceSequencer::drainLog()
{
    int tail = m_logTail.load(std::memory_order_relaxed);
    while (tail != m_logHead.load(std::memory_order_acquire)) {
        const LogEntry entry = m_logRing[static_cast<std::size_t>(tail)];
        if (entry.kind == 1)
            ZqLOG(0x80, "SliceSeq: double trigger detected and blocked [ patt %d, eve %d ]", entry.a, entry.b);
        else if (entry.kind == 2)
            ZqLOG(0x80, "SliceSeq: variation %d has a loop without length; it does not play", entry.a + 1);
        tail = (tail + 1) % kLogEntries;
        m_logTail.store(tail, std::memory_order_release);
    }
}
