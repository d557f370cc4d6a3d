#include "jobs/framework/job.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

TEST(Job, ErrorIsCompactJsonWithTitleAndMessage)
{
    struct Quiet : Job {
        void run(ThreadWeaver::JobPointer, ThreadWeaver::Thread*) override { }
    } job;
    EXPECT_TRUE(job.error().isEmpty());
    job.setError("Import failed", "");
    EXPECT_EQ(job.error(), QByteArray(R"({"message":"","title":"Import failed"})"));
    job.setError("Second", "wins");
    const QJsonObject error = QJsonDocument::fromJson(job.error()).object();
    EXPECT_EQ(error.size(), 2);
    EXPECT_EQ(error.value("title").toString(), "Second");
    EXPECT_EQ(error.value("message").toString(), "wins");
}
