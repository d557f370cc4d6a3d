#include "ulvo/fullscreen.h"

namespace ulvoUtils
{

namespace mac
{

namespace fullscreen
{

unsigned currentPresentationOptions()
{
    return 0;
}

unsigned presentationOptionsFrom(unsigned current, bool fullscreen)
{
    if (fullscreen)
        return (current & ~kLowestFourBits) | kAutoHideDock | kAutoHideMenuBar;
    return current & ~(kAutoHideDock | kAutoHideMenuBar | kFullScreen);
}

unsigned presentationOptions(bool fullscreen)
{
    return presentationOptionsFrom(currentPresentationOptions(), fullscreen);
}

void setFullScreenPresentationOptions(unsigned options)
{
    (void)options;
}

} // namespace fullscreen

} // namespace mac

} // namespace ulvoUtils
