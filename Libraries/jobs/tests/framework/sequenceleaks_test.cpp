// The leak check of address-sanitizer builds still reports a sequence of the
// project's that is never freed, with elements that never ran (ThreadWeaver's
// execute wrappers of those elements point back at it), and says nothing of
// one that never ran and went; nor does a sequence that went leave anything
// behind that hides a leaked one made later at its address. Each case runs
// in a child of this program.

#include "jobtestsupport.h"

#include "jobs/framework/sequence.h"

#include "testsupport/plantedchild.h"

#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <vector>

namespace
{

using namespace jobtest;

template <class S> [[gnu::noinline]] S* plantedSequence(int elements)
{
    auto* sequence = new S;
    for (int i = 0; i < elements; ++i)
        sequence->addJob(ThreadWeaver::JobPointer(new ScriptedJob));
    return sequence;
}

TEST(SequenceLeaks, DISABLED_LeakedSequenceOfOneElementThatNeverRan)
{
    static_cast<void>(plantedSequence<SequenceWithProgress>(1));
}

TEST(SequenceLeaks, DISABLED_LeakedPlainSequenceOfTwoElementsThatNeverRan)
{
    static_cast<void>(plantedSequence<Sequence>(2));
}

// A sequence whose element never ran goes; the next one made lands at its
// address (the child holds no freed block back) and is leaked.
TEST(SequenceLeaks, DISABLED_LeakedSequenceAtTheAddressOfOneThatWent)
{
    Sequence* const gone = plantedSequence<Sequence>(1);
    const void* const address = gone;
    delete gone;
    Sequence* leaked = nullptr;
    std::vector<std::unique_ptr<Sequence>> elsewhere;
    while (leaked == nullptr && elsewhere.size() < 64) {
        Sequence* const made = plantedSequence<Sequence>(1);
        if (made == address)
            leaked = made;
        else
            elsewhere.emplace_back(made);
    }
    ASSERT_NE(leaked, nullptr) << "no sequence was made at the address of the one that went";
}

TEST(SequenceLeaks, DISABLED_SequencesThatNeverRanAndWent)
{
    delete plantedSequence<SequenceWithProgress>(1);
    delete plantedSequence<Sequence>(3);
}

TEST(SequenceLeaks, ALeakedSequenceIsReportedAndOneThatWentIsNot)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "only address-sanitizer builds check for leaks";
#else
    for (const char* leaked : { "DISABLED_LeakedSequenceOfOneElementThatNeverRan",
             "DISABLED_LeakedPlainSequenceOfTwoElementsThatNeverRan" }) {
        SCOPED_TRACE(leaked);
        const testsupport::PlantedChildRun run
            = testsupport::runPlantedChild(QStringLiteral("SequenceLeaks.") + QLatin1String(leaked));
        EXPECT_NE(run.exitCode, 0) << run.reports.toStdString();
        EXPECT_TRUE(run.reports.contains("ERROR: LeakSanitizer: detected memory leaks")) << run.reports.toStdString();
        EXPECT_TRUE(run.reports.contains("plantedSequence")) << run.reports.toStdString();
    }
    // Nothing of the sequence that went points at the leaked one.
    const testsupport::PlantedChildRun reused
        = testsupport::runPlantedChild(QStringLiteral("SequenceLeaks.DISABLED_LeakedSequenceAtTheAddressOfOneThatWent"),
            QStringLiteral("quarantine_size_mb=0 thread_local_quarantine_size_kb=0"));
    EXPECT_NE(reused.exitCode, 0) << reused.reports.toStdString();
    EXPECT_TRUE(reused.reports.contains("ERROR: LeakSanitizer: detected memory leaks")) << reused.reports.toStdString();
    EXPECT_TRUE(reused.reports.contains("plantedSequence")) << reused.reports.toStdString();
    const testsupport::PlantedChildRun gone
        = testsupport::runPlantedChild(QStringLiteral("SequenceLeaks.DISABLED_SequencesThatNeverRanAndWent"));
    EXPECT_EQ(gone.exitCode, 0) << gone.reports.toStdString();
    EXPECT_TRUE(gone.reports.isEmpty()) << gone.reports.toStdString();
#endif
}

} // namespace
