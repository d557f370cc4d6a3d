#pragma once
// Receivers that take a device's raw MIDI on its input thread, before the
// MIDI thread sees it. A receiver registers with the device adapter named by
// its master's "adapter" property (the device document's root carries it);
// the adapter calls every registered receiver under its receiver lock, taken
// shared there and exclusively for registration and for target changes.
//
// HighSpeedMotorAssignment ("HighSpeedMotorAssignment" in ulvoAssignments
// 1.0) decodes a motorised platter: a control change carries the angle step,
// pitch-bend messages carry a 14-bit tick counter of the motor. Each stamp
// writes angle step, host time and elapsed motor time to a platter property
// (state type 26) through its translator. Every field the input thread reads
// is an atomic or is read under the adapter's lock; the decoding itself
// allocates nothing, logs nothing and never waits on the MIDI thread.

#include "devices/ulvomidimessage.h"

#include "state/spinlock.h"

#include "ulvo/refcounted.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>

class QObjProperty;
class ulvoMidiInDevice;

namespace ulvoAssignments
{
namespace Midi
{

class DeviceAdapter;

// Ticks of the motor's stamp counter per millisecond, and one turn of the
// 14-bit counter in milliseconds.
inline constexpr double kMotorTicksPerMs = 2822.4;
inline constexpr double kMotorTurnMs = 16384.0 / kMotorTicksPerMs;

// Elapsed motor time in ms between two stamps, moved by whole counter turns
// to the scale of the host's elapsed time.
double getStampedTimeDiff(
    const double& hostNowMs, const double& hostPreviousMs, const double& stampNow, const double& stampPrevious);
// The angle step of a movement value: the 7-bit two's complement × 0.1.
double ccValueToAngleDifference(int value);

class HighSpeedReceiver : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* master READ master WRITE setMaster NOTIFY masterChanged)
public:
    explicit HighSpeedReceiver(QObject* parent = nullptr);
    // Derived receivers call unregister in their own destructor, so that no
    // input thread is inside their midi while they go.
    ~HighSpeedReceiver() override;

    QObject* master() const { return m_master.data(); }
    // On the input (or recorder's playback) thread, under the adapter's lock.
    virtual void midi(ulvoMidiInDevice* device, int count, ulvoMidiMessage* messages) = 0;

public slots:
    void setMaster(QObject* master);
    void unregister();

signals:
    void masterChanged(QObject* master);

protected:
    // Runs `change` while no input thread is inside midi: under the
    // adapter's exclusive lock when registered, else at once.
    void whileQuiet(const std::function<void()>& change);

private:
    // Guarded: a device document's root may go before its receivers.
    QPointer<QObject> m_master;
    ulvo::refptr<DeviceAdapter> m_adapter;
};

class HighSpeedMotorAssignment : public HighSpeedReceiver
{
    Q_OBJECT
    Q_PROPERTY(QObjProperty* target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(int channel READ channel WRITE setChannel NOTIFY channelChanged)
    Q_PROPERTY(int cc READ cc WRITE setCc NOTIFY ccChanged)
    Q_PROPERTY(bool usePitchBend READ usePitchBend WRITE setUsePitchBend NOTIFY usePitchBendChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
public:
    // Until the document sets them, channel and cc match nothing.
    static constexpr int kUnset = -2;

    explicit HighSpeedMotorAssignment(QObject* parent = nullptr);
    ~HighSpeedMotorAssignment() override;

    QObjProperty* target() const;
    void setTarget(QObjProperty* target);
    int channel() const { return m_channel.load(std::memory_order_relaxed); }
    void setChannel(int channel);
    int cc() const { return m_cc.load(std::memory_order_relaxed); }
    void setCc(int cc);
    bool usePitchBend() const { return m_usePitchBend.load(std::memory_order_relaxed); }
    bool enabled() const { return m_enabled.load(std::memory_order_relaxed); }

    void midi(ulvoMidiInDevice* device, int count, ulvoMidiMessage* messages) override;
    // The decoding with a given host time in ms (midi reads the clock).
    void decode(const ulvoMidiMessage& message, double nowMs);

public slots:
    void setUsePitchBend(bool usePitchBend);
    void setEnabled(bool enabled);

signals:
    void targetChanged(QObjProperty* target);
    void channelChanged(int channel);
    void ccChanged(int cc);
    void usePitchBendChanged(bool usePitchBend);
    void enabledChanged(bool enabled);

private:
    // The target as scripts set it (MIDI thread) and as the input thread
    // reads it (changed only while no input thread is inside midi).
    ulvo::refptr<QObjProperty> m_target;
    QObjProperty* m_liveTarget = nullptr;
    std::atomic<int> m_channel { kUnset };
    std::atomic<int> m_cc { kUnset };
    std::atomic<bool> m_usePitchBend { false };
    std::atomic<bool> m_enabled { true };
    std::atomic<bool> m_firstStamp { true };
    // Decoder state, input side only; the lock serialises the input thread
    // and a recording's playback thread.
    BackoffSpinLock m_decodeLock;
    double m_angleStep = 0.0;
    int m_previousStamp = 0;
    double m_previousHostMs = 0.0;
};

} // namespace Midi
} // namespace ulvoAssignments
