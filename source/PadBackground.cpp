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

void PadBackground::copyTo (DeviceFrame& frame) const
{
    copyToWithGlow (frame, {}, {}, 0);
}

void PadBackground::copyToWithGlow (DeviceFrame& frame,
                                    const juce::Image& glow,
                                    juce::Rectangle<int> area,
                                    int opacity) const
{
    if (! picture.isValid())
        return;

    const juce::Image::BitmapData source (picture, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData target (frame.getImage(), juce::Image::BitmapData::writeOnly);
    const auto width = std::min (source.width, target.width), height = std::min (source.height, target.height);

    area = area.getIntersection ({ width, height });

    if (glow.getFormat() != juce::Image::ARGB)
        area = {};

    area = area.getIntersection (glow.getBounds());

    const auto copy = [&] (int y, int x0, int x1) {
        if (x1 > x0)
            std::memcpy (target.getPixelPointer (x0, y),
                         source.getPixelPointer (x0, y),
                         static_cast<size_t> ((x1 - x0) * target.pixelStride));
    };

    if (area.isEmpty())
    {
        for (int y = 0; y < height; ++y)
            copy (y, 0, width);

        return;
    }

    const juce::Image::BitmapData layer (glow, juce::Image::BitmapData::readOnly);

    // The framework scales a pixel by one more than the opacity, and not at all when the
    // opacity is nearly full.
    const auto extraAlpha = static_cast<juce::uint32> (juce::jlimit (0, 255, opacity) + 1);
    const auto scale = extraAlpha >= 0xfe ? 0x100u : extraAlpha;

    for (int y = 0; y < height; ++y)
    {
        if (y < area.getY() || y >= area.getBottom())
        {
            copy (y, 0, width);
            continue;
        }

        copy (y, 0, area.getX());
        copy (y, area.getRight(), width);

        const auto* over = reinterpret_cast<const juce::PixelARGB*> (layer.getLinePointer (y));
        auto* to = reinterpret_cast<juce::PixelRGB*> (target.getLinePointer (y));
        const auto* from = reinterpret_cast<const juce::PixelRGB*> (source.getLinePointer (y));

        // Over black the blend is the layer's own colour, scaled, and where the layer is clear
        // it is black, four pixels at a time.
        const auto overBlack = [&] (int x0, int x1) {
            for (int x = x0; x < x1; ++x)
            {
                if (x + 4 <= x1)
                {
                    std::uint64_t four[2];
                    std::memcpy (four, over + x, sizeof (four));

                    if ((four[0] | four[1]) == 0)
                    {
                        std::memset (to + x, 0, 4 * sizeof (juce::PixelRGB));
                        x += 3;
                        continue;
                    }
                }

                const auto pixel = over[x].getNativeARGB();
                const auto redBlue = ((pixel & 0x00ff00ffu) * scale >> 8) & 0x00ff00ffu;
                const auto green = (((pixel >> 8) & 0xffu) * scale) >> 8;
                to[x].set (juce::PixelARGB (0xff,
                                            static_cast<juce::uint8> (redBlue >> 16),
                                            static_cast<juce::uint8> (green),
                                            static_cast<juce::uint8> (redBlue)));
            }
        };

        const auto overBackground = [&] (int x0, int x1) {
            for (int x = x0; x < x1; ++x)
            {
                to[x] = from[x];

                if (over[x].getAlpha() != 0)
                {
                    if (scale == 0x100u)
                        to[x].blend (over[x]);
                    else
                        to[x].blend (over[x], scale);
                }
            }
        };

        auto x = area.getX();

        for (auto run = rowStarts[static_cast<size_t> (y)]; run < rowStarts[static_cast<size_t> (y) + 1]; ++run)
        {
            const auto notBlack = runs[static_cast<size_t> (run)].getIntersectionWith ({ x, area.getRight() });

            if (notBlack.isEmpty())
                continue;

            overBlack (x, notBlack.getStart());
            overBackground (notBlack.getStart(), notBlack.getEnd());
            x = notBlack.getEnd();
        }

        overBlack (x, area.getRight());
    }
}
