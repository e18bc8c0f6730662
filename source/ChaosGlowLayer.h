#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <vector>

/**
    The pad's glow trail: a layer in two opaque colours, over which two rings per audible
    instance are drawn on every refresh, and which fades as a whole.

    A layer of two opaque colours needs no more than how much of each colour covers each
    pixel, a byte each: the premultiplied pixel follows from the two. So the layer keeps those
    amounts, the second colour's only once a ring of it has been drawn, and fading it, drawing
    into it and putting it over the pad move a quarter of the bytes a premultiplied image
    would (half with the second colour).

    With dozens of instances the framework's general path stroker spends most of its time
    building paths and edge tables for the thin circles, so they are rasterised here directly:
    every pixel near the circle gets the coverage of a stroke of the given width, with the
    same antialiased look.
*/
class ChaosGlowLayer
{
public:
    ChaosGlowLayer (juce::Colour firstColour, juce::Colour secondColour);

    /** Makes the layer this size, at least one pixel each way, and clear. */
    void setSize (int newWidth, int newHeight);

    int getWidth() const noexcept { return width; }
    int getHeight() const noexcept { return height; }
    juce::Rectangle<int> getBounds() const noexcept { return { width, height }; }

    void clear();

    /** Every amount times 246/256: what fading the premultiplied pixels by 0.962 gives. */
    void fade (juce::Rectangle<int> area);

    /** One stroke of a ring: its width in pixels and its opacity as an alpha byte. */
    struct Stroke
    {
        float width;
        juce::uint8 alpha;
    };

    enum class Tint
    {
        first,
        second
    };

    /** Blends two concentric strokes of one circle in one of the two colours, the first under
        the second, and returns the pixels it may have touched. The circle's centre is taken
        to the nearest half pixel, where its four quarters cover the pixels alike. */
    juce::Rectangle<int> drawRing (juce::Point<float> centre, float radius, Tint tint, Stroke under, Stroke over);

    /** A row's amounts of each colour, from its first pixel; the second colour's is null while
        the layer holds none of it. */
    const juce::uint8* firstRow (int y) const noexcept;
    const juce::uint8* secondRow (int y) const noexcept;

    /** The premultiplied pixel that these amounts of the two colours make. Each colour's share
        of a channel is rounded on its own, so the shares never add up to more than the alpha,
        and the amounts, as the layer keeps them, never to more than full. */
    juce::PixelARGB pixelOf (juce::uint8 firstAmount, juce::uint8 secondAmount) const noexcept
    {
        const auto sum = shares[0][firstAmount] + shares[1][secondAmount];
        return { static_cast<juce::uint8> (sum >> 24),
                 static_cast<juce::uint8> (sum >> 16),
                 static_cast<juce::uint8> (sum >> 8),
                 static_cast<juce::uint8> (sum) };
    }

    /** Writes the premultiplied pixels of a row, from x0 up to x1, into `pixels`. */
    void premultipliedRow (int y, int x0, int x1, juce::PixelARGB* pixels) const noexcept;

    /** The layer's premultiplied pixels, in an ARGB image. */
    juce::Image toImage() const;

    /** Writes the area's premultiplied pixels into an ARGB image of the layer's size. */
    void copyTo (juce::Image& image, juce::Rectangle<int> area) const;

private:
    // For each colour and amount, the amount and the colour's share of each channel, a byte
    // each from the top: alpha, red, green, blue.
    std::array<std::uint32_t, 256> shares[2];
    int width = 1, height = 1;
    std::vector<juce::uint8> amounts[2]; // the second empty while unused
};
