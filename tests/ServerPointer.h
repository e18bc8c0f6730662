#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef KeyPress

// Include after the framework's other headers: the X11 headers' macros clash with their names.

/** The X server's own pointer, moved and clicked through its test extension on a connection of
    its own, so that every client (the framework's, or a hosted plug-in's copy of it) gets its
    input the way it gets a user's. It is parked in the screen's far corner when done. */
class ServerPointer
{
public:
    ServerPointer()
        : display (XOpenDisplay (nullptr))
    {
    }

    ~ServerPointer()
    {
        if (display != nullptr)
        {
            moveTo ({ 1599, 999 });
            XCloseDisplay (display);
        }
    }

    bool isAvailable() const
    {
        int event = 0, error = 0, major = 0, minor = 0;
        return display != nullptr && XTestQueryExtension (display, &event, &error, &major, &minor);
    }

    void moveTo (juce::Point<int> position)
    {
        XTestFakeMotionEvent (display, -1, position.x, position.y, CurrentTime);
        XFlush (display);
    }

    void setButton (bool down)
    {
        XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
        XFlush (display);
    }

    /** Returns once the server has handled everything sent so far, and so has sent every
        client its events. */
    void sync() { XSync (display, False); }

private:
    ::Display* display;

    JUCE_DECLARE_NON_COPYABLE (ServerPointer)
};
