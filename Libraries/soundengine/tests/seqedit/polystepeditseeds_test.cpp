// The poly step editor fuzz target's seeds replayed in the normal build:
// the scripts of the bad-input cases (codes -1, 90 and 1000, coordinates of
// ±1e6, lane grids for lane 12, 401 extending rubber bands, inverting a
// checkerboard, short records, randomise and browse, undo and redo) each
// leave every pattern valid and a part that plays.
#include "../../fuzz/polystepeditscript.h"

#include "testsupport/besideprogram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#ifndef ULVO_POLYSTEPEDIT_SEEDS
#error "the build names the poly step editor's seeds"
#endif

namespace polystepeditseeds
{
namespace
{

TEST(PolyStepEditSeeds, EverySeedScriptLeavesValidPatterns)
{
    const QDir seeds(testsupport::besideProgram(ULVO_POLYSTEPEDIT_SEEDS));
    const QFileInfoList files = seeds.entryInfoList(QDir::Files, QDir::Name);
    ASSERT_GE(files.size(), 10) << seeds.path().toStdString();
    for (const QFileInfo& info : files) {
        SCOPED_TRACE(info.fileName().toStdString());
        QFile file(info.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_EQ(bytes.size() % static_cast<int>(polystepedit::kStepBytes), 0);
        EXPECT_LE(static_cast<std::size_t>(bytes.size()), polystepedit::kStepBytes * polystepedit::kMaxSteps);
        qkStreamInfo stream;
        const char* fault = polystepedit::runScript(
            stream, reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
        EXPECT_EQ(fault, nullptr) << fault;
    }
}

} // namespace
} // namespace polystepeditseeds
