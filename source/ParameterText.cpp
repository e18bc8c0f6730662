/*
 * Turns parameter values into the text they show and typed text back into values. Display text is
 * rounded to whole numbers, halves away from zero. Typed text is first reduced to a number, turned
 * from a percentage where the parameter is a fraction, and limited to the parameter's range from
 * the parameter definitions. The two readouts are the shorter forms the pad and the inspector
 * show.
 */
#include "ParameterText.h"

#include "AstrelParameters.h"

#include <cmath>

namespace
{
    // std::round rounds halves away from zero, so 2.5 gives 3 and −2.5 gives −3.
    int roundHalfAwayFromZero (double value) noexcept
    {
        return static_cast<int> (std::round (value));
    }

    /** Reads the number in a typed value: ',' is a decimal point and only digits, '.' and '-' count. */
    double readTypedNumber (const juce::String& text)
    {
        // Everything but digits, '.' and '-' is dropped, so "L 37,5 %" reads as 37.5.
        const auto number = text.replaceCharacter (',', '.').retainCharacters ("0123456789.-").getDoubleValue();
        // A result that is not finite reads as 0, and is then limited like any other value.
        return std::isfinite (number) ? number : 0.0;
    }

    /** The number limited to a parameter's range. */
    double limitTo (AstrelParameters::Index parameter, double number) noexcept
    {
        const auto& definition = AstrelParameters::definition (parameter);
        return juce::jlimit<double> (definition.minimum, definition.maximum, number);
    }

    /** Typed values above 1 in magnitude are taken as percentages. */
    double fromPercentIfAboveOne (double number) noexcept
    {
        // 37 becomes 0.37, while 0.5 and exactly 1 stay as they are, so typing 1 means the full
        // value, not 1%.
        return std::abs (number) > 1.0 ? number / 100.0 : number;
    }
} // namespace

namespace ParameterText
{
    juce::String panToText (float value, int)
    {
        // Magnitudes below 0.0005 would round to 0%, so they show as centre instead of "L 0%".
        if (std::abs (value) < 0.0005f)
            return "C";

        return juce::String (value < 0.0f ? "L " : "R ")
               + juce::String (roundHalfAwayFromZero (std::abs (value) * 100.0)) + "%";
    }

    float panFromText (const juce::String& typed)
    {
        // Trimming and upper-casing let "c", " centre " and "l 20" all match.
        const auto text = typed.trim().toUpperCase();

        if (text == "C" || text == "CENTER" || text == "CENTRE")
            return 0.0f;

        // The letters are checked after centre, so "CENTER" is never read as right. If both L and
        // R are present, left wins.
        const bool hasLeft = text.containsChar ('L');
        const bool hasRight = text.containsChar ('R');
        // "L 50" reads 50, becomes 0.5 and is limited to the pan's range. The letter then sets the
        // sign, giving −0.5.
        const auto number = limitTo (AstrelParameters::Index::pan, fromPercentIfAboveOne (readTypedNumber (text)));

        // The letter's side overrides any sign typed with the number.
        if (hasLeft)
            return static_cast<float> (-std::abs (number));

        if (hasRight)
            return static_cast<float> (std::abs (number));

        return static_cast<float> (number);
    }

    juce::String depthToText (float value, int)
    {
        return juce::String (roundHalfAwayFromZero (value * 100.0)) + "%";
    }

    float depthFromText (const juce::String& typed)
    {
        return static_cast<float> (
            limitTo (AstrelParameters::Index::ratio, fromPercentIfAboveOne (readTypedNumber (typed.trim()))));
    }

    juce::String cutoffToText (float value, int)
    {
        // Values that would round to 0 Hz show as OFF.
        if (value < 0.5f)
            return "OFF";

        return juce::String (roundHalfAwayFromZero (value)) + " Hz";
    }

    float cutoffFromText (const juce::String& typed)
    {
        const auto text = typed.trim().toUpperCase();

        // "OFF" in any case gives 0. Any other text is read as Hz with no percentage step.
        if (text == "OFF")
            return 0.0f;

        // The cutoff's number is taken in hertz as typed, with no scaling.
        return static_cast<float> (limitTo (AstrelParameters::Index::sideLowCutHz, readTypedNumber (text)));
    }

    juce::String percentToText (float value, int)
    {
        return juce::String (roundHalfAwayFromZero (value)) + "%";
    }

    float percentFromText (const juce::String& typed)
    {
        return static_cast<float> (limitTo (AstrelParameters::Index::spotlight, readTypedNumber (typed.trim())));
    }

    juce::String decibelToText (float value, int)
    {
        // Values within 0.05 of zero show as 0.0, so a small negative value never shows as "-0.0
        // dB".
        const auto shown = std::abs (value) < 0.05f ? 0.0f : value;
        return juce::String (shown, 1) + " dB";
    }

    float decibelFromText (const juce::String& typed)
    {
        return static_cast<float> (limitTo (AstrelParameters::Index::gainTrimDb, readTypedNumber (typed.trim())));
    }

    juce::String panReadout (float pan)
    {
        // A value that is not finite shows as centre rather than as a number.
        if (! std::isfinite (pan) || std::abs (pan) < 0.0005f)
            return "C";

        // The readout puts the side after the number, as in "37% L", unlike panToText's "L 37%".
        return juce::String (roundHalfAwayFromZero (std::abs (pan) * 100.0)) + "% " + (pan < 0.0f ? "L" : "R");
    }

    juce::String depthReadout (float ratio)
    {
        // The ratio is limited to 0 to 1 before it is shown, and one that is not finite shows as
        // 0%.
        const auto shown = std::isfinite (ratio) ? juce::jlimit (0.0f, 1.0f, ratio) : 0.0f;
        return juce::String (roundHalfAwayFromZero (shown * 100.0)) + "%";
    }
} // namespace ParameterText
