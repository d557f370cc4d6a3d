// legacy_convert on damaged copies of a converted drive: bits flipped,
// blocks zeroed and files cut in each workspace file and list file. Each
// run ends with a failure or with the library in a database the engine
// reads whole and the inspector passes.

#include "converttestsupport.h"

#include "legacy/database.h"
#include "legacy/databasecheck.h"
#include "legacy/qbedriver.h"

#include <QFile>

#include <cstdio>
#include <random>

namespace
{

using namespace converttest;

enum class Damage { FlipBits, ZeroBlock, Cut };

struct Case {
    const char* file;
    Damage damage;
    double where; // the place in the file, as a share of its size
    unsigned seed;
};

void damage(const std::string& path, const Case& c)
{
    Bytes bytes = readBytes(path);
    ASSERT_FALSE(bytes.empty()) << path;
    const auto at = static_cast<std::size_t>(c.where * static_cast<double>(bytes.size() - 1));
    switch (c.damage) {
    case Damage::FlipBits: {
        std::mt19937 random(c.seed);
        std::uniform_int_distribution<std::size_t> near(at, std::min(bytes.size() - 1, at + 4095));
        for (int i = 0; i < 16; ++i)
            bytes[near(random)] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        break;
    }
    case Damage::ZeroBlock:
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at),
            bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + 4096)), std::uint8_t(0));
        break;
    case Damage::Cut:
        bytes.resize(at);
        break;
    }
    writeBytes(path, bytes);
}

TEST_F(ConvertTest, ADamagedWorkspaceEndsWholeOrFails)
{
    const std::vector<Spec> specs = library(60);
    const QString pristine = m_dir + "/pristine";
    m_drive = pristine;
    ASSERT_TRUE(QDir().mkpath(m_drive));
    expectCounts(convert(json(specs)), 60, 0, 0);
    std::set<QString> paths;
    for (const Spec& s : specs)
        paths.insert(fullPath(s));

    std::vector<Case> cases;
    for (const char* file : { "qbeWork/0.qbe", "qbeWork/1.qbe", "qbeWork/2.qbe", "qbeWork/3.qbe" }) {
        for (const double where : { 0.0, 0.3, 0.7 }) {
            cases.push_back({ file, Damage::FlipBits, where, static_cast<unsigned>(cases.size()) });
            cases.push_back({ file, Damage::ZeroBlock, where, 0 });
        }
        cases.push_back({ file, Damage::Cut, 0.5, 0 });
        cases.push_back({ file, Damage::Cut, 0.05, 0 });
    }
    for (const char* file : { ".PLAYLIST/Mix.dpl", ".HISTORY/History.dpl", ".CRATE/Deep/crate.dcl" }) {
        cases.push_back({ file, Damage::FlipBits, 0.0, 7 });
        cases.push_back({ file, Damage::Cut, 0.5, 0 });
    }
    int whole = 0;
    int failed = 0;
    std::vector<std::string> damagedWithSuccess;
    m_drive = m_dir + "/drive";
    for (const Case& c : cases) {
        const std::string name = QStringLiteral("%1, damage %2 at %3")
                                     .arg(c.file)
                                     .arg(static_cast<int>(c.damage))
                                     .arg(c.where)
                                     .toStdString();
        SCOPED_TRACE(name);
        copyDrive(pristine, m_drive);
        damage(drivePath(QStringLiteral("KESTROMDJ2/") + c.file), c);
        const ToolRun r = convert(json(specs));
        ASSERT_GE(r.exitCode, 0) << "the run crashed\n" << r.err.toStdString();
        if (r.exitCode != 0) {
            ++failed;
            continue;
        }
        // The library is there, whole as far as the engine reads it.
        QbeDriver driver;
        Legacy::Database db(wide(m_drive.toStdString() + "/KESTROMDJ2/"), &driver);
        EXPECT_EQ(Legacy::checkDatabase(db), "");
        EXPECT_EQ(db.getTitleNumber(), static_cast<std::int64_t>(specs.size()));
        db.closeDatabase();
        const ToolRun inspected
            = run(testsupport::besideProgram(ULVO_LEGACY_INSPECT_PATH), { "--check", m_drive + "/KESTROMDJ2/qbeWork" });
        if (inspected.exitCode == 0)
            ++whole;
        else
            damagedWithSuccess.push_back(name + ": " + inspected.err.section('\n', 0, 0).toStdString());
    }
    std::printf("%d damaged drives: %d ended whole with success, %d failed, %d ended with success and a finding "
                "of the inspector\n",
        static_cast<int>(cases.size()), whole, failed, static_cast<int>(damagedWithSuccess.size()));
    for (const std::string& left : damagedWithSuccess)
        std::printf("  %s\n", left.c_str());
    EXPECT_TRUE(damagedWithSuccess.empty());
}

// Damage that no read of the indexes reaches, found by the walk of every
// block: the check names it, and the run makes the database anew, saying so.
TEST_F(ConvertTest, TheBlockWalkFindsDamageNoReadReaches)
{
    const QbeDriver driver; // the engine's file driver for the checks run here
    const std::vector<Spec> specs = library(60);
    const QString pristine = m_dir + "/pristine";
    m_drive = pristine;
    ASSERT_TRUE(QDir().mkpath(m_drive));
    expectCounts(convert(json(specs)), 60, 0, 0);
    const std::string workspace = pristine.toStdString() + "/KESTROMDJ2/qbeWork";
    std::vector<Bytes> before;
    for (const char* file : { "/0.qbe", "/1.qbe", "/2.qbe", "/3.qbe", "/4.qbe", "/5.qbe" })
        before.push_back(readBytes(workspace + file));
    // A whole workspace passes, and the walk writes nothing.
    EXPECT_EQ(Legacy::checkCatalogue(wide(workspace)), "");
    std::size_t i = 0;
    for (const char* file : { "/0.qbe", "/1.qbe", "/2.qbe", "/3.qbe", "/4.qbe", "/5.qbe" })
        EXPECT_EQ(readBytes(workspace + file), before[i++]) << file;

    struct Row {
        Case damage;
        const char* fault;
    };
    const Row rows[] = {
        // A zeroed data block of an overflow segment that no lookup reaches.
        { { "qbeWork/2.qbe", Damage::ZeroBlock, 0.7, 0 }, "the index FPT_SRT cannot be walked block by block" },
        // A row block two master tables' row chains reach.
        { { "qbeWork/3.qbe", Damage::FlipBits, 0.7, 28 }, "is held by the index " },
    };
    m_drive = m_dir + "/drive";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.damage.file);
        copyDrive(pristine, m_drive);
        damage(drivePath(QStringLiteral("KESTROMDJ2/") + row.damage.file), row.damage);
        const std::string folder = m_drive.toStdString() + "/KESTROMDJ2/qbeWork";
        const std::string fault = Legacy::checkCatalogue(wide(folder));
        EXPECT_NE(fault.find(row.fault), std::string::npos) << fault;
        const ToolRun r = convert(json(specs));
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromStdString(fault) + "; made anew")) << r.err.toStdString();
        const ToolRun inspected
            = run(testsupport::besideProgram(ULVO_LEGACY_INSPECT_PATH), { "--check", QString::fromStdString(folder) });
        EXPECT_EQ(inspected.exitCode, 0) << inspected.err.toStdString();
        EXPECT_EQ(Legacy::checkCatalogue(wide(folder)), "");
    }
}

} // namespace
