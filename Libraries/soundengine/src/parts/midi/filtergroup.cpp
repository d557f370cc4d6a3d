#include "soundengine/parts/midi/filtergroup.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqparametertypes.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/qkparametertype.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

bool FilterGroup::enableCustomCCCondition = false;

namespace
{

constexpr float kLn5 = 1.609438f;

std::string bendItems()
{
    std::string items = "-";
    for (int k = 0; k <= 24; ++k)
        items += "|" + std::to_string(k);
    return items;
}

struct GroupTypes {
    qkParameterTypeString conditions { "Key|Velocity|ModWheel|Sustain Pedal|Soft Pedal|Playing Speed|Legato "
                                       "Interval|Held Notes|Random Value|Smart Knob 1|Smart Knob 2|Smart Knob 3|"
                                       "Smart Knob 4|Smart Knob 5|Smart Knob 6|Keyswitch",
        -1 };
    qkParameterTypeString conditionsCustom { "Key|Velocity|ModWheel|Sustain Pedal|Soft Pedal|Playing Speed|Legato "
                                             "Interval|Held Notes|Random Value|Smart Knob 1|Smart Knob 2|Smart "
                                             "Knob 3|Smart Knob 4|Smart Knob 5|Smart Knob 6|Keyswitch|Custom CC",
        -1 };
    qkParameterTypeInt midi { 0, 127 };
    qkParameterTypeString trigger { "Note On|Note Off|Key Up|Condition A True", -1 };
    qkParameterTypeString velocitySource { "Note-on|Note-off", -1 };
    qkParameterTypeExp decay { 0.01f, 100.0f, "%.2f", "s" };
    qkParameterTypeString bend { bendItems().c_str(), -1 };
    qkParameterTypeExp speed { 0.01f, 100.0f, "%.2f", "s" };
    qkParameterTypeInt legato { -24, 24 };
    qkParameterTypeInt held { 0, 10 };
    qkParameterTypeInt keyswitch { 1, 32 };
};

const GroupTypes& types()
{
    static const GroupTypes t;
    return t;
}

const char* const kConditionLetters[FilterGroup::kConditions] = { "A", "B", "C" };

struct Names {
    std::array<std::string, FilterGroup::kParameters> names;
    std::array<std::string, FilterGroup::kParameters> labels;
};

const Names& names()
{
    static const Names n = [] {
        Names out;
        auto set = [&](int i, std::string name, std::string label) {
            out.names[static_cast<std::size_t>(i)] = std::move(name);
            out.labels[static_cast<std::size_t>(i)] = std::move(label);
        };
        set(0, "Filtering", "Filtering Active");
        for (int c = 0; c < FilterGroup::kConditions; ++c) {
            const std::string n = std::to_string(c + 1);
            const std::string r = std::string("Range ") + kConditionLetters[c];
            const int at = 1 + 7 * c;
            set(at, "Condition" + n, std::string("Condition ") + kConditionLetters[c]);
            set(at + 1, "RangeLow" + n, r + " Low");
            set(at + 2, "RangeHigh" + n, r + " High");
            set(at + 3, "FadeLow" + n, r + " Fade Low");
            set(at + 4, "FadeHigh" + n, r + " Fade High");
            set(at + 5, "Active" + n, r + " Active");
            set(at + 6, "CustomCC" + n, r + " MIDI CC");
        }
        set(22, "SendNoteOn", "Trigger On");
        set(23, "NoteOnVelocity", "Velocity Source");
        set(24, "HoldTimeToLevel", "Level Decay");
        set(25, "HoldTimeToVelocity", "Velocity Decay");
        set(26, "HoldTimeKeytrack", "Decay Keytrack");
        set(27, "Octave", "Octave");
        set(28, "Transpose", "Semi");
        set(29, "FineTune", "Fine Tune");
        set(30, "BendRangeUp", "Pitch Bend Up");
        set(31, "BendRangeDown", "Pitch Bend Down");
        set(32, "Level", "Level");
        set(33, "Pan", "Pan");
        set(34, "OutputBus", "Output");
        for (int s = 0; s < 4; ++s) {
            const std::string n = std::to_string(s + 1);
            set(35 + 3 * s, "Send" + n + "On", "Send " + n);
            set(36 + 3 * s, "Send" + n + "Pre", "Send " + n + " Pre");
            set(37 + 3 * s, "Send" + n + "Level", "Send " + n + " Level");
        }
        return out;
    }();
    return n;
}

} // namespace

// --- note information ----------------------------------------------------------------------

FilterGroupNoteInfo::FilterGroupNoteInfo()
{
    m_keyTimes.fill(kTimeCap);
}

void FilterGroupNoteInfo::noteOn(int note, int velocity, float product, const unsigned char* record) noexcept
{
    Entry* e = const_cast<Entry*>(find(note));
    if (!e) {
        if (m_count >= kMaxEntries)
            return;
        e = &m_entries[static_cast<std::size_t>(m_count++)];
        e->note = static_cast<std::uint8_t>(note & 0x7F);
    }
    e->velocity = static_cast<std::uint8_t>(velocity & 0x7F);
    e->heldTime = 0.0f;
    e->product = product;
    if (record)
        std::memcpy(e->record, record, sizeof e->record);
    else
        std::memset(e->record, 0, sizeof e->record);
    m_latest = note;
}

void FilterGroupNoteInfo::noteOnHappend(int note) noexcept
{
    if (note >= 0 && note < 128)
        m_keyTimes[static_cast<std::size_t>(note)] = 0.0;
}

void FilterGroupNoteInfo::noteOff(int note) noexcept
{
    for (int i = 0; i < m_count; ++i) {
        if (m_entries[static_cast<std::size_t>(i)].note != note)
            continue;
        m_released = m_entries[static_cast<std::size_t>(i)];
        for (int k = i; k + 1 < m_count; ++k)
            m_entries[static_cast<std::size_t>(k)] = m_entries[static_cast<std::size_t>(k + 1)];
        --m_count;
        break;
    }
    if (m_count == 0)
        m_latest = -1;
}

void FilterGroupNoteInfo::allNotesOff() noexcept
{
    m_count = 0;
    m_latest = -1;
}

void FilterGroupNoteInfo::addTime(double seconds) noexcept
{
    for (int i = 0; i < m_count; ++i)
        m_entries[static_cast<std::size_t>(i)].heldTime += static_cast<float>(seconds);
    if (m_measuring) {
        for (double& t : m_keyTimes)
            t = std::min(kTimeCap, t + seconds);
    }
}

double FilterGroupNoteInfo::getTimeSinceLastNoteOn(int note) const noexcept
{
    return note >= 0 && note < 128 ? std::min(kTimeCap, m_keyTimes[static_cast<std::size_t>(note)]) : kTimeCap;
}

int FilterGroupNoteInfo::getLegatoInterval(int note) const noexcept
{
    return m_latest < 0 || m_latest == note ? -200 : note - m_latest;
}

const FilterGroupNoteInfo::Entry* FilterGroupNoteInfo::find(int note) const noexcept
{
    for (int i = 0; i < m_count; ++i) {
        if (m_entries[static_cast<std::size_t>(i)].note == note)
            return &m_entries[static_cast<std::size_t>(i)];
    }
    return nullptr;
}

bool FilterGroupNoteInfo::noteIsHeld(int note) const noexcept
{
    return find(note) != nullptr;
}

float FilterGroupNoteInfo::getHeldTime(int note) const noexcept
{
    const Entry* e = find(note);
    return e ? e->heldTime : 0.0f;
}

const FilterGroupNoteInfo::Entry* FilterGroupNoteInfo::entry(int index) const noexcept
{
    return index >= 0 && index < m_count ? &m_entries[static_cast<std::size_t>(index)] : nullptr;
}

void FilterGroupNoteInfo::resetLastNoteOnTime() noexcept
{
    m_keyTimes.fill(kTimeCap);
}

// --- the group -------------------------------------------------------------------------------

const qkParameterInfo* FilterGroup::PI()
{
    static const std::array<qkParameterInfo, kParameters> table = [] {
        const GroupTypes& t = types();
        const Names& n = names();
        using P = ZqParameterTypes;
        using S = ZqSendAndOutput;
        std::array<qkParameterInfo, kParameters> rows {};
        auto set = [&](int i, float value, const qkParameterType* type) {
            rows[static_cast<std::size_t>(i)] = qkParameterInfo(i, n.names[static_cast<std::size_t>(i)].c_str(), 0,
                value, n.labels[static_cast<std::size_t>(i)].c_str(), type, nullptr, 0);
        };
        set(0, 0.0f, &P::P_OffOn());
        const float types[3] = { 0.0f, 0.07f, 0.0f };
        const float active[3] = { 1.0f, 1.0f, 0.0f };
        const float custom[3] = { 0.127f, 0.15f, 0.537f };
        for (int c = 0; c < kConditions; ++c) {
            const int at = 1 + 7 * c;
            set(at, types[c], &t.conditions);
            set(at + 1, 0.0f, &P::P_Percent());
            set(at + 2, 1.0f, &P::P_Percent());
            set(at + 3, 0.0f, &P::P_Percent());
            set(at + 4, 0.0f, &P::P_Percent());
            set(at + 5, active[c], &P::P_OffOn());
            set(at + 6, custom[c], &t.midi);
        }
        set(22, 0.0f, &t.trigger);
        set(23, 0.0f, &t.velocitySource);
        set(24, 1.0f, &t.decay);
        set(25, 1.0f, &t.decay);
        set(26, 0.0f, &P::P_Percent());
        set(27, 0.5f, &P::P_Octave());
        set(28, 0.5f, &P::P_Transpose());
        set(29, 0.5f, &P::P_FineTune());
        set(30, 0.0f, &t.bend);
        set(31, 0.0f, &t.bend);
        set(32, 0.5f, &P::P_Level());
        set(33, 0.5f, &P::P_Pan());
        set(34, 0.0f, &S::P_PartOutputBusses());
        for (int s = 0; s < 4; ++s) {
            set(35 + 3 * s, 0.0f, &P::P_OffOn());
            set(36 + 3 * s, 0.0f, &P::P_OffOn());
            set(37 + 3 * s, 0.0f, &S::P_SendLevel());
        }
        return rows;
    }();
    return table.data();
}

FilterGroup::FilterGroup(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
    : ZqMidiPart(parent, streamInfo)
{
    std::copy(PI(), PI() + kParameters, m_info.begin());
    initParams(PI(), kParameters, kParameters);
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
}

FilterGroup::~FilterGroup() = default;

int FilterGroup::unitType(int condition) const noexcept
{
    return m_conditions[static_cast<std::size_t>(condition)].type;
}

const qkParameterInfo* FilterGroup::getParameterInfo(long index)
{
    if (index < 0 || index >= kParameters)
        return nullptr;
    const GroupTypes& t = types();
    for (int c = 0; c < kConditions; ++c) {
        const long at = parameterOf(c, kType);
        if (index == at) {
            m_info[static_cast<std::size_t>(at)].type
                = enableCustomCCCondition ? &t.conditionsCustom : static_cast<const qkParameterType*>(&t.conditions);
        } else if (index == at + kRangeLow || index == at + kRangeHigh) {
            const qkParameterType* type = &ZqParameterTypes::P_Percent();
            switch (unitType(c)) {
            case kKey:
                type = &ZqParameterTypes::P_KeyRange();
                break;
            case kVelocity:
            case kModWheel:
            case kSustainPedal:
            case kSoftPedal:
            case kCustomCC:
                type = &t.midi;
                break;
            case kPlayingSpeed:
                type = &t.speed;
                break;
            case kLegatoInterval:
                type = &t.legato;
                break;
            case kHeldNotes:
                type = &t.held;
                break;
            case kKeyswitch:
                type = &t.keyswitch;
                break;
            default:
                break;
            }
            m_info[static_cast<std::size_t>(index)].type = type;
        }
    }
    return &m_info[static_cast<std::size_t>(index)];
}

void FilterGroup::applyFades(int c) noexcept
{
    Condition& k = m_conditions[static_cast<std::size_t>(c)];
    k.rangeLow = getParameter(parameterOf(c, kRangeLow));
    k.rangeHigh = getParameter(parameterOf(c, kRangeHigh));
    k.fullLow = std::min(1.0f, k.rangeLow + getParameter(parameterOf(c, kFadeLow)));
    k.fullHigh = std::max(0.0f, k.rangeHigh - getParameter(parameterOf(c, kFadeHigh)));
}

void FilterGroup::requestResend(int type) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    if (type == kModWheel)
        m_resendModWheel.store(true, relaxed);
    else if (type == kSustainPedal)
        m_resendSustain.store(true, relaxed);
    else if (type == kSoftPedal)
        m_resendSoft.store(true, relaxed);
}

void FilterGroup::checkWhether_recalcCondOnRender() noexcept
{
    bool any = false;
    for (const Condition& c : m_conditions)
        any = any || (c.active && c.type == kPlayingSpeed);
    m_recalcOnRender.store(any, std::memory_order_relaxed);
    m_noteInfo.enablePerNoteTimeMeasuring(any);
}

void FilterGroup::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters)
        return;
    qkDSP::setParameter(index, value);
    value = getParameter(index);
    const GroupTypes& t = types();
    constexpr auto relaxed = std::memory_order_relaxed;
    if (index >= 1 && index <= 21) {
        const int c = static_cast<int>((index - 1) / 7);
        Condition& k = m_conditions[static_cast<std::size_t>(c)];
        switch ((index - 1) % 7) {
        case kType:
            k.type = enableCustomCCCondition ? std::clamp(t.conditionsCustom.value2int(value), 0, 16)
                                             : std::clamp(t.conditions.value2int(value), 0, 15);
            checkWhether_recalcCondOnRender();
            requestResend(k.type);
            break;
        case kActive:
            k.active = value >= 0.5f;
            checkWhether_recalcCondOnRender();
            requestResend(k.type);
            break;
        case kCustomCCNumber:
            k.customController = t.midi.value2int(value);
            requestResend(k.type);
            break;
        default:
            applyFades(c);
            break;
        }
    } else {
        switch (index) {
        case kFiltering: {
            const bool on = value >= 0.5f;
            if (on && !m_filtering.load(relaxed)) {
                for (const Condition& c : m_conditions)
                    requestResend(c.type);
            }
            m_filtering.store(on, relaxed);
            break;
        }
        case kSendNoteOn:
            m_trigger.store(t.trigger.value2int(value), relaxed);
            break;
        case kNoteOnVelocity:
            m_velocitySource.store(t.velocitySource.value2int(value), relaxed);
            break;
        case kHoldTimeToLevel:
            m_levelDecay.store(t.decay.value2float(value), relaxed);
            break;
        case kHoldTimeToVelocity:
            m_velocityDecay.store(t.decay.value2float(value), relaxed);
            break;
        case kOctave:
        case kTranspose:
            m_transpose.store(ZqParameterTypes::P_Transpose().value2int(getParameter(kTranspose))
                    + 12 * ZqParameterTypes::P_Octave().value2int(getParameter(kOctave)),
                relaxed);
            break;
        case kFineTune:
            m_fineTune.store(ZqParameterTypes::P_FineTune().value2float(value) * 0.01f, relaxed);
            m_resendBend.store(true, relaxed);
            break;
        case kBendRangeUp:
        case kBendRangeDown:
            (index == kBendRangeUp ? m_bendUp : m_bendDown)
                .store(static_cast<std::uint8_t>(std::clamp(t.bend.value2int(value), 0, 25)), relaxed);
            m_resendBend.store(true, relaxed);
            break;
        case kLevel:
            m_router.setParameter(0, 4.0f * value * value);
            break;
        case kPan:
            m_router.setParameter(1, value);
            break;
        case kOutputBus:
            m_router.setParameter(2, value);
            break;
        default:
            if (index >= kSend1On)
                m_router.setParameter(index - 32, value);
            break;
        }
    }
}

bool FilterGroup::setData(long id, const void* data, long size)
{
    if (id == kPatchSettingsData) {
        ZqPatchState state;
        if (!data || size < static_cast<long>(sizeof state))
            return false;
        std::memcpy(&state, data, sizeof state);
        constexpr auto relaxed = std::memory_order_relaxed;
        for (std::size_t k = 0; k < m_smartKnobs.size(); ++k)
            m_smartKnobs[k].store(std::isfinite(state.editValues[k]) ? state.editValues[k] : 0.0f, relaxed);
        m_keyswitch.store(state.currentKeyswitch, relaxed);
        m_smartKnobStamp.store(state.editChangeCount, std::memory_order_release);
        m_router.setParameter(15, state.partSendsGain);
        m_router.setParameter(16, state.partOutputsGain);
        m_router.setParameter(17, state.levelGain);
        m_router.setParameter(18, state.masterVolumeGain);
        return true;
    }
    if (id == kReceivePatchData || id == kReceivePatchFourCC) {
        if (!data || size < static_cast<long>(sizeof m_received))
            return false;
        std::memcpy(m_received.data(), data, sizeof m_received);
        m_conversionPending = true;
        return true;
    }
    const bool result = ZqMidiPart::setData(id, data, size);
    if (id == kNodeData && m_conversionPending)
        setStateLikePatch();
    return result;
}

void FilterGroup::receiveZqPatch(const qkDSP& patch)
{
    for (int i = 0; i < kPatchSettingsCount; ++i)
        m_received[static_cast<std::size_t>(i)] = patch.getParameter(i);
    m_conversionPending = true;
}

void FilterGroup::setStateLikePatch()
{
    m_conversionPending = false;
    ZqPatch* holder = ZqPatch::getZqPatch(getParent());
    ZqPartChain* chain = node() ? node()->chain : nullptr;
    const auto set = [&](long index, float value) {
        if (!std::isfinite(value))
            return;
        value = std::clamp(value, 0.0f, 1.0f);
        if (holder && chain && chain->part.get() == this)
            holder->setPartParameter(chain, index, value);
        else
            setParameter(index, value);
    };
    const auto source = [&](int index) { return m_received[static_cast<std::size_t>(index)]; };
    using PP = ZqPatchParameters;
    set(kFiltering, 0.0f);
    // Tuning by meaning: the live transpose has no place in the group.
    set(kOctave, source(PP::Octave));
    set(kTranspose, source(PP::Transpose));
    set(kFineTune, source(PP::FineTune));
    set(kBendRangeUp, source(PP::BendRangeUp));
    set(kBendRangeDown, source(PP::BendRangeDown));
    for (int i = PP::Level; i <= PP::Send4Level; ++i)
        set(kLevel + (i - PP::Level), source(i));
    set(kOutputBus, 0.0f); // "Patch"
    // The key range as condition A and the velocity range as condition B,
    // each switched off when it is the full range without fades.
    const struct {
        int condition;
        int first;
        float type;
    } ranges[2] = { { 0, PP::KeyLow, 0.0f }, { 1, PP::VelLow, 0.069f } };
    for (const auto& r : ranges) {
        const float low = source(r.first);
        const float fadeLow = source(r.first + 1);
        const float high = source(r.first + 2);
        const float fadeHigh = source(r.first + 3);
        const bool full = low <= 0.0f && high >= 1.0f && fadeLow <= 0.0f && fadeHigh <= 0.0f;
        if (full) {
            set(parameterOf(r.condition, kActive), 0.0f);
            continue;
        }
        set(parameterOf(r.condition, kType), r.type);
        set(parameterOf(r.condition, kRangeLow), low);
        set(parameterOf(r.condition, kFadeLow), fadeLow);
        set(parameterOf(r.condition, kRangeHigh), high);
        set(parameterOf(r.condition, kFadeHigh), fadeHigh);
        set(parameterOf(r.condition, kActive), 1.0f);
        set(kFiltering, 1.0f);
    }
}

const char* FilterGroup::getData(long id, long& size)
{
    if (id == kLastInputsData) {
        for (int c = 0; c < kConditions; ++c)
            m_lastInputs[c] = m_conditions[static_cast<std::size_t>(c)].lastInput;
        size = sizeof m_lastInputs;
        return reinterpret_cast<const char*>(m_lastInputs);
    }
    size = 0;
    return nullptr;
}

void FilterGroup::reset(qkStreamInfo* streamInfo)
{
    ZqMidiPart::reset(streamInfo);
    const qkStreamInfo* stream = getStreamInfo();
    const float rate = stream && stream->getSampleRate() > 0.0f ? stream->getSampleRate() : 44100.0f;
    m_samplePeriod = 1.0 / static_cast<double>(rate);
    for (Condition& c : m_conditions)
        c.lastInput = -1.0f;
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
    const long largest = stream && stream->getMaxFrames() > 0 ? stream->getMaxFrames() : 512;
    for (std::vector<float>& b : m_buffers)
        b.assign(static_cast<std::size_t>(largest), 0.0f);
    m_bufferFrames = largest;
    const float step = std::min(32.0f / rate, 1.0f / static_cast<float>(largest));
    auto* patch = dynamic_cast<ZqPatch*>(getParent());
    m_router.reset(patch ? patch->getStreamManager() : nullptr, step, &m_outputActive);
    m_held.allNotesOff();
    m_deferred.allNotesOff();
    m_noteInfo.allNotesOff();
    m_pedalDown = false;
}

FilterGroup::Event FilterGroup::transformMIDIEvent(const unsigned char* m, int length) noexcept
{
    Event e;
    const unsigned char status = m[0];
    const int d1 = length > 1 ? m[1] : 0;
    const int d2 = length > 2 ? m[2] : 0;
    if (status == ZqNoteOn::kStatus && length >= ZqNoteOn::kBytes) {
        e = { kEvNoteOn, d1, d2, false, m };
    } else if ((status & 0xF0) == 0x90) {
        e = { d2 > 0 ? kEvNoteOn : kEvNoteOff, d1, d2, false, nullptr };
    } else if ((status & 0xF0) == 0x80) {
        e = { kEvNoteOff, d1, d2, false, nullptr };
    } else if (status == 0x50) {
        e = { kEvSmartKnob, 0, 0, false, nullptr };
    } else if (status == 0x51) {
        e = { kEvKeyswitch, 0, 0, false, nullptr };
    } else if ((status & 0xF0) == 0xB0) {
        for (Condition& c : m_conditions)
            c.controllerMatched = false;
        int kind = kEvOther;
        if (d1 == 1) {
            kind = kEvModWheel;
            m_lastModWheel = static_cast<std::uint8_t>(d2);
        } else if (d1 == 64) {
            kind = kEvSustain;
            m_lastSustain = static_cast<std::uint8_t>(d2);
        } else if (d1 == 67) {
            kind = kEvSoft;
            m_lastSoft = static_cast<std::uint8_t>(d2);
        }
        for (Condition& c : m_conditions)
            c.controllerMatched = c.customController == d1;
        e = { kind, d1, d2, true, nullptr };
    }
    return e;
}

float FilterGroup::getRangeUnitValue(const Condition& c, float v) const noexcept
{
    const GroupTypes& t = types();
    switch (c.type) {
    case kKey:
    case kVelocity:
    case kModWheel:
    case kSustainPedal:
    case kSoftPedal:
    case kCustomCC:
        return std::floor(v * 127.0f + 0.5f);
    case kPlayingSpeed:
        return v < 0.01f ? 0.0f : t.speed.value2float(v);
    case kLegatoInterval:
        return static_cast<float>(t.legato.value2int(v));
    case kHeldNotes:
        return std::floor(v * 10.0f + 0.5f);
    case kKeyswitch:
        return v * 32.0f;
    default:
        return v;
    }
}

void FilterGroup::conditionProcessor(int index, const Event& event, float& product) noexcept
{
    Condition& c = m_conditions[static_cast<std::size_t>(index)];
    if (!c.active)
        return;
    const int trigger = m_trigger.load(std::memory_order_relaxed);
    const bool noteEvent = event.kind == kEvNoteOn || event.kind == kEvNoteOff;
    float g = 0.0f;
    bool concerns = false;
    float normalised = 0.0f;
    switch (c.type) {
    case kKey:
        concerns = noteEvent;
        g = static_cast<float>(event.first);
        normalised = g / 127.0f;
        break;
    case kVelocity:
        concerns = event.kind == kEvNoteOn;
        g = static_cast<float>(event.second);
        normalised = g / 127.0f;
        break;
    case kModWheel:
    case kSustainPedal:
    case kSoftPedal: {
        const int kind = c.type == kModWheel ? kEvModWheel : c.type == kSustainPedal ? kEvSustain : kEvSoft;
        concerns = event.kind == kind;
        g = static_cast<float>(event.second);
        normalised = g / 127.0f;
        break;
    }
    case kPlayingSpeed:
        if (noteEvent)
            m_speedNote = event.first;
        concerns = m_speedNote >= 0;
        g = static_cast<float>(m_noteInfo.getTimeSinceLastNoteOn(m_speedNote));
        normalised = std::log(std::max(g, 0.01f) / 0.01f) / 9.2103405f;
        break;
    case kLegatoInterval:
        if (event.kind != kEvNoteOn)
            break;
        g = static_cast<float>(m_noteInfo.getLegatoInterval(event.first));
        if (g < -100.0f) {
            c.factor = 0.0f;
            product *= index == 0 && trigger == kOnConditionATrue ? 1.0f : 0.0f;
            return;
        }
        g = std::clamp(g, -24.0f, 24.0f);
        concerns = true;
        normalised = (g + 24.0f) / 48.0f;
        break;
    case kHeldNotes:
        concerns = event.kind == kEvNoteOn;
        g = static_cast<float>(m_held.count());
        normalised = g / 10.0f;
        break;
    case kRandomValue:
        concerns = (trigger == kOnNoteOn && event.kind == kEvNoteOn)
            || ((trigger == kOnNoteOff || trigger == kOnKeyUp) && event.kind == kEvNoteOff)
            || trigger == kOnConditionATrue;
        if (concerns)
            g = m_random.unipolarRandom();
        normalised = g;
        break;
    case kKeyswitch:
        if (event.kind != kEvKeyswitch)
            break;
        if (m_keyswitch.load(std::memory_order_relaxed) < 0) {
            c.factor = 1.0f;
            product *= index == 0 && trigger == kOnConditionATrue ? 1.0f : c.factor;
            return;
        }
        concerns = true;
        g = static_cast<float>(m_keyswitch.load(std::memory_order_relaxed));
        normalised = g / 32.0f;
        break;
    case kCustomCC:
        concerns = c.controllerMatched;
        g = static_cast<float>(event.second);
        normalised = g / 127.0f;
        break;
    default: // the smart knobs
        concerns = event.kind == kEvSmartKnob;
        if (concerns)
            g = smartKnob(c.type - kSmartKnob1);
        normalised = g;
        break;
    }
    if (concerns) {
        const float low = getRangeUnitValue(c, c.rangeLow);
        const float high = getRangeUnitValue(c, c.rangeHigh);
        const float fullLow = getRangeUnitValue(c, c.fullLow);
        const float fullHigh = getRangeUnitValue(c, c.fullHigh);
        const bool full = high >= low ? (fullLow <= g && g <= fullHigh) : (g >= fullLow || g <= fullHigh);
        if (full)
            c.factor = 1.0f;
        else if (low <= g && g <= fullLow && fullLow > low)
            c.factor = (g - low) / (fullLow - low);
        else if (fullHigh <= g && g <= high && high > fullHigh)
            c.factor = (high - g) / (high - fullHigh);
        else
            c.factor = 0.0f;
        c.lastInput = normalised;
    }
    if (!(index == 0 && trigger == kOnConditionATrue))
        product *= c.factor;
}

bool FilterGroup::conditionsTrue() const noexcept
{
    for (const Condition& c : m_conditions) {
        if (c.active && !(c.factor > 0.0f))
            return false;
    }
    return true;
}

void FilterGroup::sendToSelf(unsigned char status, unsigned char data1, unsigned char data2) noexcept
{
    const unsigned char message[3] = { status, data1, data2 };
    (void)midiMessage(message, 3);
}

void FilterGroup::passNoteOn(const unsigned char* message, int length) noexcept
{
    unsigned char copy[kMessageBytes] = {};
    const int n = std::min(length, kMessageBytes);
    std::memcpy(copy, message, static_cast<std::size_t>(n));
    ZqNoteOn record = ZqNoteOn::read(copy);
    record.keyOffset += m_transpose.load(std::memory_order_relaxed);
    std::memcpy(copy, &record, sizeof record);
    (void)ZqMidiPart::midiMessage(copy, n);
}

void FilterGroup::processEvent(const Event& event, float product) noexcept
{
    switch (event.kind) {
    case kEvNoteOn:
        if (product > 0.0f)
            m_noteInfo.noteOn(event.first, event.second, product, event.record);
        m_noteInfo.noteOnHappend(event.first);
        m_held.noteOn(event.first);
        break;
    case kEvNoteOff:
        m_noteInfo.noteOff(event.first);
        m_held.noteOff(event.first);
        break;
    case kEvSustain: {
        const bool down = event.second >= 64;
        if (down == m_pedalDown)
            break;
        m_pedalDown = down;
        if (down)
            break;
        if (m_trigger.load(std::memory_order_relaxed) == kOnNoteOff) {
            // Last deferred first; the list is emptied before the notes come back.
            HeldNotes deferred = m_deferred;
            m_deferred.allNotesOff();
            for (int k = deferred.count() - 1; k >= 0; --k)
                sendToSelf(0x90, static_cast<unsigned char>(deferred.at(k)), 0x00);
        } else {
            m_deferred.allNotesOff();
        }
        break;
    }
    case kEvOther:
        if (event.first == 120 || event.first == 123) {
            m_noteInfo.allNotesOff();
            m_held.allNotesOff();
            m_deferred.allNotesOff();
        }
        break;
    default:
        break;
    }
}

void FilterGroup::decayed(int note, float heldTime, int velocity, int& outVelocity, float& outLevel) const noexcept
{
    const float keytrack = getParameter(kHoldTimeKeytrack);
    const float k = std::pow(1.0f - 0.5f * keytrack, static_cast<float>(note - 60) / 12.0f);
    const float velocityDecay = m_velocityDecay.load(std::memory_order_relaxed) * k;
    const float levelDecay = m_levelDecay.load(std::memory_order_relaxed) * k;
    outVelocity = static_cast<int>(static_cast<float>(velocity) * std::max(0.0f, 1.0f - heldTime / velocityDecay));
    outLevel = 1.0f / std::exp(kLn5 / levelDecay * heldTime);
}

int FilterGroup::sendHeldNote(int index) noexcept
{
    const FilterGroupNoteInfo::Entry* e = m_noteInfo.entry(index);
    if (!e)
        return -1;
    int velocity = 0;
    float level = 0.0f;
    decayed(e->note, e->heldTime, e->velocity, velocity, level);
    ZqNoteOn record = ZqNoteOn::fromMidi(e->note, velocity);
    record.keyOffset = m_transpose.load(std::memory_order_relaxed);
    record.gain = level * e->product;
    record.oneShot = 1;
    if (e->record[0] == ZqNoteOn::kStatus) {
        const ZqNoteOn copied = ZqNoteOn::read(e->record);
        record.keyOffset += copied.keyOffset;
        record.tune = copied.tune;
        record.gain *= copied.gain;
        record.reserved2 = copied.reserved2;
    }
    std::memset(m_built, 0, sizeof m_built);
    std::memcpy(m_built, &record, sizeof record);
    return m_noteInfo.getHeldNotes() - index - 1;
}

int FilterGroup::calcNoteOn(const Event& event, int index) noexcept
{
    if (index > 0)
        return sendHeldNote(index);
    const int trigger = m_trigger.load(std::memory_order_relaxed);
    float h = 0.0f;
    int g = 100;
    switch (trigger) {
    case kOnNoteOn: {
        if (event.kind != kEvNoteOn)
            return -1;
        if (const FilterGroupNoteInfo::Entry* e = m_noteInfo.find(event.first)) {
            h = e->heldTime;
            g = e->velocity;
        }
        break;
    }
    case kOnNoteOff:
    case kOnKeyUp: {
        if (event.kind != kEvNoteOff || (trigger == kOnNoteOff && m_pedalDown))
            return -1;
        const FilterGroupNoteInfo::Entry& released = m_noteInfo.released();
        h = released.heldTime;
        g = released.velocity;
        if (m_velocitySource.load(std::memory_order_relaxed) == 1 && event.second > 0)
            g = event.second;
        break;
    }
    default: {
        const float a = m_conditions[0].factor;
        if (!(a >= 1.0f && m_previousA < 1.0f) || m_noteInfo.getHeldNotes() == 0)
            return -1;
        (void)sendHeldNote(0);
        return m_noteInfo.getHeldNotes() - 1;
    }
    }
    int velocity = 0;
    float level = 0.0f;
    decayed(event.first, h, g, velocity, level);
    float product = 1.0f;
    for (const Condition& c : m_conditions) {
        if (c.active)
            product *= c.factor;
    }
    ZqNoteOn record = ZqNoteOn::fromMidi(event.first, velocity);
    record.keyOffset = m_transpose.load(std::memory_order_relaxed);
    record.gain = level * product;
    record.oneShot = trigger == kOnNoteOn ? 0 : 1;
    if (trigger == kOnNoteOn && event.record) {
        const ZqNoteOn incoming = ZqNoteOn::read(event.record);
        record.keyOffset += incoming.keyOffset;
        record.gain *= incoming.gain;
        record.tune = incoming.tune;
        record.reserved2 = incoming.reserved2;
        record.oneShot = incoming.oneShot;
    }
    std::memset(m_built, 0, sizeof m_built);
    std::memcpy(m_built, &record, sizeof record);
    return 0;
}

bool FilterGroup::midiMessage(const unsigned char* message, int length) noexcept
{
    if (!message || length <= 0)
        return ZqMidiPart::midiMessage(message, length);
    constexpr auto relaxed = std::memory_order_relaxed;
    const int trigger = m_trigger.load(relaxed);
    const unsigned char status = message[0];
    const bool noteOff = (status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && length >= 3 && message[2] == 0);
    const bool filtering = m_filtering.load(relaxed);
    if (filtering && noteOff && (trigger == kOnNoteOff || trigger == kOnKeyUp)) {
        const Event event = transformMIDIEvent(message, length);
        if (trigger == kOnKeyUp && !m_noteInfo.noteIsHeld(event.first)) {
            float product = 1.0f;
            for (int c = 0; c < kConditions; ++c)
                conditionProcessor(c, event, product);
            return false;
        }
        if (trigger == kOnNoteOff && m_pedalDown) {
            float product = 1.0f;
            for (int c = 0; c < kConditions; ++c)
                conditionProcessor(c, event, product);
            m_deferred.noteOn(event.first);
            return true;
        }
    }
    m_previousA = m_conditions[0].factor;
    if (status == 0x30 && length >= 12) {
        unsigned char bend[kMessageBytes] = {};
        const int n = std::min(length, kMessageBytes);
        std::memcpy(bend, message, static_cast<std::size_t>(n));
        std::memcpy(m_bendRecord, message, sizeof m_bendRecord);
        m_haveBend = true;
        float pitch = 0.0f;
        std::memcpy(&pitch, bend + 8, 4);
        pitch += m_fineTune.load(relaxed);
        std::memcpy(bend + 8, &pitch, 4);
        if (const std::uint8_t up = m_bendUp.load(relaxed))
            bend[1] = static_cast<unsigned char>(up - 1);
        if (const std::uint8_t down = m_bendDown.load(relaxed))
            bend[2] = static_cast<unsigned char>(down - 1);
        return ZqMidiPart::midiMessage(bend, n);
    }
    if (!filtering) {
        if (status == ZqNoteOn::kStatus && length >= ZqNoteOn::kBytes)
            passNoteOn(message, length);
        else
            (void)ZqMidiPart::midiMessage(message, length);
        return true;
    }
    const Event event = transformMIDIEvent(message, length);
    float product = 1.0f;
    for (int c = 0; c < kConditions; ++c)
        conditionProcessor(c, event, product);
    if (event.passOn)
        (void)ZqMidiPart::midiMessage(message, length);
    processEvent(event, product);
    int n = conditionsTrue() ? calcNoteOn(event, 0) : -1;
    const bool any = n >= 0;
    for (int index = 0; n >= 0;) {
        ZqNoteOn built = ZqNoteOn::read(m_built);
        if (built.gain > 0.0f)
            (void)ZqMidiPart::midiMessage(m_built, ZqNoteOn::kBytes);
        if (n == 0)
            break;
        n = calcNoteOn(event, ++index);
    }
    if (!any && event.kind == kEvNoteOff && trigger == kOnNoteOn) {
        const unsigned char off[3]
            = { 0x80, static_cast<unsigned char>(event.first), static_cast<unsigned char>(event.second) };
        (void)ZqMidiPart::midiMessage(off, 3);
    }
    return true;
}

void FilterGroup::renderPiece(float** inputs, float** outputs, long frames, long& flags, long offset) noexcept
{
    float* buffers[kChannels];
    for (int c = 0; c < kChannels; ++c)
        buffers[c] = m_buffers[c].data();
    long childFlags = (flags & 0x20) | 3;
    ZqMidiPart::render(inputs, buffers, frames, childFlags, 0);
    float* shifted[kChannels] = {};
    if (outputs) {
        for (int c = 0; c < 2; ++c)
            shifted[c] = outputs[c] ? outputs[c] + offset : nullptr;
    }
    if (childFlags & kFlagOutputSilent) {
        m_router.render(buffers, frames, 0, 0, outputs ? shifted : nullptr, ZqPatch::busesOpenFor(getParent()), offset);
        return;
    }
    int channels = 2;
    if (childFlags & (1L << 23))
        channels = 8;
    else if (childFlags & (1L << 22))
        channels = 6;
    else if (childFlags & (1L << 21))
        channels = 5;
    else if (childFlags & (1L << 20))
        channels = 4;
    if (outputs && channels > 2) {
        for (int c = 2; c < channels; ++c)
            shifted[c] = outputs[c] ? outputs[c] + offset : nullptr;
    }
    // Its own buffers start at 0; on the buses the block keeps its place.
    m_router.render(
        buffers, frames, 0, channels, outputs ? shifted : nullptr, ZqPatch::busesOpenFor(getParent()), offset);
    if (m_router.outputBus() == 0) {
        flags |= childFlags & (0xFL << 20);
        flags &= ~kFlagOutputSilent;
    }
    for (int c = 0; c < channels; ++c)
        std::fill(buffers[c], buffers[c] + frames, 0.0f);
}

void FilterGroup::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    constexpr auto relaxed = std::memory_order_relaxed;
    if (m_filtering.load(relaxed)) {
        if (const std::int32_t stamp = m_smartKnobStamp.load(std::memory_order_acquire); stamp != m_lastStamp) {
            m_lastStamp = stamp;
            sendToSelf(0x50, 0, 0);
        }
        if (const std::int32_t keyswitch = m_keyswitch.load(relaxed); keyswitch != m_lastKeyswitch) {
            m_lastKeyswitch = keyswitch;
            if (m_lastKeyswitch >= 0)
                sendToSelf(0x51, 0, 0);
        }
        if (m_recalcOnRender.load(relaxed))
            sendToSelf(0x51, 0, 0);
    }
    if (m_resendBend.exchange(false, relaxed) && m_haveBend) {
        unsigned char bend[kMessageBytes] = {};
        std::memcpy(bend, m_bendRecord, sizeof m_bendRecord);
        (void)midiMessage(bend, 20);
    }
    if (m_resendModWheel.exchange(false, relaxed))
        sendToSelf(0xB0, 0x01, m_lastModWheel);
    if (m_resendSustain.exchange(false, relaxed))
        sendToSelf(0xB0, 0x40, m_lastSustain);
    if (m_resendSoft.exchange(false, relaxed))
        sendToSelf(0xB0, 0x43, m_lastSoft);
    // Blocks beyond the prepared maximum go in pieces of it.
    const long piece = m_bufferFrames > 0 ? m_bufferFrames : 0;
    for (long done = 0; piece > 0 && done < frames; done += piece) {
        const long n = std::min(piece, frames - done);
        renderPiece(inputs, outputs, n, flags, offset + done);
    }
    m_noteInfo.addTime(static_cast<double>(frames) * m_samplePeriod);
}
