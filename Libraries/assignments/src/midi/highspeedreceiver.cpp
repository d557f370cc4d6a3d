#include "assignments/highspeedreceiver.h"

#include "assignments/deviceadapter.h"

#include "state/bindings/qobjproperty.h"
#include "state/property.h"
#include "state/translators/plattermiditranslator.h"

#include <QVariant>

#include <cmath>
#include <ctime>
#include <mutex>

namespace ulvoAssignments
{
namespace Midi
{
namespace
{

double monotonicNowMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) * 1e-6;
}

} // namespace

double getStampedTimeDiff(
    const double& hostNowMs, const double& hostPreviousMs, const double& stampNow, const double& stampPrevious)
{
    double ticks = stampNow - stampPrevious;
    // The counter wraps at 14 bits; an equal stamp is one whole turn.
    if (ticks <= 0.0)
        ticks += 16384.0;
    const double motor = ticks / kMotorTicksPerMs;
    const double host = hostNowMs - hostPreviousMs;
    double elapsed = (std::trunc(host / kMotorTurnMs) - std::trunc(motor / kMotorTurnMs)) * kMotorTurnMs + motor;
    const double residual = host - elapsed;
    if (std::abs(residual) > std::abs(residual - kMotorTurnMs))
        elapsed += kMotorTurnMs;
    else if (std::abs(residual) > std::abs(residual + kMotorTurnMs) && elapsed - kMotorTurnMs >= 0.0)
        elapsed -= kMotorTurnMs;
    if (elapsed < 0.4)
        elapsed += kMotorTurnMs;
    return elapsed;
}

double ccValueToAngleDifference(int value)
{
    const int seven = value & 0x7F;
    return static_cast<double>(seven >= 64 ? seven - 128 : seven) * 0.1;
}

HighSpeedReceiver::HighSpeedReceiver(QObject* parent)
    : QObject(parent)
{
}

HighSpeedReceiver::~HighSpeedReceiver()
{
    unregister();
}

void HighSpeedReceiver::setMaster(QObject* master)
{
    if (master == m_master)
        return;
    unregister();
    m_master = master;
    if (master)
        if (auto* adapter = qobject_cast<DeviceAdapter*>(master->property("adapter").value<QObject*>())) {
            m_adapter = adapter;
            adapter->addHighSpeedReceiver(this);
        }
    emit masterChanged(master);
}

void HighSpeedReceiver::unregister()
{
    if (!m_adapter)
        return;
    m_adapter->removeHighSpeedReceiver(this);
    m_adapter = {};
}

void HighSpeedReceiver::whileQuiet(const std::function<void()>& change)
{
    if (m_adapter)
        m_adapter->changeReceivers(change);
    else
        change();
}

HighSpeedMotorAssignment::HighSpeedMotorAssignment(QObject* parent)
    : HighSpeedReceiver(parent)
{
}

HighSpeedMotorAssignment::~HighSpeedMotorAssignment()
{
    unregister();
}

QObjProperty* HighSpeedMotorAssignment::target() const
{
    return m_target.get();
}

void HighSpeedMotorAssignment::setTarget(QObjProperty* target)
{
    if (target == m_target.get())
        return;
    ulvo::refptr<QObjProperty> held(target);
    whileQuiet([this, target] { m_liveTarget = target; });
    m_target = std::move(held);
    emit targetChanged(target);
}

void HighSpeedMotorAssignment::setChannel(int channel)
{
    if (m_channel.exchange(channel, std::memory_order_relaxed) != channel)
        emit channelChanged(channel);
}

void HighSpeedMotorAssignment::setCc(int cc)
{
    if (m_cc.exchange(cc, std::memory_order_relaxed) != cc)
        emit ccChanged(cc);
}

void HighSpeedMotorAssignment::setUsePitchBend(bool usePitchBend)
{
    if (m_usePitchBend.exchange(usePitchBend, std::memory_order_relaxed) != usePitchBend)
        emit usePitchBendChanged(usePitchBend);
}

void HighSpeedMotorAssignment::setEnabled(bool enabled)
{
    if (m_enabled.load(std::memory_order_relaxed) == enabled)
        return;
    // The next stamp after any change only sets the reference again.
    m_firstStamp.store(true, std::memory_order_relaxed);
    m_enabled.store(enabled, std::memory_order_release);
    emit enabledChanged(enabled);
}

void HighSpeedMotorAssignment::midi(ulvoMidiInDevice*, int count, ulvoMidiMessage* messages)
{
    if (!messages || count <= 0 || !m_enabled.load(std::memory_order_acquire))
        return;
    const double nowMs = monotonicNowMs();
    for (int i = 0; i < count; ++i)
        decode(messages[i], nowMs);
}

void HighSpeedMotorAssignment::decode(const ulvoMidiMessage& message, double nowMs)
{
    if (!m_enabled.load(std::memory_order_acquire) || message.length() < 3)
        return;
    const std::lock_guard<BackoffSpinLock> serialised(m_decodeLock);
    const int channel = m_channel.load(std::memory_order_relaxed);
    QObjProperty* target = m_liveTarget;
    if (message.isControlChange() && message.getMidiChannel() == channel
        && static_cast<int>(message.controlNumber()) == m_cc.load(std::memory_order_relaxed)) {
        if (target)
            m_angleStep = ccValueToAngleDifference(static_cast<int>(message.controlValue()));
        return;
    }
    if (!message.isPitchBend() || message.getMidiChannel() != channel || !target || !target->prop())
        return;
    const ulvo::refptr<Translator> translator = target->prop()->translator();
    auto* platter = dynamic_cast<PlatterMidiTranslator*>(translator.get());
    if (!platter)
        return;
    const int stamp = message.pitchBendIntValue();
    if (!m_firstStamp.exchange(false, std::memory_order_relaxed)) {
        const double elapsed = getStampedTimeDiff(
            nowMs, m_previousHostMs, static_cast<double>(stamp), static_cast<double>(m_previousStamp));
        // Only finite reports reach the engine.
        if (std::isfinite(elapsed) && std::isfinite(m_angleStep) && std::isfinite(nowMs))
            platter->setValue(m_angleStep, nowMs, elapsed);
    }
    m_previousStamp = stamp;
    m_previousHostMs = nowMs;
}

} // namespace Midi
} // namespace ulvoAssignments
