#include "trackdata/trackdatalogging.h"

#include <gtest/gtest.h>

TEST(TrackDataLogging, CategoriesOfTheArea)
{
    EXPECT_STREQ(log_vantor_analysis().categoryName(), "ulvo.vantor.analysis");
    EXPECT_STREQ(log_vantor_database().categoryName(), "ulvo.vantor.database");
}
