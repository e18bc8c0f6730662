#include "ChaosGlowRaster.h"

#include <algorithm>
#include <array>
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

    /** The largest whole number not above half of a whole number. */
    int halfDown (int value) noexcept
    {
        return value >= 0 ? value / 2 : -((1 - value) / 2);
    }

    /** The pixels of one quarter of a ring, gathered row by row and blended in batches: the
        cover of a whole batch is one loop the compiler runs several pixels at a time, however
        short the spans on the ring's steep sides are. Each cover is blended into the pixel
        and its mirror images in the ring's other quarters. */
    class RingBatch
    {
    public:
        RingBatch (float ringRadius,
                   juce::Colour colour,
                   ChaosGlowRaster::Stroke under,
                   ChaosGlowRaster::Stroke over) noexcept
            : radius (ringRadius)
            , underAlpha (static_cast<float> (under.alpha) / 255.0f)
            , overAlpha (static_cast<float> (over.alpha) / 255.0f)
            , underReach (under.width * 0.5f + 0.5f)
            , overReach (over.width * 0.5f + 0.5f)
        {
            const auto opaque = colour.withAlpha (1.0f).getPixelARGB().getNativeARGB();
            targetRedBlue = opaque & 0x00ff00ffu;
            targetAlphaGreen = (opaque >> 8) & 0x00ff00ffu;
        }

        /** Adds a pixel dx across and dy down from the ring's centre, to be blended into up to
            four pixels, those of the four not to be drawn being null. */
        void add (float dx, float dySquared, const std::array<juce::uint8*, 4>& targets) noexcept
        {
            if (count == capacity)
                flush();

            dxs[count] = dx;
            dySquares[count] = dySquared;
            pixels[count] = targets;
            ++count;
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

                for (auto* target : pixels[i])
                {
                    if (target == nullptr)
                        continue;

                    juce::uint32 pixel;
                    std::memcpy (&pixel, target, 4);
                    const auto redBlue =
                        (((pixel & 0x00ff00ffu) * (256 - amount) + targetRedBlue * amount) >> 8) & 0x00ff00ffu;
                    const auto alphaGreen =
                        ((((pixel >> 8) & 0x00ff00ffu) * (256 - amount) + targetAlphaGreen * amount) >> 8)
                        & 0x00ff00ffu;
                    pixel = redBlue | (alphaGreen << 8);
                    std::memcpy (target, &pixel, 4);
                }
            }

            count = 0;
        }

    private:
        static constexpr int capacity = 256;

        float radius, underAlpha, overAlpha, underReach, overReach;
        juce::uint32 targetRedBlue = 0, targetAlphaGreen = 0;

        int count = 0;
        float dxs[capacity];
        float dySquares[capacity];
        std::int32_t amounts[capacity];
        std::array<juce::uint8*, 4> pixels[capacity];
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

        // The centre goes to the nearest half pixel, a quarter of a pixel away at most. There
        // the ring's four quarters are mirror images of each other on the pixels, so each
        // pixel's cover is worked out once and blended into four pixels. Pixel x's mirror
        // across the centre is twiceX - 1 - x.
        const auto twiceX = juce::roundToInt (centre.x * 2.0f), twiceY = juce::roundToInt (centre.y * 2.0f);
        const auto centreX = static_cast<float> (twiceX) * 0.5f, centreY = static_cast<float> (twiceY) * 0.5f;

        const auto reach = std::max (under.width, over.width) * 0.5f + 0.5f;
        const auto outer = radius + reach, inner = radius - reach;
        const auto bounds = juce::Rectangle<int> (static_cast<int> (std::floor (centreX - outer)),
                                                  static_cast<int> (std::floor (centreY - outer)),
                                                  static_cast<int> (std::ceil (2.0f * outer)) + 2,
                                                  static_cast<int> (std::ceil (2.0f * outer)) + 2)
                                .getIntersection (image.getBounds());

        if (bounds.isEmpty())
            return {};

        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);

        if (data.pixelStride != 4)
            return {};

        RingBatch batch (radius, colour, under, over);

        const auto inColumns = [&bounds] (int x) { return x >= bounds.getX() && x < bounds.getRight(); };
        const auto inRows = [&bounds] (int y) { return y >= bounds.getY() && y < bounds.getBottom(); };

        // Where a pixel or its mirror lies within the bounds.
        const auto firstOf = [] (int from, int boundsStart, int boundsEnd, int twice) {
            return std::max (from, std::min (boundsStart, twice - boundsEnd));
        };
        const auto lastOf = [] (int to, int boundsStart, int boundsEnd, int twice) {
            return std::min (to, std::max (boundsEnd - 1, twice - 1 - boundsStart));
        };

        // The upper left quarter, the rows and columns through the centre included: only the
        // pixels whose centres lie within reach of the circle are covered at all, on each row
        // the part of the outer circle's chord that is outside the inner one's.
        const auto lastRow = lastOf (halfDown (twiceY - 1), bounds.getY(), bounds.getBottom(), twiceY);
        const auto middleColumn = halfDown (twiceX - 1);

        for (int y = firstOf (floorOf (centreY - outer), bounds.getY(), bounds.getBottom(), twiceY); y <= lastRow; ++y)
        {
            const auto dy = static_cast<float> (y) + 0.5f - centreY;
            const auto dySquared = dy * dy;

            if (dySquared >= outer * outer)
                continue;

            const auto mirrorY = twiceY - 1 - y;
            auto* line = inRows (y) ? data.getLinePointer (y) : nullptr;
            auto* mirrorLine = mirrorY != y && inRows (mirrorY) ? data.getLinePointer (mirrorY) : nullptr;

            const auto outerHalf = std::sqrt (outer * outer - dySquared);
            auto last = middleColumn;

            if (inner > 0.0f && dySquared < inner * inner)
                last = std::min (last, ceilOf (centreX - std::sqrt (inner * inner - dySquared) - 0.5f) - 1);

            const auto first =
                firstOf (floorOf (centreX - outerHalf - 0.5f) + 1, bounds.getX(), bounds.getRight(), twiceX);
            last = lastOf (last, bounds.getX(), bounds.getRight(), twiceX);

            for (int x = first; x <= last; ++x)
            {
                const auto mirrorX = twiceX - 1 - x;
                const auto at = [] (juce::uint8* row, int column) {
                    return row != nullptr ? row + static_cast<size_t> (column) * 4 : nullptr;
                };
                const bool here = inColumns (x), mirrored = mirrorX != x && inColumns (mirrorX);

                batch.add (static_cast<float> (x) + 0.5f - centreX,
                           dySquared,
                           { here ? at (line, x) : nullptr,
                             mirrored ? at (line, mirrorX) : nullptr,
                             here ? at (mirrorLine, x) : nullptr,
                             mirrored ? at (mirrorLine, mirrorX) : nullptr });
            }
        }

        batch.flush();
        return bounds;
    }
} // namespace ChaosGlowRaster
