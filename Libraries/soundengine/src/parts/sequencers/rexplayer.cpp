// The loop-slice player's construction, parameter table and effects, its
// phrase blocks, names, edit commands and replies, the display block, and
// the idle pass that writes out what playback flagged.
#include "soundengine/parts/sequencers/rexplayer.h"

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

constexpr int kSplitNotes[8] = { 0, 24, 36, 48, 60, 72, 84, 128 };
constexpr float kSwingGrids[4] = { 0.125f, 0.25f, 0.5f, 1.0f };
constexpr float kQuantiseGrids[4] = { 0.125f, 1.0f / 6.0f, 0.25f, 1.0f / 3.0f };
constexpr float kSpeeds[3] = { 0.5f, 1.0f, 2.0f };
constexpr std::uint32_t kLoopBit = 1u << RexPlayer::kVariations;

struct ParameterTypes {
    qkParameterTypeOnOff onOff;
    qkParameterTypePercent percent { "%.0f" };
    qkParameterTypeString speed { "Half|Normal|Double", -1 };
    qkParameterTypeString split {
        "Loop Only|Loop from C0|Loop from C1|Loop from C2|Loop from C3|Loop from C4|Loop from C5|Slices Only", -1
    };
    qkParameterTypeString swing { "1/32|1/16|1/8|1/4", -1 };
    qkParameterTypeString variation { "Variation 1|Variation 2|Variation 3|Variation 4", -1 };
    qkParameterTypeString quantise { "1/32|1/32T|1/16|1/16T", -1 };
    qkParameterTypeString hostSync { "Off|On", -1 };
    qkParameterTypeString length { "Original|1 Bar|2 Bar|3 Bar|4 Bar", -1 };
};

const ParameterTypes& types()
{
    static const ParameterTypes instance;
    return instance;
}

std::array<qkParameterInfo, RexPlayer::kNumParameters> buildTable()
{
    const ParameterTypes& t = types();
    std::array<qkParameterInfo, RexPlayer::kNumParameters> table {};
    int i = 0;
    const auto row
        = [&](const char* name, const char* label, const qkParameterType* type, float value, std::int32_t kind = 0) {
              table[static_cast<std::size_t>(i)] = qkParameterInfo(i, name, kind, value, label, type, nullptr, 0);
              ++i;
          };
    row("Latch", "Latch On/Off", &t.onOff, 0.0f);
    row("Speed", "Speed", &t.speed, 0.5f);
    row("SplitMode", "Split Mode", &t.split, 0.3f);
    row("Keytrack", "Keytracking", &t.percent, 1.0f);
    row("Retrigger", "Retrigger", &t.onOff, 0.0f);
    row("SwingDepth", "Swing", &t.percent, 0.0f);
    row("SwingMode", "Swing Mode", &t.swing, 0.33f);
    row("CurVariation", "Current Variation", &t.variation, 0.0f);
    row("HQDepth", "Quantize Depth", &t.percent, 0.0f);
    row("HQGrid", "Quantize Grid", &t.quantise, 0.0f);
    row("HostSync", "Host Sync", &t.hostSync, 0.0f);
    row("Length", "Loop Length", &t.length, 0.4f);
    row("VARIATION1", "Variation 1", nullptr, 0.0f);
    row("VARIATION2", "Variation 2", nullptr, 0.0f);
    row("VARIATION3", "Variation 3", nullptr, 0.0f);
    row("VARIATION4", "Variation 4", nullptr, 0.0f);
    const auto text = static_cast<std::int32_t>(qkFourCC("text"));
    row("VARIATIONNAME1", "Variation Name 1", nullptr, 0.0f, text);
    row("VARIATIONNAME2", "Variation Name 2", nullptr, 0.0f, text);
    row("VARIATIONNAME3", "Variation Name 3", nullptr, 0.0f, text);
    row("VARIATIONNAME4", "Variation Name 4", nullptr, 0.0f, text);
    row("IMPORT_REXFILE", "Import RexFile", nullptr, 0.0f, text);
    return table;
}

int typeInt(long index, float value)
{
    const qkParameterInfo& info = RexPlayer::PI()[index];
    return info.type ? info.type->value2int(value) : 0;
}

std::int32_t readInt(const unsigned char* at) noexcept
{
    std::int32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

} // namespace

const qkParameterInfo* RexPlayer::PI()
{
    static const std::array<qkParameterInfo, kNumParameters> table = buildTable();
    return table.data();
}

// --- the rules ------------------------------------------------------------------------------------

RexPlayer::Phrase RexPlayer::sixteenSliceBar() noexcept
{
    Phrase bar;
    bar.count = 16;
    bar.length = 4.0f;
    for (int i = 0; i < 16; ++i) {
        PhraseEvent& e = bar.events[static_cast<std::size_t>(i)];
        e = PhraseEvent {};
        e.note = static_cast<std::uint8_t>(kSliceNoteBase + i);
        e.slice = i;
        e.position = static_cast<float>(i) * 0.25f;
    }
    return bar;
}

bool RexPlayer::readPhrase(const void* data, long size, Phrase& out) noexcept
{
    if (!data || size < 8 || size > kPhraseBytes)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    const std::int32_t count = readInt(bytes);
    float length;
    std::memcpy(&length, bytes + 4, 4);
    if (count < 0 || count > kMaxEvents || size < 8 + 40L * count)
        return false;
    if (!std::isfinite(length) || length < 0.0f || length > kMaxLoopBeats || (count > 0 && !(length > 0.0f)))
        return false;
    Phrase phrase;
    std::memcpy(&phrase, bytes, static_cast<std::size_t>(size));
    for (int i = 0; i < count; ++i) {
        const float p = phrase.events[static_cast<std::size_t>(i)].position;
        if (!std::isfinite(p) || std::fabs(p) > kMaxLoopBeats)
            return false;
    }
    out = phrase;
    return true;
}

long RexPlayer::writePhrase(const Phrase& phrase, unsigned char* out) noexcept
{
    const int count = std::clamp(static_cast<int>(phrase.count), 0, kMaxEvents);
    const long size = 8 + 40L * count;
    std::memcpy(out, &phrase, static_cast<std::size_t>(size));
    std::memcpy(out, &count, 4);
    return size;
}

float RexPlayer::roundLoopEnd(float end) noexcept
{
    if (std::fmod(end, 4.0f) > 0.1f)
        return (std::trunc(end * 0.25f) + 1.0f) * 4.0f;
    return end;
}

float RexPlayer::loopLengthFor(const Phrase& first, int choice, float beatsPerBar) noexcept
{
    float length = first.length;
    if (choice >= 1)
        length = std::min(length, static_cast<float>(choice) * beatsPerBar);
    return length;
}

int RexPlayer::currentEventNum(const Phrase& phrase, float loopLength) noexcept
{
    const int count = std::clamp(static_cast<int>(phrase.count), 0, kMaxEvents);
    int n = 0;
    while (n < count && !(phrase.events[static_cast<std::size_t>(n)].position + 0.05f > loopLength))
        ++n;
    return n;
}

float RexPlayer::foldBeatsPerBar(double beats) noexcept
{
    if (!(beats > 0.0) || !std::isfinite(beats))
        return 4.0f;
    while (beats > 7.0)
        beats *= 0.5;
    while (beats < 2.0)
        beats *= 2.0;
    return static_cast<float>(beats);
}

// --- construction ---------------------------------------------------------------------------------

RexPlayer::RexPlayer(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
    : ZqMidiPartArp(parent, streamInfo)
{
    m_patch = ZqPatch::getZqPatch(parent);
    // The loaded copy of every variation is the sixteen-slice bar; the live ones start empty.
    m_loaded.fill(sixteenSliceBar());
    m_numEvents = 16;
    m_loopLength = 4.0f;
    // The parameters take effect at reset; the members start at their defaults.
    initParams(PI(), kNumPublicParameters, kNumParameters);
    for (int i = 0; i < kVariations; ++i) {
        auto& name = m_names[static_cast<std::size_t>(i)];
        std::snprintf(name.data(), name.size(), "Variation %d", i + 1);
    }
    m_phrases.fill(Phrase {});
    m_live = m_phrases;
    m_display = Display {};
    m_editDirty.store(0);
    m_realignRequested.store(false);
    m_record[0] = 0x10;
}

RexPlayer::~RexPlayer() = default;

// --- parameters -----------------------------------------------------------------------------------

void RexPlayer::setParameter(long index, float value)
{
    if (index < 0 || index >= kNumParameters)
        return;
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    qkDSP::setParameter(index, value);
    applyParameter(index, getParameter(index));
}

void RexPlayer::applyParameter(long index, float value)
{
    switch (index) {
    case kLatch: {
        const bool on = value > 0.5f;
        if (m_latch.exchange(on) && !on)
            m_latchOffRequested.store(true, std::memory_order_release);
        break;
    }
    case kSpeed:
        m_speedSetting.store(kSpeeds[std::clamp(typeInt(index, value), 0, 2)]);
        m_realignRequested.store(true, std::memory_order_release);
        break;
    case kSplitMode: {
        const int n = typeInt(index, value);
        m_splitNote.store(n >= 0 && n <= 7 ? kSplitNotes[n] : 128);
        break;
    }
    case kKeytrack:
        m_keytrack.store(std::clamp(value, 0.0f, 1.0f));
        break;
    case kRetrigger:
        m_retrigger.store(value > 0.5f);
        break;
    case kSwingDepth:
        m_swingDepth.store(std::clamp(value, 0.0f, 1.0f));
        recalcGuiDisplay();
        break;
    case kSwingMode: {
        const int n = typeInt(index, value);
        if (n >= 0 && n <= 3)
            m_swingGrid.store(kSwingGrids[n]);
        recalcGuiDisplay();
        break;
    }
    case kCurVariation:
        m_curVariation = std::clamp(typeInt(index, value), 0, kVariations - 1);
        m_numEvents = currentEventNum(current(), m_loopLength);
        touch(-1, true);
        recalcGuiDisplay();
        break;
    case kHQDepth:
        m_hqDepth.store(std::clamp(value, 0.0f, 1.0f));
        m_realignRequested.store(true, std::memory_order_release);
        recalcGuiDisplay();
        break;
    case kHQGrid:
        m_hqGrid.store(kQuantiseGrids[std::clamp(typeInt(index, value), 0, 3)]);
        m_realignRequested.store(true, std::memory_order_release);
        recalcGuiDisplay();
        break;
    case kHostSync:
        m_hostSync.store(typeInt(index, value));
        break;
    case kLength:
        applyLength();
        break;
    default:
        break;
    }
}

void RexPlayer::applyLength()
{
    m_loopLength = loopLengthFor(m_phrases[0], typeInt(kLength, getParameter(kLength)), beatsPerBar());
    m_numEvents = currentEventNum(current(), m_loopLength);
    recalcGuiDisplay();
    touch(-1, true);
}

void RexPlayer::touch(int variation, bool realign) noexcept
{
    std::uint32_t bits = kLoopBit;
    if (variation >= 0)
        bits |= 1u << clampVariation(variation);
    m_editDirty.fetch_or(bits, std::memory_order_release);
    if (realign)
        m_realignRequested.store(true, std::memory_order_release);
}

// --- the display block ----------------------------------------------------------------------------

void RexPlayer::recalcGuiDisplay()
{
    const Phrase& v = current();
    const int n = std::clamp(m_numEvents, 0, std::min<int>(kMaxEvents, std::max(0, static_cast<int>(v.count))));
    const float hqGrid = m_hqGrid.load();
    const float hqDepth = m_hqDepth.load();
    const float swingGrid = m_swingGrid.load();
    const float swingDepth = m_swingDepth.load();
    const auto shown = [&](float s) {
        const float q = s + getHQ(s, hqGrid, nullptr) * hqDepth;
        return q + getSwing(q, swingGrid) * swingDepth;
    };
    m_display = Display {};
    m_display.count = m_numEvents;
    m_display.length = m_loopLength;
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const PhraseEvent& e = v.events[k];
        m_display.sliceShown[k] = static_cast<std::int32_t>(e.note) - kSliceNoteBase;
        m_display.active[k] = e.muted() ? 0 : 1;
        m_display.start[k] = shown(e.position);
        int end = i + 1;
        if (!e.muted()) {
            while (end < n && v.events[static_cast<std::size_t>(end)].muted())
                ++end;
        }
        const float endValue = end < n ? shown(v.events[static_cast<std::size_t>(end)].position) : shown(v.length);
        m_display.duration[k] = endValue - m_display.start[k];
    }
}

// --- data blocks ----------------------------------------------------------------------------------

bool RexPlayer::setData(long id, const void* data, long size)
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    if (id >= kVariation1 && id < kVariation1 + kVariations) {
        Phrase phrase;
        if (!readPhrase(data, size, phrase))
            return false;
        const auto v = static_cast<std::size_t>(id - kVariation1);
        m_phrases[v] = phrase;
        m_loaded[v] = phrase;
        touch(static_cast<int>(v), true);
        applyLength();
        return true;
    }
    if (id >= kVariationName1 && id < kVariationName1 + kVariations) {
        if (!data || size < 0 || size > kNameBytes - 1)
            return true;
        auto& name = m_names[static_cast<std::size_t>(id - kVariationName1)];
        std::memcpy(name.data(), data, static_cast<std::size_t>(size));
        name[static_cast<std::size_t>(size)] = 0;
        name[126] = 0;
        name[127] = 0;
        return true;
    }
    switch (id) {
    case kImportRexFile: {
        if (!data || size <= 0 || size > 4096)
            return true;
        const auto* text = static_cast<const char*>(data);
        importLoop(std::string(text, std::find(text, text + size, '\0')).c_str());
        return true;
    }
    case kRandomise:
        randomizeCurrentVariation();
        touch(m_curVariation, true);
        recalcGuiDisplay();
        return true;
    case kRevert:
        revertCurrentVariation(false);
        touch(m_curVariation, true);
        recalcGuiDisplay();
        return true;
    case kCopy:
        m_clipboard = current();
        return true;
    case kPaste:
        if (m_clipboard.count >= 1) {
            current() = m_clipboard;
            touch(m_curVariation, true);
            recalcGuiDisplay();
        }
        return true;
    case kEditCommand:
        return editCommand(data, size);
    case kStopCommand:
        m_stopCommandRequested.store(true, std::memory_order_release);
        return true;
    default:
        return ZqMidiPartArp::setData(id, data, size);
    }
}

bool RexPlayer::editCommand(const void* data, long size)
{
    if (!data || size < kEditRecordBytes)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    const std::int32_t index = readInt(bytes);
    const std::int32_t operation = readInt(bytes + 4);
    const std::int32_t value = readInt(bytes + 8);
    Phrase& v = current();
    if (index < 0 || index >= std::min<std::int32_t>(v.count, kMaxEvents))
        return true;
    PhraseEvent& e = v.events[static_cast<std::size_t>(index)];
    switch (operation) {
    case kEditSetSlice:
        e.note = static_cast<std::uint8_t>((static_cast<std::uint32_t>(value) + kSliceNoteBase) & 0xFFu);
        touch(m_curVariation, true);
        recalcGuiDisplay();
        break;
    case kEditToggleMute:
        e.flags = e.muted() ? (e.flags & 0xFFFEu) : (e.flags | 1u);
        touch(m_curVariation, false);
        recalcGuiDisplay();
        break;
    case kEditAudition:
        m_auditionNote.store(e.note, std::memory_order_release);
        break;
    default:
        break;
    }
    return true;
}

const char* RexPlayer::getData(long id, long& size)
{
    const std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    const auto reply = [&size](const void* at, long bytes) {
        size = bytes;
        return static_cast<const char*>(at);
    };
    if (id >= kVariation1 && id < kVariation1 + kVariations) {
        m_working = m_phrases[static_cast<std::size_t>(id - kVariation1)];
        return reply(m_chunk.data(), writePhrase(m_working, m_chunk.data()));
    }
    if (id >= kVariationName1 && id < kVariationName1 + kVariations) {
        const auto& name = m_names[static_cast<std::size_t>(id - kVariationName1)];
        return reply(name.data(), static_cast<long>(std::strlen(name.data())) + 1);
    }
    switch (id) {
    case kImportRexFile:
        return nullptr;
    case kDisplayBlock:
        return reply(&m_display, static_cast<long>(sizeof m_display));
    case kPositionPlus8:
        m_floatReply = playing() ? m_positionPublished.load(std::memory_order_relaxed) + 8.0f : -1.0f;
        return reply(&m_floatReply, 4);
    case kSoundingEvent:
        m_intReply = playing() ? m_soundingPublished.load(std::memory_order_relaxed) : -1;
        return reply(&m_intReply, 4);
    case kLowestLoopKey:
        m_trigReply = m_splitNote.load();
        return reply(&m_trigReply, 4);
    default:
        return ZqMidiPartArp::getData(id, size);
    }
}

void RexPlayer::idle()
{
    if (m_noLengthReported.exchange(false))
        ZqLOG(0x80, "RexPlayer: the loop has no length; playback stops (apply a loop length)");
    if (m_runawayReported.exchange(false))
        ZqLOG(0x80, "RexPlayer: the phrase's events do not advance in time; playback stops");
    ZqMidiPartArp::idle();
}
