// The effect banks heard through the engine: enginetool renders the whole
// mixer (--all-mixer) offline over the null device with a sox tone on the
// first channel's line input.
#include "../deck/enginetoolrun.h"
#include "../deck/wavchannels.h"

#include "testsupport/sanitizerbuild.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace
{

constexpr const char* kSlot = "/Engine/Mixer/Fx/Bank1/Slot1";

class FxBanksRender : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("sox").isEmpty())
            GTEST_SKIP() << "sox is not installed";
        ASSERT_TRUE(decktest::makeRenderFolders(folder));
        tone = folder.filePath("tone.wav");
        ASSERT_EQ(QProcess::execute("sox",
                      { "-n", "-r", "44100", "-c", "2", "-b", "24", tone, "synth", "3", "sine", "300", "vol", "0.2" }),
            0);
    }
    decktest::ToolRun render(const QString& name, const QString& script, const QStringList& extra = {})
    {
        // Channel 1's fader open and its trim left out: the tone plays at the file's level.
        const QString path = decktest::writeScript(
            folder, name + ".script", "at 0 set /Engine/Mixer/Channel1/Volume/Level 1\n" + script);
        EXPECT_FALSE(path.isEmpty());
        return decktest::tool(
            QStringList { "render", "--user-data", folder.filePath("user"), "--decks", "2", "--rate", "44100",
                "--block", "512", "--seconds", "2", "--all-mixer", "--set-config", "Trim=False", "--input", "1=" + tone,
                "--script", path, "--out", folder.filePath(name), "--json" }
                + extra,
            300000);
    }
    std::vector<std::vector<float>> mainOf(const QString& name) const
    {
        return decktest::readWavChannels(QDir(folder.filePath(name)).filePath("main.wav"));
    }
    static void expectRealtimeClean(const decktest::ToolRun& run)
    {
        const QJsonObject realtime = run.json["realtime"].toObject();
        for (const char* count : { "allocations", "frees", "lockWaits", "logCalls" })
            EXPECT_EQ(realtime[count].toInt(), 0) << count;
    }

    QTemporaryDir folder;
    QString tone;
};

TEST_F(FxBanksRender, AFlangerIsHeardOnlyWhileTheChannelSendsToTheBank)
{
    const decktest::ToolRun dry = render("dry", "");
    ASSERT_EQ(dry.exitCode, 0) << dry.errors.toStdString();
    const QString load = QStringLiteral("at 0 set %1/DSPType FlangerSynced\nat 0.1 set %1/DSP/Active On\n").arg(kSlot);
    const decktest::ToolRun off = render("off", load);
    ASSERT_EQ(off.exitCode, 0) << off.errors.toStdString();
    const decktest::ToolRun on = render("on", load + "at 0 set /Engine/Mixer/Channel1/FxSend1 On\n");
    ASSERT_EQ(on.exitCode, 0) << on.errors.toStdString();
    expectRealtimeClean(on);

    const auto reference = mainOf("dry");
    const auto unsent = mainOf("off");
    const auto sent = mainOf("on");
    ASSERT_EQ(reference.size(), 2u);
    ASSERT_EQ(unsent, reference) << "without the send the main output is the dry render, sample for sample";
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_EQ(sent[0].size(), reference[0].size());
    double difference = 0.0;
    for (size_t i = 0; i < reference[0].size(); ++i)
        difference = std::max(difference, static_cast<double>(std::fabs(sent[0][i] - reference[0][i])));
    EXPECT_GT(difference, 0.01) << "the flanger changes the main output";
}

TEST_F(FxBanksRender, PresetsAreSavedAndLoadedAndPathsRefused)
{
    const decktest::ToolRun saved = render("save",
        QStringLiteral("at 0 set %1/DSPType Phaser\nat 0.2 set %1/SavePreset Sweep.json\n"
                       "at 0.3 set %1/SavePreset ../Escape.json\nat 0.4 get %1/SavePreset\n")
            .arg(kSlot));
    ASSERT_EQ(saved.exitCode, 0) << saved.errors.toStdString();
    const QString presets = folder.filePath("user/FxPresets");
    EXPECT_TRUE(QFileInfo::exists(presets + "/Sweep.json"));
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("user/Escape.json")));
    EXPECT_TRUE(saved.errors.contains("Refused the preset name")) << saved.errors.toStdString();

    const decktest::ToolRun loaded = render("load",
        QStringLiteral("at 0 set /Engine/Mixer/Fx/Bank1/Slot3/LoadPreset Sweep.json\n"
                       "at 0 waitfor /Engine/Mixer/Fx/Bank1/Slot3/DSPType Phaser 30\n"
                       "at 1 get /Engine/Mixer/Fx/Bank1/Slot3/DSPType\n"));
    ASSERT_EQ(loaded.exitCode, 0) << loaded.errors.toStdString();
    const QJsonArray gets = loaded.json["gets"].toArray();
    ASSERT_FALSE(gets.isEmpty());
    EXPECT_EQ(gets.last().toObject()["text"].toString(), "Phaser");
}

// Six effects in both banks for two decks, presets saved and loaded while
// the render runs; the audio thread allocates, frees, waits and logs nothing.
TEST_F(FxBanksRender, SixEffectsAndPresetLoadsKeepTheAudioThreadClean)
{
    QString script;
    const char* types[] = { "FlangerSynced", "PhaserSynced", "Reverb", "DynDelaySynced", "TranceGate", "Decimator" };
    for (int i = 0; i < 6; ++i) {
        const QString slot = QStringLiteral("/Engine/Mixer/Fx/Bank%1/Slot%2").arg(i / 3 + 1).arg(i % 3 + 1);
        script += QStringLiteral("at 0 set %1/DSPType %2\nat 0.1 set %1/DSP/Active On\n").arg(slot, types[i]);
    }
    for (const char* send : { "Channel1/FxSend1", "Channel1/FxSend2", "Channel2/FxSend1", "Channel2/FxSend2" })
        script += QStringLiteral("at 0 set /Engine/Mixer/%1 On\n").arg(QLatin1String(send));
    script += QStringLiteral("at 0.5 set %1/SavePreset Kept.json\n").arg(kSlot);
    for (int k = 1; k <= 8; ++k) {
        const QString slot = QStringLiteral("/Engine/Mixer/Fx/Bank%1/Slot%2").arg(k % 2 + 1).arg(k % 3 + 1);
        script += QStringLiteral("at %1 on midi set %2/LoadPreset %3\n")
                      .arg(k)
                      .arg(slot)
                      .arg(k % 2 ? QStringLiteral("Kept.json") : QStringLiteral("Missing.json"));
        script
            += QStringLiteral("at %1.5 on midi setn /Engine/Mixer/Fx/Bank%2/Mix 0.%3\n").arg(k).arg(k % 2 + 1).arg(k);
    }
    const decktest::ToolRun run = render("six", script, { "--seconds", "10" });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    expectRealtimeClean(run);
    // Rendered offline, so nothing can miss the clock; what the callback took is measured.
    const QJsonObject callback = run.json["callback"].toObject();
    EXPECT_FALSE(callback["paced"].toBool(true));
    EXPECT_NEAR(callback["periodMs"].toDouble(), 512.0 * 1000.0 / 44100.0, 1e-6);
    EXPECT_GT(callback["maxMs"].toDouble(), 0.0);
    // The render thread has no real-time priority on a shared machine: a
    // preempted block may run long in wall time, so the blocks are held to
    // their thread's CPU time, and at most one in a hundred may pass half
    // the period. The longest is reported. CPU time misses a block that
    // sleeps or blocks (on I/O, a futex the lock hook does not see): none may
    // give up the processor of its own accord; preemption is not counted.
    const double blocks = run.json["blocks"].toDouble();
    EXPECT_EQ(callback["waited"].toDouble(-1.0), 0.0) << "callbacks that waited";
    EXPECT_GT(callback["maxCpuMs"].toDouble(), 0.0);
    // A sanitizer's instrumentation, not the effects, decides how long a block takes there.
    if (!testsupport::kSanitizerBuild) {
        EXPECT_LE(callback["overHalfPeriod"].toDouble(), std::ceil(blocks / 100.0))
            << "the longest callback took " << callback["maxMs"].toDouble() << " ms (block "
            << callback["maxBlock"].toDouble() << "), at most " << callback["maxCpuMs"].toDouble() << " ms of CPU; "
            << callback["overHalfPeriod"].toDouble() << " took more than half the period";
    }
    std::printf("callback: longest %.3f ms of a %.3f ms period (%.0f %%)\n", callback["maxMs"].toDouble(),
        callback["periodMs"].toDouble(), 100.0 * callback["maxOfPeriod"].toDouble());
    const double peak = run.json["outputs"].toObject()["main.wav"].toObject()["peak"].toDouble();
    EXPECT_TRUE(std::isfinite(peak));
    EXPECT_GT(peak, 0.0);
    if (testsupport::kSanitizerBuild)
        GTEST_SKIP() << "the blocks over half the period: " << testsupport::kSanitizerTimingReason;
}

} // namespace
