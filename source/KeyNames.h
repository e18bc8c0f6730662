#pragma once

#include <juce_core/juce_core.h>

/**
    The modifier keys as the platform's keyboards label them, for the texts that name them:
    Option and Command on macOS, Alt and Ctrl elsewhere. The Command key is the one the
    framework's commandModifier stands for.
*/
namespace KeyNames
{
#if JUCE_MAC
    constexpr bool macNames = true;
#else
    constexpr bool macNames = false;
#endif

    inline juce::String option()
    {
        return macNames ? "Option" : "Alt";
    }

    inline juce::String command()
    {
        return macNames ? "Command" : "Ctrl";
    }

    /** The Command key, Shift or not, and a letter: "Shift-Command-Z" on macOS, "Ctrl+Shift+Z"
        elsewhere. */
    inline juce::String commandShortcut (char letter, bool withShift = false)
    {
        const auto key = juce::String::charToString (juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) letter));

        if (macNames)
            return (withShift ? "Shift-" : "") + command() + "-" + key;

        return command() + (withShift ? "+Shift+" : "+") + key;
    }
} // namespace KeyNames
