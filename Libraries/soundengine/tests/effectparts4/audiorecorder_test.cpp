// The audio recorder: bar-line stops, loop playback, the overview, saving
// (the WAV's bytes) and its bad inputs, and render beside a saving caller.
#include "soundengine/parts/effects/audiorecorder.h"

#include "../effectparts1/fx1rig.h"

#include "ulvo/realtimescope.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>

// A named namespace: the program is built in batches.
namespace audiorecordertest
{

using Rig = fx1::Rig<AudioRecorder>;
using fx1::Stereo;

constexpr float kPause = 0.5f; // "Pause" of "Record|Pause|Play"
constexpr float kPlay = 1.0f;
constexpr float kRecord = 0.0f;

// A stereo ramp that tells frames apart: left k / n, right −k / n, within ±0.5.
Stereo ramp(std::size_t frames, std::size_t from = 0)
{
    Stereo s(frames);
    for (std::size_t k = 0; k < frames; ++k) {
        const auto v = static_cast<float>((k + from) % 100000) / 200000.0f;
        s.left[k] = v;
        s.right[k] = -v;
    }
    return s;
}

Stereo slice(const Stereo& s, std::size_t from, std::size_t frames)
{
    Stereo out(frames);
    std::copy(
        s.left.begin() + static_cast<long>(from), s.left.begin() + static_cast<long>(from + frames), out.left.begin());
    std::copy(s.right.begin() + static_cast<long>(from), s.right.begin() + static_cast<long>(from + frames),
        out.right.begin());
    return out;
}

struct Wav {
    int format = 0, channels = 0, rate = 0, bits = 0;
    QByteArray data;
    QByteArray acid;
    bool ok = false;
    std::size_t frames() const { return channels && bits ? data.size() / (channels * bits / 8) : 0; }
    // Sample `i` (interleaved) of a 24-bit file in −1 .. 1.
    float sample24(std::size_t i) const
    {
        const auto* p = reinterpret_cast<const unsigned char*>(data.constData()) + 3 * i;
        std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
        if (v & 0x800000)
            v -= 0x1000000;
        return static_cast<float>(v) / 8388608.0f;
    }
};

std::uint32_t u32(const QByteArray& b, int at)
{
    std::uint32_t v = 0;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}
std::uint16_t u16(const QByteArray& b, int at)
{
    std::uint16_t v = 0;
    std::memcpy(&v, b.constData() + at, 2);
    return v;
}

Wav readWav(const QString& path)
{
    Wav w;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return w;
    const QByteArray b = f.readAll();
    if (b.size() < 12 || b.left(4) != "RIFF" || b.mid(8, 4) != "WAVE"
        || u32(b, 4) != static_cast<std::uint32_t>(b.size() - 8))
        return w;
    for (int at = 12; at + 8 <= b.size();) {
        const QByteArray tag = b.mid(at, 4);
        const auto size = static_cast<int>(u32(b, at + 4));
        const QByteArray body = b.mid(at + 8, size);
        if (tag == "fmt ") {
            w.format = u16(body, 0);
            w.channels = u16(body, 2);
            w.rate = static_cast<int>(u32(body, 4));
            w.bits = u16(body, 14);
        } else if (tag == "data") {
            w.data = body;
        } else if (tag == "acid") {
            w.acid = b.mid(at, 8 + size);
        }
        at += 8 + size + (size & 1);
    }
    w.ok = w.channels > 0;
    return w;
}

bool save(AudioRecorder& part, const QString& path)
{
    const QByteArray bytes = path.toUtf8();
    return part.setData(AudioRecorder::kSaveWav, bytes.constData(), bytes.size() + 1);
}

float progress(Rig& rig)
{
    const std::vector<char> d = rig.data(AudioRecorder::kProgress);
    float v = 0.0f;
    if (d.size() == 4)
        std::memcpy(&v, d.data(), 4);
    return v;
}

TEST(AudioRecorder, APauseBeforeTheBarLineRecordsUpToTheLine)
{
    // 0.3 beat before the bar line at 120 BPM: the block records (int)(0.3 × 22050) frames more, then passes through.
    Rig rig(44100.0f, 120.0, 3.7, 8192);
    rig.set(AudioRecorder::kMode, kPause);
    const Stereo in = ramp(8192);
    const Stereo out = rig.render(in, 8192);
    // (4 - 3.7) × 22050 is a hair below 6615 in doubles; the count is still 6615.
    const int expected = static_cast<int>(0.3 * 22050.0);
    EXPECT_EQ(rig.part.writePosition(), 2 * expected);
    EXPECT_TRUE(rig.part.stopped());
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);

    // A request in a block that starts on the bar line ends the take on that line.
    Rig onLine(44100.0f, 120.0, 0.0, 512);
    (void)onLine.render(ramp(88200), 441);
    onLine.set(AudioRecorder::kMode, kPause);
    (void)onLine.render(ramp(4410), 441);
    EXPECT_EQ(onLine.part.writePosition(), 2 * 88200);
    EXPECT_TRUE(onLine.part.stopped());

    // Blocks smaller than the way to the line keep recording until one
    // reaches it (48 kHz: blocks of exactly an eighth of a beat).
    Rig small(48000.0f, 120.0, 0.0, 4096);
    (void)small.render(ramp(30000), 3000);
    small.set(AudioRecorder::kMode, kPause);
    (void)small.render(ramp(96000), 3000);
    EXPECT_EQ(small.part.writePosition(), 2 * 96000);
}

TEST(AudioRecorder, PlayLoopsTheLastBarsAtTheCompensationGain)
{
    for (const int bars : { 1, 2, 4 }) {
        Rig rig(44100.0f, 120.0, 0.0, 512);
        rig.set(AudioRecorder::kBars, bars == 1 ? 0.0f : bars == 2 ? 0.5f : 1.0f);
        rig.set(AudioRecorder::kCompensateVolume, 0.25f); // gain 0.25, stored × 4
        const std::size_t bar = 88200;
        const Stereo in = ramp(5 * bar);
        (void)rig.render(in, 441);
        rig.set(AudioRecorder::kMode, kPlay);
        EXPECT_FLOAT_EQ(progress(rig), -1.0f) << bars;
        const Stereo out = rig.render(Stereo(2 * bars * bar, 0.25f), 441);
        EXPECT_EQ(rig.part.loopFrames(), static_cast<int>(bars * bar)) << bars;
        // The loop is the last `bars` bars before the stop (at 5 bars), twice over.
        const Stereo expected = slice(in, (5 - bars) * bar, bars * bar);
        for (std::size_t k = 0; k < out.left.size(); k += 997) {
            ASSERT_FLOAT_EQ(out.left[k], expected.left[k % (bars * bar)]) << bars << " " << k;
            ASSERT_FLOAT_EQ(out.right[k], expected.right[k % (bars * bar)]) << bars << " " << k;
        }
        const float p = progress(rig);
        EXPECT_GT(p, 0.0f);
        EXPECT_LE(p, 1.0f);
        rig.set(AudioRecorder::kMode, kPause);
        (void)rig.render(Stereo(441), 441);
        EXPECT_FLOAT_EQ(progress(rig), -1.0f);
    }

    // At 0.05 or less the audio is stored × 100 and played at 4 × 0.04².
    Rig quiet(44100.0f, 120.0, 0.0, 512);
    quiet.set(AudioRecorder::kBars, 0.0f);
    quiet.set(AudioRecorder::kCompensateVolume, 0.04f);
    (void)quiet.render(Stereo(88200, 0.25f), 441);
    quiet.set(AudioRecorder::kMode, kPlay);
    const Stereo out = quiet.render(Stereo(4410), 441);
    EXPECT_NEAR(out.left[100], 0.25f * 100.0f * 4.0f * 0.04f * 0.04f, 1e-5f);
}

TEST(AudioRecorder, PlayingOnSilentInputWritesTheLoopAndSaysSo)
{
    Rig rig(44100.0f, 120.0, 0.0, 512);
    rig.set(AudioRecorder::kBars, 0.0f);
    (void)rig.render(Stereo(88200, 0.5f), 441);
    rig.set(AudioRecorder::kMode, kPlay);
    const Stereo out = rig.render(Stereo(441), 441, ZqEffect::kInputSilent | ZqEffect::kOutputSilent);
    EXPECT_FLOAT_EQ(out.left[10], 0.5f);
    EXPECT_EQ(rig.lastFlags & ZqEffect::kOutputSilent, 0);
    // Paused on silent input the outputs are silent, and flagged so.
    rig.set(AudioRecorder::kMode, kPause);
    const Stereo paused = rig.render(Stereo(441, 0.0f), 441, ZqEffect::kInputSilent);
    EXPECT_EQ(paused.left[10], 0.0f);
    EXPECT_NE(rig.lastFlags & ZqEffect::kOutputSilent, 0);
}

TEST(AudioRecorder, PerBarOverviewFillsTheBarFromTheLeft)
{
    Rig rig(44100.0f, 120.0, 0.0, 512);
    rig.set(AudioRecorder::kBars, 0.0f);
    (void)rig.render(Stereo(88200 + 44100, 0.5f), 441); // a bar and a half
    const std::vector<char> window = rig.data(AudioRecorder::kOverview);
    ASSERT_EQ(window.size(), 160u * 4);
    auto maximumAt = [&](int k) {
        std::int16_t v = 0;
        std::memcpy(&v, window.data() + 4 * k + 2, 2);
        return v;
    };
    // The recorded first half of the bar shows; the rest of the bar is blank.
    for (int k = 1; k < 79; ++k)
        EXPECT_GT(maximumAt(k), 30000) << k;
    for (int k = 81; k < 160; ++k)
        EXPECT_EQ(maximumAt(k), 0) << k;
}

TEST(AudioRecorder, LongLoopsHalveUntilTheyFitTheRing)
{
    // 50 BPM in 4/4: 4 bars are 19.2 s, more than the 16 s ring, so 2 bars.
    Rig rig(44100.0f, 50.0, 0.0, 512);
    rig.set(AudioRecorder::kBars, 1.0f);
    (void)rig.render(Stereo(512), 512);
    EXPECT_EQ(rig.part.loopFrames(), 2 * 211680);
    EXPECT_EQ(rig.part.bufferLength(), 44100 * 32);
    Rig fits(44100.0f, 60.0, 0.0, 512);
    fits.set(AudioRecorder::kBars, 1.0f);
    (void)fits.render(Stereo(512), 512);
    EXPECT_EQ(fits.part.loopFrames(), 4 * 176400);
}

TEST(AudioRecorder, ANewTakeStartsFromSilence)
{
    Rig rig(44100.0f, 120.0, 0.0, 512);
    const std::size_t bar = 88200;
    (void)rig.render(Stereo(bar, 0.5f), 441); // bar 1: the old take
    rig.set(AudioRecorder::kMode, kPause);
    (void)rig.render(Stereo(bar, 0.5f), 441); // bar 2 passes through
    rig.set(AudioRecorder::kMode, kRecord);
    (void)rig.render(Stereo(bar / 2, 0.25f), 441); // half of bar 3: the new take
    rig.set(AudioRecorder::kMode, kPlay);
    (void)rig.render(Stereo(bar / 2, 0.25f), 441); // to the end of bar 3
    EXPECT_EQ(rig.part.writePosition(), 2 * static_cast<int>(2 * bar));
    const Stereo out = rig.render(Stereo(2 * bar), 441);
    // Two bars back reach into the old take, which reads as silence now.
    EXPECT_EQ(out.left[10], 0.0f);
    EXPECT_EQ(out.left[bar - 10], 0.0f);
    EXPECT_FLOAT_EQ(out.left[bar + 10], 0.25f);
    EXPECT_FLOAT_EQ(out.right[2 * bar - 10], 0.25f);
}

TEST(AudioRecorder, OverviewPointsAndResolutionBounds)
{
    Rig rig(44100.0f, 120.0, 0.0, 512);
    // Known from the first block on: R / frames per bar (the fault was a step of 0 until a resync).
    EXPECT_FLOAT_EQ(rig.part.pointStep(), 160.0f / 88200.0f);
    rig.set(AudioRecorder::kBars, 0.0f);
    rig.set(AudioRecorder::kOverviewScrollMode, 1.0f); // the window ends at the newest point
    (void)rig.render(Stereo(88200 + 441, 0.5f), 441);
    std::vector<char> window = rig.data(AudioRecorder::kOverview);
    ASSERT_EQ(window.size(), 160u * 4);
    std::int16_t minimum = 0, maximum = 0;
    std::memcpy(&minimum, window.data() + 4 * 80, 2);
    std::memcpy(&maximum, window.data() + 4 * 80 + 2, 2);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, static_cast<std::int16_t>(32767.0f * (1.0f - std::pow(0.5f, 8.0f))));
    std::int32_t counter = 0;
    std::memcpy(&counter, rig.data(AudioRecorder::kChangeCounter).data(), 4);
    EXPECT_GE(counter, 160);

    // Resolutions outside 1 .. 320 are clamped (above 320 the levels would
    // write past their 1280 entries); other sizes are ignored; set 9 answers 1.
    struct Case {
        std::int32_t value;
        long size;
        int resolution;
    };
    for (const Case c :
        { Case { 0, 4, 1 }, Case { 1000, 4, 320 }, Case { -5, 4, 1 }, Case { 200, 3, 1 }, Case { 320, 4, 320 } }) {
        EXPECT_TRUE(rig.part.setData(AudioRecorder::kResolution, &c.value, c.size));
        for (const float bars : { 0.0f, 0.5f, 1.0f }) {
            rig.set(AudioRecorder::kBars, bars);
            (void)rig.render(Stereo(88200, -1.0f), 441);
            EXPECT_EQ(rig.part.resolution(), c.resolution) << c.value;
            EXPECT_EQ(rig.data(AudioRecorder::kOverview).size(), 4u * static_cast<unsigned>(c.resolution));
        }
    }
    EXPECT_FALSE(rig.part.setData(3, "x", 1));
    long size = 1;
    EXPECT_EQ(rig.part.getData(4, size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST(AudioRecorder, SavesTheLastBarsAsA24BitWavWithItsTempo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Rig rig(44100.0f, 120.0, 0.0, 512);
    const Stereo in = ramp(3 * 88200);
    (void)rig.render(slice(in, 0, 2 * 88200), 441);
    rig.set(AudioRecorder::kMode, kPause);
    (void)rig.render(slice(in, 2 * 88200, 88200), 441);
    const QString path = dir.filePath("take.wav");
    ASSERT_TRUE(save(rig.part, path));
    EXPECT_FALSE(QFile::exists(path + ".partial"));
    const Wav w = readWav(path);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.format, 1);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.rate, 44100);
    EXPECT_EQ(w.bits, 24);
    ASSERT_EQ(w.frames(), 176400u);
    for (std::size_t k = 0; k < 176400; k += 101) {
        ASSERT_NEAR(w.sample24(2 * k), in.left[k], 3.0f / 8388608.0f) << k;
        ASSERT_NEAR(w.sample24(2 * k + 1), in.right[k], 3.0f / 8388608.0f) << k;
    }
    // The 'acid' chunk: 24 bytes of flags 5, root 0, two zeros, beats 0, 4/4 and the tempo.
    ASSERT_EQ(w.acid.size(), 32);
    EXPECT_EQ(u32(w.acid, 4), 24u);
    EXPECT_EQ(u32(w.acid, 8), 5u);
    EXPECT_EQ(u16(w.acid, 12), 0u);
    EXPECT_EQ(u32(w.acid, 16), 0u);
    EXPECT_EQ(u32(w.acid, 20), 0u);
    EXPECT_EQ(u16(w.acid, 24), 4u);
    EXPECT_EQ(u16(w.acid, 26), 4u);
    float tempo = 0.0f;
    std::memcpy(&tempo, w.acid.constData() + 28, 4);
    EXPECT_EQ(tempo, 120.0f);
    // 44 bytes of header and data chunk header, the data, the 'acid' chunk.
    EXPECT_EQ(QFileInfo(path).size(), 44 + 176400 * 6 + 32);

    // While recording, the take ends on the latest bar line: 2.5 bars in, bars 1 and 2.
    Rig live(44100.0f, 120.0, 0.0, 11025);
    (void)live.render(slice(in, 0, 2 * 88200 + 44100), 11025); // blocks of half a beat
    const QString during = dir.filePath("during.wav");
    ASSERT_TRUE(save(live.part, during));
    const Wav d = readWav(during);
    ASSERT_EQ(d.frames(), 176400u);
    EXPECT_NEAR(d.sample24(2 * 1000), in.left[1000], 3.0f / 8388608.0f);
    EXPECT_NEAR(d.sample24(2 * 176399), in.left[176399], 3.0f / 8388608.0f);

    // 50 BPM, 4 bars: the file holds 2.
    Rig slow(44100.0f, 50.0, 0.0, 512);
    slow.set(AudioRecorder::kBars, 1.0f);
    (void)slow.render(Stereo(2 * 211680, 0.1f), 4410);
    slow.set(AudioRecorder::kMode, kPause);
    (void)slow.render(Stereo(4410), 4410);
    const QString shrunk = dir.filePath("slow.wav");
    ASSERT_TRUE(save(slow.part, shrunk));
    EXPECT_EQ(readWav(shrunk).frames(), 2u * 211680);
}

TEST(AudioRecorder, BadPathsAnswerZeroAndLeaveNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Rig rig(44100.0f, 120.0, 0.0, 512);
    (void)rig.render(Stereo(2 * 88200, 0.25f), 441);
    rig.set(AudioRecorder::kMode, kPause);
    (void)rig.render(Stereo(441), 441);

    // An unterminated path is taken within its size, never read past.
    const QByteArray named = dir.filePath("cut.wav").toUtf8() + "GARBAGE";
    ASSERT_TRUE(rig.part.setData(AudioRecorder::kSaveWav, named.constData(), named.size() - 7));
    EXPECT_TRUE(QFile::exists(dir.filePath("cut.wav")));
    EXPECT_FALSE(QFile::exists(dir.filePath("cut.wavGARBAGE")));
    EXPECT_FALSE(rig.part.setData(AudioRecorder::kSaveWav, "", 1));
    EXPECT_FALSE(rig.part.setData(AudioRecorder::kSaveWav, nullptr, 10));
    const std::string tooLong(AudioRecorder::kMaxPathBytes + 1, 'a');
    EXPECT_FALSE(rig.part.setData(AudioRecorder::kSaveWav, tooLong.data(), static_cast<long>(tooLong.size())));

    // A folder that cannot be written, and one that is a file.
    const QString locked = dir.filePath("locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0555), 0);
    if (::geteuid() != 0) {
        EXPECT_FALSE(save(rig.part, locked + "/take.wav"));
        EXPECT_TRUE(QDir(locked).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
    (void)::chmod(QFile::encodeName(locked).constData(), 0755);
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_FALSE(save(rig.part, dir.filePath("plain") + "/take.wav"));

    // A write that fails half way (the file size limit) leaves no partial
    // file, and an older file of that name is kept.
    const QString older = dir.filePath("older.wav");
    {
        QFile f(older);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    struct rlimit saved {
    };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved64k = save(rig.part, older);
    (void)::setrlimit(RLIMIT_FSIZE, &saved);
    (void)std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(saved64k);
    EXPECT_FALSE(QFile::exists(older + ".partial"));
    QFile kept(older);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep"));
}

TEST(AudioRecorder, LowAndHighRatesRecordLoopAndSave)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const float rate : { 8000.0f, 192000.0f }) {
        Rig rig(rate, 120.0, 0.0, 1024);
        const auto bar = static_cast<std::size_t>(2.0f * rate);
        EXPECT_EQ(rig.part.bufferLength(), static_cast<int>(rate) * 32);
        (void)rig.render(Stereo(2 * bar + 100, 0.125f), 1000);
        rig.set(AudioRecorder::kMode, kPause);
        (void)rig.render(Stereo(2 * bar), 1000);
        EXPECT_EQ(rig.part.writePosition(), static_cast<int>(6 * bar)) << rate; // stopped on bar line 3
        const QString path = dir.filePath(QString("r%1.wav").arg(rate));
        ASSERT_TRUE(save(rig.part, path)) << rate;
        const Wav w = readWav(path);
        EXPECT_EQ(w.rate, static_cast<int>(rate));
        EXPECT_EQ(w.frames(), 2 * bar);
        rig.set(AudioRecorder::kMode, kPlay);
        const Stereo out = rig.render(Stereo(1000), 1000);
        EXPECT_FLOAT_EQ(out.left[500], 0.125f) << rate;
    }
}

TEST(AudioRecorder, RenderStaysCleanWhileACallerSavesAndSwitchesModes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Rig rig(44100.0f, 120.0, 0.0, 512);
    // Four bars of a constant before the threads start, so any take is full.
    (void)rig.render(Stereo(4 * 88200, 0.25f), 512);
    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        Stereo block(512, 0.25f);
        const ulvo::RealtimeScope scope;
        while (!done.load(std::memory_order_acquire)) {
            std::fill(block.left.begin(), block.left.end(), 0.25f);
            std::fill(block.right.begin(), block.right.end(), 0.25f);
            float* io[2] = { block.left.data(), block.right.data() };
            long flags = 0;
            rig.part.render(io, io, 512, flags, 0);
            (void)rig.stream.updateCurrentBeat(512);
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
        counts = scope.counts();
    });
    for (int i = 0; i < 3; ++i) {
        const QString path = dir.filePath(QString("live%1.wav").arg(i));
        ASSERT_TRUE(save(rig.part, path));
        const Wav w = readWav(path);
        ASSERT_EQ(w.frames(), 176400u);
        EXPECT_NEAR(w.sample24(0), 0.25f, 1e-5f);
        EXPECT_NEAR(w.sample24(2 * 176399 + 1), 0.25f, 1e-5f);
    }
    // Settled in Pause (once render has passed the next bar line), the caller copies the take itself.
    rig.set(AudioRecorder::kMode, kPause);
    const int from = blocks.load();
    while (blocks.load() < from + 400)
        std::this_thread::yield();
    for (int i = 0; i < 2; ++i) {
        const QString path = dir.filePath(QString("paused%1.wav").arg(i));
        ASSERT_TRUE(save(rig.part, path));
        const Wav w = readWav(path);
        ASSERT_EQ(w.frames(), 176400u);
        EXPECT_NEAR(w.sample24(2 * 88200), 0.25f, 1e-5f);
    }
    for (int i = 0; i < 3000; ++i)
        rig.set(AudioRecorder::kMode, static_cast<float>(i % 3) * 0.5f);
    while (blocks.load() < 20)
        std::this_thread::yield();
    done.store(true, std::memory_order_release);
    audio.join();
    EXPECT_TRUE(counts.clean()) << counts.allocations << " " << counts.lockWaits;
}

} // namespace audiorecordertest
