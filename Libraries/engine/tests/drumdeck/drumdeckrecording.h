#pragma once
// Recording subclasses of the real drum parts: every data block, MIDI event
// and (when asked) parameter the controls send them is noted in order, so
// tests compare exact traces. The parts are made by a factory of their own
// and named by the order they were made ("seq1", "drums1" for the live
// patch, "seq2", "drums2" for the offline one).

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/synths/drummodule.h"
#include "soundengine/parts/sequencers/zirsequencer.h"

#include <QByteArray>

#include <memory>
#include <string>
#include <vector>

namespace drumdecktest::recording
{

// What the parts were sent, in order: (part, id, payload).
struct Sent {
    std::string part;
    long id;
    QByteArray payload;
    bool null;
    bool operator==(const Sent& other) const
    {
        return part == other.part && id == other.id && payload == other.payload && null == other.null;
    }
};
inline std::vector<Sent>& trace()
{
    static std::vector<Sent> sent;
    return sent;
}
inline int& partsMade()
{
    static int count = 0;
    return count;
}
// While on, the sequencers answer data 151 (no render running) with 0.
inline bool& renderBusy()
{
    static bool busy = false;
    return busy;
}
// What the sequencers answer for data 153 (the rendered loop's tempo):
// nothing below 0, their own answer at 0, else this tempo.
inline float& renderTempoAnswer()
{
    static float bpm = 0.0f;
    return bpm;
}
// The id under which a part's MIDI input is noted.
constexpr long kMidiHit = -1;
// Parameters are noted too while this is on (as part + ".param", the index and the value as text).
inline bool& recordParameters()
{
    static bool on = false;
    return on;
}
inline void record(const std::string& part, long id, const void* data, long size)
{
    trace().push_back({ part, id,
        data && size > 0 ? QByteArray(static_cast<const char*>(data), static_cast<int>(size)) : QByteArray(),
        data == nullptr });
}

// The real parts, noting the data they get; named by the order they were made
// ("seq1", "drums1" for the live patch, "seq2", "drums2" for the offline one).
class RecordingSequencer : public ZIRSequencer
{
public:
    RecordingSequencer(qkDSP_Parent* parent, qkStreamInfo* info)
        : ZIRSequencer(parent, info)
        , m_name("seq" + std::to_string(++partsMade() / 2 + 1))
    {
    }
    bool setData(long id, const void* data, long size) override
    {
        record(m_name, id, data, size);
        return ZIRSequencer::setData(id, data, size);
    }
    void setParameter(long index, float value) override
    {
        if (recordParameters())
            trace().push_back(
                { m_name + ".param", index, QByteArray::number(static_cast<double>(value), 'g', 7), false });
        ZIRSequencer::setParameter(index, value);
    }
    const char* getData(long id, long& size) override
    {
        static const char busy = 0;
        if (id == kRenderIdle && renderBusy()) {
            size = 1;
            return &busy;
        }
        if (id == kRenderTempo && renderTempoAnswer() != 0.0f) {
            size = renderTempoAnswer() < 0.0f ? 0 : 4;
            return renderTempoAnswer() < 0.0f ? nullptr : reinterpret_cast<const char*>(&renderTempoAnswer());
        }
        return ZIRSequencer::getData(id, size);
    }
    using ZIRSequencer::midi;
    long midi(const unsigned char* message) override
    {
        record(m_name, kMidiHit, message, 4);
        return ZIRSequencer::midi(message);
    }

private:
    const std::string m_name;
};

class RecordingDrumModule : public DrumModule
{
public:
    RecordingDrumModule(qkDSP_Parent* parent, qkStreamInfo* info)
        : DrumModule(parent, info)
        , m_name("drums" + std::to_string(++partsMade() / 2))
    {
    }
    bool setData(long id, const void* data, long size) override
    {
        record(m_name, id, data, size);
        return DrumModule::setData(id, data, size);
    }
    void setParameter(long index, float value) override
    {
        if (recordParameters())
            trace().push_back(
                { m_name + ".param", index, QByteArray::number(static_cast<double>(value), 'g', 7), false });
        DrumModule::setParameter(index, value);
    }

private:
    const std::string m_name;
};

template <class Part> std::unique_ptr<qkDSP> makeRecording(qkDSP_Parent* parent, qkStreamInfo* info)
{
    return std::make_unique<Part>(parent, info);
}

// The built-in rows of the two drum parts, made by the recording classes.
class RecordingFactory : public ZqPartFactory
{
public:
    RecordingFactory()
    {
        for (const Row& row : ZqPartFactory::builtIn().rows()) {
            if (row.name == "ZIRSequencer")
                registerType(row.name, &makeRecording<RecordingSequencer>, row.category, row.voiceBytes);
            else if (row.name == "DrumModule")
                registerType(row.name, &makeRecording<RecordingDrumModule>, row.category, row.voiceBytes);
        }
    }
};

} // namespace drumdecktest::recording
