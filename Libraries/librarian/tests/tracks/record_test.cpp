// The track record in memory: initial values, copies, changed marks,
// derived values, the album-art hash and the text form.
#include "librarian/tracks/track.h"

#include <gtest/gtest.h>

using namespace librarian;

namespace
{

TEST(TrackRecord, NewTrackHasItsInitialValues)
{
    const Track track;
    EXPECT_EQ(track._trackType.getValue(), 1);
}

} // namespace
