#pragma once
// State type 24: a property whose translator owns a lock-free record ring
// through which a real-time thread hands fixed-size records to a reader
// without state-tree traffic per record. The state itself only asks for a
// ring of a given size; the ring lives in the translator, which makes a new
// one for every new ring state it is given. Ring states are local to the
// process: the channel refuses them from peers, and they have no JSON form.
//
// Layout (8 bytes): capacity in bytes (uint64).

#include "ulvo/lockfreeringbuffer.h"
#include "state/spinlock.h"
#include "state/translator.h"

#include <cstddef>
#include <cstdint>

class LockFreeRingBufferTranslator : public Translator
{
    Q_OBJECT
public:
    static constexpr int kStateType = 24;
    static constexpr int kSize = 8;
    // Larger requests get a ring of this size.
    static constexpr std::uint64_t kMaxCapacity = 16u * 1024u * 1024u;

    explicit LockFreeRingBufferTranslator(Property* property);
    // Nothing builds translators without a property: ends the program.
    LockFreeRingBufferTranslator();

    static State createInitialState(std::size_t capacity);

    // The ring of the current state, for the producer and the consumer; null
    // before the translator holds a ring state. Takes no lock that is held
    // for longer than a reference copy and allocates nothing.
    ulvo::refptr<LockFreeRingBuffer> buffer() const;
    // Tells the property's observers to look at the ring (an empty
    // modification). Not for the producer's real-time loop.
    void signalObservers();

    // Emits changed for every modification and keeps the state (and ring).
    State modifyState(const State& current, const State& modification) override;

signals:
    void changed();

public slots:
    // No JSON form: both log a warning and leave everything as it is.
    void toJson(QJsonObject& json, State state) override;
    void fromJson(QJsonObject json) override;

protected:
    void stateStored(const State& state) override;

private:
    mutable BackoffSpinLock m_ringLock;
    ulvo::refptr<LockFreeRingBuffer> m_ring;
    // The state the ring was made for; compared by its bytes' identity only.
    State m_ringState;
};
