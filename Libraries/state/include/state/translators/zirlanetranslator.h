#pragma once
// State type 23: one lane of the drum deck's step sequencer, 128 steps each
// with an on flag and a velocity. The translator also works out how each step
// is drawn in the straight grid (beats of eight steps) and the triplet grid
// (beats of six steps), and exposes every step as a small object QML binds to.
//
// Layout (exactly 1024 bytes): 128 records of int32 on (sounds when > 0),
// int32 velocity.

#include "state/translator.h"

#include <QByteArray>
#include <QObject>

#include <array>
#include <atomic>
#include <vector>

class ZIRLaneTranslator;

// One step of a lane. It refers to its lane property weakly: a step that
// outlives the property (QML may hold it longer) answers neutral values.
class Step : public QObject, public ulvo::refcounted
{
    Q_OBJECT
    Q_PROPERTY(bool on READ isOn WRITE setOn NOTIFY isOnChanged)
    Q_PROPERTY(int velocity READ velocity WRITE setVelocity NOTIFY velocityChanged)
    Q_PROPERTY(int stepLenToShowStraight READ stepLenToShowStraight NOTIFY stepLenToShowStraightChanged)
    Q_PROPERTY(int stepLenToShowTriplet READ stepLenToShowTriplet NOTIFY stepLenToShowTripletChanged)
public:
    Step(Property* lane, int index);
    ~Step() override;

    int index() const noexcept { return m_index; }

    // The readers record what they answer as "last read".
    bool isOn();
    int velocity();
    int stepLenToShowStraight();
    int stepLenToShowTriplet();
    void setOn(bool on);
    void setVelocity(int velocity);

    // Emits the signal of every value that differs from the one last read.
    void stateChanged();

signals:
    void isOnChanged();
    void velocityChanged();
    void stepLenToShowStraightChanged();
    void stepLenToShowTripletChanged();

private:
    struct Values {
        bool on = false;
        int velocity = 0;
        int straight = 1;
        int triplet = 1;
    };
    // The lane translator of the property, when both still exist.
    ulvo::refptr<ZIRLaneTranslator> lane() const;
    Values current() const;

    std::atomic<bool> m_on { false };
    const int m_index;
    std::atomic<int> m_velocity { 0 };
    std::atomic<int> m_straight { 1 };
    std::atomic<int> m_triplet { 1 };
    const ulvo::weakptr<Property> m_lane;
};

class ZIRLaneTranslator : public Translator
{
    Q_OBJECT
public:
    static constexpr int kStateType = 23;
    static constexpr int kStepCount = 128;
    static constexpr int kRecordSize = 8;
    static constexpr int kStateSize = kStepCount * kRecordSize;
    static constexpr int kStraightBeat = 8;
    static constexpr int kTripletBeat = 6;
    // Steps 0..95 form the triplet grid's 16 beats; the rest has no place in it.
    static constexpr int kTripletSteps = 96;
    static constexpr int kSwitchedVelocity = 127;

    explicit ZIRLaneTranslator(Property* property);
    // Nothing builds translators without a property: ends the program.
    ZIRLaneTranslator();
    ~ZIRLaneTranslator() override;

    // A lane holding a copy of 1024 bytes from `data`, or all zeros when null.
    static State createInitialState(const char* data);
    // True when `state` is of type 23 and exactly 1024 bytes long.
    static bool isValidLane(const State& state);
    // True when any of the given steps of a valid lane is on; -1 skips an argument.
    static bool isOn(const State& lane, int a, int b = -1, int c = -1, int d = -1);

    virtual QString getType() const;

    void setLaneState(const char* data);
    void setStepOn(int index, bool on);
    void setStepVelocity(int index, int velocity);
    bool isStepOn(int index) const;
    int stepVelocity(int index) const;
    int stepLenToShowStraight(int index) const;
    int stepLenToShowTriplet(int index) const;

    QByteArray bytearray() const;
    QByteArray getByteArray() const;
    void setByteArray(QByteArray bytes);

    void onStateChanged() override;

public slots:
    void toJson(QJsonObject& json, State state) override;
    void fromJson(QJsonObject json) override;
    Step* step(int index);

private:
    // Reads one step of a valid lane.
    static bool readStep(const State& lane, int index, std::int32_t& on, std::int32_t& velocity);
    // Sends a copy of the lane with one record changed.
    void sendStep(int index, const std::int32_t* on, std::int32_t velocity);
    void computeLengths(const State& lane);

    std::vector<ulvo::refptr<Step>> m_steps;
    // Written where the state changes, read by the steps on the interface's thread.
    std::array<std::atomic<std::int32_t>, kStepCount> m_straightLengths;
    std::array<std::atomic<std::int32_t>, kStepCount> m_tripletLengths;
};
