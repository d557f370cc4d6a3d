#include "engine/deck/trackdeckkey.h"

#include "ulvo/key.h"

#include <cmath>

namespace TrackDeckKey
{

double semitonesToRatio(double semitones) noexcept
{
    return std::pow(kSemitoneRatio, semitones);
}

PitchPosition pitchPosition(double ratio) noexcept
{
    PitchPosition position;
    if (!std::isfinite(ratio) || !(ratio > 0.0))
        return position;
    // 48 semitones up keeps ratios down to four octaves below positive.
    const double x = std::fmod(std::log(ratio) / kLogSemitoneRatio + 48.0, 12.0);
    if (!std::isfinite(x) || x < 0.0)
        return position;
    double fraction = std::fmod(x, 1.0);
    int semitone = static_cast<int>(x);
    if (fraction > 0.5) {
        fraction -= 1.0;
        ++semitone;
    }
    position.semitone = semitone % 12;
    position.cents = fraction * 100.0;
    return position;
}

int displayIndex(const PitchPosition& position, int keyMode) noexcept
{
    if (position.semitone < 0 || (keyMode != kMajorMode && keyMode != kMinorMode))
        return -1;
    return position.semitone + 12 * (keyMode - 1);
}

float keyResetDecimal(float tune) noexcept
{
    float fraction = std::fmod(tune, 1.0f);
    if (fraction > 0.5f)
        fraction -= 1.0f;
    if (std::fabs(fraction) < 0.01f)
        fraction = 0.0f;
    return fraction;
}

BaseKey baseKeyOf(int alphabeticalKeyIndex)
{
    BaseKey key;
    if (alphabeticalKeyIndex < 0)
        return key;
    const int tonic = Key::translateIndex(alphabeticalKeyIndex, Key::Alphabetical, Key::Normalized);
    if (tonic < 0)
        return key;
    key.number = tonic % 12 + 1;
    key.mode = Key::isMajor(alphabeticalKeyIndex, Key::Alphabetical) ? kMajorMode : kMinorMode;
    return key;
}

void DisplayState::resetKeepingOffset() noexcept
{
    const float offset = keyOffset;
    *this = DisplayState();
    keyOffset = offset;
}

std::optional<DisplayUpdate> computeDisplay(DisplayState& state, const DisplayInputs& inputs)
{
    int mode = state.keyMode;
    if (state.refreshKey && inputs.trackKey != state.cachedKeyIndex) {
        state.cachedKeyIndex = inputs.trackKey;
        const BaseKey key = baseKeyOf(inputs.trackKey);
        state.baseKeyNumber = key.number;
        mode = key.mode;
        state.refreshKey = false;
    }
    const double base = state.baseKeyNumber >= 1 ? semitonesToRatio(state.baseKeyNumber - 1) : 1.0;
    const double offset = state.keyOffset;
    if (inputs.keyLockActive)
        state.tempoPitchRatio = semitonesToRatio(offset);
    else
        state.tempoPitchRatio = inputs.trackTempo != 0.0 ? inputs.currentTempo / inputs.trackTempo : 0.0;

    const double ratio = state.tempoPitchRatio * base;
    if (ratio == state.lastKeyPitchRatio && state.keyMode == mode)
        return std::nullopt;
    state.lastKeyPitchRatio = ratio;
    state.keyMode = mode;

    DisplayUpdate update;
    update.pitchRatio = ratio;
    if (offset > -kTuneRange)
        update.previousRatio = base * semitonesToRatio(offset - 1.0);
    if (offset < kTuneRange)
        update.nextRatio = base * semitonesToRatio(offset + 1.0);
    update.current = pitchPosition(ratio);
    update.currentIndex = displayIndex(update.current, mode);
    update.keyOffset = static_cast<int>(state.keyOffset);
    return update;
}

} // namespace TrackDeckKey
