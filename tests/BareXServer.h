#pragma once

#include <X11/Xlib.h>
#undef KeyPress

/**
    A bare X server (Xvfb without a window manager) knows none of the window-manager atoms
    that JUCE only looks up, and JUCE then sets a window property under atom 0, which the
    server refuses fatally. Creating the atoms first, as any window manager would, lets
    components go on the desktop. The connection stays open while this object lives: an X
    server that loses its last client resets and forgets its atoms.
*/
class WindowManagerAtoms
{
public:
    WindowManagerAtoms()
    {
        display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return;

        for (const auto* name : { "WM_PROTOCOLS",
                                  "WM_TAKE_FOCUS",
                                  "WM_DELETE_WINDOW",
                                  "WM_CHANGE_STATE",
                                  "WM_STATE",
                                  "_NET_WM_PING",
                                  "_NET_WM_STATE",
                                  "_NET_WM_STATE_HIDDEN",
                                  "_NET_WM_WINDOW_TYPE",
                                  "_NET_WM_WINDOW_TYPE_NORMAL",
                                  "_MOTIF_WM_HINTS" })
            XInternAtom (display, name, False);

        XSync (display, False);
    }

    ~WindowManagerAtoms()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    WindowManagerAtoms (const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator= (const WindowManagerAtoms&) = delete;

private:
    ::Display* display = nullptr;
};
