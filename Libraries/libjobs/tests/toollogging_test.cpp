// What the developer tool writes to standard error: no logging-category
// announcements unless asked for, warnings and errors always.

#include "toolrun.h"

#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

namespace
{

TEST(ToolLogging, CategoriesAreAnnouncedOnlyWhenAskedFor)
{
    const testsupport::TempFolder folder;
    const libjobstest::ToolRun quiet = libjobstest::runTool(folder, { "tree" });
    EXPECT_EQ(quiet.exitCode, 0) << quiet.errors.toStdString();
    EXPECT_FALSE(quiet.errors.contains(": init ")) << quiet.errors.toStdString();

    for (const char* option : { "--verbose", "-d" }) {
        const libjobstest::ToolRun verbose = libjobstest::runTool(folder, { option, "tree" });
        EXPECT_EQ(verbose.exitCode, 0) << option;
        EXPECT_TRUE(verbose.errors.contains("ulvo.vantor.crashreport: init ulvo.vantor.crashreport"))
            << option << '\n'
            << verbose.errors.toStdString();
    }
}

TEST(ToolLogging, WarningsStillReachStandardError)
{
    const testsupport::TempFolder folder;
    // A drive whose library file is no database.
    folder.write("Drives/USB/Korvel Library/m.db", "not a database");
    const libjobstest::ToolRun run = libjobstest::runTool(folder, { "tree" });
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.errors.contains("critical: ")) << run.errors.toStdString();
    EXPECT_FALSE(run.errors.contains(": init ")) << run.errors.toStdString();
}

} // namespace
