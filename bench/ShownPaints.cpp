// Kept apart from the other benchmarks: the X11 headers' macros clash with parts of JUCE.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ShownPaints.h"

void ShownPaints::waitUntilShown (juce::Component& component)
{
#if JUCE_LINUX || JUCE_BSD
    if (component.getPeer() == nullptr)
        return;

    auto* windowSystem = juce::XWindowSystem::getInstance();
    const auto window = reinterpret_cast<::Window> (component.getWindowHandle());

    while (windowSystem->getNumPaintsPendingForWindow (window) > 0)
    {
        XSync (windowSystem->getDisplay(), False);
        windowSystem->processPendingPaintsForWindow (window);
    }
#else
    juce::ignoreUnused (component);
#endif
}
