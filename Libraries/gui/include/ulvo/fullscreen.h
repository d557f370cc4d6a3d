#pragma once
// The application's presentation options while a window is full screen.
//
// The desktops this program runs on have no application-wide presentation
// options (auto-hiding dock or menu bar): a window manager hides its panels for
// a full-screen window by itself. The options are kept as the bit set the
// interface computes, and applying them changes nothing.

namespace ulvoUtils
{

namespace mac
{

namespace fullscreen
{

constexpr unsigned kAutoHideDock = 2;
constexpr unsigned kAutoHideMenuBar = 8;
constexpr unsigned kFullScreen = 1024;
// The four lowest option bits (default, auto-hide and hide of dock and menu bar).
constexpr unsigned kLowestFourBits = 15;

// The options in force now: none here.
unsigned currentPresentationOptions();
// The options for a full-screen (true) or a normal (false) window, from `current`.
unsigned presentationOptionsFrom(unsigned current, bool fullscreen);
// The same from the options in force now.
unsigned presentationOptions(bool fullscreen);
// Applies `options`: nothing to do here.
void setFullScreenPresentationOptions(unsigned options);

} // namespace fullscreen

} // namespace mac

} // namespace ulvoUtils
