#pragma once
// A translator knows one state type: it holds its property's current state,
// reads values out of it, turns typed setters into state messages sent
// through the property's state map, converts to and from JSON and tells the
// interface of changes through Qt signals.
//
// The held state is read and replaced without locks (AtomicState): readers on
// any thread never wait for a writer, and a modification is stored only over
// the state it was computed from.

#include "state/state.h"

#include "ulvo/refcounted.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

class Property;
class StateMap;

class Translator : public QObject, public virtual ulvo::refcounted
{
    Q_OBJECT
public:
    explicit Translator(Property* property);
    // Nothing builds translators without a property: ends the program.
    Translator();
    ~Translator() override;

    // The state after applying `modification` to `current`; the base knows no
    // modifications and answers `current`.
    virtual State modifyState(const State& current, const State& modification);
    virtual void sendStateReplace(const State& state);
    virtual void sendStateModify(const State& state);
    virtual bool merge(const State& incoming, State& result);
    virtual QString string();
    virtual void resetNonValueRelated();
    virtual void onStateChanged();
    virtual void onStateRejected();
    virtual int stateType() const;

    // A copy of the held state (shares its bytes).
    State propertyState() const;
    // Whether the held state is still (a copy of) `state`, read earlier
    // from propertyState: cheaper than reading it again.
    bool holdsState(const State& state) const noexcept { return m_state.holds(state); }
    void setState(const State& state);
    // Stores `desired` only while the held state is still (a copy of)
    // `expected`; false when another change came in between.
    bool compareAndSetState(const State& expected, const State& desired);
    bool checkState(const State& state, int type) const { return state.type() == type; }

    // The owning property, when it still exists.
    ulvo::refptr<Property> property() const;

signals:
    void stateChanged();
    void stateRejected();

public slots:
    virtual void toJson(QJsonObject& json, State state) = 0;
    virtual void fromJson(QJsonObject json) = 0;
    QString toString();
    QString valueOf();

protected:
    // Runs `step`, a setter body that reads the held state and sends one
    // modification computed from it, again from the newer state whenever
    // another change came in between, so such setters (steps, increments)
    // never lose a concurrent change. Setters that send absolute values or
    // several modifications do not need it.
    template <class Step> void modifyFromCurrent(Step&& step)
    {
        for (;;) {
            BasisFrame frame(this);
            step();
            if (!frame.stale)
                return;
        }
    }

    // The property's map when property and map still exist.
    ulvo::refptr<StateMap> stateMap() const;
    bool mapNotifiesTranslators() const;
    // Called by setState after `state` was stored, outside the state lock, on
    // the storing thread. For translators that keep objects of their own
    // alongside the state.
    virtual void stateStored(const State& state);
    // Called by setState before storing: brings a state from outside into the
    // form the translator keeps (the base keeps every state as it is).
    virtual void normalizeState(State& state) const;

private:
    // Only the state tree's notification, which has checked that its map
    // tells translators of changes, calls this.
    friend class Property;
    // onStateChanged for a map already known to tell its translators of
    // changes: the map is not looked up again on the way.
    void onStateChangedToldByMap();
    // The state a modifyFromCurrent step read first, on the running thread.
    struct BasisFrame {
        explicit BasisFrame(const Translator* translator) noexcept;
        ~BasisFrame();
        BasisFrame(const BasisFrame&) = delete;
        BasisFrame& operator=(const BasisFrame&) = delete;

        const Translator* const translator;
        BasisFrame* const enclosing;
        State basis;
        bool hasBasis = false;
        bool sent = false;
        bool stale = false;
    };
    // The frame of this translator's step running on this thread, if any.
    BasisFrame* activeFrame() const noexcept;

    const ulvo::weakptr<Property> m_property;
    AtomicState m_state;
};

// Maps a state type number to its translator class and default state.
class TranslatorFactory : public ulvo::refcounted
{
public:
    TranslatorFactory() = default;
    ~TranslatorFactory() override = default;

    // A new translator for `type` (the caller takes ownership), or null.
    virtual Translator* createTranslator(Property* property, int type);
    // The default state of `type`; the empty state when it has none.
    virtual State createInitialState(int type);
    // Resets what describes an interaction rather than a value in `data`.
    virtual void cleanSerializedState(State* state, char* data);
};
