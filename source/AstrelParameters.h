#pragma once

#include "ParameterText.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

/** Bits of AstrelCommand::paramMask and of the processors' host gesture masks. */
namespace AstrelParameterMask
{
    enum : std::uint32_t
    {
        pan = 1,
        ratio = 2,
        sideLowCutHz = 4,
        monoBass = 8,
        bypass = 16,
        spotlight = 32,
        gainTrimDb = 64
    };
}

/**
    The seven parameters, each described once: the ID saved in the state and shown to hosts,
    its name, range, default, mask bit and texts. The order of the table is the order of the
    host's parameter list and the order host gestures are opened and closed in.
*/
namespace AstrelParameters
{
    enum class Index : std::size_t
    {
        pan,
        ratio,
        sideLowCutHz,
        monoBass,
        spotlight,
        gainTrimDb,
        bypass
    };

    constexpr std::size_t count = 7;

    struct Definition
    {
        const char* id;
        const char* name;
        bool isToggle;
        float minimum, maximum, interval, skew;
        float defaultValue;
        const char* label;
        std::uint32_t maskBit;
        juce::String (*toText) (float, int);
        float (*fromText) (const juce::String&);
    };

    // One parameter per line.
    // clang-format off
    inline constexpr Definition table[count] = {
        { "pan", "Pan", false, -1.0f, 1.0f, 0.001f, 1.0f, 0.0f, "", AstrelParameterMask::pan, ParameterText::panToText, ParameterText::panFromText },
        { "ratio", "Depth", false, 0.0f, 1.0f, 0.001f, 1.0f, 0.0f, "", AstrelParameterMask::ratio, ParameterText::depthToText, ParameterText::depthFromText },
        { "sideLowCutHz", "Bass Protect", false, 0.0f, 2000.0f, 0.1f, 0.5f, 0.0f, "Hz", AstrelParameterMask::sideLowCutHz, ParameterText::cutoffToText, ParameterText::cutoffFromText },
        { "monoBass", "Mono Bass", true, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", AstrelParameterMask::monoBass, nullptr, nullptr },
        { "spotlight", "Spotlight", false, 0.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%", AstrelParameterMask::spotlight, ParameterText::percentToText, ParameterText::percentFromText },
        { "gainTrimDb", "Gain Trim", false, -12.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB", AstrelParameterMask::gainTrimDb, ParameterText::decibelToText, ParameterText::decibelFromText },
        { "bypass", "Bypass", true, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", AstrelParameterMask::bypass, nullptr, nullptr },
    };
    // clang-format on

    constexpr const Definition& definition (Index index) noexcept
    {
        return table[static_cast<std::size_t> (index)];
    }

    constexpr const char* idOf (Index index) noexcept
    {
        return definition (index).id;
    }

    constexpr Index indexAt (std::size_t position) noexcept
    {
        return static_cast<Index> (position);
    }

    /** The value inside the parameter's range. */
    inline float clamp (Index index, float value) noexcept
    {
        return juce::jlimit (definition (index).minimum, definition (index).maximum, value);
    }

    /** The parameter with this ID, if there is one; compares without allocating, so the audio
        thread may call it. */
    inline bool findIndex (const juce::String& parameterID, Index& result) noexcept
    {
        for (std::size_t i = 0; i < count; ++i)
        {
            if (parameterID == table[i].id)
            {
                result = indexAt (i);
                return true;
            }
        }

        return false;
    }

    constexpr int maximumTrackNameLength = 64;

    /** An instance's track name as it is kept: trimmed, at most 64 characters, never empty. */
    inline juce::String sanitiseTrackName (const juce::String& text)
    {
        const auto name = text.trim().substring (0, maximumTrackNameLength);
        return name.isEmpty() ? juce::String ("Track") : name;
    }
} // namespace AstrelParameters
