#include "soundengine/parts/effects/audiorecorder.h"

#include "soundengine/framework/writewav.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

namespace
{

struct Types {
    qkParameterTypeString bars { "1 Bar|2 Bars|4 Bars", -1 };
    qkParameterTypeString mode { "Record|Pause|Play", -1 };
    qkParameterTypeString scroll { "Per Bar|Continuous", -1 };
};

const Types& types()
{
    static const Types t;
    return t;
}

std::vector<qkParameterInfo> table()
{
    using P = qkParameterInfo;
    const Types& t = types();
    return {
        P(0, "Bars", 0, 0.5f, "Bars", &t.bars, nullptr, 3),
        P(1, "Mode", 0, 0.0f, "Mode", &t.mode, nullptr, 3),
        P(2, "CompensateVolume", 0, 0.5f, "internal use only!", &ZqEffect::P_dB_12(), nullptr, 3),
        P(3, "OverviewScrollMode", 0, 0.0f, "Scroll Mode", &t.scroll, nullptr, 3),
    };
}

// Frame counts from beat positions are truncated after this much is added:
// a song position summed block by block lands a hair below a bar line.
constexpr double kFrameSlack = 1e-4;

// Floats the snapshot copy takes per block at the least (it also keeps
// ahead of what the block records).
constexpr int kCopyStep = 1 << 18;

std::uint32_t packPoint(int minimum, int maximum) noexcept
{
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(minimum))
        | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(maximum))) << 16);
}
int pointMin(std::uint32_t p) noexcept
{
    return static_cast<std::int16_t>(p & 0xffff);
}
int pointMax(std::uint32_t p) noexcept
{
    return static_cast<std::int16_t>(p >> 16);
}

int choiceOf(const qkParameterTypeString& type, float v, int count) noexcept
{
    return std::clamp(type.value2int(std::clamp(v, 0.0f, 1.0f)), 0, count - 1);
}

} // namespace

AudioRecorder::AudioRecorder(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(table(), parent, info)
    , m_overviewOut(static_cast<std::size_t>(kMaxResolution) * 4)
{
    clearOverview();
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
    m_length = static_cast<int>(sampleRate()) * 2 * kRingSeconds;
    m_lengthOut.store(m_length, std::memory_order_relaxed);
}

AudioRecorder::~AudioRecorder() = default;

void AudioRecorder::prepare(float rate)
{
    const auto length = static_cast<std::size_t>(static_cast<int>(rate)) * 2 * kRingSeconds;
    holdRing(kGateCaller);
    if (m_ring.count() != length)
        m_ring.reset(length);
    m_gate.store(kGateFree, std::memory_order_release);
}

void AudioRecorder::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters || !std::isfinite(value))
        return;
    qkDSP::setParameter(index, value);
    const float v = std::clamp(getParameter(index), 0.0f, 1.0f);
    constexpr auto relaxed = std::memory_order_relaxed;
    switch (index) {
    case kBars:
        m_barsTarget.store(1 << choiceOf(types().bars, v, 3), relaxed);
        break;
    case kMode: {
        const int mode = choiceOf(types().mode, v, 3);
        m_modeLatest.store(mode, std::memory_order_release);
        // A full queue loses only the steps between: render still reaches the latest mode.
        (void)m_modeCommands.push(mode);
        break;
    }
    case kCompensateVolume:
        m_compensation.store(v, relaxed);
        break;
    case kOverviewScrollMode:
        m_continuous.store(v >= 0.5f, relaxed);
        break;
    default:
        break;
    }
}

void AudioRecorder::applyMode(int mode) noexcept
{
    if (mode == kRecord && m_requestedStop) {
        // A new take: an empty overview, and the ring read as silence until recorded again.
        clearOverview();
        m_recorded = 0;
    }
    m_requestedStop = mode != kRecord;
    m_playFlag = mode == kPlay;
    m_modeApplied = mode;
}

void AudioRecorder::takeCommands(bool modes) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    if (modes) {
        int mode = 0;
        while (m_modeCommands.pop(mode))
            applyMode(mode);
        const int latest = m_modeLatest.load(std::memory_order_acquire);
        if (latest != m_modeApplied)
            applyMode(latest);
    }
    const int bars = m_barsTarget.load(relaxed);
    if (bars != m_bars) {
        m_bars = bars;
        m_changeCounter.fetch_add(1, relaxed);
    }
    const float c = m_compensation.load(relaxed);
    m_gain = 4.0f * c * c;
    m_inverse = c > 0.05f ? 1.0f / m_gain : 100.0f;
    const int resolution = m_resolutionTarget.load(relaxed);
    if (resolution != m_resolution)
        setResolution(resolution);
}

void AudioRecorder::setResolution(int resolution) noexcept
{
    m_resolution = std::clamp(resolution, 1, kMaxResolution);
    clearOverview();
    m_pointStep = m_framesPerBar > 0.0 ? static_cast<float>(m_resolution) / static_cast<float>(m_framesPerBar) : 0.0f;
    m_resolutionOut.store(m_resolution, std::memory_order_relaxed);
}

void AudioRecorder::clearOverview() noexcept
{
    for (auto& level : m_levels)
        for (auto& entry : level)
            entry.store(0, std::memory_order_relaxed);
    m_index.fill(0);
    for (auto& index : m_levelIndex)
        index.store(0, std::memory_order_relaxed);
}

void AudioRecorder::takeFramesPerBar() noexcept
{
    qkStreamInfo* info = streamInfo();
    if (!info)
        return;
    const double bar = info->getBeatsPerBar() * info->getFramesPerBeat();
    m_framesPerBar = std::isfinite(bar) && bar > 0.0 ? bar : 0.0;
    m_pointStep = m_framesPerBar > 0.0 ? static_cast<float>(m_resolution) / static_cast<float>(m_framesPerBar) : 0.0f;
    m_beatsPerBarOut.store(info->getBeatsPerBar(), std::memory_order_relaxed);
}

void AudioRecorder::waitForCallerCopy() const noexcept
{
    // A caller copying a settled take reads the ring for a millisecond or two.
    while (m_saveState.load(std::memory_order_acquire) == kSaveCallerCopies)
        std::this_thread::yield();
}

void AudioRecorder::holdRing(int owner) noexcept
{
    // Only the gate's holder hands a settled take to a caller, so once held
    // with no caller copying, none starts until the gate is free again.
    for (;;) {
        waitForCallerCopy();
        int expected = kGateFree;
        if (m_gate.compare_exchange_weak(expected, owner, std::memory_order_acquire)) {
            if (m_saveState.load(std::memory_order_acquire) != kSaveCallerCopies)
                return;
            m_gate.store(kGateFree, std::memory_order_release);
        }
        std::this_thread::yield();
    }
}

void AudioRecorder::reset(qkStreamInfo* info) noexcept
{
    holdRing(kGateRender);
    ZqEffect::reset(info);
    m_length = static_cast<int>(sampleRate()) * 2 * kRingSeconds;
    // Sized by prepare on the control side; a host that skipped it gets the ring here.
    if (m_ring.count() != static_cast<std::size_t>(m_length))
        m_ring.reset(static_cast<std::size_t>(m_length));
    m_lengthOut.store(m_length, std::memory_order_relaxed);
    m_write = m_play = m_barStart = 0;
    m_recorded = 0;
    clearOverview();
    m_accumulator = m_runMin = m_runMax = 0.0f;
    m_latestBeatOut.store(0.0, std::memory_order_relaxed);
    // A save in progress ends empty: its range no longer exists.
    if (m_saveState.load(std::memory_order_acquire) == kSaveCopying) {
        m_snapshot.count = 0;
        m_saveState.store(kSaveDone, std::memory_order_release);
    }
    int mode = 0;
    while (m_modeCommands.pop(mode)) { }
    m_modeApplied = m_modeLatest.load(std::memory_order_acquire);
    m_requestedStop = m_modeApplied != kRecord;
    m_playFlag = m_modeApplied == kPlay;
    m_resolution = std::clamp(m_resolutionTarget.load(std::memory_order_relaxed), 1, kMaxResolution);
    m_resolutionOut.store(m_resolution, std::memory_order_relaxed);
    takeCommands();
    // The point step is known from the first block on, before any resync.
    takeFramesPerBar();
    m_stopped = m_requestedStop;
    m_playing = m_playFlag;
    publish();
    m_gate.store(kGateFree, std::memory_order_release);
}

void AudioRecorder::resync(long flags, double beats) noexcept
{
    ZqEffect::resync(flags, beats);
    takeFramesPerBar();
}

int AudioRecorder::loopFrames() const noexcept
{
    auto n = static_cast<std::int64_t>(static_cast<int>(m_framesPerBar)) * m_bars;
    while (n > 0 && 2 * n > m_length)
        n /= 2;
    return static_cast<int>(n);
}

float AudioRecorder::ringAt(int position) const noexcept
{
    // Floats older than the take's recording are silence.
    int age = m_write - position;
    if (age <= 0)
        age += m_length;
    return age <= m_recorded ? m_ring.data()[position] : 0.0f;
}

void AudioRecorder::overviewPoint(long frame) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const int R = m_resolution;
    const float x = std::min(m_runMax, 1.0f);
    const float y = std::max(m_runMin, -1.0f);
    const float a = 1.0f - x;
    const float b = 1.0f + y;
    const float a8 = (a * a) * (a * a) * ((a * a) * (a * a));
    const float b8 = (b * b) * (b * b) * ((b * b) * (b * b));
    const int maximum = static_cast<int>(32767.0f * (1.0f - a8));
    const int minimum = static_cast<int>(32767.0f * (b8 - 1.0f));
    m_runMin = m_runMax = 0.0f;

    const int before = m_changeCounter.load(relaxed);
    int changes = 0;
    auto write = [&](int level, std::uint32_t point) {
        auto& entries = m_levels[static_cast<std::size_t>(level)];
        const int w = m_index[static_cast<std::size_t>(level)];
        entries[static_cast<std::size_t>(w)].store(point, relaxed);
        entries[static_cast<std::size_t>(w + 2 * R)].store(point, relaxed);
        entries[static_cast<std::size_t>(w + R)].store(0, relaxed);
        int back = w + 3 * R;
        if (back >= 4 * R)
            back -= 4 * R;
        entries[static_cast<std::size_t>(back)].store(0, relaxed);
        if ((level == 0 && m_bars == 1) || (level == 1 && m_bars == 2) || level == 2)
            ++changes;
    };
    auto combined = [&](int level) {
        const auto& entries = m_levels[static_cast<std::size_t>(level)];
        const int w = m_index[static_cast<std::size_t>(level)];
        const std::uint32_t p = entries[static_cast<std::size_t>(w)].load(relaxed);
        const std::uint32_t q = entries[static_cast<std::size_t>(w - 1)].load(relaxed);
        return packPoint(std::min(pointMin(p), pointMin(q)), std::max(pointMax(p), pointMax(q)));
    };
    auto advance = [&](int level) {
        int& w = m_index[static_cast<std::size_t>(level)];
        w = w + 1 >= 2 * R ? 0 : w + 1;
        m_levelIndex[static_cast<std::size_t>(level)].store(w, relaxed);
    };

    write(0, packPoint(minimum, maximum));
    if (m_index[0] & 1) {
        write(1, combined(0));
        if (m_index[1] & 1) {
            write(2, combined(1));
            advance(2);
        }
        advance(1);
    }
    advance(0);
    if (changes > 0) {
        m_changeCounter.store(before + changes, relaxed);
        qkStreamInfo* info = streamInfo();
        const double bar = info->getBeatsPerBar();
        double beat = std::fmod(
            info->getCurrentBeat() + static_cast<double>(frame) * info->getBeatsPerFrame() - info->getReferenceBeat(),
            bar);
        if (beat < 0.0)
            beat += bar;
        m_latestBeatOut.store(std::isfinite(beat) ? beat : 0.0, relaxed);
    }
}

void AudioRecorder::beginSnapshot() noexcept
{
    Snapshot& s = m_snapshot;
    qkStreamInfo* info = streamInfo();
    s.sampleRate = static_cast<int>(sampleRate());
    s.tempo = info ? static_cast<float>(info->getBeatsPerMinute()) : 0.0f;
    s.copied = 0;
    s.count = std::min(2 * loopFrames(), s.capacity);
    if (!m_ring.data() || m_length <= 0 || s.count <= 0 || !s.buffer) {
        s.count = 0;
        return;
    }
    // Settled in Pause or Play the take ends where recording stopped, else on the latest bar line.
    const int end = m_requestedStop && m_stopped ? m_write : m_barStart;
    s.start = end - s.count;
    if (s.start < 0)
        s.start += m_length;
    int age = m_write - s.start;
    if (age <= 0)
        age += m_length;
    s.stale = std::clamp(age - m_recorded, 0, s.count);
}

bool AudioRecorder::advanceSnapshot(int floats) noexcept
{
    Snapshot& s = m_snapshot;
    int left = std::min(floats, s.count - s.copied);
    while (left > 0) {
        int position = s.start + s.copied;
        if (position >= m_length)
            position -= m_length;
        int n = std::min(left, m_length - position);
        if (s.copied < s.stale) {
            n = std::min(n, s.stale - s.copied);
            std::fill(s.buffer + s.copied, s.buffer + s.copied + n, 0.0f);
        } else {
            std::copy(m_ring.data() + position, m_ring.data() + position + n, s.buffer + s.copied);
        }
        s.copied += n;
        left -= n;
    }
    return s.copied >= s.count;
}

void AudioRecorder::publish() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    float progress = -1.0f;
    if (m_playing && m_framesPerBar > 0.0) {
        int d = m_write - m_play;
        if (d < 0)
            d += m_length;
        progress
            = 1.0f - static_cast<float>(d) / (2.0f * static_cast<float>(m_bars) * static_cast<float>(m_framesPerBar));
    }
    m_progress.store(progress, relaxed);
    m_barsOut.store(m_bars, relaxed);
    m_stoppedOut.store(m_stopped, relaxed);
    m_shownIndex.store(m_bars == 1 ? 0 : m_bars == 2 ? 1 : 2, relaxed);
}

void AudioRecorder::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    m_blocks.fetch_add(1, std::memory_order_relaxed);
    if (frames <= 0 || !in || !out || !in[0] || !in[1] || !out[0] || !out[1])
        return;
    const bool inputSilent = (flags & kInputSilent) != 0;
    if (!inputSilent)
        flags &= ~kOutputSilent;
    int gate = kGateFree;
    if (!m_gate.compare_exchange_strong(gate, kGateRender, std::memory_order_acquire)) {
        // A save's caller holds the ring: the block passes through unrecorded.
        for (int c = 0; c < 2; ++c)
            if (in[c] != out[c])
                std::copy(in[c] + offset, in[c] + offset + frames, out[c] + offset);
        return;
    }
    // While a caller copies the settled take, a new take waits.
    takeCommands(m_saveState.load(std::memory_order_acquire) != kSaveCallerCopies);
    qkStreamInfo* info = streamInfo();
    if (!m_ring.data() || m_length <= 0 || !info) {
        m_gate.store(kGateFree, std::memory_order_release);
        return;
    }

    const double beatsPerBar = info->getBeatsPerBar();
    const double framesPerBeat = info->getFramesPerBeat();
    const bool timed
        = std::isfinite(beatsPerBar) && beatsPerBar > 0.0 && std::isfinite(framesPerBeat) && framesPerBeat > 0.0;
    double phase = 0.0;
    if (!m_stopped && timed) {
        phase = std::fmod(info->getCurrentBeat() - info->getReferenceBeat(), beatsPerBar);
        if (phase < 0.0)
            phase += beatsPerBar;
        if (!std::isfinite(phase))
            phase = 0.0;
        m_barStart = m_write - 2 * static_cast<int>(phase * framesPerBeat + kFrameSlack);
        if (m_barStart < 0)
            m_barStart += m_length;
        m_barStart = std::clamp(m_barStart, 0, m_length - 2) & ~1;
    }

    // A save request fixes its range now and copies ahead of what this block records.
    int save = kSaveRequested;
    if (m_saveState.compare_exchange_strong(save, kSaveCopying, std::memory_order_acquire)) {
        beginSnapshot();
        save = kSaveCopying;
    }
    if (save == kSaveCopying && m_requestedStop && m_stopped) {
        // Settled: nothing writes the ring until a new take, which waits for
        // the caller, so the caller copies the range itself.
        m_saveState.store(kSaveCallerCopies, std::memory_order_release);
    } else if (save == kSaveCopying
        && advanceSnapshot(std::max<int>(kCopyStep, static_cast<int>(std::min<long>(frames, 1 << 20)) * 4))) {
        m_saveState.store(kSaveDone, std::memory_order_release);
    }

    long toRecord = 0;
    if (m_stopped == m_requestedStop) {
        toRecord = m_stopped ? 0 : frames;
    } else if (!m_requestedStop) {
        m_stopped = false;
        toRecord = frames;
    } else {
        m_stopped = true;
        // On the bar line itself the take ends there.
        long n = 0;
        if (timed && phase * framesPerBeat >= 0.5)
            n = static_cast<long>((beatsPerBar - phase) * framesPerBeat + kFrameSlack);
        if (n > frames) {
            m_stopped = false;
            toRecord = frames;
        } else {
            toRecord = n;
        }
    }

    float* ring = m_ring.data();
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    for (long i = 0; i < frames; ++i) {
        const float L = inputSilent ? 0.0f : inL[i];
        const float R = inputSilent ? 0.0f : inR[i];
        outL[i] = L;
        outR[i] = R;
        if (i < toRecord) {
            m_playing = false;
            const float l = L * m_inverse;
            const float r = R * m_inverse;
            ring[m_write] = l;
            ring[m_write + 1] = r;
            m_write += 2;
            if (m_write >= m_length)
                m_write = 0;
            m_recorded = std::min(m_recorded + 2, m_length);
            const float m = (l + r) * 0.5f;
            if (m > m_runMax)
                m_runMax = m;
            else if (m < m_runMin)
                m_runMin = m;
            m_accumulator += m_pointStep;
            if (m_accumulator >= 1.0f) {
                m_accumulator -= 1.0f;
                overviewPoint(i);
            }
            continue;
        }
        m_accumulator = m_runMin = m_runMax = 0.0f;
        if (!m_playFlag) {
            m_playing = false;
            continue;
        }
        if (!m_playing || m_play == m_write) {
            m_play = m_write - 2 * loopFrames();
            if (m_play < 0)
                m_play += m_length;
        }
        outL[i] = m_gain * ringAt(m_play);
        outR[i] = m_gain * ringAt(m_play + 1);
        m_play += 2;
        if (m_play >= m_length)
            m_play = 0;
        m_playing = true;
    }
    // Every frame of both outputs was written (the input, or the loop).
    flags &= ~kFlagClearOutputs;
    if (m_playing)
        flags &= ~kOutputSilent;
    else if (inputSilent)
        flags |= kOutputSilent;
    publish();
    m_gate.store(kGateFree, std::memory_order_release);
}

bool AudioRecorder::snapshotTake(std::unique_ptr<float[]>& take, int& count, int& rate, float& tempo)
{
    const int length = m_lengthOut.load(std::memory_order_relaxed);
    if (length <= 0)
        return false;
    // Left unset: the copy writes every float of the take.
    take.reset(new float[static_cast<std::size_t>(length)]);
    m_snapshot.buffer = take.get();
    m_snapshot.capacity = length;
    m_snapshot.count = 0;
    m_saveState.store(kSaveRequested, std::memory_order_release);

    // Render takes the request at its next block; when it has stopped
    // rendering, this thread takes the ring's gate and copies it itself.
    using Clock = std::chrono::steady_clock;
    const double blockSeconds = streamInfo() && sampleRate() > 0.0f
        ? static_cast<double>(streamInfo()->getMaxFrames()) / static_cast<double>(sampleRate())
        : 0.0;
    const auto stall
        = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(0.1, 4.0 * blockSeconds)));
    std::uint64_t blocks = m_blocks.load(std::memory_order_relaxed);
    auto moved = Clock::now();
    for (;;) {
        const int state = m_saveState.load(std::memory_order_acquire);
        if (state == kSaveDone)
            break;
        if (state == kSaveCallerCopies) {
            (void)advanceSnapshot(m_snapshot.count);
            m_saveState.store(kSaveDone, std::memory_order_release);
            break;
        }
        const std::uint64_t now = m_blocks.load(std::memory_order_relaxed);
        if (now != blocks) {
            blocks = now;
            moved = Clock::now();
        } else if (Clock::now() - moved > stall) {
            int gate = kGateFree;
            if (m_gate.compare_exchange_strong(gate, kGateCaller, std::memory_order_acquire)) {
                int state = kSaveRequested;
                if (m_saveState.compare_exchange_strong(state, kSaveCopying, std::memory_order_acquire))
                    beginSnapshot();
                if (m_saveState.load(std::memory_order_relaxed) == kSaveCopying)
                    (void)advanceSnapshot(m_snapshot.count);
                m_saveState.store(kSaveDone, std::memory_order_release);
                m_gate.store(kGateFree, std::memory_order_release);
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    count = m_snapshot.count;
    rate = m_snapshot.sampleRate;
    tempo = m_snapshot.tempo;
    m_snapshot.buffer = nullptr;
    m_saveState.store(kSaveIdle, std::memory_order_release);
    if (count <= 0 || rate <= 0)
        return false;
    return true;
}

int AudioRecorder::saveWAV(const char* path)
{
    const std::lock_guard<std::mutex> lock(m_saveMutex);
    std::unique_ptr<float[]> take;
    int count = 0;
    int rate = 0;
    float tempo = 0.0f;
    if (!path || !*path || !snapshotTake(take, count, rate, tempo))
        return 0;
    // Written beside the target and renamed over it once complete, so a
    // failed save leaves neither a partial file nor a damaged older take.
    const std::string target(path);
    const std::string partial = target + ".partial";
    bool written = false;
    {
        WriteWAV wav(partial, rate, 24, 2);
        written = wav.isValid() && wav.write24bitData(take.get(), count) && wav.writeSliceInfo(tempo);
        written = wav.finish() && written;
    }
    if (!written || std::rename(partial.c_str(), target.c_str()) != 0) {
        (void)::unlink(partial.c_str());
        return 0;
    }
    return 1;
}

bool AudioRecorder::setData(long id, const void* data, long size)
{
    if (id == kSaveWav) {
        if (!data || size <= 0)
            return false;
        // The path is what lies before the first zero within the block, or the whole block.
        const char* bytes = static_cast<const char*>(data);
        const auto length = static_cast<std::size_t>(std::find(bytes, bytes + size, '\0') - bytes);
        if (length == 0 || length > static_cast<std::size_t>(kMaxPathBytes))
            return false;
        const std::string path(bytes, length);
        return saveWAV(path.c_str()) == 1;
    }
    if (id == kResolution) {
        if (data && size == 4) {
            std::int32_t r = 0;
            std::memcpy(&r, data, 4);
            m_resolutionTarget.store(std::clamp<std::int32_t>(r, 1, kMaxResolution), std::memory_order_relaxed);
        }
        return true;
    }
    return false;
}

const char* AudioRecorder::getData(long id, long& size)
{
    constexpr auto relaxed = std::memory_order_relaxed;
    size = 0;
    switch (id) {
    case kChangeCounter: {
        const std::int32_t counter = m_changeCounter.load(relaxed);
        std::memcpy(m_overviewOut.data(), &counter, 4);
        size = 4;
        return m_overviewOut.data();
    }
    case kProgress: {
        const float progress = m_progress.load(relaxed);
        std::memcpy(m_overviewOut.data(), &progress, 4);
        size = 4;
        return m_overviewOut.data();
    }
    case kOverview: {
        const int R = std::clamp(m_resolutionOut.load(relaxed), 1, kMaxResolution);
        const int level = std::clamp(m_shownIndex.load(relaxed), 0, 2);
        const int bars = std::max(1, m_barsOut.load(relaxed));
        const int w = std::clamp(m_levelIndex[static_cast<std::size_t>(level)].load(relaxed), 0, 2 * R - 1);
        int start = w < R ? w + R : w - R;
        if (!m_continuous.load(relaxed) && !m_stoppedOut.load(relaxed)) {
            const double bar = m_beatsPerBarOut.load(relaxed);
            const double latest = m_latestBeatOut.load(relaxed);
            if (bar > 0.0)
                start += static_cast<int>(R * ((bar - latest) / bar) / bars);
        }
        start = std::clamp(start, 0, 3 * R);
        const auto& entries = m_levels[static_cast<std::size_t>(level)];
        for (int k = 0; k < R; ++k) {
            const std::uint32_t p = entries[static_cast<std::size_t>(start + k)].load(relaxed);
            const auto minimum = static_cast<std::int16_t>(pointMin(p));
            const auto maximum = static_cast<std::int16_t>(pointMax(p));
            std::memcpy(m_overviewOut.data() + 4 * k, &minimum, 2);
            std::memcpy(m_overviewOut.data() + 4 * k + 2, &maximum, 2);
        }
        size = 4L * R;
        return m_overviewOut.data();
    }
    default:
        return nullptr;
    }
}
