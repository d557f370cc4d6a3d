// List handles: user lists take inserts and deletes, inner lists and index
// handles refuse them by their code.
#include "qbetestsupport.h"

#include "legacy/engine/listhandle.h"

#include <array>

namespace
{

using namespace qbe;

TEST(ListHandleTest, UserListsChangeOthersRefuse)
{
    IndexHandle user = qvt_ls_create_user(nullptr, nullptr, 4, 4, 4, 1);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->kind, QVT_IDX_KIND_USER_LIST);
    EXPECT_EQ(user->idSize, 4);
    const std::array<std::uint8_t, 4> a { 7, 0, 0, 0 };
    const std::array<std::uint8_t, 4> b { 9, 0, 0, 0 };
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(qvt_ls_insert(user.get(), i % 2 ? a.data() : b.data()), 0);
    EXPECT_EQ(user->list->count, 10);
    ASSERT_EQ(qvt_ls_delete(user.get(), a.data()), 0);
    EXPECT_EQ(user->list->count, 9);

    IndexHandle inner = qvt_ls_create_inner(nullptr, qvt_rlst_alloc(nullptr, 4, 0, 4, 4, 0), 4);
    ASSERT_TRUE(inner);
    IndexHandle index = std::make_unique<_qvt_idx>();
    index->list = qvt_rlst_alloc(nullptr, 4, 0, 4, 4, 0);
    struct Case {
        const char* what;
        _qvt_idx* handle;
        const std::uint8_t* element;
        int code;
    };
    const std::vector<Case> cases = {
        { "inner list", inner.get(), a.data(), QVT_E_LS_KIND },
        { "index of kind 0", index.get(), a.data(), QVT_E_LS_KIND },
        { "null element", user.get(), nullptr, QVT_E_LS_NULL },
        { "null list", nullptr, a.data(), QVT_E_LS_NULL },
    };
    for (const auto& c : cases) {
        qvt_error_clear();
        EXPECT_EQ(qvt_ls_insert(c.handle, c.element), -1) << c.what;
        EXPECT_EQ(qvt_error_code(), c.code) << c.what;
        qvt_error_clear();
        EXPECT_EQ(qvt_ls_delete(c.handle, c.element), -1) << c.what;
        EXPECT_EQ(qvt_error_code(), c.code) << c.what;
    }
    // Widths a row-id list does not take make no handle.
    EXPECT_FALSE(qvt_ls_create_user(nullptr, nullptr, 3, 4, 4, 0));
    qvt_ls_drop(nullptr);
    qvt_ls_drop(std::move(user));
}

} // namespace
