#include "soundengine/framework/qkdsp.h"

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqpart.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqobserverchain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

bool hasName(const char* name)
{
    return name && *name;
}

} // namespace

// --- qkObserver ----------------------------------------------------------------

qkObserver::~qkObserver() = default;

void qkObserver::idle() { }

bool qkObserver::acceptsImmediateNotify() const
{
    return false;
}

// --- qkDSP_Parent ----------------------------------------------------------------

qkDSP_Parent::qkDSP_Parent()
    : ulvo::Node(nullptr, true)
{
}

qkDSP_Parent::~qkDSP_Parent() = default;

bool qkDSP_Parent::setData(long, const void*, long)
{
    return false;
}

const char* qkDSP_Parent::getData(long, long& size)
{
    size = 0;
    return nullptr;
}

long qkDSP_Parent::listChunk(int) const
{
    return 0;
}

void qkDSP_Parent::parameterChanged(ulvoPlugin::IDSPInterface*, long, float) { }

void qkDSP_Parent::parameterDisplayChanged(ulvoPlugin::IDSPInterface*, long) { }

// --- qkDSP ---------------------------------------------------------------------

qkDSP::qkDSP(qkDSP_Parent* parent, qkStreamInfo* streamInfo)
    : m_parent(parent)
    , m_streamInfo(streamInfo)
{
    if (parent) {
        setParentNode(parent);
        parent->addChildNode(this);
    }
}

qkDSP::qkDSP(std::vector<qkParameterInfo> parameters, qkDSP_Parent* parent, qkStreamInfo* streamInfo)
    : qkDSP(parent, streamInfo)
{
    m_ownTable = std::move(parameters);
    const long count = static_cast<long>(m_ownTable.size());
    initParams(m_ownTable.data(), count, count);
}

qkDSP::~qkDSP()
{
    if (!m_goneSent)
        notifyObservers(qkObserver::kObjectGone, -1, 0.0f, nullptr, 0);
    m_observer.store(nullptr, std::memory_order_release);
    m_parameterAttributes.clear();
    m_observers.clear();
}

void qkDSP::initParams(const qkParameterInfo* table, long visibleCount, long parameterCount)
{
    parameterCount = std::max(0L, parameterCount);
    if (!m_values) {
        m_values.reset(new std::atomic<float>[static_cast<size_t>(parameterCount)]);
        m_changedByItself.reset(new std::atomic<bool>[static_cast<size_t>(parameterCount)]);
        m_allocated = parameterCount;
        for (long i = 0; i < parameterCount; ++i) {
            m_values[i].store(0.0f, std::memory_order_relaxed);
            m_changedByItself[i].store(false, std::memory_order_relaxed);
        }
    }
    // A second call reuses the first call's values: it never gets more.
    m_parameterCount = std::min(parameterCount, m_allocated);
    m_visibleCount = std::clamp(visibleCount, 0L, m_parameterCount);
    m_parameterInfo = table;
    for (long i = 0; i < m_parameterCount; ++i)
        initParameter(i);
}

void qkDSP::initParameter(long index)
{
    const qkParameterInfo* info = getParameterInfo(index);
    if (!info)
        return;
    m_values[index].store(info->defaultValue, std::memory_order_relaxed);
    if (hasName(info->name))
        m_parameterAttributes[info->name] = std::make_unique<qkParameter>(this, static_cast<std::int32_t>(index));
}

std::list<ulvo::INode::IAttribute*> qkDSP::attributes()
{
    std::list<ulvo::INode::IAttribute*> list;
    for (const auto& [name, attribute] : m_parameterAttributes)
        list.push_back(attribute.get());
    return list;
}

ulvo::INode::IAttribute* qkDSP::attribute(const std::string& name)
{
    const auto found = m_parameterAttributes.find(name);
    return found == m_parameterAttributes.end() ? nullptr : found->second.get();
}

bool qkDSP::hasAttribute(const std::string& name)
{
    return m_parameterAttributes.count(name) != 0;
}

bool qkDSP::setData(long, const void*, long)
{
    return false;
}

const char* qkDSP::getData(long, long& size)
{
    size = 0;
    return nullptr;
}

long qkDSP::listChunk(int) const
{
    return 0;
}

void qkDSP::parameterChanged(ulvoPlugin::IDSPInterface* child, long index, float value)
{
    if (auto* dsp = dynamic_cast<qkDSP*>(child))
        parameterChanged(dsp, index, value);
}

void qkDSP::parameterDisplayChanged(ulvoPlugin::IDSPInterface*, long) { }

void qkDSP::parameterChanged(qkDSP*, long, float) { }

void qkDSP::destroy()
{
    notifyObservers(qkObserver::kObjectGone, -1, 0.0f, nullptr, 0);
    m_goneSent = true;
    delete this;
}

void qkDSP::reset(qkStreamInfo* streamInfo)
{
    if (streamInfo)
        m_streamInfo = streamInfo;
}

void qkDSP::resync(long, double) { }

void qkDSP::repitch() { }

void qkDSP::resetState() { }

void qkDSP::resetDezip() { }

void qkDSP::render(float**, float** outputs, long frames, long& flags, long offset)
{
    if (!(flags & kFlagClearOutputs))
        return;
    flags &= ~kFlagClearOutputs;
    const int channels = m_streamInfo ? std::min(m_streamInfo->getNumOutputChannels(), kMaxClearedChannels) : 0;
    if (channels <= 0 || !outputs || frames <= 0 || offset < 0)
        return;
    for (int c = 0; c < channels; ++c) {
        if (outputs[c])
            std::fill(outputs[c] + offset, outputs[c] + offset + frames, 0.0f);
    }
}

void qkDSP::render(int) noexcept { }

long qkDSP::midi(const unsigned char*)
{
    return 0;
}

long qkDSP::midi(const unsigned char* message, int, bool)
{
    return midi(message);
}

bool qkDSP::midi(const qkMidiMessage&)
{
    return false;
}

bool qkDSP::isParentZqPatch() const
{
    return true;
}

void qkDSP::idle()
{
    if (m_anyChangedByItself.exchange(false, std::memory_order_acq_rel)) {
        for (long index = 0; index < m_parameterCount; ++index) {
            if (m_changedByItself[index].exchange(false, std::memory_order_acq_rel))
                notifyObservers(
                    qkObserver::kParameterChanged, static_cast<int>(index), getParameter(index), nullptr, 0);
        }
    }
    if (qkObserver* current = observer())
        current->idle();
}

long qkDSP::getNumParameters(bool includeHidden) const
{
    return includeHidden ? m_parameterCount : m_visibleCount;
}

long qkDSP::getParameterIndex(const char* name, int startIndex) const
{
    if (!name || !m_parameterInfo)
        return -1;
    const long start = startIndex >= 0 && startIndex < m_parameterCount ? startIndex : 0;
    for (long n = 0; n < m_parameterCount; ++n) {
        const long index = (start + n) % m_parameterCount;
        const char* candidate = m_parameterInfo[index].name;
        if (hasName(candidate) && std::strcmp(candidate, name) == 0)
            return index;
    }
    return -1;
}

void qkDSP::setParameter(long index, float value)
{
    if (!validIndex(index) || !std::isfinite(value))
        return;
    storeParameter(index, value);
    notifyObservers(qkObserver::kParameterSet, static_cast<int>(index), getParameter(index), nullptr, 0);
}

float qkDSP::getParameter(long index) const
{
    return validIndex(index) ? m_values[index].load(std::memory_order_acquire) : 0.0f;
}

float qkDSP::getParameterExtra(long, int& extra)
{
    extra = 0;
    return 0.0f;
}

void qkDSP::resetParameters()
{
    for (long i = 0; i < m_parameterCount; ++i) {
        if (const qkParameterInfo* info = getParameterInfo(i))
            m_values[i].store(info->defaultValue, std::memory_order_release);
    }
}

const qkParameterInfo* qkDSP::getParameterInfo(long index)
{
    return validIndex(index) && m_parameterInfo ? &m_parameterInfo[index] : nullptr;
}

void qkDSP::setObserver(qkObserver* observer)
{
    if (observer)
        m_observers.emplace_back(observer);
    m_observer.store(observer, std::memory_order_release);
}

ZqObserverChain* qkDSP::observerChain()
{
    if (auto* chain = dynamic_cast<ZqObserverChain*>(observer()))
        return chain;
    auto* chain = new ZqObserverChain(this);
    setObserver(chain);
    return chain;
}

bool qkDSP::addObserver(qkObserver* observer)
{
    if (!observer)
        return false;
    ZqObserverChain* chain = observerChain();
    if (!chain->hasObserver(observer))
        chain->addObserver(observer);
    return true;
}

void qkDSP::removeObserver(qkObserver* observer)
{
    if (auto* chain = dynamic_cast<ZqObserverChain*>(this->observer()))
        chain->delObserver(observer);
}

void qkDSP::changeParameterByItself(long index, float value) noexcept
{
    if (!validIndex(index) || !std::isfinite(value))
        return;
    storeParameter(index, value);
    m_changedByItself[index].store(true, std::memory_order_release);
    m_anyChangedByItself.store(true, std::memory_order_release);
}

void qkDSP::notifyObservers(int code, int index, float value, const void* data, int size)
{
    if (qkObserver* current = observer())
        current->notify(this, code, index, value, data, size);
}

void qkDSP::storeParameter(long index, float value) noexcept
{
    if (validIndex(index))
        m_values[index].store(std::clamp(value, 0.0f, 1.0f), std::memory_order_release);
}

// --- the modification hook ----------------------------------------------------------

namespace
{

std::atomic<ZqModificationHook> s_modificationHook { nullptr };

constexpr long kMuteId = qkFourCC("mute");
constexpr long kSoloId = qkFourCC("solo");

// The patch `part` sits in and its index there; null and -1 for anything else.
ZqPatch* enclosingPatch(qkDSP* part, int& index)
{
    index = -1;
    if (!part || !part->isParentZqPatch())
        return nullptr;
    ZqPatch* patch = ZqPatch::getZqPatch(part->getParent());
    if (!patch || patch == part)
        return nullptr;
    index = patch->getPartIndex(part);
    return patch;
}

} // namespace

ZqModificationHook ZqSetModificationNotify(ZqModificationHook hook)
{
    return s_modificationHook.exchange(hook, std::memory_order_acq_rel);
}

void ZqNotifyModification(qkDSP* changed)
{
    if (ZqModificationHook hook = s_modificationHook.load(std::memory_order_acquire))
        hook(changed);
}

// --- qkDSPProxy ----------------------------------------------------------------

qkDSPProxy::qkDSPProxy(qkDSP* dsp, qkObserver* observer)
    : m_observer(observer)
{
    setDSP(dsp);
}

qkDSPProxy::qkDSPProxy(const qkDSPProxy& other)
    : qkObserver()
{
    setDSP(other.dsp());
}

qkDSPProxy& qkDSPProxy::operator=(const qkDSPProxy& other)
{
    if (this != &other)
        setDSP(other.dsp());
    return *this;
}

qkDSPProxy::~qkDSPProxy()
{
    _delfromObserverChain();
    m_dsp.store(nullptr, std::memory_order_release);
}

void qkDSPProxy::_addtoObserverChain()
{
    if (qkDSP* object = dsp())
        object->addObserver(this);
}

void qkDSPProxy::_delfromObserverChain()
{
    if (qkDSP* object = dsp())
        object->removeObserver(this);
}

void qkDSPProxy::setDSP(qkDSP* dsp)
{
    qkDSP* previous = m_dsp.exchange(dsp, std::memory_order_acq_rel);
    if (previous == dsp)
        return;
    if (previous)
        previous->removeObserver(this);
    if (dsp)
        dsp->addObserver(this);
}

void qkDSPProxy::setObserver(qkObserver* observer)
{
    m_observer.store(observer, std::memory_order_release);
}

void qkDSPProxy::notify(qkDSP* dsp, int code, int index, float value, const void* data, int size)
{
    if (dsp != m_dsp.load(std::memory_order_acquire))
        return;
    if (qkObserver* observer = m_observer.load(std::memory_order_acquire))
        observer->notify(dsp, code, index, value, data, size);
    if (code == kObjectGone) {
        qkDSP* expected = dsp;
        m_dsp.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    }
}

void qkDSPProxy::idle()
{
    if (qkObserver* observer = m_observer.load(std::memory_order_acquire))
        observer->idle();
}

long qkDSPProxy::getNumParameters(bool includeHidden) const
{
    const qkDSP* object = dsp();
    return object ? object->getNumParameters(includeHidden) : 0;
}

void qkDSPProxy::setParameter(long index, float value)
{
    qkDSP* object = dsp();
    if (!object)
        return;
    int part = -1;
    if (ZqPatch* patch = enclosingPatch(object, part); patch && part >= 0) {
        if (value != patch->getPartParameter(part, index))
            ZqNotifyModification(object);
        patch->setPartParameter(part, index, value);
        return;
    }
    if (value != object->getParameter(index))
        ZqNotifyModification(object);
    object->setParameter(index, value);
}

float qkDSPProxy::getParameter(long index) const
{
    qkDSP* object = dsp();
    if (!object)
        return 0.0f;
    int part = -1;
    if (ZqPatch* patch = enclosingPatch(object, part))
        return part >= 0 ? patch->getPartParameter(part, index) : 0.0f;
    if (index == kMuteId || index == kSoloId)
        return 0.0f;
    return object->getParameter(index);
}

float qkDSPProxy::getParameterDirect(long index) const
{
    qkDSP* object = dsp();
    if (!object)
        return 0.0f;
    if (auto* patch = dynamic_cast<ZqPatch*>(object))
        return patch->qkDSP::getParameter(index);
    if (index == kMuteId || index == kSoloId)
        return 0.0f;
    return object->getParameter(index);
}

const qkParameterInfo* qkDSPProxy::getParameterInfo(long index) const
{
    if (index == kMuteId)
        return &PI_Mute;
    if (index == kSoloId)
        return &PI_Solo;
    qkDSP* object = dsp();
    return object ? object->getParameterInfo(index) : nullptr;
}

bool qkDSPProxy::setData(long id, const void* data, long length)
{
    qkDSP* object = dsp();
    if (!object)
        return false;
    ZqNotifyModification(object);
    return object->setData(id, data, length);
}

bool qkDSPProxy::setDataNonModifying(long id, const void* data, long length)
{
    qkDSP* object = dsp();
    return object ? object->setData(id, data, length) : false;
}

const char* qkDSPProxy::getData(long id, long& length)
{
    length = 0;
    qkDSP* object = dsp();
    return object ? object->getData(id, length) : nullptr;
}

void qkDSPProxy::send(int code, int index) const
{
    qkDSP* object = dsp();
    if (!object)
        return;
    if (qkObserver* observer = object->observer())
        observer->notify(object, code, index, 0.0f, nullptr, 0);
}

void qkDSPProxy::beginEndParameterChange(long index, bool begin)
{
    send(begin ? kGestureBegins : kGestureEnds, static_cast<int>(index));
}
