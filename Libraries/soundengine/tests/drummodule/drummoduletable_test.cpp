#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqslicenoteon.h"
#include "soundengine/parts/drummodule.h"
#include "soundengine/qkparametertype.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

std::string text(DrumModule& drums, long index)
{
    char buffer[kParameterTextSize] = {};
    drums.getParameterInfo(index)->type->value2string(buffer, drums.getParameter(index));
    return buffer;
}

TEST(DrumModuleTable, LaysOutItsRowsAndEntriesByPad)
{
    qkStreamInfo stream;
    DrumModule drums(nullptr, &stream);
    EXPECT_EQ(drums.getNumParameters(true), 1544);
    EXPECT_EQ(drums.getNumParameters(false), 1301);
    const struct {
        long index;
        const char* name;
        const char* display; // null: none
        float value;
    } rows[] = {
        { 0, "BaseKey", "Base Key", 0.378f },
        { 4, "Decay", "Decay", 1.0f },
        { 5, "A_Poly", "Pad 1 Poly", 0.0f },
        { 13, "A_Decay", "Pad 1 Release", 1.0f },
        { 16, "A_FX1Alg", "Pad 1 FX1 Type", 0.0f },
        { 17, "A_FX1p1", nullptr, 0.5f },
        { 31, "A_FX3On", "Pad 1 FX3", 1.0f },
        { 39, "A_Level", "Pad 1 Level", 0.501187f },
        { 44, "A_Length", "Length", 1.0f },
        { 48, "A1_Start", "Pad 1 A Start", 0.0f },
        { 61, "A1_Level", "Pad 1 A Level", 0.71f },
        { 67, "A2_Start", "Pad 1 B Start", 0.0f },
        { 86, "B_Poly", "Pad 2 Poly", 0.0f },
        { 1300, "P2_Dummy4", "Dummy 4", 0.5f },
        { 1301, "A1_WaveInfo", nullptr, 0.0f },
        { 1302, "A1_Wave", nullptr, 0.0f },
        { 1315, "A_LastPreset", nullptr, 0.0f },
        { 1316, "B1_WaveInfo", nullptr, 0.0f },
        { 1540, "P_LastPreset", nullptr, 0.0f },
        { 1541, "DeGlitch", "De-Glitch Startpoint", 0.0f },
        { 1542, "LengthOn", "Enable per-pad Length", 0.0f },
        { 1543, "MAKE_KIT_FROM_LOOP", nullptr, 0.0f },
    };
    for (const auto& row : rows) {
        const qkParameterInfo* info = drums.getParameterInfo(row.index);
        ASSERT_NE(info, nullptr) << row.index;
        EXPECT_STREQ(info->name, row.name) << row.index;
        if (row.display)
            EXPECT_STREQ(info->displayName, row.display) << row.index;
        else
            EXPECT_EQ(info->displayName, nullptr) << row.index;
        EXPECT_FLOAT_EQ(info->defaultValue, row.value) << row.index;
    }
    EXPECT_EQ(drums.getParameterInfo(1302)->kind, qkFourCC("text"));
    EXPECT_EQ(drums.getParameterInfo(1303)->kind, 0); // a View record
    EXPECT_EQ(drums.getParameterInfo(1543)->kind, qkFourCC("text"));
    EXPECT_EQ(text(drums, 0), "C2"); // note 48
    EXPECT_EQ(text(drums, 6), "Off"); // A_Group
    EXPECT_EQ(text(drums, 39), "0.0"); // 4 v² = 1.005 at the pad level's default

    // Indices outside the table are ignored.
    drums.setParameter(-1, 1.0f);
    drums.setParameter(1544, 1.0f);
    EXPECT_EQ(drums.getParameterInfo(-1), nullptr);
    EXPECT_EQ(drums.getParameterInfo(1544), nullptr);

    EXPECT_NE(ZqPartFactory::builtIn().create("DrumModule", nullptr, &stream), nullptr);
    EXPECT_EQ(ZqPartFactory::builtIn().partCategory("DrumModule"), 2);
}

TEST(DrumModuleTable, PadIndexFoldsRowsAndEntriesToPadOne)
{
    const struct {
        long index;
        int pad;
        long folded;
    } rows[] = {
        { 0, 0, 0 }, { 5, 0, 5 }, { 6, 0, 6 }, { 85, 0, 85 }, { 86, 1, 5 }, { 166, 1, 85 }, { 1300, 15, 85 },
        { 1220, 15, 5 }, { 1301, 0, 1301 }, { 1315, 0, 1315 }, { 1316, 1, 1301 }, { 1540, 15, 1315 },
        { 1541, 0, 1541 }, { 1543, 0, 1543 },
    };
    for (const auto& row : rows) {
        long index = row.index;
        EXPECT_EQ(DrumModule::padIndex(index), row.pad) << row.index;
        EXPECT_EQ(index, row.folded) << row.index;
    }
}

TEST(DrumModuleTable, TheBaseKeyPlacesTheSixteenPads)
{
    qkStreamInfo stream;
    DrumModule drums(nullptr, &stream);
    EXPECT_EQ(drums.baseKey(), 48);
    // Pad 1 answers 48, pad 16 answers 63, note 64 is no pad's.
    for (const int note : { 48, 63 }) {
        const unsigned char on[3] = { 0x90, static_cast<unsigned char>(note), 100 };
        EXPECT_EQ(drums.midi(on), 1) << note;
    }
    const unsigned char beyond[3] = { 0x90, 64, 100 };
    EXPECT_EQ(drums.midi(beyond), 0);
    const unsigned char below[3] = { 0x90, 47, 100 };
    EXPECT_EQ(drums.midi(below), 0);

    drums.setParameter(DrumModule::kBaseKey, 36.0f / 127.0f);
    EXPECT_EQ(drums.baseKey(), 36);
    const unsigned char moved[3] = { 0x90, 36, 100 };
    EXPECT_EQ(drums.midi(moved), 1);
}

} // namespace
