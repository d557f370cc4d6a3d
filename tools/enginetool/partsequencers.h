#pragma once
// What `enginetool part` adds for the sequencer parts: the host above the
// patch, which keeps what parts report to it ("play": hostData), an observer
// that keeps the data notices the idle passes deliver (notices), --seed for
// every part's random generator, and the fields of a trigger record decoded
// for --records. --patch-data ID=PAYLOAD sets what the host ("dfvl",
// "auqu") or the patch (any other id: "mgrv", "acnt", "dmf2", "keyr")
// answers its parts.

#include "soundengine/framework/qkdsp.h"

#include "soundengine/dsp/statehistory.h"

#include <QJsonArray>
#include <QJsonObject>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>
#include <thread>

class ZqPatch;
class NewUndoableSequencerDataModel;

namespace enginetool
{

// The patch's parent. setData is called on the render thread: it only
// fills a fixed ring (later entries are counted as dropped).
class PartHost : public qkDSP_Parent
{
public:
    static constexpr int kCapacity = 4096;
    bool setData(long id, const void* data, long size) override;
    // What --patch-data gives the host to answer ("dfvl", "auqu"); set before the run.
    const char* getData(long id, long& size) override;
    void setAnswer(long id, const QByteArray& bytes);
    // Render thread, before each block.
    void beginBlock(std::size_t frame) noexcept { m_frame.store(static_cast<std::int64_t>(frame)); }
    // {frame, id, hex} per entry.
    QJsonArray json() const;

private:
    struct Entry {
        std::int64_t frame = 0;
        long id = 0;
        int size = 0;
        std::array<unsigned char, 8> bytes {};
    };
    std::array<Entry, kCapacity> m_entries {};
    std::vector<std::pair<long, QByteArray>> m_answers;
    std::atomic<int> m_count { 0 };
    std::atomic<std::int64_t> m_frame { 0 };
};

// Keeps the kind-5 notices of a part with the frame of the idle pass that
// delivered them; the step-start notices ('step' with the int64 frame the
// step started at) go into a list of their own.
class PartNotices : public qkObserver
{
public:
    // The id of the step-start notices of the step-clocked effects.
    static constexpr long kStepStart = 0x73746570; // 'step'

    explicit PartNotices(int part)
        : m_part(part)
    {
    }
    void notify(qkDSP* dsp, int code, int index, float value, const void* data, int size) override;
    void setFrame(std::size_t frame) { m_frame = static_cast<std::int64_t>(frame); }
    void appendTo(QJsonArray& out) const;
    // The frames at which the part's steps started.
    void appendStepsTo(QJsonArray& out) const;

private:
    int m_part;
    // Notices come with the idle passes on this thread; what a part's offline
    // render tells on a thread of its own is not part of the run.
    std::thread::id m_owner = std::this_thread::get_id();
    std::int64_t m_frame = 0;
    QJsonArray m_notices;
    QJsonArray m_steps;
};

// Seeds every part of the patch that has a generator of its own from `seed` (part i: seed + i).
void seedParts(ZqPatch& patch, std::uint32_t seed);

// The undo model a sequencer part hands its editor (the poly step
// sequencer's data 147, the slice sequencer's data 87); null for other parts.
NewUndoableSequencerDataModel* undoModelOf(qkDSP& part);

// The wall clock every sequencer part's undo history reads (--clock).
void setUndoClocks(ZqPatch& patch, const StateHistory::Clock& clock);

// A four-character id as its text when it is one, else its number.
QJsonValue idJson(long id);

// What the display models of the patch's sequencer parts answer after the run
// (--models): per part with models its index, type and the models' answers.
QJsonArray modelsJson(ZqPatch& patch);

// The decoded fields of an engine record (kinds 0x10 and 0x60) for a --records line.
void addRecordFields(QJsonObject& line, const unsigned char* bytes);

} // namespace enginetool
