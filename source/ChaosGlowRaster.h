#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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
    inline void fade (juce::Image& image, juce::Rectangle<int> area)
    {
        area = area.getIntersection (image.getBounds());

        if (area.isEmpty() || image.getFormat() != juce::Image::ARGB)
            return;

        const juce::Image::BitmapData data (image,
                                            area.getX(),
                                            area.getY(),
                                            area.getWidth(),
                                            area.getHeight(),
                                            juce::Image::BitmapData::readWrite);

        // Byte by byte, in sixteen bits: a loop the compiler runs many bytes at a time.
        const auto rowBytes = area.getWidth() * 4;

        for (int y = 0; y < area.getHeight(); ++y)
        {
            auto* line = data.getLinePointer (y);

            for (int i = 0; i < rowBytes; ++i)
                line[i] = static_cast<juce::uint8> (static_cast<std::uint16_t> (line[i] * 246u) >> 8);
        }
    }

    /** One stroke of a ring: its width in pixels and its opacity as an alpha byte. */
    struct Stroke
    {
        float width;
        juce::uint8 alpha;
    };

    /** Blends two concentric strokes of one circle in one colour, the first under the second,
        and returns the pixels it may have touched. The colour's own alpha is not used. */
    inline juce::Rectangle<int> drawRing (
        juce::Image& image, juce::Point<float> centre, float radius, juce::Colour colour, Stroke under, Stroke over)
    {
        if (image.getFormat() != juce::Image::ARGB || ! (radius >= 0.0f) || ! std::isfinite (centre.x)
            || ! std::isfinite (centre.y))
            return {};

        const auto halfWidth = std::max (under.width, over.width) * 0.5f;
        const auto outer = radius + halfWidth + 0.5f;
        const auto inner = std::max (0.0f, radius - halfWidth - 0.5f);
        const auto bounds = juce::Rectangle<int> (static_cast<int> (std::floor (centre.x - outer)),
                                                  static_cast<int> (std::floor (centre.y - outer)),
                                                  static_cast<int> (std::ceil (2.0f * outer)) + 2,
                                                  static_cast<int> (std::ceil (2.0f * outer)) + 2)
                                .getIntersection (image.getBounds());

        if (bounds.isEmpty())
            return {};

        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);

        if (data.pixelStride != 4)
            return {};

        // Both strokes are one colour at two opacities, so together they pull a pixel towards
        // that colour, opaque, by one amount: the over stroke's cover plus what the under
        // stroke adds beneath it. That is what blending them in turn gives.
        const auto opaque = colour.withAlpha (1.0f).getPixelARGB().getNativeARGB();
        const auto targetRedBlue = opaque & 0x00ff00ffu, targetAlphaGreen = (opaque >> 8) & 0x00ff00ffu;
        const auto underAlpha = static_cast<float> (under.alpha) / 255.0f;
        const auto overAlpha = static_cast<float> (over.alpha) / 255.0f;
        const auto underReach = under.width * 0.5f + 0.5f, overReach = over.width * 0.5f + 0.5f;

        const auto blendSpan = [&] (int y, float dy, int x0, int x1) {
            x0 = std::max (x0, bounds.getX());
            x1 = std::min (x1, bounds.getRight() - 1);
            auto* line = data.getLinePointer (y);
            const auto dySquared = dy * dy;

            constexpr int chunk = 64;
            std::int32_t amounts[chunk];

            for (int start = x0; start <= x1; start += chunk)
            {
                const auto count = std::min (chunk, x1 - start + 1);
                const auto firstDx = static_cast<float> (start) + 0.5f - centre.x;

                // How much each pixel moves towards the colour, out of 256. A stroke covers a
                // pixel by how far its centre lies within half the stroke's width (plus half a
                // pixel) of the circle.
                for (int i = 0; i < count; ++i)
                {
                    const auto dx = firstDx + static_cast<float> (i);
                    const auto offCircle = std::abs (std::sqrt (dx * dx + dySquared) - radius);
                    const auto overCover = overAlpha * std::min (1.0f, std::max (0.0f, overReach - offCircle));
                    const auto underCover = underAlpha * std::min (1.0f, std::max (0.0f, underReach - offCircle));
                    const auto total = overCover + underCover * (1.0f - overCover);
                    amounts[i] = static_cast<std::int32_t> (total * 256.0f + 0.5f);
                }

                auto* pixels = line + static_cast<size_t> (start) * 4;

                // Two channels at a time: red and blue, then alpha and green. A pixel the ring
                // does not reach moves by nothing, which leaves it exactly as it was.
                for (int i = 0; i < count; ++i, pixels += 4)
                {
                    const auto amount = static_cast<juce::uint32> (amounts[i]);
                    juce::uint32 pixel;
                    std::memcpy (&pixel, pixels, 4);
                    const auto redBlue =
                        (((pixel & 0x00ff00ffu) * (256 - amount) + targetRedBlue * amount) >> 8) & 0x00ff00ffu;
                    const auto alphaGreen =
                        ((((pixel >> 8) & 0x00ff00ffu) * (256 - amount) + targetAlphaGreen * amount) >> 8)
                        & 0x00ff00ffu;
                    pixel = redBlue | (alphaGreen << 8);
                    std::memcpy (pixels, &pixel, 4);
                }
            }
        };

        for (int y = bounds.getY(); y < bounds.getBottom(); ++y)
        {
            const auto dy = static_cast<float> (y) + 0.5f - centre.y;
            const auto ySquared = dy * dy;

            if (ySquared > outer * outer)
                continue;

            const auto outerHalf = std::sqrt (outer * outer - ySquared);
            const auto left = static_cast<int> (std::floor (centre.x - outerHalf - 0.5f));
            const auto right = static_cast<int> (std::ceil (centre.x + outerHalf - 0.5f));

            if (ySquared >= inner * inner)
            {
                blendSpan (y, dy, left, right);
                continue;
            }

            // Inside the ring's hole nothing is drawn: only the two arcs of this row.
            const auto innerHalf = std::sqrt (inner * inner - ySquared);
            blendSpan (y, dy, left, static_cast<int> (std::ceil (centre.x - innerHalf - 0.5f)));
            blendSpan (y, dy, static_cast<int> (std::floor (centre.x + innerHalf - 0.5f)), right);
        }

        return bounds;
    }
} // namespace ChaosGlowRaster
