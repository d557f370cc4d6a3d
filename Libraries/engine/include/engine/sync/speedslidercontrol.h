#pragma once
// The pitch fader of one deck. It turns the fader position ("Speed", 0..1)
// into a speed multiplier through the selected speed range ("SpeedRange",
// ±4 % to ±100 %), keeps the deck's original tempo and derives the current
// tempo from it, and publishes speed and tempo under the deck's path:
// "Speed", "SpeedState", "SpeedRange", "SpeedNeutral", "SpeedOffsetUp",
// "SpeedOffsetDown", "CurrentBPM", "CurrentMixerBPM" and
// "TempoSyncedFlashState". Around that it widens the range for any speed
// that sync or tempo input asks for, lights the neutral indicator (with a
// short blink when a move crosses the centre), shows a hardware fader which
// way to move to pick the value up, and flashes in time with the tempo.
//
// Its node has an empty name, so its properties lie directly under the
// parent's path. Everything runs on the main thread; the flash timer and the
// blink live in its event loop. speedMultiplier() and currentBPM() may be
// read from any thread (the render thread reads them).

#include "engine/sync/speedsliderdeck.h"
#include "engine/sync/timedsimplefilter.h"

#include "state/statenode.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include "ulvo/ownthreaddeleter.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

class EnginePreferences;
class StateMap;
class VantorTimer;

class SpeedSliderControl : public QObject, public RefcountedStateNode
{
    Q_OBJECT
public:
    // The ranges of "SpeedRange", in percent of the original tempo.
    static constexpr std::array<std::uint8_t, 6> kSpeedRanges { 4, 8, 10, 20, 50, 100 };
    // As a range index: the currently selected range.
    static constexpr std::uint8_t kCurrentRangeIndex = 255;
    static constexpr double kStandardTempo = 120.0;
    static constexpr double kMinimumSpeedMultiplier = 0.0025;
    static constexpr int kNeutralBlinkMilliseconds = 5;
    static constexpr int kMaximumFlashIntervalMilliseconds = 2000;
    static constexpr float kMixerTempoMinimum = 60.0f;
    static constexpr float kMixerTempoMaximum = 300.0f;
    static constexpr const char* kActiveDecksPath = "/GUI/Decks/ActiveDecks";

    // `parent` is the deck; when it implements SpeedSliderDeck the fader asks
    // it what is loaded and tells it of tempo changes. `timer` is not kept.
    // The default range and the tempo limits come from `preferences`.
    SpeedSliderControl(
        ulvo::INode* parent, StateMap* map, const EnginePreferences& preferences, int deckIndex, VantorTimer* timer);
    ~SpeedSliderControl() override;

    // Observer of "Speed", "SpeedRange", the default-range preference and
    // the interface's active decks.
    void stateChanged(Property* property) override;
    void translatorChanged(Property* property, Translator* translator) override;
    // Asks for a tempo (beats per minute): the multiplier becomes its ratio
    // to the original tempo, the range widened where needed. A tempo that is
    // not a positive finite number is refused.
    virtual void setCurrentBPM(double bpm);
    // Original tempo × multiplier, not clamped. Any thread.
    virtual double currentBPM() const;

    double originalBPM() const { return m_originalBpm; }
    // The tempo of the loaded track's grid; the multiplier stays. A tempo
    // that is not a positive finite number is refused.
    void setOriginalBPM(double bpm);
    // The multiplier, never below 0.0025. Any thread.
    double speedMultiplier() const;
    // Stores `multiplier` (a non-finite one is refused), widens the range to
    // it and, unless it came from the fader, moves the fader to it.
    void setSpeedMultiplier(double multiplier, bool fromFader);
    // Whether range index `rangeIndex` and then setSpeedMultiplier(multiplier,
    // false) would leave every property of the control as it is: the range,
    // the multiplier and the last range seen, the fader (value, soft value
    // and pick-up state), the shown speed and tempi and the indicators.
    bool holdsSpeed(int rangeIndex, double multiplier) const;
    // Whether the range index and the last range seen are both `rangeIndex`:
    // writing it again would only re-apply the speed the control holds.
    bool holdsSpeedRange(int rangeIndex) const;
    // Range index `rangeIndex` (always written; an index "SpeedRange" does
    // not list is left out) and then setSpeedMultiplier(multiplier, false),
    // as one change: the range's own step does not first re-apply the old
    // speed in the new range, which could widen the range back for it. The
    // control ends on the range and speed asked for whenever the speed fits
    // the range. A non-finite multiplier is refused, range and all.
    void setSpeedRangeAndMultiplier(int rangeIndex, double multiplier);
    // What setSpeedMultiplier tells the deck besides its own properties: the
    // current tempo (the deck passes it on to its audio side).
    void retellTempo();

    int speedRangeIndex() const;
    void setSpeedRangeIndex(int index);
    // The range in percent of a range index; kCurrentRangeIndex, and any
    // index past the last, give the current one.
    std::uint8_t speedRange(std::uint8_t index) const;
    std::uint8_t currentlySelectedSpeedRange() const { return speedRange(kCurrentRangeIndex); }
    // 1 + r × (2v − 1) / 100 for fader position v and range r in percent (0: the current range).
    double computeSpeedMultiplier(double position, unsigned range) const;
    // The fader position of `multiplier` (infinity: the current multiplier)
    // in range index `rangeIndex`; not clamped.
    double normalizedSpeedSlider(double multiplier, std::uint8_t rangeIndex) const;
    double currentlySelectedNormalizedSpeedSlider() const;
    // Whether `multiplier` lies within range r in percent (0: the current range).
    bool speedMultiplierFitsRange(double multiplier, unsigned range) const;
    // Selects the narrowest wider range that holds `multiplier`; never narrows.
    void adjustSpeedRangeToMultiplier(double multiplier);
    // 0.499 < "Speed" < 0.501.
    bool speedIsNeutral() const;
    void setSpeedSliderEditable(bool editable);
    void setCurrentTempoEditable(bool editable);
    // The fader value jumps to the hardware fader's position; both pick-up
    // indicators go off.
    void resetSoftTakeover();
    // Lights the neutral indicator for at least 5 ms, from the next turn of
    // the event loop.
    void blinkNeturalLED();
    // Half a beat of the current tempo in milliseconds, at most 2000.
    int tempoSyncedFlashInterval() const;

    void updateSpeedTakeoverOffset();
    void updateSpeedState();
    void updateCurrentBPM();
    void updateCurrentMixerBPM(float bpm);
    // The mixer's tempo for `bpm`: folded by octaves into the mixer's range.
    static float mixerTempo(float bpm);
    void onPDefaultSpeedRangeChanged();

    // Main thread, before the deck goes: stops the flash and the blink.
    void prepareExit();
    // The neutral indicator's filter (for the interface and tests).
    const TimedSimpleFilter& neutralFilter() const { return *m_neutralFilter; }
    int deckIndex() const { return m_deckIndex; }

public slots:
    void updateTempoSyncedFlash();
    void updateSpeedNeutral();

private:
    // One of the fader's own properties with its translator, looked up at
    // registration and again when the property changes its type.
    template <class T> struct Typed {
        ulvo::refptr<Property> property;
        ulvo::refptr<T> translator;

        void bind(ulvo::refptr<Property> registered)
        {
            property = std::move(registered);
            refresh();
        }
        void refresh()
        {
            const ulvo::refptr<Translator> current = property ? property->translator() : ulvo::refptr<Translator>();
            translator = ulvo::refptr<T>(qobject_cast<T*>(current.get()));
        }
        bool is(const Property* other) const { return other && property.get() == other; }
        T* operator->() const { return translator.get(); }
        explicit operator bool() const { return translator != nullptr; }
    };

    // One reading of the fader: its state and the fixed part read from it.
    struct FaderReading {
        State state;
        NormalizedFloatData data;
    };

    // Fader move, range change: the steps of stateChanged.
    void onSpeedChanged(const FaderReading& fader);
    void onSpeedRangeChanged();
    // The range index now shown becomes the last range seen.
    void noteRangeTaken();
    // setSpeedMultiplier with the range index already read and, for a move,
    // the fader reading that brought it.
    void applySpeedMultiplier(double multiplier, bool fromFader, int rangeIndex, const FaderReading* fader);
    // The neutral and pick-up indicators from one reading of the fader.
    void refreshIndicators();
    void refreshIndicators(const NormalizedFloatData& fader);
    // The same from `fader` while "Speed" still holds what it read, from a
    // new reading when anything moved it since.
    void refreshIndicatorsAfter(const FaderReading& fader);
    // The fader's state in one reading; false while "Speed" is of another type.
    bool readFader(NormalizedFloatData& out) const;
    bool readFader(FaderReading& out) const;
    // Selects the narrowest range from `start` on that holds `multiplier`.
    void widenSpeedRangeFrom(int start, double multiplier);
    // The multiplier and tempo, main-thread copies and the ones other threads read.
    void storeMultiplier(double multiplier);
    void publishTempo();
    // Whether the deck has something loaded (false without a deck).
    bool deckHasSomethingLoaded() const;
    // The fader position; 0.5 while "Speed" has no translator.
    float faderValue() const;
    // "Speed" shows the offset over the selected range: its minimum and
    // maximum become ∓ the range, its position stays.
    void showSpeedRange();
    // Writes `value` (in user units) to one of the control's speed and tempo displays.
    void publish(Typed<NormalizedFloatTranslator>& display, float value);
    // Writes a two-state of ours only when it differs.
    static void switchTo(const Typed<TwoStateTranslator>& twoState, bool on);
    static int rangeIndexFromPreference(const ulvo::refptr<Property>& preference);

    const int m_deckIndex;
    // The deck, reached only while its life sign says it is alive.
    SpeedSliderDeck* const m_deck;
    const ulvo::weakptr<ulvo::refcounted> m_deckLife;
    double m_multiplier = 1.0;
    double m_originalBpm = kStandardTempo;
    std::atomic<double> m_sharedMultiplier { 1.0 };
    std::atomic<double> m_sharedBpm { kStandardTempo };
    std::uint8_t m_lastRangeIndex = 1;
    // Set while setSpeedRangeAndMultiplier writes the range: the speed that
    // comes with it is applied next, so the range step leaves the speed be.
    bool m_rangeComesWithSpeed = false;
    // Set while showSpeedRange stores "Speed": that store moves no value.
    bool m_showingRange = false;

    Typed<NormalizedFloatTranslator> m_speed;
    Typed<NormalizedFloatTranslator> m_speedState;
    Typed<StringListTranslator> m_speedRange;
    Typed<TwoStateTranslator> m_speedNeutral;
    Typed<TwoStateTranslator> m_speedOffsetUp;
    Typed<TwoStateTranslator> m_speedOffsetDown;
    Typed<NormalizedFloatTranslator> m_currentBpm;
    Typed<NormalizedFloatTranslator> m_currentMixerBpm;
    Typed<TwoStateTranslator> m_flashState;
    ulvo::refptr<Property> m_defaultRangePreference;
    ulvo::refptr<Property> m_activeDecks;

    ulvo::OwnThreadPtr<QTimer> m_flashTimer;
    const ulvo::refptr<TimedSimpleFilter> m_neutralFilter;
};
