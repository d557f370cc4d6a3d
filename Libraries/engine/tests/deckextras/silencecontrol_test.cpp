// Silence on the main output: the level it takes for silence (on blocks sox
// makes), playing decks, empty blocks, the published property and the
// audio side's real-time cleanliness.
#include "engine/sync/silencecontrol.h"

#include "state/statemap.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "ulvo/realtimescope.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

struct SilenceRig {
    ulvo::refptr<StateMap> map { new StateMap(new TranslatorFactory, nullptr, true) };
    ulvo::refptr<SilenceControl> silence;

    explicit SilenceRig(int decks = 2)
    {
        map->captureIdleThreadId();
        map->registerProperty(
            "/Configuration/NumberOfDecks", StringTranslator::createInitialState(std::to_string(decks), false), true);
        for (int d = 1; d <= decks; ++d)
            map->registerProperty("/Engine/Deck" + std::to_string(d) + "/PlayState",
                TwoStateTranslator::createInitialState(false, false, "Pause", "Play", false), true);
        silence = ulvo::refptr<SilenceControl>(new SilenceControl(map.get()));
    }
    void play(int deck, bool on) const
    {
        const ulvo::refptr<Property> p = map->getProperty("/Engine/Deck" + std::to_string(deck) + "/PlayState");
        const ulvo::refptr<Translator> t = p->translator();
        qobject_cast<TwoStateTranslator*>(t.get())->toggle(on);
    }
    ulvo::refptr<Property> property() const { return map->getProperty("/Engine/Silent"); }
    bool published() const { return TwoStateTranslator::getStateFromState(property()->state()); }
};

// A stereo block of `frames` float samples of a sine at `amplitude` (sox).
std::vector<float> soxBlock(const QTemporaryDir& dir, double amplitude, int frames)
{
    const QString path = dir.filePath(QString("sine-%1.f32").arg(amplitude));
    const QStringList args { "-n", "-r", "48000", "-c", "2", "-t", "f32", path, "synth", QString::number(frames) + "s",
        "sine", "1000", "vol", QString::number(amplitude) };
    if (QProcess::execute("sox", args) != 0)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<float> interleaved(static_cast<std::size_t>(bytes.size()) / sizeof(float));
    std::memcpy(interleaved.data(), bytes.constData(), interleaved.size() * sizeof(float));
    return interleaved;
}

struct Block {
    explicit Block(const std::vector<float>& interleaved)
        : left(interleaved.size() / 2)
        , right(interleaved.size() / 2)
    {
        for (std::size_t i = 0; i < left.size(); ++i) {
            left[i] = interleaved[2 * i];
            right[i] = interleaved[2 * i + 1];
        }
    }
    explicit Block(int frames)
        : left(static_cast<std::size_t>(frames))
        , right(static_cast<std::size_t>(frames))
    {
    }
    float** channels()
    {
        pointers[0] = left.data();
        pointers[1] = right.data();
        pointers[2] = third.data();
        return pointers;
    }
    int frames() const { return static_cast<int>(left.size()); }
    std::vector<float> left, right;
    std::vector<float> third = std::vector<float>(left.size(), 1.0f);
    float* pointers[3] {};
};

TEST(SilenceControl, SoxBlocksBelowAndAboveTheLevel)
{
    if (QStandardPaths::findExecutable("sox").isEmpty())
        GTEST_SKIP() << "sox is not installed";
    QTemporaryDir dir;
    struct Row {
        const char* name;
        double amplitude;
        bool silent;
    };
    const Row rows[] = {
        { "-66 dBFS", 0.0005, true },
        { "-50 dBFS", 0.0032, false },
        { "0 dBFS", 1.0, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<float> samples = soxBlock(dir, row.amplitude, 1024);
        ASSERT_EQ(samples.size(), 2048u);
        Block block(samples);
        SilenceRig rig;
        rig.silence->audio(block.channels(), block.frames());
        EXPECT_EQ(rig.silence->isSilent(), row.silent);
        rig.silence->idle();
        EXPECT_EQ(rig.published(), row.silent);
    }
}

TEST(SilenceControl, TheLevelOnEitherOfTheFirstTwoChannels)
{
    struct Row {
        const char* name;
        int channel;
        float sample;
        bool silent;
    };
    const Row rows[] = {
        { "all at +0.001", 0, 0.001f, true },
        { "all at -0.001", 1, -0.001f, true },
        { "one at 0.0011 on the left", 0, 0.0011f, false },
        { "one at -0.0011 on the right", 1, -0.0011f, false },
        { "the third channel is not looked at", 2, 1.0f, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Block block(256);
        if (row.channel == 2)
            std::fill(block.third.begin(), block.third.end(), row.sample);
        else if (std::abs(row.sample) <= SilenceControl::kThreshold)
            std::fill(row.channel == 0 ? block.left.begin() : block.right.begin(),
                row.channel == 0 ? block.left.end() : block.right.end(), row.sample);
        else
            (row.channel == 0 ? block.left : block.right)[200] = row.sample;
        SilenceRig rig;
        rig.silence->audio(block.channels(), block.frames());
        EXPECT_EQ(rig.silence->isSilent(), row.silent);
    }
}

TEST(SilenceControl, APlayingDeckIsNeverSilentAndEmptyBlocksAre)
{
    SilenceRig rig;
    Block quiet(512);
    rig.play(2, true);
    rig.silence->audio(quiet.channels(), quiet.frames());
    EXPECT_FALSE(rig.silence->isSilent()) << "digital silence from a playing deck";
    rig.play(2, false);
    rig.silence->audio(quiet.channels(), 0);
    EXPECT_TRUE(rig.silence->isSilent()) << "0 frames";
    rig.silence->audio(quiet.channels(), quiet.frames());
    EXPECT_TRUE(rig.silence->isSilent());
}

// Two decks changing on two threads at once: a deck left playing is always
// counted, whatever the order the changes land in.
TEST(SilenceControl, PlayStatesChangingOnTwoThreadsAreAllCounted)
{
    SilenceRig rig;
    auto flip = [&rig](int deck, bool last) {
        for (int i = 0; i < 2000; ++i)
            rig.play(deck, i % 2 == 0);
        rig.play(deck, last);
    };
    for (int round = 0; round < 20; ++round) {
        std::thread a(flip, 1, true);
        std::thread b(flip, 2, false);
        a.join();
        b.join();
        ASSERT_TRUE(rig.silence->anyDeckPlaying()) << "round " << round;
        rig.play(1, false);
        ASSERT_FALSE(rig.silence->anyDeckPlaying()) << "round " << round;
    }
}

TEST(SilenceControl, ThePropertyReadsYesForOffAndChangesOncePerIdle)
{
    SilenceRig rig;
    const ulvo::refptr<Translator> t = rig.property()->translator();
    auto* state = qobject_cast<TwoStateTranslator*>(t.get());
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(rig.published()) << "starts silent";
    int changes = 0;
    QObject::connect(state, &TwoStateTranslator::toggled, [&changes] { ++changes; });
    Block loud(256);
    loud.left[3] = 0.5f;
    Block quiet(256);
    rig.silence->audio(loud.channels(), loud.frames());
    rig.silence->audio(quiet.channels(), quiet.frames());
    rig.silence->audio(loud.channels(), loud.frames());
    EXPECT_TRUE(rig.published()) << "nothing before idle";
    rig.silence->idle();
    rig.silence->idle();
    EXPECT_FALSE(rig.published());
    EXPECT_EQ(changes, 1);
    TwoStateData data;
    ASSERT_TRUE(TwoStateData::read(rig.property()->state(), data));
    EXPECT_STREQ(data.offText, "Yes");
    EXPECT_STREQ(data.onText, "No");
}

TEST(SilenceControl, WithoutDecksOnlyTheAudioDecides)
{
    SilenceRig rig(0);
    Block loud(64);
    loud.right[0] = 0.2f;
    rig.silence->audio(loud.channels(), loud.frames());
    EXPECT_FALSE(rig.silence->isSilent());
}

TEST(SilenceControl, TheAudioSideIsRealtimeClean)
{
    SilenceRig rig;
    Block quiet(1024);
    ulvo::RealtimeScope scope;
    for (int i = 0; i < 100; ++i) {
        rig.silence->audio(quiet.channels(), quiet.frames());
        rig.silence->silentBlock(quiet.frames());
    }
    EXPECT_TRUE(scope.counts().clean());
}

} // namespace
