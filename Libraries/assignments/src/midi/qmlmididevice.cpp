#include "assignments/qmlmididevice.h"

#include "devices/ulvomididevice.h"

#include <QByteArray>

#include <algorithm>

namespace ulvoAssignments
{
namespace Midi
{
namespace
{

std::uint8_t low8(int value)
{
    return static_cast<std::uint8_t>(value & 0xFF);
}

// A data byte of a note or control change: the low 8 bits, clamped to 127.
std::uint8_t dataByte(int value)
{
    return std::min<std::uint8_t>(low8(value), 0x7F);
}

ulvoMidiMessage channelMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    return ulvoMidiMessage(status, data1, data2, 0.0);
}

} // namespace

QmlMidiDevice::QmlMidiDevice(ulvo::refptr<ulvoIdentifiedDevice> device, std::atomic<int>* sentCounter, QObject* parent)
    : QObject(parent)
    , m_device(std::move(device))
    , m_sent(sentCounter)
{
}

void QmlMidiDevice::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged(enabled);
}

std::uint8_t QmlMidiDevice::statusFor(std::uint8_t status, int channel)
{
    return static_cast<std::uint8_t>((status & 0xF0) | (low8(channel) & 0x0F));
}

void QmlMidiDevice::sendMessage(const ulvoMidiMessage& message)
{
    if (!m_enabled || message.isEmpty())
        return;
    if (m_sent)
        m_sent->fetch_add(1, std::memory_order_relaxed);
    if (!m_device)
        return;
    for (const ulvo::refptr<ulvoIdentifiedMidiOutPort>& port : m_device->outputs)
        if (const ulvo::refptr<ulvoMidiOutDevice> output = port->device.lock())
            output->sendMessage(message);
}

void QmlMidiDevice::sendControlChange(int channel, int ccIndex, int value)
{
    sendMessage(channelMessage(statusFor(0xB0, channel), dataByte(ccIndex), dataByte(value)));
}

void QmlMidiDevice::sendNoteOn(int channel, int noteIndex, int velocity)
{
    sendMessage(channelMessage(statusFor(0x90, channel), dataByte(noteIndex), dataByte(velocity)));
}

void QmlMidiDevice::sendNoteOff(int channel, int noteIndex)
{
    sendMessage(channelMessage(statusFor(0x80, channel), dataByte(noteIndex), 0));
}

void QmlMidiDevice::sendPitch(int channel, float position)
{
    const float clamped = std::clamp(position, 0.0f, 1.0f);
    const auto value = static_cast<unsigned>(clamped * 16383.0f + 0.5f);
    sendMessage(channelMessage(statusFor(0xE0, channel), static_cast<std::uint8_t>(value & 0x7F),
        static_cast<std::uint8_t>((value >> 7) & 0x7F)));
}

void QmlMidiDevice::sendAftertouch(int channel, int noteIndex, int aftertouch)
{
    sendMessage(channelMessage(statusFor(0xA0, channel), low8(noteIndex) & 0x7F, low8(aftertouch) & 0x7F));
}

void QmlMidiDevice::sendProgram(int channel, int prg)
{
    const std::uint8_t bytes[] = { statusFor(0xC0, channel), static_cast<std::uint8_t>(low8(prg) & 0x7F) };
    sendMessage(ulvoMidiMessage(bytes, 2, 0.0));
}

void QmlMidiDevice::sendSysEx(const QString& message)
{
    const std::string text = message.trimmed().toUtf8().toStdString();
    sendMessage(ulvoMidiMessage::messageFromSysExString(text));
}

void QmlMidiDevice::sendByteArrays(const QVariantList& byteArrays)
{
    for (const QVariant& entry : byteArrays) {
        const QByteArray bytes = entry.toByteArray();
        sendMessage(ulvoMidiMessage(
            reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::uint32_t>(bytes.size()), 0.0));
    }
}

void QmlMidiDevice::sendMessage(const QString& text)
{
    sendMessage(ulvoMidiMessage::messageFromString(text.toStdString()));
}

} // namespace Midi
} // namespace ulvoAssignments
