#pragma once
// A hard clip at ±threshold that returns the mean of the clipped signal
// along the straight segment from the previous input to this one, so a
// crossing of the threshold between samples is smoothed instead of aliasing.
// The sign is normalised so one side of the curve serves both polarities.
// Header only; no allocation; one division at threshold crossings only.

struct AntiAliasedClip {
    float threshold = 0.25f;
    float sign = 1.0f;
    float previous = 0.0f;

    void reset(float h, float start = 0.0f) noexcept
    {
        threshold = h;
        sign = 1.0f;
        previous = start;
    }

    float process(float y) noexcept
    {
        const float h = threshold;
        float x = sign * y;
        if (x < 0.0f) {
            sign = -sign;
            previous = previous > h ? -h : -previous;
            x = sign * y;
        }
        const float q = previous;
        float r;
        if (x < h && q < h)
            r = 0.5f * (q + x);
        else if (x < h)
            r = h - (h - x) * (h - x) / (2.0f * (q - x));
        else if (q < h)
            r = h - (h - q) * (h - q) / (2.0f * (x - q));
        else
            r = h;
        previous = x;
        return sign * r;
    }
};
