#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef KeyPress

#include <vector>

// Include after the framework's other headers: the X11 headers' macros clash with their names.

/** The X server's keyboard, typed on through its test extension on a connection of its own,
    so that the window with the keyboard focus gets the keys the way it gets a user's. */
class ServerKeyboard
{
public:
    ServerKeyboard()
        : display (XOpenDisplay (nullptr))
    {
    }

    ~ServerKeyboard()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isAvailable() const
    {
        int event = 0, error = 0, major = 0, minor = 0;
        return display != nullptr && XTestQueryExtension (display, &event, &error, &major, &minor);
    }

    /** Holds the keys down in their order, then lets them go in the reverse order. */
    void press (const std::vector<KeySym>& keys)
    {
        for (const auto key : keys)
            XTestFakeKeyEvent (display, XKeysymToKeycode (display, key), True, CurrentTime);

        for (auto key = keys.rbegin(); key != keys.rend(); ++key)
            XTestFakeKeyEvent (display, XKeysymToKeycode (display, *key), False, CurrentTime);

        XFlush (display);
    }

    /** Gives the keyboard focus to a window, as a click on it would with a window manager. */
    void focusOn (::Window window)
    {
        XSetInputFocus (display, window, RevertToParent, CurrentTime);
        XSync (display, False);
    }

    /** The window that has the keyboard focus. */
    ::Window focus() const
    {
        ::Window focused = None;
        int revertTo = 0;
        XGetInputFocus (display, &focused, &revertTo);
        return focused;
    }

private:
    ::Display* display;

    JUCE_DECLARE_NON_COPYABLE (ServerKeyboard)
};
