#pragma once
// Emitting a signal only when something hears it. An object that announces
// a dozen property changes at every state change pays Qt's whole dispatch
// for each emit, heard or not; most of those announcements have no
// receiver. "Hears" means what Qt's own dispatch checks before it does
// anything: a connection to the signal, or a QML binding or handler on it.

#include <QMetaMethod>
#include <QObject>

namespace ulvo
{

// The index Qt's dispatch gives the signal among its object's signals; -1
// when `method` is no signal.
int dispatchSignalIndex(const QMetaMethod& method) noexcept;

// Whether the signal at `index` (from dispatchSignalIndex) of `object` has a
// receiver. An unknown index (-1) counts as heard.
bool isSignalHeard(const QObject& object, int index) noexcept;

// False when nothing can hear any signal of `object`: it was never
// connected to, nor seen by QML. Cheaper than asking signal by signal.
bool mayHearSignals(const QObject& object) noexcept;

// Emits the parameterless signal `Signal` of `object` when it is heard.
template <auto Signal, class T> void emitIfHeard(T& object)
{
    static const int index = dispatchSignalIndex(QMetaMethod::fromSignal(Signal));
    if (isSignalHeard(object, index))
        (object.*Signal)();
}

// Emits each of `Signals` of `object` that is heard, in order, asking once
// first whether anything can hear the object at all.
template <auto... Signals, class T> void emitEachHeard(T& object)
{
    if (mayHearSignals(object))
        (emitIfHeard<Signals>(object), ...);
}

} // namespace ulvo
