#pragma once
// Records the names of signals in the order they arrive, over several objects.

#include <QObject>
#include <QString>
#include <QStringList>

namespace trackdatatest
{

class SignalRecorder
{
public:
    // Records `label` each time `sender` emits `signal`.
    template <typename Sender, typename Signal> void watch(Sender* sender, Signal signal, const QString& label)
    {
        QObject::connect(sender, signal, &m_context, [this, label]() { m_names.append(label); });
    }

    const QStringList& names() const { return m_names; }
    void clear() { m_names.clear(); }

private:
    QObject m_context;
    QStringList m_names;
};

} // namespace trackdatatest
