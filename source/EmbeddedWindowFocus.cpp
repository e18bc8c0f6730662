// This file alone sees the X11 headers, whose macros clash with names elsewhere.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "EmbeddedWindowFocus.h"

#include <utility>

namespace EmbeddedWindowFocus
{
#if JUCE_LINUX || JUCE_BSD
    namespace
    {
        // The framework's own way to the server's XSetInputFocus, kept while ours stands in.
        juce::X11Symbols::XSetInputFocus frameworkSetInputFocus = nullptr;

        // The window that took the focus for typing, and the one it took it from (None when
        // the focus was there already).
        ::Window typingWindow = None;
        ::Window cameFrom = None;

        constexpr int keyPressEvent = 2; // the client library's KeyPress, whose name the framework takes

        // The framework's way to XLookupString, which it calls for each key pressed, and the
        // key it was last called for, with when. The framework hands that key to the components
        // at once; a key that reaches them later came some other way.
        juce::X11Symbols::XLookupString frameworkLookupString = nullptr;
        XKeyEvent keyBeingHandled {};
        juce::uint32 keyNotedMs = 0;
        constexpr juce::uint32 keyHandlingMs = 100;

        ::Display* frameworkDisplay()
        {
            auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
            return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
        }

        ::Window windowOf (juce::Component& component)
        {
            auto* peer = component.getPeer();
            return peer != nullptr ? (::Window) peer->getNativeHandle() : None;
        }

        ::Window parentOf (::Display* display, ::Window window)
        {
            auto* x11 = juce::X11Symbols::getInstance();
            ::Window root = None, parent = None;
            ::Window* children = nullptr;
            unsigned int numChildren = 0;

            if (x11->xQueryTree (display, window, &root, &parent, &children, &numChildren) == 0)
                return None;

            if (children != nullptr)
                x11->xFree (children);

            return parent == root ? None : parent;
        }

        /** A window inside another window that no window manager took in as one of its own
            top-level windows: a plug-in's editor in its host's window. */
        bool isEmbeddedWindow (::Display* display, ::Window window)
        {
            if (display == nullptr || window == None || parentOf (display, window) == None)
                return false;

            // A window manager that frames its windows marks each one it manages.
            auto* x11 = juce::X11Symbols::getInstance();
            const auto wmState = x11->xInternAtom (display, "WM_STATE", True);

            if (wmState == None)
                return true;

            ::Atom type = None;
            int format = 0;
            unsigned long count = 0, remaining = 0;
            unsigned char* data = nullptr;
            x11->xGetWindowProperty (display,
                                     window,
                                     wmState,
                                     0,
                                     1,
                                     False,
                                     AnyPropertyType,
                                     &type,
                                     &format,
                                     &count,
                                     &remaining,
                                     &data);

            if (data != nullptr)
                x11->xFree (data);

            return type == None;
        }

        bool isWindowOrInside (::Window window, ::Window focus)
        {
            // PointerRoot and None name no window.
            return focus != None && focus != PointerRoot
                   && juce::XWindowSystem::getInstance()->isParentWindowOf (window, focus);
        }

        int lookUpAndNoteKey (XKeyEvent* event, const char* text, int size, KeySym* symbol, XComposeStatus* status)
        {
            if (event != nullptr && event->type == keyPressEvent)
            {
                keyBeingHandled = *event;
                keyNotedMs = juce::Time::getMillisecondCounter();
            }

            return frameworkLookupString (event, text, size, symbol, status);
        }

        void setInputFocusUnlessEmbedded (::Display* display, ::Window window, int revertTo, ::Time time)
        {
            if (window == typingWindow || ! isEmbeddedWindow (display, window))
                frameworkSetInputFocus (display, window, revertTo, time);
        }
    } // namespace

    void install()
    {
        // Made now if no window of this framework's is open yet: making it binds the client
        // library's functions afresh, which would undo the stand-in.
        if (juce::XWindowSystem::getInstance()->getDisplay() == nullptr)
            return;

        auto* x11 = juce::X11Symbols::getInstance();

        if (x11->xSetInputFocus != &setInputFocusUnlessEmbedded)
        {
            frameworkSetInputFocus = x11->xSetInputFocus;
            x11->xSetInputFocus = &setInputFocusUnlessEmbedded;
        }

        if (x11->xLookupString != &lookUpAndNoteKey)
        {
            frameworkLookupString = x11->xLookupString;
            x11->xLookupString = &lookUpAndNoteKey;
        }
    }

    bool passUnusedKeyToHost (juce::Component& component)
    {
        auto* display = frameworkDisplay();
        const auto window = windowOf (component);
        const juce::XWindowSystemUtilities::ScopedXLock lock;

        if (keyBeingHandled.type != keyPressEvent || juce::Time::getMillisecondCounter() - keyNotedMs > keyHandlingMs
            || ! isWindowOrInside (window, keyBeingHandled.window) || ! isEmbeddedWindow (display, window))
            return false;

        auto* x11 = juce::X11Symbols::getInstance();
        ::Window focus = None;
        int revertTo = 0;
        x11->xGetInputFocus (display, &focus, &revertTo);

        // Where the key would have gone without this window: the host's focus, or, while this
        // window holds it, the window it came from.
        auto target = isWindowOrInside (window, focus) ? cameFrom : focus;

        if (target == None || target == PointerRoot)
            target = parentOf (display, window);

        if (target == None)
            return false;

        XEvent event {};
        event.xkey = keyBeingHandled;
        event.xkey.window = target;
        event.xkey.subwindow = None;
        event.xkey.send_event = True;
        keyBeingHandled.type = 0;

        for (const int type : { keyPressEvent, KeyRelease })
        {
            event.xkey.type = type;
            x11->xSendEvent (display, target, True, type == keyPressEvent ? KeyPressMask : KeyReleaseMask, &event);
        }

        x11->xFlush (display);
        return true;
    }

    void takeForTyping (juce::Component& component)
    {
        auto* display = frameworkDisplay();
        const auto window = windowOf (component);
        const juce::XWindowSystemUtilities::ScopedXLock lock;

        if (frameworkSetInputFocus == nullptr || ! isEmbeddedWindow (display, window))
            return;

        ::Window focus = None;
        int revertTo = 0;
        juce::X11Symbols::getInstance()->xGetInputFocus (display, &focus, &revertTo);

        // Focus the window had already, from its host or from an earlier take, stays here.
        if (typingWindow != window)
            cameFrom = isWindowOrInside (window, focus) ? None : focus;

        typingWindow = window;
        frameworkSetInputFocus (display, window, RevertToParent, CurrentTime);
    }

    void giveBack (juce::Component& component)
    {
        auto* display = frameworkDisplay();
        const auto window = windowOf (component);

        if (window == None || window != typingWindow)
            return;

        typingWindow = None;
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        auto* x11 = juce::X11Symbols::getInstance();
        ::Window focus = None;
        int revertTo = 0;
        x11->xGetInputFocus (display, &focus, &revertTo);

        // The user may have clicked somewhere else since: the focus is theirs to keep.
        if (cameFrom == None || ! isWindowOrInside (window, focus))
            return;

        auto target = std::exchange (cameFrom, None);
        XWindowAttributes attributes;

        if (target != PointerRoot
            && (x11->xGetWindowAttributes (display, target, &attributes) == 0 || attributes.map_state != IsViewable))
            target = parentOf (display, window);

        if (target != None)
            frameworkSetInputFocus (display, target, RevertToParent, CurrentTime);
    }
#else
    void install() {}
    bool passUnusedKeyToHost (juce::Component&)
    {
        return false;
    }
    void takeForTyping (juce::Component&) {}
    void giveBack (juce::Component&) {}
#endif
} // namespace EmbeddedWindowFocus
