#pragma once
// "Midi": the mapping scripts' handle on the device's MIDI outputs, one per
// MIDI thread (its QML type "MidiDevice" cannot be created in QML). Each
// slot builds one message and sends it to every live output of the device;
// every message is counted as sent, also without an output, unless the
// device is disabled. Channels are 0-15 (0 is MIDI channel 1) and are masked
// into the status byte, so a channel can never turn a status into a system
// one; note and control-change data bytes are clamped to 0-127.

#include "devices/ulvoidentifieddevice.h"
#include "devices/ulvomidimessage.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <atomic>

namespace ulvoAssignments
{
namespace Midi
{

class QmlMidiDevice : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
public:
    // `sentCounter`: the MIDI thread's count of sent messages (may be null).
    QmlMidiDevice(ulvo::refptr<ulvoIdentifiedDevice> device, std::atomic<int>* sentCounter, QObject* parent = nullptr);

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    // A ready message, sent and counted as the slots do.
    void sendMessage(const ulvoMidiMessage& message);
    // The status byte of a channel message: `status` with the channel's low
    // four bits (the argument first cut to 8 bits).
    static std::uint8_t statusFor(std::uint8_t status, int channel);

public slots:
    void sendControlChange(int channel, int ccIndex, int value);
    void sendNoteOn(int channel, int noteIndex, int velocity);
    virtual void sendNoteOff(int channel, int noteIndex);
    // `position` 0 to 1 as the 14-bit value position x 16383 + 0.5.
    virtual void sendPitch(int channel, float position);
    virtual void sendAftertouch(int channel, int noteIndex, int aftertouch);
    virtual void sendProgram(int channel, int prg);
    // Hexadecimal bytes ("7F 01" or "0xF0 0x7F 0x01 0xF7"), framed with F0
    // and F7 unless they already begin or end so; F0 F7 for an empty or
    // unreadable text.
    virtual void sendSysEx(const QString& message);
    // Each byte array as one message of exactly its bytes.
    virtual void sendByteArrays(const QVariantList& byteArrays);
    // A message as hexadecimal text ("90 3C 7F" or "0x90 0x3c 0x7f").
    void sendMessage(const QString& text);

signals:
    void enabledChanged(bool enabled);

private:
    const ulvo::refptr<ulvoIdentifiedDevice> m_device;
    std::atomic<int>* const m_sent;
    bool m_enabled = true;
};

} // namespace Midi
} // namespace ulvoAssignments
