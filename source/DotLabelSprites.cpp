/*
 * Draws the names beside the pad's dots by blending cached pre-rendered images instead of drawing
 * text each frame. A name's layout is built once by layoutOf() and shared by spriteFor(), which
 * renders it, and widthOf(), which measures it. spriteFor() keys each image by name, colour, scale
 * and the corner's fraction of a physical pixel in eighths. draw() splits the corner into a whole
 * pixel and eighths, fetches or renders the matching image, and blends it with
 * DeviceFrame::blendImageAt(). keepAtMost() bounds memory by emptying any cache that has grown
 * past the limit.
 */
#include "DotLabelSprites.h"

#include "DeviceFrame.h"
#include "JuceCompat.h"

#include <cmath>

namespace
{
    // The corner's fraction is rounded to this many steps per pixel, so each name, colour and
    // scale has at most 64 images.
    constexpr int eighths = 8;
}

const juce::GlyphArrangement& DotLabelSprites::layoutOf (const juce::String& name)
{
    auto layout = layouts.find (name);

    if (layout == layouts.end())
    {
        juce::GlyphArrangement arrangement;
        // The layout is in the box's own unscaled coordinates, so one layout serves every scale
        // and fraction.
        arrangement.addCurtailedLineOfText (JuceCompat::defaultFont (12.0f), name, 0.0f, 0.0f, (float) boxWidth, true);
        arrangement.justifyGlyphs (0,
                                   arrangement.getNumGlyphs(),
                                   0.0f,
                                   0.0f,
                                   (float) boxWidth,
                                   (float) boxHeight,
                                   juce::Justification::centredLeft);
        layout = layouts.emplace (name, std::move (arrangement)).first;
    }

    return layout->second;
}

const DotLabelSprites::Sprite&
DotLabelSprites::spriteFor (const juce::String& name, juce::Colour colour, float scale, int eighthsX, int eighthsY)
{
    const Key key { name, colour.getARGB(), scale, eighthsX, eighthsY };

    if (const auto found = sprites.find (key); found != sprites.end())
        return found->second;

    const auto& layout = layoutOf (name);
    // Applied after the scale, so the fraction is in physical pixels.
    const juce::Point<float> fraction (static_cast<float> (eighthsX) / eighths,
                                       static_cast<float> (eighthsY) / eighths);
    const auto toPicture = juce::AffineTransform::scale (scale).translated (fraction);

    // The glyphs' own bounds, with a pixel to spare for their antialiased edges.
    const auto bounds = layout.getBoundingBox (0, -1, true)
                            .getUnion ({ 0.0f, 0.0f, 1.0f, 1.0f })
                            .transformedBy (toPicture)
                            .getSmallestIntegerContainer()
                            .expanded (1);

    Sprite sprite;
    // The offset is in picture pixels from the whole-pixel corner, which draw() adds back when
    // blending.
    sprite.offset = bounds.getPosition();
    sprite.image = juce::Image (juce::Image::ARGB,
                                std::max (1, bounds.getWidth()),
                                std::max (1, bounds.getHeight()),
                                true,
                                juce::SoftwareImageType());

    {
        juce::Graphics g (sprite.image);
        // Shifting by minus the bounds' corner puts the glyphs inside the image, whose corner is
        // at the bounds' corner.
        g.addTransform (toPicture.translated (-bounds.getPosition().toFloat()));
        g.setColour (colour);
        layout.draw (g);
    }

    // The reference stays valid through later insertions, since unordered_map keeps its elements
    // in place, but not past keepAtMost() clearing the map.
    return sprites.emplace (key, std::move (sprite)).first->second;
}

void DotLabelSprites::draw (juce::Image::BitmapData& target,
                            const juce::String& name,
                            juce::Colour colour,
                            juce::Point<float> boxCorner,
                            float scale)
{
    // Empty names draw nothing; NaN or very large corners fail the test and are skipped, which
    // keeps the floor-to-int conversion below in range.
    if (name.isEmpty() || ! (std::abs (boxCorner.x) < 1.0e6f && std::abs (boxCorner.y) < 1.0e6f))
        return;

    auto whole =
        juce::Point<int> (static_cast<int> (std::floor (boxCorner.x)), static_cast<int> (std::floor (boxCorner.y)));
    // For x = 10.97, the whole part is 10 and 0.97 × 8 = 7.76 rounds to 8, which the next step
    // turns into 0 eighths at pixel 11.
    auto eighthsX = juce::roundToInt ((boxCorner.x - static_cast<float> (whole.x)) * eighths);
    auto eighthsY = juce::roundToInt ((boxCorner.y - static_cast<float> (whole.y)) * eighths);

    if (eighthsX == eighths)
    {
        eighthsX = 0;
        ++whole.x;
    }

    if (eighthsY == eighths)
    {
        eighthsY = 0;
        ++whole.y;
    }

    const auto& sprite = spriteFor (name, colour, scale, eighthsX, eighthsY);
    const juce::Image::BitmapData source (sprite.image, juce::Image::BitmapData::readOnly);
    DeviceFrame::blendImageAt (target, source, sprite.image.getBounds(), whole + sprite.offset);
}

float DotLabelSprites::widthOf (const juce::String& name)
{
    // Empty names are answered without being cached.
    if (name.isEmpty())
        return 0.0f;

    if (const auto known = widths.find (name); known != widths.end())
        return known->second;

    const auto right = layoutOf (name).getBoundingBox (0, -1, true).getRight();
    // The right edge is clamped to the box, so an ellipsised name measures at most 80.
    return widths[name] = juce::jlimit (0.0f, static_cast<float> (boxWidth), right);
}

void DotLabelSprites::keepAtMost (size_t count)
{
    // Each cache is emptied whole rather than trimmed, and each is checked on its own.
    if (sprites.size() > count)
        sprites.clear();

    if (layouts.size() > count)
        layouts.clear();

    if (widths.size() > count)
        widths.clear();
}
