#include "partsequencers.h"

#include "soundengine/framework/zqpatch.h"
#include "soundengine/parts/effects/beatcutter.h"
#include "soundengine/parts/effects/decimator.h"
#include "soundengine/parts/effects/trancegate.h"
#include "soundengine/parts/sequencers/monostepsequencer.h"
#include "soundengine/parts/sequencers/polystepsequencer.h"
#include "soundengine/parts/sequencers/rexplayer.h"
#include "soundengine/parts/sequencers/simpledrumseqmodels.h"
#include "soundengine/parts/sequencers/simpledrumsequencer.h"
#include "soundengine/parts/sequencers/slicesequencer.h"

#include <QByteArray>

#include <cmath>
#include <cstring>

namespace enginetool
{
namespace
{

float floatAt(const unsigned char* bytes, int at)
{
    float value = 0.0f;
    std::memcpy(&value, bytes + at, 4);
    return value;
}

QJsonValue number(float value)
{
    return std::isfinite(value) ? QJsonValue(static_cast<double>(value)) : QJsonValue(QJsonValue::Null);
}

} // namespace

bool PartHost::setData(long id, const void* data, long size)
{
    if (id != qkFourCC("play") && id != qkFourCC("strt"))
        return qkDSP_Parent::setData(id, data, size);
    const int slot = m_count.load(std::memory_order_relaxed);
    if (slot >= kCapacity)
        return false;
    Entry& e = m_entries[static_cast<std::size_t>(slot)];
    e.frame = m_frame.load(std::memory_order_relaxed);
    e.id = id;
    e.size = data && size > 0 ? static_cast<int>(std::min<long>(size, 8)) : 0;
    if (e.size > 0)
        std::memcpy(e.bytes.data(), data, static_cast<std::size_t>(e.size));
    m_count.store(slot + 1, std::memory_order_release);
    return true;
}

const char* PartHost::getData(long id, long& size)
{
    for (const auto& [answerId, bytes] : m_answers) {
        if (answerId == id) {
            size = bytes.size();
            return bytes.constData();
        }
    }
    return qkDSP_Parent::getData(id, size);
}

void PartHost::setAnswer(long id, const QByteArray& bytes)
{
    m_answers.emplace_back(id, bytes);
}

QJsonArray PartHost::json() const
{
    QJsonArray out;
    const int count = m_count.load(std::memory_order_acquire);
    for (int k = 0; k < count; ++k) {
        const Entry& e = m_entries[static_cast<std::size_t>(k)];
        const QByteArray bytes(reinterpret_cast<const char*>(e.bytes.data()), e.size);
        out.append(QJsonObject { { QStringLiteral("frame"), static_cast<double>(e.frame) },
            { QStringLiteral("id"), idJson(e.id) }, { QStringLiteral("hex"), QString::fromLatin1(bytes.toHex()) } });
    }
    return out;
}

void PartNotices::notify(qkDSP*, int code, int index, float, const void* data, int size)
{
    if (code != qkObserver::kDataChanged || std::this_thread::get_id() != m_owner)
        return;
    if (index == kStepStart && data && size == static_cast<int>(sizeof(std::int64_t))) {
        std::int64_t frame = 0;
        std::memcpy(&frame, data, sizeof(frame));
        m_steps.append(static_cast<double>(frame));
        return;
    }
    m_notices.append(QJsonObject { { QStringLiteral("frame"), static_cast<double>(m_frame) },
        { QStringLiteral("part"), m_part }, { QStringLiteral("id"), idJson(index) } });
}

void PartNotices::appendTo(QJsonArray& out) const
{
    for (const QJsonValue& v : m_notices)
        out.append(v);
}

void PartNotices::appendStepsTo(QJsonArray& out) const
{
    for (const QJsonValue& v : m_steps)
        out.append(v);
}

NewUndoableSequencerDataModel* undoModelOf(qkDSP& part)
{
    // The editor's view of the block: the model object itself.
    long size = 0;
    if (dynamic_cast<PolyStepSequencer*>(&part)) {
        const char* answer = part.getData(PolyStepSequencer::kPatternModel, size);
        return reinterpret_cast<PolyStepSequencerPatternModel*>(const_cast<char*>(answer));
    }
    if (dynamic_cast<SliceSequencer*>(&part)) {
        const char* answer = part.getData(SliceSequencer::kUndoModel, size);
        return reinterpret_cast<SliceSequencerPatternModel*>(const_cast<char*>(answer));
    }
    return nullptr;
}

void setUndoClocks(ZqPatch& patch, const StateHistory::Clock& clock)
{
    for (int i = 0; i < patch.numParts(); ++i) {
        if (auto* sequencer = dynamic_cast<PolyStepSequencer*>(patch.getPartPointer(i)))
            sequencer->setUndoClock(clock);
        if (auto* slices = dynamic_cast<SliceSequencer*>(patch.getPartPointer(i)))
            slices->setUndoClock(clock);
    }
}

void seedParts(ZqPatch& patch, std::uint32_t seed)
{
    for (int i = 0; i < patch.numParts(); ++i) {
        if (auto* sequencer = dynamic_cast<PolyStepSequencer*>(patch.getPartPointer(i)))
            sequencer->setRandomSeed(seed + static_cast<std::uint32_t>(i));
        if (auto* mono = dynamic_cast<MonoStepSequencer*>(patch.getPartPointer(i)))
            mono->setRandomSeed(seed + static_cast<std::uint32_t>(i));
        if (auto* player = dynamic_cast<RexPlayer*>(patch.getPartPointer(i)))
            player->setRandomSeed(seed + static_cast<std::uint32_t>(i));
        if (auto* cutter = dynamic_cast<BeatCutter*>(patch.getPartPointer(i)))
            cutter->setRandomSeed(seed + static_cast<std::uint32_t>(i));
        if (auto* decimator = dynamic_cast<Decimator*>(patch.getPartPointer(i)))
            decimator->setRandomSeed(seed + static_cast<std::uint32_t>(i));
        if (auto* gate = dynamic_cast<TranceGate*>(patch.getPartPointer(i))) {
            gate->setSeed(seed + static_cast<std::uint32_t>(i));
            gate->random().restart();
        }
    }
}

QJsonValue idJson(long id)
{
    if (id > 0xFFFFFF && id <= 0x7FFFFFFF) {
        char text[5] = { static_cast<char>(id >> 24), static_cast<char>(id >> 16), static_cast<char>(id >> 8),
            static_cast<char>(id), 0 };
        bool printable = true;
        for (int k = 0; k < 4; ++k)
            printable = printable && text[k] >= 0x20 && text[k] < 0x7F;
        if (printable)
            return QString::fromLatin1(text);
    }
    return static_cast<double>(id);
}

void addRecordFields(QJsonObject& line, const unsigned char* bytes)
{
    const unsigned char kind = bytes[0];
    if (kind != 0x10 && kind != 0x60)
        return;
    std::int32_t transpose = 0;
    std::memcpy(&transpose, bytes + 4, 4);
    line.insert(QStringLiteral("transpose"), transpose);
    line.insert(QStringLiteral("pitch"), number(floatAt(bytes, 8)));
    line.insert(QStringLiteral("level"), number(floatAt(bytes, 12)));
    if (kind == 0x60) {
        line.insert(QStringLiteral("pan"), number(floatAt(bytes, 32)));
        line.insert(QStringLiteral("filter"), number(floatAt(bytes, 36)));
        line.insert(QStringLiteral("decay"), number(floatAt(bytes, 40)));
        line.insert(QStringLiteral("reverse"), number(floatAt(bytes, 44)));
    }
}

namespace
{

QJsonObject eventJson(const PatternEvent& e)
{
    QJsonArray attributes;
    for (const float a : e.attributes)
        attributes.append(static_cast<double>(a));
    return QJsonObject { { QStringLiteral("start"), static_cast<double>(e.start) },
        { QStringLiteral("length"), static_cast<double>(e.length) }, { QStringLiteral("flags"), e.flags },
        { QStringLiteral("attributes"), attributes } };
}

QJsonObject simpleDrumModels(SimpleDrumSequencer& seq)
{
    SimpleDrumSeqPatternModel& model = seq.patternModel();
    QJsonArray lanes;
    for (int lane = 0; lane < model.getNumLanes(); ++lane) {
        const PatternLane l = model.getLane(lane);
        QJsonArray events;
        for (int i = 0; i < model.getNumLaneEvents(lane); ++i)
            events.append(eventJson(model.getEvent(lane, i)));
        lanes.append(QJsonObject { { QStringLiteral("stepLength"), static_cast<double>(l.stepLength) },
            { QStringLiteral("enabled"), l.enabled }, { QStringLiteral("events"), events },
            { QStringLiteral("current"), eventJson(model.getCurrentEvent(lane)) } });
    }
    SimpleDrumSeqMultiPatternModel& bank = seq.multiPatternModel();
    int count = 0;
    const int* selected = bank.getSelectedPatterns(count);
    QJsonArray selection;
    for (int i = 0; i < count; ++i)
        selection.append(selected[i]);
    QJsonArray names;
    for (int p = 0; p < SimpleDrumSequencer::kPatterns; ++p)
        names.append(QString::fromUtf8(bank.getPatternName(p)));
    return QJsonObject { { QStringLiteral("pattern"),
                             QJsonObject { { QStringLiteral("patternIndex"), model.getPatternIndex() },
                                 { QStringLiteral("lanes"), lanes } } },
        { QStringLiteral("bank"),
            QJsonObject { { QStringLiteral("currentPattern"), bank.getCurrentPattern() },
                { QStringLiteral("selected"), selection }, { QStringLiteral("names"), names } } } };
}

} // namespace

QJsonArray modelsJson(ZqPatch& patch)
{
    QJsonArray out;
    for (int i = 0; i < patch.numParts(); ++i) {
        if (auto* seq = dynamic_cast<SimpleDrumSequencer*>(patch.getPartPointer(i))) {
            QJsonObject entry = simpleDrumModels(*seq);
            entry.insert(QStringLiteral("part"), i);
            entry.insert(QStringLiteral("type"), QStringLiteral("SimpleDrumSequencer"));
            out.append(entry);
        } else if (auto* slices = dynamic_cast<SliceSequencer*>(patch.getPartPointer(i))) {
            SliceSequencerPatternModel& undo = slices->undoModel();
            long size = 0;
            const char* answer = slices->getData(SliceSequencer::kBrowseDirections, size);
            std::int32_t directions = 0;
            if (answer && size == 4)
                std::memcpy(&directions, answer, 4);
            out.append(QJsonObject { { QStringLiteral("part"), i },
                { QStringLiteral("type"), QStringLiteral("SliceSequencer") },
                { QStringLiteral("undo"),
                    QJsonObject { { QStringLiteral("undoAvailable"), undo.undoAvailable() },
                        { QStringLiteral("redoAvailable"), undo.redoAvailable() } } },
                { QStringLiteral("browse"),
                    QJsonObject { { QStringLiteral("back"), (directions & 1) != 0 },
                        { QStringLiteral("forward"), (directions & 2) != 0 } } },
                { QStringLiteral("selectedEvent"), slices->selectedEvent() } });
        } else if (auto* poly = dynamic_cast<PolyStepSequencer*>(patch.getPartPointer(i))) {
            PolyStepSequencerPatternModel& undo = poly->patternModel();
            long size = 0;
            const char* answer = poly->getData(PolyStepSequencer::kBrowseDirections, size);
            std::int32_t directions = 0;
            if (answer && size == 4)
                std::memcpy(&directions, answer, 4);
            out.append(QJsonObject { { QStringLiteral("part"), i },
                { QStringLiteral("type"), QStringLiteral("PolyStepSequencer") },
                { QStringLiteral("undo"),
                    QJsonObject { { QStringLiteral("undoAvailable"), undo.undoAvailable() },
                        { QStringLiteral("redoAvailable"), undo.redoAvailable() } } },
                { QStringLiteral("browse"),
                    QJsonObject { { QStringLiteral("back"), (directions & 1) != 0 },
                        { QStringLiteral("forward"), (directions & 2) != 0 } } } });
        }
    }
    return out;
}

} // namespace enginetool
