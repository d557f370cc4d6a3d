// The rotating speaker by convolution: its table, a generated impulse file
// (a static filter at Speed 0, a wrapping rotor at Speed 1, one wet signal
// for both sides), the missing and the refused files, the swap of a new file
// and the tail.
#include "corefxrig.h"
#include "impulsefile.h"

#include "soundengine/framework/zqcontent.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/parts/effects/convolutionleslie.h"
#include "ulvo/realtimescope.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using LeslieRig = corefx::Rig<ConvolutionLeslie>;

struct Files {
    QTemporaryDir dir;
    ZqContent content;
    std::string write(const char* name, const modfx::ImpulseFile& f)
    {
        const std::string path = dir.filePath(name).toStdString();
        EXPECT_TRUE(modfx::writeImpulseFile(path, f));
        return path;
    }
};

TEST(ConvolutionLeslie, HasItsSpeedAndIsMadeByTheFactory)
{
    LeslieRig rig;
    ASSERT_EQ(rig.part.numParameters(), 1);
    EXPECT_STREQ(rig.part.getParameterInfo(0)->name, "Speed");
    EXPECT_FLOAT_EQ(rig.part.getParameter(0), 0.5f);
    EXPECT_NE(ZqPartFactory::builtIn().create("ConvolutionLeslie", nullptr, &rig.stream), nullptr);
    EXPECT_EQ(ZqPartFactory::builtIn().partCategory("ConvolutionLeslie"), 4);
}

TEST(ConvolutionLeslie, SpeedZeroIsAStaticFilterAddedToBothSides)
{
    Files files;
    LeslieRig rig;
    const modfx::ImpulseFile f;
    ASSERT_TRUE(rig.part.loadImpulse(&files.content, files.write("ir.wav", f).c_str()));
    EXPECT_EQ(rig.part.responseLength(), 512);
    EXPECT_EQ(rig.part.responses(), 16);
    rig.set(ConvolutionLeslie::kSpeed, 0.0f);
    rig.part.reset(&rig.stream);
    // The left channel only: both sides get the same wet 0.1 × xL × tap(0).
    const std::vector<float> x = corefx::sine(8192, 500.0, 0.5, 44100.0);
    std::vector<float> l = x, r(x.size(), 0.0f);
    rig.render(l, r);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const float wet = 0.1f * x[i] * f.tap(0);
        ASSERT_NEAR(l[i], x[i] + wet, 2e-6) << i;
        ASSERT_NEAR(r[i], wet, 2e-6) << i;
    }
    EXPECT_EQ(rig.part.rotorPosition(), 0.0f);
}

TEST(ConvolutionLeslie, SpeedOneTurnsTheRotorAndWrapsAfterTheLastPosition)
{
    Files files;
    LeslieRig rig;
    const modfx::ImpulseFile f;
    ASSERT_TRUE(rig.part.loadImpulse(&files.content, files.write("ir.wav", f).c_str()));
    rig.set(ConvolutionLeslie::kSpeed, 1.0f);
    rig.part.reset(&rig.stream);
    const float increment = rig.part.positionIncrement();
    EXPECT_NEAR(increment, 17.0f * 10.0f / 44100.0f, 1e-7);
    std::vector<float> l(6000, 0.5f), r = l;
    rig.render(l, r);
    const double expected = std::fmod(6000.0 * increment, 16.0);
    EXPECT_NEAR(rig.part.rotorPosition(), expected, 1e-2);
    EXPECT_LT(rig.part.rotorPosition(), 16.0f);
    // The wet level follows the response of each position: tap(p) for p = trunc(position).
    const float last = rig.part.rotorPosition() - increment;
    const int p = static_cast<int>(last < 0.0f ? last + 16.0f : last);
    EXPECT_NEAR(l.back(), 0.5f + 0.1f * 1.0f * f.tap(p), 1e-5);
}

TEST(ConvolutionLeslie, WithoutItsFilePassesTheInputOnEveryBlock)
{
    Files files;
    LeslieRig rig;
    EXPECT_FALSE(rig.part.loadImpulse(&files.content, files.dir.filePath("none.wav").toUtf8().constData()));
    EXPECT_FALSE(rig.part.hasImpulse());
    for (int block = 0; block < 40; ++block) {
        std::vector<float> l = corefx::sine(corefx::kBlock, 300.0, 0.5, 44100.0), r = l;
        const std::vector<float> x = l;
        const long flags = rig.render(l, r, block > 2 ? ZqEffect::kInputSilent : 0);
        EXPECT_EQ(flags & ZqEffect::kOutputSilent, 0) << block;
        ASSERT_EQ(l, x) << block;
        ASSERT_EQ(r, x) << block;
    }
}

TEST(ConvolutionLeslie, RefusesFilesWhoseLayoutItCannotUseAndPassesItsInput)
{
    struct Row {
        const char* what;
        modfx::ImpulseFile file;
    };
    modfx::ImpulseFile tooLong;
    tooLong.responseLength = 2048;
    tooLong.responses = 4;
    modfx::ImpulseFile noLoop;
    noLoop.responseLength = 0;
    modfx::ImpulseFile sixteen;
    sixteen.sixteenBit = true;
    modfx::ImpulseFile truncated;
    truncated.responseLength = 512;
    truncated.responses = 1;
    truncated.cutBytes = 1024;
    const Row rows[] = { { "R 2048", tooLong }, { "R 0", noLoop }, { "16-bit", sixteen }, { "truncated", truncated } };
    for (const Row& row : rows) {
        Files files;
        LeslieRig rig;
        EXPECT_FALSE(rig.part.loadImpulse(&files.content, files.write("bad.wav", row.file).c_str())) << row.what;
        EXPECT_FALSE(rig.part.hasImpulse()) << row.what;
        std::vector<float> l = corefx::sine(2048, 300.0, 0.5, 44100.0), r = l;
        const std::vector<float> x = l;
        rig.render(l, r);
        EXPECT_EQ(l, x) << row.what;
    }
}

TEST(ConvolutionLeslie, TakesANewFileBetweenBlocksWithoutAllocatingInRender)
{
    Files files;
    LeslieRig rig;
    modfx::ImpulseFile small;
    small.responseLength = 64;
    small.responses = 4;
    ASSERT_TRUE(rig.part.loadImpulse(&files.content, files.write("a.wav", small).c_str()));
    std::vector<float> l = corefx::sine(4096, 300.0, 0.5, 44100.0), r = l;
    rig.render(l, r);
    modfx::ImpulseFile full;
    full.responseLength = 1024;
    full.responses = 8;
    ASSERT_TRUE(rig.part.loadImpulse(&files.content, files.write("b.wav", full).c_str()));
    EXPECT_EQ(rig.part.responseLength(), 1024);
    std::vector<float> a(corefx::kBlock), b(corefx::kBlock);
    bool finite = true;
    ulvo::RealtimeScope scope;
    for (int block = 0; block < 8; ++block) {
        for (long i = 0; i < corefx::kBlock; ++i)
            a[i] = b[i] = 0.5f * std::sin(0.04f * static_cast<float>(block * corefx::kBlock + i));
        float* io[2] = { a.data(), b.data() };
        long flags = 0;
        rig.part.render(io, io, corefx::kBlock, flags, 0);
        for (float s : a)
            finite = finite && std::isfinite(s);
    }
    const ulvo::RealtimeScope::Counts counts = scope.counts();
    EXPECT_TRUE(counts.clean());
    EXPECT_TRUE(finite);
    files.content.idle();
}

TEST(ConvolutionLeslie, ReportsSilenceOnceTheHoldHasPassed)
{
    Files files;
    LeslieRig rig;
    ASSERT_TRUE(rig.part.loadImpulse(&files.content, files.write("ir.wav", modfx::ImpulseFile {}).c_str()));
    std::vector<float> l = corefx::sine(corefx::kBlock, 300.0, 0.5, 44100.0), r = l;
    rig.render(l, r);
    std::vector<float> a(corefx::kBlock, 0.0f), b = a;
    const long blocks = rig.blocksUntilOutputSilent(a, b);
    EXPECT_EQ(blocks, 19);
    const float before = rig.part.rotorPosition();
    std::fill(a.begin(), a.end(), 0.25f);
    EXPECT_TRUE(rig.render(a, b, ZqEffect::kInputSilent) & ZqEffect::kOutputSilent);
    EXPECT_EQ(a[0], 0.25f);
    EXPECT_NEAR(
        rig.part.rotorPosition(), std::fmod(before + corefx::kBlock * rig.part.positionIncrement(), 16.0f), 1e-4);
}

} // namespace
