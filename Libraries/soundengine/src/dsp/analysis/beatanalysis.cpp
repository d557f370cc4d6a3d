#include "soundengine/dsp/analysis/beatanalysis.h"

#include "soundengine/dsp/analysis/transientdetector.h"
#include "soundengine/framework/soundenginelogging.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>
#include <memory>

namespace
{

// The half-band bank's stage: two second-order allpass branches in z^-2, a
// one-sample delay of its input and the energy of its upper half band.
struct HalfBandStage {
    float a1 = 0.0f, a2 = 0.0f, b1 = 0.0f, b2 = 0.0f, delayed = 0.0f;
    float energy = 1e-8f;

    // The lower half band, not halved (the next stage's input).
    float process(float x) noexcept
    {
        const float o = 0.208f * x + a2;
        a2 = a1;
        a1 = x - 0.208f * o;
        const float u = 0.682f * delayed + b2;
        b2 = b1;
        b1 = delayed - 0.682f * u;
        delayed = x;
        energy += (o - u) * (o - u);
        return o + u;
    }
};

constexpr int kMaxStages = 12;

bool allFinite(const float* x, int frames) noexcept
{
    for (int i = 0; i < frames; ++i) {
        if (!std::isfinite(x[i]))
            return false;
    }
    return true;
}

} // namespace

int BeatAnalysis::blockSizeFor(float sampleRate) noexcept
{
    const int index = static_cast<int>(std::log(sampleRate) / 0.6931472f);
    return 1 << std::clamp(index - 8, 0, 20);
}

float BeatAnalysis::lengthTempoFor(float sampleRate, long long lengthFrames) noexcept
{
    if (lengthFrames <= 0 || !(sampleRate > 0.0f))
        return 120.0f;
    float tempo = sampleRate * 240.0f / static_cast<float>(lengthFrames);
    while (tempo < 60.0f)
        tempo *= 2.0f;
    while (tempo > 150.0f)
        tempo *= 0.5f;
    return tempo;
}

float BeatAnalysis::fitTempoToLengthTempo(float tempo, float lengthTempo) noexcept
{
    if (!(tempo > 0.0f))
        return lengthTempo;
    const float L = lengthTempo;
    for (const float candidate : { L, 2.0f * L, L / 2.0f, 4.0f * L, L / 4.0f, 3.0f * L, L / 3.0f }) {
        if (std::fabs(candidate - tempo) <= 0.1f)
            return candidate;
    }
    return L;
}

BeatAnalysis::BeatAnalysis(const float* mono, int frames, float sampleRate, Slicer slicer, std::FILE* diagnosticFile)
    : m_diagnosticFile(diagnosticFile)
{
    analyse(mono, frames, sampleRate, nullptr, false, slicer);
}

BeatAnalysis::BeatAnalysis(
    const float* mono, const SampleFacts& sample, bool fitTempoToLength, Slicer slicer, std::FILE* diagnosticFile)
    : m_diagnosticFile(diagnosticFile)
{
    analyse(mono, sample.frames, sample.sampleRate, &sample, fitTempoToLength, slicer);
}

BeatAnalysis::BeatAnalysis(const char* data, int length, bool /*swap*/, int frames)
{
    std::fill(std::begin(m_voices), std::end(m_voices), -1);
    m_frames = frames;
    constexpr int record = static_cast<int>(sizeof(Slice));
    if (!data || length <= record || length % record != 0 || length / record - 1 > kMaxStoredSlices || frames < 0) {
        qCWarning(log_vantor_engine) << "A stored beat analysis of" << length << "bytes is refused";
        return;
    }
    const int records = length / record;
    std::vector<Slice> slices(static_cast<std::size_t>(records));
    std::memcpy(slices.data(), data, static_cast<std::size_t>(length));
    std::int32_t lastAttack = 0, lastStart = 0;
    for (const Slice& s : slices) {
        const bool inside = s.attackFrame >= lastAttack && s.attackFrame <= frames && s.startFrame >= lastStart
            && s.startFrame <= frames;
        if (!inside) {
            qCWarning(log_vantor_engine) << "A stored beat analysis has slices outside the sample or out of order";
            return;
        }
        lastAttack = s.attackFrame;
        lastStart = s.startFrame;
    }
    m_slices = std::move(slices);
    m_tempo = m_slices.back().peak;
    // The voice list is not stored: each voice takes the first slice classed as it.
    for (int i = 0; i + 1 < records; ++i) {
        const std::int32_t v = m_slices[static_cast<std::size_t>(i)].voice;
        if (v >= 0 && v < kVoices && m_voices[v] < 0)
            m_voices[v] = i;
    }
    for (int v = 0; v < 4; ++v)
        m_candidates[v] = m_voices[v];
}

bool BeatAnalysis::ok() const noexcept
{
    return m_tempo > 10.0f && m_tempo < 1000.0f && m_slices.size() > 1;
}

const BeatAnalysis::Slice* BeatAnalysis::getSlices(int& count) const noexcept
{
    count = m_slices.empty() ? 0 : static_cast<int>(m_slices.size()) - 1;
    return m_slices.empty() ? nullptr : m_slices.data();
}

const char* BeatAnalysis::serialize(std::int32_t& kind, int& length) const noexcept
{
    kind = sampleanalysis::kBeatAnalysisKind;
    length = static_cast<int>(m_slices.size() * sizeof(Slice));
    return m_slices.empty() ? nullptr : reinterpret_cast<const char*>(m_slices.data());
}

const float* BeatAnalysis::block(int index) const noexcept
{
    if (index < 0 || index >= m_blockCount)
        return nullptr;
    return m_blocks.data() + static_cast<std::size_t>(index) * kBlockFields;
}

float BeatAnalysis::blockField(int block, int field) const noexcept
{
    return m_blocks[static_cast<std::size_t>(block) * kBlockFields + static_cast<std::size_t>(field)];
}

float& BeatAnalysis::blockField(int block, int field) noexcept
{
    return m_blocks[static_cast<std::size_t>(block) * kBlockFields + static_cast<std::size_t>(field)];
}

std::int32_t BeatAnalysis::blockSliceStart(int block) const noexcept
{
    std::int32_t frame = 0;
    std::memcpy(&frame, &m_blocks[static_cast<std::size_t>(block) * kBlockFields + 12], sizeof frame);
    return frame;
}

void BeatAnalysis::setBlockSliceStart(int block, std::int32_t frame) noexcept
{
    std::memcpy(&m_blocks[static_cast<std::size_t>(block) * kBlockFields + 12], &frame, sizeof frame);
}

bool BeatAnalysis::slicesPossible() const noexcept
{
    if (m_blockCount < 41)
        return false;
    const float threshold = std::max(0.1f * m_largestAttack, 3.0f);
    for (int k = 20; k <= m_blockCount - 21; ++k) {
        if (blockField(k, 11) > threshold)
            return true;
    }
    return false;
}

void BeatAnalysis::analyse(
    const float* mono, int frames, float sampleRate, const SampleFacts* sample, bool fit, Slicer slicer)
{
    std::fill(std::begin(m_voices), std::end(m_voices), -1);
    m_frames = std::max(frames, 0);
    m_sampleRate = sampleRate;
    if (!(sampleRate > 0.0f && sampleRate <= sampleanalysis::kMaxSampleRate)) {
        qCWarning(log_vantor_engine) << "No beat analysis at a sample rate of" << sampleRate << "Hz";
        return;
    }
    if (m_frames > 0 && (!mono || !allFinite(mono, m_frames))) {
        qCWarning(log_vantor_engine) << "No beat analysis of a sample with values that are not finite";
        return;
    }
    m_blockSize = blockSizeFor(sampleRate);
    bandEnergies(mono);

    m_tempo = sample ? std::max(sample->tempo, 0.0f) : 0.0f;
    if (!std::isfinite(m_tempo))
        m_tempo = 0.0f;
    if (sample)
        m_lengthTempo = m_blockCount > 0
            ? lengthTempoFor(sampleRate, static_cast<long long>(m_frames) + std::max(sample->extraFrames, 0))
            : 120.0f;

    if (sample && sample->markerCount > 0 && sample->markers) {
        slicesFromMarkers(*sample);
    } else {
        attackCurve();
        const bool transient = slicer == Slicer::Transient || (slicer == Slicer::Automatic && slicesPossible());
        if (transient)
            transientSlicer(mono);
        else
            simpleSlicer(mono);
    }

    if (fit) {
        m_tempo = fitTempoToLengthTempo(m_tempo, m_lengthTempo);
    } else if (m_tempo == 0.0f) {
        const float seconds = static_cast<float>(m_frames) / sampleRate;
        float beat = 0.5f;
        if (seconds > 0.75f) {
            beat = seconds;
            while (beat > 0.75f)
                beat *= 0.5f;
        }
        m_tempo = 60.0f * sampleRate / (beat * sampleRate);
        if (m_diagnosticFile)
            std::fprintf(m_diagnosticFile, "guess fpb %.0f (%.2f bpm) from length %d\n\n",
                static_cast<double>(beat * sampleRate), static_cast<double>(m_tempo), m_frames);
    }
    if (m_slices.size() > 2)
        classify();
    if (m_diagnosticFile)
        writeDiagnosticTable();
    // The terminal record carries the tempo: a stored analysis is restored from it.
    if (!m_slices.empty())
        m_slices.back().peak = m_tempo;
}

void BeatAnalysis::writeDiagnosticTable() const
{
    std::FILE* out = m_diagnosticFile;
    std::fputs("63,125,250,500,1k,2k,4k,8k,16k,Env,Att\n", out);
    for (int b = 0; b < m_blockCount; ++b) {
        for (int field = 1; field <= 9; ++field)
            std::fprintf(out, "%.6f,", static_cast<double>(blockField(b, field)));
        std::fprintf(
            out, "%.6f,%.6f\n", static_cast<double>(blockField(b, 10)), static_cast<double>(blockField(b, 11)));
    }
    std::fputs("\n\n63,125,250,500,1k,2k,4k,8k,16k,Peak,Pos,Slice\n", out);
    if (m_slices.empty())
        return;
    for (std::size_t i = 0; i + 1 < m_slices.size(); ++i) {
        for (const float band : m_slices[i].bands)
            std::fprintf(out, "%.6f,", static_cast<double>(band));
        std::fprintf(
            out, "%.6f,%d,%d\n", static_cast<double>(m_slices[i].peak), m_slices[i].attackFrame, static_cast<int>(i));
    }
    for (const float band : m_slices.back().bands)
        std::fprintf(out, "%.6f,", static_cast<double>(band));
    std::fprintf(out, ",%d,Total\n\n\n", m_slices.back().attackFrame);
}

void BeatAnalysis::bandEnergies(const float* mono)
{
    const int index = static_cast<int>(std::log(m_sampleRate) / 0.6931472f);
    m_blocks.assign((static_cast<std::size_t>(m_frames / m_blockSize) + 1) * kBlockFields, 0.0f);
    m_blockCount = 0;
    if (m_frames < 20 * m_blockSize)
        return;
    const int stages = std::clamp(index - 6, 2, kMaxStages);
    const int top = stages - 1;
    HalfBandStage bank[kMaxStages];
    float blockPeak = 0.0f;
    int inBlock = 0;
    for (int frame = 0; frame < m_frames; ++frame) {
        const float s = mono[frame] + 1e-8f;
        blockPeak = std::max(blockPeak, std::fabs(s));
        // Each stage down runs at half the rate of the one above: stage
        // top − k when the low k bits of the frame's place in the block are 1.
        float x = s;
        for (int k = 0; k < top; ++k) {
            const int mask = (1 << k) - 1;
            if ((inBlock & mask) != mask)
                break;
            x = bank[top - k].process(x);
            if (k == top - 1)
                bank[0].energy += x * x;
        }
        if (++inBlock < m_blockSize)
            continue;
        inBlock = 0;
        const int b = m_blockCount;
        float scale = 1.0f;
        for (int m = 0; m <= top && 1 + m <= 10; ++m) {
            blockField(b, 1 + m) = bank[m].energy * scale;
            bank[m].energy = 1e-8f;
            scale *= 4.0f;
        }
        for (int field = 1 + stages; field <= 10; ++field)
            blockField(b, field) = 0.0f;
        blockField(b, 0) = blockPeak;
        m_peak = std::max(m_peak, blockPeak);
        blockPeak = 0.0f;
        ++m_blockCount;
    }
    for (int b = 1; b < m_blockCount; ++b) {
        for (int field = 1; field <= 2; ++field) {
            const float previous = blockField(b - 1, field);
            float& value = blockField(b, field);
            if (value <= previous)
                value = previous + (value - previous) * 0.5f;
        }
    }
}

void BeatAnalysis::attackCurve()
{
    m_largestAttack = 0.0f;
    if (m_blockCount < 13)
        return;
    for (int b = 0; b < m_blockCount; ++b) {
        float sum = 0.0f;
        for (int field = 3; field <= 9; ++field)
            sum += blockField(b, field);
        blockField(b, 10) = std::log(sum);
    }
    const auto envelope = [this](int b) { return blockField(b, 10); };
    float attack = 0.0f;
    for (int k = 6; k < 12; ++k)
        attack += envelope(k);
    for (int k = 0; k < 6; ++k)
        attack -= envelope(k);
    for (int c = 6; c <= m_blockCount - 7; ++c) {
        const int k = c + 6;
        attack += envelope(k) - 2.0f * envelope(k - 6) + envelope(k - 12);
        blockField(c, 11) = attack;
        m_largestAttack = std::max(m_largestAttack, attack);
    }
}

namespace
{

// The frame moved back to where the waveform crosses zero (or goes quiet),
// at most 10 ms.
std::int32_t zeroCrossingBefore(const float* x, std::int32_t p, float sampleRate) noexcept
{
    if (std::fabs(x[p]) < 0.003f)
        return p;
    const std::int32_t limit = std::max<std::int32_t>(p - static_cast<std::int32_t>(0.01f * sampleRate), 0);
    const bool positive = x[p] > 0.0f;
    std::int32_t i = p;
    for (; i > limit; --i) {
        const float before = x[i - 1];
        if ((positive ? before < 0.0f : before > 0.0f) || std::fabs(before) < 0.01f)
            break;
    }
    return i;
}

BeatAnalysis::Slice analysedSlice(std::int32_t attack, std::int32_t start)
{
    BeatAnalysis::Slice s;
    s.beat = -1.0f;
    s.attackFrame = attack;
    s.startFrame = start;
    return s;
}

} // namespace

void BeatAnalysis::simpleSlicer(const float* mono)
{
    m_slices.clear();
    m_slices.push_back(analysedSlice(0, 0));
    const float threshold = std::max(0.1f * m_largestAttack, 3.0f);
    float floor = threshold;
    float gate = 1e8f;
    int sinceSlice = 0;
    const int last = m_blockCount - 21;
    const int w = 3 * m_blockSize;
    for (int k = 0; k <= last; ++k, ++sinceSlice) {
        setBlockSliceStart(k, 0);
        const float a = blockField(k, 11);
        if (sinceSlice < 6 || (sinceSlice < 20 && a <= gate))
            continue;
        floor += (threshold - floor) * 0.1f;
        const float nextPeak = k < last ? blockField(k + 1, 0) : blockField(k, 0);
        const bool loudEnough = blockField(k, 0) > 0.03f * m_peak || nextPeak > 0.03f * m_peak;
        if (!(a > floor && a > blockField(k + 1, 11) && loudEnough))
            continue;
        const int o = k * m_blockSize;
        const int u = o - w / 2;
        const int from = std::max(o - w, 1);
        const int to = std::min(o + w, m_frames);
        float v = 0.0f, before = 0.0f, after = 0.0f;
        for (int i = from; i < u; ++i) {
            v = std::max(v, 2.0f * std::fabs(mono[i]));
            before = std::max(before, std::fabs(mono[i] - mono[i - 1]));
        }
        for (int i = std::max(u, 1); i < to; ++i)
            after = std::max(after, std::fabs(mono[i] - mono[i - 1]));
        int start = o;
        if (after > before) {
            const float step = before < 0.25f * after ? 2.0f * before : 0.5f * (before + after);
            start = o + w;
            for (int i = std::max(u, 1); i < to; ++i) {
                if (std::fabs(mono[i]) > v || std::fabs(mono[i] - mono[i - 1]) > step) {
                    start = i;
                    break;
                }
            }
        }
        setBlockSliceStart(k, start);
        gate = 4.0f * a;
        floor = a;
        sinceSlice = 0;
    }
    for (int k = std::max(m_blockCount - 20, 0); k < m_blockCount; ++k)
        setBlockSliceStart(k, 0);
    if (m_blockCount >= 41) {
        for (int k = 20; k <= m_blockCount - 21; ++k) {
            const std::int32_t frame = std::min(blockSliceStart(k), m_frames - 1);
            if (frame > m_slices.back().attackFrame)
                m_slices.push_back(analysedSlice(frame, zeroCrossingBefore(mono, frame, m_sampleRate)));
        }
    }
    m_slices.push_back(analysedSlice(m_frames, m_frames));
}

void BeatAnalysis::transientSlicer(const float* mono)
{
    m_slices.clear();
    m_slices.push_back(analysedSlice(0, 0));
    auto detector = std::make_unique<SPU::CMBandTransientDetector>();
    detector->Initialize(m_sampleRate, 8, true);
    detector->Reset();
    const int spacing = static_cast<int>(0.05f * m_sampleRate);
    std::int32_t lastAccepted = 0;
    const auto accept = [&](int pos) {
        m_slices.push_back(analysedSlice(pos, pos));
        lastAccepted = pos;
    };
    for (int i = 0; i < m_frames; ++i) {
        int pos = i;
        float strength = 0.0f;
        if (!detector->Process(mono[i] + 1e-8f, &pos, &strength, false))
            continue;
        const float needed = pos > 10000 ? 0.025f : 0.075f - 0.000005f * static_cast<float>(pos);
        if (pos > lastAccepted + spacing && strength > needed && pos < m_frames)
            accept(pos);
    }
    int pos = m_frames;
    float strength = 0.0f;
    if (detector->Process(0.0f, &pos, &strength, true) && pos > lastAccepted + spacing && strength > 0.025f
        && pos < m_frames)
        accept(pos);
    while (m_slices.size() > 1 && m_slices.back().attackFrame > m_frames - spacing)
        m_slices.pop_back();
    m_slices.push_back(analysedSlice(m_frames, m_frames));

    if (m_tempo == 0.0f) {
        int phase = 0, beatsPerBar = 4, beatUnit = 4;
        double beatsPerSecond = 0.0, confidence = 0.0;
        detector->GetTempo(false, 1.0, 3.0, &phase, &beatsPerSecond, &confidence, &beatsPerBar, &beatUnit);
        m_tempo = static_cast<float>(beatsPerSecond * 60.0);
        m_tempoConfidence = static_cast<float>(confidence);
        m_tempo = doubledWhenTheOffBeatsAreBeats(mono, m_tempo);
        if (!(m_tempo >= 60.0f && m_tempo <= 180.0f) || m_slices.size() - 1 < 4) {
            m_tempo = m_lengthTempo;
            m_tempoConfidence = 0.0f;
        }
    }
}

float BeatAnalysis::doubledWhenTheOffBeatsAreBeats(const float* mono, float tempo) const noexcept
{
    // The detector may take a loop for one of half its tempo (a four-bar
    // loop of 128 BPM for two bars of 64). Up to 80 BPM, when a quarter or
    // more of the hits fall half-way between its beats and hit about as hard
    // as those on them, those are beats too: the tempo is twice as fast.
    if (!(tempo >= 40.0f && tempo <= kDoublingUpTo) || m_slices.size() < 6 || !mono)
        return tempo;
    const double beat = 60.0 * static_cast<double>(m_sampleRate) / static_cast<double>(tempo);
    const int window = std::max(1, static_cast<int>(0.01f * m_sampleRate));
    const auto strength = [&](int at) {
        float peak = 0.0f;
        for (int i = at; i < std::min(m_frames, at + window); ++i)
            peak = std::max(peak, std::fabs(mono[i]));
        return peak;
    };
    const double origin = m_slices[1].attackFrame;
    int on = 0, off = 0;
    double onStrength = 0.0, offStrength = 0.0;
    for (std::size_t s = 1; s + 1 < m_slices.size(); ++s) {
        const double x = (m_slices[s].attackFrame - origin) / beat;
        const double f = x - std::floor(x);
        if (std::fabs(f - 0.5) < 0.125) {
            ++off;
            offStrength += strength(m_slices[s].attackFrame);
        } else if (f < 0.125 || f > 0.875) {
            ++on;
            onStrength += strength(m_slices[s].attackFrame);
        }
    }
    if (on == 0 || off == 0 || off * 4 < on + off)
        return tempo;
    return offStrength / off >= 0.5 * (onStrength / on) ? 2.0f * tempo : tempo;
}

void BeatAnalysis::slicesFromMarkers(const SampleFacts& sample)
{
    m_slices.clear();
    Slice first;
    first.beat = 0.0f;
    m_slices.push_back(first);
    const int spacing = static_cast<int>(0.05f * m_sampleRate);
    std::int32_t lastAccepted = 0;
    for (int i = 1; i < sample.markerCount; ++i) {
        const Marker& marker = sample.markers[i];
        // The markers come from the file: one outside the data is skipped.
        if (marker.frame > lastAccepted + spacing && marker.frame < m_frames && std::isfinite(marker.beat)) {
            Slice s;
            s.beat = marker.beat;
            s.attackFrame = s.startFrame = marker.frame;
            m_slices.push_back(s);
            lastAccepted = marker.frame;
        }
    }
    Slice terminal;
    terminal.beat = sample.markers[sample.markerCount].beat;
    terminal.attackFrame = terminal.startFrame = m_frames;
    m_slices.push_back(terminal);
}

namespace
{

// Rescales a feature over all slices to 0..1. The minimum is taken again
// after a negative value (the unset mark), the maximum starts at 0.
void normalise(std::vector<float>& values)
{
    float lowest = -1.0f, highest = 0.0f;
    for (const float v : values) {
        if (lowest < 0.0f || lowest > v)
            lowest = v;
        if (v > highest)
            highest = v;
    }
    for (float& v : values)
        v = highest > lowest ? (v - lowest) / (highest - lowest) : 0.0f;
}

float medianBand(const float* e) noexcept
{
    float cumulative[9];
    cumulative[0] = e[0];
    for (int m = 1; m < 9; ++m)
        cumulative[m] = cumulative[m - 1] + e[m];
    const float half = 0.5f * cumulative[8];
    for (int m = 1; m <= 8; ++m) {
        if (half <= cumulative[m])
            return e[m] > 0.0f ? static_cast<float>(m - 1) + (half - cumulative[m - 1]) / e[m]
                               : static_cast<float>(m - 1);
    }
    return 8.0f;
}

} // namespace

void BeatAnalysis::classify()
{
    const int count = static_cast<int>(m_slices.size()) - 1;
    // Accumulation: each block adds to the slice it starts in.
    int current = 0;
    for (int k = 0; k < m_blockCount; ++k) {
        const auto start = static_cast<long long>(k) * m_blockSize;
        while (current + 1 < count && start >= m_slices[static_cast<std::size_t>(current + 1)].attackFrame) {
            ++current;
            Slice& opened = m_slices[static_cast<std::size_t>(current)];
            std::fill(std::begin(opened.bands), std::end(opened.bands), 0.0f);
            opened.peak = std::max(blockField(k, 0), 0.0f);
        }
        Slice& s = m_slices[static_cast<std::size_t>(current)];
        for (int b = 0; b < 9; ++b)
            s.bands[b] += blockField(k, 1 + b);
        s.peak = std::max(s.peak, blockField(k, 0));
    }
    for (int i = current + 1; i <= count; ++i) {
        Slice& s = m_slices[static_cast<std::size_t>(i)];
        std::copy(std::begin(m_slices[static_cast<std::size_t>(current)].bands),
            std::end(m_slices[static_cast<std::size_t>(current)].bands), std::begin(s.bands));
        s.peak = m_slices[static_cast<std::size_t>(current)].peak;
    }

    const auto n = static_cast<std::size_t>(count);
    std::vector<float> low(n), mid(n), high(n), length(n), median(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float* e = m_slices[i].bands;
        low[i] = 2.0f * e[0] + 2.0f * e[1];
        mid[i] = e[2] + e[3] + e[4] + e[5];
        high[i] = e[6] + 2.0f * e[7] + e[8];
        length[i] = static_cast<float>(m_slices[i + 1].attackFrame - m_slices[i].attackFrame);
        median[i] = medianBand(e);
    }
    for (auto* feature : { &low, &mid, &high, &length, &median })
        normalise(*feature);

    std::int32_t kick = 0, snare = 0, closedHat = -1, openHat = -1;
    float bestKick = 0.0f, bestSnare = 0.0f, bestClosed = 0.0f, bestOpen = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        Slice& s = m_slices[i];
        const auto index = static_cast<std::int32_t>(i);
        if (s.peak < 0.03f * m_peak) {
            s.flags = 0;
            continue;
        }
        std::int32_t flags = (median[i] < 0.25f || low[i] > 0.6f) ? Low : (median[i] > 0.9f ? High : Mid);
        if (mid[i] > 0.9f)
            flags |= Mid;
        const std::int32_t decided = flags;
        if (high[i] > 0.7f)
            flags |= High;
        if (decided & Mid) {
            const float score = mid[i] - 0.25f * (high[i] + low[i]);
            if (score > bestSnare) {
                bestSnare = score;
                snare = index;
            }
        } else if (decided & Low) {
            const float score = low[i] - 0.25f * (mid[i] + high[i]);
            if (score > bestKick) {
                bestKick = score;
                kick = index;
            }
        } else {
            const float score = high[i] - 0.5f * (mid[i] + low[i]);
            if (length[i] > 0.5f) {
                flags |= Long;
                if (score > bestOpen) {
                    bestOpen = score;
                    openHat = index;
                } else if (openHat < 0) {
                    openHat = index;
                }
            } else if (score > bestClosed) {
                bestClosed = score;
                closedHat = index;
            } else if (closedHat < 0) {
                openHat = index;
            }
        }
        s.flags = flags;
    }
    if (closedHat < 0)
        closedHat = openHat >= 0 ? openHat : 0;
    if (openHat < 0)
        openHat = closedHat;
    m_candidates[Kick] = kick;
    m_candidates[Snare] = snare;
    m_candidates[ClosedHat] = closedHat;
    m_candidates[OpenHat] = openHat;

    // Grouping into twelve voices: the two most alike slices (by bands)
    // merge, the louder one kept, until twelve remain.
    std::vector<std::int32_t> list { kick, snare, closedHat, openHat };
    for (std::int32_t i = 0; i < count; ++i) {
        if (i != kick && i != snare && i != closedHat && i != openHat)
            list.push_back(i);
    }
    if (list.size() > 64)
        list.resize(64);
    while (list.size() < kVoices)
        list.push_back(-1);
    for (std::int32_t i = 0; i < count; ++i)
        m_slices[static_cast<std::size_t>(i)].voice = i;
    const auto bandDistance = [this](std::int32_t a, std::int32_t b) {
        float sum = 0.0f;
        for (int band = 0; band < 9; ++band) {
            const float d = (m_slices[static_cast<std::size_t>(a)].bands[band]
                                - m_slices[static_cast<std::size_t>(b)].bands[band])
                * 1e-6f;
            sum += d * d;
        }
        return sum;
    };
    while (list.size() > kVoices) {
        std::size_t bestU = 0, bestW = 4;
        float best = -1.0f;
        for (std::size_t u = 0; u < list.size(); ++u) {
            for (std::size_t w = 4; w < list.size(); ++w) {
                if (u == w)
                    continue;
                const float d = bandDistance(list[u], list[w]);
                if (best < 0.0f || d < best) {
                    best = d;
                    bestU = u;
                    bestW = w;
                }
            }
        }
        const bool keepU = bestU < 4
            || m_slices[static_cast<std::size_t>(list[bestU])].peak
                > m_slices[static_cast<std::size_t>(list[bestW])].peak;
        const std::size_t removedAt = keepU ? bestW : bestU;
        const std::int32_t removed = list[removedAt];
        const std::int32_t kept = list[keepU ? bestU : bestW];
        for (std::int32_t i = 0; i < count; ++i) {
            if (m_slices[static_cast<std::size_t>(i)].voice == removed)
                m_slices[static_cast<std::size_t>(i)].voice = kept;
        }
        list[removedAt] = list.back();
        list.pop_back();
    }
    // Voices 4 to 11 by falling low-band weight; empty ones last.
    const auto lowOf = [&low](std::int32_t slice) { return low[static_cast<std::size_t>(slice)]; };
    for (int pass = 0; pass < 8; ++pass) {
        for (int i = 4; i + 1 < kVoices; ++i) {
            const std::int32_t a = list[static_cast<std::size_t>(i)];
            const std::int32_t b = list[static_cast<std::size_t>(i + 1)];
            if (b >= 0 && (a < 0 || lowOf(b) > lowOf(a)))
                std::swap(list[static_cast<std::size_t>(i)], list[static_cast<std::size_t>(i + 1)]);
        }
    }
    std::copy(list.begin(), list.end(), std::begin(m_voices));
    for (std::int32_t i = 0; i < count; ++i) {
        Slice& s = m_slices[static_cast<std::size_t>(i)];
        for (int v = 0; v < kVoices; ++v) {
            if (m_voices[v] == s.voice) {
                s.voice = v;
                break;
            }
        }
    }
}

std::vector<float> BeatAnalysis::downmixToMonoFloat(const void* data, int bits, int channels, int frames)
{
    std::vector<float> mono(static_cast<std::size_t>(std::max(frames, 0)), 0.0f);
    if (!data || channels <= 0)
        return mono;
    const auto c = static_cast<std::size_t>(channels);
    if (bits == 32) {
        const auto* f = static_cast<const float*>(data);
        for (std::size_t i = 0; i < mono.size(); ++i) {
            float sum = 0.0f;
            for (std::size_t ch = 0; ch < c; ++ch)
                sum += f[i * c + ch];
            mono[i] = sum;
        }
    } else {
        const auto* s = static_cast<const std::int16_t*>(data);
        for (std::size_t i = 0; i < mono.size(); ++i) {
            int sum = 0;
            for (std::size_t ch = 0; ch < c; ++ch)
                sum += s[i * c + ch];
            mono[i] = static_cast<float>(sum) * 0.000030517578f;
        }
    }
    return mono;
}

float BeatAnalysis::niceTail(const float* mono, int frames, float sampleRate, int start, int& end, int window)
{
    if (end - start < 3 * window || !mono || window < 2 || end > frames || start < 0)
        return 0.0f;
    const int h = window / 2;
    const int c = end - h - 1;
    const int w = std::min((c - start) / 4, static_cast<int>(0.05f * sampleRate));
    float bestSum = 1e8f;
    int best = c;
    for (int p = std::max(c - w, h); p <= c; ++p) {
        float sum = 0.0f;
        for (int j = 0; j < 2 * h; ++j)
            sum += std::fabs(mono[p - h + j] - mono[p + h - j]);
        if (sum < bestSum) {
            bestSum = sum;
            best = p;
        }
    }
    end = best + h;
    return std::min(0.35f, 0.2f * sampleRate / static_cast<float>(end - start));
}
