#pragma once
// The part command's extras: --records (what a part passes on to the parts
// under it, caught by a recording child the tool adds), the drum module's
// pad samples read through the tool's WAV reader, and --wait-render (the wait for renders a
// part runs on its own thread).

#include <QJsonArray>
#include <QString>

#include <cstddef>
#include <string>
#include <vector>

class qkDSP;
class ZqPatch;

namespace enginetool
{

// The part type of the recording child.
constexpr const char* kRecorderType = "EngineToolRecorder";

// Makes the recording child's type known to the engine's factory (once).
void registerRecorderType();

// The recording child of a patch: bound to it after the patch is built, told
// where each block starts, and written out as JSON lines at the end.
class PartRecords
{
public:
    // False when the part is not a recording child. The calling thread is
    // the one that applies the events.
    bool attach(qkDSP* part);
    // Render thread, before each block of the patch.
    void beginBlock(std::size_t frame) noexcept;
    // One JSON line per message; false (with `error`) when the file cannot be written.
    bool write(const QString& path, QString& error) const;
    // The same messages for the command's JSON: frame, kind, note and
    // velocity (note messages and note records) and the bytes in hex.
    QJsonArray midiOut() const;
    // Records every value the patch's parts send to its automation lanes,
    // at the frame the recording child has reached (exact inside a MIDI
    // part's cut blocks). Call once the patch is built, before it renders.
    void tapAutomation(ZqPatch& patch);
    // frame, lane and value of each, in order.
    QJsonArray automation() const;
    bool attached() const { return m_part != nullptr; }
    long dropped() const;

private:
    static void autoLaneTap(void* context, int lane, float value) noexcept;
    qkDSP* m_part = nullptr;
};

// Gives every drum module of the patch the tool's sample reader at `rate`.
void useToolSampleReader(ZqPatch& patch, int rate);

// Whether a part of the patch has an offline render under way.
bool offlineRenderRunning(ZqPatch& patch);

} // namespace enginetool
