#pragma once
// The object interface of the sound engine: every part, patch and effect is a
// qkDSP with numbered parameters (normalised values 0..1 described by a
// qkParameterInfo), data blocks by id (texts such as sample or preset names)
// and observers that hear of changes.
//
// Threads. Observers are added and removed, and notifications delivered, on
// the control side (the idle thread or the thread that calls setParameter).
// The audio thread never notifies: it stores a parameter it changed itself
// with changeParameterByItself (lock-free, allocation-free) and idle()
// delivers the change later as code 2.

#include "soundengine/qkparametertype.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class qkDSP;

// A MIDI message as parts take it: status, two data bytes and a zero.
using qkMidiMessage = std::array<std::uint8_t, 4>;

// A four-character code as a data id ("Zqzz" and the like).
constexpr long qkFourCC(const char (&code)[5])
{
    return (static_cast<long>(static_cast<unsigned char>(code[0])) << 24)
        | (static_cast<long>(static_cast<unsigned char>(code[1])) << 16)
        | (static_cast<long>(static_cast<unsigned char>(code[2])) << 8)
        | static_cast<long>(static_cast<unsigned char>(code[3]));
}

// Describes one parameter. The type is not owned and outlives the object.
struct qkParameterInfo {
    const char* name = "";
    float defaultValue = 0.0f;
    const qkParameterType* type = nullptr;
};

class qkObserver
{
public:
    // Notification codes.
    enum Code : int {
        kObjectGone = 0, // the object goes away; it must not be used any more
        kParameterSet = 1, // set through setParameter (index, value)
        kParameterChanged = 2, // the object changed a parameter by itself (index, value)
        kDataChanged = 5, // the data of an id changed (the id in index)
    };

    virtual ~qkObserver();

    virtual void notify(qkDSP* dsp, int code, int index, float value, const void* data, int size) = 0;
    // Called from the engine's idle pass.
    virtual void idle();
    // Whether the observer wants idle() calls; false by default.
    virtual bool wantsIdle() const;
};

class qkDSP
{
public:
    static constexpr int kMaxObservers = 8;

    // Parameters with their initial values set to the defaults.
    explicit qkDSP(std::vector<qkParameterInfo> parameters);
    // Tells the observers that the object goes away (code 0).
    virtual ~qkDSP();
    qkDSP(const qkDSP&) = delete;
    qkDSP& operator=(const qkDSP&) = delete;

    long numParameters() const { return static_cast<long>(m_infos.size()); }
    // The current value; 0 for an index out of range.
    virtual float getParameter(long index);
    // Stores the value (clamped to 0..1; a value that is not finite is
    // refused) and notifies the observers with code 1.
    virtual void setParameter(long index, float value);
    // Null for an index out of range.
    virtual const qkParameterInfo* getParameterInfo(long index);
    // The data of `id` and its size in bytes; null and 0 when there is none.
    virtual const char* getData(long id, long& size);
    // Hands data to the object; false when it refuses it (the base refuses all).
    virtual bool setData(long id, const void* data, long size);
    // Takes a MIDI message for the object's next render; false when it was
    // not taken. The base takes none.
    virtual bool midi(const qkMidiMessage& message);
    // Audio thread: one block of `frames` frames. Allocates, locks and logs
    // nothing; the base does nothing.
    virtual void render(int frames) noexcept;

    // False when all observer places are taken or `observer` is null.
    bool addObserver(qkObserver* observer);
    void removeObserver(qkObserver* observer);

    // Any thread, the audio thread included: stores a value the object gave
    // itself and marks it for idle().
    void changeParameterByItself(long index, float value) noexcept;
    // Idle thread: notifies code 2 for every parameter changed by itself since the last call.
    virtual void idle();

protected:
    void notifyObservers(int code, int index, float value, const void* data, int size);
    // Stores a value without telling anyone.
    void storeParameter(long index, float value) noexcept;

private:
    bool validIndex(long index) const noexcept { return index >= 0 && index < numParameters(); }

    const std::vector<qkParameterInfo> m_infos;
    const std::unique_ptr<std::atomic<float>[]> m_values;
    const std::unique_ptr<std::atomic<bool>[]> m_changedByItself;
    std::atomic<bool> m_anyChangedByItself { false };
    std::array<std::atomic<qkObserver*>, kMaxObservers> m_observers {};
};

// The host side of an object: data it can ask its parent for by id (a
// groove block and the like); null and 0 when the parent has none.
class qkDSP_Parent
{
public:
    virtual ~qkDSP_Parent();
    virtual const char* getData(long id, long& length) = 0;
};

// Carries the notifications of one object to one observer, so that the
// observer can be pointed at another object (or none) at any time. It
// forgets its object when the object goes away.
class qkDSPProxy : public qkObserver
{
public:
    qkDSPProxy() = default;
    ~qkDSPProxy() override;
    qkDSPProxy(const qkDSPProxy&) = delete;
    qkDSPProxy& operator=(const qkDSPProxy&) = delete;

    void setDSP(qkDSP* dsp);
    void setObserver(qkObserver* observer);
    qkDSP* dsp() const { return m_dsp.load(std::memory_order_acquire); }

    void notify(qkDSP* dsp, int code, int index, float value, const void* data, int size) override;

private:
    std::atomic<qkDSP*> m_dsp { nullptr };
    std::atomic<qkObserver*> m_observer { nullptr };
};
