// Keyword trees and z-order indexes with bytes of their blocks changed at
// random (node headers, counts, links, labels, the headers and the inner
// trees), and their dumps with bytes changed: codes only.
#include "testsupport/besideprogram.h"
#include "legacy/engine/dumpfile.h"

#include "damagedtrees.h"
#include "indextestsupport.h"

#include <QDir>

#include <random>

namespace
{

using namespace qbe;

class TreeKindsMutationTest : public qbetest::EngineTest
{
};

TEST_F(TreeKindsMutationTest, DamagedBlocksGiveCodesOnly)
{
    cacheSizes(3);
    qvt_set_error_lock(false);
    const QDir seeds(testsupport::besideProgram(ULVO_QBE_TREE_SEEDS));
    const QStringList names = seeds.entryList(QDir::Files);
    ASSERT_GE(names.size(), 3);
    std::mt19937 random(20261221);
    testing::internal::CaptureStdout();
    for (const QString& name : names) {
        auto seed = qbetest::readBytes(seeds.filePath(name).toStdString());
        fuzzing::exerciseDamagedTrees(seed.data(), seed.size(), folder());
        for (int round = 0; round < 40; ++round) {
            auto bytes = seed;
            const int groups = 1 + static_cast<int>(random() % 16);
            for (int i = 0; i < groups; ++i) {
                // Mostly the first bytes of a block's rows, where node
                // headers, counts and links lie.
                bytes.push_back(static_cast<std::uint8_t>(random() % 4 == 0 ? 3 : (random() % 3) << 2));
                bytes.push_back(static_cast<std::uint8_t>(random()));
                bytes.push_back(static_cast<std::uint8_t>(random()));
                bytes.push_back(static_cast<std::uint8_t>(random() % 3 == 0 ? 0xFF : random()));
            }
            qvt_error_clear();
            fuzzing::exerciseDamagedTrees(bytes.data(), bytes.size(), folder());
        }
    }
    testing::internal::GetCapturedStdout();
}

TEST_F(TreeKindsMutationTest, DamagedDumpsGiveCodesOnly)
{
    cacheSizes(3);
    qvt_set_error_lock(false);
    testing::internal::CaptureStdout();
    const std::uint8_t none[] = { 0 };
    fuzzing::exerciseDamagedTrees(none, 0, folder());
    testing::internal::GetCapturedStdout();
    const std::string good = folder() + "/trees.dump";
    const auto bytes = qbetest::readBytes(good);
    ASSERT_GT(bytes.size(), 1200u);
    std::mt19937 random(20261222);
    const std::string dump = folder() + "/mutated";
    int imported = 0;
    for (int round = 0; round < 200; ++round) {
        auto mutated = bytes;
        const int flips = 1 + static_cast<int>(random() % 6);
        for (int n = 0; n < flips; ++n)
            mutated[1120 + random() % (mutated.size() - 1120)] = static_cast<std::uint8_t>(random());
        if (round % 9 == 0)
            mutated.resize(1120 + random() % (mutated.size() - 1120));
        qbetest::writeBytes(dump, mutated);
        const std::string target = workspace("w" + std::to_string(round % 4));
        QDir(QString::fromStdString(target)).removeRecursively();
        qvt_error_clear();
        if (qbe_imp_dmp(target.c_str(), dump.c_str(), "fio") == 0)
            ++imported;
        else
            EXPECT_NE(qvt_error_code(), 0) << round;
    }
    EXPECT_LT(imported, 200);
}

} // namespace
