#pragma once

#include "FloatCompare.h"

#include <juce_graphics/juce_graphics.h>

#include <unordered_map>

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

    /** How far the name's text reaches from the left of its box, at most the box's width. */
    float widthOf (const juce::String& name);

    /** Forgets every image when more are kept than the given number. */
    void keepAtMost (size_t count);

private:
    struct Sprite
    {
        juce::Image image;
        juce::Point<int> offset; // of the image's corner from the box's whole-pixel corner
    };

    struct Key
    {
        juce::String name;
        juce::uint32 colour;
        float scale;
        int eighthsX, eighthsY;

        bool operator== (const Key& other) const noexcept
        {
            return colour == other.colour && eighthsX == other.eighthsX && eighthsY == other.eighthsY
                   && FloatCompare::exactlyEqual (scale, other.scale) && name == other.name;
        }
    };

    struct KeyHash
    {
        size_t operator() (const Key& key) const noexcept
        {
            return static_cast<size_t> (key.name.hashCode64()) ^ (static_cast<size_t> (key.colour) << 7)
                   ^ static_cast<size_t> (key.eighthsX * 8 + key.eighthsY);
        }
    };

    const Sprite& spriteFor (const juce::String& name, juce::Colour colour, float scale, int eighthsX, int eighthsY);
    const juce::GlyphArrangement& layoutOf (const juce::String& name);

    std::unordered_map<Key, Sprite, KeyHash> sprites;
    std::unordered_map<juce::String, juce::GlyphArrangement> layouts;
    std::unordered_map<juce::String, float> widths;
};
