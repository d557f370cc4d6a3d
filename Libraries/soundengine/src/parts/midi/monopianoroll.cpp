#include "soundengine/parts/midi/monopianoroll.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/qkparametertype.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr int kFlagsChoice = 2;
constexpr int kFlagsView = 3;

struct ParameterTypes {
    qkParameterTypeOnOff onOff;
    qkParameterTypePercent percent { "%.0f" };
    qkParameterTypeString speed { "1/1 Note|1/2 Note|1/4 Note|1/8 Note|1/16 Note", -1 };
    qkParameterTypeString sync { "Bar|Beat|1/16|Off", -1 };
    qkParameterTypeString grooveMode { "Master|1/32 Sw|1/16 Sw|1/8 Sw|1/4 Sw|Laid Back|Ahead|Random", -1 };
    qkParameterTypeString scale { "Off|C|cm|C#|c#m|D|dm|D#|d#m|E|em|F|fm|F#|f#m|G|gm|G#|g#m|A|am|A#|a#m|B|bm", -1 };
    qkParameterTypeString grid { "1/32|1/16T|1/16|1/8T", -1 };
    qkParameterTypeInt phrase { 0, 11 };
    qkParameterTypeInt viewKey { 0, 64 };
    qkParameterTypeString viewBar { "Bar 1+2|Bar 3+4", -1 };
    qkParameterTypeString viewPage { "Velocity|Filter|Decay|Pan|Glide", -1 };
    qkParameterTypeString noteRange { "Trigger Phrase|Transpose Phrase|Play Notes", -1 };
    qkParameterTypeString editTool { "Draw Tool|Smart Tool|Mute Tool|Delete Tool", -1 };
    qkParameterTypeString fillMode { "Off|Auto Fill|While Held", -1 };
};

const ParameterTypes& types()
{
    static const ParameterTypes instance;
    return instance;
}

// The names and labels of the numbered rows, kept alive with the table.
struct RowTexts {
    std::array<std::array<std::array<char, 24>, 12>, 6> text {};
    RowTexts()
    {
        for (int n = 0; n < 12; ++n) {
            std::snprintf(at(0, n), 24, "Phrase%d", n + 1);
            std::snprintf(at(1, n), 24, "Phrase %d", n + 1);
            std::snprintf(at(2, n), 24, "PhraseName%d", n + 1);
            std::snprintf(at(3, n), 24, "PhraseName %d", n + 1);
            std::snprintf(at(4, n), 24, "FillMode%d", n + 1);
            std::snprintf(at(5, n), 24, "Pattern %d Mode", n + 1);
        }
    }
    char* at(int kind, int n) { return text[static_cast<std::size_t>(kind)][static_cast<std::size_t>(n)].data(); }
};

RowTexts& rowTexts()
{
    static RowTexts instance;
    return instance;
}

constexpr float kFillDefaults[12] = { 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f };

std::array<qkParameterInfo, MonoPianoRoll::kNumParameters> buildTable()
{
    const ParameterTypes& t = types();
    RowTexts& r = rowTexts();
    std::array<qkParameterInfo, MonoPianoRoll::kNumParameters> table {};
    int i = 0;
    const auto row = [&](const char* name, const char* label, const qkParameterType* type, float value, int flags) {
        table[static_cast<std::size_t>(i)] = qkParameterInfo(i, name, 0, value, label, type, nullptr, flags);
        ++i;
    };
    row("Active", "Modul Active", &t.onOff, 1.0f, kFlagsView);
    row("Latch", "Latch On/Off", &t.onOff, 0.0f, kFlagsChoice);
    row("Speed", "Speed", &t.speed, 0.5f, kFlagsChoice);
    row("Sync", "Sync Mode", &t.sync, 0.0f, kFlagsChoice);
    row("GrooveDepth", "Groove", &t.percent, 1.0f, 0);
    row("GrooveMode", "Groove Mode", &t.grooveMode, 0.0f, kFlagsChoice);
    row("HumanizeVelo", "Humanize Velocity", &t.percent, 0.0f, 0);
    row("HumanizeTime", "Humanize Timing", &t.percent, 0.0f, 0);
    row("Scale", "Scale", &t.scale, 0.0f, kFlagsChoice);
    row("DUMMY1", " ", nullptr, 0.0f, 0);
    row("DUMMY2", " ", nullptr, 0.0f, 0);
    row("Grid", "Edit Grid", &t.grid, 0.67f, kFlagsView);
    row("KeyFollow", "KeyFollow", &t.onOff, 1.0f, kFlagsView);
    row("PosFollow", "Position Follow", &t.onOff, 1.0f, kFlagsView);
    row("ViewPhrase", "Edit Phrase Select", &t.phrase, 0.0f, kFlagsView);
    row("ViewKey", "Keyboard Shift", &t.viewKey, 1.0f, kFlagsView);
    row("ViewBar", "Edit Bar", &t.viewBar, 0.0f, kFlagsView);
    row("ViewPage", "View Page", &t.viewPage, 0.0f, kFlagsView);
    row("NoteRange", "Note Range", &t.noteRange, 0.0f, kFlagsChoice);
    row("EditTool", "Edit Tool", &t.editTool, 0.34f, kFlagsView);
    row("RandDepth", "T.O.R.V.A.Depth", &t.percent, 0.5f, kFlagsView);
    row("RandParamReorder", "T.O.R.V.A Phrase", &t.onOff, 1.0f, kFlagsView);
    row("RandParamLev", "T.O.R.V.A Level", &t.onOff, 0.0f, kFlagsView);
    row("RandParamFilter", "T.O.R.V.A Cutoff", &t.onOff, 0.0f, kFlagsView);
    row("RandParamDecay", "T.O.R.V.A Decay", &t.onOff, 0.0f, kFlagsView);
    row("RandParamPan", "T.O.R.V.A Pan", &t.onOff, 0.0f, kFlagsView);
    row("RandParamGlide", "T.O.R.V.A Glide", &t.onOff, 0.0f, kFlagsView);
    for (int n = 0; n < 12; ++n)
        row(r.at(0, n), r.at(1, n), nullptr, 0.0f, 0);
    for (int n = 0; n < 12; ++n)
        row(r.at(2, n), r.at(3, n), nullptr, 0.0f, 0);
    for (int n = 0; n < 12; ++n)
        row(r.at(4, n), r.at(5, n), &t.fillMode, kFillDefaults[n], kFlagsView);
    row("RESET_NONSAVEABLE_PARAMS", "", nullptr, 0.0f, 0);
    return table;
}

int typeInt(long index, float value)
{
    const qkParameterInfo& info = MonoPianoRoll::PI()[index];
    return info.type ? info.type->value2int(value) : 0;
}

float typeValue(long index, int integer)
{
    const qkParameterInfo& info = MonoPianoRoll::PI()[index];
    return info.type ? info.type->int2value(integer) : 0.0f;
}

const MonoPianoRoll::PhraseEvent kTemplateEvent {};

float floatOf(const void* data, long size, float fallback) noexcept
{
    if (!data || size < 4)
        return fallback;
    float v = 0.0f;
    std::memcpy(&v, data, sizeof v);
    return v;
}

std::int32_t intOf(const void* data, long size, std::int32_t fallback) noexcept
{
    if (!data || size < 4)
        return fallback;
    std::int32_t v = 0;
    std::memcpy(&v, data, sizeof v);
    return v;
}

} // namespace

// --- pattern model -------------------------------------------------------------------------------

bool MonoPianoRollPatternModel::undoAvailable()
{
    return m_owner.undoAvailable();
}
bool MonoPianoRollPatternModel::redoAvailable()
{
    return m_owner.redoAvailable();
}
void MonoPianoRollPatternModel::doUndoStep()
{
    m_owner.doUndoStep();
}
void MonoPianoRollPatternModel::doRedoStep()
{
    m_owner.doRedoStep();
}

// --- construction -----------------------------------------------------------------------------------

const qkParameterInfo* MonoPianoRoll::PI()
{
    static const std::array<qkParameterInfo, kNumParameters> table = buildTable();
    return table.data();
}

const MonoPianoRoll::PhraseEvent& MonoPianoRoll::templateEvent() noexcept
{
    return kTemplateEvent;
}

MonoPianoRoll::MonoPianoRoll(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
    : ZqMidiPartArp(parent, streamInfo)
{
    m_undo.reserve(kPhrases);
    for (int p = 0; p < kPhrases; ++p)
        m_undo.push_back(std::make_unique<StateHistory>(kUndoStates, static_cast<int>(sizeof(Phrase))));
    m_browser = std::make_unique<StateBrowser>(kBrowserStates, static_cast<std::int64_t>(sizeof(Phrase)));
    m_display.assign(static_cast<std::size_t>(kDisplayBytes), 0);
    m_exportBuffer.reserve(static_cast<std::size_t>(kMidiFileCapacity));
    m_phraseOut.assign(sizeof(Phrase), 0);
    m_saved = m_phrases;
    m_live = m_phrases;
    m_liveStartEvent.fill(-1);
    m_doubleTriggers.setDoubleTriggerTime(DoubleTriggerHandler::kDefaultWindowSeconds);
    initParams(PI(), kNumPublicParameters, kNumParameters);
    for (long i = 0; i < kNumParameters; ++i) {
        if (i != kDummy1 && i != kDummy2)
            applyParameter(i, getParameter(i));
    }
}

MonoPianoRoll::~MonoPianoRoll() = default;

// --- phrase model --------------------------------------------------------------------------------------

float MonoPianoRoll::gridOf(int choice) noexcept
{
    switch (choice) {
    case 0:
        return 0.125f;
    case 1:
        return 0.16666667f;
    case 3:
        return 0.33333334f;
    default:
        return 0.25f;
    }
}

MonoPianoRoll::Phrase MonoPianoRoll::phrase(int index)
{
    std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    return m_phrases[clampPhrase(index)];
}

int MonoPianoRoll::startEventOf(const Phrase& phrase) noexcept
{
    const int count = std::clamp(phrase.count, 0, kMaxEvents);
    for (int i = 0; i < count; ++i) {
        const float p = phrase.events[static_cast<std::size_t>(i)].position;
        if (p >= phrase.loopStart)
            return p < phrase.loopEnd - 0.05f ? i : -1;
    }
    return -1;
}

void MonoPianoRoll::sanitise(Phrase& phrase) noexcept
{
    phrase.count = std::clamp(phrase.count, 0, kMaxEvents);
    // A loop without length (or not a number) would never let a wrap end.
    if (!(phrase.loopStart >= 0.0f && phrase.loopStart < phrase.loopEnd && phrase.loopEnd <= kMaxLoopEnd)) {
        phrase.loopStart = 0.0f;
        phrase.loopEnd = kDefaultLoopEnd;
    }
    const auto finite = [](float& v, float fallback) {
        if (!std::isfinite(v))
            v = fallback;
    };
    for (int i = 0; i < phrase.count; ++i) {
        PhraseEvent& e = phrase.events[static_cast<std::size_t>(i)];
        finite(e.position, 0.0f);
        finite(e.length, 0.25f);
        finite(e.velocity, 1.0f);
        finite(e.pan, 0.0f);
        finite(e.filter, 1.0f);
        finite(e.decay, 1.0f);
        e.position = std::clamp(e.position, -64.0f, 64.0f);
        e.length = std::clamp(e.length, 0.0f, 64.0f);
        // Stored levels and notes out of range would overflow the display's
        // integers and the transposition.
        e.note = std::clamp(e.note, 0, 127);
        e.velocity = std::clamp(e.velocity, 0.0f, 1.0f);
        e.filter = std::clamp(e.filter, 0.0f, 1.0f);
        e.decay = std::clamp(e.decay, 0.0f, 1.0f);
        e.pan = std::clamp(e.pan, -1.0f, 1.0f);
    }
    // Writers keep the events sorted; a stored block that is not gets sorted here.
    (void)sortPhrase(phrase, -1);
}

void MonoPianoRoll::readPhraseBlock(const void* data, long size, Phrase& out) noexcept
{
    out = Phrase {};
    if (data && size > 0)
        std::memcpy(&out, data, static_cast<std::size_t>(std::min<long>(size, sizeof(Phrase))));
    sanitise(out);
}

int MonoPianoRoll::sortPhrase(Phrase& phrase, int follow) noexcept
{
    const int count = std::clamp(phrase.count, 0, kMaxEvents);
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            PhraseEvent& a = phrase.events[static_cast<std::size_t>(i)];
            PhraseEvent& b = phrase.events[static_cast<std::size_t>(j)];
            if (b.position < a.position) {
                std::swap(a, b);
                if (follow == i)
                    follow = j;
                else if (follow == j)
                    follow = i;
            }
        }
    }
    return follow;
}

int MonoPianoRoll::makePhraseMonophon(Phrase& phrase, int anchor, float grid, int* lastEdited) noexcept
{
    phrase.count = std::clamp(phrase.count, 0, kMaxEvents);
    if (anchor < 0 || anchor >= phrase.count || phrase.count == 0)
        return anchor;
    const PhraseEvent& a = phrase.events[static_cast<std::size_t>(anchor)];
    const float b = a.position;
    const float e = a.position + a.length;
    const auto remove = [&](int i) {
        for (int k = i; k + 1 < phrase.count; ++k)
            phrase.events[static_cast<std::size_t>(k)] = phrase.events[static_cast<std::size_t>(k + 1)];
        --phrase.count;
        if (anchor > i)
            --anchor;
        if (lastEdited && *lastEdited > i)
            --*lastEdited;
    };
    for (int i = 0; i < phrase.count;) {
        if (i == anchor) {
            ++i;
            continue;
        }
        PhraseEvent& o = phrase.events[static_cast<std::size_t>(i)];
        const float p = o.position;
        const float q = o.position + o.length;
        if (p >= b && p + 0.001f < e) {
            remove(i);
            continue;
        }
        if ((b + 0.001f <= q && q <= e) || (p < b && e > p && q > b + 0.001f)) {
            if (b - p >= grid) {
                o.length = b - p;
            } else {
                remove(i);
                continue;
            }
        }
        ++i;
    }
    return anchor;
}

int MonoPianoRoll::scaleCorrected(int storedNote, int transposition, int mode, int root) noexcept
{
    // White-key steps of the pitch classes: two classes share a step around each black key.
    static constexpr int kWhiteStep[12] = { 0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6 };
    const int n = storedNote + transposition;
    if (mode == 0 || n < root)
        return n;
    const auto pc = [](int x) { return ((x % 12) + 12) % 12; };
    const int d = pc(n - root);
    const int c = pc(storedNote);
    const auto majorRule = [&] { return kWhiteStep[c] == kWhiteStep[pc(c + 1)] ? n + 1 : n - 1; };
    if (mode == 1) {
        if (d == 1 || d == 3 || d == 6 || d == 8 || d == 10)
            return majorRule();
        return n;
    }
    if (d == 4 || d == 9 || d == 11)
        return kWhiteStep[pc(c - 1)] == kWhiteStep[c] ? n - 1 : n + 1;
    if (d == 1 || d == 6)
        return majorRule();
    return n;
}

// --- parameters ---------------------------------------------------------------------------------------

void MonoPianoRoll::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    if (index >= 0 && index < kNumParameters)
        applyParameter(index, getParameter(index));
}

void MonoPianoRoll::applyParameter(long index, float value)
{
    const int choice = typeInt(index, value);
    const bool on = value > 0.5f;
    switch (index) {
    case kActive:
        m_active.store(on, std::memory_order_relaxed);
        break;
    case kLatch: {
        const bool was = m_latch.exchange(on, std::memory_order_relaxed);
        // Playback takes the change at the next block (it may stop there).
        if (was && !on)
            m_latchOffRequest.store(true, std::memory_order_release);
        else if (on)
            m_latchState.store(2, std::memory_order_relaxed);
        m_notifyTransport.store(true, std::memory_order_relaxed);
        break;
    }
    case kSpeed: {
        static constexpr float kFactors[5] = { 4.0f, 2.0f, 1.0f, 0.5f, 0.25f };
        const float factor = choice >= 0 && choice < 5 ? kFactors[choice] : 1.0f;
        if (m_speedFactor.exchange(factor, std::memory_order_relaxed) != factor && playing())
            m_speedChanged.store(true, std::memory_order_relaxed);
        break;
    }
    case kSync:
        m_syncMode.store(choice, std::memory_order_relaxed);
        break;
    case kGrooveDepth:
        m_grooveDepth.store(value, std::memory_order_relaxed);
        break;
    case kGrooveMode: {
        static constexpr float kUnits[5] = { 0.0f, 0.125f, 0.25f, 0.5f, 1.0f };
        m_grooveMode.store(choice, std::memory_order_relaxed);
        m_swingUnit.store(choice >= 1 && choice <= 4 ? kUnits[choice] : 0.0f, std::memory_order_relaxed);
        break;
    }
    case kHumanizeVelo:
        m_humanizeVelo.store(value, std::memory_order_relaxed);
        break;
    case kScale: {
        const int mode = choice <= 0 ? 0 : (choice % 2 == 1 ? 1 : 2);
        const int root = choice <= 0 ? 0 : (choice - 1) / 2;
        m_scaleMode.store(mode, std::memory_order_relaxed);
        m_scaleRoot.store(root, std::memory_order_relaxed);
        if (!m_applyingScale.load(std::memory_order_relaxed) && getParent()) {
            const std::int32_t block[2] = { mode - 1, root };
            (void)getParent()->setData(qkFourCC("scal"), block, sizeof block);
        }
        m_displayDirty.store(true, std::memory_order_relaxed);
        break;
    }
    case kGrid:
        m_grid.store(gridOf(choice), std::memory_order_relaxed);
        break;
    case kKeyFollow:
        m_keyFollow.store(on, std::memory_order_relaxed);
        break;
    case kPosFollow:
        m_posFollow.store(on, std::memory_order_relaxed);
        break;
    case kViewPhrase:
        m_editPhrase.store(std::clamp(choice, 0, kPhrases - 1), std::memory_order_relaxed);
        if (!playing())
            m_playPhrase.store(m_editPhrase.load(std::memory_order_relaxed), std::memory_order_relaxed);
        m_displayDirty.store(true, std::memory_order_relaxed);
        break;
    case kViewBar:
        m_viewBarOffset.store(on ? 8.0f : 0.0f, std::memory_order_relaxed);
        m_displayDirty.store(true, std::memory_order_relaxed);
        break;
    case kViewPage:
        m_viewPage.store(choice, std::memory_order_relaxed);
        m_displayDirty.store(true, std::memory_order_relaxed);
        break;
    case kNoteRange:
        m_noteRange.store(choice, std::memory_order_relaxed);
        // Playback resets the transposition, and may stop, at the next block.
        m_playNotesRequest.store(true, std::memory_order_release);
        m_displayDirty.store(true, std::memory_order_relaxed);
        break;
    case kRandDepth:
        m_generatorDepth.store(value < 0.33f ? 0.1f : (value < 0.66f ? 0.5f : 1.0f), std::memory_order_relaxed);
        m_paramScatter.store(value, std::memory_order_relaxed);
        break;
    case kRandParamReorder:
        m_switchReorder.store(on, std::memory_order_relaxed);
        break;
    case kRandParamLev:
        m_switchLevel.store(on, std::memory_order_relaxed);
        break;
    case kRandParamFilter:
        m_switchFilter.store(on, std::memory_order_relaxed);
        break;
    case kRandParamDecay:
        m_switchDecay.store(on, std::memory_order_relaxed);
        break;
    case kRandParamPan:
        m_switchPan.store(on, std::memory_order_relaxed);
        break;
    case kRandParamGlide:
        m_switchGlide.store(on, std::memory_order_relaxed);
        break;
    default:
        break;
    }
}

// --- editor side ---------------------------------------------------------------------------------------

void MonoPianoRoll::touch(int index, bool keepBrowsing) noexcept
{
    if (!keepBrowsing)
        m_browseStarted = false;
    if (index < 0)
        m_editDirty.store((1u << kPhrases) - 1, std::memory_order_release);
    else
        m_editDirty.fetch_or(1u << clampPhrase(index), std::memory_order_release);
    m_displayDirty.store(true, std::memory_order_relaxed);
    if (index < 0 || static_cast<int>(clampPhrase(index)) == playingPhrase())
        requestRealign();
}

bool MonoPianoRoll::setName(int index, const void* data, long size)
{
    if (!data || size < 0 || size > kMaxNameLength)
        return false;
    const auto* text = static_cast<const char*>(data);
    const std::size_t length = strnlen(text, static_cast<std::size_t>(size));
    if (length > static_cast<std::size_t>(kMaxNameLength))
        return false;
    auto& name = m_names[clampPhrase(index)];
    name.fill(0);
    std::memcpy(name.data(), text, length);
    return true;
}

void MonoPianoRoll::setPhraseBlock(int index, const void* data, long size)
{
    const std::size_t p = clampPhrase(index);
    readPhraseBlock(data, size, m_phrases[p]);
    m_saved[p] = m_phrases[p];
    touch(index);
}

void MonoPianoRoll::setLoopEdge(const void* data, long size, bool end)
{
    const float v = floatOf(data, size, std::nanf(""));
    if (!std::isfinite(v))
        return;
    const int e = editPhrase();
    Phrase& ph = m_phrases[clampPhrase(e)];
    addInitUndoStepIfNeeded(e);
    const float beats = std::floor(16.0f * std::clamp(v, 0.0f, 1.0f) + 0.5f);
    if (end) {
        ph.loopEnd = std::max(beats, 0.0f);
        if (ph.loopEnd < ph.loopStart + 1.0f)
            ph.loopEnd = ph.loopStart + 1.0f;
        ph.loopEnd = std::min(ph.loopEnd, kMaxLoopEnd);
        if (ph.loopStart > ph.loopEnd - 1.0f)
            ph.loopStart = std::max(0.0f, ph.loopEnd - 1.0f);
    } else {
        ph.loopStart = std::max(0.0f, beats);
        if (ph.loopStart > ph.loopEnd - 1.0f)
            ph.loopStart = std::max(0.0f, ph.loopEnd - 1.0f);
    }
    addUndoStep(e);
    touch(e);
}

void MonoPianoRoll::reinitialise(const void* data, long size)
{
    m_stopCommand.store(true, std::memory_order_release);
    if (data && size >= 4) {
        const float v = floatOf(data, size, 8.0f);
        float length = 4.0f;
        if (std::isfinite(v)) {
            const float whole = std::trunc(v / 4.0f);
            const float extra = std::fmod(v, 4.0f) > 0.5f ? 1.0f : 0.0f;
            length = std::clamp(4.0f * (whole + extra), 4.0f, kMaxLoopEnd);
        }
        for (std::size_t p = 0; p < static_cast<std::size_t>(kPhrases); ++p) {
            Phrase& ph = m_phrases[p];
            ph = Phrase {};
            ph.loopStart = 0.0f;
            ph.loopEnd = length;
            ph.count = 1;
            PhraseEvent& ev = ph.events[0];
            ev = kTemplateEvent;
            ev.note = 12;
            ev.velocity = 1.0f;
            ev.length = length;
            m_saved[p] = ph;
        }
        setParameter(kViewPhrase, 0.0f);
    }
    // As reset does: every parameter again; playback stops at the next block.
    for (long i = 0; i < kNumParameters; ++i) {
        if (i != kDummy1 && i != kDummy2)
            applyParameter(i, getParameter(i));
    }
    touchAll();
}

void MonoPianoRoll::recordSwitch(bool on)
{
    ++m_undoAction;
    m_selectedEvent = -1;
    m_notifyEvent.store(true, std::memory_order_relaxed);
    const int playingIndex = playingPhrase();
    Phrase& ph = m_phrases[clampPhrase(playingIndex)];
    for (int i = 0; i < ph.count; ++i)
        ph.events[static_cast<std::size_t>(i)].flags &= ~kRecordedThisPass;
    if (on)
        addInitUndoStepIfNeeded(editPhrase());
    else
        addUndoStep(playingIndex);
    m_recording.store(on, std::memory_order_release);
    // Playback clears its record keys (and stops without latch or host play) at the next block.
    m_recordSwitchRequest.store(true, std::memory_order_release);
    m_notifyTransport.store(true, std::memory_order_relaxed);
    touch(playingIndex);
    if (editPhrase() != playingIndex)
        setParameter(kViewPhrase, typeValue(kViewPhrase, playingIndex));
}

void MonoPianoRoll::addInitUndoStepIfNeeded(int phrase)
{
    const std::size_t p = clampPhrase(phrase);
    if (m_undoStarted[p])
        return;
    m_undo[p]->addState(&m_phrases[p], -2, -2, true);
    m_undoStarted[p] = true;
}

void MonoPianoRoll::addUndoStep(int phrase)
{
    const std::size_t p = clampPhrase(phrase);
    m_undo[p]->addState(&m_phrases[p], m_undoAction, m_undoAction, false);
}

bool MonoPianoRoll::undoAvailable()
{
    std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    return m_undo[clampPhrase(editPhrase())]->undoAvailable();
}

bool MonoPianoRoll::redoAvailable()
{
    std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    return m_undo[clampPhrase(editPhrase())]->redoAvailable();
}

void MonoPianoRoll::afterUndo(const Phrase& restored)
{
    const int e = editPhrase();
    m_phrases[clampPhrase(e)] = restored;
    sanitise(m_phrases[clampPhrase(e)]);
    touch(e);
    recalcGuiDisplay();
}

bool MonoPianoRoll::doUndoStep()
{
    std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    Phrase restored;
    if (!m_undo[clampPhrase(editPhrase())]->getStateBackward(&restored))
        return false;
    afterUndo(restored);
    return true;
}

bool MonoPianoRoll::doRedoStep()
{
    std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    Phrase restored;
    if (!m_undo[clampPhrase(editPhrase())]->getStateForward(&restored))
        return false;
    afterUndo(restored);
    return true;
}

void MonoPianoRoll::setUndoClock(StateHistory::Clock clock)
{
    std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    for (auto& history : m_undo)
        history->setClock(clock);
}

float MonoPianoRoll::defaultNoteLevel()
{
    if (qkDSP_Parent* parent = getParent()) {
        long size = 0;
        const char* answer = parent->getData(qkFourCC("dfvl"), size);
        if (answer && size == 4) {
            std::int32_t v = 0;
            std::memcpy(&v, answer, sizeof v);
            return static_cast<float>(v) / 127.0f;
        }
    }
    return 1.0f;
}

void MonoPianoRoll::resetNonSaveableParams()
{
    setParameter(kViewBar, PI()[kViewBar].defaultValue);
    setParameter(kEditTool, PI()[kEditTool].defaultValue);
    setParameter(kViewPage, PI()[kViewPage].defaultValue);
    std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    const Phrase& ph = m_phrases[clampPhrase(editPhrase())];
    if (ph.count <= 0) {
        setParameter(kViewKey, 1.0f);
        return;
    }
    int lowest = 127;
    for (int i = 0; i < ph.count; ++i)
        lowest = std::min(lowest, static_cast<int>(ph.events[static_cast<std::size_t>(i)].note));
    setParameter(kViewKey, 1.0f - static_cast<float>(lowest) / 64.0f);
}

void MonoPianoRoll::recalcGuiDisplay()
{
    std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    const int e = editPhrase();
    const Phrase& ph = m_phrases[clampPhrase(e)];
    unsigned char* out = m_display.data();
    const auto putInt = [&](long at, std::int32_t v) { std::memcpy(out + at, &v, 4); };
    const auto putFloat = [&](long at, float v) { std::memcpy(out + at, &v, 4); };
    const int count = std::clamp(ph.count, 0, kMaxEvents);
    putInt(0, 0);
    putInt(4, count);
    putFloat(8, ph.loopEnd);
    putFloat(12, ph.loopStart);
    putFloat(16, m_viewBarOffset.load(std::memory_order_relaxed));
    putInt(20, e);
    putInt(24, m_selectedEvent);
    const int mode = scaleMode();
    const int root = scaleRoot();
    const int shift = transposition();
    const int page = m_viewPage.load(std::memory_order_relaxed);
    constexpr long kArray = 4L * kDisplayEntries;
    for (int i = 0; i < count; ++i) {
        const PhraseEvent& ev = ph.events[static_cast<std::size_t>(i)];
        const long at = 4L * i;
        putFloat(28 + at, ev.position);
        putFloat(28 + kArray + at, ev.length);
        putInt(28 + 2 * kArray + at, ev.note);
        putInt(28 + 3 * kArray + at, scaleCorrected(ev.note, shift, mode, root));
        std::int32_t value = 0;
        switch (page) {
        case 0:
            value = static_cast<std::int32_t>(100.0f * ev.velocity);
            break;
        case 1:
            value = static_cast<std::int32_t>(100.0f * ev.filter);
            break;
        case 2:
            value = static_cast<std::int32_t>(100.0f * ev.decay);
            break;
        case 3:
            value = static_cast<std::int32_t>(50.0f * (ev.pan + 1.0f));
            break;
        default:
            value = (ev.flags & kGlide) ? 100 : 2;
            break;
        }
        putInt(28 + 4 * kArray + at, value);
        putInt(28 + 5 * kArray + at, ev.flags);
    }
    notifyObservers(5, static_cast<int>(qkFourCC("vwpt")), 0.0f, nullptr, 0);
    notifyObservers(5, static_cast<int>(qkFourCC("rand")), 0.0f, nullptr, 0);
}

void MonoPianoRoll::createSpecialParamChunk()
{
    std::lock_guard<std::recursive_mutex> lock(m_editMutex);
    const Phrase& ph = m_phrases[clampPhrase(editPhrase())];
    m_paramChunkOut.clear();
    for (int i = 0; i < std::clamp(ph.count, 0, kMaxEvents); ++i) {
        const PhraseEvent& ev = ph.events[static_cast<std::size_t>(i)];
        if ((ev.flags & kMuted) || ev.position < ph.loopStart || ev.position >= ph.loopEnd)
            continue;
        ParamRecord r;
        r.values = { 0.0f, ev.decay, ev.filter, 1.0f, ev.pan, 0.0f, 0.0f, 0.0f, grid(),
            (ev.flags & kGlide) ? 1.0f : 0.0f, 0.0f };
        m_paramChunkOut.push_back(r);
    }
}

void MonoPianoRoll::idle()
{
    if (m_displayDirty.exchange(false, std::memory_order_acq_rel))
        recalcGuiDisplay();
    if (m_resetViewRequest.exchange(false, std::memory_order_acq_rel))
        resetNonSaveableParams();
    const int queued = m_doubleTriggerQueued.exchange(0, std::memory_order_acq_rel);
    if (queued > 0)
        ZqLOG(128, "PhraseSeq: double trigger detected and blocked [ patt %d, eve %d ]",
            m_doubleTriggerPhrase.load(std::memory_order_relaxed),
            m_doubleTriggerEvent.load(std::memory_order_relaxed));
    if (m_notifyTransport.exchange(false, std::memory_order_acq_rel))
        notifyObservers(5, static_cast<int>(qkFourCC("tran")), 0.0f, nullptr, 0);
    if (m_notifyPhrase.exchange(false, std::memory_order_acq_rel))
        notifyObservers(5, static_cast<int>(qkFourCC("patt")), 0.0f, nullptr, 0);
    if (m_notifyEvent.exchange(false, std::memory_order_acq_rel))
        notifyObservers(5, static_cast<int>(qkFourCC("crev")), 0.0f, nullptr, 0);
    ZqMidiPartArp::idle();
}

// --- data blocks ----------------------------------------------------------------------------------------

bool MonoPianoRoll::setData(long id, const void* data, long size)
{
    if (size < 0)
        size = 0;
    if (id >= kPhrase1 && id < kPhrase1 + kPhrases) {
        std::lock_guard<std::recursive_mutex> lock(m_editMutex);
        setPhraseBlock(static_cast<int>(id - kPhrase1), data, size);
        return true;
    }
    if (id >= kPhraseName1 && id < kPhraseName1 + kPhrases) {
        std::lock_guard<std::recursive_mutex> lock(m_editMutex);
        return setName(static_cast<int>(id - kPhraseName1), data, size);
    }
    switch (id) {
    case kResetNonSaveableParams:
        m_resetViewRequest.store(true, std::memory_order_release);
        return true;
    case kImportMidiBytes:
    case kImportMidiBytesToAll:
    case kImportMidiBytesToAll2:
    case qkFourCC("imai"): {
        if (!data || size <= 0)
            return false;
        ReadSMF reader(static_cast<const std::uint8_t*>(data), size);
        std::lock_guard<std::recursive_mutex> lock(m_editMutex);
        importMidi(reader, id != kImportMidiBytes);
        return true;
    }
    case kImportMidiPath:
    case kImportMidiPathToAll: {
        if (!data || size <= 0)
            return false;
        const auto* text = static_cast<const char*>(data);
        const std::string path(text, strnlen(text, static_cast<std::size_t>(std::min<long>(size, 4096))));
        ReadSMF reader(path);
        std::lock_guard<std::recursive_mutex> lock(m_editMutex);
        importMidi(reader, id == kImportMidiPathToAll);
        return true;
    }
    case kNothing:
        return false;
    case kParamChunk: {
        std::lock_guard<std::recursive_mutex> lock(m_editMutex);
        const long records = data ? std::min<long>(size / 44, kMaxEvents * 4) : 0;
        m_paramChunk.resize(static_cast<std::size_t>(records));
        if (records > 0)
            std::memcpy(m_paramChunk.data(), data, static_cast<std::size_t>(records) * 44);
        return true;
    }
    case kRecordCommand:
    case qkFourCC("reco"): {
        if (!data || size < 1)
            return false;
        std::lock_guard<std::recursive_mutex> lock(m_editMutex);
        recordSwitch(static_cast<const unsigned char*>(data)[0] != 0);
        return true;
    }
    case kPlayCommand:
    case qkFourCC("play"):
        m_playCommand.store(true, std::memory_order_release);
        return true;
    case kStopCommand:
    case qkFourCC("stop"):
        m_stopCommand.store(true, std::memory_order_release);
        return true;
    case qkFourCC("Zqzz"):
        m_heldStopCommand.store(true, std::memory_order_release);
        return true;
    case kTriggerPhrase: {
        const float v = floatOf(data, size, 0.0f);
        m_pendingTrigger.store(
            std::clamp(typeInt(kViewPhrase, std::clamp(v, 0.0f, 1.0f)), 0, kPhrases - 1), std::memory_order_release);
        return true;
    }
    case qkFourCC("patt"): {
        const std::int32_t p = intOf(data, size, -1);
        if (p < 0 || p >= kPhrases)
            return false;
        m_pendingTrigger.store(p | 0x100, std::memory_order_release);
        return true;
    }
    case kUntrigger:
    case qkFourCC("untr"):
        m_pendingRelease.store(1, std::memory_order_release);
        return true;
    case kGesture: {
        if (!data || size < 16)
            return false;
        std::int32_t words[4];
        std::memcpy(words, data, sizeof words);
        std::lock_guard<std::recursive_mutex> lock(m_editMutex);
        mouseEdit(words[0], words[1], words[2], words[3]);
        return true;
    }
    case kSetLoopEnd:
    case kSetLoopStart: {
        std::lock_guard<std::recursive_mutex> lock(m_editMutex);
        ++m_undoAction;
        setLoopEdge(data, size, id == kSetLoopEnd);
        return true;
    }
    case kReinitialise: {
        std::lock_guard<std::recursive_mutex> lock(m_editMutex);
        reinitialise(data, size);
        return true;
    }
    case qkFourCC("prer"):
        if (size != 1)
            return false;
        m_prerenderReset.store(true, std::memory_order_release);
        return true;
    case qkFourCC("scal"): {
        if (!data || size < 8)
            return false;
        const std::int32_t minor = intOf(data, size, 0);
        const std::int32_t root = std::clamp(intOf(static_cast<const char*>(data) + 4, 4, 0), 0, 11);
        const int choice = 2 * root + (minor ? 1 : 0) + 1;
        m_applyingScale.store(true, std::memory_order_relaxed);
        const float value = typeValue(kScale, choice);
        setParameter(kScale, value);
        if (getParent())
            getParent()->parameterChanged(this, kScale, value);
        m_applyingScale.store(false, std::memory_order_relaxed);
        return true;
    }
    case qkFourCC("nwgr"):
        return true;
    default:
        break;
    }
    return ZqMidiPartArp::setData(id, data, size);
}

const char* MonoPianoRoll::getData(long id, long& size)
{
    size = 0;
    if (id >= kPhrase1 && id < kPhrase1 + kPhrases) {
        std::lock_guard<std::recursive_mutex> lock(m_editMutex);
        const Phrase& ph = m_phrases[clampPhrase(static_cast<int>(id - kPhrase1))];
        std::memcpy(m_phraseOut.data(), &ph, sizeof ph);
        size = kPhraseHeaderBytes + 36L * std::clamp(ph.count, 0, kMaxEvents);
        return reinterpret_cast<const char*>(m_phraseOut.data());
    }
    if (id >= kPhraseName1 && id < kPhraseName1 + kPhrases) {
        size = kNameBytes;
        return m_names[clampPhrase(static_cast<int>(id - kPhraseName1))].data();
    }
    const auto answerInt = [&](std::int32_t v) {
        m_int32Out = v;
        size = 4;
        return reinterpret_cast<const char*>(&m_int32Out);
    };
    const auto answerFloat = [&](float v) {
        m_floatOut = v;
        size = 4;
        return reinterpret_cast<const char*>(&m_floatOut);
    };
    switch (id) {
    case kResetNonSaveableParams:
        size = 1;
        return reinterpret_cast<const char*>(&m_oneByte);
    case kNothing:
        return nullptr;
    case kParamChunk:
        createSpecialParamChunk();
        size = 44L * static_cast<long>(m_paramChunkOut.size());
        return size > 0 ? reinterpret_cast<const char*>(m_paramChunkOut.data()) : nullptr;
    case kTransport:
    case qkFourCC("tran"):
        m_transportOut
            = { 0, playing() ? 1 : 0, recording() ? 1 : 0, m_latchState.load(std::memory_order_relaxed), 0, 0, 0 };
        size = sizeof m_transportOut;
        return reinterpret_cast<const char*>(m_transportOut.data());
    case qkFourCC("patt"):
        return answerInt(playingPhrase());
    case kDisplay:
        recalcGuiDisplay();
        size = kDisplayBytes;
        return reinterpret_cast<const char*>(m_display.data());
    case kPlayPosition:
        return answerFloat(playing() ? m_positionShown.load(std::memory_order_relaxed) : -1.0f);
    case kLoopFraction: {
        if (!playing())
            return answerFloat(-1.0f);
        std::lock_guard<std::recursive_mutex> lock(m_editMutex);
        const Phrase& ph = m_phrases[clampPhrase(playingPhrase())];
        const float p = m_positionShown.load(std::memory_order_relaxed);
        return answerFloat((p - ph.loopStart) / (ph.loopEnd - ph.loopStart));
    }
    case kSelectedEvent:
        return answerInt(m_selectedEvent);
    case kLastEditedEvent:
        if (m_lastEditedEvent < 0)
            return nullptr;
        return answerInt(m_lastEditedEvent);
    case kUndoHandles:
        for (std::size_t k = 0; k < m_undoHandles.size(); ++k)
            m_undoHandles[k] = m_undo[k].get();
        size = sizeof m_undoHandles;
        return reinterpret_cast<const char*>(m_undoHandles.data());
    case kExportMidi: {
        std::lock_guard<std::recursive_mutex> lock(m_editMutex);
        return reinterpret_cast<const char*>(makeMidiFile(size));
    }
    case kSoundingInfo: {
        const int first = m_firstSounding.load(std::memory_order_relaxed);
        m_soundingOut = { first < 0 ? -1 : m_lastPlayedShown.load(std::memory_order_relaxed), first };
        size = sizeof m_soundingOut;
        return reinterpret_cast<const char*>(m_soundingOut.data());
    }
    case kBrowseDirections: {
        std::lock_guard<std::recursive_mutex> lock(m_editMutex);
        return answerInt(
            (m_browser->getBrowseDirections(false) > 0 ? 1 : 0) | (m_browser->getBrowseDirections(true) > 0 ? 2 : 0));
    }
    case kPatternModel:
        size = sizeof m_modelHandle;
        return reinterpret_cast<const char*>(&m_modelHandle);
    case qkFourCC("CADi"):
        size = sizeof m_cadInfo;
        return reinterpret_cast<const char*>(m_cadInfo.data());
    case qkFourCC("CADs"): {
        const int first = m_firstSounding.load(std::memory_order_relaxed);
        return answerInt(first < 0 ? 0 : ((first % 12) + 12) % 12 + 1);
    }
    case qkFourCC("beat"):
        return answerInt(m_beatShown.load(std::memory_order_relaxed));
    // The parts it holds ask these from their render: the playing phrase's
    // loop as playback last published it, without the editor's lock.
    case qkFourCC("curp"): {
        if (!playing())
            return nullptr;
        const float position = m_positionShown.load(std::memory_order_acquire);
        return answerFloat(position - m_loopStartShown.load(std::memory_order_relaxed));
    }
    case qkFourCC("lpfr"): {
        if (!playing())
            return nullptr;
        const float end = m_loopEndShown.load(std::memory_order_relaxed);
        const double framesPerBeat = (getStreamInfo() ? getStreamInfo()->getFramesPerBeat() : 22050.0)
            / m_speedFactor.load(std::memory_order_relaxed);
        return answerInt(static_cast<std::int32_t>(
            std::clamp((end - m_positionShown.load(std::memory_order_relaxed)) * framesPerBeat, 0.0, 1e9)));
    }
    case qkFourCC("keyr"): {
        if (qkDSP_Parent* parent = getParent()) {
            long answerSize = 0;
            const char* answer = parent->getData(qkFourCC("keyr"), answerSize);
            if (answer && answerSize == 4)
                return answerInt(intOf(answer, 4, 127));
        }
        return answerInt(127);
    }
    case qkFourCC("grve"): {
        ZqRandom random(ZqRandom::seedFor("MonoPianoRollGroove", 0));
        for (int k = 0; k < 16; ++k)
            m_grooveTable[static_cast<std::size_t>(k)]
                = grooveRaw(0.25 * k, random) * m_grooveDepth.load(std::memory_order_relaxed);
    }
        size = sizeof m_grooveTable;
        return reinterpret_cast<const char*>(m_grooveTable.data());
    default:
        break;
    }
    return ZqMidiPartArp::getData(id, size);
}
