#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <tuple>

/**
    The names beside the pad's dots, each drawn once by the framework into a small image at the
    display's resolution and then blended wherever that name shows again.

    A name is laid out as drawing it into its 80 by 15 box with the framework's drawText would:
    cut with an ellipsis to the box's width, centred vertically, from the left. Its image is
    drawn at the fraction of a physical pixel where its box begins, so that blending it at the
    whole pixel gives what drawing the text there gives.
*/
class DotLabelSprites
{
public:
    static constexpr int boxWidth = 80, boxHeight = 15;

    /** Blends the name onto an RGB picture, its box's corner at a point of the picture. */
    void draw (juce::Image::BitmapData& target,
               const juce::String& name,
               juce::Colour colour,
               juce::Point<float> boxCorner,
               float scale);

    /** Forgets every image when more are kept than the given number. */
    void keepAtMost (size_t count);

    size_t size() const noexcept { return sprites.size(); }

private:
    struct Sprite
    {
        juce::Image image;
        juce::Point<int> offset; // of the image's corner from the box's whole-pixel corner
    };

    using Key = std::tuple<juce::String, juce::uint32, float, int, int>;

    const Sprite& spriteFor (const juce::String& name, juce::Colour colour, float scale, int eighthsX, int eighthsY);
    const juce::GlyphArrangement& layoutOf (const juce::String& name);

    std::map<Key, Sprite> sprites;
    std::map<juce::String, juce::GlyphArrangement> layouts;
};
