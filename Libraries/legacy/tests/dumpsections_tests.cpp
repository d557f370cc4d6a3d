// Dump files with sections of every built index kind, as a drive may hold
// them damaged: every import either succeeds or stops with a code, and what
// was imported can be read through cursors.

#include "testsupport/besideprogram.h"
#include "legacy/engine/cursor.h"
#include "legacy/engine/dumpfile.h"

#include "indextestsupport.h"

#include <QDir>

#include <string>
#include <vector>

using namespace qbe;

namespace
{

class DumpSectionsTest : public qbetest::EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        qvt_set_error_lock(false);
    }
    void TearDown() override
    {
        qvt_set_error_lock(false);
        EngineTest::TearDown();
    }

    // Every row of every index of a workspace, through cursors over all rows.
    long long readBack(const std::string& path)
    {
        auto wks = qbe_opn_wks(path.c_str(), nullptr, "fio");
        if (!wks)
            return -1;
        std::vector<std::string> names;
        long long rows = 0;
        EXPECT_GE(qbe_get_ixl(wks.get(), &names), 0);
        for (const auto& name : names) {
            IndexHandle idx = qbe_opn_idx(wks.get(), name.c_str(), 0);
            if (!idx)
                continue;
            CursorHandle cursor = qbe_pre_all(idx.get());
            if (cursor && qbe_exe_cur(cursor.get()) == 0) {
                while (qbe_mov_cur(cursor.get(), QVT_FETCH_NEXT) == 1)
                    ++rows;
            }
        }
        EXPECT_EQ(qbe_cls_wks(std::move(wks)), 0);
        return rows;
    }
};

TEST_F(DumpSectionsTest, TheSeedImportsWhole)
{
    const std::string seed = testsupport::besideProgram(ULVO_QBE_DUMP_SEEDS).toStdString() + "/three_kinds";
    ASSERT_EQ(qbe_imp_dmp(workspace().c_str(), seed.c_str(), "fio"), 0) << qvt_error_code();
    EXPECT_GT(readBack(workspace()), 0);
    const std::string again = folder() + "/again";
    ASSERT_EQ(qbe_exp_dmp(workspace().c_str(), nullptr, again.c_str(), "fio"), 0) << qvt_error_code();
    EXPECT_EQ(qbetest::readBytes(seed), qbetest::readBytes(again));
    // Refused before anything is written: the previous good dump stays whole.
    const char* const missing[] = { "no such index", nullptr };
    struct Refusal {
        const char* what;
        std::string workspace;
        const char* const* names;
    };
    for (const Refusal& c : { Refusal { "missing workspace", workspace("none"), nullptr },
             Refusal { "missing index", workspace(), missing } }) {
        EXPECT_EQ(qbe_exp_dmp(c.workspace.c_str(), c.names, again.c_str(), "fio"), -1) << c.what;
        EXPECT_NE(qvt_error_code(), 0) << c.what;
        EXPECT_EQ(qbetest::readBytes(seed), qbetest::readBytes(again)) << c.what;
    }
    EXPECT_EQ(qvt_error_code(), QVT_E_IDX_ABSENT);
    EXPECT_EQ(qbe_imp_dmp(nullptr, again.c_str(), "fio"), -1);
    EXPECT_EQ(qvt_error_code(), 180005);
}

TEST_F(DumpSectionsTest, TheTreeKindsSeedImportsWhole)
{
    const std::string seed = testsupport::besideProgram(ULVO_QBE_DUMP_SEEDS).toStdString() + "/tree_kinds";
    ASSERT_EQ(qbe_imp_dmp(workspace().c_str(), seed.c_str(), "fio"), 0) << qvt_error_code();
    // Four keyword rows with words (one has none) and five points.
    EXPECT_EQ(readBack(workspace()), 9);
    const std::string again = folder() + "/again";
    ASSERT_EQ(qbe_exp_dmp(workspace().c_str(), nullptr, again.c_str(), "fio"), 0) << qvt_error_code();
    EXPECT_EQ(qbetest::readBytes(seed), qbetest::readBytes(again));
    EXPECT_EQ(qbetest::inspectorFindings(workspace()), "");
}

TEST_F(DumpSectionsTest, MutatedDumpsGiveCodesOnly)
{
    const auto good
        = qbetest::readBytes(testsupport::besideProgram(ULVO_QBE_DUMP_SEEDS).toStdString() + "/three_kinds");
    ASSERT_GT(good.size(), 1200u);
    const std::string dump = folder() + "/mutated";
    std::uint32_t x = 2463534242u;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    int imported = 0;
    for (int round = 0; round < 300; ++round) {
        auto bytes = good;
        const int flips = 1 + static_cast<int>(next() % 6);
        for (int n = 0; n < flips; ++n) {
            const std::size_t at = 1120 + next() % (bytes.size() - 1120);
            bytes[at] = static_cast<std::uint8_t>(next());
        }
        if (round % 9 == 0)
            bytes.resize(1120 + next() % (bytes.size() - 1120));
        qbetest::writeBytes(dump, bytes);
        const std::string target = workspace("w" + std::to_string(round % 4));
        QDir(QString::fromStdString(target)).removeRecursively();
        qvt_error_clear();
        if (qbe_imp_dmp(target.c_str(), dump.c_str(), "fio") == 0) {
            ++imported;
        } else {
            EXPECT_NE(qvt_error_code(), 0) << round;
        }
        EXPECT_GE(readBack(target), -1) << round;
    }
    EXPECT_LT(imported, 300);
}

} // namespace
