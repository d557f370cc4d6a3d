#pragma once
// The events a deck's event manager carries between the interface thread, the
// idle loop and the audio thread, with their mix-ins.

class Event
{
public:
    Event() = default;
    Event(const Event&) = default;
    Event& operator=(const Event&) = default;
    virtual ~Event() = default;

    // Set once a delivery to either side has called every listener.
    bool executed = false;
};

// A request that the listener carrying it out accepts; later listeners read it.
class Acceptable
{
public:
    Acceptable() = default;
    Acceptable(const Acceptable&) = default;
    Acceptable& operator=(const Acceptable&) = default;
    virtual ~Acceptable() = default;

    bool accepted = false;
};

class AcceptableEvent : public Event, public Acceptable
{
};

template <class T> class TemplateEvent : public Event
{
public:
    TemplateEvent() = default;
    explicit TemplateEvent(T v)
        : value(v)
    {
    }
    T value {};
};

template <class T> class TemplateAspect
{
public:
    TemplateAspect() = default;
    TemplateAspect(const TemplateAspect&) = default;
    TemplateAspect& operator=(const TemplateAspect&) = default;
    virtual ~TemplateAspect() = default;
    T value {};
};

namespace JumpEvents
{
// Jumps to a beat.
class Jump : public TemplateEvent<double>
{
public:
    using TemplateEvent<double>::TemplateEvent;
};
// Jumps by a number of beats.
class JumpByBeats : public TemplateEvent<double>
{
public:
    using TemplateEvent<double>::TemplateEvent;
};
} // namespace JumpEvents
