// Only this file sees the X11 headers through the framework, whose macros clash with its
// other modules.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "FrameworkXConnection.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace FrameworkXConnection
{
    void readEverythingIntoTheQueue()
    {
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xSync (display, False);
    }

    int eventsWaitingInTheQueue()
    {
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        juce::XWindowSystemUtilities::ScopedXLock lock;
        return juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
    }
} // namespace FrameworkXConnection
