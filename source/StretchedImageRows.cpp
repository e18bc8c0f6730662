/*
 * Stretches one clipped area of an image into rows of picture pixels. prepare clips the area to
 * the image and scales its corners into the picture, offset by the placement's fraction. It then
 * works out, for each picture column, which two source pixels it samples, the weight between them,
 * and how much of the column the area covers. row(y) does the same down the picture and asks
 * mixedAcross for the one or two source rows it needs, already mixed across. It blends those rows
 * and fades the edge pixels by their cover. row depends on the state prepare leaves, and the mixed
 * rows are cached in two slots that prepare resets.
 */
#include "StretchedImageRows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

juce::Rectangle<int> StretchedImageRows::prepare (const juce::Image& newImage,
                                                  juce::Rectangle<int> newArea,
                                                  const DeviceFrame::Placement& placement)
{
    image = newImage;
    // Clipping to the image's bounds keeps every source index that sampleAt and mixedAcross
    // produce inside the image's pixels.
    area = newArea.getIntersection (image.getBounds());
    // A scale of zero or less falls back to 1, so the division in sampleAt never divides by zero
    // or flips the direction.
    scale = placement.scale > 0.0f ? placement.scale : 1.0f;
    start = area.getPosition().toFloat() * scale + placement.fraction;
    end = area.getBottomRight().toFloat() * scale + placement.fraction;
    // Marking both cache slots empty makes mixedAcross mix rows again from the new image, since no
    // source row index is negative.
    acrossRow[0] = acrossRow[1] = -1;

    if (area.isEmpty() || image.getFormat() != juce::Image::ARGB)
        return reach = {};

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    firstLine = data.getPixelPointer (area.getX(), area.getY());
    lineStride = data.lineStride;

    // The reach takes in every picture pixel the area touches, even in part; for example, start.x
    // 10.25 and end.x 20.5 give columns 10 to 21, eleven in all.
    reach = juce::Rectangle<int>::leftTopRightBottom (static_cast<int> (std::floor (start.x)),
                                                      static_cast<int> (std::floor (start.y)),
                                                      static_cast<int> (std::ceil (end.x)),
                                                      static_cast<int> (std::ceil (end.y)));
    columns.resize (static_cast<size_t> (reach.getWidth()));

    for (int i = 0; i < reach.getWidth(); ++i)
        columns[static_cast<size_t> (i)] = sampleAt (reach.getX() + i, start.x, end.x, area.getWidth());

    // Four bytes per column, one for each channel of a pixel.
    for (auto& row : across)
        row.resize (4 * columns.size());

    pixels.resize (columns.size());
    return reach;
}

StretchedImageRows::Sample
StretchedImageRows::sampleAt (int pixel, float areaStart, float areaEnd, int size) const noexcept
{
    // The framework samples at the pixel's centre, half a source pixel back, in 256ths of a
    // source pixel, cut towards zero.
    const auto position = (static_cast<float> (pixel) + 0.5f - areaStart) / scale;
    // For example, with scale 2 and areaStart 0, pixel 3 gives position 1.75, then 448 - 128 = 320
    // steps, so first is 1 with weight 64: three quarters of pixel 1 and a quarter of pixel 2.
    const auto inSteps = static_cast<int> (position * 256.0f) - 128;
    auto first = inSteps >> 8;
    auto weight = static_cast<std::uint32_t> (inSteps & 255);
    const auto last = size - 1;

    // A sample before the first source pixel, at or past the last one, or in an area only one
    // pixel wide takes that edge pixel alone, with weight 0.
    if (! (first >= 0 && first < last))
    {
        first = first < 0 ? 0 : last;
        weight = 0;
    }

    // The overlap of the pixel's span [pixel, pixel + 1) with the area's span; with areaStart
    // 10.25, pixel 10 is covered 0.75, which gives 192 out of 256, while inner pixels give 256.
    const auto covered =
        std::min (areaEnd, static_cast<float> (pixel) + 1.0f) - std::max (areaStart, static_cast<float> (pixel));
    return { first, weight, static_cast<std::uint32_t> (juce::jlimit (0, 256, juce::roundToInt (covered * 256.0f))) };
}

const juce::uint8* StretchedImageRows::mixedAcross (int sourceRow)
{
    // A picture row needs source rows first and first + 1, which differ in parity, so both stay
    // cached side by side and neighbouring picture rows that sample the same pair reuse them.
    const auto slot = static_cast<size_t> (sourceRow & 1);
    auto& mixed = across[slot];

    if (acrossRow[slot] == sourceRow)
        return mixed.data();

    acrossRow[slot] = sourceRow;
    const auto* line =
        reinterpret_cast<const juce::uint32*> (firstLine + static_cast<std::ptrdiff_t> (sourceRow) * lineStride);
    const auto last = area.getWidth() - 1;
    const auto count = columns.size();
    const auto* column = columns.data();
    auto* out = reinterpret_cast<juce::uint32*> (mixed.data());

    // Two channels at a time, each in sixteen bits of a word.
    for (size_t i = 0; i < count; ++i, ++column)
    {
        // The second pixel is clamped to the last column, because an edge sample can have first
        // equal to last, with weight 0.
        const auto left = line[column->first], right = line[std::min (column->first + 1, last)];
        const auto weight = column->weight, leftWeight = 256 - weight;
        const auto mix = [&] (juce::uint32 a, juce::uint32 b) {
            // Each sixteen-bit half holds at most 255 * 256 + 128 = 65408, so the halves never
            // carry into each other; the 0x80 in each half rounds before the shift.
            return ((a * leftWeight + b * weight + 0x00800080u) >> 8) & 0x00ff00ffu;
        };

        out[i] = mix (left & 0x00ff00ffu, right & 0x00ff00ffu)
                 | (mix ((left >> 8) & 0x00ff00ffu, (right >> 8) & 0x00ff00ffu) << 8);
    }

    return mixed.data();
}

const juce::PixelARGB* StretchedImageRows::row (int y)
{
    const auto down = sampleAt (y, start.y, end.y, area.getHeight());
    const auto* top = mixedAcross (down.first);
    // With weight 0 the lower row counts for nothing, and first + 1 may lie past the area's last
    // row, so the upper row stands in for it.
    const auto* bottom = down.weight > 0 ? mixedAcross (down.first + 1) : top;
    const auto topWeight = static_cast<std::uint16_t> (256 - down.weight);
    const auto bottomWeight = static_cast<std::uint16_t> (down.weight);

    // The bytes are written through a pointer of their own, which the compiler may otherwise
    // take to alias the count.
    auto* bytes = reinterpret_cast<juce::uint8*> (pixels.data());
    const auto channels = 4 * columns.size();

    for (size_t i = 0; i < channels; ++i)
        bytes[i] = static_cast<juce::uint8> (
            static_cast<std::uint16_t> (top[i] * topWeight + bottom[i] * bottomWeight + 128) >> 8);

    // Where the area's edges cross a pixel, they cover it in part: only the first and last
    // columns can be crossed, and a row as a whole.
    const auto cover = [bytes] (size_t pixel, std::uint32_t amount) {
        // The pixels are premultiplied, so scaling all four channels by the cover fades the pixel
        // evenly; a cover of 256 leaves it as it is.
        if (amount < 256)
            for (size_t channel = 4 * pixel; channel < 4 * pixel + 4; ++channel)
                bytes[channel] = static_cast<juce::uint8> ((bytes[channel] * amount) >> 8);
    };

    // A row that the top or bottom edge crosses scales every pixel by the product of the two
    // covers, for example 192 * 128 >> 8 = 96.
    if (down.cover < 256)
    {
        for (size_t i = 0; i < columns.size(); ++i)
            cover (i, (columns[i].cover * down.cover) >> 8);
    }
    else if (! columns.empty())
    {
        cover (0, columns.front().cover);
        cover (columns.size() - 1, columns.back().cover);
    }

    return pixels.data();
}
