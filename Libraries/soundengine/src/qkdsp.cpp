#include "soundengine/qkdsp.h"

#include <algorithm>
#include <cmath>

// --- qkObserver ----------------------------------------------------------------

qkObserver::~qkObserver() = default;

void qkObserver::idle() { }

bool qkObserver::wantsIdle() const
{
    return false;
}

// --- qkDSP ---------------------------------------------------------------------

qkDSP::qkDSP(std::vector<qkParameterInfo> parameters)
    : m_infos(std::move(parameters))
    , m_values(new std::atomic<float>[m_infos.size()])
    , m_changedByItself(new std::atomic<bool>[m_infos.size()])
{
    for (size_t i = 0; i < m_infos.size(); ++i) {
        m_values[i].store(m_infos[i].defaultValue, std::memory_order_relaxed);
        m_changedByItself[i].store(false, std::memory_order_relaxed);
    }
}

qkDSP::~qkDSP()
{
    notifyObservers(qkObserver::kObjectGone, 0, 0.0f, nullptr, 0);
}

float qkDSP::getParameter(long index)
{
    return validIndex(index) ? m_values[index].load(std::memory_order_acquire) : 0.0f;
}

void qkDSP::setParameter(long index, float value)
{
    if (!validIndex(index) || !std::isfinite(value))
        return;
    storeParameter(index, value);
    notifyObservers(qkObserver::kParameterSet, static_cast<int>(index), getParameter(index), nullptr, 0);
}

const qkParameterInfo* qkDSP::getParameterInfo(long index)
{
    return validIndex(index) ? &m_infos[static_cast<size_t>(index)] : nullptr;
}

const char* qkDSP::getData(long, long& size)
{
    size = 0;
    return nullptr;
}

bool qkDSP::setData(long, const void*, long)
{
    return false;
}

bool qkDSP::midi(const qkMidiMessage&)
{
    return false;
}

void qkDSP::render(int) noexcept { }

bool qkDSP::addObserver(qkObserver* observer)
{
    if (!observer)
        return false;
    for (const std::atomic<qkObserver*>& slot : m_observers) {
        if (slot.load(std::memory_order_acquire) == observer)
            return true;
    }
    for (std::atomic<qkObserver*>& slot : m_observers) {
        qkObserver* expected = nullptr;
        if (slot.compare_exchange_strong(expected, observer, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

void qkDSP::removeObserver(qkObserver* observer)
{
    for (std::atomic<qkObserver*>& slot : m_observers) {
        qkObserver* expected = observer;
        slot.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    }
}

void qkDSP::changeParameterByItself(long index, float value) noexcept
{
    if (!validIndex(index) || !std::isfinite(value))
        return;
    storeParameter(index, value);
    m_changedByItself[index].store(true, std::memory_order_release);
    m_anyChangedByItself.store(true, std::memory_order_release);
}

void qkDSP::idle()
{
    if (!m_anyChangedByItself.exchange(false, std::memory_order_acq_rel))
        return;
    for (long index = 0; index < numParameters(); ++index) {
        if (m_changedByItself[index].exchange(false, std::memory_order_acq_rel))
            notifyObservers(qkObserver::kParameterChanged, static_cast<int>(index), getParameter(index), nullptr, 0);
    }
}

void qkDSP::notifyObservers(int code, int index, float value, const void* data, int size)
{
    for (const std::atomic<qkObserver*>& slot : m_observers) {
        if (qkObserver* observer = slot.load(std::memory_order_acquire))
            observer->notify(this, code, index, value, data, size);
    }
}

void qkDSP::storeParameter(long index, float value) noexcept
{
    if (validIndex(index))
        m_values[index].store(std::clamp(value, 0.0f, 1.0f), std::memory_order_release);
}

qkDSP_Parent::~qkDSP_Parent() = default;

// --- qkDSPProxy ----------------------------------------------------------------

qkDSPProxy::~qkDSPProxy()
{
    setDSP(nullptr);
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
