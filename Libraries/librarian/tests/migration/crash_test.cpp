// A migration killed (SIGKILL) at writes and syncs spread over the whole run,
// its backups included, or failing at a write with a full disk or an I/O
// error: the next open finds the pair as it was or fully migrated, both files
// sound, no backup left, and a new run ends as the run that was never
// stopped.
#include "testsupport/besideprogram.h"
#include "migrationtestsupport.h"

#include <QProcess>
#include <QRegularExpression>

#include <signal.h>

#include <set>

namespace migrationtest
{

namespace
{

struct Outcome {
    int exitCode = -1;
    QString output;
    QString errors;
    long long events = -1;
    int result = -1;
    QString version;
};

Outcome runTool(const QStringList& arguments)
{
    QProcess process;
    process.start(testsupport::besideProgram(ULVO_MIGRATE_LIBRARY_PATH), arguments);
    EXPECT_TRUE(process.waitForFinished(120000)) << arguments.join(" ").toStdString();
    Outcome outcome;
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.output = QString::fromUtf8(process.readAllStandardOutput());
    outcome.errors = QString::fromUtf8(process.readAllStandardError());
    const auto value = [&](const char* key) {
        const auto match = QRegularExpression(QString("^%1 (\\S+)$").arg(key), QRegularExpression::MultilineOption)
                               .match(outcome.output);
        return match.hasMatch() ? match.captured(1) : QString();
    };
    outcome.events = value("events").isEmpty() ? -1 : value("events").toLongLong();
    outcome.result = value("result").isEmpty() ? -1 : value("result").toInt();
    outcome.version = value("version");
    return outcome;
}

} // namespace

class MigrationCrash : public ::testing::Test
{
protected:
    void SetUp() override
    {
        makePair(folder("original"), 150);
        original = dumpOf(folder("original"));
        copyPair(folder("original"), folder("uncrashed"));
        const Outcome uncrashed = runTool({ "--test-chain", QString::fromStdString(folder("uncrashed")) });
        ASSERT_EQ(uncrashed.exitCode, 0) << uncrashed.errors.toStdString();
        ASSERT_EQ(uncrashed.result, 0);
        ASSERT_EQ(uncrashed.version, "1.14.0");
        events = uncrashed.events;
        migrated = dumpOf(folder("uncrashed"));
        ASSERT_NE(migrated, original);
    }
    std::string folder(const std::string& name) const { return (dir.path() + "/" + name.c_str()).toStdString(); }

    // What the next open finds, and that a new run ends as the uncrashed one.
    void checkAfterwards(const std::string& path, const std::string& what)
    {
        const Outcome recovered = runTool({ "--recover-only", QString::fromStdString(path) });
        EXPECT_EQ(recovered.result, 0) << what << recovered.errors.toStdString();
        const QString found = dumpOf(path);
        EXPECT_TRUE(found == original || found == migrated) << what;
        EXPECT_TRUE(integrityOk(path)) << what;
        EXPECT_TRUE(leftOvers(path).isEmpty()) << what << ": " << leftOvers(path).join(",").toStdString();
        const Outcome rerun = runTool({ "--test-chain", QString::fromStdString(path) });
        EXPECT_EQ(rerun.exitCode, 0) << what << rerun.errors.toStdString();
        EXPECT_EQ(dumpOf(path), migrated) << what;
        EXPECT_TRUE(leftOvers(path).isEmpty()) << what;
    }

    QTemporaryDir dir;
    QString original;
    QString migrated;
    long long events = 0;
};

TEST_F(MigrationCrash, AKillAtAnyWriteOrSyncLeavesThePairWholeAndRecoverable)
{
    ASSERT_GT(events, 20);
    // The first events, the last ones and an even spread between.
    std::set<long long> points;
    for (long long k = 1; k <= 4; ++k) {
        points.insert(k);
        points.insert(events + 1 - k);
    }
    for (int i = 1; i < 24; ++i)
        points.insert(events * i / 24);
    int killed = 0;
    std::set<QString> seen;
    for (const long long k : points) {
        const std::string path = folder("kill" + std::to_string(k));
        copyPair(folder("original"), path);
        const QStringList arguments
            = { "--test-chain", "--pause-at", QString::number(k), QString::fromStdString(path) };
        if (!killWhenPaused(arguments, k))
            continue;
        ++killed;
        const QString found = dumpOf(path);
        seen.insert(found == original ? "original" : found == migrated ? "migrated" : "between");
        checkAfterwards(path, "killed at event " + std::to_string(k) + " of " + std::to_string(events));
    }
    EXPECT_GE(killed, static_cast<int>(points.size()) - 2);
    // Kills found the pair half migrated (a step committed, the next not) as
    // well as untouched: both ways back were taken.
    EXPECT_EQ(seen.count("between"), 1u);
    EXPECT_EQ(seen.count("original"), 1u);
}

TEST_F(MigrationCrash, AFullDiskOrAnIoErrorAtAWriteFailsTheRunWithoutLoss)
{
    for (const bool ioError : { false, true }) {
        for (int i = 1; i <= 8; ++i) {
            const long long write = std::max(1LL, events * i / 12);
            const std::string path = folder(std::string(ioError ? "io" : "full") + std::to_string(write));
            copyPair(folder("original"), path);
            QStringList arguments = { "--test-chain", "--fail-writes-from", QString::number(write) };
            if (ioError)
                arguments << "--io-error";
            arguments << QString::fromStdString(path);
            const Outcome failed = runTool(arguments);
            const std::string what
                = std::string(ioError ? "I/O error" : "full disk") + " from write " + std::to_string(write);
            if (failed.exitCode == 0) {
                EXPECT_EQ(dumpOf(path), migrated) << what;
            } else {
                EXPECT_NE(failed.result, 0) << what;
            }
            checkAfterwards(path, what);
        }
    }
}

} // namespace migrationtest
