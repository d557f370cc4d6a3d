#include "xclient.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>
#include <poll.h>

namespace guitest
{

namespace
{

constexpr long kXdndVersion = 5;

::Atom atom(::Display* display, const char* name)
{
    return XInternAtom(display, name, False);
}

using Clock = std::chrono::steady_clock;

// The next event, waiting until `deadline` at most.
bool nextEvent(::Display* display, XEvent& event, Clock::time_point deadline)
{
    while (XPending(display) == 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd descriptor { ConnectionNumber(display), POLLIN, 0 };
        poll(&descriptor, 1, static_cast<int>(std::min<long long>(left, 100)));
    }
    XNextEvent(display, &event);
    return true;
}

void sendMessage(::Display* display, ::Window to, ::Atom type, const long (&data)[5])
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = to;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    for (int i = 0; i < 5; ++i)
        event.xclient.data.l[i] = data[i];
    XSendEvent(display, to, False, NoEventMask, &event);
    XFlush(display);
}

// The XDND version the window announces (0: none).
long awareVersion(::Display* display, ::Window window)
{
    ::Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* value = nullptr;
    long version = 0;
    if (XGetWindowProperty(
            display, window, atom(display, "XdndAware"), 0, 1, False, XA_ATOM, &type, &format, &count, &after, &value)
            == Success
        && value && type == XA_ATOM && format == 32 && count == 1)
        version = static_cast<long>(*reinterpret_cast<unsigned long*>(value));
    if (value)
        XFree(value);
    return version;
}

// One connection to the server, closed when it goes.
class Connection
{
public:
    Connection(const std::string& display, const std::string& authority)
    {
        // Xlib's own handler ends the process on a protocol error (a window
        // gone meanwhile): the steps see the failure in their answers instead.
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
        if (!authority.empty())
            setenv("XAUTHORITY", authority.c_str(), 1);
        m_display = XOpenDisplay(display.c_str());
    }
    ~Connection()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    ::Display* display() const { return m_display; }

private:
    ::Display* m_display = nullptr;
};

} // namespace

XClient::XClient(std::string display, std::string authority)
    : m_display(std::move(display))
    , m_authority(std::move(authority))
{
}

bool XClient::requestClose(unsigned long window)
{
    const Connection connection(m_display, m_authority);
    ::Display* display = connection.display();
    if (!display)
        return false;
    const long data[5] = { static_cast<long>(atom(display, "WM_DELETE_WINDOW")), CurrentTime, 0, 0, 0 };
    sendMessage(display, window, atom(display, "WM_PROTOCOLS"), data);
    XSync(display, False);
    return true;
}

XClient::Geometry XClient::geometry(unsigned long window)
{
    Geometry geometry;
    const Connection connection(m_display, m_authority);
    ::Display* display = connection.display();
    XWindowAttributes attributes {};
    ::Window child = 0;
    if (!display || !XGetWindowAttributes(display, window, &attributes)
        || !XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &geometry.x, &geometry.y, &child))
        return {};
    geometry.width = attributes.width;
    geometry.height = attributes.height;
    return geometry;
}

XClient::Geometry XClient::frame(unsigned long window)
{
    ::Window top = window;
    {
        const Connection connection(m_display, m_authority);
        ::Display* display = connection.display();
        if (!display)
            return {};
        for (;;) {
            ::Window root = 0;
            ::Window parent = 0;
            ::Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display, top, &root, &parent, &children, &count))
                return {};
            if (children)
                XFree(children);
            if (parent == root || parent == 0)
                break;
            top = parent;
        }
    }
    return geometry(top);
}

XClient::Geometry XClient::workArea()
{
    const Connection connection(m_display, m_authority);
    ::Display* display = connection.display();
    if (!display)
        return {};
    Geometry area { 0, 0, DisplayWidth(display, DefaultScreen(display)),
        DisplayHeight(display, DefaultScreen(display)) };
    ::Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* value = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), atom(display, "_NET_WORKAREA"), 0, 4, False,
            XA_CARDINAL, &type, &format, &count, &after, &value)
            == Success
        && value && type == XA_CARDINAL && format == 32 && count == 4) {
        const auto* const numbers = reinterpret_cast<const unsigned long*>(value);
        area = { static_cast<int>(numbers[0]), static_cast<int>(numbers[1]), static_cast<int>(numbers[2]),
            static_cast<int>(numbers[3]) };
    }
    if (value)
        XFree(value);
    return area;
}

std::vector<unsigned int> XClient::grab(int x, int y, int width, int height)
{
    const Connection connection(m_display, m_authority);
    ::Display* display = connection.display();
    if (!display || width <= 0 || height <= 0)
        return {};
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
        static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image)
        return {};
    std::vector<unsigned int> pixels;
    pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            pixels.push_back(0xFF000000u | static_cast<unsigned int>(XGetPixel(image, column, row) & 0xFFFFFFu));
    XDestroyImage(image);
    return pixels;
}

XClient::Drop XClient::drop(unsigned long target, int x, int y, const std::vector<std::string>& uris, int timeoutMs)
{
    Drop drop;
    const Connection connection(m_display, m_authority);
    ::Display* display = connection.display();
    if (!display) {
        drop.error = "no X display";
        return drop;
    }
    const ::Window root = DefaultRootWindow(display);
    const long version = awareVersion(display, target);
    drop.aware = version >= 3;
    if (!drop.aware) {
        drop.error = "the window is not XdndAware";
        return drop;
    }

    // The source: a window of its own that owns the drag's selection.
    const ::Window source = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
    const ::Atom selection = atom(display, "XdndSelection");
    const ::Atom uriList = atom(display, "text/uri-list");
    const ::Atom copy = atom(display, "XdndActionCopy");
    XSetSelectionOwner(display, selection, source, CurrentTime);
    std::string payload;
    for (const std::string& uri : uris)
        payload += uri + "\r\n";

    int rootX = 0;
    int rootY = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, target, root, x, y, &rootX, &rootY, &child);

    const long used = std::min(version, kXdndVersion);
    const long enter[5] = { static_cast<long>(source), used << 24, static_cast<long>(uriList), 0, 0 };
    sendMessage(display, target, atom(display, "XdndEnter"), enter);
    const long position[5]
        = { static_cast<long>(source), 0, (rootX << 16) | (rootY & 0xffff), CurrentTime, static_cast<long>(copy) };
    sendMessage(display, target, atom(display, "XdndPosition"), position);

    // The window may ask for the files at any step (to see what is dragged,
    // then to take them): each request is answered on the way.
    enum class Stage { AwaitingStatus, AwaitingFinish, Done };
    Stage stage = Stage::AwaitingStatus;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (stage != Stage::Done) {
        XEvent event {};
        if (!nextEvent(display, event, deadline)) {
            drop.error = stage == Stage::AwaitingStatus ? "no XdndStatus came" : "no XdndFinished came";
            break;
        }
        if (event.type == SelectionRequest) {
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XEvent reply {};
            reply.xselection.type = SelectionNotify;
            reply.xselection.display = display;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            reply.xselection.property = 0;
            if (request.selection == selection && request.target == uriList) {
                const ::Atom property = request.property ? request.property : request.target;
                XChangeProperty(display, request.requestor, property, uriList, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(payload.data()), static_cast<int>(payload.size()));
                reply.xselection.property = property;
                drop.dataTaken = true;
            }
            XSendEvent(display, request.requestor, False, NoEventMask, &reply);
            XFlush(display);
            continue;
        }
        if (event.type != ClientMessage)
            continue;
        const XClientMessageEvent& message = event.xclient;
        if (stage == Stage::AwaitingStatus && message.message_type == atom(display, "XdndStatus")) {
            drop.accepted = (message.data.l[1] & 1) != 0;
            if (!drop.accepted) {
                const long leave[5] = { static_cast<long>(source), 0, 0, 0, 0 };
                sendMessage(display, target, atom(display, "XdndLeave"), leave);
                drop.error = "the window refused the drop at that point";
                break;
            }
            const long dropped[5] = { static_cast<long>(source), 0, CurrentTime, 0, 0 };
            sendMessage(display, target, atom(display, "XdndDrop"), dropped);
            stage = Stage::AwaitingFinish;
            deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        } else if (stage == Stage::AwaitingFinish && message.message_type == atom(display, "XdndFinished")) {
            drop.finished = version < 5 || (message.data.l[1] & 1) != 0;
            if (!drop.finished)
                drop.error = "the window ended the drop unsuccessfully";
            stage = Stage::Done;
        }
    }
    XSetSelectionOwner(display, selection, 0, CurrentTime);
    XDestroyWindow(display, source);
    XSync(display, False);
    return drop;
}

} // namespace guitest
