#pragma once
// FFTW's planner is not thread-safe and several analyses run at once: every
// plan is made and destroyed under this lock (executing a plan needs none).

#include <mutex>

std::mutex& fftwPlannerMutex();
