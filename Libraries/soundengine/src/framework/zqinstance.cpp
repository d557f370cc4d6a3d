#include "soundengine/framework/zqinstance.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqparametertypes.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqpatchparameters.h"
#include "soundengine/framework/zqutils.h"
#include "soundengine/framework/zqxml.h"
#include "soundengine/framework/soundenginelogging.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

using PP = ZqPatchParameters;

// The patch-level parameters a new patch takes over from the one it replaces.
constexpr int kCarriedParameters[] = { 0, 1, 3, 4, 5, 20, 21, 76, 112 };

struct InstanceTypes {
    qkParameterTypeInt transpose { -24, 24, "semi" };
    qkParameterTypeInt polyphony { 32, 1024 };
    qkParameterTypeInt cc { 0, 119 };
    qkParameterTypeString octave { "60|C3|C4", -1 };
    qkParameterTypeFloat cpu { 20.0f, 90.0f, "%.0f", "%" };
};

const InstanceTypes& instanceTypes()
{
    static const InstanceTypes* const types = new InstanceTypes; // process-wide, never destroyed
    return *types;
}

std::array<qkParameterInfo, ZqInstance::kNumInstanceParameterNames> buildInstanceTable()
{
    const InstanceTypes& t = instanceTypes();
    using P = ZqParameterTypes;
    std::array<qkParameterInfo, ZqInstance::kNumInstanceParameterNames> rows {};
    auto row = [&](int i, const char* name, const char* label, float value, const qkParameterType* type) {
        rows[static_cast<size_t>(i)] = qkParameterInfo(i, name, 0, value, label, type, nullptr, 0);
    };
    row(0, "MasterVolume", "Master Volume", 0.5f, &P::P_Level());
    row(1, "MasterFineTune", "Master Fine Tune", 0.5f, &P::P_FineTune());
    row(2, "MasterTranspose", "Master Transpose", 0.5f, &t.transpose);
    row(3, "MaxPolyphony", "Max Polyphony", 1.0f, &t.polyphony);
    row(4, "BypassAllFX", "Bypass All Effects", 0.0f, &P::P_OffOn());
    row(5, "Knob1DefaultCC", "Smart Knob 1 CC", 0.7647059f, &t.cc);
    row(6, "Knob2DefaultCC", "Smart Knob 2 CC", 0.7815126f, &t.cc);
    row(7, "Knob3DefaultCC", "Smart Knob 3 CC", 0.6218488f, &t.cc);
    row(8, "Knob4DefaultCC", "Smart Knob 4 CC", 0.5966387f, &t.cc);
    row(9, "Knob5DefaultCC", "Smart Knob 5 CC", 0.6134454f, &t.cc);
    row(10, "Knob6DefaultCC", "Smart Knob 6 CC", 0.605042f, &t.cc);
    row(11, "KeyswitchStart", "Keyswitch Start", 0.1889764f, &P::P_KeyRange());
    row(12, "KeyswitchDrums", "Keyswitch Start (Drums)", 0.6614173f, &P::P_KeyRange());
    row(13, "OctaveDisplay", "Label Middle C as", 0.5f, &t.octave);
    row(14, "MaxCPUUsage", "Max CPU Usage", 1.0f, &t.cpu);
    static const char* const groups[8] = { "ViewGroupName1", "ViewGroupName2", "ViewGroupName3", "ViewGroupName4",
        "ViewGroupName5", "ViewGroupName6", "ViewGroupName7", "ViewGroupName8" };
    for (int g = 0; g < 8; ++g)
        row(15 + g, groups[g], nullptr, 0.0f, nullptr);
    return rows;
}

const std::array<qkParameterInfo, ZqInstance::kNumInstanceParameterNames>& instanceTable()
{
    static const auto rows = buildInstanceTable();
    return rows;
}

// A normalised value from outside: NaN takes the default, the rest is pinned to 0..1.
float normalised(float value, float fallback)
{
    if (std::isnan(value))
        return fallback;
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

} // namespace

// --- ZqPatchChain ------------------------------------------------------------------------------

ZqPatchChain::ZqPatchChain(std::unique_ptr<ZqPatch> patch, ZqPatchChain* next)
    : m_patch(std::move(patch))
    , m_next(next)
{
}

ZqPatchChain::~ZqPatchChain() = default;

bool ZqPatchChain::setState(const ZqPatch* patch, State state)
{
    for (ZqPatchChain* element = this; element; element = element->next()) {
        if (element->patch() != patch)
            continue;
        element->storeState(state);
        if (state == FadingOut && element->patch())
            element->patch()->setParameter(PP::Disabled, 1.0f);
        return true;
    }
    return false;
}

// --- ZqInstance --------------------------------------------------------------------------------

ZqInstance::ZqInstance(const ZqStreamInfo& streamInfo, const ZqPartFactory* factory, ZqContent* content,
    qkDSP_Parent* parent, qkStreamInfo* stream)
    : qkDSP(parent, stream)
    , m_streamInfo(streamInfo)
    , m_factory(factory ? *factory : ZqPartFactory::builtIn())
    , m_ownContent(content ? nullptr : std::make_unique<ZqContent>())
    , m_content(content ? content : m_ownContent.get())
    , m_voiceManager(std::make_unique<ZqVoiceManager>())
    , m_streamManager(std::make_unique<ZqStreamManager>())
{
    if (stream && stream->getSampleRate() > 0.0f)
        m_sampleRate = stream->getSampleRate();
    ZqLOG(1, "instance %p", static_cast<void*>(this));
    computeCpuBudgets();
    for (int i = 0; i < kNumInstanceParameters; ++i)
        setInstanceParameter(i, instanceTable()[static_cast<size_t>(i)].defaultValue);
}

ZqInstance::~ZqInstance()
{
    ZqLOG(1, "~instance %p", static_cast<void*>(this));
    for (std::atomic<ZqPatchChain*>* list : { &m_incoming, &m_active, &m_retired }) {
        ZqPatchChain* element = list->exchange(nullptr);
        while (element) {
            ZqPatchChain* following = element->next();
            delete element;
            m_destroyed.fetch_add(1, std::memory_order_relaxed);
            element = following;
        }
    }
    m_pendingPatch = nullptr;
}

const qkParameterInfo* ZqInstance::getInstanceParameterInfo(long index)
{
    if (index < 0 || index >= kNumInstanceParameterNames)
        return nullptr;
    return &instanceTable()[static_cast<size_t>(index)];
}

std::unique_ptr<ZqPatch> ZqInstance::createPatch(const char* text, long length)
{
    return makePatch(text, length, m_voiceManager.get());
}

std::unique_ptr<ZqPatch> ZqInstance::createOfflinePatch(const char* text, long length)
{
    if (!m_offlineVoiceManager)
        m_offlineVoiceManager = std::make_unique<ZqVoiceManager>();
    std::unique_ptr<ZqPatch> patch = makePatch(text, length, m_offlineVoiceManager.get());
    // Its parts write only what their renderer hands them: the part sends and
    // outputs are the live streams' buffers, sized for the audio thread's blocks.
    if (patch) {
        patch->setParameter(PP::PartSends, 0.0f);
        patch->setParameter(PP::PartOutputs, 0.0f);
    }
    return patch;
}

std::unique_ptr<ZqPatch> ZqInstance::makePatch(const char* text, long length, ZqVoiceManager* voices)
{
    if (!text || length <= 0 || length > ZqPatch::kMaxTextSize) {
        qCWarning(log_vantor_engine) << "A patch text of" << length << "bytes is refused";
        return nullptr;
    }
    auto patch = std::make_unique<ZqPatch>(this, getStreamInfo(), m_content, voices, m_streamManager.get(), &m_factory);
    m_pendingPatch = patch.get();
    if (!patch->setData(qkFourCC("chnk"), text, length)) {
        patch.reset(); // ~ZqPatch forgets it as the pending patch
        return nullptr;
    }
    m_created.fetch_add(1, std::memory_order_relaxed);
    if (m_knobDefaultCC != ZqPatchAssignments::kDefaultKnobCCs)
        patch->assignments().resetDefaultAssignments(m_knobDefaultCC);
    patch->setParameter(PP::MasterVolume, m_masterVolume);
    patch->setParameter(PP::MasterFineTune, m_masterFineTune);
    patch->setParameter(PP::MasterTranspose, m_masterTranspose);
    patch->setParameter(PP::BypassAllFX, m_bypassAllFX);
    patch->setParameter(PP::SoloActive, soloActive() ? 1.0f : 0.0f);
    return patch;
}

std::unique_ptr<ZqPatch> ZqInstance::createPatch(const char* path)
{
    ZqContentItem* item = m_content->load(path, false, false);
    if (!item)
        return nullptr;
    // The file's bytes need no terminator: the reader takes the length.
    std::unique_ptr<ZqPatch> patch = createPatch(item->data(), static_cast<long>(item->size()));
    item->release();
    return patch;
}

void ZqInstance::patchGone(const ZqPatch* patch) noexcept
{
    if (patch == m_pendingPatch)
        m_pendingPatch = nullptr;
}

void ZqInstance::insertPatch(std::unique_ptr<ZqPatch> patch)
{
    if (!patch)
        return;
    patch->reset(nullptr);
    if (patch.get() == m_pendingPatch)
        m_pendingPatch = nullptr;
    auto* element = new ZqPatchChain(std::move(patch), nullptr);
    ZqPatchChain* head = m_incoming.load(std::memory_order_acquire);
    do {
        element->setNext(head);
    } while (!m_incoming.compare_exchange_weak(head, element, std::memory_order_acq_rel));
    m_chainDirty.store(true, std::memory_order_release);
}

bool ZqInstance::destroyPatch(const ZqPatch* patch, bool immediately)
{
    const ZqPatchChain::State state = immediately ? ZqPatchChain::ToBeRemoved : ZqPatchChain::FadingOut;
    bool found = false;
    for (std::atomic<ZqPatchChain*>* list : { &m_incoming, &m_active }) {
        ZqPatchChain* head = list->load(std::memory_order_acquire);
        if (!found && head)
            found = head->setState(patch, state);
    }
    m_chainDirty.store(true, std::memory_order_release);
    return found;
}

bool ZqInstance::setPatchSlot(int slot, std::unique_ptr<ZqPatch> patch, bool carry, bool immediately)
{
    if (slot < 0 || slot >= kMaxPatchSlots) {
        qCWarning(log_vantor_engine) << "No patch slot" << slot << "in a sound-engine instance";
        return false;
    }
    if (slot >= m_slotCount)
        m_slotCount = slot + 1;
    ZqPatch* old = m_slots[static_cast<size_t>(slot)];
    if (patch) {
        if (old && carry) {
            for (const int parameter : kCarriedParameters)
                patch->setParameter(parameter, old->getParameter(parameter));
        }
        m_slots[static_cast<size_t>(slot)] = patch.get();
        insertPatch(std::move(patch));
    } else {
        m_slots[static_cast<size_t>(slot)] = nullptr;
    }
    if (old)
        destroyPatch(old, immediately);
    return true;
}

void ZqInstance::movePatchSlot(int from, int to, bool shift)
{
    if (from < 0 || to < 0 || from == to || from >= m_slotCount || to >= kMaxPatchSlots)
        return;
    ZqPatch* moved = m_slots[static_cast<size_t>(from)];
    m_slots[static_cast<size_t>(from)] = nullptr;
    if (shift && to < from) {
        for (int s = from; s > to; --s)
            m_slots[static_cast<size_t>(s)] = m_slots[static_cast<size_t>(s - 1)];
    } else if (shift && to < m_slotCount) {
        for (int s = from; s < to; ++s)
            m_slots[static_cast<size_t>(s)] = m_slots[static_cast<size_t>(s + 1)];
    } else if (shift) {
        for (int s = from; s + 1 < m_slotCount; ++s)
            m_slots[static_cast<size_t>(s)] = m_slots[static_cast<size_t>(s + 1)];
        m_slots[static_cast<size_t>(m_slotCount - 1)] = nullptr;
    }
    // The moved patch is live already: it takes the place (and the carried
    // parameters of a patch it displaces) without being inserted again.
    ZqPatch* displaced = m_slots[static_cast<size_t>(to)];
    if (displaced && moved && displaced != moved) {
        for (const int parameter : kCarriedParameters)
            moved->setParameter(parameter, displaced->getParameter(parameter));
        destroyPatch(displaced, false);
    }
    m_slots[static_cast<size_t>(to)] = moved;
    if (to >= m_slotCount)
        m_slotCount = to + 1;
}

ZqPatch* ZqInstance::patchSlot(int slot) const
{
    if (slot < 0 || slot >= m_slotCount)
        return nullptr;
    return m_slots[static_cast<size_t>(slot)];
}

int ZqInstance::usedSlots() const
{
    int used = 0;
    for (int s = 0; s < m_slotCount; ++s) {
        if (m_slots[static_cast<size_t>(s)])
            used = s + 1;
    }
    return m_slotCount > used ? m_slotCount : used;
}

template <typename Fn> void ZqInstance::forEachUsedSlot(Fn&& fn) const
{
    for (int s = 0; s < m_slotCount; ++s) {
        if (ZqPatch* patch = m_slots[static_cast<size_t>(s)])
            fn(*patch);
    }
}

template <typename Fn> void ZqInstance::forEachLivePatch(Fn&& fn) const
{
    for (const std::atomic<ZqPatchChain*>* list : { &m_incoming, &m_active }) {
        for (ZqPatchChain* element = list->load(std::memory_order_acquire); element; element = element->next()) {
            if (element->state() != ZqPatchChain::ToBeRemoved && element->patch())
                fn(*element->patch());
        }
    }
}

void ZqInstance::computeCpuBudgets()
{
    const double pct = instanceTypes().cpu.value2float(m_maxCpuUsage);
    const double frequency = static_cast<double>(ZqQueryPerformanceFrequency());
    m_cpuBudgetPerFrame = static_cast<std::int64_t>(pct * frequency * 0.01 / m_sampleRate);
    m_cpuHardBudgetPerFrame = static_cast<std::int64_t>((pct + 10.0) * frequency * 0.01 / m_sampleRate);
}

void ZqInstance::setInstanceParameter(long index, float value)
{
    const qkParameterInfo* info = getInstanceParameterInfo(index);
    if (!info || index >= kNumInstanceParameters)
        return;
    value = normalised(value, info->defaultValue);
    const int integer = info->type ? info->type->value2int(value) : 0;
    switch (index) {
    case MasterVolume:
        m_masterVolume = value;
        forEachLivePatch([&](ZqPatch& patch) { patch.setParameter(PP::MasterVolume, value); });
        break;
    case MasterFineTune:
        m_masterFineTune = value;
        forEachLivePatch([&](ZqPatch& patch) { patch.setParameter(PP::MasterFineTune, value); });
        break;
    case MasterTranspose:
        m_masterTranspose = value;
        forEachLivePatch([&](ZqPatch& patch) { patch.setParameter(PP::MasterTranspose, value); });
        break;
    case MaxPolyphony:
        m_voiceManager->setMaxPolyphony(PP::isFaltrinFree() ? 64 : integer);
        break;
    case BypassAllFX:
        m_bypassAllFX = value;
        forEachLivePatch([&](ZqPatch& patch) { patch.setParameter(PP::BypassAllFX, value); });
        break;
    case KeyswitchStart:
        m_keyswitchStart = integer;
        break;
    case KeyswitchDrums:
        m_keyswitchDrums = integer;
        break;
    case OctaveDisplay:
        m_octaveDisplay = integer;
        qkParameterTypeNote::setOctaveNumbering(integer == 0 ? 0 : (integer == 1 ? 3 : 4));
        break;
    case MaxCPUUsage:
        m_maxCpuUsage = value;
        computeCpuBudgets();
        m_maxFrames = 0;
        m_lastRenderTicks = 0;
        break;
    default: // the six smart knob controllers
        m_knobDefaultCC[static_cast<size_t>(index - Knob1DefaultCC)] = integer;
        break;
    }
}

float ZqInstance::getInstanceParameter(long index) const
{
    const qkParameterInfo* info = getInstanceParameterInfo(index);
    if (!info || index >= kNumInstanceParameters)
        return 0.0f;
    switch (index) {
    case MasterVolume:
        return m_masterVolume;
    case MasterFineTune:
        return m_masterFineTune;
    case MasterTranspose:
        return m_masterTranspose;
    case BypassAllFX:
        return m_bypassAllFX;
    case MaxCPUUsage:
        return m_maxCpuUsage;
    case MaxPolyphony:
        return info->type->int2value(m_voiceManager->getMaxPolyphony());
    case KeyswitchStart:
        return info->type->int2value(m_keyswitchStart);
    case KeyswitchDrums:
        return info->type->int2value(m_keyswitchDrums);
    case OctaveDisplay:
        return info->type->int2value(m_octaveDisplay);
    default:
        return info->type->int2value(m_knobDefaultCC[static_cast<size_t>(index - Knob1DefaultCC)]);
    }
}

void ZqInstance::recomputeSolo() noexcept
{
    bool soloed = false;
    forEachLivePatch([&](ZqPatch& patch) { soloed = soloed || patch.getParameter(PP::Solo) >= 0.5f; });
    if (m_soloActive.exchange(soloed, std::memory_order_relaxed) == soloed)
        return;
    forEachLivePatch([&](ZqPatch& patch) { patch.setParameter(PP::SoloActive, soloed ? 1.0f : 0.0f); });
}

bool ZqInstance::setData(long id, const void* data, long size)
{
    if (id >= ViewGroupName1 && id < ViewGroupName1 + 8) {
        std::optional<std::string>& name = m_viewGroupNames[static_cast<size_t>(id - ViewGroupName1)];
        if (!data) {
            name.reset();
        } else {
            // At most `size` bytes, up to a terminator.
            const char* text = static_cast<const char*>(data);
            const size_t bounded = size > 0 ? strnlen(text, static_cast<size_t>(size)) : std::strlen(text);
            name = std::string(text, bounded);
        }
        return true;
    }
    if (id == kInstanceXmlId) {
        readInstanceXml(static_cast<const char*>(data), size);
        return true;
    }
    if (id == kSoloId) {
        recomputeSolo();
        return true;
    }
    if (id == kRelocateSampleId || id == kDeleteSampleId)
        return offerSampleChange(id, data, size);
    if (id == kAuxOutputId) {
        if (!data || size < static_cast<long>(2 * sizeof(std::int32_t)))
            return false;
        std::int32_t record[2] = {};
        std::memcpy(record, data, sizeof record);
        (void)m_streamManager->outputChannelConnected(record[0], record[1] != 0);
        return true;
    }
    return qkDSP::setData(id, data, size);
}

bool ZqInstance::offerSampleChange(long id, const void* data, long size)
{
    if (!data || size < static_cast<long>(sizeof(ZqContent::SampleToRelocate)))
        return false;
    bool taken = false;
    if (id == kRelocateSampleId)
        taken = m_content->relocateSample(static_cast<const ZqContent::SampleToRelocate*>(data));
    auto offer = [&](ZqPatch& patch) { taken = patch.setData(id, data, size) || taken; };
    forEachUsedSlot(offer);
    if (m_pendingPatch)
        offer(*m_pendingPatch);
    return taken;
}

const char* ZqInstance::joinSampleLists(long id, long& size)
{
    // Each slot's list goes in front of those gathered before it.
    ZqContent::SampleList* head = nullptr;
    forEachUsedSlot([&](ZqPatch& patch) {
        long length = 0;
        const char* answer = patch.getData(id, length);
        if (!answer || length != static_cast<long>(sizeof(void*)))
            return;
        auto* list = reinterpret_cast<ZqContent::SampleList*>(const_cast<char*>(answer));
        ZqContent::SampleList* tail = list;
        while (tail->next)
            tail = tail->next;
        tail->next = head;
        head = list;
    });
    size = head ? static_cast<long>(sizeof(void*)) : 0;
    return reinterpret_cast<const char*>(head);
}

const char* ZqInstance::getData(long id, long& size)
{
    size = 0;
    if (id >= ViewGroupName1 && id < ViewGroupName1 + 8) {
        const std::optional<std::string>& name = m_viewGroupNames[static_cast<size_t>(id - ViewGroupName1)];
        if (!name)
            return nullptr;
        size = static_cast<long>(name->size() + 1);
        return name->c_str();
    }
    if (id == kInstanceXmlId) {
        int length = 0;
        m_instanceXml = writeInstanceXml(length);
        size = m_instanceXml ? length : 0;
        return m_instanceXml.get();
    }
    if (id == kLoadedSamplesId || id == kMissingSamplesId)
        return joinSampleLists(id, size);
    if (const char* answer = m_hostAnswers.get(id, size))
        return answer;
    return qkDSP::getData(id, size);
}

void ZqInstance::followMasterGroove()
{
    // The scaled template of the first master groove part of a live patch.
    const char* groove = nullptr;
    long size = 0;
    forEachLivePatch([&](ZqPatch& patch) {
        for (int i = 0; !groove && i < patch.numParts(); ++i) {
            if (patch.getPartType(i) != kMasterGrooveType)
                continue;
            if (qkDSP* part = patch.getPartPointer(i)) {
                groove = part->getData(kScaledGrooveId, size);
                if (size != ZqHostAnswers::kMaxBytes)
                    groove = nullptr;
            }
        }
    });
    if (m_hostAnswers.holds(kMasterGrooveId, groove, groove ? size : 0))
        return;
    (void)m_hostAnswers.set(kMasterGrooveId, groove, groove ? size : 0);
    // The sequencers that follow the groove fetch it again.
    forEachLivePatch([](ZqPatch& patch) { (void)patch.setData(kNewGrooveId, nullptr, 0); });
}

std::unique_ptr<char[]> ZqInstance::writeInstanceXml(int& length) const
{
    ZqXML root("ZqInstance", nullptr, false);
    root.append(ZqXML::kAsLastChild, "MasterVolume", "%.4f", static_cast<double>(m_masterVolume));
    root.append(ZqXML::kAsLastChild, "MasterFineTune", "%.4f", static_cast<double>(m_masterFineTune));
    root.append(ZqXML::kAsLastChild, "MasterTranspose", "%.4f", static_cast<double>(m_masterTranspose));
    root.append(ZqXML::kAsLastChild, "MaxPolyphony", "%.4f", static_cast<double>(getInstanceParameter(MaxPolyphony)));
    root.append(ZqXML::kAsLastChild, "MaxCPUUsage", "%.4f", static_cast<double>(m_maxCpuUsage));
    for (int g = 0; g < 8; ++g) {
        if (const std::optional<std::string>& name = m_viewGroupNames[static_cast<size_t>(g)])
            root.appendString(ZqXML::kAsLastChild, instanceTable()[static_cast<size_t>(15 + g)].name, name->c_str());
    }
    return root.writeData(length, nullptr, nullptr, false);
}

void ZqInstance::readInstanceXml(const char* text, long length)
{
    if (!text || length > ZqXML::kMaxTextBytes)
        return;
    const std::unique_ptr<ZqXML> root = ZqXML::readData(text, static_cast<int>(length));
    if (!root || !root->is("ZqInstance"))
        return;
    for (const ZqXML* child = root->child(); child; child = child->next()) {
        if (child->isAttribute())
            continue;
        for (int i = 0; i < kNumInstanceParameterNames; ++i) {
            const qkParameterInfo& info = instanceTable()[static_cast<size_t>(i)];
            if (!child->is(info.name))
                continue;
            if (i < kNumInstanceParameters)
                setInstanceParameter(i, child->text() ? child->getFloat(info.defaultValue) : info.defaultValue);
            else
                setData(i, child->text(), child->text() ? static_cast<long>(std::strlen(child->text()) + 1) : 0);
        }
    }
}

bool ZqInstance::universalSysEx(const unsigned char* message, long length) noexcept
{
    // F0 7F 7F 04 id lsb msb: universal real-time device control.
    if (length >= 7 && message[1] == 0x7F && message[2] == 0x7F && message[3] == 0x04) {
        const int id = message[4];
        const int lsb = message[5];
        const int msb = message[6];
        if (id >= 0x80 || lsb >= 0x80 || msb >= 0x80)
            return false;
        const int v = msb * 128 + lsb;
        if (id == 1) {
            m_sysExVolume.store(static_cast<float>(v) * (16385.0f / 268435456.0f), std::memory_order_relaxed);
            m_sysExPending.fetch_or(1u, std::memory_order_release);
        } else if (id == 3) {
            m_sysExFineTune.store(static_cast<float>(v) * (1.0f / 16384.0f), std::memory_order_relaxed);
            m_sysExPending.fetch_or(2u, std::memory_order_release);
        } else if (id == 4) {
            const float t = static_cast<float>(msb - 40) * 0.020833334f;
            m_sysExTranspose.store(t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t), std::memory_order_relaxed);
            m_sysExPending.fetch_or(4u, std::memory_order_release);
        }
        return true;
    }
    // F0 7E 7F 09 m: General MIDI system on/off.
    if (length >= 5 && message[1] == 0x7E && message[2] == 0x7F && message[3] == 0x09) {
        setGeneralMidiLevel(message[4] == 2 ? 0 : (message[4] == 3 ? 2 : 1));
        return true;
    }
    return false;
}

bool ZqInstance::midi(const unsigned char* message, long length, int port, bool) noexcept
{
    if (!message || length < 1)
        return false;
    const int status = message[0];
    const int channel = status & 0x0F;
    ChannelRecord& record = m_programs[static_cast<size_t>(channel)];
    switch (status & 0xF0) {
    case 0xB0:
        if (length >= 3 && message[1] == 0) {
            record.bankSelect = (record.bankSelect & 0x7F) | (message[2] & 0x7F) * 128;
            return true;
        }
        if (length >= 3 && message[1] == 32) {
            record.bankSelect = (record.bankSelect & 0x3F80) + (message[2] & 0x7F);
            return true;
        }
        break;
    case 0xC0:
        if (length >= 2) {
            record.pendingBank = record.bankSelect;
            record.pendingProgram.store(message[1] & 0x7F, std::memory_order_relaxed);
            m_programChangeCount.fetch_add(1, std::memory_order_release);
        }
        return true;
    case 0xF0:
        if (status != 0xF0)
            return false;
        if (universalSysEx(message, length))
            return true;
        break;
    default:
        break;
    }
    for (ZqPatchChain* element = m_active.load(std::memory_order_acquire); element; element = element->next()) {
        if (element->state() != ZqPatchChain::ToBeRemoved && element->patch())
            (void)element->patch()->receiveMidi(message, length, port);
    }
    return true;
}

long ZqInstance::midi(const unsigned char* message)
{
    return midi(message, 0, true);
}

long ZqInstance::midi(const unsigned char* message, int port, bool live)
{
    // A channel message: its three bytes; a SysEx's own length is unknown here.
    const long length = message && message[0] == 0xF0 ? 1 : 3;
    return midi(message, length, port, live) ? 1 : 0;
}

void ZqInstance::reset(qkStreamInfo* streamInfo)
{
    qkDSP::reset(streamInfo);
    qkStreamInfo* stream = getStreamInfo();
    if (stream) {
        const int outputs = stream->getNumOutputChannels();
        m_streamManager->setHostOutputCount(outputs);
        const int main = std::max(0, std::min(m_streamInfo.outputChannels, ZqStreamManager::kSlots));
        const int second = std::max(0, std::min(m_streamInfo.inputChannels, ZqStreamManager::kSlots));
        if (stream->getMaxFrames() > 0 && m_streamManager->reset(stream->getMaxFrames(), main, second))
            m_tempBuffers = m_streamManager->getTempBuffers(ZqStreamManager::PatchMix);
        if (stream->getSampleRate() > 0.0f)
            m_sampleRate = stream->getSampleRate();
    }
    forEachLivePatch([&](ZqPatch& patch) { patch.reset(stream); });
    computeCpuBudgets();
    m_maxFrames = 0;
    m_lastRenderTicks = 0;
}

void ZqInstance::resync(long flags, double beat)
{
    for (ZqPatchChain* element = m_active.load(std::memory_order_acquire); element; element = element->next())
        element->patch()->resync(flags, beat);
}

void ZqInstance::repitch()
{
    for (ZqPatchChain* element = m_active.load(std::memory_order_acquire); element; element = element->next())
        element->patch()->repitch();
}

void ZqInstance::beforePostRender(long, long) noexcept { }

void ZqInstance::midiProgramChange(int, int, int, bool) { }

void ZqInstance::setGeneralMidiLevel(int) { }

void ZqInstance::retire(ZqPatchChain* element, ZqPatchChain* previous) noexcept
{
    // Only the renderer relinks the active list, so plain stores unlink.
    if (previous)
        previous->setNext(element->next());
    else
        m_active.store(element->next(), std::memory_order_release);
    element->storeState(ZqPatchChain::ToBeRemoved);
    // Read before the push: once on the retired list the idle thread may free it.
    const bool soloed = element->patch() && element->patch()->isSoloed();
    ZqPatchChain* head = m_retired.load(std::memory_order_acquire);
    do {
        element->setNext(head);
    } while (!m_retired.compare_exchange_weak(head, element, std::memory_order_acq_rel));
    m_retiredCount.fetch_add(1, std::memory_order_relaxed);
    // A soloed patch that leaves may end the instance's solo.
    if (soloed)
        recomputeSolo();
}

void ZqInstance::updatePatchChain() noexcept
{
    m_chainDirty.store(false, std::memory_order_release);
    // Splice the patches the idle thread handed over in front of the active ones.
    if (ZqPatchChain* taken = m_incoming.exchange(nullptr, std::memory_order_acq_rel)) {
        ZqPatchChain* tail = taken;
        while (ZqPatchChain* following = tail->next())
            tail = following;
        tail->setNext(m_active.load(std::memory_order_acquire));
        m_active.store(taken, std::memory_order_release);
    }
    ZqPatchChain* previous = nullptr;
    ZqPatchChain* element = m_active.load(std::memory_order_acquire);
    while (element) {
        ZqPatchChain* following = element->next();
        switch (element->state()) {
        case ZqPatchChain::New:
            element->patch()->resync(0x68, 0.0);
            element->storeState(ZqPatchChain::Active);
            previous = element;
            break;
        case ZqPatchChain::FadingOut:
            if (element->patch()->getNumActiveParts() != 0) {
                m_chainDirty.store(true, std::memory_order_release);
                previous = element;
                break;
            }
            retire(element, previous);
            break;
        case ZqPatchChain::ToBeRemoved:
            retire(element, previous);
            break;
        default:
            previous = element;
            break;
        }
        element = following;
    }
}

void ZqInstance::beginBlock() noexcept
{
    // The guard: the last block's duration against the largest block's budget.
    if (m_lastRenderTicks > m_maxFrames * m_cpuBudgetPerFrame && m_voiceManager->getCurrentPolyphony() > 0)
        m_voiceManager->limitToCurrentPolyphony(true, m_lastRenderTicks <= m_maxFrames * m_cpuHardBudgetPerFrame);
    else
        m_voiceManager->limitToCurrentPolyphony(false, true);
}

void ZqInstance::endBlock(std::int64_t t0, long frames) noexcept
{
    m_lastRenderTicks = ZqQueryPerformanceCounter() - t0;
    if (frames > m_maxFrames)
        m_maxFrames = frames;
}

void ZqInstance::renderPatches(int frames) noexcept
{
    beginBlock();
    const std::int64_t t0 = ZqQueryPerformanceCounter();
    if (m_chainDirty.load(std::memory_order_acquire))
        updatePatchChain();
    for (ZqPatchChain* element = m_active.load(std::memory_order_acquire); element; element = element->next())
        element->patch()->render(frames);
    endBlock(t0, frames);
}

void ZqInstance::render(float** inputs, float** outputs, long frames, long& flags, long offset)
{
    if (!m_tempBuffers) {
        renderPatches(static_cast<int>(frames));
        return;
    }
    if (frames < 0 || offset < 0 || offset + frames > m_streamManager->maxFrames()) {
        // The working buffers and buses hold the maximum alone: nothing past it is written.
        for (int c = 0; outputs && frames > 0 && offset >= 0 && c < m_streamManager->mainChannels(); ++c)
            if (outputs[c])
                std::fill(outputs[c] + offset, outputs[c] + offset + frames, 0.0f);
        flags |= kFlagOutputSilent;
        m_refusedBlocks.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    beginBlock();
    const std::int64_t t0 = ZqQueryPerformanceCounter();
    if (m_chainDirty.load(std::memory_order_acquire))
        updatePatchChain();
    const int n = static_cast<int>(frames);
    const int at = static_cast<int>(offset);
    m_streamManager->preRender(inputs, outputs, n, at);
    for (ZqPatchChain* element = m_active.load(std::memory_order_acquire); element; element = element->next()) {
        long patchFlags = flags | kFlagInputsSilent;
        element->patch()->render(m_tempBuffers, m_tempBuffers, frames, patchFlags, offset);
    }
    beforePostRender(frames, offset);
    m_streamManager->postRender(inputs, outputs, n, at);
    endBlock(t0, frames);
}

void ZqInstance::applyUniversalSysEx()
{
    const unsigned pending = m_sysExPending.exchange(0, std::memory_order_acq_rel);
    if (pending & 1u)
        setInstanceParameter(MasterVolume, m_sysExVolume.load(std::memory_order_relaxed));
    if (pending & 2u)
        setInstanceParameter(MasterFineTune, m_sysExFineTune.load(std::memory_order_relaxed));
    if (pending & 4u)
        setInstanceParameter(MasterTranspose, m_sysExTranspose.load(std::memory_order_relaxed));
}

void ZqInstance::idlePatches()
{
    applyUniversalSysEx();
    followMasterGroove();
    if (m_programChangeCount.load(std::memory_order_acquire) != m_programChangeSeen) {
        m_programChangeSeen = m_programChangeCount.load(std::memory_order_acquire);
        for (int c = 0; c < 16; ++c) {
            ChannelRecord& record = m_programs[static_cast<size_t>(c)];
            const int program = record.pendingProgram.exchange(-1, std::memory_order_acq_rel);
            if (program == -1)
                continue;
            const int bank = record.pendingBank;
            midiProgramChange(c, bank, program, bank == record.lastBank && program == record.lastProgram);
            record.lastBank = bank;
            record.lastProgram = program;
        }
    }
    // One retired patch a pass.
    ZqPatchChain* head = m_retired.load(std::memory_order_acquire);
    while (head && !m_retired.compare_exchange_weak(head, head->next(), std::memory_order_acq_rel)) { }
    if (head) {
        delete head;
        m_destroyed.fetch_add(1, std::memory_order_relaxed);
    }
    recomputeSolo();
    forEachLivePatch([](ZqPatch& patch) { patch.idle(); });
    m_content->idle();
    // The engine log lines the audio thread left in its ring.
    ZqLOGFlush();
}

void ZqInstance::idle()
{
    idlePatches();
    const std::uint32_t refused = m_refusedBlocks.load(std::memory_order_relaxed);
    if (refused != 0 && m_refusalsWarned == 0)
        qCWarning(log_vantor_engine) << "A sound-engine instance got a block past its prepared maximum of"
                                     << m_streamManager->maxFrames() << "frames; such blocks render silence";
    m_refusalsWarned = refused;
    qkDSP::idle();
}

ZqInstance::Counts ZqInstance::counts() const
{
    Counts c;
    c.created = m_created.load(std::memory_order_relaxed);
    c.destroyed = m_destroyed.load(std::memory_order_relaxed);
    c.retired = m_retiredCount.load(std::memory_order_relaxed);
    return c;
}
