// Our own file sets with bytes flipped, cut short or lengthened, opened and
// worked through the block manager: codes only.
#include "testsupport/besideprogram.h"
#include "qbetestsupport.h"

#include "damagedstores.h"
#include "packedfileset.h"

#include <QDir>

#include <random>

namespace
{

using namespace qbe;

class MutationTest : public qbetest::EngineTest
{
};

TEST_F(MutationTest, MutatedSeedsGiveCodesOnly)
{
    cacheSizes(3);
    ASSERT_EQ(qvt_env_set(QVT_ENV_FILE_MAX_OPEN_COUNT, 8), 0);
    const QDir seeds(testsupport::besideProgram(ULVO_QBE_SEEDS));
    const QStringList names = seeds.entryList(QDir::Files);
    ASSERT_GE(names.size(), 3);
    std::mt19937 random(20261219);
    const std::string set = workspace("mutated");
    ASSERT_EQ(::mkdir(set.c_str(), 0755), 0);
    int opened = 0;
    for (const QString& name : names) {
        const auto seed = qbetest::readBytes(seeds.filePath(name).toStdString());
        ASSERT_FALSE(seed.empty());
        for (int round = 0; round < 150; ++round) {
            auto bytes = seed;
            const int flips = 1 + static_cast<int>(random() % 8);
            for (int i = 0; i < flips; ++i) {
                // Mostly the headers, where the numbers that steer the reader are.
                std::size_t at = random() % bytes.size();
                if (random() % 4 != 0)
                    at = random() % std::min<std::size_t>(bytes.size(), 300);
                bytes[at] = static_cast<std::uint8_t>(random() % 3 == 0 ? 0xFF : bytes[at] ^ (1u << (random() % 8)));
            }
            if (random() % 10 == 0)
                bytes.resize(random() % bytes.size());
            ASSERT_TRUE(fuzzing::unpackFileSet(bytes.data(), bytes.size(), set));
            qvt_error_clear();
            auto bm = qvt_bm_open(set.c_str(), m_drv);
            if (!bm) {
                EXPECT_NE(qvt_error_code(), 0);
                continue;
            }
            ++opened;
            ASSERT_EQ(qvt_bm_close(std::move(bm)), 0);
            fuzzing::exerciseFileSet(set, m_drv);
        }
    }
    EXPECT_GT(opened, 0);
}

// Segments and variable rows with bytes of their blocks and descriptor
// changed at random (tags, lengths, links, header fields): codes only.
TEST_F(MutationTest, DamagedSegmentsAndRowsGiveCodesOnly)
{
    smallFiles(4096, 8);
    cacheSizes(3);
    const QDir seeds(testsupport::besideProgram(ULVO_QBE_STORE_SEEDS));
    const QStringList names = seeds.entryList(QDir::Files);
    ASSERT_GE(names.size(), 3);
    std::mt19937 random(20261220);
    for (const QString& name : names) {
        const auto seed = qbetest::readBytes(seeds.filePath(name).toStdString());
        ASSERT_FALSE(seed.empty());
        fuzzing::exerciseDamagedStores(seed.data(), seed.size(), folder(), m_drv);
        for (int round = 0; round < 60; ++round) {
            auto bytes = seed;
            const int groups = 1 + static_cast<int>(random() % 24);
            for (int i = 0; i < groups; ++i) {
                // Mostly the first bytes of a block, where headers, tags and
                // lengths lie.
                const std::uint8_t where = static_cast<std::uint8_t>(random() % 8 == 0 ? 0xFF : random() % 4);
                bytes.push_back(where);
                bytes.push_back(static_cast<std::uint8_t>(random()));
                bytes.push_back(static_cast<std::uint8_t>(random() % 2 ? random() % 40 : random()));
                bytes.push_back(static_cast<std::uint8_t>(random() % 3 == 0 ? 0xFF : random()));
            }
            bytes[0] = static_cast<std::uint8_t>(random());
            qvt_error_clear();
            fuzzing::exerciseDamagedStores(bytes.data(), bytes.size(), folder(), m_drv);
        }
    }
}

} // namespace
