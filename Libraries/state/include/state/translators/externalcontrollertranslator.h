#pragma once
// The controller-input side of a translator. Controller mappings and the
// interface's controls set, step, store and restore values through it without
// knowing the state type behind it. Translators implement it beside
// `Translator`; the virtual base `ulvo::Irefcounted` is shared with the
// translator's own reference counting.
//
// Also here: the 12-byte header every controller-driven state starts with,
// and the takeover types passed with controller value changes.

#include "state/state.h"

#include "ulvo/refcounted.h"

#include <QString>

#include <cstdint>

class ExternalControllerTranslator : public virtual ulvo::Irefcounted
{
public:
    ~ExternalControllerTranslator() override = default;

    // Operations in slot order; the ones with a body are defaults for
    // translators that have nothing to do for them.
    virtual void setValue(float value, unsigned int takeOverType, unsigned int changeType) = 0;
    virtual float value() const = 0;
    virtual float defaultValue() const { return 0.0f; }
    virtual void incValue(float diff, float limit, float lowLimit, bool roundRobin, bool unNormalized, double timestamp)
    {
        (void)diff, (void)limit, (void)lowLimit, (void)roundRobin, (void)unNormalized, (void)timestamp;
    }
    virtual void decValue(
        float diff, float limit, float highLimit, bool roundRobin, bool unNormalized, double timestamp)
    {
        (void)diff, (void)limit, (void)highLimit, (void)roundRobin, (void)unNormalized, (void)timestamp;
    }
    virtual void setValueToDefault() = 0;
    virtual void storeState() { }
    virtual void restoreState() { }
    virtual void resetSoftTakeOver() { }
    virtual void loseLock() { }
    // "ContinuousValue", "DiscreteValue", "Meter", ...
    virtual QString getType() const = 0;
    // The value as the user reads it.
    virtual QString getText() = 0;
    virtual int lastChangeType() const { return 0; }
    virtual bool flashing() const = 0;
    virtual void setFlashing(bool flashing) = 0;
    virtual bool editable() const { return true; }
    virtual void setEditable(bool editable) = 0;
    virtual void setShowSoft(bool showSoft) = 0;
    virtual void setSoftValue(float value) = 0;
    virtual float unnormalized() const = 0;
    virtual void setLearnedExpression(const QString& expression) { (void)expression; }
    virtual QString learnedExpression() const { return QString(); }
    virtual double timestamp() const { return 0.0; }

protected:
    ExternalControllerTranslator() = default;
};

// Takeover types passed with controller value changes.
namespace TakeOver
{
// An ordinary set from the interface or the engine.
constexpr unsigned int kNone = 0;
// A hardware control without soft takeover.
constexpr unsigned int kHardware = 1;
// Forces the value through whatever the soft-takeover state.
constexpr unsigned int kForceBit = 0x10000000u;

// The soft-takeover type of one control and target, as controller mappings form it.
constexpr unsigned int softTakeOverType(unsigned int device, unsigned int target)
{
    return device * 1000u + target + 2u;
}
constexpr bool isForced(unsigned int takeOverType)
{
    return (takeOverType & kForceBit) != 0;
}
constexpr unsigned int withoutForceBit(unsigned int takeOverType)
{
    return takeOverType & ~kForceBit;
}
} // namespace TakeOver

// The first 12 bytes of every state whose translator implements
// `ExternalControllerTranslator`. Native little-endian, no padding.
struct ControllerHeader {
    static constexpr std::int32_t kSize = 12;
    static constexpr std::int32_t kLastChangeTypeOffset = 0;
    static constexpr std::int32_t kLastTakeOverTypeOffset = 4;
    static constexpr std::int32_t kFlashingOffset = 8;
    static constexpr std::int32_t kEditableOffset = 9;
    static constexpr std::int32_t kLockedOffset = 10;
    static constexpr std::int32_t kShowSoftOffset = 11;

    std::int32_t lastChangeType = 0;
    std::int32_t lastTakeOverType = 0;
    std::uint8_t flashing = 0;
    std::uint8_t editable = 1;
    // Soft-takeover lock: 1 while the controller holds the value.
    std::uint8_t locked = 1;
    std::uint8_t showSoft = 0;

    // The header of `state`; false (and `out` untouched) when it is too short.
    static bool read(const State& state, ControllerHeader& out) noexcept;
    // The header in `data`, which must hold at least kSize bytes.
    static ControllerHeader fromBytes(const char* data) noexcept;
    // Writes the header into `data` (at least kSize bytes).
    void write(char* data) const noexcept;

    // Field setters on a writable block of at least kSize bytes.
    static void setLastChangeType(char* data, std::int32_t value) noexcept;
    static void setLastTakeOverType(char* data, std::int32_t value) noexcept;
    static void setFlashing(char* data, bool value) noexcept;
    static void setEditable(char* data, bool value) noexcept;
    static void setLocked(char* data, bool value) noexcept;
    static void setShowSoft(char* data, bool value) noexcept;

    // Clears what describes an interaction rather than a value in a state
    // image about to be stored: both type fields 0, locked 1, showSoft 0.
    // Does nothing when `size` is below kSize.
    static void cleanSerialized(char* data, std::int32_t size) noexcept;

    // Header changes that controller-driven translators make alike. The flag
    // modifications carry one byte; a shorter one is refused (false, header
    // untouched). Flashing records change type 8, editable 5, showSoft 6.
    bool applyFlashing(const State& modification) noexcept;
    bool applyEditable(const State& modification) noexcept;
    bool applyShowSoft(const State& modification) noexcept;
    // Gives the lock back to the value: locked 1, showSoft 0, no takeover
    // type, and `changeType` as the last change.
    void resetLock(std::int32_t changeType) noexcept;
};

// Logs "<kind>: Wrong Type" (debug, translator category): a reader found a
// state of another type or too short for its layout.
void logTranslatorWrongType(const char* kind);

class Translator;
// Logs "Invalid value send to: <path>, value: <value>" (warning, translator
// category) for a value a controller setter cannot take.
void logTranslatorInvalidValue(const Translator* translator, double value);
// True for a finite `value`; NaN and infinities are logged as above and refused.
bool acceptFiniteValue(const Translator* translator, double value);
