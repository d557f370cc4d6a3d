#pragma once
// What a signal carried, each emission's arguments, recorded under a lock on
// whichever thread emits it: for a signal of another thread, where a
// QSignalSpy (which records without a lock) would race with the test that
// reads it. Reads answer copies.

#include <QList>
#include <QObject>
#include <QVariant>

#include <mutex>
#include <type_traits>

namespace testsupport
{

class SignalRecorder : public QObject
{
public:
    template <class Sender, class... Args> SignalRecorder(const Sender* sender, void (Sender::*signal)(Args...))
    {
        QObject::connect(
            sender, signal, this,
            [this](Args... arguments) { record({ QVariant::fromValue(std::decay_t<Args>(arguments))... }); },
            Qt::DirectConnection);
    }

    int count() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_emissions.size();
    }
    // The arguments of emission `index`; none past the last.
    QList<QVariant> at(int index) const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_emissions.value(index);
    }

private:
    void record(QList<QVariant> arguments)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_emissions.append(std::move(arguments));
    }

    mutable std::mutex m_mutex;
    QList<QList<QVariant>> m_emissions;
};

} // namespace testsupport
