#pragma once

#include <juce_core/juce_core.h>

/**
    The texts the seven parameters show and the values typed text gives. Numbers shown are
    rounded to the nearest integer, halves away from zero; typed text may use ',' for the
    decimal point, and anything that is not a number reads as 0 before clamping.
*/
namespace ParameterText
{
    juce::String panToText (float value, int maximumLength);
    float panFromText (const juce::String& text);

    juce::String depthToText (float value, int maximumLength);
    float depthFromText (const juce::String& text);

    juce::String cutoffToText (float value, int maximumLength);
    float cutoffFromText (const juce::String& text);

    juce::String percentToText (float value, int maximumLength);
    float percentFromText (const juce::String& text);

    juce::String decibelToText (float value, int maximumLength);
    float decibelFromText (const juce::String& text);

    /** The pan as the pad and the inspector show it: "C", or "37% L" and "100% R". Anything
        not finite reads as centre. */
    juce::String panReadout (float pan);

    /** The depth as the pad and the inspector show it, "0%" to "100%". */
    juce::String depthReadout (float ratio);
} // namespace ParameterText
