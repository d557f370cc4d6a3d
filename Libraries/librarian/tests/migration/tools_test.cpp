// The migration developer tools: make_legacy_library writes the pairs of the
// versions programs wrote, the same for the same seed; its 1.14.0 rung is the
// program's own layout under compare_schema; migrate_library runs the test
// chain over a written rung.
#include "testsupport/besideprogram.h"
#include "migrationtestsupport.h"

#include <QProcess>

namespace migrationtest
{

namespace
{

struct Ran {
    int exitCode = -1;
    QString output;
};

Ran runProgram(const QString& program, const QStringList& arguments, const QString& workingDirectory = QString())
{
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(120000)) << program.toStdString();
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError()) };
}

} // namespace

class MigrationTools : public ::testing::Test
{
protected:
    QString folder(const QString& name) const { return dir.path() + "/" + name; }
    Ran make(const QStringList& arguments)
    {
        return runProgram(testsupport::besideProgram(ULVO_MAKE_LEGACY_LIBRARY_PATH), arguments);
    }
    Ran compare(const QStringList& arguments)
    {
        return runProgram(testsupport::besideProgram(ULVO_COMPARE_SCHEMA_PATH), arguments);
    }

    QTemporaryDir dir;
};

TEST_F(MigrationTools, TheNewestRungIsTheProgramsOwnLayout)
{
    ASSERT_EQ(make({ "--version", "1.14.0", "--profile", "bare", "--out", folder("rung") }).exitCode, 0);
    ASSERT_EQ(librariantest::runLibdb({ "init", folder("new") }), 0);
    const Ran migrated = compare({ "--migrated", folder("rung"), folder("new") });
    EXPECT_EQ(migrated.exitCode, 0) << migrated.output.toStdString();
    const Ran strict = compare({ folder("rung"), folder("new") });
    EXPECT_EQ(strict.exitCode, 0) << strict.output.toStdString();
}

TEST_F(MigrationTools, OlderRungsDifferWhereTheirVersionsDid)
{
    ASSERT_EQ(librariantest::runLibdb({ "init", folder("new") }), 0);
    struct Case {
        const char* version;
        bool internalDatabase;
        bool fileBytes;
    };
    const Case cases[] = { { "1.12.0", false, false }, { "1.13.0", true, false }, { "1.13.2", true, false },
        { "1.14.0", false, true } };
    for (const Case& c : cases) {
        const QString rung = folder(QString("v") + c.version);
        ASSERT_EQ(make({ "--version", c.version, "--out", rung }).exitCode, 0) << c.version;
        EXPECT_EQ(versionOf(rung.toStdString(), "m.db"), c.version);
        EXPECT_EQ(versionOf(rung.toStdString(), "p.db"), c.version);
        EXPECT_TRUE(integrityOk(rung.toStdString())) << c.version;
        const Ran strict = compare({ rung, folder("new") });
        EXPECT_EQ(strict.output.contains("InternalDatabase only in the first"), c.internalDatabase) << c.version;
        EXPECT_EQ(strict.output.contains("fileBytes INTEGER only in the second"), !c.fileBytes) << c.version;
        EXPECT_EQ(strict.exitCode, c.fileBytes ? 0 : 1) << c.version << strict.output.toStdString();
        // InternalDatabase alone is allowed in a migrated pair.
        const Ran migrated = compare({ "--migrated", rung, folder("new") });
        EXPECT_EQ(migrated.exitCode, c.fileBytes ? 0 : 1) << c.version << migrated.output.toStdString();
    }
}

TEST_F(MigrationTools, TheSameSeedWritesTheSamePair)
{
    for (const char* profile : { "bare", "small", "edge" }) {
        // Written twice to the same folder: absolute track paths name it.
        const QString first = folder(QString(profile) + "1");
        const QString second = folder(QString(profile) + "2");
        for (int run = 0; run < 2; ++run) {
            ASSERT_EQ(
                make({ "--version", "1.13.0", "--profile", profile, "--tracks", "40", "--seed", "9", "--out", second })
                    .exitCode,
                0)
                << profile;
            if (run == 0) {
                ASSERT_TRUE(QDir().rename(second, first));
            }
        }
        EXPECT_EQ(dumpOf(first.toStdString()), dumpOf(second.toStdString())) << profile;
        EXPECT_TRUE(integrityOk(first.toStdString())) << profile;
        EXPECT_EQ(librariantest::sqliteCli(first + "/m.db", "PRAGMA foreign_key_check"), "") << profile;
    }
    EXPECT_EQ(librariantest::sqliteCli(folder("bare1") + "/m.db", "SELECT COUNT(*) FROM MetaData"), "0");
    EXPECT_EQ(librariantest::sqliteCli(folder("edge1") + "/m.db", "SELECT COUNT(*) FROM Track"), "40");
    EXPECT_NE(librariantest::sqliteCli(folder("small1") + "/m.db", "SELECT COUNT(*) FROM ListTrackList"), "0");
}

TEST_F(MigrationTools, VersionsNotSpelledAndExistingPairsAreRefused)
{
    for (const char* unwritten : { "1.6.1", "0.9.0", "2.0.0" }) {
        EXPECT_EQ(make({ "--version", unwritten, "--out", folder("old") }).exitCode, 1) << unwritten;
        EXPECT_FALSE(QFile::exists(folder("old") + "/m.db"));
    }
    EXPECT_EQ(make({ "--version", "1.x.0", "--out", folder("bad") }).exitCode, 2);
    EXPECT_EQ(make({ "--version", "1.14.0" }).exitCode, 2);
    ASSERT_EQ(make({ "--version", "1.14.0", "--profile", "bare", "--out", folder("twice") }).exitCode, 0);
    const QString before = dumpOf(folder("twice").toStdString());
    EXPECT_EQ(make({ "--version", "1.14.0", "--out", folder("twice") }).exitCode, 1);
    EXPECT_EQ(dumpOf(folder("twice").toStdString()), before);
    EXPECT_EQ(compare({ folder("missing"), folder("twice") }).exitCode, 2);
}

TEST_F(MigrationTools, TheTestChainRunsOverAWrittenRung)
{
    ASSERT_EQ(
        make({ "--version", "1.13.0", "--profile", "edge", "--tracks", "60", "--out", folder("edge") }).exitCode, 0);
    const Ran ran
        = runProgram(testsupport::besideProgram(ULVO_MIGRATE_LIBRARY_PATH), { "--test-chain", folder("edge") });
    EXPECT_EQ(ran.exitCode, 0) << ran.output.toStdString();
    EXPECT_TRUE(ran.output.contains("result 0")) << ran.output.toStdString();
    EXPECT_TRUE(ran.output.contains("version 1.14.0"));
    EXPECT_TRUE(ran.output.contains("progress 1\n"));
    EXPECT_TRUE(leftOvers(folder("edge").toStdString()).isEmpty());
    // Stopped early: exit 0 only at the target asked for.
    ASSERT_EQ(make({ "--version", "1.13.0", "--profile", "bare", "--out", folder("part") }).exitCode, 0);
    EXPECT_EQ(runProgram(testsupport::besideProgram(ULVO_MIGRATE_LIBRARY_PATH),
                  { "--test-chain", "--to", "1.13.2", folder("part") })
                  .exitCode,
        0);
    EXPECT_EQ(versionOf(folder("part").toStdString(), "m.db"), "1.13.2");
    EXPECT_EQ(runProgram(testsupport::besideProgram(ULVO_MIGRATE_LIBRARY_PATH),
                  { "--test-chain", "--fail-step", "3", folder("part") })
                  .exitCode,
        1);
    EXPECT_EQ(versionOf(folder("part").toStdString(), "m.db"), "1.13.2");
}

// The built-in chain runs to its end, or stops at any version one of its
// steps leads to (exit 0 only there); a version it has no step to is refused
// before the folder is touched, and one below the library's changes nothing.
TEST_F(MigrationTools, TheBuiltInChainStopsAtAnyOfItsVersions)
{
    ASSERT_EQ(make({ "--version", "1.10.1", "--profile", "bare", "--out", folder("old") }).exitCode, 0);
    const QString before = dumpOf(folder("old").toStdString());
    for (const char* to : { "1.10.4", "1.15.0", "0.9.0" }) {
        const Ran refused
            = runProgram(testsupport::besideProgram(ULVO_MIGRATE_LIBRARY_PATH), { "--to", to, folder("old") });
        EXPECT_EQ(refused.exitCode, 2) << to << refused.output.toStdString();
        EXPECT_TRUE(refused.output.contains("no version of the built-in chain")) << refused.output.toStdString();
        EXPECT_EQ(dumpOf(folder("old").toStdString()), before) << to;
    }
    const Ran below
        = runProgram(testsupport::besideProgram(ULVO_MIGRATE_LIBRARY_PATH), { "--to", "1.8.0", folder("old") });
    EXPECT_EQ(below.exitCode, 1) << below.output.toStdString();
    EXPECT_EQ(versionOf(folder("old").toStdString(), "m.db"), "1.10.1");

    // Step by step through versions of the chain, then to its end.
    for (const char* to : { "1.10.3", "1.11.0" }) {
        const Ran ran
            = runProgram(testsupport::besideProgram(ULVO_MIGRATE_LIBRARY_PATH), { "--to", to, folder("old") });
        EXPECT_EQ(ran.exitCode, 0) << to << ran.output.toStdString();
        EXPECT_TRUE(ran.output.contains(QString("version ") + to)) << ran.output.toStdString();
        EXPECT_EQ(versionOf(folder("old").toStdString(), "m.db"), to);
        EXPECT_EQ(versionOf(folder("old").toStdString(), "p.db"), to);
        EXPECT_TRUE(leftOvers(folder("old").toStdString()).isEmpty()) << to;
    }
    const Ran ran = runProgram(testsupport::besideProgram(ULVO_MIGRATE_LIBRARY_PATH), { folder("old") });
    EXPECT_EQ(ran.exitCode, 0) << ran.output.toStdString();
    EXPECT_EQ(versionOf(folder("old").toStdString(), "m.db"), kBuiltInChainEndText);
    EXPECT_EQ(runProgram(testsupport::besideProgram(ULVO_MIGRATE_LIBRARY_PATH),
                  { "--to", kBuiltInChainEndText, folder("old") })
                  .exitCode,
        0);

    // A run stopped at a version gives what the whole chain gives once it goes on.
    ASSERT_EQ(make({ "--version", "1.10.1", "--profile", "bare", "--out", folder("whole") }).exitCode, 0);
    ASSERT_EQ(runProgram(testsupport::besideProgram(ULVO_MIGRATE_LIBRARY_PATH), { folder("whole") }).exitCode, 0);
    EXPECT_EQ(dumpOf(folder("old").toStdString()), dumpOf(folder("whole").toStdString()));
}

// A folder named relative to the working folder is the folder there.
TEST_F(MigrationTools, AFolderGivenRelativelyIsMigratedInPlace)
{
    ASSERT_TRUE(QDir().mkpath(folder("work")));
    ASSERT_EQ(make({ "--version", "1.10.1", "--profile", "bare", "--out", folder("work/old") }).exitCode, 0);
    for (const char* relative : { "old", "./old", "../work/old" }) {
        SCOPED_TRACE(relative);
        const Ran ran = runProgram(testsupport::besideProgram(ULVO_MIGRATE_LIBRARY_PATH), { relative }, folder("work"));
        EXPECT_EQ(ran.exitCode, 0) << ran.output.toStdString();
        EXPECT_TRUE(ran.output.contains("result 0")) << ran.output.toStdString();
        EXPECT_EQ(versionOf(folder("work/old").toStdString(), "m.db"), kBuiltInChainEndText);
        EXPECT_TRUE(leftOvers(folder("work/old").toStdString()).isEmpty());
    }
}

} // namespace migrationtest
