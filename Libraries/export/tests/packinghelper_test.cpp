// Names and places of packed files: cleaning, lengths, boundaries.
#include "export/packinghelper.h"

#include <gtest/gtest.h>

TEST(PackingHelperTest, PlaceholderBuilds)
{
    EXPECT_EQ(PackingHelper::buildDirectoryDestination("A/B", "Vol. 1", "/d/Korvel Library"),
        "/d/Korvel Library/Music/A_B/Vol_ 1/");
}
