#pragma once
// Another program on the window's X server, speaking the protocol a window
// manager and a desktop file manager speak to a window, without any grab of
// the pointer: the close a window manager's close button asks for
// (WM_DELETE_WINDOW), and a file manager's drop (XDND: files offered as
// "text/uri-list" from the XdndSelection, handed over when the window asks
// for them); and what the screen shows: where a window lies, its pixels. Window ids and coordinates are X's; the X
// headers stay inside the source.

#include <string>
#include <vector>

namespace guitest
{

// Each call connects for its own time only: Xlib ends the whole process
// when a server it is connected to goes away, as the program's does when
// the program ends.
class XClient
{
public:
    // For the X server `display` (":99"), found through `authority` (the
    // server's cookie file; empty: none).
    XClient(std::string display, std::string authority);

    // Asks the window to close, as a window manager does for its close button.
    bool requestClose(unsigned long window);

    // How a drop went, step by step.
    struct Drop {
        bool aware = false; // the window took part in XDND (XdndAware)
        bool accepted = false; // its last XdndStatus accepted the drop
        bool dataTaken = false; // it asked for the files and was given them
        bool finished = false; // it said it was done (XdndFinished), successfully
        std::string error; // empty when every step went as it should
    };
    // Enters the window with `uris`, moves over the point `x`, `y` of the
    // window and drops there; waits at most `timeoutMs` for each answer.
    Drop drop(unsigned long window, int x, int y, const std::vector<std::string>& uris, int timeoutMs = 15000);

    // Where the window lies on the screen (root coordinates), as a window
    // manager would see it; all zero when it cannot be asked.
    struct Geometry {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    Geometry geometry(unsigned long window);
    // The window with the window manager's frame around it: the window's
    // ancestor just below the root (the window itself without a frame).
    Geometry frame(unsigned long window);
    // The area a window manager leaves to windows (_NET_WORKAREA of the
    // first desktop), else the whole screen.
    Geometry workArea();
    // The screen's pixels inside the rectangle, row by row as 0xAARRGGBB
    // (opaque); empty when they cannot be read.
    std::vector<unsigned int> grab(int x, int y, int width, int height);

private:
    std::string m_display;
    std::string m_authority;
};

} // namespace guitest
