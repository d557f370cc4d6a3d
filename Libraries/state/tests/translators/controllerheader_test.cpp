#include "state/translators/externalcontrollertranslator.h"

#include <gtest/gtest.h>

#include <array>

TEST(ControllerHeader, RoundTripsAtFixedOffsets)
{
    ControllerHeader header;
    header.lastChangeType = 7;
    header.lastTakeOverType = 2003;
    header.flashing = 1;
    header.editable = 0;
    header.locked = 0;
    header.showSoft = 1;
    std::array<char, ControllerHeader::kSize> bytes {};
    header.write(bytes.data());

    const std::array<unsigned char, 12> expected { 7, 0, 0, 0, 0xd3, 0x07, 0, 0, 1, 0, 0, 1 };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(static_cast<unsigned char>(bytes[i]), expected[i]) << "byte " << i;

    ControllerHeader back;
    ASSERT_TRUE(ControllerHeader::read(State(0, bytes.data(), ControllerHeader::kSize), back));
    EXPECT_EQ(back.lastChangeType, 7);
    EXPECT_EQ(back.lastTakeOverType, 2003);
    EXPECT_EQ(back.flashing, 1);
    EXPECT_EQ(back.editable, 0);
    EXPECT_EQ(back.locked, 0);
    EXPECT_EQ(back.showSoft, 1);
}

TEST(ControllerHeader, ShortStateIsNotRead)
{
    ControllerHeader header;
    header.lastChangeType = 42;
    EXPECT_FALSE(ControllerHeader::read(State(0, nullptr, 11), header));
    EXPECT_FALSE(ControllerHeader::read(State(), header));
    EXPECT_EQ(header.lastChangeType, 42);
}

TEST(ControllerHeader, CleanSerializedResetsInteractionFields)
{
    ControllerHeader header;
    header.lastChangeType = 3;
    header.lastTakeOverType = 5;
    header.flashing = 1;
    header.editable = 0;
    header.locked = 0;
    header.showSoft = 1;
    std::array<char, 16> bytes {};
    header.write(bytes.data());
    ControllerHeader::cleanSerialized(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    const ControllerHeader clean = ControllerHeader::fromBytes(bytes.data());
    EXPECT_EQ(clean.lastChangeType, 0);
    EXPECT_EQ(clean.lastTakeOverType, 0);
    EXPECT_EQ(clean.locked, 1);
    EXPECT_EQ(clean.showSoft, 0);
    EXPECT_EQ(clean.flashing, 1);
    EXPECT_EQ(clean.editable, 0);

    std::array<char, 8> tooShort { 1, 1, 1, 1, 1, 1, 1, 1 };
    ControllerHeader::cleanSerialized(tooShort.data(), static_cast<std::int32_t>(tooShort.size()));
    for (char byte : tooShort)
        EXPECT_EQ(byte, 1);
}

TEST(ControllerHeader, FlagModificationsSetFieldAndChangeType)
{
    struct Case {
        const char* name;
        bool (ControllerHeader::*apply)(const State&) noexcept;
        std::uint8_t ControllerHeader::*field;
        std::int32_t changeType;
    };
    const Case cases[] = {
        { "flashing", &ControllerHeader::applyFlashing, &ControllerHeader::flashing, 8 },
        { "editable", &ControllerHeader::applyEditable, &ControllerHeader::editable, 5 },
        { "showSoft", &ControllerHeader::applyShowSoft, &ControllerHeader::showSoft, 6 },
    };
    for (const Case& c : cases) {
        ControllerHeader header;
        header.lastTakeOverType = 4;
        const std::uint8_t flag = 1 - header.*c.field;
        ASSERT_TRUE((header.*c.apply)(State(0, &flag, 1))) << c.name;
        EXPECT_EQ(header.*c.field, flag) << c.name;
        EXPECT_EQ(header.lastChangeType, c.changeType) << c.name;
        EXPECT_EQ(header.lastTakeOverType, 4) << c.name;

        ControllerHeader untouched;
        EXPECT_FALSE((untouched.*c.apply)(State(0, 0))) << c.name;
        EXPECT_EQ(untouched.*c.field, ControllerHeader().*c.field) << c.name;
        EXPECT_EQ(untouched.lastChangeType, 0) << c.name;
    }
}

TEST(ControllerHeader, ResetLockKeepsFlashingAndEditable)
{
    ControllerHeader header;
    header.lastTakeOverType = 2003;
    header.flashing = 1;
    header.editable = 0;
    header.locked = 0;
    header.showSoft = 1;
    header.resetLock(6);
    EXPECT_EQ(header.lastChangeType, 6);
    EXPECT_EQ(header.lastTakeOverType, 0);
    EXPECT_EQ(header.locked, 1);
    EXPECT_EQ(header.showSoft, 0);
    EXPECT_EQ(header.flashing, 1);
    EXPECT_EQ(header.editable, 0);
}

TEST(TakeOver, SoftTakeOverTypesAndForceBit)
{
    EXPECT_EQ(TakeOver::softTakeOverType(2, 1), 2003u);
    EXPECT_TRUE(TakeOver::isForced(2003u | TakeOver::kForceBit));
    EXPECT_FALSE(TakeOver::isForced(2003u));
    EXPECT_EQ(TakeOver::withoutForceBit(2003u | TakeOver::kForceBit), 2003u);
}
