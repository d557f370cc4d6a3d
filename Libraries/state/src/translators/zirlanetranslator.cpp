#include "state/translators/zirlanetranslator.h"

#include "state/translators/externalcontrollertranslator.h"
#include "state/property.h"
#include "state/statelogging.h"
#include "state/statemap.h"

#include <QJsonObject>
#include <QQmlEngine>

#include <cstring>

namespace
{

void logWrongType()
{
    logTranslatorWrongType("ZIRLane");
}

bool validIndex(int index)
{
    return index >= 0 && index < ZIRLaneTranslator::kStepCount;
}

} // namespace

// --- Step ----------------------------------------------------------------------

Step::Step(Property* lane, int index)
    : m_index(index)
    , m_lane(lane)
{
}

Step::~Step() = default;

ulvo::refptr<ZIRLaneTranslator> Step::lane() const
{
    const ulvo::refptr<Property> property = m_lane.lock();
    if (!property)
        return {};
    const ulvo::refptr<Translator> translator = property->translator();
    return ulvo::refptr<ZIRLaneTranslator>(qobject_cast<ZIRLaneTranslator*>(translator.get()));
}

Step::Values Step::current() const
{
    Values values;
    if (const ulvo::refptr<ZIRLaneTranslator> translator = lane()) {
        values.on = translator->isStepOn(m_index);
        values.velocity = translator->stepVelocity(m_index);
        values.straight = translator->stepLenToShowStraight(m_index);
        values.triplet = translator->stepLenToShowTriplet(m_index);
    }
    return values;
}

bool Step::isOn()
{
    const ulvo::refptr<ZIRLaneTranslator> translator = lane();
    const bool on = translator && translator->isStepOn(m_index);
    m_on.store(on, std::memory_order_relaxed);
    return on;
}

int Step::velocity()
{
    const ulvo::refptr<ZIRLaneTranslator> translator = lane();
    const int velocity = translator ? translator->stepVelocity(m_index) : 0;
    m_velocity.store(velocity, std::memory_order_relaxed);
    return velocity;
}

int Step::stepLenToShowStraight()
{
    const ulvo::refptr<ZIRLaneTranslator> translator = lane();
    const int length = translator ? translator->stepLenToShowStraight(m_index) : 1;
    m_straight.store(length, std::memory_order_relaxed);
    return length;
}

int Step::stepLenToShowTriplet()
{
    const ulvo::refptr<ZIRLaneTranslator> translator = lane();
    const int length = translator ? translator->stepLenToShowTriplet(m_index) : 1;
    m_triplet.store(length, std::memory_order_relaxed);
    return length;
}

void Step::setOn(bool on)
{
    if (const ulvo::refptr<ZIRLaneTranslator> translator = lane())
        translator->setStepOn(m_index, on);
}

void Step::setVelocity(int velocity)
{
    if (const ulvo::refptr<ZIRLaneTranslator> translator = lane())
        translator->setStepVelocity(m_index, velocity);
}

void Step::stateChanged()
{
    const Values now = current();
    if (now.on != m_on.load(std::memory_order_relaxed))
        emit isOnChanged();
    if (now.velocity != m_velocity.load(std::memory_order_relaxed))
        emit velocityChanged();
    if (now.triplet != m_triplet.load(std::memory_order_relaxed))
        emit stepLenToShowTripletChanged();
    if (now.straight != m_straight.load(std::memory_order_relaxed))
        emit stepLenToShowStraightChanged();
}

// --- ZIRLaneTranslator ---------------------------------------------------------

ZIRLaneTranslator::ZIRLaneTranslator(Property* property)
    : Translator(property)
{
    m_steps.reserve(kStepCount);
    for (int i = 0; i < kStepCount; ++i)
        m_steps.emplace_back(new Step(property, i));
    // Until the first change the grids show an empty lane.
    computeLengths(State());
}

ZIRLaneTranslator::ZIRLaneTranslator()
    : Translator()
{
}

ZIRLaneTranslator::~ZIRLaneTranslator() = default;

State ZIRLaneTranslator::createInitialState(const char* data)
{
    return State(kStateType, data, kStateSize);
}

bool ZIRLaneTranslator::isValidLane(const State& state)
{
    return state.type() == kStateType && state.size() == kStateSize;
}

bool ZIRLaneTranslator::readStep(const State& lane, int index, std::int32_t& on, std::int32_t& velocity)
{
    if (!isValidLane(lane) || !validIndex(index))
        return false;
    return lane.read(index * kRecordSize, on) && lane.read(index * kRecordSize + 4, velocity);
}

bool ZIRLaneTranslator::isOn(const State& lane, int a, int b, int c, int d)
{
    for (int index : { a, b, c, d }) {
        std::int32_t on = 0;
        std::int32_t velocity = 0;
        if (readStep(lane, index, on, velocity) && on > 0)
            return true;
    }
    return false;
}

QString ZIRLaneTranslator::getType() const
{
    return QStringLiteral("ZIRLane");
}

void ZIRLaneTranslator::setLaneState(const char* data)
{
    if (isValidLane(propertyState()))
        sendStateReplace(createInitialState(data));
}

void ZIRLaneTranslator::sendStep(int index, const std::int32_t* on, std::int32_t velocity)
{
    const State current = propertyState();
    if (!isValidLane(current) || !validIndex(index))
        return;
    State updated = current.deepCopy();
    char* record = updated.mutableData() + index * kRecordSize;
    if (on)
        std::memcpy(record, on, 4);
    std::memcpy(record + 4, &velocity, 4);
    sendStateReplace(updated);
}

void ZIRLaneTranslator::setStepOn(int index, bool on)
{
    const std::int32_t flag = on ? 1 : 0;
    sendStep(index, &flag, kSwitchedVelocity);
}

void ZIRLaneTranslator::setStepVelocity(int index, int velocity)
{
    sendStep(index, nullptr, velocity);
}

bool ZIRLaneTranslator::isStepOn(int index) const
{
    std::int32_t on = 0;
    std::int32_t velocity = 0;
    return readStep(propertyState(), index, on, velocity) && on > 0;
}

int ZIRLaneTranslator::stepVelocity(int index) const
{
    std::int32_t on = 0;
    std::int32_t velocity = 0;
    return readStep(propertyState(), index, on, velocity) ? velocity : 0;
}

int ZIRLaneTranslator::stepLenToShowStraight(int index) const
{
    return validIndex(index) ? m_straightLengths[static_cast<size_t>(index)].load(std::memory_order_relaxed) : 0;
}

int ZIRLaneTranslator::stepLenToShowTriplet(int index) const
{
    return validIndex(index) ? m_tripletLengths[static_cast<size_t>(index)].load(std::memory_order_relaxed) : 0;
}

QByteArray ZIRLaneTranslator::bytearray() const
{
    const State state = propertyState();
    if (!checkState(state, kStateType))
        logWrongType();
    return QByteArray(state.data(), state.size());
}

QByteArray ZIRLaneTranslator::getByteArray() const
{
    return bytearray();
}

void ZIRLaneTranslator::setByteArray(QByteArray bytes)
{
    if (!checkState(propertyState(), kStateType)) {
        logWrongType();
        return;
    }
    if (bytes.size() != kStateSize) {
        qCDebug(log_ulvo_statemap_translator) << "ZIRLane: Wrong Size";
        return;
    }
    sendStateReplace(createInitialState(bytes.constData()));
}

void ZIRLaneTranslator::computeLengths(const State& lane)
{
    // A state that is not a valid lane is drawn as a lane with no step on.
    const auto on = [&lane](int step) { return isOn(lane, step); };
    for (int b = 0; b < kStepCount; b += kStraightBeat) {
        const bool s1 = on(b + 1), s2 = on(b + 2), s3 = on(b + 3), s4 = on(b + 4);
        const bool s5 = on(b + 5), s6 = on(b + 6), s7 = on(b + 7);
        const std::int32_t lengths[kStraightBeat] = {
            s1                           ? 1
                : (s2 || s3)             ? 2
                : (s4 || s5 || s6 || s7) ? 4
                                         : 8,
            s1 ? 1 : 0,
            s3               ? 1
                : (s1 || s2) ? 2
                             : 0,
            s3 ? 1 : 0,
            s5                           ? 1
                : (s6 || s7)             ? 2
                : (s1 || s2 || s3 || s4) ? 4
                                         : 0,
            s5 ? 1 : 0,
            s7               ? 1
                : (s5 || s6) ? 2
                             : 0,
            s7 ? 1 : 0,
        };
        for (int i = 0; i < kStraightBeat; ++i)
            m_straightLengths[static_cast<size_t>(b + i)].store(lengths[i], std::memory_order_relaxed);
    }
    for (int b = 0; b < kTripletSteps; b += kTripletBeat) {
        const bool t1 = on(b + 1), t2 = on(b + 2), t3 = on(b + 3), t4 = on(b + 4), t5 = on(b + 5);
        const std::int32_t lengths[kTripletBeat] = {
            t1                           ? 1
                : (t2 || t3 || t4 || t5) ? 2
                                         : 6,
            t1 ? 1 : 0,
            t3                           ? 1
                : (t1 || t2 || t4 || t5) ? 2
                                         : 0,
            t3 ? 1 : 0,
            t5                           ? 1
                : (t1 || t2 || t3 || t4) ? 2
                                         : 0,
            t5 ? 1 : 0,
        };
        for (int i = 0; i < kTripletBeat; ++i)
            m_tripletLengths[static_cast<size_t>(b + i)].store(lengths[i], std::memory_order_relaxed);
    }
    // Steps without a place in the triplet grid are never drawn there.
    for (int i = kTripletSteps; i < kStepCount; ++i)
        m_tripletLengths[static_cast<size_t>(i)].store(0, std::memory_order_relaxed);
}

void ZIRLaneTranslator::onStateChanged()
{
    computeLengths(propertyState());
    // The lane itself emits nothing: the interface learns of changes through its steps.
    for (const ulvo::refptr<Step>& step : m_steps)
        step->stateChanged();
}

Step* ZIRLaneTranslator::step(int index)
{
    if (!validIndex(index) || static_cast<size_t>(index) >= m_steps.size())
        return nullptr;
    Step* step = m_steps[static_cast<size_t>(index)].get();
    // The translator owns its steps; the QML engine must never delete one.
    QQmlEngine::setObjectOwnership(step, QQmlEngine::CppOwnership);
    return step;
}

void ZIRLaneTranslator::toJson(QJsonObject& json, State state)
{
    json.insert(QStringLiteral("state"), QString::fromLatin1(QByteArray(state.data(), state.size()).toBase64()));
}

void ZIRLaneTranslator::fromJson(QJsonObject json)
{
    const QByteArray text = json.value(QStringLiteral("state")).toString().toLatin1();
    const QByteArray::FromBase64Result decoded
        = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        qCWarning(log_ulvo_statemap_translator) << "ZIRLane: the stored lane is not Base64; the lane is kept";
        return;
    }
    setByteArray(decoded.decoded);
}
