#include "ulvo/fullscreen.h"

#include <gtest/gtest.h>

namespace
{

using namespace ulvoUtils::mac::fullscreen;

TEST(FullScreenPresentation, OptionsForFullScreenAndNormalWindows)
{
    struct Case {
        unsigned current;
        bool fullscreen;
        unsigned expected;
    };
    const Case cases[] = {
        { 0, true, kAutoHideDock | kAutoHideMenuBar },
        // The four lowest bits give way to the two auto-hide bits.
        { 15, true, kAutoHideDock | kAutoHideMenuBar },
        { 16 | 1, true, 16 | kAutoHideDock | kAutoHideMenuBar },
        { 0, false, 0 },
        { kAutoHideDock | kAutoHideMenuBar | kFullScreen | 1 | 64, false, 1 | 64 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(presentationOptionsFrom(c.current, c.fullscreen), c.expected) << c.current << " " << c.fullscreen;
}

TEST(FullScreenPresentation, NothingIsInForceAndApplyingChangesNothing)
{
    EXPECT_EQ(currentPresentationOptions(), 0u);
    setFullScreenPresentationOptions(presentationOptions(true));
    EXPECT_EQ(currentPresentationOptions(), 0u);
    EXPECT_EQ(presentationOptions(false), 0u);
}

} // namespace
