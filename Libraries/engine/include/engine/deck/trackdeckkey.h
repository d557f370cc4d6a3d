#pragma once
// The arithmetic of a track deck's key display: where a pitch ratio lies
// among the twelve semitones, the key the listener hears from the original
// key, key lock, Tune and tempo, and the Tune edit of KeyResetDecimal. Plain
// functions and one small value type; the control turns the results into
// texts and property writes.

#include <optional>

namespace TrackDeckKey
{

// One semitone: the twelfth root of two cut to eleven decimals, and its
// natural logarithm for the inverse.
constexpr double kSemitoneRatio = 1.05946309435;
constexpr double kLogSemitoneRatio = 0.05776226503788862;
// Tune's range in semitones, either side of 0.
constexpr float kTuneRange = 12.0f;

// Key modes of the display.
constexpr int kNoKeyMode = 0;
constexpr int kMajorMode = 1;
constexpr int kMinorMode = 2;

// r to the power `semitones`.
double semitonesToRatio(double semitones) noexcept;

// The nearest semitone above the ratio's tonic (0 to 11) and the deviation
// from it in cents, in (-50, +50] (a half rounds down). Semitone -1 when the
// ratio has no position: 0 or less, or not finite.
struct PitchPosition {
    int semitone = -1;
    double cents = 0.0;
};
PitchPosition pitchPosition(double ratio) noexcept;

// The display index of a position: semitone, plus 12 for a minor key; -1
// when the position or the key mode is none.
int displayIndex(const PitchPosition& position, int keyMode) noexcept;

// KeyResetDecimal: only the deviation from a whole semitone is kept (its
// sign follows Tune's); below a hundredth of a semitone it is 0.
float keyResetDecimal(float tune) noexcept;

// The key a track's original key gives the display: the tonic semitone plus
// 1 (0 for none) and the key mode. A cleared key (-1) is no key at all.
struct BaseKey {
    int number = 0;
    int mode = kNoKeyMode;
};
BaseKey baseKeyOf(int alphabeticalKeyIndex);

// The display's fields, kept by the control between idle passes.
struct DisplayState {
    // The Tune value last sent to the stack as a pitch, in semitones.
    float keyOffset = 0.0f;
    // The track's key (stored numbering) the display last took over.
    int cachedKeyIndex = -1;
    int baseKeyNumber = 0;
    int keyMode = kNoKeyMode;
    // The ratio from Tune or tempo alone, without the original key.
    double tempoPitchRatio = 1.0;
    // The full ratio last published; -99 forces the next pass to publish.
    double lastKeyPitchRatio = -99.0;
    // Set when the original key may have changed.
    bool refreshKey = false;

    // Back to the values of an empty deck (the key offset stays).
    void resetKeepingOffset() noexcept;
};

// What one pass reads of the deck.
struct DisplayInputs {
    // The track's key in the stored numbering, -1 for none.
    int trackKey = -1;
    bool keyLockActive = true;
    double currentTempo = 120.0;
    double trackTempo = 120.0;
};

// What a pass publishes. The neighbour ratios are empty at the ends of
// Tune's range.
struct DisplayUpdate {
    double pitchRatio = 1.0;
    PitchPosition current;
    int currentIndex = -1;
    std::optional<double> previousRatio;
    std::optional<double> nextRatio;
    int keyOffset = 0;
};

// One pass of the display: updates the fields and returns what to publish,
// or nothing when neither the ratio nor the key mode changed.
std::optional<DisplayUpdate> computeDisplay(DisplayState& state, const DisplayInputs& inputs);

} // namespace TrackDeckKey
