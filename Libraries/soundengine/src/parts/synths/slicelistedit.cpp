// The slice player's list edits, its slice text and its MIDI export: host
// side only. Every change builds a new array and publishes it through
// setNewSliceList, so the audio thread never sees a list change in place.
// The slice text is outside input: its size and counts are bounded and
// every slice read is clamped into the loaded sample.

#include "soundengine/dsp/analysis/beatanalysis.h"
#include "soundengine/dsp/analysis/waveformoverview.h"
#include "soundengine/framework/sample.h"
#include "soundengine/framework/smf.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/parts/synths/sliceplayer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

constexpr const char* kHeaderFormat = "v30 %d slices %d uBeats: uBeat cue start end rev tail tag lev mute path";
// Tempo changes below this (BPM) leave the list alone.
constexpr double kTempoTolerance = 0.001;

// A "%d" of the text at `c` (white space skipped, saturating), bounded by `end`.
bool readInt(const char*& c, const char* end, int& value) noexcept
{
    while (c < end && std::isspace(static_cast<unsigned char>(*c)))
        ++c;
    bool negative = false;
    if (c < end && (*c == '-' || *c == '+'))
        negative = *c++ == '-';
    if (c >= end || !std::isdigit(static_cast<unsigned char>(*c)))
        return false;
    long long v = 0;
    while (c < end && std::isdigit(static_cast<unsigned char>(*c))) {
        v = std::min(v * 10 + (*c - '0'), 4294967296LL);
        ++c;
    }
    v = negative ? -v : v;
    value = static_cast<int>(std::clamp(v, -2147483647LL, 2147483647LL));
    return true;
}

int scaledToInt(double value, double scale) noexcept
{
    const double v = std::round(value * scale);
    return static_cast<int>(std::clamp(v, -2147483647.0, 2147483647.0));
}

} // namespace

const char* SlicePlayer::sliceText(long& length)
{
    length = 0;
    if (!m_pendingSliceText.empty()) {
        length = static_cast<long>(m_pendingSliceText.size()) + 1;
        return m_pendingSliceText.c_str();
    }
    if (!m_current || m_current->count <= 0)
        return nullptr;
    const int count = m_current->count;
    const std::vector<Slice>& slices = m_current->slices;
    char line[160];
    std::snprintf(
        line, sizeof line, kHeaderFormat, count, scaledToInt(slices[static_cast<std::size_t>(count)].uBeat, 1e6));
    m_sliceText = line;
    for (int i = 0; i < count; ++i) {
        const Slice& s = slices[static_cast<std::size_t>(i)];
        std::snprintf(line, sizeof line, "\r\n%8d %6d %6d %6d %6d %d %d %d %d\t", scaledToInt(s.uBeat, 1e6), s.cue,
            s.start, s.end, s.rev, scaledToInt(s.tail, 1000.0), s.tag, scaledToInt(s.lev, 1000.0), s.mute ? 1 : 0);
        m_sliceText += line;
        if (s.sample && s.sample->name())
            m_sliceText += s.sample->name();
    }
    length = static_cast<long>(m_sliceText.size()) + 1;
    return m_sliceText.c_str();
}

bool SlicePlayer::parseSliceText(const std::string& text, Sample* sample, std::vector<Slice>& slices, int& count)
{
    if (text.size() < 8 || text.size() > static_cast<std::size_t>(kMostTextBytes))
        return false;
    int version = 0;
    int total = 8000000;
    const char* c = text.c_str() + 1;
    const char* const end = text.c_str() + text.size();
    if (!readInt(c, end, version) || !readInt(c, end, count))
        return false;
    if (version < kFirstTextVersion || version > kLastTextVersion || count < 1 || count > kMostTextSlices)
        return false;
    // "%*s %d": a word, then the total microbeats when they follow.
    while (c < end && std::isspace(static_cast<unsigned char>(*c)))
        ++c;
    while (c < end && !std::isspace(static_cast<unsigned char>(*c)))
        ++c;
    const char* afterWord = c;
    if (!readInt(c, end, total)) {
        total = 8000000;
        c = afterWord;
    }
    while (c < end && static_cast<unsigned char>(*c) >= 32)
        ++c; // the rest of the header line
    const int frames = sample ? sample->frames : 0;
    std::vector<Slice> read(static_cast<std::size_t>(count) + 1);
    for (int i = 0; i < count; ++i) {
        while (c < end && static_cast<unsigned char>(*c) < '!')
            ++c;
        int f[9] = {};
        for (int& field : f) {
            if (!readInt(c, end, field))
                return false; // a short line: the list stays as it is
        }
        while (c < end && *c != '\t' && *c != '\r' && *c != '\n')
            ++c;
        while (c < end && *c != '\r' && *c != '\n')
            ++c; // the path: every slice plays the loaded sample
        Slice& s = read[static_cast<std::size_t>(i)];
        s.uBeat = static_cast<float>(f[0] * 1e-6);
        s.cue = f[1];
        s.start = f[2];
        s.end = f[3];
        s.rev = f[4];
        s.tail = static_cast<float>(f[5] * 0.001);
        s.tag = f[6];
        s.lev = static_cast<float>(f[7] * 0.001);
        s.mute = f[8] != 0 ? 1 : 0;
        s.sample = sample;
        if (!sanitize(s, frames))
            return false;
    }
    Slice& closing = read[static_cast<std::size_t>(count)];
    closing = Slice {};
    closing.uBeat = static_cast<float>(total * 1e-6);
    closing.cue = closing.start = closing.end = closing.rev = 0;
    closing.tag = 0;
    closing.lev = 0.0f;
    closing.pitch = closing.cutoff = closing.decay = closing.pan = 0.0f;
    slices = std::move(read);
    return true;
}

bool SlicePlayer::readSliceText(const char* data, long length)
{
    if (!data || length < 8 || length > kMostTextBytes)
        return false;
    const std::string text(data, strnlen(data, static_cast<std::size_t>(length)));
    if (text.size() < 8)
        return false;
    if (!m_missingPath.empty()) {
        // Kept until the content comes back.
        if (text.data() != m_pendingSliceText.data())
            m_pendingSliceText = text;
        return true;
    }
    if (!m_sample)
        return false;
    std::vector<Slice> slices;
    int count = 0;
    if (!parseSliceText(text, m_sample, slices, count))
        return false;
    setNewSliceList(std::move(slices), count);
    return true;
}

void SlicePlayer::applyOriginalTempo()
{
    if (!m_sample || !m_current || m_current->count <= 0)
        return;
    const double tempo = static_cast<double>(getParameter(kOriginalTempo)) * 1000.0;
    const double old = m_loopTempo;
    // 1 BPM arrives as 0.001f: above 1 means above it by more than a float's error.
    if (!(tempo > 1.0 + kTempoTolerance) || std::fabs(tempo - old) <= kTempoTolerance || !(old > 0.0))
        return;
    std::vector<Slice> slices = m_current->slices;
    const int count = m_current->count;
    const double factor = tempo / old;
    for (Slice& s : slices)
        s.uBeat = static_cast<float>(s.uBeat * factor);
    m_loopTempo = static_cast<float>(tempo);
    m_loopLength = 4.0f * slices[static_cast<std::size_t>(count)].uBeat;
    m_changes.fetch_add(1, std::memory_order_relaxed);
    setNewSliceList(std::move(slices), count);
}

void SlicePlayer::recomputeTail(int index)
{
    if (!m_current || index < 0 || index >= m_current->count)
        return;
    std::vector<Slice> slices = m_current->slices;
    Slice& s = slices[static_cast<std::size_t>(index)];
    if (!s.sample)
        return;
    const Sample& sample = *s.sample;
    const std::vector<float> mono
        = BeatAnalysis::downmixToMonoFloat(sample.data(), sample.bits, sample.channels, sample.frames);
    const float rate = sample.sampleRate > 0.0f ? sample.sampleRate : 44100.0f;
    s.rev = s.end;
    s.tail = mono.empty() ? 0.0f
                          : BeatAnalysis::niceTail(mono.data(), sample.frames, rate, s.start, s.rev,
                              m_crossfade.load(std::memory_order_relaxed));
    (void)sanitize(s, sample.frames);
    setNewSliceList(std::move(slices), m_current->count);
}

bool SlicePlayer::split(double x)
{
    if (!m_current || m_current->count <= 0)
        return true;
    const std::vector<Slice>& old = m_current->slices;
    const int count = m_current->count;
    const double total = old[static_cast<std::size_t>(count)].uBeat;
    const double p = x * total;
    if (!std::isfinite(p) || p >= total)
        return false;
    int k = 0;
    while (k < count && old[static_cast<std::size_t>(k)].uBeat < p)
        ++k;
    if (k == 0)
        return false; // at or before the first slice's beat: in no slice
    const Slice& first = old.front();
    const Slice& last = old[static_cast<std::size_t>(count - 1)];
    const int frame = static_cast<int>(first.start + x * (last.end - first.start));
    std::vector<Slice> slices;
    slices.reserve(old.size() + 1);
    slices.insert(slices.end(), old.begin(), old.begin() + k);
    Slice added = old[static_cast<std::size_t>(k - 1)];
    added.uBeat = static_cast<float>(p);
    added.cue = added.start = frame;
    Slice& before = slices.back();
    before.end = before.rev = frame;
    const int frames = before.sample ? before.sample->frames : frame + 1;
    (void)sanitize(before, frames);
    (void)sanitize(added, frames);
    slices.push_back(added);
    slices.insert(slices.end(), old.begin() + k, old.end());
    setNewSliceList(std::move(slices), count + 1);
    recomputeTail(k - 1);
    return true;
}

bool SlicePlayer::removeBoundary(double x)
{
    if (!m_current || m_current->count <= 0)
        return true;
    const std::vector<Slice>& old = m_current->slices;
    const int count = m_current->count;
    const double total = old[static_cast<std::size_t>(count)].uBeat;
    const double p = x * total;
    if (!std::isfinite(p) || p >= total)
        return false;
    int k = 0;
    while (k + 1 < count && p > old[static_cast<std::size_t>(k + 1)].uBeat)
        ++k;
    std::vector<Slice> slices(old.begin(), old.begin() + k);
    if (k > 0 && slices.back().sample == old[static_cast<std::size_t>(k)].sample) {
        slices.back().end = old[static_cast<std::size_t>(k)].end; // the two slices merge
        slices.back().rev = old[static_cast<std::size_t>(k)].rev;
    }
    if (ZqPatch* patch = ZqPatch::getZqPatch(getParent())) {
        const std::int32_t removed = k;
        (void)patch->setData(qkFourCC("dels"), &removed, 4);
    }
    slices.insert(slices.end(), old.begin() + k + 1, old.end());
    setNewSliceList(std::move(slices), count - 1);
    return true;
}

bool SlicePlayer::crop(double a, double b)
{
    if (!m_current || m_current->count <= 0)
        return true;
    const std::vector<Slice>& old = m_current->slices;
    const int count = m_current->count;
    const Slice& closingOld = old[static_cast<std::size_t>(count)];
    const double total = closingOld.uBeat;
    // A list read from a text keeps no frame count: the loaded sample's then.
    const double frames = closingOld.end > 0 ? closingOld.end : (m_sample ? m_sample->frames : 0);
    const double rate = old.front().sample ? old.front().sample->sampleRate : m_sampleRate;
    if (!(frames > 0.0) || !std::isfinite(a) || !std::isfinite(b))
        return true;
    const double d = rate * 0.005 / frames;
    const double s = a * total + d;
    const double e = b * total - d;
    std::vector<Slice> slices;
    int lastKept = -1;
    for (int i = 0; i < count; ++i) {
        const double h = old[static_cast<std::size_t>(i)].uBeat;
        const double m = old[static_cast<std::size_t>(i + 1)].uBeat;
        if (e < h)
            break;
        if ((s >= h && s < m) || (e > h && e <= m) || (h >= s && m <= e)) {
            slices.push_back(old[static_cast<std::size_t>(i)]);
            lastKept = i;
        }
    }
    if (slices.empty())
        return true;
    Slice closing = old[static_cast<std::size_t>(lastKept + 1)];
    Slice& first = slices.front();
    const int sampleFrames = first.sample ? first.sample->frames : static_cast<int>(frames);
    first.uBeat = static_cast<float>(a * total);
    first.cue = first.start = static_cast<int>(sampleFrames * a);
    const int endFrame = static_cast<int>(sampleFrames * b);
    slices.back().end = endFrame;
    closing.start = endFrame;
    closing.uBeat = static_cast<float>(b * total);
    slices.push_back(closing);
    const float shift = static_cast<float>(a * total);
    for (Slice& slice : slices)
        slice.uBeat -= shift;
    const int kept = static_cast<int>(slices.size()) - 1;
    for (int i = 0; i < kept; ++i) {
        Slice& slice = slices[static_cast<std::size_t>(i)];
        (void)sanitize(slice, slice.sample ? slice.sample->frames : sampleFrames);
    }
    setNewSliceList(std::move(slices), kept);
    recomputeTail(kept - 1);
    return true;
}

const char* SlicePlayer::exportMidi(bool stopAtLastNote, long& length)
{
    length = 0;
    if (!m_current || m_current->count <= 0)
        return nullptr;
    const std::vector<Slice>& list = m_current->slices;
    const int count = m_current->count;
    auto writer = std::make_unique<WriteSMF>(kExportBytes);
    writer->init("Slice Sequence", nullptr, 480);
    int analysed = 0;
    const BeatAnalysis* analysis = m_sample ? m_sample->beatAnalysis() : nullptr;
    const BeatAnalysis::Slice* found = analysis ? analysis->getSlices(analysed) : nullptr;
    int cursor = 0;
    const double total = list[static_cast<std::size_t>(count)].uBeat;
    for (int i = 0; i < count; ++i) {
        const Slice& s = list[static_cast<std::size_t>(i)];
        const int e = i + kFirstSliceNote;
        const int channel = std::min(e / 128, 15);
        const int note = e % 128;
        while (found && cursor < analysed && found[cursor].startFrame < s.start)
            ++cursor;
        const bool matched = found && cursor < analysed && found[cursor].startFrame == s.start;
        const std::int32_t flags = matched ? found[cursor].flags : 0;
        int value = 0;
        if (!(matched && (flags == -1 || flags == 0))) {
            if (s.tag == 1)
                value = flags == 2 ? flags : 2;
            else if (s.tag == 0)
                value = (flags & 3) == 1 ? flags : 1;
            else
                value = (flags & 3) == 0 ? flags : 4;
        }
        writer->event(0xB0 + channel, 119, value);
        writer->event(0x90 + channel, note, 100);
        if (stopAtLastNote && note == 127) {
            writer->addTime(std::max(0.0, total - s.uBeat)); // to the loop end
            break;
        }
        writer->addTime(std::max(0.0, static_cast<double>(list[static_cast<std::size_t>(i + 1)].uBeat) - s.uBeat));
        writer->event(0x90 + channel, note, 0);
    }
    long size = 0;
    const std::uint8_t* bytes = writer->getFile(size);
    m_export = std::move(writer);
    if (!bytes || m_export->overflowed())
        return nullptr; // a full buffer fails the export
    length = size;
    return reinterpret_cast<const char*>(bytes);
}

void SlicePlayer::renderWaveformOverview(
    double start, double length, int mode, int points, WaveformOverview::MinMax* out)
{
    if (!out || points <= 0)
        return;
    std::fill(out, out + points, WaveformOverview::MinMax {});
    if (!m_current || m_current->count <= 0 || !(length > 0.0) || !std::isfinite(start) || !std::isfinite(length))
        return;
    const std::vector<Slice>& list = m_current->slices;
    const int count = m_current->count;
    const double total = list[static_cast<std::size_t>(count)].uBeat;
    if (!(total > 0.0))
        return;
    for (int i = 0; i < count; ++i) {
        const Slice& s = list[static_cast<std::size_t>(i)];
        Sample* sample = s.sample;
        if (!sample || sample->frames <= 0)
            continue;
        const double l = s.uBeat / total;
        const double m = list[static_cast<std::size_t>(i + 1)].uBeat / total;
        if (m <= start || l >= start + length || !(m > l))
            continue; // outside the view
        const double frames = sample->frames;
        const double t = s.start / frames;
        double u = s.end / frames;
        int first = 0;
        double w = t;
        if (start <= l)
            first = static_cast<int>((l - start) * points / length);
        else
            w = t + (start - l) * (u - t) / (m - l);
        int last = points;
        if (start + length >= m)
            last = static_cast<int>((m - start) * points / length);
        else
            u = t + (start + length - l) * (u - t) / (m - l);
        first = std::clamp(first, 0, points);
        last = std::clamp(last, 0, points);
        if (!(u > w) || first >= last)
            continue;
        if (!sample->waveformOverview())
            sample->addWaveformOverview(
                std::make_unique<WaveformOverview>(sample->data(), sample->bits, sample->channels, sample->frames));
        if (const WaveformOverview* overview = sample->waveformOverview())
            overview->render(static_cast<float>(w), static_cast<float>(u - w), 1.0f, mode, last - first, out + first);
    }
}
