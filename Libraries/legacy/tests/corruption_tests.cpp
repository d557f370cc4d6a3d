// File sets that were damaged, cut off, made read-only or ran out of room:
// codes and warnings, never a crash, a hang or a changed file.
#include "qbetestsupport.h"

#include <csignal>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using namespace qbe;

// The warnings of the drive database while a test runs.
class WarningLog
{
public:
    WarningLog()
    {
        messages().clear();
        m_previous = qInstallMessageHandler(&WarningLog::handle);
    }
    ~WarningLog() { qInstallMessageHandler(m_previous); }
    static QStringList& messages()
    {
        static QStringList list;
        return list;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type == QtWarningMsg && context.category && QString::fromUtf8(context.category) == "ulvo.legacy")
            messages() << text;
    }
    QtMessageHandler m_previous;
};
using qbetest::put16;
using qbetest::put32;

class CorruptionTest : public qbetest::EngineTest
{
protected:
    void SetUp() override
    {
        qbetest::EngineTest::SetUp();
        smallFiles(4096, 8);
    }

    // A set with blocks in every class and blocks 2 and 4 of class 1 free
    // (chain 4 -> 2).
    void makeSet()
    {
        auto bm = createManager(workspace());
        ASSERT_TRUE(bm);
        for (int i = 0; i < 30; ++i) {
            std::uint8_t* bytes = nullptr;
            const int cls = i % 6;
            const std::uint32_t k = qvt_bm_get_block(bm.get(), 0, 0, cls, &bytes, 0);
            ASSERT_NE(k, 0u);
            qbetest::pattern(bytes, 4096, cls, k);
            ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED), 0);
        }
        ASSERT_EQ(qvt_bm_drop(bm.get(), 2, 1), 0);
        ASSERT_EQ(qvt_bm_drop(bm.get(), 4, 1), 0);
        ASSERT_EQ(qvt_bm_close(std::move(bm)), 0);
    }

    std::string file(int n) const { return workspace() + "/" + std::to_string(n) + ".qbe"; }
    // The file holding class 1 (caches write back in class order at close).
    std::string classOneFile() const { return file(1); }
};

TEST_F(CorruptionTest, DamagedControlDataGiveCodes)
{
    makeSet();
    const auto original = qbetest::readBytes(file(0));
    ASSERT_EQ(qbetest::le16(original, 76), 6);
    ASSERT_EQ(qbetest::le16(original, 80 + 2 * 1), 1); // file 1 holds class 1
    using Change = std::function<void(std::vector<std::uint8_t>&)>;
    struct Row {
        const char* what;
        Change change;
        int code;
    };
    const Row rows[] = {
        { "magic", [](auto& b) { put16(b, 0, 0x3536); }, 20005 },
        { "class of the control file", [](auto& b) { put16(b, 2, 1); }, 20006 },
        { "version", [](auto& b) { put16(b, 4, 3); }, 20007 },
        { "sequence", [](auto& b) { put16(b, 6, 2); }, 20008 },
        { "block size 0", [](auto& b) { put16(b, 8, 0); }, 120004 },
        { "block size 5000", [](auto& b) { put16(b, 8, 5000); }, 120004 },
        { "maximum file count 3", [](auto& b) { put16(b, 10, 3); }, 120001 },
        { "maximum file count 40", [](auto& b) { put16(b, 10, 40); }, 120001 },
        { "e = 0", [](auto& b) { put32(b, 12, 0); }, 120003 },
        { "e too large", [](auto& b) { put32(b, 12, 0xFFFFFFFF); }, 120003 },
        { "file count 0", [](auto& b) { put16(b, 76, 0); }, 20009 },
        { "file count 40", [](auto& b) { put16(b, 76, 40); }, 20009 },
        { "file count beyond the maximum", [](auto& b) { put16(b, 10, 8), put16(b, 76, 9); }, 20009 },
        { "class 9", [](auto& b) { put16(b, 80 + 2 * 3, 9); }, 20006 },
        { "class 0 file listed as class 2", [](auto& b) { put16(b, 80, 2); }, 20006 },
        { "file listed under another class", [](auto& b) { put16(b, 80 + 2 * 2, 3); }, 20006 },
        { "class total beyond the files", [](auto& b) { put32(b, 112 + 12 * 2, 0xFFFFFFF0); }, 20103 },
        { "free count above the total", [](auto& b) { put32(b, 112 + 12 + 4, 100); }, 20102 },
        { "free count without a chain", [](auto& b) { put32(b, 112 + 12 + 8, 0); }, 20102 },
        { "chain without a count", [](auto& b) { put32(b, 112 + 12 + 4, 0); }, 20102 },
        { "free chain shorter than its count", [](auto& b) { put32(b, 112 + 12 + 4, 3); }, 20102 },
        { "free chain longer than its count", [](auto& b) { put32(b, 112 + 12 + 4, 1); }, 20102 },
        { "free chain starting outside the class", [](auto& b) { put32(b, 112 + 12 + 8, 6); }, 20102 },
        { "cut off in the control data", [](auto& b) { b.resize(60); }, 4 },
        { "cut off in the class headers", [](auto& b) { b.resize(150); }, 4 },
        { "empty", [](auto& b) { b.clear(); }, 4 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto damaged = original;
        row.change(damaged);
        qbetest::writeBytes(file(0), damaged);
        qvt_error_clear();
        WarningLog log;
        EXPECT_FALSE(qvt_bm_open(workspace().c_str(), m_drv));
        EXPECT_EQ(qvt_error_code(), row.code);
        ASSERT_EQ(WarningLog::messages().size(), 1);
        EXPECT_TRUE(WarningLog::messages().front().contains(QString::number(row.code)))
            << WarningLog::messages().front().toStdString();
        EXPECT_EQ(qbetest::readBytes(file(0)), damaged); // a refused set is left as it is
    }
    qbetest::writeBytes(file(0), original);
    auto bm = qvt_bm_open(workspace().c_str(), m_drv);
    ASSERT_TRUE(bm);
    EXPECT_EQ(qvt_bm_close(std::move(bm)), 0);
}

TEST_F(CorruptionTest, LoopingFreeChainIsRefused)
{
    makeSet();
    // Block 2 of class 1, the end of the chain, points back at block 4.
    auto bytes = qbetest::readBytes(classOneFile());
    ASSERT_EQ(qbetest::le32(bytes, 4 * 4096), 2u);
    ASSERT_EQ(qbetest::le32(bytes, 2 * 4096), 0u);
    put32(bytes, 2 * 4096, 4);
    qbetest::writeBytes(classOneFile(), bytes);
    EXPECT_FALSE(qvt_bm_open(workspace().c_str(), m_drv));
    EXPECT_EQ(qvt_error_code(), 20102);
    // A block pointing at itself.
    put32(bytes, 2 * 4096, 0);
    put32(bytes, 4 * 4096, 4);
    qbetest::writeBytes(classOneFile(), bytes);
    EXPECT_FALSE(qvt_bm_open(workspace().c_str(), m_drv));
    EXPECT_EQ(qvt_error_code(), 20102);
}

TEST_F(CorruptionTest, DamagedOrCutOffBlockFiles)
{
    makeSet();
    const auto original = qbetest::readBytes(classOneFile());
    struct Row {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> change;
        int openCode; // 0: opens, then block 5 cannot be read
        int readCode;
    };
    const Row rows[] = {
        { "magic", [](auto& b) { put16(b, 0, 0); }, 20005, 0 },
        { "class", [](auto& b) { put16(b, 2, 4); }, 20006, 0 },
        { "version", [](auto& b) { put16(b, 4, 1); }, 20007, 0 },
        { "sequence", [](auto& b) { put16(b, 6, 16); }, 20008, 0 },
        { "header cut off", [](auto& b) { b.resize(5); }, 4, 0 },
        { "blocks cut off", [](auto& b) { b.resize(5 * 4096 + 100); }, 0, 4 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto damaged = original;
        row.change(damaged);
        qbetest::writeBytes(classOneFile(), damaged);
        auto bm = qvt_bm_open(workspace().c_str(), m_drv);
        if (row.openCode) {
            EXPECT_FALSE(bm);
            EXPECT_EQ(qvt_error_code(), row.openCode);
            continue;
        }
        ASSERT_TRUE(bm);
        std::uint8_t* bytes = nullptr;
        EXPECT_EQ(qvt_bm_get_block(bm.get(), 5, 0, 1, &bytes, 0), 0u);
        EXPECT_EQ(qvt_error_code(), row.readCode);
        EXPECT_EQ(bytes, nullptr);
        // Nothing half-read stays in the cache: the next try fails the same way.
        EXPECT_EQ(qvt_bm_get_block(bm.get(), 5, 0, 1, &bytes, 0), 0u);
        EXPECT_EQ(qvt_error_code(), row.readCode);
        EXPECT_EQ(qvt_bm_get_block(bm.get(), 1, 0, 1, &bytes, 0), 1u);
        ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE), 0);
        EXPECT_EQ(qvt_bm_close(std::move(bm)), 0);
    }
    // A missing block file.
    ASSERT_EQ(::unlink(classOneFile().c_str()), 0);
    EXPECT_FALSE(qvt_bm_open(workspace().c_str(), m_drv));
    EXPECT_EQ(qvt_error_code(), 3);
}

// Runs `body` in a child process and returns its exit status (-1 when it
// did not exit normally).
int inChild(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0)
        ::_exit(body());
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST_F(CorruptionTest, ReadOnlyFilesCannotBeOpenedForWriting)
{
    makeSet();
    for (int n = 0; n < 6; ++n)
        ASSERT_EQ(::chmod(file(n).c_str(), 0444), 0);
    ASSERT_EQ(::chmod(folder().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(workspace().c_str(), 0555), 0);
    const std::string path = workspace();
    const int drv = m_drv;
    // Root writes anything: the check runs as another user then.
    const int status = inChild([&] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return 10;
        if (qvt_bm_open(path.c_str(), drv))
            return 1;
        if (qvt_error_code() != 3)
            return 2;
        if (qvt_bm_create((path + "/inner").c_str(), drv))
            return 3;
        return qvt_error_code() == 2 ? 0 : 4;
    });
    for (int n = 0; n < 6; ++n)
        ::chmod(file(n).c_str(), 0644);
    ::chmod(workspace().c_str(), 0755);
    EXPECT_EQ(status, 0);
}

TEST_F(CorruptionTest, FullDiskIsAnErrorAndTheSetStaysReadable)
{
    cacheSizes(3);
    const std::string path = workspace();
    const int drv = m_drv;
    const int status = inChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit {};
        limit.rlim_cur = limit.rlim_max = 40 * 4096;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 10;
        auto bm = qvt_bm_create(path.c_str(), drv);
        if (!bm)
            return 11;
        int failedAt = -1;
        for (int i = 0; i < 200 && failedAt < 0; ++i) {
            std::uint8_t* bytes = nullptr;
            const std::uint32_t k = qvt_bm_get_block(bm.get(), 0, 0, 1, &bytes, 0);
            if (k == 0) {
                failedAt = i;
                break;
            }
            qbetest::pattern(bytes, 4096, 1, k);
            if (qvt_bm_block(bytes, QVT_CM_RELEASE_CHANGED) != 0)
                failedAt = i;
        }
        if (failedAt < 0)
            return 12; // the limit never bit
        if (qvt_error_code() != 5)
            return 13;
        // What could not be written is reported at close too.
        return qvt_bm_close(std::move(bm)) == -1 ? 0 : 14;
    });
    ASSERT_EQ(status, 0);
    // The set opens; each block reads back whole or fails with a code.
    auto bm = qvt_bm_open(path.c_str(), m_drv);
    ASSERT_TRUE(bm) << qvt_error_code();
    std::vector<std::uint8_t> expected(4096);
    const std::uint32_t total = bm->cache(1)->header().total;
    for (std::uint32_t k = 1; k <= total; ++k) {
        std::uint8_t* bytes = nullptr;
        if (qvt_bm_get_block(bm.get(), k, 0, 1, &bytes, 0) != k) {
            EXPECT_NE(qvt_error_code(), 0);
            continue;
        }
        qbetest::pattern(expected.data(), 4096, 1, k);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes) || bytes[0] == 0) << k;
        ASSERT_EQ(qvt_bm_block(bytes, QVT_CM_RELEASE), 0);
    }
    EXPECT_EQ(qvt_bm_close(std::move(bm)), 0);
}

} // namespace
