#pragma once
// The QObjects made while a census runs, followed through Qt's object hooks
// (the ones debugging tools use), to see which of them still live and on
// which thread. For checks that a thread's end leaves none of its objects
// behind: an event left posted to an object of an ended thread keeps the
// object, the event and the thread's data alive for good.

class QThread;

namespace testsupport
{

// One census at a time; it passes every object on to hooks set before it.
class ObjectCensus
{
public:
    ObjectCensus();
    ~ObjectCensus();
    ObjectCensus(const ObjectCensus&) = delete;
    ObjectCensus& operator=(const ObjectCensus&) = delete;

    // How many of the objects made since the census began still live on `thread`.
    int livingOn(const QThread* thread) const;
};

} // namespace testsupport
