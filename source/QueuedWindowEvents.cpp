// This file alone sees the X11 headers, whose macros clash with names elsewhere.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "QueuedWindowEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The framework's hook for running an event loop callback, as hosts' run loops do.
#if JUCE_LINUX || JUCE_BSD
 #if __has_include(<juce_events/native/juce_EventLoopInternal_linux.h>)
  #include <juce_events/native/juce_EventLoopInternal_linux.h>
 #else
  #include <juce_events/native/juce_linux_EventLoopInternal.h>
 #endif
#endif

namespace QueuedWindowEvents
{
    void dispatch()
    {
#if JUCE_LINUX || JUCE_BSD
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

        if (windowSystem == nullptr)
            return;

        auto* display = windowSystem->getDisplay();

        if (display == nullptr)
            return;

        auto* x11 = juce::X11Symbols::getInstance();
        int waiting = 0;

        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            waiting = x11->xEventsQueued (display, QueuedAlready);
        }

        // The callback the framework registered for the connection drains the whole queue.
        if (waiting > 0)
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x11->xConnectionNumber (display));
#endif
    }
} // namespace QueuedWindowEvents
