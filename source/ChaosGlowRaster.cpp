#include "ChaosGlowRaster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
    // Whole-pixel bounds of values that lie within a million pixels of the image, without a
    // call into the maths library on every row.
    int floorOf (float value) noexcept
    {
        return static_cast<int> (static_cast<double> (value) + 1048576.0) - 1048576;
    }

    int ceilOf (float value) noexcept
    {
        return -floorOf (-value);
    }

    /** The pixels of one ring, gathered span by span, and blended in batches: the coverage
        of a whole batch is one loop the compiler runs several pixels at a time, however short
        the spans on the ring's steep sides are. */
    class RingBatch
    {
    public:
        RingBatch (juce::Point<float> ringCentre,
                   float ringRadius,
                   juce::Colour colour,
                   ChaosGlowRaster::Stroke under,
                   ChaosGlowRaster::Stroke over) noexcept
            : centre (ringCentre)
            , radius (ringRadius)
            , underAlpha (static_cast<float> (under.alpha) / 255.0f)
            , overAlpha (static_cast<float> (over.alpha) / 255.0f)
            , underReach (under.width * 0.5f + 0.5f)
            , overReach (over.width * 0.5f + 0.5f)
        {
            const auto opaque = colour.withAlpha (1.0f).getPixelARGB().getNativeARGB();
            targetRedBlue = opaque & 0x00ff00ffu;
            targetAlphaGreen = (opaque >> 8) & 0x00ff00ffu;
        }

        /** Adds the pixels from x0 to x1 of a line whose centre lies dy below the ring's. */
        void addSpan (juce::uint8* line, float dy, int x0, int x1) noexcept
        {
            const auto dySquared = dy * dy;

            for (int x = x0; x <= x1; ++x)
            {
                if (count == capacity)
                    flush();

                dxs[count] = static_cast<float> (x) + 0.5f - centre.x;
                dySquares[count] = dySquared;
                pixels[count] = line + static_cast<size_t> (x) * 4;
                ++count;
            }
        }

        void flush() noexcept
        {
            // How much each pixel moves towards the colour, out of 256. A stroke covers a pixel
            // by how far its centre lies within half the stroke's width (plus half a pixel) of
            // the circle. Both strokes are one colour at two opacities, so together they pull a
            // pixel towards that colour, opaque, by one amount: the over stroke's cover plus
            // what the under stroke adds beneath it. That is what blending them in turn gives.
            for (int i = 0; i < count; ++i)
            {
                const auto offCircle = std::abs (std::sqrt (dxs[i] * dxs[i] + dySquares[i]) - radius);
                const auto overCover = overAlpha * std::min (1.0f, std::max (0.0f, overReach - offCircle));
                const auto underCover = underAlpha * std::min (1.0f, std::max (0.0f, underReach - offCircle));
                const auto total = overCover + underCover * (1.0f - overCover);
                amounts[i] = static_cast<std::int32_t> (total * 256.0f + 0.5f);
            }

            // Two channels at a time: red and blue, then alpha and green. A pixel the ring
            // does not reach moves by nothing, which leaves it exactly as it was.
            for (int i = 0; i < count; ++i)
            {
                const auto amount = static_cast<juce::uint32> (amounts[i]);
                juce::uint32 pixel;
                std::memcpy (&pixel, pixels[i], 4);
                const auto redBlue =
                    (((pixel & 0x00ff00ffu) * (256 - amount) + targetRedBlue * amount) >> 8) & 0x00ff00ffu;
                const auto alphaGreen =
                    ((((pixel >> 8) & 0x00ff00ffu) * (256 - amount) + targetAlphaGreen * amount) >> 8) & 0x00ff00ffu;
                pixel = redBlue | (alphaGreen << 8);
                std::memcpy (pixels[i], &pixel, 4);
            }

            count = 0;
        }

    private:
        static constexpr int capacity = 256;

        juce::Point<float> centre;
        float radius, underAlpha, overAlpha, underReach, overReach;
        juce::uint32 targetRedBlue = 0, targetAlphaGreen = 0;

        int count = 0;
        float dxs[capacity];
        float dySquares[capacity];
        std::int32_t amounts[capacity];
        juce::uint8* pixels[capacity];
    };
} // namespace

namespace ChaosGlowRaster
{
    void fade (juce::Image& image, juce::Rectangle<int> area)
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

    juce::Rectangle<int> drawRing (
        juce::Image& image, juce::Point<float> centre, float radius, juce::Colour colour, Stroke under, Stroke over)
    {
        // Anything that is not a finite size somewhere near the image draws nothing.
        const auto limit = 4.0f * static_cast<float> (std::max (image.getWidth(), image.getHeight())) + 1000.0f;

        if (image.getFormat() != juce::Image::ARGB || ! (radius >= 0.0f && radius < limit)
            || ! (std::abs (centre.x) < limit && std::abs (centre.y) < limit))
            return {};

        const auto reach = std::max (under.width, over.width) * 0.5f + 0.5f;
        const auto outer = radius + reach, inner = radius - reach;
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

        RingBatch batch (centre, radius, colour, under, over);

        // Only the pixels whose centres lie within reach of the circle are covered at all:
        // on each row, the part of the outer circle's chord that is outside the inner one's.
        const auto addSpan = [&] (juce::uint8* line, float dy, int x0, int x1) {
            batch.addSpan (line, dy, std::max (x0, bounds.getX()), std::min (x1, bounds.getRight() - 1));
        };

        for (int y = bounds.getY(); y < bounds.getBottom(); ++y)
        {
            const auto dy = static_cast<float> (y) + 0.5f - centre.y;
            const auto ySquared = dy * dy;

            if (ySquared >= outer * outer)
                continue;

            const auto outerHalf = std::sqrt (outer * outer - ySquared);
            const auto left = floorOf (centre.x - outerHalf - 0.5f) + 1;
            const auto right = ceilOf (centre.x + outerHalf - 0.5f) - 1;
            auto* line = data.getLinePointer (y);

            if (inner <= 0.0f || ySquared >= inner * inner)
            {
                addSpan (line, dy, left, right);
                continue;
            }

            const auto innerHalf = std::sqrt (inner * inner - ySquared);
            addSpan (line, dy, left, ceilOf (centre.x - innerHalf - 0.5f) - 1);
            addSpan (line, dy, floorOf (centre.x + innerHalf - 0.5f) + 1, right);
        }

        batch.flush();
        return bounds;
    }
} // namespace ChaosGlowRaster
