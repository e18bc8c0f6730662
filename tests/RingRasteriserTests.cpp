#include "RingRasteriser.h"

#include "ImageDifference.h"

#include <gtest/gtest.h>

// The rasteriser's rings against the framework filling the same rings as one path per colour,
// the way the pad used to draw them.

namespace
{
    juce::Image blackImage (int width, int height)
    {
        juce::Image image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
        image.clear (image.getBounds(), juce::Colours::black);
        return image;
    }
} // namespace

TEST (RingRasteriser, FillsLikeTheFrameworkFillsOnePathOfTheSameRings)
{
    juce::Random random (11);
    std::vector<RingRasteriser::Ring> crowd, wide;

    // More rings of different sizes than the rasteriser keeps shapes for, in one fill.
    for (int i = 0; i < 5000; ++i)
        crowd.push_back ({ { random.nextFloat() * 300.0f, random.nextFloat() * 200.0f },
                           2.0f + random.nextFloat() * 12.0f,
                           random.nextBool() ? 1.35f : 0.0f });

    for (int i = 0; i < 40; ++i)
        wide.push_back ({ { random.nextFloat() * 300.0f, random.nextFloat() * 200.0f },
                          20.0f + random.nextFloat() * 150.0f,
                          1.0f });

    const struct
    {
        const char* what;
        std::vector<RingRasteriser::Ring> rings;
    } cases[] = {
        { "a ring between pixels", { { { 100.3f, 80.7f }, 6.0f, 1.35f } } },
        { "a disc between pixels", { { { 50.55f, 60.125f }, 6.0f, 0.0f } } },
        { "two crossing rings", { { { 100.0f, 100.0f }, 30.0f, 1.0f }, { { 130.4f, 90.2f }, 25.3f, 1.0f } } },
        { "a ring reaching out of the image", { { { 5.5f, 190.25f }, 40.0f, 1.0f } } },
        { "forty wide rings", wide },
        { "five thousand small rings and discs", crowd },
    };

    RingRasteriser rasteriser;

    for (const auto& testCase : cases)
    {
        for (const auto colour : { juce::Colour (0xffffffff), juce::Colour (0x59ffffff), juce::Colour (0xb8555555) })
        {
            auto framework = blackImage (300, 200), drawn = blackImage (300, 200);

            {
                juce::Path path;

                for (const auto& ring : testCase.rings)
                {
                    if (ring.width > 0.0f)
                    {
                        RingRasteriser::addCircle (path, ring.centre, ring.radius + ring.width * 0.5f, false);
                        RingRasteriser::addCircle (path, ring.centre, ring.radius - ring.width * 0.5f, true);
                    }
                    else
                    {
                        RingRasteriser::addCircle (path, ring.centre, ring.radius, false);
                    }
                }

                juce::Graphics g (framework);
                g.setColour (colour);
                g.fillPath (path);
            }

            {
                juce::Image::BitmapData pixels (drawn, juce::Image::BitmapData::readWrite);
                rasteriser.fill (pixels, colour, testCase.rings);
            }

            EXPECT_LE (largestChannelDifference (framework, drawn), 3)
                << testCase.what << ", colour " << colour.toString();
        }
    }
}
