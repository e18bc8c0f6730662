#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

/**
    Tells a click from other use of the pointer, the way juce::Button does: the primary button
    pressed over a control and released over it. A press of another button (or a Ctrl-click
    on macOS) is no click, nor is a press that slides off the control before its release.
    The control calls pressed() from its mouseDown and released() from its mouseUp.
*/
class PrimaryClick
{
public:
    void pressed (const juce::MouseEvent& event) noexcept
    {
        down = event.mods.isLeftButtonDown() && ! event.mods.isPopupMenu();
    }

    /** True when this release completes a click on the control, which must be enabled. */
    bool released (const juce::MouseEvent& event, juce::Component& control)
    {
        return std::exchange (down, false) && control.isEnabled()
               && control.contains (event.getEventRelativeTo (&control).getPosition());
    }

private:
    bool down = false;
};
