#include "PadBackground.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

void PadBackground::prepare (const DeviceFrame& frame, juce::Rectangle<float> newField, const Drawing& draw)
{
    if (picture.isValid() && placement == frame.getPlacement() && field == newField)
        return;

    const auto& target = frame.getImage();
    picture = juce::Image (juce::Image::RGB, target.getWidth(), target.getHeight(), false, juce::SoftwareImageType());
    placement = frame.getPlacement();
    field = newField;

    {
        juce::Graphics g (picture);
        g.addTransform (frame.componentToPicture());
        draw (g);
    }

    const juce::Image::BitmapData data (picture, juce::Image::BitmapData::readOnly);
    rowStarts.assign (1, 0);
    runs.clear();

    for (int y = 0; y < data.height; ++y)
    {
        const auto* line = reinterpret_cast<const juce::PixelRGB*> (data.getLinePointer (y));
        const auto isBlack = [line] (int x) { return (line[x].getNativeARGB() & 0x00ffffffu) == 0; };

        for (int x = 0; x < data.width;)
        {
            if (isBlack (x))
            {
                ++x;
                continue;
            }

            const auto start = x;

            while (x < data.width && ! isBlack (x))
                ++x;

            runs.push_back ({ start, x });
        }

        rowStarts.push_back (static_cast<int> (runs.size()));
    }
}

void PadBackground::copyToWithGlow (DeviceFrame& frame, const juce::Image& glow, juce::Rectangle<int> area, int opacity)
{
    if (! picture.isValid())
        return;

    const juce::Image::BitmapData source (picture, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData target (frame.getImage(), juce::Image::BitmapData::writeOnly);
    const auto width = std::min (source.width, target.width), height = std::min (source.height, target.height);
    opacity = juce::jlimit (0, 255, opacity);

    // At one pixel per pixel the glow's own rows are blended; at any other scale, its rows
    // stretched as the framework stretches an image. The framework scales a pixel by one
    // more than the opacity when it draws at whole pixels, by the opacity weighed by full
    // cover when it stretches, and not at all when that is nearly full.
    const auto& frameOnDisplay = frame.getPlacement();
    const bool onePixelPerPixel =
        FloatCompare::exactlyEqual (frameOnDisplay.scale, 1.0f) && frameOnDisplay.fraction.isOrigin();
    const auto stretchedReach =
        onePixelPerPixel ? juce::Rectangle<int>() : stretched.prepare (glow, area, frameOnDisplay);
    auto reach = onePixelPerPixel ? area.getIntersection (glow.getBounds()) : stretchedReach;
    const auto level = static_cast<std::uint32_t> (onePixelPerPixel ? opacity + 1 : (255 * (opacity + 1)) >> 8);
    const auto scale = level >= 0xfe ? 0x100u : level;

    if (glow.getFormat() != juce::Image::ARGB)
        reach = {};

    reach = reach.getIntersection ({ width, height });

    const auto copy = [&] (int y, int x0, int x1) {
        if (x1 > x0)
            std::memcpy (target.getPixelPointer (x0, y),
                         source.getPixelPointer (x0, y),
                         static_cast<size_t> ((x1 - x0) * target.pixelStride));
    };

    if (reach.isEmpty())
    {
        for (int y = 0; y < height; ++y)
            copy (y, 0, width);

        return;
    }

    const juce::Image::BitmapData layer (glow, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < height; ++y)
    {
        if (y < reach.getY() || y >= reach.getBottom())
        {
            copy (y, 0, width);
            continue;
        }

        copy (y, 0, reach.getX());
        copy (y, reach.getRight(), width);

        // The glow's pixels from the first of the reach on.
        const auto* over = onePixelPerPixel
                               ? reinterpret_cast<const juce::PixelARGB*> (layer.getPixelPointer (reach.getX(), y))
                               : stretched.row (y) + (reach.getX() - stretchedReach.getX());
        const auto first = reach.getX();
        auto* to = reinterpret_cast<juce::PixelRGB*> (target.getLinePointer (y));
        const auto* from = reinterpret_cast<const juce::PixelRGB*> (source.getLinePointer (y));

        // Over black the blend is the layer's own colour, scaled: channel by channel, with no
        // branch, which is faster than skipping clear pixels even where most of them are.
        const auto overBlack = [&] (int x0, int x1) {
            const auto* pixels = reinterpret_cast<const juce::uint8*> (over + (x0 - first));
            auto* into = reinterpret_cast<juce::uint8*> (to + x0);
            const auto scaled = [scale] (juce::uint8 channel) {
                return static_cast<juce::uint8> (static_cast<std::uint16_t> (channel * scale) >> 8);
            };

            for (int i = 0; i < x1 - x0; ++i, pixels += 4, into += 3)
            {
                into[juce::PixelRGB::indexR] = scaled (pixels[juce::PixelARGB::indexR]);
                into[juce::PixelRGB::indexG] = scaled (pixels[juce::PixelARGB::indexG]);
                into[juce::PixelRGB::indexB] = scaled (pixels[juce::PixelARGB::indexB]);
            }
        };

        // Over the axes the framework's own blend.
        const auto overBackground = [&] (int x0, int x1) {
            std::memcpy (to + x0, from + x0, static_cast<size_t> (x1 - x0) * sizeof (juce::PixelRGB));
            DeviceFrame::blendRow (to + x0, over + (x0 - first), x1 - x0, scale);
        };

        auto x = reach.getX();

        for (auto run = rowStarts[static_cast<size_t> (y)]; run < rowStarts[static_cast<size_t> (y) + 1]; ++run)
        {
            const auto notBlack = runs[static_cast<size_t> (run)].getIntersectionWith ({ x, reach.getRight() });

            if (notBlack.isEmpty())
                continue;

            overBlack (x, notBlack.getStart());
            overBackground (notBlack.getStart(), notBlack.getEnd());
            x = notBlack.getEnd();
        }

        overBlack (x, reach.getRight());
    }
}
