#include "soundengine/framework/zqassignment.h"

#include "soundengine/framework/zqpart.h"

#include <cstring>

// --- ZqAssignment ----------------------------------------------------------------------------------

ZqAssignment::~ZqAssignment()
{
    // Iteratively, so that a long list does not recurse once per element.
    ZqAssignment* rest = m_next.exchange(nullptr, std::memory_order_acq_rel);
    while (rest) {
        ZqAssignment* following = rest->m_next.exchange(nullptr, std::memory_order_acq_rel);
        delete rest;
        rest = following;
    }
}

void ZqAssignment::append(ZqAssignment* a)
{
    ZqAssignment* last = this;
    while (ZqAssignment* following = last->next())
        last = following;
    last->setNext(a);
}

float ZqAssignment::apply(float x) noexcept
{
    if (!getActive())
        return -1.0f;
    m_isDefault.store(false, std::memory_order_relaxed);
    const float min = getMin();
    const float max = getMax();
    switch (getMode()) {
    case ModeNormal:
        setSourceValue(x);
        return min + (max - min) * x;
    case ModeSwitch:
        setSourceValue(x);
        return x < 0.5f ? min : max;
    case ModeRelative:
        setSourceValue(x);
        return x;
    case ModeCurrent:
        if (x < 0.0f)
            return -1.0f;
        setSourceValue(1.0f);
        return max;
    case ModeTrigger:
        setSourceValue(x >= 0.0f ? 1.0f : 0.0f);
        return x >= 0.0f ? max : -1.0f;
    case ModeToggle:
        if (x < 0.0f)
            return -1.0f;
        if (getSourceValue() == 1.0f) {
            setSourceValue(0.0f);
            return min;
        }
        setSourceValue(1.0f);
        return max;
    case ModeHeld:
        setSourceValue(x >= 0.0f ? 1.0f : 0.0f);
        return x >= 0.0f ? max : min;
    case ModeVelocity:
        setSourceValue(x >= 0.0f ? 1.0f : 0.0f);
        return x >= 0.0f ? min + (max - min) * x : -1.0f;
    default: // Proportional, Glide, DrumPad and anything above
        return x;
    }
}

float ZqAssignment::relativeOffset() const noexcept
{
    const float min = getMin();
    return (min + (getMax() - min) * getSourceValue()) * 2.0f - 1.0f;
}

float ZqAssignment::keyswitchLostFocus() noexcept
{
    if (!getActive())
        return -1.0f;
    setSourceValue(0.0f);
    return getMin();
}

void ZqAssignment::setParamIndex(long index)
{
    m_paramIndex.store(index, std::memory_order_relaxed);
    setDefault(false);
}

void ZqAssignment::setActive(bool active)
{
    m_active.store(active, std::memory_order_relaxed);
    setDefault(false);
}

void ZqAssignment::setMin(float min)
{
    m_min.store(min, std::memory_order_relaxed);
    setDefault(false);
}

void ZqAssignment::setMax(float max)
{
    m_max.store(max, std::memory_order_relaxed);
    setDefault(false);
}

void ZqAssignment::setMode(Mode mode)
{
    m_mode.store(mode, std::memory_order_relaxed);
    setDefault(false);
}

const char* ZqAssignment::modeName(Mode mode)
{
    static const char* const names[] = { nullptr, "Switch", "Relative", "Proportional", "Current", "Trigger", "Toggle",
        "Held", "Velocity", "Glide", "DrumPad" };
    if (mode < ModeNormal || mode > ModeDrumPad)
        return nullptr;
    return names[mode];
}

ZqAssignment::Mode ZqAssignment::modeFromText(const char* text)
{
    if (!text)
        return ModeNormal;
    switch (text[0]) {
    case 'C':
        return ModeCurrent;
    case 'D':
        return ModeDrumPad;
    case 'G':
        return ModeGlide;
    case 'H':
        return ModeHeld;
    case 'P':
        return ModeProportional;
    case 'R':
        return ModeRelative;
    case 'S':
        return ModeSwitch;
    case 'T':
        return text[1] == 'r' ? ModeTrigger : ModeToggle;
    case 'V':
        return ModeVelocity;
    default:
        return ModeNormal;
    }
}

// --- ZqAssignmentHost -----------------------------------------------------------------------

const qkParameterInfo* ZqAssignmentHost::assignmentParameterInfo(ZqPartChain* chain, long paramIndex)
{
    return chain && chain->part ? chain->part->getParameterInfo(paramIndex) : nullptr;
}

float ZqAssignmentHost::assignmentCurrentValue(ZqPartChain* chain, long paramIndex)
{
    return chain && chain->part ? chain->part->getParameter(paramIndex) : 0.0f;
}

// --- ZqPatchAssignments ----------------------------------------------------------------------

namespace
{

constexpr int kSlotCounts[] = { ZqPatchAssignments::kCCSlots, ZqPatchAssignments::kEditSlots,
    ZqPatchAssignments::kKeyswitchSlots, ZqPatchAssignments::kDrumPadSlots, ZqPatchAssignments::kAutoLaneSlots };

// Patch parameters the default assignments drive.
constexpr long kLevel = 3;
constexpr long kPan = 4;
constexpr long kGlideMode = 37;
constexpr long kGlideTime = 38;
constexpr long kEdit1 = 41;

} // namespace

ZqPatchAssignments::ZqPatchAssignments(ZqAssignmentHost& host)
    : m_host(host)
{
}

ZqPatchAssignments::~ZqPatchAssignments()
{
    for (std::atomic<ZqAssignment*>& slot : m_slots)
        delete slot.exchange(nullptr, std::memory_order_acq_rel);
}

int ZqPatchAssignments::slotCount(int type)
{
    return type >= AssignCC && type <= AssignAutoLane ? kSlotCounts[type] : 0;
}

int ZqPatchAssignments::slotBase(int type)
{
    int base = 0;
    for (int t = 0; t < type; ++t)
        base += kSlotCounts[t];
    return base;
}

bool ZqPatchAssignments::validSlot(int type, int index)
{
    return index >= 0 && index < slotCount(type);
}

std::atomic<ZqAssignment*>* ZqPatchAssignments::slotOf(int type, int index)
{
    return validSlot(type, index) ? &m_slots[static_cast<size_t>(slotBase(type) + index)] : nullptr;
}

const std::atomic<ZqAssignment*>* ZqPatchAssignments::slotOf(int type, int index) const
{
    return validSlot(type, index) ? &m_slots[static_cast<size_t>(slotBase(type) + index)] : nullptr;
}

std::atomic<ZqAssignment*>* ZqPatchAssignments::getAssignmentArray(int type, int* count)
{
    if (slotCount(type) == 0)
        return nullptr;
    if (count)
        *count = slotCount(type);
    return &m_slots[static_cast<size_t>(slotBase(type))];
}

ZqAssignment* ZqPatchAssignments::getFirstAssignment(int type, int index) const
{
    const std::atomic<ZqAssignment*>* slot = slotOf(type, index);
    return slot ? slot->load(std::memory_order_acquire) : nullptr;
}

int ZqPatchAssignments::nameIndex(int type, int index)
{
    if (type < AssignCC || type > AssignKeyswitch || !validSlot(type, index))
        return -1;
    return slotBase(type) + index;
}

ZqKnobPosition* ZqPatchAssignments::knobOf(const ZqPartChain& chain, long paramIndex)
{
    if (!chain.knobPositions)
        return nullptr;
    long knob = paramIndex;
    if (paramIndex == ZqAssignment::kMute)
        knob = chain.numParameters;
    else if (paramIndex == ZqAssignment::kSolo)
        knob = chain.numParameters + 1;
    else if (paramIndex < 0 || paramIndex >= chain.numParameters)
        return nullptr;
    return &chain.knobPositions[static_cast<size_t>(knob)];
}

float ZqPatchAssignments::setKnobPosition(ZqPartChain& chain, long paramIndex, float value, bool clamp) noexcept
{
    ZqKnobPosition* knob = knobOf(chain, paramIndex);
    if (!knob)
        return value;
    knob->value = value;
    float sum = value;
    for (const ZqAssignment* a = knob->assignments.load(std::memory_order_acquire); a; a = a->nextRelative())
        sum += a->relativeOffset();
    if (clamp)
        sum = sum < 0.0f ? 0.0f : (sum > 1.0f ? 1.0f : sum);
    return sum;
}

bool ZqPatchAssignments::hasRelativeAssignments(const ZqPartChain& chain, long paramIndex)
{
    const ZqKnobPosition* knob = knobOf(chain, paramIndex);
    return knob && knob->assignments.load(std::memory_order_acquire);
}

void ZqPatchAssignments::retire(ZqAssignment* list)
{
    if (!list)
        return;
    // The unlink before this must not pass the generation read (a store-load
    // pair): without the fence a walk that began after the last completed
    // block could still hold the list when it is counted as older.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    m_retired.push_back({ std::unique_ptr<ZqAssignment>(list), m_generation.load(std::memory_order_seq_cst) });
}

int ZqPatchAssignments::freeRetired()
{
    const std::uint64_t now = m_generation.load(std::memory_order_acquire);
    int freed = 0;
    auto kept = m_retired.begin();
    for (auto it = m_retired.begin(); it != m_retired.end(); ++it) {
        if (it->generation < now) {
            for (const ZqAssignment* a = it->list.get(); a; a = a->next())
                ++freed;
            it->list.reset();
        } else {
            if (kept != it)
                *kept = std::move(*it);
            ++kept;
        }
    }
    m_retired.erase(kept, m_retired.end());
    return freed;
}

void ZqPatchAssignments::linkRelative(ZqAssignment* a)
{
    ZqPartChain* chain = a->getPartChainPointer();
    ZqKnobPosition* knob = chain ? knobOf(*chain, a->getParamIndex()) : nullptr;
    if (!knob)
        return;
    a->setNextRelative(knob->assignments.load(std::memory_order_acquire));
    knob->assignments.store(a, std::memory_order_release);
    reapplyKnob(a);
}

bool ZqPatchAssignments::unlinkRelative(ZqAssignment* a)
{
    ZqPartChain* chain = a->getPartChainPointer();
    ZqKnobPosition* knob = chain ? knobOf(*chain, a->getParamIndex()) : nullptr;
    ZqAssignment* head = knob ? knob->assignments.load(std::memory_order_acquire) : nullptr;
    if (!head)
        return false;
    if (head == a) {
        knob->assignments.store(a->nextRelative(), std::memory_order_release);
        return true;
    }
    for (ZqAssignment* previous = head; previous->nextRelative(); previous = previous->nextRelative()) {
        if (previous->nextRelative() == a) {
            previous->setNextRelative(a->nextRelative());
            return true;
        }
    }
    return false;
}

void ZqPatchAssignments::reapplyKnob(ZqAssignment* a)
{
    ZqPartChain* chain = a->getPartChainPointer();
    ZqKnobPosition* knob = chain ? knobOf(*chain, a->getParamIndex()) : nullptr;
    if (knob)
        m_host.setAssignmentDestination(chain, a->getParamIndex(), knob->value);
}

bool ZqPatchAssignments::unlinkFromSlot(std::atomic<ZqAssignment*>& slot, ZqAssignment* a)
{
    ZqAssignment* head = slot.load(std::memory_order_acquire);
    if (!a || !head)
        return false;
    if (head == a) {
        slot.store(a->next(), std::memory_order_release);
        return true;
    }
    for (ZqAssignment* previous = head; previous->next(); previous = previous->next()) {
        if (previous->next() == a) {
            previous->setNext(a->next());
            return true;
        }
    }
    return false;
}

int ZqPatchAssignments::stepsOf(ZqPartChain* chain, long paramIndex) const
{
    if (paramIndex == ZqAssignment::kMute || paramIndex == ZqAssignment::kSolo)
        return 1;
    const qkParameterInfo* info = m_host.assignmentParameterInfo(chain, paramIndex);
    return info && info->type ? info->type->numSteps() : 0;
}

void ZqPatchAssignments::createAssignment(int type, int index, int partIndex, long paramIndex, ZqAssignment::Mode mode,
    ZqAssignment* replaced, float min, float max)
{
    if (partIndex < -1 || partIndex >= m_host.assignmentNumParts() || !validSlot(type, index))
        return;
    ZqPartChain* chain = partIndex == -1 ? m_host.assignmentPatchChain() : m_host.assignmentPartChain(partIndex);
    if (!chain)
        return;
    auto a = std::make_unique<ZqAssignment>();
    a->setPartChainPointer(chain);
    a->setParamIndex(paramIndex);
    a->setMode(mode);
    a->setMin(min);
    a->setMax(max);

    const int steps = type == AssignDrumPad ? 1 : stepsOf(chain, paramIndex);
    if (replaced) {
        a->setMin(replaced->getMin());
        a->setMax(replaced->getMax());
        a->setActive(replaced->getActive());
        deleteAssignment(type, index, replaced);
    } else if (type == AssignKeyswitch) {
        if (steps == 1) {
            a->setMin(0.0f);
            a->setMax(1.0f);
            a->setMode(ZqAssignment::ModeCurrent);
        } else {
            const float current = m_host.assignmentCurrentValue(chain, paramIndex);
            a->setMin(current);
            a->setMax(current);
            a->setMode(ZqAssignment::ModeTrigger);
        }
    }

    std::atomic<ZqAssignment*>& slot = *slotOf(type, index);
    if ((type == AssignCC || type == AssignEdit) && !slot.load(std::memory_order_acquire) && !hasName(type, index)) {
        std::string name;
        if (a->isMuteOrSolo()) {
            name = chain->name;
        } else if (const qkParameterInfo* info = m_host.assignmentParameterInfo(chain, paramIndex)) {
            if (info->displayName)
                name = info->displayName;
        }
        setAssignmentSourceName(type, index, name.c_str());
    }
    ZqAssignment* installed = a.release();
    appendAssignment(slot, installed);

    const int code = 133 + type;
    m_host.notifyAssignmentChange(m_host.assignmentPatchChain(), code, paramIndex, 1);
    if (!isPatchChain(chain))
        m_host.notifyAssignmentChange(chain, code, paramIndex, 1);
}

bool ZqPatchAssignments::installAssignment(int type, int index, std::unique_ptr<ZqAssignment> a)
{
    std::atomic<ZqAssignment*>* slot = slotOf(type, index);
    if (!slot || !a)
        return false;
    appendAssignment(*slot, a.release());
    return true;
}

void ZqPatchAssignments::appendAssignment(std::atomic<ZqAssignment*>& slot, ZqAssignment* a)
{
    if (!a)
        return;
    a->setNext(nullptr);
    ZqAssignment* head = slot.load(std::memory_order_acquire);
    if (!head) {
        slot.store(a, std::memory_order_release);
    } else if (head->isDefault()) {
        // The whole default list goes; the audio thread may still be walking it.
        slot.store(a, std::memory_order_release);
        retire(head);
    } else {
        head->append(a);
    }
    if (a->getMode() == ZqAssignment::ModeRelative)
        linkRelative(a);
}

void ZqPatchAssignments::createRelativeAssignment(ZqAssignment* a)
{
    if (a)
        linkRelative(a);
}

void ZqPatchAssignments::deleteAssignment(int type, int index, ZqAssignment* a)
{
    std::atomic<ZqAssignment*>* slot = slotOf(type, index);
    if (!slot || !a || !unlinkFromSlot(*slot, a))
        return;
    ZqPartChain* chain = a->getPartChainPointer();
    const long paramIndex = a->getParamIndex();
    if (a->getMode() == ZqAssignment::ModeRelative && unlinkRelative(a))
        reapplyKnob(a);
    a->setNext(nullptr);
    retire(a);

    if (type == AssignKeyswitch)
        checkCurrentKeyswitch();
    else if (!slot->load(std::memory_order_acquire) && nameIndex(type, index) >= 0)
        setAssignmentSourceName(type, index, "");

    const int code = 133 + type;
    if (chain && !isPatchChain(chain))
        m_host.notifyAssignmentChange(chain, code, paramIndex, 0);
    m_host.notifyAssignmentChange(m_host.assignmentPatchChain(), code, paramIndex, 0);
}

void ZqPatchAssignments::deleteRelativeAssignment(ZqAssignment* a)
{
    if (a && unlinkRelative(a))
        reapplyKnob(a);
}

void ZqPatchAssignments::changeAssignmentType(int, int, ZqAssignment* a, ZqAssignment::Mode mode)
{
    if (!a)
        return;
    if (a->getMode() == ZqAssignment::ModeRelative && unlinkRelative(a))
        reapplyKnob(a);
    a->setMode(mode);
    if (mode == ZqAssignment::ModeRelative)
        linkRelative(a);
}

void ZqPatchAssignments::deleteAssignmentsOf(const ZqPartChain* chain)
{
    if (!chain)
        return;
    if (chain->knobPositions) {
        for (std::int32_t k = 0; k < chain->numParameters + 2; ++k)
            chain->knobPositions[static_cast<size_t>(k)].assignments.store(nullptr, std::memory_order_release);
    }
    for (std::atomic<ZqAssignment*>& slot : m_slots) {
        ZqAssignment* a = slot.load(std::memory_order_acquire);
        while (a) {
            ZqAssignment* following = a->next();
            if (a->getPartChainPointer() == chain && unlinkFromSlot(slot, a)) {
                // Relative ones aimed elsewhere leave their knob lists too.
                if (a->getMode() == ZqAssignment::ModeRelative)
                    unlinkRelative(a);
                a->setNext(nullptr);
                retire(a);
            }
            a = following;
        }
    }
}

void ZqPatchAssignments::deleteAssignments(int partIndex)
{
    deleteAssignmentsOf(m_host.assignmentPartChain(partIndex));
    m_host.resetSmartKnobTypes();
    checkCurrentKeyswitch();
}

void ZqPatchAssignments::dropDefaultList(int type, int index)
{
    std::atomic<ZqAssignment*>* slot = slotOf(type, index);
    ZqAssignment* head = slot ? slot->load(std::memory_order_acquire) : nullptr;
    if (head && head->isDefault()) {
        slot->store(nullptr, std::memory_order_release);
        retire(head);
    }
}

bool ZqPatchAssignments::ccIsAssigned(int slot) const
{
    return getFirstAssignment(AssignCC, slot) || m_host.learnPending();
}

long ZqPatchAssignments::findParamByName(qkDSP* part, const char* name)
{
    if (!name)
        return -1;
    if (part) {
        const long count = part->getNumParameters(true);
        for (long i = 0; i < count; ++i) {
            const qkParameterInfo* info = part->getParameterInfo(i);
            if (info && info->name && std::strcmp(info->name, name) == 0)
                return i;
        }
    }
    if (std::strcmp(name, "Mute") == 0)
        return ZqAssignment::kMute;
    if (std::strcmp(name, "Solo") == 0)
        return ZqAssignment::kSolo;
    return -1;
}

bool ZqPatchAssignments::hasName(int type, int index) const
{
    const int n = nameIndex(type, index);
    return n >= 0 && m_names[static_cast<size_t>(n)] && !m_names[static_cast<size_t>(n)]->empty();
}

void ZqPatchAssignments::checkCurrentKeyswitch()
{
    const int current = m_host.currentKeyswitch();
    if (current >= 0 && current < kKeyswitchSlots && !hasName(AssignKeyswitch, current)
        && !getFirstAssignment(AssignKeyswitch, current))
        m_host.clearCurrentKeyswitch();
}

const std::string* ZqPatchAssignments::storedSourceName(int type, int index) const
{
    const int n = nameIndex(type, index);
    if (n < 0 || !m_names[static_cast<size_t>(n)])
        return nullptr;
    return &*m_names[static_cast<size_t>(n)];
}

const char* ZqPatchAssignments::getAssignmentSourceName(int type, int index) const
{
    static const char* const knobDefaults[] = { "1", "2", "3", "4", "5", "6" };
    const std::string* stored = storedSourceName(type, index);
    if (stored)
        return stored->c_str();
    if (type == AssignEdit && validSlot(type, index))
        return knobDefaults[index];
    return nullptr;
}

void ZqPatchAssignments::setAssignmentSourceName(int type, int index, const char* name)
{
    const int n = nameIndex(type, index);
    if (n < 0)
        return;
    if (type == AssignKeyswitch && (!name || !*name) && !getFirstAssignment(type, index)
        && m_host.currentKeyswitch() == index)
        m_host.clearCurrentKeyswitch();
    if (type == AssignKeyswitch) {
        // What the audio thread reads of keyswitch names: one bit a slot.
        const std::uint32_t bit = 1u << index;
        if (name && *name)
            m_namedKeyswitches.fetch_or(bit, std::memory_order_release);
        else
            m_namedKeyswitches.fetch_and(~bit, std::memory_order_release);
    }
    std::optional<std::string>& stored = m_names[static_cast<size_t>(n)];
    if (!name) {
        stored.reset();
        return;
    }
    if (type == AssignEdit && name[0] == static_cast<char>('1' + index) && name[1] == '\0') {
        stored.reset();
        return;
    }
    stored = std::string(name);
}

void ZqPatchAssignments::handleAssignments(ZqAssignment* list, float value) noexcept
{
    for (ZqAssignment* a = list; a; a = a->next()) {
        const float r = a->apply(value);
        ZqPartChain* chain = a->getPartChainPointer();
        if (!chain)
            continue;
        if (a->getMode() == ZqAssignment::ModeRelative) {
            if (a->getActive()) {
                if (const ZqKnobPosition* knob = knobOf(*chain, a->getParamIndex()))
                    m_host.setAssignmentDestination(chain, a->getParamIndex(), knob->value);
            }
        } else if (r != -1.0f) {
            m_host.setAssignmentDestination(chain, a->getParamIndex(), r);
        }
    }
    m_host.assignmentsHandled();
}

void ZqPatchAssignments::handleSlot(int type, int index, float value) noexcept
{
    handleAssignments(getFirstAssignment(type, index), value);
}

void ZqPatchAssignments::setAutoLaneValue(int lane, float value) noexcept
{
    if (m_autoLaneTap)
        m_autoLaneTap(m_autoLaneTapContext, lane, value);
    handleSlot(AssignAutoLane, lane, value);
}

void ZqPatchAssignments::enableAutoLane(int lane, bool on)
{
    ZqAssignment* head = getFirstAssignment(AssignAutoLane, lane);
    for (ZqAssignment* a = head; a; a = a->next()) {
        if (on) {
            a->setActive(true);
        } else if (a->getActive()) {
            // The lane lets go at its middle value before it stops driving.
            const float r = a->apply(0.5f);
            if (ZqPartChain* chain = a->getPartChainPointer(); chain && r != -1.0f)
                m_host.setAssignmentDestination(chain, a->getParamIndex(), r);
            a->setActive(false);
        }
    }
    if (!on && head)
        m_host.assignmentsHandled();
}

void ZqPatchAssignments::resetDefaultAssignments(const std::array<int, 6>& knobCCs)
{
    for (int cc = 0; cc < kCCSlots; ++cc)
        dropDefaultList(AssignCC, cc);
    setDefaultAssignments(knobCCs);
}

void ZqPatchAssignments::setDefaultAssignments(const std::array<int, 6>& knobCCs)
{
    ZqPartChain* patch = m_host.assignmentPatchChain();
    auto add = [&](int cc, long parameter, ZqAssignment::Mode mode, float min) {
        std::atomic<ZqAssignment*>* slot = slotOf(AssignCC, cc);
        if (!slot)
            return;
        auto a = std::make_unique<ZqAssignment>();
        a->setPartChainPointer(patch);
        a->setParamIndex(parameter);
        a->setMode(mode);
        a->setMin(min);
        a->setDefault(true);
        ZqAssignment* head = slot->load(std::memory_order_acquire);
        if (head && !head->isDefault())
            return; // an explicit list keeps its slot
        if (!head && storedSourceName(AssignCC, cc))
            return; // a source named (or emptied) on purpose takes no default
        if (head)
            head->append(a.release());
        else
            slot->store(a.release(), std::memory_order_release);
    };
    add(5, kGlideTime, ZqAssignment::ModeNormal, 0.0f);
    add(7, kLevel, ZqAssignment::ModeNormal, 0.0f);
    add(10, kPan, ZqAssignment::ModeNormal, 0.0f);
    add(65, kGlideMode, ZqAssignment::ModeSwitch, 0.33333334f);
    for (size_t k = 0; k < knobCCs.size(); ++k)
        add(knobCCs[k], kEdit1 + static_cast<long>(k), ZqAssignment::ModeNormal, 0.0f);
}
