#include "ChaosGlowLayer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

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
                   ChaosGlowLayer::Stroke under,
                   ChaosGlowLayer::Stroke over,
                   juce::uint8* tintedAmounts,
                   juce::uint8* otherAmounts) noexcept
            : radius (ringRadius)
            , underAlpha (static_cast<float> (under.alpha) / 255.0f)
            , overAlpha (static_cast<float> (over.alpha) / 255.0f)
            , underReach (under.width * 0.5f + 0.5f)
            , overReach (over.width * 0.5f + 0.5f)
            , tinted (tintedAmounts)
            , other (otherAmounts)
        {
        }

        /** Adds a pixel dx across and dy down from the ring's centre, to be blended into up to
            four pixels (as offsets into the layer), those of the four not to be drawn being
            negative. */
        void add (float dx, float dySquared, const std::array<int, 4>& targets) noexcept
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
            // How much each pixel moves towards the ring's colour, out of 256. A stroke covers
            // a pixel by how far its centre lies within half the stroke's width (plus half a
            // pixel) of the circle. Both strokes are one colour at two opacities, so together
            // they pull a pixel towards that colour, opaque, by one amount: the over stroke's
            // cover plus what the under stroke adds beneath it. That is what blending them in
            // turn gives.
            for (int i = 0; i < count; ++i)
            {
                const auto offCircle = std::abs (std::sqrt (dxs[i] * dxs[i] + dySquares[i]) - radius);
                const auto overCover = overAlpha * std::min (1.0f, std::max (0.0f, overReach - offCircle));
                const auto underCover = underAlpha * std::min (1.0f, std::max (0.0f, underReach - offCircle));
                const auto total = overCover + underCover * (1.0f - overCover);
                amounts[i] = static_cast<std::int32_t> (total * 256.0f + 0.5f);
            }

            // The ring's colour grows towards full by the amount, and the other colour shrinks
            // by it. A pixel the ring does not reach moves by nothing, which leaves it exactly
            // as it was.
            for (int i = 0; i < count; ++i)
            {
                const auto amount = static_cast<std::uint32_t> (amounts[i]);

                for (const auto offset : pixels[i])
                {
                    if (offset < 0)
                        continue;

                    auto& mine = tinted[offset];
                    mine = static_cast<juce::uint8> ((mine * (256 - amount) + 255 * amount) >> 8);

                    if (other != nullptr)
                        other[offset] = static_cast<juce::uint8> ((other[offset] * (256 - amount)) >> 8);
                }
            }

            count = 0;
        }

    private:
        static constexpr int capacity = 256;

        float radius, underAlpha, overAlpha, underReach, overReach;
        juce::uint8* tinted;
        juce::uint8* other;

        int count = 0;
        float dxs[capacity];
        float dySquares[capacity];
        std::int32_t amounts[capacity];
        std::array<int, 4> pixels[capacity];
    };

    void fadeBytes (juce::uint8* bytes, int count) noexcept
    {
        // In sixteen bits: a loop the compiler runs many bytes at a time.
        for (int i = 0; i < count; ++i)
            bytes[i] = static_cast<juce::uint8> (static_cast<std::uint16_t> (bytes[i] * 246u) >> 8);
    }
} // namespace

ChaosGlowLayer::ChaosGlowLayer (juce::Colour firstColour, juce::Colour secondColour)
{
    for (const auto& [colour, table] : { std::pair { firstColour, &shares[0] }, { secondColour, &shares[1] } })
    {
        for (std::uint32_t amount = 0; amount < 256; ++amount)
        {
            const auto share = [amount] (juce::uint8 channel) { return (amount * channel + 127) / 255; };
            (*table)[amount] = (amount << 24) | (share (colour.getRed()) << 16) | (share (colour.getGreen()) << 8)
                               | share (colour.getBlue());
        }
    }

    setSize (1, 1);
}

void ChaosGlowLayer::setSize (int newWidth, int newHeight)
{
    width = std::max (1, newWidth);
    height = std::max (1, newHeight);
    amounts[0].assign (static_cast<size_t> (width) * static_cast<size_t> (height), 0);
    amounts[1].clear();
}

void ChaosGlowLayer::clear()
{
    std::fill (amounts[0].begin(), amounts[0].end(), juce::uint8 {});
    amounts[1].clear();
}

void ChaosGlowLayer::fade (juce::Rectangle<int> area)
{
    area = area.getIntersection (getBounds());

    if (area.isEmpty())
        return;

    for (auto& plane : amounts)
        if (! plane.empty())
            for (int y = area.getY(); y < area.getBottom(); ++y)
                fadeBytes (plane.data() + y * width + area.getX(), area.getWidth());
}

const juce::uint8* ChaosGlowLayer::firstRow (int y) const noexcept
{
    return amounts[0].data() + y * width;
}

const juce::uint8* ChaosGlowLayer::secondRow (int y) const noexcept
{
    return amounts[1].empty() ? nullptr : amounts[1].data() + y * width;
}

void ChaosGlowLayer::copyTo (juce::Image& image, juce::Rectangle<int> area) const
{
    area = area.getIntersection (getBounds()).getIntersection (image.getBounds());

    if (area.isEmpty() || image.getFormat() != juce::Image::ARGB)
        return;

    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

    for (int y = area.getY(); y < area.getBottom(); ++y)
        premultipliedRow (y,
                          area.getX(),
                          area.getRight(),
                          reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (area.getX(), y)));
}

void ChaosGlowLayer::premultipliedRow (int y, int x0, int x1, juce::PixelARGB* pixels) const noexcept
{
    const auto* first = firstRow (y);
    const auto* second = secondRow (y);

    for (auto x = x0; x < x1; ++x)
        *pixels++ = pixelOf (first[x], second != nullptr ? second[x] : 0);
}

juce::Image ChaosGlowLayer::toImage() const
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    copyTo (image, getBounds());
    return image;
}

juce::Rectangle<int>
ChaosGlowLayer::drawRing (juce::Point<float> centre, float radius, Tint tint, Stroke under, Stroke over)
{
    // Anything that is not a finite size somewhere near the image draws nothing.
    const auto limit = 4.0f * static_cast<float> (std::max (width, height)) + 1000.0f;

    if (! (radius >= 0.0f && radius < limit) || ! (std::abs (centre.x) < limit && std::abs (centre.y) < limit))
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
                            .getIntersection (getBounds());

    if (bounds.isEmpty())
        return {};

    const auto index = tint == Tint::first ? 0 : 1;

    if (amounts[index].empty())
        amounts[index].assign (amounts[0].size(), 0);

    auto& otherAmounts = amounts[1 - index];
    RingBatch batch (radius, under, over, amounts[index].data(), otherAmounts.empty() ? nullptr : otherAmounts.data());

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
        const auto line = inRows (y) ? y * width : -1;
        const auto mirrorLine = mirrorY != y && inRows (mirrorY) ? mirrorY * width : -1;

        const auto outerHalf = std::sqrt (outer * outer - dySquared);
        auto last = middleColumn;

        if (inner > 0.0f && dySquared < inner * inner)
            last = std::min (last, ceilOf (centreX - std::sqrt (inner * inner - dySquared) - 0.5f) - 1);

        const auto first = firstOf (floorOf (centreX - outerHalf - 0.5f) + 1, bounds.getX(), bounds.getRight(), twiceX);
        last = lastOf (last, bounds.getX(), bounds.getRight(), twiceX);

        for (int x = first; x <= last; ++x)
        {
            const auto mirrorX = twiceX - 1 - x;
            const auto at = [] (int row, int column) { return row >= 0 ? row + column : -1; };
            const bool here = inColumns (x), mirrored = mirrorX != x && inColumns (mirrorX);

            batch.add (static_cast<float> (x) + 0.5f - centreX,
                       dySquared,
                       { here ? at (line, x) : -1,
                         mirrored ? at (line, mirrorX) : -1,
                         here ? at (mirrorLine, x) : -1,
                         mirrored ? at (mirrorLine, mirrorX) : -1 });
        }
    }

    batch.flush();
    return bounds;
}
