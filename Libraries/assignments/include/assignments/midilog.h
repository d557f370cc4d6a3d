#pragma once
// The MIDI monitor of one device adapter: one text line per incoming
// message ("Note-On:\t1\t60\t100", "CC:\t0\t7\t64", ...), the last 50 kept.
// It lives on the adapter's thread; the adapter queues the messages to its
// slot and is told after every change.

#include "devices/ulvomidimessage.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace ulvoAssignments
{
namespace Midi
{

// Told after every change of the monitor (the adapter publishes its text).
class MidiLogListener
{
public:
    virtual ~MidiLogListener() = default;
    virtual void onMidiLogChanged() = 0;
};

class MidiLog : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxLines = 50;

    explicit MidiLog(MidiLogListener* listener);

    // The message's monitor line; empty for kinds the monitor does not name.
    static QString lineFor(const ulvoMidiMessage& message);

    // Every line followed by a line feed, oldest first.
    QString getLog() const;
    void clear();

public slots:
    void midi(ulvoMidiMessage message);

private:
    MidiLogListener* const m_listener;
    QStringList m_lines;
};

} // namespace Midi
} // namespace ulvoAssignments
