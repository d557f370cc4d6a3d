#pragma once
// A Rubber Band stretcher with the logger it was built with. The logger
// writes into the log of the kit that holds the engine now, and nowhere while
// the engine waits as a deck's spare.

#include "soundengine/stretch/stretchlog.h"

#include <rubberband/RubberBandStretcher.h>

#include <atomic>
#include <memory>

class EngineLogger : public RubberBand::RubberBandStretcher::Logger
{
public:
    // Off the audio thread, while the engine is not running.
    void setTarget(StretchLog* log) noexcept { m_target.store(log, std::memory_order_release); }
    void log(const char* text) override { write(text, 0, 0.0, 0.0); }
    void log(const char* text, double a) override { write(text, 1, a, 0.0); }
    void log(const char* text, double a, double b) override { write(text, 2, a, b); }

private:
    void write(const char* text, int count, double a, double b) noexcept
    {
        if (StretchLog* const log = m_target.load(std::memory_order_acquire))
            log->write(text, count, a, b);
    }
    std::atomic<StretchLog*> m_target { nullptr };
};

struct RubberBandEngine {
    // Declared first: the stretcher, which logs through it, goes first.
    std::shared_ptr<EngineLogger> logger = std::make_shared<EngineLogger>();
    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
};
