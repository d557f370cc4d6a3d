#include "partextras.h"

#include "partsequencers.h"
#include "wavfiles.h"

#include "soundengine/framework/zqofflinerenderer.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/parts/synths/drummodule.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace enginetool
{
namespace
{

// Catches what its parent passes on, with the frame it arrived at. Messages
// from other threads than the one that renders the patch and the one that
// applies the events between blocks (an offline render driving the same
// parts) are left out. No allocation while rendering: the
// entries are made before the run.
class Recorder : public qkDSP
{
public:
    static constexpr std::size_t kCapacity = 1 << 18;
    struct Entry {
        std::int64_t frame = 0;
        unsigned char bytes[52] = {};
    };

    struct AutoValue {
        std::int64_t frame = 0;
        int lane = 0;
        float value = 0.0f;
    };
    static constexpr std::size_t kAutomationCapacity = 1 << 18;

    Recorder()
        : qkDSP(nullptr, nullptr)
    {
        m_entries.resize(kCapacity);
        m_automation.resize(kAutomationCapacity);
    }
    void keepAutomation(int lane, float value) noexcept
    {
        const std::thread::id thread = std::this_thread::get_id();
        if (thread != m_renderThread.load(std::memory_order_relaxed)
            && thread != m_eventThread.load(std::memory_order_relaxed))
            return;
        if (m_automationCount >= m_automation.size()) {
            ++m_dropped;
            return;
        }
        m_automation[m_automationCount++] = AutoValue { m_blockStart + m_inBlock, lane, value };
    }
    std::size_t automationCount() const { return m_automationCount; }
    const AutoValue& automation(std::size_t i) const { return m_automation[i]; }
    using qkDSP::midi;
    using qkDSP::render;
    long midi(const unsigned char* message) override
    {
        if (message)
            keep(message, 52);
        return 1;
    }
    bool midi(const qkMidiMessage& message) override
    {
        keep(message.data(), static_cast<int>(message.size()));
        return true;
    }
    void render(float**, float**, long frames, long&, long) override
    {
        if (std::this_thread::get_id() == m_renderThread.load(std::memory_order_relaxed))
            m_inBlock += frames;
    }
    void beginBlock(std::size_t frame) noexcept
    {
        m_renderThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
        m_blockStart = static_cast<std::int64_t>(frame);
        m_inBlock = 0;
    }
    // The thread that applies the events between blocks (while the render waits).
    void setEventThread(std::thread::id thread) noexcept { m_eventThread.store(thread, std::memory_order_relaxed); }
    std::size_t count() const { return m_count; }
    const Entry& entry(std::size_t i) const { return m_entries[i]; }
    long dropped() const { return m_dropped; }

private:
    void keep(const unsigned char* message, int length) noexcept
    {
        const std::thread::id thread = std::this_thread::get_id();
        if (thread != m_renderThread.load(std::memory_order_relaxed)
            && thread != m_eventThread.load(std::memory_order_relaxed))
            return;
        if (m_count >= m_entries.size()) {
            ++m_dropped;
            return;
        }
        Entry& e = m_entries[m_count++];
        e.frame = m_blockStart + m_inBlock;
        std::memset(e.bytes, 0, sizeof e.bytes);
        std::memcpy(e.bytes, message, static_cast<std::size_t>(length));
    }

    std::vector<Entry> m_entries;
    std::size_t m_count = 0;
    std::vector<AutoValue> m_automation;
    std::size_t m_automationCount = 0;
    long m_dropped = 0;
    // Atomic: a part's offline render on a thread of its own also asks.
    std::atomic<std::thread::id> m_renderThread {};
    std::atomic<std::thread::id> m_eventThread {};
    std::int64_t m_blockStart = 0;
    long m_inBlock = 0;
};

std::unique_ptr<qkDSP> makeRecorder(qkDSP_Parent*, qkStreamInfo*)
{
    return std::make_unique<Recorder>();
}

// The byte length of an engine record type; 0 for a MIDI status.
int engineRecordLength(unsigned char type)
{
    switch (type) {
    case 0x10:
        return 44;
    case 0x30:
        return 20;
    case 0x60:
        return 52;
    case 0x70:
        return 3;
    case 0xA0:
        return 24;
    default:
        return 0;
    }
}

std::atomic<int> g_sampleRate { 44100 };

std::unique_ptr<DrumModule::PadSample> readPadSample(const char* path)
{
    std::vector<float> left;
    std::vector<float> right;
    if (!decodeStereo(QString::fromUtf8(path), g_sampleRate.load(), left, right))
        return nullptr;
    auto sample = std::make_unique<DrumModule::PadSample>();
    sample->channels = 2;
    sample->frames = static_cast<long>(left.size());
    sample->sampleRate = static_cast<float>(g_sampleRate.load());
    sample->data.resize(left.size() * 2);
    for (std::size_t k = 0; k < left.size(); ++k) {
        sample->data[2 * k] = left[k];
        sample->data[2 * k + 1] = k < right.size() ? right[k] : left[k];
    }
    return sample;
}

} // namespace

void registerRecorderType()
{
    static std::once_flag once;
    std::call_once(
        once, [] { ZqPartFactory::builtIn().registerType(kRecorderType, &makeRecorder, ZqPartChain::Instrument); });
}

bool PartRecords::attach(qkDSP* part)
{
    auto* recorder = dynamic_cast<Recorder*>(part);
    m_part = recorder;
    if (recorder)
        recorder->setEventThread(std::this_thread::get_id());
    return m_part != nullptr;
}

void PartRecords::beginBlock(std::size_t frame) noexcept
{
    if (m_part)
        static_cast<Recorder*>(m_part)->beginBlock(frame);
}

long PartRecords::dropped() const
{
    return m_part ? static_cast<Recorder*>(m_part)->dropped() : 0;
}

bool PartRecords::write(const QString& path, QString& error) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = "cannot write " + path;
        return false;
    }
    const auto* recorder = static_cast<const Recorder*>(m_part);
    for (std::size_t i = 0; recorder && i < recorder->count(); ++i) {
        const Recorder::Entry& e = recorder->entry(i);
        const int length = engineRecordLength(e.bytes[0]);
        const QByteArray bytes(reinterpret_cast<const char*>(e.bytes), length > 0 ? length : 3);
        QJsonObject line { { QStringLiteral("frame"), static_cast<double>(e.frame) }, { QStringLiteral("part"), 0 },
            { QStringLiteral("kind"), e.bytes[0] }, { QStringLiteral("note"), e.bytes[1] },
            { QStringLiteral("velocity"), e.bytes[2] }, { QStringLiteral("hex"), QString::fromLatin1(bytes.toHex()) } };
        if (length == 0)
            line.insert(QStringLiteral("midi"), QString::fromLatin1(bytes.toHex()));
        addRecordFields(line, e.bytes);
        file.write(QJsonDocument(line).toJson(QJsonDocument::Compact));
        file.write("\n");
    }
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

QJsonArray PartRecords::midiOut() const
{
    QJsonArray out;
    const auto* recorder = static_cast<const Recorder*>(m_part);
    for (std::size_t i = 0; recorder && i < recorder->count(); ++i) {
        const Recorder::Entry& e = recorder->entry(i);
        const int length = engineRecordLength(e.bytes[0]);
        const QByteArray bytes(reinterpret_cast<const char*>(e.bytes), length > 0 ? length : 3);
        QJsonObject line { { QStringLiteral("frame"), static_cast<double>(e.frame) },
            { QStringLiteral("kind"), e.bytes[0] }, { QStringLiteral("hex"), QString::fromLatin1(bytes.toHex()) } };
        // Note records (plain and slice) and MIDI note messages all keep the note and velocity in bytes 1 and 2.
        const unsigned char kind = e.bytes[0] & 0xF0;
        if (kind == 0x10 || kind == 0x60 || kind == 0x80 || kind == 0x90) {
            line.insert(QStringLiteral("note"), e.bytes[1]);
            line.insert(QStringLiteral("velocity"), e.bytes[2]);
        }
        // Note records carry a transpose in semitones (int32 at byte 4).
        if (kind == 0x10 || kind == 0x60) {
            std::int32_t transpose = 0;
            std::memcpy(&transpose, e.bytes + 4, sizeof transpose);
            line.insert(QStringLiteral("transpose"), transpose);
        }
        out.append(line);
    }
    return out;
}

void PartRecords::tapAutomation(ZqPatch& patch)
{
    patch.assignments().setAutoLaneTap(&PartRecords::autoLaneTap, this);
}

void PartRecords::autoLaneTap(void* context, int lane, float value) noexcept
{
    const auto* records = static_cast<const PartRecords*>(context);
    if (records->m_part)
        static_cast<Recorder*>(records->m_part)->keepAutomation(lane, value);
}

QJsonArray PartRecords::automation() const
{
    QJsonArray out;
    const auto* recorder = static_cast<const Recorder*>(m_part);
    for (std::size_t i = 0; recorder && i < recorder->automationCount(); ++i) {
        const Recorder::AutoValue& v = recorder->automation(i);
        out.append(QJsonObject { { QStringLiteral("frame"), static_cast<double>(v.frame) },
            { QStringLiteral("lane"), v.lane }, { QStringLiteral("value"), static_cast<double>(v.value) } });
    }
    return out;
}

void useToolSampleReader(ZqPatch& patch, int rate)
{
    g_sampleRate.store(rate);
    for (int i = 0; i < patch.numParts(); ++i) {
        if (auto* drums = dynamic_cast<DrumModule*>(patch.getPartPointer(i)))
            drums->setSampleLoader(&readPadSample);
    }
}

bool offlineRenderRunning(ZqPatch& patch)
{
    for (int i = 0; i < patch.numParts(); ++i) {
        if (auto* renderer = dynamic_cast<ZqOfflineRenderer*>(patch.getPartPointer(i));
            renderer && renderer->isOfflineRenderRunning())
            return true;
    }
    return false;
}

} // namespace enginetool
