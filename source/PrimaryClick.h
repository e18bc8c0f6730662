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
    void pressed (const juce::MouseEvent& event) noexcept { down = isPrimaryPress (event); }

    static bool isPrimaryPress (const juce::MouseEvent& event) noexcept
    {
        return event.mods.isLeftButtonDown() && ! event.mods.isPopupMenu();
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

/** A juce::Button that only the primary button presses; other buttons neither press nor click
    it. It takes no keyboard focus, so a click leaves the focus where it was. */
class PrimaryClickButton : public juce::Button
{
public:
    explicit PrimaryClickButton (const juce::String& name)
        : juce::Button (name)
    {
        setWantsKeyboardFocus (false);
    }

    void mouseDown (const juce::MouseEvent& event) override
    {
        if (PrimaryClick::isPrimaryPress (event))
            juce::Button::mouseDown (event);
    }

    void mouseDrag (const juce::MouseEvent& event) override
    {
        if (PrimaryClick::isPrimaryPress (event))
            juce::Button::mouseDrag (event);
    }
};
