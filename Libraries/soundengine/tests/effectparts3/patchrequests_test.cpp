// The patch-wide requests 'Zqzz' (the patch disabled) and 'DVCC' on the
// effect parts III: only the fuzz and wah knows one ('DVCC', Env mode); the
// others answer false and render exactly as a twin that was never asked.
#include "../effectparts1/fx1rig.h"

#include "soundengine/parts/effects/decimator.h"
#include "soundengine/parts/effects/distortion.h"
#include "soundengine/parts/effects/fuzzwah.h"
#include "soundengine/parts/effects/tubedrive.h"

#include <gtest/gtest.h>

// A named namespace: the program is built in batches.
namespace patchrequeststest
{

constexpr long kDisabled = 0x5A717A7A; // 'Zqzz'
constexpr long kFixedSettings = 0x44564343; // 'DVCC'

template <typename Part> void expectUnknown(long id, const char* name)
{
    fx1::Rig<Part> asked, twin;
    const fx1::Stereo in = fx1::seededNoise(4096, 0.5f, 51);
    (void)asked.render(in);
    (void)twin.render(in);
    EXPECT_FALSE(asked.part.setData(id, nullptr, 0)) << name;
    const fx1::Stereo a = asked.render(in), b = twin.render(in);
    EXPECT_EQ(a.left, b.left) << name;
    EXPECT_EQ(a.right, b.right) << name;
}

TEST(EffectPartsThreeRequests, OnlyTheFuzzWahKnowsOne)
{
    for (const long id : { kDisabled, kFixedSettings }) {
        expectUnknown<TubeDrive>(id, "TubeDrive");
        expectUnknown<Distortion>(id, "Distortion");
        expectUnknown<Decimator>(id, "Decimator");
    }
    expectUnknown<FuzzWah>(kDisabled, "FuzzWah");
    fx1::Rig<FuzzWah> fuzzWah;
    EXPECT_TRUE(fuzzWah.part.setData(kFixedSettings, nullptr, 0));
    EXPECT_TRUE(fuzzWah.part.envMode());
    EXPECT_FLOAT_EQ(fuzzWah.part.getParameter(FuzzWah::kModMode), 1.0f);
}

} // namespace patchrequeststest
