#pragma once

// Sets a flag for as long as it lives, then puts back what was there (an
// editor command holding a mode for the edits it runs).
class FlagHold
{
public:
    explicit FlagHold(bool& flag, bool value = true) noexcept
        : m_flag(flag)
        , m_was(flag)
    {
        m_flag = value;
    }
    ~FlagHold() { m_flag = m_was; }
    FlagHold(const FlagHold&) = delete;
    FlagHold& operator=(const FlagHold&) = delete;

private:
    bool& m_flag;
    const bool m_was;
};
