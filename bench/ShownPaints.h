#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ShownPaints
{
    /** Waits until the window server has shown every paint of the component's window; until
        it has, the window's peer skips painting. */
    void waitUntilShown (juce::Component& component);
} // namespace ShownPaints
