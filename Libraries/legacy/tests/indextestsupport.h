#pragma once
// An open workspace per test with small files and quick lock retries, and
// helpers for named indexes of 32-bit keys and ids.

#include "testsupport/besideprogram.h"
#include "legacy/engine/indexdispatch.h"
#include "legacy/engine/workspace.h"

#include "qbetestsupport.h"

#include <QProcess>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace qbetest
{

inline std::array<std::uint8_t, 4> u32(std::uint32_t v)
{
    std::array<std::uint8_t, 4> out {};
    std::memcpy(out.data(), &v, 4);
    return out;
}

inline std::uint32_t u32Of(const std::uint8_t* bytes)
{
    std::uint32_t v = 0;
    std::memcpy(&v, bytes, 4);
    return v;
}

// What the drive-database inspector's check finds wrong in a closed
// workspace: its findings, empty when it is clean or not built here.
inline std::string inspectorFindings(const std::string& path)
{
#ifdef ULVO_LEGACY_INSPECT_PATH
    QProcess inspect;
    inspect.start(testsupport::besideProgram(ULVO_LEGACY_INSPECT_PATH),
        { QStringLiteral("--check"), QString::fromStdString(path) });
    if (!inspect.waitForFinished(-1))
        return "the inspector did not finish";
    const std::string findings = inspect.readAllStandardError().toStdString();
    if (inspect.exitCode() != 0 && findings.empty())
        return "the inspector failed";
    return findings;
#else
    static_cast<void>(path);
    return {};
#endif
}

class WorkspaceFixture : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        qbe::qvt_set_error_lock(false);
        ASSERT_EQ(qbe::qvt_env_set(qbe::QVT_ENV_LOCK_RETRY, 2), 0);
        ASSERT_EQ(qbe::qvt_env_set(qbe::QVT_ENV_LOCK_SLEEP, 1), 0);
        qbe::_qbe_wks_info info;
        info.file_max_size = 8;
        info.lang = language();
        ASSERT_EQ(qbe::qbe_cre_wks(workspace().c_str(), &info, "fio"), 0) << qbe::qvt_error_code();
        reopen();
    }
    void TearDown() override
    {
        if (m_wks) {
            EXPECT_EQ(qbe::qbe_cls_wks(std::move(m_wks)), 0);
        }
        qbe::qvt_set_error_lock(false);
        EngineTest::TearDown();
    }

    // The workspace's character code (UTF-16 unless a test says otherwise).
    virtual int language() const { return 3; }

    // Closes and opens the workspace again, with the given options.
    void reopen(const qbe::_qbe_option* options = nullptr)
    {
        if (m_wks) {
            ASSERT_EQ(qbe::qbe_cls_wks(std::move(m_wks)), 0);
        }
        m_wks = qbe::qbe_opn_wks(workspace().c_str(), options, "fio");
        ASSERT_TRUE(m_wks) << qbe::qvt_error_code();
    }

    // A B-tree of 32-bit integer keys (key type 6) with 4-byte ids.
    static qbe::_qbe_idx_info btree(int type = 1, int rowForm = 1)
    {
        qbe::_qbe_idx_info info;
        info.type = static_cast<std::uint16_t>(type);
        info.idSize = 4;
        info.keyType = 6;
        info.rowForm = static_cast<std::uint16_t>(rowForm);
        return info;
    }

    // Opens, inserts the (key, id) pairs, closes.
    void fill(const char* name, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs)
    {
        qbe::IndexHandle idx = qbe::qbe_opn_idx(m_wks.get(), name, 0);
        ASSERT_TRUE(idx) << qbe::qvt_error_code();
        for (const auto& [key, id] : pairs) {
            const auto k = u32(key);
            const auto d = u32(id);
            const std::uint8_t* keys[] = { k.data(), nullptr };
            ASSERT_EQ(qbe::qbe_ins_dat(idx.get(), keys, d.data(), 4), 0) << qbe::qvt_error_code();
        }
        ASSERT_EQ(qbe::qbe_cls_idx(std::move(idx)), 0);
    }

    // Cache options of 3 blocks in every class.
    static const qbe::_qbe_option* tinyCaches()
    {
        static const qbe::_qbe_option tiny[]
            = { { "QBE_CACHE_SIZE_IDB", "3" }, { "QBE_CACHE_SIZE_ODB", "3" }, { "QBE_CACHE_SIZE_PDB", "3" },
                  { "QBE_CACHE_SIZE_MDB", "3" }, { "QBE_CACHE_SIZE_BDB", "3" }, { nullptr, nullptr } };
        return tiny;
    }

    std::unique_ptr<qbe::_qvt_wks> m_wks;
};

} // namespace qbetest
