// Key order of the fifteen key types and their sizes.
#include "legacy/engine/keycompare.h"
#include "legacy/engine/qvt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

using namespace qbe;

template <typename T> std::vector<std::uint8_t> bytes(T value)
{
    std::vector<std::uint8_t> out(sizeof value);
    std::memcpy(out.data(), &value, sizeof value);
    return out;
}

std::vector<std::uint8_t> date(std::int16_t y, std::int8_t m, std::int8_t d, std::int8_t h = 0, std::int8_t mi = 0,
    std::int8_t s = 0, std::int32_t fraction = 0)
{
    std::vector<std::uint8_t> out(12);
    std::memcpy(out.data(), &y, 2);
    out[2] = static_cast<std::uint8_t>(m);
    out[3] = static_cast<std::uint8_t>(d);
    out[4] = static_cast<std::uint8_t>(h);
    out[5] = static_cast<std::uint8_t>(mi);
    out[6] = static_cast<std::uint8_t>(s);
    std::memcpy(out.data() + 8, &fraction, 4);
    return out;
}

int compare(int type, const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int language = 3)
{
    int out = 99;
    EXPECT_EQ(qvt_dt_cmp(language, type, a.data(), b.data(), &out), 0);
    return out;
}

TEST(KeyCompare, OrderOfEveryType)
{
    struct Row {
        const char* name;
        int type;
        std::vector<std::uint8_t> a, b;
        int result;
    };
    const float nan = std::nanf("");
    const Row rows[] = {
        { "i8 -1 < 1", 1, bytes<std::int8_t>(-1), bytes<std::int8_t>(1), -1 },
        { "ui8 1 < 255", 4, bytes<std::uint8_t>(1), bytes<std::uint8_t>(255), -1 },
        { "ui8 255 > 254", 4, bytes<std::uint8_t>(255), bytes<std::uint8_t>(254), 1 },
        { "i16", 2, bytes<std::int16_t>(-300), bytes<std::int16_t>(200), -1 },
        { "ui16", 5, bytes<std::uint16_t>(65535), bytes<std::uint16_t>(1), 1 },
        { "i32", 3, bytes<std::int32_t>(-5), bytes<std::int32_t>(-5), 0 },
        { "0x0103 is i32", 0x0103, bytes<std::int32_t>(-1), bytes<std::int32_t>(1), -1 },
        { "ui32", 6, bytes<std::uint32_t>(4294967295u), bytes<std::uint32_t>(1), 1 },
        { "type 15", 15, bytes<std::uint32_t>(4294967295u), bytes<std::uint32_t>(1), 1 },
        { "float", 7, bytes(1.5f), bytes(-2.0f), 1 },
        { "float NaN", 7, bytes(nan), bytes(1.0f), 0 },
        { "float NaN reversed", 7, bytes(1.0f), bytes(nan), 0 },
        { "double", 8, bytes(1e300), bytes(2e300), -1 },
        { "date", 11, date(2020, 12, 31), date(2021, 1, 1), -1 },
        { "time by its clock", 12, date(2021, 1, 1, 10, 0, 0), date(2021, 1, 1, 9, 59, 59), 1 },
        { "ms by its fraction", 13, date(2021, 1, 1, 10, 0, 0, 5), date(2021, 1, 1, 10, 0, 0, 7), -1 },
        { "two halves", 14, std::vector<std::uint8_t> { 1, 0, 0, 0, 9, 0, 0, 0 },
            std::vector<std::uint8_t> { 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF }, 1 },
    };
    for (const Row& row : rows)
        EXPECT_EQ(compare(row.type, row.a, row.b), row.result) << row.name;
}

TEST(KeyCompare, TextAndSizes)
{
    const std::vector<std::uint8_t> abc = { 'a', 'b', 'c', 0 }, abd = { 'a', 'b', 'd', 0 }, high = { 0xE3, 0 };
    EXPECT_LT(compare(9, abc, abd, 2), 0);
    EXPECT_GT(compare(10, high, abc, 0), 0); // bytes are unsigned
    const std::vector<std::uint8_t> u1 = { 'a', 0, 0x00, 0x30, 0, 0 }, u2 = { 'a', 0, 'z', 0, 0, 0 };
    EXPECT_GT(compare(9, u1, u2, 3), 0);
    // Without a terminator the key buffer's end stops the walk.
    const std::vector<std::uint8_t> full(QVT_DT_TEXT_BYTES, 'x');
    EXPECT_EQ(compare(9, full, full, 2), 0);
    EXPECT_EQ(compare(9, full, full, 3), 0);

    int out = 0;
    qvt_error_clear();
    EXPECT_EQ(qvt_dt_cmp(3, 16, abc.data(), abc.data(), &out), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_DT_TYPE);
    EXPECT_EQ(qvt_dt_cmp(3, 0x0100, abc.data(), abc.data(), &out), -1);
    qvt_error_clear();
    EXPECT_EQ(qvt_dt_cmp(3, 3, nullptr, abc.data(), &out), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_DT_ARG);
    EXPECT_EQ(qvt_dt_cmp(3, 3, abc.data(), abc.data(), nullptr), -1);
    EXPECT_EQ(qvt_dt_cmp(4, 9, abc.data(), abc.data(), &out), -1);

    const std::pair<int, int> sizes[] = { { 1, 1 }, { 4, 1 }, { 2, 2 }, { 5, 2 }, { 3, 4 }, { 6, 4 }, { 7, 4 },
        { 8, 8 }, { 11, 4 }, { 12, 8 }, { 13, 12 }, { 14, 8 }, { 15, 4 }, { 0x0203, 4 } };
    for (const auto& [type, size] : sizes)
        EXPECT_EQ(qvt_dt_size(type, 40), size) << type;
    EXPECT_EQ(qvt_dt_size(9, 40), 40);
    EXPECT_EQ(qvt_dt_size(10, 70000), 70000 & 0xFFFF);
    qvt_error_clear();
    EXPECT_EQ(qvt_dt_size(16, 40), -1);
    EXPECT_EQ(qvt_error_code(), QVT_E_DT_TYPE);
    EXPECT_EQ(qvt_dt_size(0, 40), -1);
}

} // namespace
