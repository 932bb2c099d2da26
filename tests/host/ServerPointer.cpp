#include "ServerPointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace hallwick::test
{
namespace
{
Display* asDisplay (void* d)
{
    return static_cast<Display*> (d);
}
} // namespace

ServerPointer::ServerPointer()
{
    Display* d = XOpenDisplay (nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (d != nullptr && ! XTestQueryExtension (d, &event, &error, &major, &minor))
    {
        XCloseDisplay (d);
        d = nullptr;
    }
    display = d;
}

ServerPointer::~ServerPointer()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

void ServerPointer::moveTo (int x, int y)
{
    XTestFakeMotionEvent (asDisplay (display), -1, x, y, CurrentTime);
    XFlush (asDisplay (display));
}

void ServerPointer::leftButton (bool down)
{
    XTestFakeButtonEvent (asDisplay (display), 1, down ? True : False, CurrentTime);
    XFlush (asDisplay (display));
}
} // namespace hallwick::test
