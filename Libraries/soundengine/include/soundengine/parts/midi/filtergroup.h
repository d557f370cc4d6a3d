#pragma once
// The conditional group: a container that plays its children only under up
// to three conditions (key, velocity, wheel and pedals, playing speed, legato
// interval, held notes, a random value, the smart knobs, the keyswitch), each
// a range with soft fades at both ends. Passing notes are re-issued as new
// note-on records whose level the conditions scale; the group can instead
// trigger on note-off, on key-up (release samples, level and velocity
// decaying with the time the key was held) or when condition A becomes true.
// It transposes, fine-tunes and overrides bend ranges, and mixes its
// children's audio through its own output and send router.
//
// Threads. midi, render and reset on the audio thread: fixed arrays, no
// allocation, lock or log (the eight channel buffers are sized in reset for
// the largest block; longer blocks are processed in pieces). setParameter
// stores single values. The range records' display types are per part.

#include "soundengine/dsp/heldnotes.h"
#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/zqmidipart.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/framework/zqsendandoutput.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

// The notes a conditional group holds, with their held times, and the time since each key was struck.
class FilterGroupNoteInfo
{
public:
    static constexpr int kMaxEntries = 128;
    static constexpr double kTimeCap = 50.0;

    struct Entry {
        std::uint8_t note = 0;
        std::uint8_t velocity = 0;
        float heldTime = 0.0f;
        float product = 0.0f;
        unsigned char record[ZqNoteOn::kBytes] = {}; // kind byte 0 when there was none
    };

    FilterGroupNoteInfo();
    void noteOn(int note, int velocity, float product, const unsigned char* record) noexcept;
    void noteOnHappend(int note) noexcept;
    void noteOff(int note) noexcept;
    void allNotesOff() noexcept;
    void addTime(double seconds) noexcept;
    double getTimeSinceLastNoteOn(int note) const noexcept;
    // note − the latest note; −200 with none or the same note.
    int getLegatoInterval(int note) const noexcept;
    bool noteIsHeld(int note) const noexcept;
    int getHeldNotes() const noexcept { return m_count; }
    float getHeldTime(int note) const noexcept;
    const Entry* entry(int index) const noexcept;
    const Entry* find(int note) const noexcept;
    const Entry& released() const noexcept { return m_released; }
    void resetLastNoteOnTime() noexcept;
    void enablePerNoteTimeMeasuring(bool on) noexcept { m_measuring = on; }

private:
    std::array<Entry, kMaxEntries> m_entries {};
    int m_count = 0;
    Entry m_released {};
    std::array<double, 128> m_keyTimes {};
    bool m_measuring = false;
    int m_latest = -1;
};

class FilterGroup : public ZqMidiPart
{
public:
    enum Parameter : int {
        kFiltering = 0,
        kCondition1 = 1, // then RangeLow, RangeHigh, FadeLow, FadeHigh, Active, CustomCC; 7 per condition
        kSendNoteOn = 22,
        kNoteOnVelocity,
        kHoldTimeToLevel,
        kHoldTimeToVelocity,
        kHoldTimeKeytrack,
        kOctave,
        kTranspose,
        kFineTune,
        kBendRangeUp,
        kBendRangeDown,
        kLevel,
        kPan,
        kOutputBus,
        kSend1On,
        kParameters = 47,
    };
    enum ConditionType : int {
        kKey = 0,
        kVelocity,
        kModWheel,
        kSustainPedal,
        kSoftPedal,
        kPlayingSpeed,
        kLegatoInterval,
        kHeldNotes,
        kRandomValue,
        kSmartKnob1,
        kKeyswitch = 15,
        kCustomCC = 16,
    };
    enum Trigger : int { kOnNoteOn = 0, kOnNoteOff, kOnKeyUp, kOnConditionATrue };
    enum Field : int { kType = 0, kRangeLow, kRangeHigh, kFadeLow, kFadeHigh, kActive, kCustomCCNumber };
    static constexpr int kConditions = 3;
    static constexpr int kChannels = 8;
    static constexpr long kLastInputsData = 48;
    static constexpr long kPatchSettingsData = qkFourCC("Zqps");
    // A class-wide switch that offers the "Custom CC" condition type; nothing turns it on.
    static bool enableCustomCCCondition;

    // 'Zqps': the patch state record of the patch that holds the group
    // (ZqPatchState): its six smart knobs, their change stamp, the current
    // keyswitch and the router settings. Copied field by field.
    // 49 or 'reci': a patch's settings for a later conversion of the group
    // into that patch's role, as its first kPatchSettingsCount parameter
    // values (float32 each); the conversion runs at the next 'Zqpc'.
    static constexpr long kReceivePatchData = 49;
    static constexpr long kReceivePatchFourCC = qkFourCC("reci");
    static constexpr int kPatchSettingsCount = 36;

    static const qkParameterInfo* PI();
    static constexpr long parameterOf(int condition, int field) noexcept { return 1 + 7 * condition + field; }

    FilterGroup(qkDSP_Parent* parent, qkStreamInfo* streamInfo);
    ~FilterGroup() override;

    bool setData(long id, const void* data, long size) override;
    const char* getData(long id, long& size) override;
    void reset(qkStreamInfo* streamInfo) override;
    using ZqMidiPart::render;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    bool midiMessage(const unsigned char* message, int length) noexcept override;
    using ZqMidiPart::midi;
    // A plain MIDI message, a note-on made a record as the patch does.
    bool midi(const qkMidiMessage& message) override { return midiAsRecord(message); }
    void setParameter(long index, float value) override;
    const qkParameterInfo* getParameterInfo(long index) override;

    float conditionFactor(int condition) const noexcept
    {
        return m_conditions[static_cast<std::size_t>(condition)].factor;
    }
    const FilterGroupNoteInfo& noteInfo() const noexcept { return m_noteInfo; }
    const ZqSendAndOutput& router() const noexcept { return m_router; }
    float smartKnob(int knob) const noexcept
    {
        return m_smartKnobs[static_cast<std::size_t>(std::clamp(knob, 0, 5))].load(std::memory_order_relaxed);
    }
    std::int32_t keyswitch() const noexcept { return m_keyswitch.load(std::memory_order_relaxed); }
    bool conversionPending() const noexcept { return m_conversionPending; }

    // Keeps `patch`'s settings (its first kPatchSettingsCount parameters) for
    // a conversion at the next 'Zqpc'.
    void receiveZqPatch(const qkDSP& patch);
    // Takes the role of the patch whose settings were received: its tuning
    // and routing, its key range as condition A and its velocity range as
    // condition B. Each value is set through the holding patch's part
    // parameters (so its stored values follow), or directly without one.
    void setStateLikePatch();

private:
    enum EventKind : int {
        kEvNoteOn = 0,
        kEvNoteOff,
        kEvSustain,
        kEvSoft,
        kEvModWheel,
        kEvSmartKnob,
        kEvKeyswitch,
        kEvOther
    };
    struct Event {
        int kind = kEvOther;
        int first = 0;
        int second = 0;
        bool passOn = true;
        const unsigned char* record = nullptr; // the incoming note-on record, if any
    };
    struct Condition {
        float factor = 1.0f;
        bool active = false;
        std::int32_t type = kKey;
        float rangeLow = 0.0f;
        float fullLow = 0.0f;
        float rangeHigh = 1.0f;
        float fullHigh = 1.0f;
        std::int32_t customController = 0;
        bool controllerMatched = false;
        float lastInput = -1.0f;
    };

    Event transformMIDIEvent(const unsigned char* message, int length) noexcept;
    void conditionProcessor(int condition, const Event& event, float& product) noexcept;
    void processEvent(const Event& event, float product) noexcept;
    bool conditionsTrue() const noexcept;
    int calcNoteOn(const Event& event, int index) noexcept;
    int sendHeldNote(int index) noexcept;
    void decayed(int note, float heldTime, int velocity, int& outVelocity, float& outLevel) const noexcept;
    float getRangeUnitValue(const Condition& c, float v) const noexcept;
    void applyFades(int condition) noexcept;
    void requestResend(int type) noexcept;
    void checkWhether_recalcCondOnRender() noexcept;
    void sendToSelf(unsigned char status, unsigned char data1, unsigned char data2) noexcept;
    void passNoteOn(const unsigned char* message, int length) noexcept;
    void renderPiece(float** inputs, float** outputs, long frames, long& flags, long offset) noexcept;
    int unitType(int condition) const noexcept;

    std::array<Condition, kConditions> m_conditions {};
    std::array<qkParameterInfo, kParameters> m_info {};
    std::atomic<std::int32_t> m_trigger { kOnNoteOn };
    std::atomic<std::int32_t> m_velocitySource { 0 };
    std::atomic<float> m_levelDecay { 100.0f };
    std::atomic<float> m_velocityDecay { 100.0f };
    std::atomic<std::int32_t> m_transpose { 0 };
    std::atomic<float> m_fineTune { 0.0f };
    std::atomic<std::uint8_t> m_bendUp { 0 };
    std::atomic<std::uint8_t> m_bendDown { 0 };
    std::atomic<bool> m_filtering { false };
    std::atomic<bool> m_resendBend { false };
    std::atomic<bool> m_resendModWheel { false };
    std::atomic<bool> m_resendSustain { false };
    std::atomic<bool> m_resendSoft { false };
    std::atomic<bool> m_recalcOnRender { false };
    unsigned char m_bendRecord[12] = {};
    bool m_haveBend = false;
    std::uint8_t m_lastModWheel = 0;
    std::uint8_t m_lastSustain = 0;
    std::uint8_t m_lastSoft = 0;
    std::int32_t m_lastStamp = 0;
    std::int32_t m_lastKeyswitch = -1;
    bool m_pedalDown = false;
    int m_speedNote = -1;
    float m_previousA = 0.0f;
    unsigned char m_built[kMessageBytes] = {};
    HeldNotes m_held;
    HeldNotes m_deferred;
    FilterGroupNoteInfo m_noteInfo;
    std::vector<float> m_buffers[kChannels];
    long m_bufferFrames = 0;
    ZqSendAndOutput m_router;
    bool m_outputActive = false;
    double m_samplePeriod = 1.0 / 44100.0;
    std::array<std::atomic<float>, 6> m_smartKnobs {};
    std::atomic<std::int32_t> m_smartKnobStamp { 0 };
    std::atomic<std::int32_t> m_keyswitch { -1 };
    std::array<float, kPatchSettingsCount> m_received {};
    bool m_conversionPending = false;
    float m_lastInputs[kConditions] = { -1.0f, -1.0f, -1.0f };
    ZqRandom m_random { ZqRandom::seedFor("FilterGroup", 0) };
};
