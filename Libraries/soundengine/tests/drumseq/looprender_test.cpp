// The drum loop render: a pattern played offline through a real drum module
// on the render job's thread into a 24-bit stereo loop file, checked with
// soxi and by reading the samples back; and the drum module's own rules.

#include "drumseqsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using namespace drumseq;
using Seq = ZIRSequencer;

namespace
{

// A decaying tone `frames` long, mono, peak 0.9.
std::unique_ptr<DrumModule::PadSample> tone(long frames)
{
    auto sample = std::make_unique<DrumModule::PadSample>();
    sample->frames = frames;
    sample->channels = 1;
    sample->data.resize(static_cast<std::size_t>(frames));
    for (long k = 0; k < frames; ++k)
        sample->data[static_cast<std::size_t>(k)] = 0.9f
            * std::exp(-3.0f * static_cast<float>(k) / static_cast<float>(frames))
            * std::sin(0.05f * static_cast<float>(k));
    return sample;
}

QString soxi(const QString& flag, const QString& path)
{
    QProcess process;
    process.start("soxi", { flag, path });
    EXPECT_TRUE(process.waitForFinished(30000));
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The interleaved samples of a 24-bit WAV file we wrote (header of 44 bytes).
std::vector<double> readPcm24(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    std::vector<double> out;
    for (int at = 44; at + 3 <= bytes.size(); at += 3) {
        std::int32_t v = static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8)
            | (static_cast<unsigned char>(bytes[at + 2]) << 16);
        if (v & 0x800000)
            v -= 0x1000000;
        out.push_back(v / 8388607.0);
    }
    return out;
}

struct RenderRig {
    explicit RenderRig(const QString& folder)
        : rig(true)
    {
        rig.seq().setPathHandler(std::make_unique<FolderHandler>(folder.toStdString()));
        name(Seq::kKitName, "My Kit");
        name(Seq::kPatternName, "A");
    }
    void name(long id, const std::string& text)
    {
        EXPECT_TRUE(rig.seq().setData(id, text.c_str(), static_cast<long>(text.size() + 1)));
    }
    // Starts a render of pattern 0 and waits for its end; the path or "".
    std::string render()
    {
        const std::int32_t pattern = 0;
        EXPECT_TRUE(rig.seq().setData(Seq::kRenderPattern, &pattern, 4));
        long size = 0;
        EXPECT_EQ(*rig.seq().getData(Seq::kRenderIdle, size), 0) << "151 reads 0 while it runs";
        EXPECT_TRUE(waitFor([&] { return rig.seq().renderState() == 2; }));
        rig.seq().idle();
        EXPECT_EQ(rig.seq().renderState(), 0);
        EXPECT_FLOAT_EQ(rig.seq().getParameter(Seq::kRenderProgress), 1.0f);
        const char* path = rig.seq().getData(Seq::kRenderedPath, size);
        return path ? std::string(path, static_cast<std::size_t>(size - 1)) : std::string();
    }
    Rig rig;
};

TEST(LoopRender, WritesTheLoopThenTheNextNumberedName)
{
    QTemporaryDir dir;
    RenderRig r(dir.path());
    ASSERT_TRUE(r.rig.drums().setPadSample(0, tone(2000)));
    r.rig.setStep(0, 0, 0);
    struct Observer : qkObserver {
        std::vector<int> data;
        void notify(qkDSP*, int code, int index, float, const void*, int) override
        {
            if (code == kDataChanged)
                data.push_back(index);
        }
    } observer;
    r.rig.seq().addObserver(&observer);
    const std::string first = r.render();
    EXPECT_EQ(first, dir.filePath("MyKit-A.wav").toStdString());
    EXPECT_EQ(observer.data, (std::vector<int> { Seq::kRenderedPath }));
    const QString path = QString::fromStdString(first);
    EXPECT_EQ(soxi("-s", path), "88200");
    EXPECT_EQ(soxi("-b", path), "24");
    EXPECT_EQ(soxi("-c", path), "2");
    EXPECT_EQ(soxi("-r", path), "44100");
    EXPECT_EQ(r.render(), dir.filePath("MyKit-A(2).wav").toStdString()) << "never an overwrite";
    long size = 0;
    EXPECT_EQ(*r.rig.seq().getData(Seq::kRenderIdle, size), 1);
    r.rig.seq().removeObserver(&observer);
}

// What the drum module alone plays for one hit of pad 1 at velocity 127 (the
// sequencer's record), left and right, until its voice has ended.
std::vector<float> soloHit(qkStreamInfo& stream, std::unique_ptr<DrumModule::PadSample> sample, bool right)
{
    DrumModule drums(nullptr, &stream);
    EXPECT_TRUE(drums.setPadSample(0, std::move(sample)));
    ZqSliceNoteOn record;
    record.note = 48;
    record.velocity = 127;
    EXPECT_EQ(drums.midi(record.bytes()), 1);
    std::vector<float> out;
    std::vector<float> left(512), other(512);
    while (drums.activeVoices() > 0 && out.size() < 400000) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(other.begin(), other.end(), 0.0f);
        float* channels[2] = { left.data(), other.data() };
        long flags = 0;
        drums.render(channels, channels, 512, flags, 0);
        const std::vector<float>& side = right ? other : left;
        out.insert(out.end(), side.begin(), side.end());
    }
    return out;
}

TEST(LoopRender, TheTailFoldsBackOntoTheLoopStart)
{
    QTemporaryDir dir;
    RenderRig r(dir.path());
    // A hit at beat 2 whose sound runs past the loop end.
    const long length = 60000;
    const std::vector<float> reference[2]
        = { soloHit(r.rig.stream, tone(length), false), soloHit(r.rig.stream, tone(length), true) };
    ASSERT_GT(static_cast<long>(reference[0].size()), 88200 - 44100);
    ASSERT_TRUE(r.rig.drums().setPadSample(0, tone(length)));
    r.rig.setStep(0, 0, 16, 127);
    const std::string path = r.render();
    ASSERT_FALSE(path.empty());
    const std::vector<double> pcm = readPcm24(QString::fromStdString(path));
    ASSERT_EQ(pcm.size(), 88200u * 2);
    const double lsb = 1.0 / 8388607.0;
    const long sounding = static_cast<long>(reference[0].size());
    const long overhang = 44100 + sounding - 88200;
    for (long k = 0; k < 88200; k += 7) {
        for (int c = 0; c < 2; ++c) {
            const std::vector<float>& ref = reference[c];
            double expected = 0.0;
            const float gain = 1.0f - static_cast<float>(k) / 88199.0f;
            if (k < overhang)
                expected += 0.6 * gain * ref[static_cast<std::size_t>(88200 - 44100 + k)];
            if (k >= 44100 && k < 44100 + sounding)
                expected += 0.6 * ref[static_cast<std::size_t>(k - 44100)];
            ASSERT_NEAR(pcm[static_cast<std::size_t>(2 * k + c)], expected, 1.5 * lsb + 1e-6 * std::fabs(expected))
                << k << " " << c;
        }
    }
}

TEST(LoopRender, NamesStayInTheFolderAndFailuresReportNoPath)
{
    QTemporaryDir dir;
    {
        RenderRig r(dir.path());
        ASSERT_TRUE(r.rig.drums().setPadSample(0, tone(100)));
        r.rig.setStep(0, 0, 0);
        r.name(Seq::kKitName, "../x");
        r.name(Seq::kPatternName, "..\\b/");
        EXPECT_EQ(r.render(), dir.filePath("x-b.wav").toStdString());
    }
    {
        RenderRig r(dir.filePath("missing/deeper"));
        ASSERT_TRUE(r.rig.drums().setPadSample(0, tone(100)));
        r.rig.setStep(0, 0, 0);
        EXPECT_EQ(r.render(), "") << "an unwritable folder";
        EXPECT_FALSE(QDir(dir.filePath("missing")).exists());
    }
    // A tempo below 0.1 BPM is refused; so is a loop above the frame cap.
    for (const double tempo : { 0.05, 0.5 }) {
        RenderRig r(dir.path());
        r.rig.setStep(0, 0, 0);
        (void)r.rig.stream.setTempo(tempo);
        r.rig.param(Seq::kSteps1, 0.4f);
        const std::int32_t pattern = 0;
        EXPECT_TRUE(r.rig.seq().setData(Seq::kRenderPattern, &pattern, 4));
        EXPECT_EQ(r.rig.seq().renderState(), 0) << tempo;
    }
}

TEST(LoopRender, DestroyingThePartStopsTheJobFirst)
{
    QTemporaryDir dir;
    for (int i = 0; i < 3; ++i) {
        RenderRig r(dir.path());
        ASSERT_TRUE(r.rig.drums().setPadSample(0, tone(100)));
        r.rig.setStep(0, 0, 0);
        r.rig.param(Seq::kSteps1, 0.4f);
        const std::int32_t pattern = 0;
        EXPECT_TRUE(r.rig.seq().setData(Seq::kRenderPattern, &pattern, 4));
        EXPECT_TRUE(r.rig.seq().setData(Seq::kRenderPattern, &pattern, 4)) << "a second start is ignored";
    }
    // Each part went with its job unfinished or finished, never writing after.
    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    for (const QString& file : files)
        EXPECT_GT(QFile(dir.filePath(file)).size(), 44) << qPrintable(file);
}

// The render's last MIDI (its all-notes-off) reaches the parts it drives
// before the path is published, and the path is published on the idle
// thread once the job is joined: whoever sees the path may take the tree
// apart at once, and the tree must never go on the job's own thread.
TEST(LoopRender, TheLastMidiGoesOutBeforeThePathIsPublishedOnTheIdleThread)
{
    QTemporaryDir dir;
    Rig rig;
    rig.seq().setPathHandler(std::make_unique<FolderHandler>(dir.path().toStdString()));
    rig.setStep(0, 0, 0);
    Recorder& recorder = rig.recorder();
    recorder.record = false;
    // Told as the deck's binding is.
    struct Observer : qkObserver {
        explicit Observer(const Recorder& recorder)
            : recorder(recorder)
        {
        }
        void notify(qkDSP*, int code, int index, float, const void*, int) override
        {
            if (code == kDataChanged && index == Seq::kRenderedPath) {
                receivedAtPath = recorder.received;
                toldOn = std::this_thread::get_id();
            }
        }
        const Recorder& recorder;
        std::atomic<long> receivedAtPath { -1 };
        std::atomic<std::thread::id> toldOn {};
    } observer(recorder);
    rig.seq().addObserver(&observer);
    const std::int32_t pattern = 0;
    ASSERT_TRUE(rig.seq().setData(Seq::kRenderPattern, &pattern, 4));
    ASSERT_TRUE(waitFor([&] { return rig.seq().renderState() == 2; }));
    EXPECT_EQ(observer.receivedAtPath.load(), -1) << "the job left the path to idle()";
    rig.seq().idle();
    EXPECT_GT(observer.receivedAtPath.load(), 0) << "the path was published";
    EXPECT_EQ(observer.toldOn.load(), std::this_thread::get_id()) << "on the idle thread";
    EXPECT_EQ(recorder.received, observer.receivedAtPath.load()) << "nothing reached the drums after the path";
    rig.seq().removeObserver(&observer);
}

TEST(DrumModule, PadsLevelsAndQuickFades)
{
    qkStreamInfo stream;
    DrumModule drums(nullptr, &stream);
    for (int pad = 0; pad < 3; ++pad) {
        auto sample = std::make_unique<DrumModule::PadSample>();
        sample->frames = 40000;
        sample->data.assign(40000, 1.0f);
        ASSERT_TRUE(drums.setPadSample(pad, std::move(sample)));
    }
    EXPECT_FALSE(drums.setPadSample(16, nullptr));
    std::vector<float> left(64), right(64);
    const auto renderPeak = [&](int blocks = 1) {
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b) {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            float* out[2] = { left.data(), right.data() };
            long flags = 0;
            drums.render(out, out, 64, flags, 0);
            for (const float v : left)
                peak = std::max(peak, std::fabs(v));
        }
        return peak;
    };
    // The record's gain at byte 12 scales the voice.
    ZqSliceNoteOn record;
    record.note = 49;
    record.velocity = 127;
    (void)drums.midi(record.bytes());
    const float full = renderPeak(4);
    EXPECT_GT(full, 0.1f);
    const unsigned char kill[3] = { 0xB0, 123, 0 };
    (void)drums.midi(kill);
    (void)renderPeak(200);
    ASSERT_EQ(drums.activeVoices(), 0);
    record.gain = 0.5f;
    (void)drums.midi(record.bytes());
    EXPECT_NEAR(renderPeak(4), 0.5f * full, 1e-4f);
    record.afterLevel = -1.0f;
    EXPECT_EQ(drums.midi(record.bytes()), 0);
    EXPECT_EQ(drums.activeVoices(), 1) << "a negative float at byte 44: not handled";
    unsigned char event[44] = { 0x10, 50, 127, 1 };
    const float level = 1.0f;
    std::memcpy(event + 12, &level, 4);
    (void)drums.midi(event);
    EXPECT_EQ(drums.activeVoices(), 2);
    const unsigned char quickOff[3] = { 0x80, 49, 128 };
    (void)drums.midi(quickOff);
    (void)renderPeak(200);
    EXPECT_EQ(drums.activeVoices(), 1) << "pad 1 faded out (5 % every 32 frames)";
    const unsigned char plainOff[3] = { 0x80, 50, 64 };
    (void)drums.midi(plainOff);
    (void)renderPeak(4);
    EXPECT_EQ(drums.activeVoices(), 1) << "the release of 32 s goes on";
    const unsigned char allOff[3] = { 0xB0, 123, 0 };
    (void)drums.midi(allOff);
    (void)renderPeak(200);
    EXPECT_EQ(drums.activeVoices(), 0);
    // A replaced sample plays on in the voice that has it; it goes once that voice has ended.
    (void)drums.midi(event);
    (void)renderPeak();
    ASSERT_TRUE(drums.setPadSample(2, nullptr));
    EXPECT_GT(renderPeak(), 0.0f);
    (void)drums.midi(allOff);
    (void)renderPeak(200);
    drums.idle();
    EXPECT_EQ(drums.activeVoices(), 0);
    (void)drums.midi(event);
    EXPECT_EQ(renderPeak(), 0.0f) << "pad 3 has no sample now";
}

} // namespace
