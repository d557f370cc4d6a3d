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

    // Once per output frame while the stack runs, with the stack's own beat.
    virtual void process(double const& beat) = 0;
    // False for a stage whose process() does nothing: the stack then leaves
    // it out of the per-frame run (asked once, at construction).
    virtual bool processesFrames() const { return true; }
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

private:
    PositionModifierStack* const m_stack;
    int m_type;
    double m_sampleRate = 44100.0;
};
