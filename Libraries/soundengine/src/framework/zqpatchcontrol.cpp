// The patch's controls: its own parameters and their effects, the part
// parameters through knob positions, assignments, data ids, patch XML and
// the part edits. The tree's rendering is in zqpatch.cpp.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqeffect.h"
#include "soundengine/framework/zqinstance.h"
#include "soundengine/framework/zqlog.h"
#include "soundengine/framework/zqparametertypes.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqpatchxml.h"
#include "soundengine/framework/zqstreammanager.h"
#include "soundengine/framework/zqxml.h"
#include "soundengine/framework/soundenginelogging.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

using PP = ZqPatchParameters;

constexpr long kPatchStateId = qkFourCC("Zqps");
constexpr long kWholeDocumentId = qkFourCC("chnk");
constexpr long kParametersOnlyId = qkFourCC("para");
constexpr long kDisableMidiId = qkFourCC("Zqzz");
constexpr long kSoloRecomputeId = qkFourCC("Zqso");

// The blocks of data parameters 101..111 kept as bytes (the LFO shapes 102 and 104 are the LFOs').
int blobSlot(long id)
{
    switch (id) {
    case 101:
        return 0;
    case 103:
        return 1;
    case 105:
    case 106:
    case 107:
    case 108:
    case 109:
    case 110:
    case 111:
        return static_cast<int>(id - 103);
    default:
        return -1;
    }
}

float meterText(float peak)
{
    return peak < 1e-6f ? 0.0f : 0.14f * std::log(peak) + 1.0f;
}

// The depth of a tree, counted without recursion; stops counting past `limit`.
int depthOf(const ZqXML& root, int limit)
{
    struct Open {
        const ZqXML* node;
        int depth;
    };
    std::vector<Open> stack { { &root, 1 } };
    int deepest = 0;
    while (!stack.empty()) {
        const Open open = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, open.depth);
        if (deepest > limit)
            return deepest;
        for (const ZqXML* child = open.node->child(); child; child = child->next()) {
            if (!child->isAttribute())
                stack.push_back({ child, open.depth + 1 });
        }
    }
    return deepest;
}

const char* textOf(const ZqXML& node)
{
    return node.text() ? node.text() : "";
}

// "Type" and "Name" from the leading attributes of a standalone part document.
struct PartHeader {
    std::string type;
    std::string name;
    bool hasType = false;
    bool hasName = false;
};

PartHeader readHeader(const ZqXML& root)
{
    PartHeader header;
    for (const ZqXML* a = root.child(); a && a->isAttribute() && a->text(); a = a->next()) {
        if (a->is("Type")) {
            header.type = a->text();
            header.hasType = true;
        } else if (a->is("Name")) {
            header.name = a->text();
            header.hasName = true;
        }
        if (header.hasType && header.hasName)
            break;
    }
    return header;
}

std::unique_ptr<ZqXML> readPartDocument(const char* text, long length, PartHeader& header)
{
    if (!text || length <= 0 || length > ZqPatch::kMaxTextSize)
        return nullptr;
    std::unique_ptr<ZqXML> root = ZqXML::readData(text, static_cast<int>(length));
    if (!root || !root->is("ZqPart") || depthOf(*root, ZqPatch::kMaxDepth) > ZqPatch::kMaxDepth)
        return nullptr;
    header = readHeader(*root);
    if (!header.hasType)
        return nullptr;
    return root;
}

} // namespace

// --- the patch as its assignments and parameters see it --------------------------------------------

namespace
{

// A part's observers (its chain of them, when it has one) hear `code`.
void notifyPart(qkDSP& part, int code, int index, float value, const void* data, int size)
{
    if (qkObserver* observer = part.observer())
        observer->notify(&part, code, index, value, data, size);
}

} // namespace

class ZqPatch::Hosts : public ZqAssignmentHost, public ZqPatchParameterHost
{
public:
    explicit Hosts(ZqPatch& patch)
        : m_patch(patch)
    {
    }

    // assignments
    ZqPartChain* assignmentPatchChain() override { return &m_patch.m_patchChain; }
    ZqPartChain* assignmentPartChain(int index) override { return m_patch.chainAt(index); }
    int assignmentNumParts() const override { return m_patch.numParts(); }
    void setAssignmentDestination(ZqPartChain* chain, long param, float value) noexcept override
    {
        if (chain == &m_patch.m_patchChain)
            m_patch.setParameter(param, value);
        else if (chain)
            m_patch.setPartParameter(chain, param, value);
    }
    const qkParameterInfo* assignmentParameterInfo(ZqPartChain* chain, long param) override
    {
        if (chain == &m_patch.m_patchChain)
            return PP::s_getParameterInfo(param);
        return ZqAssignmentHost::assignmentParameterInfo(chain, param);
    }
    float assignmentCurrentValue(ZqPartChain* chain, long param) override
    {
        if (chain == &m_patch.m_patchChain)
            return m_patch.getParameter(param);
        return ZqAssignmentHost::assignmentCurrentValue(chain, param);
    }
    // The patch's own chain tells the patch's observers, a part's chain that part's observers.
    void notifyAssignmentChange(ZqPartChain* chain, int code, long paramIndex, std::uint8_t value) override
    {
        if (chain == &m_patch.m_patchChain)
            m_patch.notifyObservers(code, static_cast<int>(paramIndex), 0.0f, &value, 1);
        else if (chain && chain->part)
            notifyPart(*chain->part, code, static_cast<int>(paramIndex), 0.0f, &value, 1);
    }
    int currentKeyswitch() const override { return m_patch.m_controls->state().currentKeyswitch; }
    void clearCurrentKeyswitch() override { m_patch.setParameter(PP::CurrentKeyswitch, 0.0f); }
    void resetSmartKnobTypes() override { m_patch.m_controls->resetSmartKnobTypes(); }

    // parameters
    float patchParameter(int index) const override { return m_patch.qkDSP::getParameter(index); }
    void reapplyParameter(int index, float value) override { m_patch.setParameter(index, value); }
    void setRouterParameter(int index, float value) noexcept override { m_patch.m_router.setParameter(index, value); }
    void runSmartKnob(int knob, float value) noexcept override
    {
        m_patch.m_assignments->handleSlot(AssignEdit, knob, value);
    }
    void soloChanged() override
    {
        if (qkDSP_Parent* parent = m_patch.getParent())
            parent->setData(kSoloRecomputeId, nullptr, 0);
    }
    void queueAsyncMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept override
    {
        const std::uint8_t message[3] = { status, data1, data2 };
        (void)m_patch.queueAsyncMidi(message, 3);
    }
    void keyswitchLoseFocus(int keyswitch) noexcept override
    {
        for (ZqAssignment* a = m_patch.m_assignments->getFirstAssignment(AssignKeyswitch, keyswitch); a;
             a = a->next()) {
            const float r = a->keyswitchLostFocus();
            if (r != -1.0f)
                setAssignmentDestination(a->getPartChainPointer(), a->getParamIndex(), r);
        }
    }
    void announceParameter(int index) override
    {
        m_patch.qkDSP::setParameter(index, m_patch.qkDSP::getParameter(index));
    }
    void masterInsertsExist() override
    {
        if (m_patch.m_streamManager)
            m_patch.m_streamManager->masterInsertsExist(true);
        m_patch.m_router.skipMasterInserts();
    }
    void disablePartsMidi() override
    {
        for (int i = 0; i < m_patch.numParts(); ++i) {
            if (qkDSP* part = m_patch.getPartPointer(i))
                part->setData(kDisableMidiId, nullptr, 0);
        }
    }
    void faltrinFreeParam(int j, float value) override { m_patch.faltrinFreeParam(j, value); }

private:
    ZqPatch& m_patch;
};

void ZqPatch::HostsDeleter::operator()(Hosts* hosts) const
{
    delete hosts;
}

void ZqPatch::initControls()
{
    PP::patchConstructed();
    m_hosts.reset(new Hosts(*this));
    m_patchChain.type = "ZqPatch";
    m_patchChain.numParameters = PP::kNumVisible;
    m_patchChain.knobPositions = std::make_unique<ZqKnobPosition[]>(static_cast<size_t>(PP::kNumVisible) + 2);
    for (int i = 0; i < PP::kNumVisible; ++i)
        m_patchChain.knobPositions[static_cast<size_t>(i)].value = PP::table()[i].defaultValue;
    m_assignments = std::make_unique<ZqPatchAssignments>(*m_hosts);
    m_controls = std::make_unique<ZqPatchParameters>(*m_hosts);
    // Every default stored without its effect.
    initParams(PP::table(), PP::kNumVisible, PP::kNumParameters);
    m_assignments->setDefaultAssignments();
    m_faltrinFree = PP::isFaltrinFree();
    qkStreamInfo* stream = getStreamInfo();
    const float rate = stream && stream->getSampleRate() > 0.0f ? stream->getSampleRate() : 44100.0f;
    for (int n = 0; n < 2; ++n)
        m_controls->lfo(n).reset(rate / 32.0f, stream);
}

// --- parameters ----------------------------------------------------------------------------------

void ZqPatch::setParameter(long index, float value)
{
    if (index < 0 || index >= kNumParameters || !std::isfinite(value))
        return;
    const int i = static_cast<int>(index);
    if (i == PP::KeyLow || i == PP::KeyHigh)
        value = PP::limitKeyRange(i, value, getParameter(PP::KeyLow), getParameter(PP::KeyHigh));
    if (i < PP::kNumVisible)
        value = ZqPatchAssignments::setKnobPosition(m_patchChain, i, std::clamp(value, 0.0f, 1.0f), true);
    qkDSP::setParameter(index, value);
    m_controls->apply(i, qkDSP::getParameter(index));
    syncDerived(i);
}

float ZqPatch::getParameter(long index) const
{
    if (index < 0 || index >= kNumParameters)
        return 0.0f;
    if (index < PP::kNumVisible)
        return m_patchChain.knobPositions[static_cast<size_t>(index)].value;
    return qkDSP::getParameter(index);
}

void ZqPatch::syncDerived(int index) noexcept
{
    const ZqPatchParameters& c = *m_controls;
    switch (index) {
    case PP::Mute:
    case PP::Solo:
    case PP::SoloActive:
    case PP::SoloSafe:
        setSilenced(c.silenced());
        break;
    case PP::AuxEffectPatch:
        setRoutingMode(c.routingMode());
        break;
    case PP::AuxMasterSend:
        setSendInputGain(c.sendInputTarget());
        break;
    case PP::BypassAllFX:
        setBypassAllEffects(c.bypassAllFX());
        break;
    case PP::MaxPoly:
        setMaxPolyphony(c.maxPolyphony());
        break;
    case PP::Priority:
        setPriority(c.priority());
        break;
    default:
        if (index >= PP::MuteGroup1Poly && index <= PP::MuteGroup8Poly)
            setMuteGroupLimit(index - PP::MuteGroup1Poly + 1, c.muteGroupLimit(index - PP::MuteGroup1Poly));
        break;
    }
}

const qkParameterInfo* ZqPatch::getParameterInfo(long index)
{
    const ZqAssignment* firstEdit = nullptr;
    if (index >= PP::Edit1 && index <= PP::Edit6)
        firstEdit = m_assignments->getFirstAssignment(AssignEdit, static_cast<int>(index - PP::Edit1));
    return m_controls->getParameterInfo(index, firstEdit, m_hosts.get());
}

void ZqPatch::applyAllParameters()
{
    m_controls->setParametersApplied(false);
    for (int i = 0; i < kNumParameters; ++i)
        setParameter(i, getParameter(i));
    m_controls->setParametersApplied(true);
}

void ZqPatch::setPartParameter(ZqPartChain* chain, long param, float value) noexcept
{
    if (!chain || !std::isfinite(value))
        return;
    const bool muteOrSolo = param == kPartMute || param == kPartSolo;
    if (!chain->part && !muteOrSolo)
        return;
    if (!muteOrSolo && (param < 0 || param >= chain->numParameters)) {
        chain->part->setParameter(param, value);
        return;
    }
    const float sum = ZqPatchAssignments::setKnobPosition(*chain, param, value, !muteOrSolo);
    if (!muteOrSolo) {
        chain->part->setParameter(param, sum);
        return;
    }
    __atomic_store_n(param == kPartMute ? &chain->muted : &chain->soloed, sum >= 0.5f, __ATOMIC_RELAXED);
    // Off the idle thread the part's observer chain keeps the value for its idle pass.
    if (chain->part)
        notifyPart(*chain->part, qkObserver::kParameterSet, static_cast<int>(param), sum, nullptr, 0);
}

float ZqPatch::getPartParameter(int partIndex, long param) const
{
    const ZqPartChain* chain = chainAt(partIndex);
    if (!chain || !chain->part)
        return 0.0f;
    if (const ZqKnobPosition* knob = ZqPatchAssignments::knobOf(*chain, param))
        return knob->value;
    return chain->part->getParameter(param);
}

void ZqPatch::setKeyswitchStartNote(int note)
{
    setParameter(PP::KeyswitchStartNote, ZqParameterTypes::P_KeyRange().int2value(note));
}

void ZqPatch::takeFactoryKeyswitchStart(int which)
{
    const auto* instance = dynamic_cast<const ZqInstance*>(getParent());
    if (!instance || (which != 1 && which != 2))
        return;
    setKeyswitchStartNote(which == 1 ? instance->keyswitchStart() : instance->keyswitchDrums());
}

std::string ZqPatch::getPartId(int index) const
{
    const ZqPartChain* chain = chainAt(index);
    return chain ? chain->id : std::string();
}

// --- data ------------------------------------------------------------------------------------------

bool ZqPatch::setData(long id, const void* data, long size)
{
    if (const int slot = blobSlot(id); slot >= 0) {
        const char* bytes = static_cast<const char*>(data);
        if (!bytes || size < 0)
            size = 0;
        const qkParameterInfo* info = PP::s_getParameterInfo(id);
        if (bytes && size == 0 && info && info->kind == qkFourCC("text"))
            size = static_cast<long>(std::strlen(bytes) + 1);
        m_blobs[static_cast<size_t>(slot)].assign(bytes ? bytes : "", static_cast<size_t>(size));
        return true;
    }
    if (id == PP::Mod1Name + 1 || id == PP::Mod1Name + 3) {
        const int n = id == PP::Mod1Name + 1 ? 0 : 1;
        return m_controls->lfo(n).setData(data, size);
    }
    if (id == PP::FFPartParamTable) {
        if (!m_faltrinFree || !data || size < 8)
            return false;
        const auto* bytes = static_cast<const unsigned char*>(data);
        m_faltrinFreeTable.assign(bytes, bytes + size);
        std::int32_t first = 0;
        std::memcpy(&first, m_faltrinFreeTable.data(), sizeof first);
        if (first != 1) {
            for (size_t w = 0; w + 4 <= m_faltrinFreeTable.size(); w += 4)
                std::reverse(m_faltrinFreeTable.begin() + static_cast<long>(w),
                    m_faltrinFreeTable.begin() + static_cast<long>(w) + 4);
        }
        return true;
    }
    if (id == QueueMidiData) {
        if (!data || size < 1)
            return false;
        return queueAsyncMidi(static_cast<const unsigned char*>(data), static_cast<int>(std::min<long>(size, 3)));
    }
    if (id == kWholeDocumentId)
        return setState(static_cast<const char*>(data), size, false);
    if (id == kParametersOnlyId)
        return setState(static_cast<const char*>(data), size, true);
    if (id == kRelocateSampleId || id == kDeleteSampleId)
        return offerToParts(id, data, size);
    return qkDSP::setData(id, data, size);
}

bool ZqPatch::offerToParts(long id, const void* data, long size)
{
    bool taken = false;
    NodeArray* array = newest();
    for (int i = 0; array && i < array->count; ++i) {
        ZqPartChain* chain = array->nodes[static_cast<size_t>(i)].chain;
        if (!chain || !chain->part)
            break;
        taken = chain->part->setData(id, data, size) || taken;
    }
    return taken;
}

const char* ZqPatch::joinPartLists(long id, long& size)
{
    // Each part's list goes in front of the lists gathered before it.
    ZqContent::SampleList* head = nullptr;
    NodeArray* array = newest();
    for (int i = 0; array && i < array->count; ++i) {
        ZqPartChain* chain = array->nodes[static_cast<size_t>(i)].chain;
        if (!chain || !chain->part)
            break;
        long length = 0;
        // A part answers with the head of a list it hands over (its length is the part's own).
        const char* answer = chain->part->getData(id, length);
        if (!answer || length <= 0)
            continue;
        auto* list = reinterpret_cast<ZqContent::SampleList*>(const_cast<char*>(answer));
        ZqContent::SampleList* tail = list;
        while (tail->next)
            tail = tail->next;
        tail->next = head;
        head = list;
    }
    size = head ? static_cast<long>(sizeof(void*)) : 0;
    return reinterpret_cast<const char*>(head);
}

const char* ZqPatch::controlData(long id, long& size)
{
    size = 0;
    if (const int slot = blobSlot(id); slot >= 0) {
        const std::string& blob = m_blobs[static_cast<size_t>(slot)];
        if (blob.empty())
            return nullptr;
        size = static_cast<long>(blob.size());
        return blob.data();
    }
    if (id == PP::Mod1Name + 1 || id == PP::Mod1Name + 3)
        return static_cast<const char*>(m_controls->lfo(id == PP::Mod1Name + 1 ? 0 : 1).getData(size));
    if (id == kLoadedSamplesId || id == kMissingSamplesId)
        return joinPartLists(id, size);
    if (id == PP::FFPartParamTable) {
        if (!m_faltrinFree || m_faltrinFreeTable.empty())
            return nullptr;
        size = static_cast<long>(m_faltrinFreeTable.size());
        return reinterpret_cast<const char*>(m_faltrinFreeTable.data());
    }
    if (id == 131) {
        const float peak = std::max({ m_meters[0], m_meters[1], m_meters[2] });
        m_meterOutputs[0] = meterText(peak);
        m_meters.fill(0.0f);
        size = 4;
        return reinterpret_cast<const char*>(m_meterOutputs.data());
    }
    if (id == 132) {
        const float pan = getParameter(PP::Pan);
        m_meterOutputs[0] = meterText(std::max(m_meters[2], (1.0f - pan) * m_meters[0]));
        m_meterOutputs[1] = meterText(std::max(m_meters[2], pan * m_meters[1]));
        m_meters.fill(0.0f);
        size = 8;
        return reinterpret_cast<const char*>(m_meterOutputs.data());
    }
    switch (id) {
    case MidiEventCountData:
        size = sizeof m_midiEventCount;
        return reinterpret_cast<const char*>(&m_midiEventCount);
    case HeldNotesData:
        size = sizeof m_heldNotes;
        return reinterpret_cast<const char*>(&m_heldNotes);
    case VoicesData:
        m_voicesAnswer = { m_numVoices, m_maxPolyphony };
        size = sizeof m_voicesAnswer;
        return reinterpret_cast<const char*>(m_voicesAnswer.data());
    case LastControllerData:
        size = sizeof m_lastController;
        return reinterpret_cast<const char*>(&m_lastController);
    case SoloedLastBlockData:
        size = 1;
        return reinterpret_cast<const char*>(&m_soloedLastBlock);
    case PollFlagData:
        // A set flag is answered once; the answer carries no data of its own.
        if (!m_controls->state().pollFlag)
            return nullptr;
        m_controls->state().pollFlag = 0;
        size = 8;
        return reinterpret_cast<const char*>(&size);
    case KeyswitchStatusData:
        updateKeyswitchStatus();
        size = sizeof m_keyswitchStatus;
        return reinterpret_cast<const char*>(m_keyswitchStatus.data());
    default:
        break;
    }
    if (id == kWholeDocumentId)
        return getState(size);
    return qkDSP::getData(id, size);
}

void ZqPatch::updateKeyswitchStatus() noexcept
{
    for (int k = 0; k < static_cast<int>(m_keyswitchStatus.size()); ++k) {
        const ZqAssignment* first = m_assignments->getFirstAssignment(AssignKeyswitch, k);
        m_keyswitchStatus[static_cast<size_t>(k)] = !first ? 0 : (first->getSourceValue() == 1.0f ? 3 : 1);
    }
}

// --- Faltrin-free macros ------------------------------------------------------------------------

void ZqPatch::faltrinFreeParam(int j, float value)
{
    if (!m_faltrinFree || m_faltrinFreeTable.empty())
        return;
    auto setPart = [](void* context, int part, long param, float v) {
        auto* patch = static_cast<ZqPatch*>(context);
        patch->setPartParameter(patch->chainAt(part), param, v);
    };
    PP::setFaltrinFreeParam(
        j, value, m_faltrinFreeTable.data(), static_cast<long>(m_faltrinFreeTable.size()), setPart, this);
}

void ZqPatch::rebuildFaltrinFreeTable()
{
    if (!m_faltrinFree)
        return;
    std::vector<qkDSP*> parts;
    for (int i = 0; i < numParts(); ++i)
        parts.push_back(getPartPointer(i));
    float filterMode = 0.0f;
    m_faltrinFreeTable = PP::createFaltrinFreePartParamTable(parts, filterMode);
    qkDSP::setParameter(PP::FFFiltMode, filterMode);
}

// --- patch XML ---------------------------------------------------------------------------------------

std::unique_ptr<ZqPartChain> ZqPatch::createChain(const char* type)
{
    auto chain = std::make_unique<ZqPartChain>();
    const ZqPartFactory::Row* row = nullptr;
    for (const ZqPartFactory::Row& candidate : m_factory.rows()) {
        if (type && candidate.name == type) {
            row = &candidate;
            break;
        }
    }
    if (!row)
        return nullptr;
    qkStreamInfo* stream = getStreamInfo();
    if (row->creator) {
        m_factory.create(chain.get(), row->name.c_str(), this, stream);
    } else {
        // A type without its class keeps its place (type, children) and plays nothing.
        chain->type = row->name.c_str();
        chain->category = row->category;
    }
    if (chain->part) {
        if (auto* effect = dynamic_cast<ZqEffect*>(chain->part.get()); effect && stream)
            effect->prepare(stream->getSampleRate());
        chain->initKnobPositions();
        chain->part->setData(kPatchStateId, &m_controls->state(), static_cast<long>(sizeof(ZqPatchState)));
    }
    return chain;
}

bool ZqPatch::setState(const char* text, long length, bool parametersOnly)
{
    ZqLOG(4, "patch setState:");
    if (!text || length <= 0)
        return false;
    if (length > kMaxTextSize) {
        qCWarning(log_vantor_engine) << "A patch text of" << length << "bytes is refused; at most" << kMaxTextSize;
        return false;
    }
    if (!parametersOnly && newest()) {
        ZqLOG(0, "ZqPatch::setState should not be called if parts already exist!");
        return false;
    }
    const std::unique_ptr<ZqXML> root = ZqXML::readData(text, static_cast<int>(length));
    if (!root || !root->is("ZqPatch"))
        return false;
    if (depthOf(*root, kMaxDepth) > kMaxDepth) {
        qCWarning(log_vantor_engine) << "A patch text nests deeper than" << kMaxDepth << "levels; refused";
        return false;
    }
    return readPatchDocument(*root, parametersOnly);
}

bool ZqPatch::readPatchDocument(const ZqXML& root, bool parametersOnly)
{
    static constexpr int kKept[] = { 0, 1, 3, 4, 5, 20, 21, 76 };
    float kept[8] = {};
    std::unique_ptr<NodeArray> array;
    if (parametersOnly) {
        for (int k = 0; k < 8; ++k)
            kept[k] = getParameter(kKept[k]);
        for (int i = 0; i <= PP::SoloSafe; ++i)
            setParameter(i, PP::s_getParameterInfo(i)->defaultValue);
    } else {
        int count = 0;
        for (const ZqXML* child = root.child(); child; child = child->next()) {
            if (!child->isAttribute() && child->is("ZqPart"))
                ++count;
        }
        if (count > kMaxParts) {
            qCWarning(log_vantor_engine) << "A patch of" << count << "parts is refused; at most" << kMaxParts;
            return false;
        }
        array = std::make_unique<NodeArray>(count);
    }
    int filled = 0;
    int position = -1;
    for (const ZqXML* child = root.child(); child; child = child->next()) {
        if (child->isAttribute()) {
            if (child->is("id"))
                m_id = textOf(*child);
            continue;
        }
        if (child->is("ZqPart")) {
            if (parametersOnly)
                continue;
            ZqPartChainNode& node = array->nodes[static_cast<size_t>(filled)];
            std::unique_ptr<ZqPartChain> chain;
            std::string name;
            std::string type;
            std::string id;
            const ZqXML* rest = child->child();
            for (; rest && rest->isAttribute() && rest->text(); rest = rest->next()) {
                if (rest->is("Name")) {
                    name = rest->text();
                } else if (rest->is("Type")) {
                    type = rest->text();
                    chain = createChain(rest->text());
                    if (chain)
                        chain->id = id;
                } else if (rest->is("id")) {
                    id = rest->text();
                    if (chain)
                        chain->id = id;
                } else if (rest->is("Mute") || rest->is("Solo")) {
                    if (chain && chain->part)
                        setPartParameter(
                            chain.get(), rest->is("Mute") ? kPartMute : kPartSolo, rest->getBool(false) ? 1.0f : 0.0f);
                    else if (chain)
                        (rest->is("Mute") ? chain->muted : chain->soloed) = rest->getBool(false);
                } else if (rest->is("Children")) {
                    node.children = std::max(0, rest->getInt(0));
                } else {
                    ZqLOG(4, "  ignored attribute: %s = %s", rest->name(), rest->text());
                }
            }
            if (!chain) {
                ZqLOG(0, "  failed to create %s \"%s\"", type.c_str(), name.c_str());
                ZqLOG(0, " ");
                continue; // the node stays for the next part element
            }
            chain->name = name;
            ZqLOG(4, "  created %s \"%s\"", type.c_str(), name.c_str());
            int partPosition = -1;
            for (; rest; rest = rest->next()) {
                if (rest->isAttribute())
                    continue;
                if (rest->is("ZqAssign"))
                    ZqPatchXml::createAssignment(*m_hosts, *m_assignments, *rest, chain.get(), false);
                else if (!ZqPatchXml::findAndSetParameter(
                             *m_hosts, chain->part.get(), chain.get(), *rest, partPosition))
                    ZqLOG(4, "  ignored: %s = %s", rest->name(), textOf(*rest));
            }
            node.chain = chain.release();
            node.ownsChain = true;
            ++filled;
            ZqLOG(4, " ");
        } else if (child->is("ZqAssign")) {
            ZqPatchXml::createAssignment(*m_hosts, *m_assignments, *child, &m_patchChain, false);
        } else if (child->is("ZqSystem")) {
            for (const ZqXML* item = child->child(); item; item = item->next()) {
                if (item->is("Debug")) {
                    const int level = item->text() ? item->getInt(65535) : 0;
                    ZqLOGEnable(level);
                    ZqLOG(0, "  Enabled Zq debug text output (level %d)", level);
                } else if (item->is("FactoryPatch"))
                    takeFactoryKeyswitchStart(item->text() ? item->getInt(0) : 0);
            }
        } else if (const char* n = child->name(); n && std::strncmp(n, "CCName", 6) == 0 && child->text()) {
            int number = -1;
            if (std::sscanf(n + 6, "%d", &number) == 1)
                m_assignments->setAssignmentSourceName(AssignCC, number, child->text());
        } else if (n && std::strncmp(n, "KnobName", 8) == 0 && child->text()) {
            int number = -1;
            if (std::sscanf(n + 8, "%d", &number) == 1)
                m_assignments->setAssignmentSourceName(AssignEdit, number - 1, child->text());
        } else if (n && std::strncmp(n, "KeyName", 7) == 0 && child->text()) {
            int number = -1;
            if (std::sscanf(n + 7, "%d", &number) == 1)
                m_assignments->setAssignmentSourceName(AssignKeyswitch, number - 1, child->text());
        } else if (!ZqPatchXml::findAndSetParameter(*m_hosts, this, &m_patchChain, *child, position)) {
            ZqLOG(4, "  ignored: %s = %s", child->name(), textOf(*child));
        }
    }
    if (parametersOnly) {
        for (int k = 0; k < 8; ++k)
            setParameter(kKept[k], kept[k]);
        return true;
    }
    // Parts that failed leave no gap: the array ends after the filled nodes.
    auto built = std::make_unique<NodeArray>(filled);
    for (int i = 0; i < filled; ++i) {
        ZqPartChainNode& from = array->nodes[static_cast<size_t>(i)];
        ZqPartChainNode& to = built->nodes[static_cast<size_t>(i)];
        to.chain = from.chain;
        to.children = from.children;
        to.ownsChain = true;
        from.ownsChain = false;
    }
    if (const int changed = clampChildren(*built))
        qCWarning(log_vantor_engine) << "A patch's tree claimed more parts than it holds;" << changed
                                     << "children counts were clamped";
    publish(std::move(built));
    if (m_faltrinFree && m_faltrinFreeTable.empty())
        rebuildFaltrinFreeTable();
    return true;
}

ZqXML* ZqPatch::writePartElement(ZqXML& parent, int index, bool asRoot, bool all)
{
    ZqPartChain* chain = chainAt(index);
    if (!chain)
        return nullptr;
    const int attr = ZqXML::kAttribute | ZqXML::kAsLastChild;
    ZqXML* element = asRoot ? &parent : parent.appendString(ZqXML::kAsLastChild, "ZqPart", nullptr);
    ZqXML* last = nullptr;
    if (asRoot)
        last = element->appendString(attr, "Version", "1.0");
    last = element->appendString(attr, "Type", chain->type ? chain->type : "");
    if (asRoot || !chain->name.empty())
        last = element->appendString(attr, "Name", chain->name.c_str());
    if (!asRoot) {
        const ZqKnobPosition* mute = ZqPatchAssignments::knobOf(*chain, kPartMute);
        const ZqKnobPosition* solo = ZqPatchAssignments::knobOf(*chain, kPartSolo);
        if (mute ? mute->value >= 0.5f : chain->muted)
            last = element->appendString(attr, "Mute", "On");
        if (solo ? solo->value >= 0.5f : chain->soloed)
            last = element->appendString(attr, "Solo", "On");
        NodeArray* array = newest();
        const int children = array->nodes[static_cast<size_t>(index)].children;
        if (children != 0)
            last = element->append(attr, "Children", "%d", children);
    }
    if (!chain->id.empty())
        last = element->appendString(attr, "id", chain->id.c_str());
    ZqPatchXml::storeParams(*m_hosts, *m_assignments, chain->part.get(), chain, last, all, true);
    return element;
}

const char* ZqPatch::getState(long& length)
{
    ZqXML root("ZqPatch", nullptr, false);
    const int attr = ZqXML::kAttribute | ZqXML::kAsLastChild;
    ZqXML* last = root.appendString(attr, "Version", "1.0");
    if (!m_id.empty())
        last = root.appendString(attr, "id", m_id.c_str());
    for (int i = 0; i < numParts(); ++i) {
        ZqPartChain* chain = chainAt(i);
        if (!chain)
            break;
        last = writePartElement(root, i, false, false);
    }
    last = ZqPatchXml::storeParams(*m_hosts, *m_assignments, this, &m_patchChain, last, false, true);
    // SoloActive is the instance's and never written.
    auto namedSource = [&](int type, int index) {
        const std::string* name = m_assignments->storedSourceName(type, index);
        if (!name)
            return;
        ZqXML* element = last->appendString(0, "ZqAssign", nullptr);
        element->appendString(attr, "Source", ZqPatchXml::sourceText(type, index).c_str());
        element->appendString(attr, "Name", name->c_str());
        last = element;
    };
    for (int c = 0; c < ZqPatchAssignments::kCCSlots; ++c)
        namedSource(AssignCC, c);
    for (int k = 0; k < ZqPatchAssignments::kEditSlots; ++k)
        namedSource(AssignEdit, k);
    for (int k = 0; k < ZqPatchAssignments::kKeyswitchSlots; ++k)
        namedSource(AssignKeyswitch, k);
    int written = 0;
    m_stateText = root.writeData(written, nullptr, "UTF-8", false);
    length = m_stateText ? written : 0;
    return m_stateText.get();
}

std::unique_ptr<char[]> ZqPatch::getPartState(int index, long& length, bool all)
{
    length = 0;
    if (!chainAt(index))
        return nullptr;
    ZqXML root("ZqPart", nullptr, false);
    writePartElement(root, index, true, all);
    int written = 0;
    std::unique_ptr<char[]> text = root.writeData(written, nullptr, "UTF-8", false);
    length = text ? written : 0;
    return text;
}

// --- part edits ------------------------------------------------------------------------------------

void ZqPatch::verifyChildrenCount(ZqPartChainNode* nodes, int count)
{
    struct Open {
        int start;
        int length;
    };
    std::vector<Open> open { { -1, count } };
    for (int j = 0; j < count; ++j) {
        while (open.size() > 1 && j > open.back().start + open.back().length)
            open.pop_back();
        ZqPartChainNode& node = nodes[j];
        if (!node.chain)
            continue;
        const Open top = open.back();
        const int end = top.start + top.length;
        if (node.chain->category == ZqPartChain::MidiEffect) {
            node.children = std::max(0, end - j);
        } else if (node.chain->category == ZqPartChain::Container) {
            if (j + node.children > end)
                node.children = std::max(0, end - j);
            open.push_back({ j, node.children });
        }
    }
}

ZqPatch::NodeArray* ZqPatch::takeEditBase(std::unique_ptr<NodeArray>& taken)
{
    freeRetired();
    // Taken while still pending, the array is this edit's to free; else the
    // renderer has it and it goes through the retired slot.
    taken.reset(m_pendingNodes.exchange(nullptr, std::memory_order_acq_rel));
    return m_lastPublished;
}

void ZqPatch::dropChain(NodeArray& base, int index, bool baseWasPending)
{
    ZqPartChainNode& dropped = base.nodes[static_cast<size_t>(index)];
    if (!baseWasPending || !dropped.ownsChain)
        return;
    dropped.ownsChain = false;
    // The serial the next publication gets: the edit publishes right after.
    m_dropped.push_back({ std::unique_ptr<ZqPartChain>(dropped.chain), m_publications + 1 });
}

void ZqPatch::sweepDropped()
{
    const std::uint64_t installed = m_installedSerial.load(std::memory_order_acquire);
    m_dropped.erase(std::remove_if(m_dropped.begin(), m_dropped.end(),
                        [installed](const Dropped& d) { return d.serial <= installed; }),
        m_dropped.end());
}

namespace
{

// A node's subtree in the array, children counted as they stand.
bool reaches(const ZqPartChainNode& node, int i, int index)
{
    return i + node.children >= index;
}

} // namespace

bool ZqPatch::insertPart(int index, const char* text, long length, bool assignmentsActive)
{
    const int count = numParts();
    if (index < 0 || index > count || count >= kMaxParts)
        return false;
    PartHeader header;
    const std::unique_ptr<ZqXML> root = readPartDocument(text, length, header);
    if (!root)
        return false;
    std::unique_ptr<ZqPartChain> chain = createChain(header.type.c_str());
    if (!chain || !chain->part)
        return false;
    ZqPatchXml::restorePartParameters(
        *m_hosts, *m_assignments, *root, chain.get(), assignmentsActive, true, &chain->id);
    chain->part->reset(getStreamInfo());

    std::unique_ptr<NodeArray> taken;
    NodeArray* base = takeEditBase(taken);
    auto array = std::make_unique<NodeArray>(count + 1);
    for (int i = 0; i < count; ++i) {
        const ZqPartChainNode& from = base->nodes[static_cast<size_t>(i)];
        ZqPartChainNode& to = array->nodes[static_cast<size_t>(i < index ? i : i + 1)];
        to.chain = from.chain;
        to.children = from.children + (i < index && reaches(from, i, index) && from.children > 0 ? 1 : 0);
        to.ownsChain = true;
    }
    ZqPartChainNode& inserted = array->nodes[static_cast<size_t>(index)];
    inserted.chain = chain.release();
    inserted.ownsChain = true;
    inserted.children = 0;
    verifyChildrenCount(array->nodes.get(), count + 1);
    for (int i = 0; base && i < count; ++i)
        base->nodes[static_cast<size_t>(i)].ownsChain = false;
    publish(std::move(array));
    if (header.hasName)
        setPartName(index, header.name.c_str());
    rebuildFaltrinFreeTable();
    return true;
}

bool ZqPatch::replacePart(int index, const char* text, long length, bool assignmentsActive, bool takeId)
{
    const int count = numParts();
    if (index < 0 || index >= count)
        return false;
    m_assignments->deleteAssignments(index);
    PartHeader header;
    const std::unique_ptr<ZqXML> root = readPartDocument(text, length, header);
    if (!root)
        return false;
    std::unique_ptr<ZqPartChain> chain = createChain(header.type.c_str());
    if (!chain || !chain->part)
        return false;
    ZqPatchXml::restorePartParameters(
        *m_hosts, *m_assignments, *root, chain.get(), assignmentsActive, takeId, &chain->id);
    chain->part->reset(getStreamInfo());

    std::unique_ptr<NodeArray> taken;
    NodeArray* base = takeEditBase(taken);
    auto array = std::make_unique<NodeArray>(count);
    for (int i = 0; i < count; ++i) {
        ZqPartChainNode& from = base->nodes[static_cast<size_t>(i)];
        ZqPartChainNode& to = array->nodes[static_cast<size_t>(i)];
        to.children = from.children;
        to.ownsChain = true;
        if (i == index) {
            to.chain = chain.release();
            dropChain(*base, i, taken != nullptr);
        } else {
            to.chain = from.chain;
            from.ownsChain = false;
        }
    }
    // The old part goes with the base array: at once when it was pending, else after the renderer retired it.
    publish(std::move(array));
    if (header.hasName)
        setPartName(index, header.name.c_str());
    return true;
}

bool ZqPatch::deletePart(int index)
{
    const int count = numParts();
    if (index < 0 || index >= count)
        return false;
    m_assignments->deleteAssignments(index);
    std::unique_ptr<NodeArray> taken;
    NodeArray* base = takeEditBase(taken);
    auto array = std::make_unique<NodeArray>(count - 1);
    for (int i = 0; i < count; ++i) {
        if (i == index) {
            dropChain(*base, i, taken != nullptr);
            continue;
        }
        ZqPartChainNode& from = base->nodes[static_cast<size_t>(i)];
        ZqPartChainNode& to = array->nodes[static_cast<size_t>(i < index ? i : i - 1)];
        to.chain = from.chain;
        to.children = from.children - (i < index && from.children > 0 && reaches(from, i, index) ? 1 : 0);
        to.ownsChain = true;
        from.ownsChain = false;
    }
    verifyChildrenCount(array->nodes.get(), count - 1);
    publish(std::move(array));
    return true;
}

void ZqPatch::setPartName(int index, const char* name)
{
    ZqPartChain* chain = chainAt(index);
    if (!name || !chain)
        return;
    chain->name = name;
    notifyObservers(kPartRenamed, index, 0.0f, nullptr, 0);
}

bool ZqPatch::setPartState(int index, const char* text, long length, bool rename, bool takeId)
{
    ZqPartChain* chain = chainAt(index);
    if (!chain)
        return false;
    PartHeader header;
    const std::unique_ptr<ZqXML> root = readPartDocument(text, length, header);
    if (!root || !chain->type || header.type != chain->type)
        return false;
    if (rename && header.hasName)
        setPartName(index, header.name.c_str());
    ZqPatchXml::restorePartParameters(*m_hosts, *m_assignments, *root, chain, true, takeId, &chain->id);
    return true;
}

bool ZqPatch::setPartParameters(int index, const char* text, long length, bool takeId)
{
    ZqPartChain* chain = chainAt(index);
    if (!chain)
        return false;
    PartHeader header;
    const std::unique_ptr<ZqXML> root = readPartDocument(text, length, header);
    if (!root || !chain->type || header.type != chain->type)
        return false;
    if (header.hasName)
        setPartName(index, header.name.c_str());
    int position = -1;
    for (const ZqXML* child = root->child(); child; child = child->next()) {
        if (child->isAttribute()) {
            if (takeId && child->is("id"))
                chain->id = textOf(*child);
            continue;
        }
        if (child->is("ZqAssign"))
            continue;
        if (!ZqPatchXml::findAndSetParameter(*m_hosts, chain->part.get(), chain, *child, position))
            ZqLOG(4, "  ignored: %s = %s", child->name(), textOf(*child));
    }
    return true;
}

qkDSP* ZqPatch::findPartByName(const char* name) const
{
    if (!name)
        return nullptr;
    for (int i = 0; i < numParts(); ++i) {
        const ZqPartChain* chain = chainAt(i);
        if (chain && !chain->name.empty() && chain->name == name)
            return chain->part.get();
    }
    return nullptr;
}
