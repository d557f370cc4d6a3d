// The import-running flag while imports overlap: set while any guard is held.
#include "librarian/facade/librarian.h"

#include "ulvo/filefactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace
{

TEST(ImportRunningTest, OverlappingImportsKeepTheFlagUntilTheLastEnds)
{
    librarian::Librarian library([](librarian::LoggingObject::Level, const std::string&, const std::string&) {},
        std::make_shared<ulvoFileFactory>(false), librarian::Librarian::createPlayedIndicator());
    EXPECT_FALSE(library.isImportRunning());
    std::optional<librarian::Librarian::ImportRunning> first(std::in_place, library);
    EXPECT_TRUE(library.isImportRunning());
    {
        const librarian::Librarian::ImportRunning second(library);
        EXPECT_TRUE(library.isImportRunning());
        first.reset();
        // The first import ended; the second still runs.
        EXPECT_TRUE(library.isImportRunning());
    }
    EXPECT_FALSE(library.isImportRunning());
}

} // namespace
