// The sequencer's loop render: the job that drives it offline, the file it
// writes, and the hand-over between the audio thread and the job.
#include "soundengine/framework/writewav.h"
#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/framework/zqfile.h"
#include "soundengine/parts/sequencers/zirsequencer.h"
#include "zirsequencerjob.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <thread>
#include <vector>

namespace
{

// Little-endian 24-bit samples, clipped to ±1 and rounded (never dithered:
// the loop's start must meet its folded tail within one step).
std::vector<unsigned char> roundedTo24bit(const float* interleaved, int count)
{
    std::vector<unsigned char> packed(static_cast<std::size_t>(count) * 3);
    unsigned char* p = packed.data();
    for (int i = 0; i < count; ++i) {
        const float x = std::clamp(interleaved[i], -1.0f, 1.0f);
        const auto v = static_cast<std::int32_t>(std::lrint(static_cast<double>(x) * 8388607.0));
        p[0] = static_cast<unsigned char>(v & 0xff);
        p[1] = static_cast<unsigned char>((v >> 8) & 0xff);
        p[2] = static_cast<unsigned char>((v >> 16) & 0xff);
        p += 3;
    }
    return packed;
}

constexpr int kRenderPriority = 5;
constexpr int kMaxNameTries = 10000;

// One file-name component: no separators, no parent references.
std::string nameComponent(std::string text, bool dropSpaces)
{
    const auto drop = [&text](const std::string& what) {
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what))
            text.erase(at, what.size());
    };
    if (dropSpaces)
        drop(" ");
    drop("/");
    drop("\\");
    drop("..");
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

bool fileExists(const std::string& path)
{
    return QFile::exists(QString::fromStdString(path));
}

} // namespace

// --- the job ----------------------------------------------------------------------------------------

ZIRSequencer::OfflineRenderJob::OfflineRenderJob(
    ZIRSequencer& sequencer, int pattern, bool foldTail, int priority, int initializerArgument)
    : ulvo::Thread(priority, initializerArgument)
    , m_sequencer(sequencer)
    , m_pattern(pattern)
    , m_foldTail(foldTail)
{
}

ZIRSequencer::OfflineRenderJob::~OfflineRenderJob()
{
    stop();
}

void ZIRSequencer::OfflineRenderJob::stop()
{
    m_stop.store(true);
    (void)stopThread(-1);
}

float ZIRSequencer::OfflineRenderJob::getProgress() const noexcept
{
    const int total = m_blocksTotal.load();
    return total > 0 ? std::max(0.0f, static_cast<float>(m_blocksDone.load()) / static_cast<float>(total)) : 0.0f;
}

const float* ZIRSequencer::OfflineRenderJob::getData(int& frames) const noexcept
{
    frames = m_output.empty() ? 0 : m_loopFrames;
    return m_output.empty() ? nullptr : m_output.data();
}

void ZIRSequencer::OfflineRenderJob::sizeFor(const qkStreamInfo& info, float patternLength)
{
    m_loopFrames = static_cast<int>(info.getFramesPerBeat() * patternLength);
    int tail = 0;
    if (m_foldTail)
        tail = std::max(0, std::min(static_cast<int>(2.0f * info.getSampleRate()), m_loopFrames - 1));
    m_totalFrames = m_loopFrames + tail;
    m_fadeStep = tail > 0 ? 1.0f / static_cast<float>(tail) : 0.0f;
    m_fadeGain = 1.0f;
    m_blocksDone.store(0);
    m_blocksTotal.store(m_totalFrames / static_cast<int>(kOfflineBlockSize) + 1);
}

void ZIRSequencer::OfflineRenderJob::run()
{
    ZIRSequencer& seq = m_sequencer;
    // The audio thread may be inside a block it began before the render
    // state changed: this thread only takes the part over once it is out.
    while (seq.m_inRender.load())
        std::this_thread::yield();
    seq.preOfflineRender(m_pattern);
    qkStreamInfo& info = *seq.m_offlineStreamInfo;
    sizeFor(info, seq.m_live[static_cast<std::size_t>(m_pattern)].length);
    bool stopped = false;
    try {
        m_output.assign(static_cast<std::size_t>(m_loopFrames) * 2, 0.0f);
        m_left.reset(kOfflineBlockSize);
        m_right.reset(kOfflineBlockSize);
    } catch (const std::bad_alloc&) {
        m_output.clear();
        stopped = true;
    }
    float peak = 0.0f;
    const long block = kOfflineBlockSize;
    for (long s = 0; !stopped && s < m_totalFrames; s += block) {
        if (m_stop.load() || threadShouldStop()) {
            stopped = true;
            break;
        }
        m_left.clear();
        m_right.clear();
        const long m = std::min(block, static_cast<long>(m_totalFrames) - s);
        float* channels[2] = { m_left.data(), m_right.data() };
        seq.offlineRender(channels, channels, m);
        (void)info.updateCurrentBeat(static_cast<int>(m));
        for (long j = 0; j < m; ++j) {
            const long f = s + j;
            const float l = channels[0][j] * kOutputGain;
            const float r = channels[1][j] * kOutputGain;
            float* out;
            if (f < m_loopFrames || !m_foldTail) {
                if (f >= m_loopFrames)
                    break;
                out = &m_output[static_cast<std::size_t>(f) * 2];
                out[0] = l;
                out[1] = r;
            } else {
                // The gain falls by one fade step a frame, taken from the
                // frame's index so that no rounding builds up over the tail.
                const long k = f - m_loopFrames;
                m_fadeGain = static_cast<float>(1.0 - static_cast<double>(k) * m_fadeStep);
                out = &m_output[static_cast<std::size_t>(k) * 2];
                out[0] = m_fadeGain * l + (1.0f - m_fadeGain) * out[0];
                out[1] = m_fadeGain * r + (1.0f - m_fadeGain) * out[1];
            }
            peak = std::max({ peak, std::fabs(out[0]), std::fabs(out[1]) });
        }
        m_blocksDone.fetch_add(1);
    }
    if (stopped)
        m_output.clear();
    if (peak > 1.0f) {
        for (float& value : m_output)
            value /= peak;
    }
    int frames = 0;
    const float* output = getData(frames);
    seq.offlineRenderFinished(output, frames, stopped);
}

// --- the sequencer's side ------------------------------------------------------------------------------

bool ZIRSequencer::startOfflineRender(int pattern)
{
    const std::lock_guard<std::mutex> lock(m_renderStartMutex);
    if (m_renderState.load() != 0)
        return false;
    bool hasSteps = false;
    float length = 4.0f;
    {
        const std::lock_guard<std::mutex> edits(m_editMutex);
        hasSteps = (m_edit[static_cast<std::size_t>(pattern)].flags & 1u) != 0;
        length = m_edit[static_cast<std::size_t>(pattern)].length;
    }
    const qkStreamInfo* info = m_realtimeStreamInfo ? m_realtimeStreamInfo : getStreamInfo();
    if (!hasSteps || !info)
        return false;
    const double tempo = info->getBeatsPerMinute();
    const double rate = info->getSampleRate();
    // A tempo that gives no loop, or a loop too long to hold, is refused.
    if (!(tempo >= 0.1) || !(rate > 0.0) || !std::isfinite(tempo))
        return false;
    const double loopFrames = rate * 60.0 / tempo * length;
    if (!(loopFrames >= 1.0) || loopFrames > kMaxLoopFrames)
        return false;
    // The job is made while the state is 0, when idle() never looks at it;
    // from state 1 on, idle() reads its progress and the audio thread keeps out.
    m_job = std::make_unique<OfflineRenderJob>(*this, pattern, true, kRenderPriority, -1);
    m_renderState.store(1);
    try {
        m_job->startThread(-2);
    } catch (...) {
        // No thread: the render ends as a failed one, released by idle().
        m_renderState.store(2);
        return false;
    }
    return true;
}

void ZIRSequencer::preOfflineRender(int pattern)
{
    stopPlayback();
    // The exchange brings the control side's latest edits to the patterns played.
    exchangePatterns();
    m_currentPattern.store(pattern);
    const qkStreamInfo* realtime = m_realtimeStreamInfo ? m_realtimeStreamInfo : getStreamInfo();
    m_fileSampleRate = realtime ? realtime->getSampleRate() : 44100.0f;
    auto offline = std::make_unique<qkStreamInfo>();
    offline->setMaxFrames(static_cast<int>(kOfflineBlockSize));
    offline->setSampleRate(m_fileSampleRate);
    (void)offline->setTempo(realtime ? realtime->getBeatsPerMinute() : 120.0);
    m_renderTempo.store(static_cast<float>(offline->getBeatsPerMinute()));
    offline->setReferenceBeat(0.0);
    (void)offline->setCurrentBeat(0.0);
    m_offlineStreamInfo = std::move(offline);
    resetForOffline(m_offlineStreamInfo.get());
    exchangePatterns();
    m_playing.store(true);
    m_pendingPattern.store(-1);
    m_countdown.store(0);
    m_requestedPattern.store(-1);
    m_startRequest.store(-1);
    m_lanePosition.fill(0.0);
    m_nowPosition = 0.0;
    resyncPlayback(0.0, false);
}

void ZIRSequencer::offlineRender(float** inputs, float** outputs, long frames) noexcept
{
    long flags = 0;
    renderBlock(inputs, outputs, frames, flags, 0);
}

std::string ZIRSequencer::renderFolder()
{
    // The part's own handler, else its patch's content cache's, else one from the installed factory.
    std::unique_ptr<ZqPathHandler> fallback;
    ZqPathHandler* handler = m_pathHandler.get();
    if (!handler) {
        ZqPatch* patch = ZqPatch::getZqPatch(getParent());
        ZqContent* content = patch ? patch->getContent() : nullptr;
        handler = content ? content->getPathHandler() : nullptr;
    }
    if (!handler) {
        fallback = ZqPathHandler::newZqPathHandler();
        handler = fallback.get();
    }
    if (!handler)
        return {};
    std::unique_ptr<char[]> folder(handler->resolvePath("$RenderedDrumLoops"));
    return folder ? std::string(folder.get()) : std::string();
}

std::string ZIRSequencer::writeLoopFile(const std::string& folder, const float* output, int frames)
{
    std::string kit;
    std::string name;
    {
        const std::lock_guard<std::mutex> lock(m_textMutex);
        kit = m_kitName;
        name = m_patternNames[static_cast<std::size_t>(m_currentPattern.load())];
    }
    std::string base = folder + "/" + nameComponent(kit, true) + "-" + nameComponent(name, false);
    for (int tries = 0; tries < kMaxNameTries; ++tries) {
        const std::string path = base + ".wav";
        std::unique_ptr<ZqFile> file = ZqFile::open(path.c_str(), ZqFile::CreateNew);
        if (!file) {
            // Taken: the next bracketed number. Anything else: no file.
            if (!fileExists(path))
                return {};
            base = appendOrIncreaseBracketedNumber(base);
            continue;
        }
        bool ok;
        {
            const std::vector<unsigned char> packed = roundedTo24bit(output, frames * 2);
            WriteWAV writer(file.get(), static_cast<int>(m_fileSampleRate), 24, 2);
            ok = writer.isValid() && writer.startDataSegment() && writer.write24bitData(packed.data(), frames * 2)
                && writer.updateDataSegment() && writer.finish();
        }
        file.reset();
        if (!ok) {
            (void)QFile::remove(QString::fromStdString(path));
            return {};
        }
        return path;
    }
    return {};
}

void ZIRSequencer::offlineRenderFinished(const float* output, int frames, bool stopped)
{
    std::string path;
    if (output && frames > 0 && !stopped) {
        const std::string folder = renderFolder();
        if (!folder.empty())
            path = writeLoopFile(folder, output, frames);
    }
    // The part goes back to the stream it plays in real time, its last note-offs
    // sent, before the path is published. The job only leaves the path for
    // idle(): whoever sees it may take the tree apart at once, and the tree must
    // never go on the job's own thread.
    stopPlayback();
    if (m_realtimeStreamInfo) {
        qkDSP::reset(m_realtimeStreamInfo);
        updateSpeedVariables();
    }
    m_finishedPath = std::move(path);
    m_renderState.store(2);
}

void ZIRSequencer::publishFinishedRender()
{
    const std::string path = std::move(m_finishedPath);
    m_finishedPath.clear();
    if (!path.empty())
        (void)setData(kRenderedPath, path.c_str(), static_cast<long>(path.size()) + 1);
}
