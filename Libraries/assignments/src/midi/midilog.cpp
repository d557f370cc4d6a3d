#include "assignments/midilog.h"

namespace ulvoAssignments
{
namespace Midi
{
namespace
{

QString number(unsigned value)
{
    return QString::number(value);
}

QString hexText(const ulvoMidiMessage& message)
{
    return QString::fromStdString(message.toString());
}

} // namespace

MidiLog::MidiLog(MidiLogListener* listener)
    : m_listener(listener)
{
}

QString MidiLog::lineFor(const ulvoMidiMessage& message)
{
    if (message.isEmpty())
        return {};
    const QString channel = QString::number(message.getMidiChannel());
    const std::uint8_t status = message.vData()[0];
    const unsigned data1 = message.lsb();
    const unsigned data2 = message.msb();
    if (message.isNoteOn())
        return QStringLiteral("Note-On:\t%1\t%2\t%3").arg(channel, number(data1), number(data2));
    if (message.isNoteOff())
        return QStringLiteral("Note-Off:\t%1\t%2").arg(channel, number(data1));
    if (message.isControlChange())
        return QStringLiteral("CC:\t%1\t%2\t%3").arg(channel, number(data1), number(data2));
    if (message.isPitchBend()) {
        const double value = static_cast<double>(data2 * 128 + data1) / 16383.0;
        return QStringLiteral("Pitch-Bend:\t%1\t%2").arg(channel).arg(value, 0, 'g', -1);
    }
    if (message.isMidiClock())
        return QStringLiteral("MidiClock:\t%1").arg(channel);
    if (message.isMidiStart())
        return QStringLiteral("MidiStart:\t%1").arg(channel);
    if (message.isMidiContinue())
        return QStringLiteral("MidiContinue:\t%1").arg(channel);
    if (message.isMidiStop())
        return QStringLiteral("MidiStop:\t%1").arg(channel);
    if (message.isSysEx())
        return QStringLiteral("SysEx:\t%1\t%2").arg(channel, hexText(message));
    if (status >= 0xF0)
        return QStringLiteral("System Message:\t%1\t%2").arg(channel, hexText(message));
    if (message.isAfterTouch())
        return QStringLiteral("After touch:\t%1\t%2\t%3").arg(channel, number(data1), number(data2));
    return {};
}

void MidiLog::midi(ulvoMidiMessage message)
{
    m_lines.append(lineFor(message));
    if (m_lines.size() > kMaxLines)
        m_lines.removeFirst();
    if (m_listener)
        m_listener->onMidiLogChanged();
}

QString MidiLog::getLog() const
{
    QString text;
    for (const QString& line : m_lines) {
        text += line;
        text += QLatin1Char('\n');
    }
    return text;
}

void MidiLog::clear()
{
    m_lines.clear();
    if (m_listener)
        m_listener->onMidiLogChanged();
}

} // namespace Midi
} // namespace ulvoAssignments
