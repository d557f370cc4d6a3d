#pragma once

// Sets a flag for one scope and clears it however the scope ends: a throw
// midway must not leave a re-entry or loading mark set for good.
class ScopedFlag
{
public:
    explicit ScopedFlag(bool& flag) noexcept
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~ScopedFlag() { m_flag = false; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

private:
    bool& m_flag;
};
