#pragma once
// A key or velocity range with soft edges: the level of a note number or a
// velocity, rising over a fade width above the low bound and falling over a
// fade width below the high bound (the low edge wins where they overlap).

class KeyVelRange
{
public:
    void setLow(int value) noexcept { m_low = value; }
    void setHigh(int value) noexcept { m_high = value; }
    // A width of w values gives the levels 1/(w+1), 2/(w+1), … over them; a
    // negative width counts as none.
    void setLowFade(int width) noexcept { m_lowFade = fadeFactor(width); }
    void setHighFade(int width) noexcept { m_highFade = fadeFactor(width); }

    // 0 outside low..high (inclusive), else the edges' level, at most 1.
    float levelAt(int value) const noexcept
    {
        if (value < m_low || value > m_high)
            return 0.0f;
        const float rising = static_cast<float>(value - m_low + 1) * m_lowFade;
        if (rising < 1.0f)
            return rising;
        const float falling = static_cast<float>(m_high - value + 1) * m_highFade;
        return falling < 1.0f ? falling : 1.0f;
    }

    int low() const noexcept { return m_low; }
    int high() const noexcept { return m_high; }

private:
    static float fadeFactor(int width) noexcept { return 1.0f / static_cast<float>((width > 0 ? width : 0) + 1); }

    int m_low = 0;
    int m_high = 127;
    float m_lowFade = 1.0f;
    float m_highFade = 1.0f;
};
