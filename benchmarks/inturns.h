#pragma once
// Two pieces of work timed in turns, batch by batch, within one benchmark
// run, so that the machine's load weighs on both alike; and an empty virtual
// call the compiler cannot see through, the baseline of indirect calls.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace bench
{

struct TurnTimes {
    using Clock = std::chrono::steady_clock;
    Clock::duration measured {};
    Clock::duration baseline {};
    long calls = 0; // of each side

    // The measured work's time over the baseline's.
    double ratio() const
    {
        return static_cast<double>(measured.count()) / static_cast<double>(std::max<Clock::rep>(1, baseline.count()));
    }
    double measuredUs() const { return perCallUs(measured); }
    double baselineUs() const { return perCallUs(baseline); }

private:
    double perCallUs(Clock::duration d) const
    {
        return calls ? std::chrono::duration<double, std::micro>(d).count() / static_cast<double>(calls) : 0.0;
    }
};

// Runs `measured` and `baseline` `batch` times each per benchmark iteration,
// the measured batch first on even iterations and second on odd ones, so that
// neither side always inherits the caches the other leaves.
template <class Measured, class Baseline>
TurnTimes timeInTurns(benchmark::State& state, int batch, Measured&& measured, Baseline&& baseline)
{
    using Clock = TurnTimes::Clock;
    const auto timeBatch = [batch](auto& work) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < batch; ++i)
            work();
        return Clock::now() - start;
    };
    TurnTimes times;
    bool measuredFirst = true;
    for (auto _ : state) {
        if (measuredFirst) {
            times.measured += timeBatch(measured);
            times.baseline += timeBatch(baseline);
        } else {
            times.baseline += timeBatch(baseline);
            times.measured += timeBatch(measured);
        }
        measuredFirst = !measuredFirst;
        times.calls += batch;
    }
    return times;
}

struct EmptyCall {
    virtual ~EmptyCall() = default;
    virtual void call() = 0;
};

// The compiler loses track of what the pointer holds, so every call stays a
// real indirect one.
inline std::unique_ptr<EmptyCall> makeEmptyCall()
{
    struct Empty final : EmptyCall {
        void call() override { benchmark::ClobberMemory(); }
    };
    std::unique_ptr<EmptyCall> call = std::make_unique<Empty>();
    benchmark::DoNotOptimize(call);
    return call;
}

// Work too long to batch, timed one pair at a time beside its reference:
// the reference goes first on every second pair, and the pairs' ratios are
// reported as their median, lowest and highest.
class PairRatios
{
public:
    // Runs one pair in this pair's order; answers what each returned.
    template <class Measured, class Reference> auto run(Measured&& measured, Reference&& reference)
    {
        if (m_ratios.size() % 2 == 1) {
            auto second = reference();
            auto first = measured();
            return std::make_pair(std::move(first), std::move(second));
        }
        auto first = measured();
        auto second = reference();
        return std::make_pair(std::move(first), std::move(second));
    }
    void add(double measured, double reference) { m_ratios.push_back(measured / reference); }
    // Counters `name`, "`name` min" and "`name` max".
    void report(benchmark::State& state, const std::string& name)
    {
        if (m_ratios.empty())
            return;
        std::sort(m_ratios.begin(), m_ratios.end());
        state.counters[name] = m_ratios[m_ratios.size() / 2];
        state.counters[name + " min"] = m_ratios.front();
        state.counters[name + " max"] = m_ratios.back();
    }

private:
    std::vector<double> m_ratios;
};

} // namespace bench
