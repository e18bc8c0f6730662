#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    The pad's glow layer is redrawn every refresh with two rings per audible instance, and
    faded as a whole. With dozens of instances the framework's general path stroker spends
    most of its time building paths and edge tables for these thin circles, so they are
    rasterised here directly: every pixel near the circle gets the coverage of a stroke of the
    given width, with the same antialiased look.
*/
namespace ChaosGlowRaster
{
    /** Every colour byte times 246/256: what fading a premultiplied image by 0.962 gives. */
    void fade (juce::Image& image, juce::Rectangle<int> area);

    /** One stroke of a ring: its width in pixels and its opacity as an alpha byte. */
    struct Stroke
    {
        float width;
        juce::uint8 alpha;
    };

    /** Blends two concentric strokes of one circle in one colour, the first under the second,
        and returns the pixels it may have touched. The colour's own alpha is not used. The
        circle's centre is taken to the nearest half pixel, where its four quarters cover the
        pixels alike. */
    juce::Rectangle<int> drawRing (
        juce::Image& image, juce::Point<float> centre, float radius, juce::Colour colour, Stroke under, Stroke over);
} // namespace ChaosGlowRaster
