#pragma once

#include <juce_graphics/juce_graphics.h>

/** The colours the components share, and the two ways they give a colour its alpha. */
namespace AstrelColours
{
    /** Selection, hover and active states. */
    constexpr juce::uint32 accent = 0xff5783b9;

    /** Values: the knobs' arcs and the meters' bars. */
    constexpr juce::uint32 value = 0xff2e64a8;

    /** The second hue: the pad's instance dots and the About card's glow. */
    constexpr juce::uint32 purple = 0xff9e2ea8;

    /** Text and marks on the dark background. */
    constexpr juce::uint32 lightText = 0xffe8ebef;

    /** What the user should know is wrong: a field that is full, or not shared. */
    constexpr juce::uint32 warning = 0xffe0a458;

    /** Alphas given as fractions become the nearest byte; 1 or more is opaque, 0 or less clear. */
    inline juce::Colour withAlphaFraction (juce::Colour colour, float alpha)
    {
        return colour.withAlpha (static_cast<juce::uint8> (juce::jlimit (0, 255, juce::roundToInt (alpha * 255.0f))));
    }

    inline juce::Colour withAlphaByte (juce::Colour colour, int alpha)
    {
        return colour.withAlpha (static_cast<juce::uint8> (alpha));
    }

    inline juce::Colour white (juce::uint8 alpha)
    {
        return juce::Colours::white.withAlpha (alpha);
    }
} // namespace AstrelColours
