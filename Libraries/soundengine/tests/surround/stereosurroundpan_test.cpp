// The stereo-to-surround panner: its matrix at the named settings (width,
// positions, divergence, rotation), and rendering that replaces the front
// pair and adds to what buffers 2 to 5 carry, without allocating.
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/parts/effects/surround/stereosurroundpan.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <vector>

namespace stereosurroundpantest
{

using P = StereoSurroundPan;

P::Matrix matrix(float width, float leftRight, float frontRear, float rotate = 0.0f, float divergence = 1.0f)
{
    P::Settings s;
    s.width = width;
    s.leftRight = leftRight;
    s.frontRear = frontRear;
    s.divergence = divergence;
    return P::gainMatrix(s, rotate / 100.0f);
}

void expectRow(const std::array<float, 5>& row, std::array<double, 5> expected, double tolerance, const char* what)
{
    for (std::size_t j = 0; j < 5; ++j)
        EXPECT_NEAR(row[j], expected[j], tolerance) << what << " output " << j;
}

TEST(StereoSurroundPan, NamedSettingsGiveTheirGains)
{
    // Outputs L, R, C, Ls, Rs.
    const P::Matrix defaults = matrix(50, 0, 0);
    expectRow(defaults[0], { 0.2612, 0.0, 0.2612, 0.3411, 0.1410 }, 1e-4, "defaults, left");
    expectRow(defaults[1], { 0.0, 0.2612, 0.2612, 0.1410, 0.3411 }, 1e-4, "defaults, right");
    const P::Matrix full = matrix(100, 0, 100);
    expectRow(full[0], { 1, 0, 0, 0, 0 }, 1e-6, "full width front, left");
    expectRow(full[1], { 0, 1, 0, 0, 0 }, 1e-6, "full width front, right");
    const P::Matrix narrow = matrix(0, 0, 100);
    expectRow(narrow[0], { 0, 0, 0.5, 0, 0 }, 1e-6, "no width, left");
    expectRow(narrow[1], { 0, 0, 0.5, 0, 0 }, 1e-6, "no width, right");
    const P::Matrix right = matrix(100, 100, 100);
    expectRow(right[0], { 0, 0.5, 0, 0, 0 }, 1e-5, "panned right, left");
    expectRow(right[1], { 0, 0.5, 0, 0, 0 }, 1e-5, "panned right, right");
    const P::Matrix even = matrix(50, 0, 0, 0, 0);
    for (const auto& row : even)
        expectRow(row, { 0.5, 0.5, 0.5, 0.5, 0.5 }, 1e-6, "divergence 0");
    const P::Matrix turned = matrix(100, 0, 100, 20);
    expectRow(turned[0], { 0, 0, 1, 0, 0 }, 1e-5, "rotated, left");
    expectRow(turned[1], { 0, 0, 0, 0, 1 }, 1e-5, "rotated, right");
}

TEST(StereoSurroundPan, RenderReplacesTheFrontAndAddsToTheRest)
{
    qkStreamInfo stream;
    stream.setSampleRate(48000.0f);
    stream.setMaxFrames(256);
    (void)stream.setTempo(120.0);
    StereoSurroundPan part;
    part.setParameter(P::kInputWidth, 1.0f);
    part.setParameter(P::kFrontRear, 1.0f);
    part.setParameter(P::kLFELevel, 0.5f);
    part.reset(&stream);
    std::vector<std::vector<float>> buffers(8, std::vector<float>(256, 0.0f));
    float* pointers[8];
    for (int c = 0; c < 8; ++c)
        pointers[c] = buffers[static_cast<size_t>(c)].data();
    auto fill = [&] {
        for (int c = 0; c < 6; ++c)
            std::fill(buffers[static_cast<size_t>(c)].begin(), buffers[static_cast<size_t>(c)].end(), 0.1f * (c + 1));
    };
    fill();
    long flags = 0;
    part.render(pointers, pointers, 256, flags, 0);
    EXPECT_EQ(flags & 0x700000, 0x700000);
    EXPECT_NEAR(buffers[0][100], 0.1, 1e-5);
    EXPECT_NEAR(buffers[1][100], 0.2, 1e-5);
    for (int c = 2; c < 5; ++c)
        EXPECT_NEAR(buffers[static_cast<size_t>(c)][100], 0.1 * (c + 1), 1e-5) << c;
    EXPECT_NEAR(buffers[5][100], 0.6 + 0.3 * 0.5, 1e-5);
    if (!ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook))
        GTEST_SKIP() << "no allocation hooks";
    part.setParameter(P::kAuto, 1.0f);
    const ulvo::RealtimeScope scope;
    for (int b = 0; b < 10; ++b) {
        fill();
        part.render(pointers, pointers, 256, flags, 0);
    }
    EXPECT_TRUE(scope.counts().clean());
}

} // namespace stereosurroundpantest
