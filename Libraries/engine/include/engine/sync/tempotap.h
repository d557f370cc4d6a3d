#pragma once
// Turns a series of taps into a tempo: the mean of every interval since the
// series began, as beats per minute. A pause too long for the slowest allowed
// tempo starts a new series.

#include <QElapsedTimer>

#include <cstdint>
#include <functional>
#include <utility>

class TempoTap
{
public:
    // Monotonic milliseconds; the default reads a QElapsedTimer. Tests inject
    // their own clock.
    using Clock = std::function<std::int64_t()>;

    // `limits` is the minimum and maximum tempo in beats per minute.
    explicit TempoTap(std::pair<double, double> limits, Clock clock = {});
    virtual ~TempoTap();

    // Registers a tap. `factor` scales every measured interval (the deck's
    // speed multiplier, so taps to the heard tempo give the track's tempo).
    // True when `bpm` received a tempo below the maximum; a tempo at or above
    // it is still written but reported false.
    bool tapNewBpmValue(double& bpm, double factor);
    bool tapTimerIsNotValid();
    bool newTappingStarts(double interval);
    bool updateMeanTappedBpm(double interval, double& bpm);
    void resetTempoTap();
    static double secondsPerBeatToBpm(double seconds);

    std::uint32_t tapCount() const noexcept { return m_tapCount; }

private:
    // Milliseconds since the previous tap; the timer restarts now.
    std::int64_t restartTimer();

    const double m_minTempo;
    const double m_maxTempo;
    const Clock m_clock;
    QElapsedTimer m_timer;
    bool m_timerValid = false;
    std::int64_t m_lastTapMs = 0;
    double m_intervalSum = 0.0;
    std::uint32_t m_tapCount = 0;
};
