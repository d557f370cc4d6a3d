#pragma once
// The base of the sixteen stages of a deck's position modifier stack. A
// stage's type id is its slot number; jump listeners read it to tell which
// stage moved the deck.

class PositionModifierStack;

class PositionModifierBase
{
public:
    PositionModifierBase(PositionModifierStack* stack, int type)
        : m_stack(stack)
        , m_type(type)
    {
    }
    PositionModifierBase(const PositionModifierBase&) = delete;
    PositionModifierBase& operator=(const PositionModifierBase&) = delete;
    virtual ~PositionModifierBase() = default;

    // Once per output frame while the stack runs and the stage wants frames,
    // with the stack's own beat.
    virtual void process(double const& beat) = 0;
    // Whether process(), in the stage's present state, changes nothing but
    // the stack's beat and the stage's own state, and keeps to that until an
    // event or another stage changes its state. While every stage that runs
    // says so the deck may run several frames' stages before it reads their
    // frames. No by default.
    virtual bool processTouchesOnlyTheStack() const noexcept { return false; }
    // Of such stages: whether process() leaves the stack's beat alone and
    // reads of the stack and the other stages nothing but its argument. In a
    // run, one may then take the beats after the stages before it made them.
    virtual bool followsTheBeat() const noexcept { return false; }
    // The first stage of such a run: process() for each of `count` frames in
    // turn, each frame's beat after it into `beats`.
    virtual void leadRun(double* beats, unsigned int count) noexcept;
    // A stage that follows the beat: process() for each of the beats in turn.
    virtual void followRun(const double* beats, unsigned int count) noexcept
    {
        for (unsigned int k = 0; k < count; ++k)
            process(beats[k]);
    }
    // Whether process() has work: the stack runs only the stages that want
    // frames, taking a change from its next frame.
    bool framesWanted() const noexcept { return m_framesWanted; }
    virtual void idle() { }
    virtual void setSampleRate(double const& rate)
    {
        m_sampleRate = rate;
        sampleRateChanged(rate);
    }
    virtual void reset() { }
    virtual void sampleRateChanged(double const&) { }

    int type() const noexcept { return m_type; }
    double sampleRate() const noexcept { return m_sampleRate; }
    PositionModifierStack* stack() const noexcept { return m_stack; }

protected:
    void setType(int type) noexcept { m_type = type; }
    // A stage sets this on its own state changes (audio thread).
    void wantFrames(bool on) noexcept;

private:
    PositionModifierStack* const m_stack;
    int m_type;
    double m_sampleRate = 44100.0;
    bool m_framesWanted = true;
};
