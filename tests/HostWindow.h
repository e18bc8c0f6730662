#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#undef KeyPress

// Include after the framework's other headers: the X11 headers' macros clash with their names.

/**
    A host's window, made on a connection of its own as another application would: a top-level
    window that a plug-in's editor is put into, and a focus window beside it that holds the
    keyboard while the host has it, as toolkits keep their keyboard focus (GTK's focus window,
    the framework's own key proxy). Keys typed while the host has the keyboard arrive there.
*/
class HostWindow
{
public:
    HostWindow (int width, int height)
        : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;

        const auto root = DefaultRootWindow (display);
        window = XCreateSimpleWindow (display, root, 0, 0, (unsigned) width, (unsigned) height, 0, 0, 0);
        XSelectInput (display, window, KeyPressMask | KeyReleaseMask);

        XSetWindowAttributes attributes {};
        attributes.event_mask = KeyPressMask | KeyReleaseMask | FocusChangeMask;
        keyWindow = XCreateWindow (display, window, -1, -1, 1, 1, 0, 0, InputOnly, nullptr, CWEventMask, &attributes);

        XMapWindow (display, keyWindow);
        XMapWindow (display, window);
        XSync (display, False);
    }

    ~HostWindow()
    {
        if (display != nullptr)
        {
            XDestroyWindow (display, window);
            XCloseDisplay (display);
        }
    }

    bool isAvailable() const { return display != nullptr; }

    void* nativeHandle() const { return reinterpret_cast<void*> (window); }

    /** Gives the keyboard to the host's focus window, as a click on its own window would. */
    void takeTheKeyboard() { focusOn (keyWindow); }

    /** Gives the keyboard to the host's top-level window itself, as simpler toolkits keep it:
        keys typed with the pointer over a window inside it go to that window then. */
    void takeTheKeyboardOnTheTopLevelWindow() { focusOn (window); }

    /** True when one of the host's own windows is the one given. */
    bool holds (::Window focused) const { return focused == keyWindow || focused == window; }

    /** True when the window given is inside the host's window but not the host's own: a
        plug-in's. */
    bool holdsAPlugInWindow (::Window focused) const
    {
        for (auto candidate = focused; candidate != None && candidate != PointerRoot;)
        {
            ::Window root = None, parent = None;
            ::Window* children = nullptr;
            unsigned int count = 0;

            if (XQueryTree (display, candidate, &root, &parent, &children, &count) == 0)
                return false;

            if (children != nullptr)
                XFree (children);

            if (parent == window)
                return focused != keyWindow;

            candidate = parent == root ? None : parent;
        }

        return false;
    }

    /** The keys pressed in the host's window since the last call, by the symbol of each. */
    std::vector<KeySym> takeKeysTyped()
    {
        std::vector<KeySym> keys;
        XSync (display, False);
        XEvent event;

        while (XCheckMaskEvent (display, KeyPressMask | KeyReleaseMask | FocusChangeMask, &event))
            if (event.type == keyPressEvent)
                keys.push_back (XLookupKeysym (&event.xkey, 0));

        return keys;
    }

private:
    void focusOn (::Window target)
    {
        XSetInputFocus (display, target, RevertToParent, CurrentTime);
        XSync (display, False);
    }

    static constexpr int keyPressEvent = 2; // Xlib's KeyPress, whose macro clashes with the framework

    ::Display* display;
    ::Window window = None;
    ::Window keyWindow = None;

    JUCE_DECLARE_NON_COPYABLE (HostWindow)
};
