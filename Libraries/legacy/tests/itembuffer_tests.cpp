// Item buffers: growth by whole units, fixed ones that refuse to grow, and
// pieces that stay where they were handed out.
#include "qbetestsupport.h"

#include "legacy/engine/itembuffer.h"

#include <cstring>

namespace
{

using namespace qbe;

class ItemBufferTest : public qbetest::EngineTest
{
};

TEST_F(ItemBufferTest, GrowableGrowsByUnitsAndKeepsEarlierPieces)
{
    auto buffer = qvt_ibuf_create(1024, 0);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->capacity, 0u);
    std::uint8_t* first = qvt_ibuf_set(buffer.get(), "abc", 3);
    ASSERT_TRUE(first);
    EXPECT_EQ(buffer->capacity, 1024u);
    EXPECT_EQ(buffer->used, 4u);
    ASSERT_TRUE(qvt_ibuf_get(buffer.get(), 1016));
    EXPECT_EQ(buffer->capacity, 1024u);
    // This one brings the used bytes to 1024.
    std::uint8_t* more = qvt_ibuf_get(buffer.get(), 4);
    ASSERT_TRUE(more);
    EXPECT_EQ(buffer->capacity, 2048u);
    EXPECT_EQ(buffer->requests, 3);
    EXPECT_EQ(std::memcmp(first, "abc", 3), 0);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(more) % 4, 0u);
    char* saved = qvt_ibuf_str_save(buffer.get(), nullptr);
    ASSERT_TRUE(saved);
    EXPECT_STREQ(saved, "");
}

TEST_F(ItemBufferTest, RequestsFailWithTheirCodes)
{
    struct Case {
        const char* what;
        int unit;
        int mode;
        int length;
        int code;
    };
    for (const Case c : { Case { "fixed and full", 16, QVT_IBUF_FIXED, 16, QVT_E_IBUF_FULL },
             Case { "length 0", 16, 0, 0, QVT_E_IBUF_ARG }, Case { "fits a fixed one", 16, QVT_IBUF_FIXED, 8, 0 } }) {
        SCOPED_TRACE(c.what);
        auto buffer = qvt_ibuf_create(c.unit, c.mode);
        ASSERT_TRUE(buffer);
        qvt_error_clear();
        std::uint8_t* piece = qvt_ibuf_get(buffer.get(), c.length);
        EXPECT_EQ(piece == nullptr, c.code != 0);
        EXPECT_EQ(qvt_error_code(), c.code);
    }
    EXPECT_FALSE(qvt_ibuf_create(0, 0));
    EXPECT_EQ(qvt_error_code(), QVT_E_IBUF_ARG);
    auto buffer = qvt_ibuf_create(16, 0);
    buffer->magic = 0;
    EXPECT_FALSE(qvt_ibuf_get(buffer.get(), 4));
    EXPECT_EQ(qvt_error_code(), QVT_E_IBUF_MAGIC);
    EXPECT_FALSE(qvt_ibuf_set(buffer.get(), nullptr, 4));
    EXPECT_EQ(qvt_error_code(), QVT_E_IBUF_ARG);
}

} // namespace
