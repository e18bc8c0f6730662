/*
 * Keeps a software RGB copy of the pad's background, drawn onto the frame's physical pixels, and
 * for each row the spans of pixels that are not black. Each frame, copyToWithGlow copies that
 * picture into the frame's image and lays the chaos glow over an area. Where the background is
 * black, the glow's colour is written directly. Elsewhere, the glow is composited with the frame's
 * row blend. prepare must have succeeded once before copyToWithGlow draws anything, and it redraws
 * and rescans only when the frame's placement or the field changes.
 */
#include "PadBackground.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

void PadBackground::prepare (const DeviceFrame& frame, juce::Rectangle<float> newField, const Drawing& draw)
{
    // When nothing has changed, the picture, runs and rowStarts are kept as they are.
    if (picture.isValid() && placement == frame.getPlacement() && field == newField)
        return;

    const auto& target = frame.getImage();
    picture = juce::Image (juce::Image::RGB, target.getWidth(), target.getHeight(), false, juce::SoftwareImageType());
    placement = frame.getPlacement();
    field = newField;

    {
        juce::Graphics g (picture);
        // The drawing code works in component coordinates, and this transform lands it on the
        // picture's physical pixels.
        g.addTransform (frame.componentToPicture());
        draw (g);
    }

    const juce::Image::BitmapData data (picture, juce::Image::BitmapData::readOnly);
    // The runs of row y lie between rowStarts[y] and rowStarts[y + 1], so the table ends with
    // height + 1 entries; a row with no non-black pixel has equal bounds.
    rowStarts.assign (1, 0);
    runs.clear();

    for (int y = 0; y < data.height; ++y)
    {
        const auto* line = reinterpret_cast<const juce::PixelRGB*> (data.getLinePointer (y));
        // A pixel counts as black only when all three colour bytes are zero; the top byte of the
        // native word is ignored.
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

            // Each run is half-open and covers start up to but not including x; a row's runs are
            // pushed left to right, and copyToWithGlow relies on that order.
            runs.push_back ({ start, x });
        }

        rowStarts.push_back (static_cast<int> (runs.size()));
    }
}

void PadBackground::copyToWithGlow (DeviceFrame& frame,
                                    const ChaosGlowLayer& glow,
                                    juce::Rectangle<int> area,
                                    int opacity)
{
    if (! picture.isValid())
        return;

    const juce::Image::BitmapData source (picture, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData target (frame.getImage(), juce::Image::BitmapData::writeOnly);
    // Only the overlap of the two images is written, in case their sizes differ.
    const auto width = std::min (source.width, target.width), height = std::min (source.height, target.height);
    opacity = juce::jlimit (0, 255, opacity);

    // The framework scales a pixel by one more than the opacity when it draws at whole
    // pixels, and not at all when that is nearly full.
    const auto reach = area.getIntersection (glow.getBounds()).getIntersection ({ width, height });
    const auto level = static_cast<std::uint32_t> (opacity + 1);
    // For example, opacity 127 gives scale 128, which halves each channel (200 becomes 100), while
    // opacities 253 to 255 give 256, which keeps channels whole.
    const auto scale = level >= 0xfe ? 0x100u : level;

    const auto copy = [&] (int y, int x0, int x1) {
        if (x1 > x0)
            std::memcpy (target.getPixelPointer (x0, y),
                         source.getPixelPointer (x0, y),
                         static_cast<size_t> ((x1 - x0) * target.pixelStride));
    };

    // No glow falls in the area, so the picture is copied as it is.
    if (reach.isEmpty())
    {
        for (int y = 0; y < height; ++y)
            copy (y, 0, width);

        return;
    }

    const auto scaled = [scale] (juce::uint8 channel) {
        // The product is at most 255 × 256 = 65280, so it fits in 16 bits.
        return static_cast<juce::uint8> (static_cast<std::uint16_t> (channel * scale) >> 8);
    };

    // Over black the blend is the glow's own colour, scaled: for the first colour alone, one
    // of 256 pixels looked up by its amount, each kept in a word to be written whole.
    std::array<std::uint32_t, 256> firstOverBlack;

    for (size_t amount = 0; amount < firstOverBlack.size(); ++amount)
    {
        const auto pixel = glow.pixelOf (static_cast<juce::uint8> (amount), 0);
        juce::PixelRGB shown;
        shown.setARGB (0xff, scaled (pixel.getRed()), scaled (pixel.getGreen()), scaled (pixel.getBlue()));
        // The word is zeroed first so that its fourth byte, which the three-byte pixel does not
        // set, is defined.
        firstOverBlack[amount] = 0;
        std::memcpy (&firstOverBlack[amount], &shown, sizeof (shown));
    }

    // glowRow is indexed from the reach's left edge, and it only ever grows.
    if (glowRow.size() < static_cast<size_t> (reach.getWidth()))
        glowRow.resize (static_cast<size_t> (reach.getWidth()));

    for (int y = 0; y < height; ++y)
    {
        if (y < reach.getY() || y >= reach.getBottom())
        {
            copy (y, 0, width);
            continue;
        }

        copy (y, 0, reach.getX());
        copy (y, reach.getRight(), width);

        const auto first = reach.getX();
        auto* to = reinterpret_cast<juce::PixelRGB*> (target.getLinePointer (y));
        const auto* from = reinterpret_cast<const juce::PixelRGB*> (source.getLinePointer (y));
        const auto* firstAmounts = glow.firstRow (y);
        const auto* secondAmounts = glow.secondRow (y);

        // The glow's premultiplied pixels from the first of the reach on.
        const auto premultiplied = [&] (int x0, int x1) -> const juce::PixelARGB* {
            auto* pixels = glowRow.data() + (x0 - first);
            glow.premultipliedRow (y, x0, x1, pixels);
            return pixels;
        };

        const auto overBlack = [&] (int x0, int x1) {
            // With no second row of amounts, the table alone gives each pixel.
            if (secondAmounts == nullptr)
            {
                // A word per pixel, its last byte overwritten by the next pixel's; the span's
                // last pixel takes only its own three bytes.
                if (x1 <= x0)
                    return;

                auto* bytes = reinterpret_cast<juce::uint8*> (to);
                auto x = x0;

                // Where the glow holds nothing for eight pixels, they stay black.
                for (; x + 8 < x1; x += 8)
                {
                    std::uint64_t eight;
                    std::memcpy (&eight, firstAmounts + x, sizeof (eight));

                    if (eight != 0)
                        for (auto i = x; i < x + 8; ++i)
                            std::memcpy (bytes + 3 * i, &firstOverBlack[firstAmounts[i]], 4);
                    else
                        std::memset (bytes + 3 * x, 0, 3 * 8);
                }

                for (; x < x1 - 1; ++x)
                    std::memcpy (bytes + 3 * x, &firstOverBlack[firstAmounts[x]], 4);

                std::memcpy (bytes + 3 * (x1 - 1), &firstOverBlack[firstAmounts[x1 - 1]], 3);
                return;
            }

            // Channel by channel, with no branch, which is faster than skipping clear pixels
            // even where most of them are.
            const auto* pixels = reinterpret_cast<const juce::uint8*> (premultiplied (x0, x1));
            auto* into = reinterpret_cast<juce::uint8*> (to + x0);

            for (int i = 0; i < x1 - x0; ++i, pixels += 4, into += 3)
            {
                into[juce::PixelRGB::indexR] = scaled (pixels[juce::PixelARGB::indexR]);
                into[juce::PixelRGB::indexG] = scaled (pixels[juce::PixelARGB::indexG]);
                into[juce::PixelRGB::indexB] = scaled (pixels[juce::PixelARGB::indexB]);
            }
        };

        // Over the axes the framework's own blend.
        const auto overBackground = [&] (int x0, int x1) {
            // The background is copied first so that the glow is blended over the background's own
            // pixels.
            std::memcpy (to + x0, from + x0, static_cast<size_t> (x1 - x0) * sizeof (juce::PixelRGB));
            DeviceFrame::blendRow (to + x0, premultiplied (x0, x1), x1 - x0, scale);
        };

        auto x = reach.getX();

        // Walks this row's runs in order, with x marking the end of the last span handled; the
        // gaps between runs are black and go through overBlack.
        for (auto run = rowStarts[static_cast<size_t> (y)]; run < rowStarts[static_cast<size_t> (y) + 1]; ++run)
        {
            // Clipping to what remains of the reach makes runs left of x, or right of the reach,
            // empty, so they are skipped.
            const auto notBlack = runs[static_cast<size_t> (run)].getIntersectionWith ({ x, reach.getRight() });

            if (notBlack.isEmpty())
                continue;

            overBlack (x, notBlack.getStart());
            overBackground (notBlack.getStart(), notBlack.getEnd());
            x = notBlack.getEnd();
        }

        // The black stretch after the last run, up to the reach's right edge.
        overBlack (x, reach.getRight());
    }
}
